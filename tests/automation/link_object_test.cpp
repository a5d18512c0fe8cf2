/*
 * Tests the link automation object made by create_enlace through its get, call, let, set and
 * invoke dispatch. They also cover the lifecycle helpers escribir_campo, limpiar_asiento and
 * set_asiento_en_curso, and the member table from enlace_type_info. Most tests seed a fresh
 * object's LinkState directly (result-set collections, company fields, web mode) and then check
 * returned Variants, AutomationError numbers, the message log or the process-wide server_state
 * counters. kAccessors ties each indexed accessor to its counter, result set and record class so
 * one set of checks runs over all nine. Marker items record their destruction, which makes the
 * order in which collections are emptied observable.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "link/record_classes.h"
#include "platform/message_log.h"
#include "store/server_state.h"

namespace brivane {
namespace {

using RS = ResultSet;

// Runs f and returns the AutomationError it throws, or nullopt if it returns normally; any other
// exception type is not caught here and reaches gtest.
std::optional<AutomationError> error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e;
  }
  return std::nullopt;
}

// One row per indexed accessor: the member read with call, the counter property read with get, the
// ResultSet holding its items, and the RecordClass used to make items of the right kind.
struct AccessorRow {
  const char* accessor;
  const char* counter;
  RS set;
  RecordClass item_class;
};
// Counter names do not always mirror accessor names (DatosGlobales pairs with ContadorDatosGlobal,
// Apunte with ContadorApuntes), and the spellings PLAN and iva are used exactly as listed in the
// member table test below.
const AccessorRow kAccessors[] = {
    {"Datos", "ContadorDatos", RS::Datos, RecordClass::Datos},
    {"DatosGlobales", "ContadorDatosGlobal", RS::DatosGlobales, RecordClass::DatosGlobal},
    {"Inmovilizado", "ContadorInmovilizado", RS::Inmovilizado, RecordClass::Inmo},
    {"PLAN", "ContadorPlan", RS::Plan, RecordClass::Plan},
    {"Apunte", "ContadorApuntes", RS::Apuntes, RecordClass::Apunte},
    {"iva", "ContadorIva", RS::Iva, RecordClass::IVA},
    {"cartera", "ContadorCartera", RS::Cartera, RecordClass::Cartera},
    {"Analitica", "ContadorAnalitica", RS::Analitica, RecordClass::Analitica},
    {"Extracto", "ContadorExtracto", RS::Extracto, RecordClass::Extracto},
};

// A new object reports user "99", an empty company number and name, two spaces for
// MesInicioEjercicio, every counter as a Long 0, an empty Empresas collection, version 7.0.3 and
// no entry in progress.
TEST(LinkObject, NewObjectStartsWithNoCompanyAndEmptyResults) {
  auto e = create_enlace();
  EXPECT_EQ(e->get("Usuario").to_text(), "99");
  EXPECT_EQ(e->call("NumeroEmpresa").to_text(), "");
  EXPECT_EQ(e->call("Empresa").to_text(), "");
  EXPECT_EQ(e->call("MesInicioEjercicio").to_text(), "  ");
  for (const AccessorRow& r : kAccessors) {
    Variant n = e->get(r.counter);
    // The counter must be typed Long, not just compare equal to zero.
    EXPECT_EQ(n.type(), VarType::Long) << r.counter;
    EXPECT_EQ(n.to_int32(), 0) << r.counter;
  }
  EXPECT_EQ(e->get("Empresas").to_object()->get("Count").to_int32(), 0);
  EXPECT_EQ(e->call("VERSION").to_text(), "7.0.3");
  EXPECT_FALSE(asiento_en_curso(e->state()).to_bool());
}

// For every accessor an index that does not pick an item yields an object Variant holding null,
// never an AutomationError.
TEST(LinkObject, AccessorsGiveTheItemOrNoObjectNeverAnError) {
  for (const AccessorRow& r : kAccessors) {
    SCOPED_TRACE(r.accessor);
    auto e = create_enlace();
    // A never-used result set: nothing at any index.
    EXPECT_TRUE(e->call(r.accessor, {Variant(1)}).to_object() == nullptr);

    RecordRef first = make_record(r.item_class);
    RecordRef second = make_record(r.item_class);
    // Items go straight into the state's collection without any Añadir member, so the counter
    // simply reflects that collection's size.
    e->state().collection(r.set).add(Variant(ObjectRef(first)));
    e->state().collection(r.set).add(Variant(ObjectRef(second)));
    EXPECT_EQ(e->get(r.counter).to_int32(), 2);

    // Indexes are 1-based, so with two items 0, -1 and 3 fall outside; 0.4 and -0.5 round to 0,
    // 2.6 rounds to 3, 1e12 is far past the end, and "x", Empty and Null do not give a usable
    // index.
    const Variant outside[] = {Variant(0),    Variant(-1),   Variant(3),  Variant(0.4),
                               Variant(2.6),  Variant("x"),  Variant(),   Variant::null(),
                               Variant(1e12), Variant(-0.5)};
    for (const Variant& i : outside) {
      // Both checks sit inside error_of, so a thrown AutomationError skips them and is caught by
      // the assertion that follows instead of ending the loop.
      auto err = error_of([&] {
        Variant v = e->call(r.accessor, {i});
        EXPECT_TRUE(v.is_object());
        EXPECT_TRUE(v.to_object() == nullptr) << i.to_text();
      });
      // The streamed description is only evaluated when the expectation fails, which is exactly
      // when err holds a value.
      EXPECT_FALSE(err) << err->description();
    }
    EXPECT_EQ(e->call(r.accessor, {Variant(1)}).to_object(), first);
    // The string "2" and an Int16 2 reach the same item, and 1.5 rounds half to even, giving index
    // 2 and thus the second item.
    EXPECT_EQ(e->call(r.accessor, {Variant("2")}).to_object(), second);
    EXPECT_EQ(e->call(r.accessor, {Variant(std::int16_t{2})}).to_object(), second);
    EXPECT_EQ(e->call(r.accessor, {Variant(1.5)}).to_object(), second);  // halves to even
  }
}

// A chart entry whose period totals are given.
ObjectRef plan_entry(const std::vector<double>& debe, const std::vector<double>& haber) {
  // Builds a PlanClass object from the server whose coldebe and colhaber collections hold one
  // DebeClass or HaberClass item per amount, each with its Importe set via let; the collections
  // are assigned with set because they are object values.
  ObjectRef plan = create_object(std::string(server_name()) + ".PlanClass");
  // Items are added in vector order, so vector position i becomes month i in PlanDebe and
  // PlanHaber.
  auto fill = [](const char* cls, const std::vector<double>& amounts) {
    auto col = Collection::create();
    for (double d : amounts) {
      ObjectRef item = create_object(std::string(server_name()) + "." + cls);
      item->let("Importe", {Variant(d)});
      col->add(Variant(item));
    }
    return col;
  };
  plan->set("coldebe", {Variant(ObjectRef(fill("DebeClass", debe)))});
  plan->set("colhaber", {Variant(ObjectRef(fill("HaberClass", haber)))});
  return plan;
}

// The entry index is 1-based but mes is 0-based: PlanDebe(1, 2) reads debe[2] = 30 and
// PlanHaber(1, 1) reads haber[1] = 2. Any index or month that does not pick an amount yields 0,
// and every result is a Double.
TEST(LinkObject, PlanTotalsCountMonthsFromZero) {
  auto e = create_enlace();
  Collection& plan = e->state().collection(RS::Plan);
  plan.add(Variant(plan_entry({10, 20, 30}, {1, 2})));
  // Made by make_record, this second entry has no coldebe or colhaber, so index 2 exercises the
  // case where the period collections are absent, which must also give 0.
  plan.add(Variant(ObjectRef(make_record(RecordClass::Plan))));  // no period collections

  struct Case {
    const char* member;
    Variant index, mes;
    double expected;
  };
  const Case cases[] = {
      {"PlanDebe", Variant(1), Variant(0), 10},     {"PlanDebe", Variant(1), Variant(2), 30},
      {"PlanDebe", Variant(1), Variant("1"), 20},   {"PlanDebe", Variant(1), Variant(-1), 0},
      {"PlanDebe", Variant(1), Variant(3), 0},      {"PlanDebe", Variant(1), Variant(-0.6), 0},
      {"PlanDebe", Variant(0), Variant(0), 0},      {"PlanDebe", Variant(3), Variant(0), 0},
      {"PlanDebe", Variant(2), Variant(0), 0},      {"PlanDebe", Variant(1), Variant("x"), 0},
      {"PlanHaber", Variant(1), Variant(1), 2},     {"PlanHaber", Variant(1), Variant(2), 0},
      {"PlanHaber", Variant(1), Variant(0), 1},     {"PlanHaber", Variant(2), Variant(0), 0},
  };
  for (const Case& c : cases) {
    Variant r = e->call(c.member, {c.index, c.mes});
    // The result must be typed Double even when it is the fallback 0.
    EXPECT_EQ(r.type(), VarType::Double);
    EXPECT_EQ(r.to_double(), c.expected)
        << c.member << "(" << c.index.to_text() << ", " << c.mes.to_text() << ")";
  }
}

TEST(LinkObject, DataOperationWithoutCompanyFailsAndChangesNothing) {
  auto e = create_enlace();
  // These values must survive the failing calls: the date and number must not be touched, the
  // Apuntes line shows the builder is not emptied, and the Plan count of 0 shows LeerPlan loaded
  // nothing.
  e->state().fecha_trabajo = "B31231";
  e->state().numero_trabajo = "7";
  e->state().collection(RS::Apuntes).add(Variant(ObjectRef(make_record(RecordClass::Apunte))));

  auto err = error_of([&] { e->call("LeerPlan", {Variant("4*")}); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->number(), 0x8004C356u);
  EXPECT_EQ(err->source(), "Quirvana OLE Server");
  EXPECT_EQ(err->description(), "Empresa No Abierta ... Abrir Empresa y reintentar");

  // Every operation that starts with the company check fails the same way.
  struct Op {
    const char* name;
    InvokeKind kind;
    std::vector<Variant> args;
  };
  // The list mixes Method, PropertyGet and PropertyLet invokes, so the same 0x8004C356 error must
  // come through each invoke kind, including a let of an empty Número.
  const std::vector<Op> ops = {
      {"LeerPlanEx", InvokeKind::Method, {Variant(1), Variant("430")}},
      {"LeerExtracto", InvokeKind::Method, {Variant("5720001")}},
      {"GrabarAsiento", InvokeKind::Method, {}},
      {"AnularAsiento", InvokeKind::Method, {Variant("31/12/13"), Variant("1")}},
      {"LeerCartera", InvokeKind::Method, {}},
      {"CrearCuenta", InvokeKind::Method, {Variant("4300001"), Variant("Cliente")}},
      {"EsCriterioCaja", InvokeKind::Method, {Variant("4300001")}},
      {"TotalPendiente", InvokeKind::PropertyGet, {Variant("430"), Variant("F1"), Variant("")}},
      {"LeerPrimerAsiento", InvokeKind::Method, {}},
      {"Fecha", InvokeKind::PropertyLet, {Variant("31/12/13")}},
      {"Número", InvokeKind::PropertyLet, {Variant("")}},
      {"GetFechas", InvokeKind::Method, {Variant("1")}},
  };
  for (Op op : ops) {
    auto opErr = error_of([&] { e->invoke(op.name, op.kind, op.args); });
    ASSERT_TRUE(opErr) << op.name;
    EXPECT_EQ(opErr->number(), 0x8004C356u) << op.name;
  }

  const LinkState& s = e->state();
  EXPECT_EQ(s.codigo_empresa, "");
  EXPECT_EQ(s.fecha_trabajo, "B31231");
  EXPECT_EQ(s.numero_trabajo, "7");
  EXPECT_EQ(s.count(RS::Apuntes), 1);
  EXPECT_EQ(s.count(RS::Plan), 0);
}

// MASTER returns Empty in every case and logs "FUNCIÓN n" only when the third argument is exactly
// "ZR5083"; message echo is switched off for the test and back on at its end.
TEST(LinkObject, MasterOnlyShowsTheFunctionNumberWithTheKey) {
  set_message_echo(false);
  clear_message_log();
  auto e = create_enlace();
  std::vector<Variant> args{Variant(std::int16_t{5}), Variant("p"), Variant("ZR5083")};
  Variant r = e->invoke("MASTER", InvokeKind::Method, args);
  EXPECT_TRUE(r.is_empty());
  auto log = message_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "FUNCIÓN 5");

  clear_message_log();
  // The key comparison is case-sensitive and does not trim, so a lowercase key or one with a
  // trailing space logs nothing, just like an empty or unrelated key.
  for (const char* key : {"zr5083", "ZR5083 ", "", "XX"}) {
    EXPECT_TRUE(e->call("MASTER", {Variant(std::int16_t{5}), Variant(""), Variant(key)}).is_empty());
  }
  EXPECT_TRUE(message_log().empty());
  set_message_echo(true);
}

// Usuario keeps the digits of its input and pads them to at least two with a leading zero: "7"
// becomes "07", " 5x" becomes "05", "abc" becomes "00" and "123" stays three digits. Reading it
// back as "usuario" reaches the same property.
TEST(LinkObject, UsuarioIsWrittenWithAtLeastTwoDigits) {
  auto e = create_enlace();
  const std::pair<const char*, const char*> cases[] = {
      {"7", "07"}, {"123", "123"}, {"abc", "00"}, {" 5x", "05"}, {"99", "99"}};
  for (auto [in, out] : cases) {
    e->let("Usuario", {Variant(in)});
    EXPECT_EQ(e->get("usuario").to_text(), out) << in;
  }
}

// Empresas takes a collection through set or let and hands back that same object. A non-collection
// object fails with error 13 and leaves the old value, and Nothing clears it to null.
TEST(LinkObject, EmpresasCanBeReplaced) {
  auto e = create_enlace();
  auto c = Collection::create();
  c->add(Variant("/datos/EMP01.BVT"));
  e->set("Empresas", {Variant(ObjectRef(c))});
  EXPECT_EQ(e->get("Empresas").to_object(), c);
  // A let with a fresh empty collection replaces c, which the count of 0 then confirms.
  e->let("Empresas", {Variant(ObjectRef(Collection::create()))});
  EXPECT_EQ(e->get("Empresas").to_object()->get("Count").to_int32(), 0);

  auto err = error_of([&] { e->set("Empresas", {Variant(ObjectRef(make_record(RecordClass::Plan)))}); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->number(), 13u);
  EXPECT_EQ(e->get("Empresas").to_object()->get("Count").to_int32(), 0);

  e->set("Empresas", {Variant::nothing()});
  EXPECT_TRUE(e->get("Empresas").to_object() == nullptr);
}

// escribir_campo writes the text at the 1-based pos, then a tab, or a carriage return when the
// last argument is true, and moves pos past the separator. From pos 1, "ab" fills positions 1 to 3
// and leaves pos at 4; "cde" with a carriage return fills 4 to 7 and leaves pos at 8.
TEST(LinkLifecycle, EscribirCampoSeparatesWithTabOrCarriageReturnAndNeverGrows) {
  std::string buf(10, ' ');
  std::int32_t pos = 1;
  escribir_campo(pos, buf, "ab");
  EXPECT_EQ(pos, 4);
  escribir_campo(pos, buf, "cde", true);
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(buf, "ab\tcde\r   ");

  // At pos 8 of a 10-character buffer only positions 8, 9 and 10 remain. "xyz" plus its separator
  // needs four, so the call fails with error 5 and leaves both pos and buf unchanged.
  auto err = error_of([&] { escribir_campo(pos, buf, "xyz"); });  // needs 4, 3 left
  ASSERT_TRUE(err);
  EXPECT_EQ(err->number(), 5u);
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(buf, "ab\tcde\r   ");

  // "xy" plus a tab needs three positions and fills 8 to 10, leaving pos at 11, just past the end.
  escribir_campo(pos, buf, "xy");  // exactly fills the buffer
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(buf, "ab\tcde\rxy\t");
  // At pos 11 even empty text fails, because the separator still needs a position; pos 0 fails as
  // well, and the buffer is never resized.
  EXPECT_TRUE(error_of([&] { escribir_campo(pos, buf, ""); }));
  std::int32_t zero = 0;
  EXPECT_TRUE(error_of([&] { escribir_campo(zero, buf, "a"); }));
  EXPECT_EQ(buf.size(), 10u);

  // Overwrites what is there.
  std::int32_t again = 1;
  // Writing again from pos 1 replaces only the first two characters with "Z" and the carriage
  // return; the rest of the buffer is left as it was.
  escribir_campo(again, buf, "Z", true);
  EXPECT_EQ(buf, "Z\r\tcde\rxy\t");
}

// An item that notes when it goes away, to see the order in which the
// builder's collections are emptied.
class Marker : public DispatchObject {
 public:
  // Keeps a raw pointer to the log, so the vector must outlive every Marker; that is why the tests
  // clear s.results before their log goes out of scope.
  Marker(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  // The name is appended when the collection holding the Marker releases it, so the log's order is
  // the order of release.
  ~Marker() override { log_->push_back(name_); }
  // A function-local static, so every Marker shares one TypeInfo named "Marker".
  const TypeInfo& type_info() const override {
    static const TypeInfo t("Marker");
    return t;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Puts one Marker, named after its set, into each of the nine result sets. The insertion order
// differs from the order expected later, so any order seen in the log comes from the code under
// test.
void fill_every_result_set(LinkState& s, std::vector<std::string>* log) {
  const std::pair<RS, const char*> sets[] = {
      {RS::Datos, "Datos"},         {RS::Extracto, "Extracto"},
      {RS::DatosGlobales, "DatosGlobales"}, {RS::Inmovilizado, "Inmovilizado"},
      {RS::Analitica, "Analitica"}, {RS::Cartera, "Cartera"},
      {RS::Iva, "Iva"},             {RS::Apuntes, "Apuntes"},
      {RS::Plan, "Plan"}};
  for (auto [set, name] : sets) {
    s.collection(set).add(Variant(ObjectRef(std::make_shared<Marker>(log, name))));
  }
}

// limpiar_asiento releases Apuntes, Iva, Cartera, Analitica, Inmovilizado and DatosGlobales in
// that order and clears asiento_en_curso, while Extracto, Plan and Datos keep their items.
TEST(LinkLifecycle, LimpiarAsientoEmptiesTheBuilderInOrder) {
  std::vector<std::string> log;
  LinkState s;
  fill_every_result_set(s, &log);
  s.asiento_en_curso = true;
  limpiar_asiento(s);
  EXPECT_FALSE(s.asiento_en_curso);
  const std::vector<std::string> expected{"Apuntes",      "Iva",          "Cartera",
                                          "Analitica",    "Inmovilizado", "DatosGlobales"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(s.count(RS::Extracto), 1);
  EXPECT_EQ(s.count(RS::Plan), 1);
  EXPECT_EQ(s.count(RS::Datos), 1);
  s.results = {};  // the rest go now
}

// set_asiento_en_curso empties the six builder sets only on a change from false to true, and
// asiento_en_curso reads the flag back as a Boolean Variant.
TEST(LinkLifecycle, StartingAnEntryEmptiesTheBuilderOnlyOnce) {
  std::vector<std::string> log;
  LinkState s;
  fill_every_result_set(s, &log);

  set_asiento_en_curso(s, false);  // false -> false: nothing is emptied
  EXPECT_TRUE(log.empty());
  set_asiento_en_curso(s, true);   // false -> true: emptied first
  EXPECT_EQ(log.size(), 6u);
  EXPECT_TRUE(asiento_en_curso(s).to_bool());
  EXPECT_EQ(asiento_en_curso(s).type(), VarType::Boolean);

  s.collection(RS::Apuntes).add(Variant(ObjectRef(std::make_shared<Marker>(&log, "linea"))));
  set_asiento_en_curso(s, true);   // already in progress: the new line stays
  EXPECT_EQ(s.count(RS::Apuntes), 1);
  set_asiento_en_curso(s, false);  // ending an entry empties nothing
  EXPECT_EQ(s.count(RS::Apuntes), 1);
  EXPECT_FALSE(s.asiento_en_curso);
  s.results = {};
}

// In both modes CerrarEmpresa clears the company and the builder sets and resets the entry flag
// while keeping Plan. Only outside web mode does it also add one file close and one K command to
// server_state.
TEST(LinkLifecycle, CerrarEmpresaClosesTheStoreOnlyOutsideWebMode) {
  for (bool web : {true, false}) {
    SCOPED_TRACE(web ? "web" : "local");
    std::vector<std::string> log;
    auto e = create_enlace();
    LinkState& s = e->state();
    s.modo_web = web;
    s.codigo_empresa = "01";
    s.archivo_empresa = "/datos/EMP01.BVT";
    fill_every_result_set(s, &log);
    s.asiento_en_curso = true;

    // The server_state counters are shared across the process, so the test compares before and
    // after values rather than absolute ones.
    const auto files = server_state().cierres_archivos;
    const auto k = server_state().comandos_k;
    e->call("CerrarEmpresa");
    EXPECT_EQ(e->call("NumeroEmpresa").to_text(), "");
    EXPECT_EQ(s.count(RS::Apuntes), 0);
    EXPECT_EQ(s.count(RS::DatosGlobales), 0);
    EXPECT_EQ(s.count(RS::Plan), 1);  // not part of the builder
    EXPECT_FALSE(s.asiento_en_curso);
    EXPECT_EQ(server_state().cierres_archivos - files, web ? 0u : 1u);
    EXPECT_EQ(server_state().comandos_k - k, web ? 0u : 1u);
    s.results = {};
  }
}

// Destroying the object adds one file close and one K command whether or not web mode is set.
TEST(LinkLifecycle, DestructionReleasesTheStoreInBothModes) {
  for (bool web : {true, false}) {
    auto e = create_enlace();
    e->state().modo_web = web;
    const auto files = server_state().cierres_archivos;
    const auto k = server_state().comandos_k;
    e.reset();
    EXPECT_EQ(server_state().cierres_archivos - files, 1u);
    EXPECT_EQ(server_state().comandos_k - k, 1u);
  }
}

// Each name appears once, in table order. Get and let rows of one property sit next to each other,
// so the loop skips the whole run of equal names, and the final check shows no rows are left over.
TEST(LinkMembers, EveryMemberIsListedInOrder) {
  const char* order[] = {
      "VERSION", "año", "AnularApuntePorRegistro", "AnularCuenta", "BuscarReferencia",
      "BuscarDescripcion", "BuscarImporte", "CrearEmpresa", "LeerCartera", "MarcarCartera",
      "AnularCartera", "MesInicioEjercicio", "NumeroEmpresa", "CrearPresupuesto",
      "ModificarPresupuesto", "CrearDatos", "AnularAsiento", "CerrarEmpresa", "CrearAnalitica",
      "CrearAlterna", "CrearCuenta", "Empresa", "EmpresaAñoAnterior", "ExisteNifDatosGlobales",
      "Util_TextoToArray", "Util_LeerTablas", "Util_LeerCampos", "Util_LeerDatos", "ExisteIva",
      "ExisteReferencia", "ValTIVA", "GrabarAsiento", "CalcularMoneda", "Fecha",
      "AnularApuntePorReferencia", "LeerAsiento", "LeerDatos", "LeerPlanEx", "LeerPlan",
      "LeerExtractoEx", "LeerExtracto", "LeerProximoAsiento", "LeerAnteriorAsiento",
      "LeerPrimerAsiento", "LeerReferencia", "LeerUltimoAsiento", "Número", "ContadorExtracto",
      "ContadorDatos", "ContadorPlan", "ContadorApuntes", "ContadorAnalitica", "ContadorIva",
      "ContadorCartera", "ContadorDatosGlobal", "ContadorInmovilizado", "AñadirIVA",
      "AñadirAnalitica", "AñadirApunte", "AñadirCartera", "Datos", "DatosGlobales",
      "Inmovilizado", "PLAN", "PlanHaber", "PlanDebe", "Apunte", "iva", "cartera", "Analitica",
      "Extracto", "Login", "Tiposiva", "AbrirEmpresa", "LoadEmpresas", "Canal", "Moneda",
      "CambioMoneda", "Usuario", "Config", "LeerConfig", "LeerCarpetas", "GetFechas",
      "GetAsientos", "Guid", "Carpeta", "PagoFacturaCriterioCaja", "CobroFacturaCriterioCaja",
      "EsCriterioCaja", "AñadirIvaCriterioCaja", "TotalPendiente", "Number", "AddEntry",
      "AddCostCenter", "AddPortfolio", "AddVAT", "AddVATCashBased", "year",
      "PreviousYearCompany", "LeerInmovilizado", "CrearInmovilizado", "CrearDatosGloblales",
      "LeerDatosGlobales", "MASTER", "PutTotal", "PUT_TOTAL", "GetTotal", "GET_TOTAL",
      "Empresas"};
  const TypeInfo& t = enlace_type_info();
  const auto& members = t.members();
  std::size_t at = 0;
  for (const char* name : order) {
    // The next row of the table is this member (get and let rows follow
    // each other).
    ASSERT_LT(at, members.size()) << name;
    // On a mismatch the while below does not advance at, so the following names are compared
    // against this same row.
    EXPECT_EQ(members[at].name, name);
    while (at < members.size() && members[at].name == name) ++at;
  }
  EXPECT_EQ(at, members.size());

  // Properties with read and write access have both rows.
  for (const char* name : {"Fecha", "Número", "Canal", "Moneda", "CambioMoneda", "Usuario",
                           "Config", "Guid", "Carpeta", "Number"}) {
    // Each listed read-write property must have both a PropertyGet and a PropertyLet row.
    EXPECT_NE(t.find(name, InvokeKind::PropertyGet), nullptr) << name;
    EXPECT_NE(t.find(name, InvokeKind::PropertyLet), nullptr) << name;
  }
  for (const MemberInfo& m : members) {
    // Every member's doc text must include a Parameters section.
    EXPECT_NE(m.doc.find("Parameters"), std::string::npos) << m.name;
  }
}

TEST(LinkMembers, AñadirApunteParameters) {
  // The all-uppercase spelling finds the member. It takes ten parameters: the first five are
  // required and by value, Punteo is an optional Any defaulting to Int16 0, and the last four are
  // optional by-reference strings defaulting to "000" or "".
  const MemberInfo* m = enlace_type_info().find("AÑADIRAPUNTE", InvokeKind::Method);
  ASSERT_NE(m, nullptr);
  struct P {
    const char* name;
    VarType type;
    bool by_ref, optional;
    Variant def;
  };
  const P expected[] = {
      {"Cuenta", VarType::String, false, false, Variant::missing()},
      {"Descripción", VarType::String, false, false, Variant::missing()},
      {"TIPO", VarType::Byte, false, false, Variant::missing()},
      {"Importe", VarType::Double, false, false, Variant::missing()},
      {"Diario", VarType::String, false, false, Variant::missing()},
      {"Punteo", VarType::Any, false, true, Variant(std::int16_t{0})},
      {"Canal", VarType::String, true, true, Variant("000")},
      {"Referencia", VarType::String, true, true, Variant("")},
      {"NOTAS", VarType::String, true, true, Variant("")},
      {"ArchivoImagen", VarType::String, true, true, Variant("")},
  };
  ASSERT_EQ(m->params.size(), std::size(expected));
  for (std::size_t i = 0; i < m->params.size(); ++i) {
    const ParamInfo& p = m->params[i];
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.type, expected[i].type) << p.name;
    EXPECT_EQ(p.by_ref, expected[i].by_ref) << p.name;
    EXPECT_EQ(p.optional, expected[i].optional) << p.name;
    EXPECT_TRUE(p.default_value == expected[i].def) << p.name;
  }
  EXPECT_EQ(m->result, VarType::Any);
  // The doc text spells out each parameter's type, passing, optionality and default in this form.
  EXPECT_NE(m->doc.find("Canal (String, by reference, optional, default \"000\")"),
            std::string::npos)
      << m->doc;

  // Keyword use reaches a parameter by its table name; the optional ones
  // take their defaults.
  EXPECT_EQ(m->param_index("archivoimagen"), 9);
  // A call with only the five required arguments succeeds, because the optional parameters take
  // their defaults, and it adds one line to Apuntes.
  auto e = create_enlace();
  auto err = error_of([&] {
    e->call("AñadirApunte", {Variant("5720001"), Variant("Cobro"), Variant(1), Variant(100.0),
                             Variant("1")});
  });
  EXPECT_FALSE(err);
  EXPECT_EQ(e->get("ContadorApuntes").to_int32(), 1);

  // The English alias keeps the same ten; AddVAT takes the first seventeen.
  const MemberInfo* alias = enlace_type_info().find("AddEntry", InvokeKind::Method);
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->params.size(), 10u);
  EXPECT_EQ(enlace_type_info().find("AddVAT", InvokeKind::Method)->params.back().name,
            "RegimenEspecial");
}

}  // namespace
}  // namespace brivane
