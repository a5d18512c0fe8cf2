/*
 * Runs a fixed sequence of link-object calls on an open company and turns each call's result, and
 * the result sets it leaves in the link state, into lines of text. Helpers render the extract,
 * entry-builder and portfolio collections field by field with '|' between fields, reading records
 * by 1-based index. Later steps depend on earlier ones: the entry numbers found by
 * ExisteReferencia feed the entry reads, the cancellation and the Guid, GetAsientos and GetFechas
 * calls, so the order of steps must be kept. Numbers are printed with default stream formatting,
 * so both roads must produce the same doubles for the lists to match.
 */
#include "service/roads_session.h"

#include <sstream>

#include "link/record_classes.h"
#include "platform/collection.h"

namespace brivane::testing_support {
namespace {

// Item i is taken to hold a RecordObject: static_cast makes no check, so every collection passed
// here must hold records only.
const RecordObject& record_at(const Collection& c, std::int32_t i) {
  return static_cast<const RecordObject&>(*c.item(i).to_object());
}

// Default stream formatting gives six significant digits without trailing zeros: 121 prints "121",
// 250.5 prints "250.5", and 1234567 would print "1.23457e+06".
std::string num(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// What a client sees of the extract results.
std::string extract_lines(LinkState& s) {
  namespace X = rec::extracto;
  // Reads whatever the last extract or search call left in the Extracto set; callers make such a
  // call just before.
  const Collection& c = s.collection(ResultSet::Extracto);
  // The count comes first, so an empty set renders as "0 lines" alone.
  std::string out = std::to_string(c.count()) + " lines";
  for (std::int32_t i = 1; i <= c.count(); ++i) {
    const RecordObject& x = record_at(c, i);
    // TIPO is printed as the number of its byte; the amount, debit, credit and balance columns go
    // through num().
    out += "\n" + x.text(X::Fecha) + "|" + x.text(X::Cuenta) + "|" + x.text(X::Asiento) + "|" +
           x.text(X::Descripcion) + "|" + std::to_string(x.at(X::TIPO).to_byte()) + "|" +
           num(x.at(X::Importe).to_double()) + "|" + num(x.at(X::Debe).to_double()) + "|" +
           num(x.at(X::Haber).to_double()) + "|" + num(x.at(X::Saldo).to_double()) + "|" +
           x.text(X::Referencia) + "|" + x.text(X::Diario) + "|" + x.text(X::Canal);
  }
  return out;
}

// Renders the entry now loaded in the link state: its number and date, then one line per record of
// the four builder sets, tagged A, I, C and N. An empty set adds no lines.
std::string builder_lines(LinkState& s) {
  namespace A = rec::apunte;
  namespace I = rec::iva;
  namespace C = rec::cartera;
  namespace N = rec::analitica;
  std::string out = "entry " + s.numero_trabajo + " " + s.fecha_trabajo;
  const Collection& a = s.collection(ResultSet::Apuntes);
  for (std::int32_t i = 1; i <= a.count(); ++i) {
    const RecordObject& r = record_at(a, i);
    out += "\nA " + r.text(A::Cuenta) + "|" + r.text(A::Descripcion) + "|" +
           std::to_string(r.at(A::TIPO).to_byte()) + "|" + num(r.at(A::Importe).to_double()) + "|" +
           r.text(A::Diario) + "|" + r.text(A::Referencia);
  }
  const Collection& v = s.collection(ResultSet::Iva);
  for (std::int32_t i = 1; i <= v.count(); ++i) {
    const RecordObject& r = record_at(v, i);
    out += "\nI " + r.text(I::CuentaClienteProveedor) + "|" + r.at(I::CuentaIVA).to_text() + "|" +
           r.text(I::Factura) + "|" + r.text(I::FechaFactura) + "|" + r.text(I::TipoIva) + "|" +
           num(r.at(I::Base).to_double()) + "|" + num(r.at(I::TOTAL).to_double());
  }
  const Collection& k = s.collection(ResultSet::Cartera);
  for (std::int32_t i = 1; i <= k.count(); ++i) {
    const RecordObject& r = record_at(k, i);
    out += "\nC " + r.text(C::FechaVencimiento) + "|" + r.text(C::Cuenta) + "|" + r.text(C::cartera) +
           "|" + num(r.at(C::Importe).to_double());
  }
  const Collection& n = s.collection(ResultSet::Analitica);
  for (std::int32_t i = 1; i <= n.count(); ++i) {
    const RecordObject& r = record_at(n, i);
    out += "\nN " + r.text(N::CuentaContable) + "|" + r.at(N::CuentaAnalitica).to_text() + "|" +
           num(r.at(N::Importe).to_double());
  }
  return out;
}

// Takes the Variant LeerCartera returns; the checked reference dynamic_cast throws std::bad_cast
// if it holds anything but a Collection, which ends the session.
std::string cartera_items(const Variant& v) {
  namespace C = rec::cartera;
  const ObjectRef o = v.to_object();
  const auto& c = dynamic_cast<const Collection&>(*o);
  std::string out = std::to_string(c.count()) + " items";
  for (std::int32_t i = 1; i <= c.count(); ++i) {
    const RecordObject& r = record_at(c, i);
    out += "\n" + r.text(C::FechaVencimiento) + "|" + r.text(C::Cuenta) + "|" + r.text(C::cartera) + "|" +
           r.text(C::NOTAS) + "|" + num(r.at(C::Importe).to_double()) + "|" + r.text(C::Marca) + "|" +
           r.text(C::Asiento);
  }
  return out;
}

}  // namespace

// The scripted session; each step's result as text, in order.
std::vector<std::string> roads_session(Enlace& e) {
  std::vector<std::string> seen;
  LinkState& s = e.state();
  {
    // The five-argument form of CrearCuenta, called through invoke as a method; its result is
    // printed as text.
    std::vector<Variant> a{Variant("4300009"), Variant("Cliente nueve"), Variant("7"), Variant(false),
                           Variant("B99")};
    seen.push_back("CrearCuenta " + e.invoke("CrearCuenta", InvokeKind::Method, a).to_text());
  }
  {
    std::vector<Variant> a{Variant("6000001"), Variant("Compras reparto"), Variant("7"), Variant(true)};
    seen.push_back("CrearCuenta analitica " + e.invoke("CrearCuenta", InvokeKind::Method, a).to_text());
  }
  // The third-party data here is read back later by LeerDatos for the same account.
  seen.push_back("CrearDatos " + e.call("CrearDatos", {Variant("4300009"), Variant("Cliente nueve"),
                                                       Variant("B99"), Variant("Calle 1"),
                                                       Variant("28001"), Variant("Madrid")})
                                     .to_text());
  // A sale with VAT and a portfolio item.
  e.let("Fecha", {Variant("15/03/13")});
  // Fecha and Número are both set before each entry is built, with Número left empty.
  e.let("Número", {Variant("")});
  // Fills the arguments every line of these entries shares ("1", 0 and "000"); the side is passed
  // as a byte.
  const auto apunte = [&](const char* cuenta, const char* desc, int tipo, double importe,
                          const char* ref) {
    e.call("AñadirApunte", {Variant(cuenta), Variant(desc), Variant(static_cast<std::uint8_t>(tipo)),
                            Variant(importe), Variant("1"), Variant(std::int16_t{0}), Variant("000"),
                            Variant(ref)});
  };
  // The sale balances: 121 on side 1 against 100 and 21 on side 2, with the VAT record holding
  // base 100 and total 121, and one portfolio item of 121.
  apunte("4300009", "Factura F-1", 1, 121, "F-1");
  apunte("7000000", "Venta F-1", 2, 100, "F-1");
  apunte("4770000", "IVA F-1", 2, 21, "F-1");
  e.call("AñadirIVA", {Variant("4300009"), Variant("4770000"), Variant("F-1"), Variant("15/03/13"),
                       Variant("01"), Variant(""), Variant(100.0), Variant(121.0)});
  e.call("AñadirCartera", {Variant("15/04/13"), Variant("4300009"), Variant("1"), Variant("vto"),
                           Variant(121.0)});
  seen.push_back("GrabarAsiento " + e.call("GrabarAsiento").to_text());
  // An expense with an analytic line; a side 4 line (credit, sign turned).
  e.let("Fecha", {Variant("20/03/13")});
  e.let("Número", {Variant("")});
  // 50 on side 1 against 50 on side 4, the side the comment above describes; the analytic line
  // assigns the same 50.
  apunte("6000001", "Gasto G-1", 1, 50, "G-1");
  apunte("5720000", "Pago G-1", 4, 50, "G-1");
  e.call("AñadirAnalitica", {Variant("6000001"), Variant("CC1"), Variant("reparto"),
                             Variant(std::uint8_t{1}), Variant(50.0), Variant("1")});
  seen.push_back("GrabarAsiento " + e.call("GrabarAsiento").to_text());

  seen.push_back("LeerPlan " + e.call("LeerPlan", {Variant("43*")}).to_text());
  // One line per account matched by "43*": code, title, level, then debit/credit pairs for m from
  // 0 to 14, fifteen pairs in all.
  for (std::int32_t i = 1; i <= s.count(ResultSet::Plan); ++i) {
    const RecordObject& p = record_at(s.collection(ResultSet::Plan), i);
    std::string line = p.text(rec::plan::Cuenta) + "|" + p.text(rec::plan::titulo) + "|" + p.text(rec::plan::Nivel);
    for (std::int32_t m = 0; m < 15; ++m)
      line += "|" + num(e.call("PlanDebe", {Variant(i), Variant(m)}).to_double()) + "/" +
              num(e.call("PlanHaber", {Variant(i), Variant(m)}).to_double());
    seen.push_back(line);
  }
  seen.push_back("LeerExtracto " + e.call("LeerExtracto", {Variant("4300009")}).to_text());
  seen.push_back(extract_lines(s));
  seen.push_back("LeerExtracto 5* " + e.call("LeerExtracto", {Variant("57*")}).to_text());
  seen.push_back(extract_lines(s));
  // Each search refills the Extracto set, so its lines are rendered right after the call and
  // before the next search.
  seen.push_back("BuscarReferencia " + e.call("BuscarReferencia", {Variant("F-1")}).to_text());
  seen.push_back(extract_lines(s));
  seen.push_back("BuscarDescripcion " + e.call("BuscarDescripcion", {Variant("Venta"), Variant(true)}).to_text());
  seen.push_back(extract_lines(s));
  seen.push_back("BuscarImporte " + e.call("BuscarImporte", {Variant(50.0)}).to_text());
  seen.push_back(extract_lines(s));
  // The numbers given to the two entries, kept for later steps; "NADA" is a reference never
  // posted, printed as returned.
  const std::int32_t venta = e.call("ExisteReferencia", {Variant("F-1")}).to_int32();
  const std::int32_t gasto = e.call("ExisteReferencia", {Variant("G-1")}).to_int32();
  seen.push_back("ExisteReferencia " + std::to_string(venta) + " " + std::to_string(gasto) + " " +
                 e.call("ExisteReferencia", {Variant("NADA")}).to_text());
  // The F-1 result is reduced to yes or no; the F-9 result is printed as returned.
  seen.push_back("ExisteIva " + std::string(e.call("ExisteIva", {Variant("F-1")}).to_int32() != 0 ? "yes" : "no") +
                 " " + e.call("ExisteIva", {Variant("F-9")}).to_text());
  seen.push_back("LeerDatos " + e.call("LeerDatos", {Variant("4300009")}).to_text());
  for (std::int32_t i = 1; i <= s.count(ResultSet::Datos); ++i) {
    const RecordObject& d = record_at(s.collection(ResultSet::Datos), i);
    seen.push_back(d.text(rec::datos::Cuenta) + "|" + d.text(rec::datos::titulo) + "|" +
                   d.text(rec::datos::nif) + "|" + d.text(rec::datos::Direccion) + "|" +
                   d.text(rec::datos::Municipio));
  }
  const std::string numero_venta = std::to_string(venta);
  // The entry number is padded with zeros to six digits, so entry 1 becomes "000001".
  e.call("LeerAsiento", {Variant("15/03/13"), Variant(std::string(6 - numero_venta.size(), '0') + numero_venta)});
  seen.push_back(builder_lines(s));
  // First LeerPrimerAsiento, then LeerProximoAsiento, each loading an entry into the builder sets
  // that builder_lines renders.
  e.call("LeerPrimerAsiento");
  seen.push_back("first " + builder_lines(s));
  e.call("LeerProximoAsiento");
  seen.push_back("next " + builder_lines(s));
  // Three empty filters and the customer account; the same read is made again after MarcarCartera
  // so the mark can be compared.
  seen.push_back("LeerCartera " + cartera_items(e.call("LeerCartera", {Variant(""), Variant(""), Variant(""), Variant("4300009")})));
  seen.push_back("MarcarCartera " +
                 e.call("MarcarCartera", {Variant("S"), Variant(""), Variant(""), Variant(""), Variant("4300009")}).to_text());
  seen.push_back("after mark " + cartera_items(e.call("LeerCartera", {Variant(""), Variant(""), Variant(""), Variant("4300009")})));
  {
    // The expense entry is cancelled by its date and padded number; the extract of 6000001 that
    // follows shows what is left.
    std::vector<Variant> a{Variant("20/03/13"),
                           Variant(std::string(6 - std::to_string(gasto).size(), '0') + std::to_string(gasto))};
    seen.push_back("AnularAsiento " + e.invoke("AnularAsiento", InvokeKind::Method, a).to_text());
  }
  seen.push_back("after cancel " + e.call("LeerExtracto", {Variant("6000001")}).to_text());
  seen.push_back(extract_lines(s));
  // Each call its own statement: the operands of + are not evaluated in
  // any set order, and each call here depends on the one before it.
  {
    std::string step = "LeerPlan 6 " + e.call("LeerPlan", {Variant("6000001")}).to_text();
    step += " " + record_at(s.collection(ResultSet::Plan), 1).text(rec::plan::Cuenta);
    // Row 1, month 3 of the plan that LeerPlan for 6000001 just loaded; the same cell is read
    // again after the budget changes.
    step += " " + num(e.call("PlanDebe", {Variant(1), Variant(3)}).to_double());
    seen.push_back(step);
  }
  // Entry numbers and client identifiers.
  const std::string numero_gasto = std::string(6 - std::to_string(gasto).size(), '0') + std::to_string(gasto);
  // The same padded form used for LeerAsiento above.
  const std::string numero_venta6 = std::string(6 - numero_venta.size(), '0') + numero_venta;
  // Guid is set with the entry number as index and read back with the same index.
  e.let("Guid", {Variant(numero_venta6), Variant("guid-venta")});
  seen.push_back("Guid " + e.get("Guid", {Variant(numero_venta6)}).to_text());
  {
    // The guid set just above is looked up; every item of the returned collection is joined into
    // one line.
    const ObjectRef asientos = e.call("GetAsientos", {Variant("guid-venta")}).to_object();
    const auto& c = dynamic_cast<const Collection&>(*asientos);
    std::string line = "GetAsientos";
    for (std::int32_t i = 1; i <= c.count(); ++i) line += " " + c.item(i).to_text();
    seen.push_back(line);
  }
  {
    const ObjectRef fechas = e.call("GetFechas", {Variant(numero_gasto)}).to_object();
    const auto& c = dynamic_cast<const Collection&>(*fechas);
    std::string line = "GetFechas";
    for (std::int32_t i = 1; i <= c.count(); ++i) line += " " + c.item(i).to_text();
    seen.push_back(line);
  }
  // Budgets, alternative and analytic charts, deleting an account without lines.
  seen.push_back("CrearPresupuesto " + e.call("CrearPresupuesto", {Variant("6000001"), Variant("Presupuesto"),
                                                                    Variant("7"), Variant("0")}).to_text());
  // Month 3 of the budget gets 250.5; LeerPlanEx with 6 then reloads the plan so PlanDebe row 1,
  // month 3 can be read again.
  seen.push_back("ModificarPresupuesto " +
                 e.call("ModificarPresupuesto", {Variant("6000001"), Variant(3), Variant(250.5)}).to_text());
  {
    std::vector<Variant> a{Variant(6), Variant("6000001")};
    std::string step = "LeerPlanEx 6 " + e.invoke("LeerPlanEx", InvokeKind::Method, a).to_text();
    step += " " + num(e.call("PlanDebe", {Variant(1), Variant(3)}).to_double());
    seen.push_back(step);
  }
  seen.push_back("CrearAnalitica " + e.call("CrearAnalitica", {Variant("CC2"), Variant("Centro dos")}).to_text());
  {
    // LeerPlanEx with 8 and "CC*", printed with the number of rows it left in the Plan set.
    std::vector<Variant> a{Variant(8), Variant("CC*")};
    std::string step = "LeerPlanEx 8 " + e.invoke("LeerPlanEx", InvokeKind::Method, a).to_text();
    step += " " + std::to_string(s.count(ResultSet::Plan));
    seen.push_back(step);
  }
  {
    // A second customer with no lines, used only to be deleted by AnularCuenta; LeerPlan and the
    // row count then show what remains of it.
    std::vector<Variant> a{Variant("4300010"), Variant("Cliente diez"), Variant("7")};
    e.invoke("CrearCuenta", InvokeKind::Method, a);
  }
  {
    std::string step = "AnularCuenta " + e.call("AnularCuenta", {Variant("4300010")}).to_text();
    step += " " + e.call("LeerPlan", {Variant("4300010")}).to_text();
    step += " " + std::to_string(s.count(ResultSet::Plan));
    seen.push_back(step);
  }
  // The customer's portfolio is cancelled and then read again with the same filters.
  seen.push_back("AnularCartera " +
                 e.call("AnularCartera", {Variant(""), Variant(""), Variant(""), Variant("4300009")}).to_text());
  seen.push_back("after portfolio cancel " +
                 cartera_items(e.call("LeerCartera", {Variant(""), Variant(""), Variant(""), Variant("4300009")})));
  // Tiposiva returns a single record for "1"; as in record_at, the static_cast assumes it is a
  // RecordObject.
  const ObjectRef tipo = e.call("Tiposiva", {Variant("1")}).to_object();
  const auto& t = static_cast<const RecordObject&>(*tipo);
  seen.push_back("Tiposiva " + t.at(rec::tipo_iva::TIPO).to_text() + " " + num(t.at(rec::tipo_iva::Cuota).to_double()) +
                 " " + num(t.at(rec::tipo_iva::Recargo).to_double()));
  return seen;
}

}  // namespace brivane::testing_support
