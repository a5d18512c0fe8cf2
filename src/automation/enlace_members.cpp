// The member table of the link object.
//
// One row per member and kind, in the order of the class's method table (a
// property with read and write access has a get row followed by a let row).
// Each row carries the member's full parameter list as clients see it:
// names exactly as the automation clients use them by keyword, types,
// by-reference parameters, optional parameters with their defaults, and the
// result type. The doc text of each row is its summary followed by the
// parameter list generated from the row itself.
//
// Handlers:
// - members of the link object itself (version, counters, accessors, plan
//   totals, company state getters, Empresas, CerrarEmpresa, MASTER)
//   are implemented here;
// - every data operation calls into its subsystem's handler
//   (enlace_handlers.h);
// - a member without a handler has no behaviour in this build: the
//   dispatch layer raises 438.

#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"
#include "platform/message_log.h"

namespace brivane {
namespace {

// Short names for the variant types used by the rows below. kInt is the 16-bit integer and kLong
// the 32-bit one, so a default for a kInt parameter is built with i16 and one for a kLong
// parameter with i32, keeping the default's type equal to the declared type.
constexpr VarType kText = VarType::String;
constexpr VarType kBool = VarType::Boolean;
constexpr VarType kByte = VarType::Byte;
constexpr VarType kInt = VarType::Integer;   // 16-bit
constexpr VarType kLong = VarType::Long;     // 32-bit
constexpr VarType kSingle = VarType::Single;
constexpr VarType kDouble = VarType::Double;
constexpr VarType kVariant = VarType::Any;
constexpr VarType kObject = VarType::Object;
// A row whose result is kNone returns nothing: describe writes no "Returns:" line for it, and
// every let row is given this result by TableBuilder::let.
constexpr VarType kNone = VarType::Empty;    // returns nothing

// Parameter constructors: required by value, required by reference,
// optional (with a default or without one).
ParamInfo in(std::string name, VarType t) { return {std::move(name), t, false, false}; }
// A required parameter passed by reference: the handler may write its argument back, as
// CalcularMoneda does with its second and third arguments.
ParamInfo ref(std::string name, VarType t) { return {std::move(name), t, true, false}; }
// Optional parameter. With no default the value stays Variant::missing(), and describe then prints
// only ", optional". An explicit empty text such as Variant("") still prints as a quoted default,
// because default_text wraps text in quotes.
ParamInfo opt(std::string name, VarType t, Variant def = Variant::missing()) {
  return {std::move(name), t, false, true, std::move(def)};
}
ParamInfo opt_ref(std::string name, VarType t, Variant def = Variant::missing()) {
  return {std::move(name), t, true, true, std::move(def)};
}

// Fixed-width integer defaults: i16(0) for a kInt parameter such as Mes, and i32(-1) for a kLong
// parameter such as PlanContablePorDefecto.
Variant i16(std::int16_t v) { return Variant(v); }
Variant i32(std::int32_t v) { return Variant(v); }

using Params = std::vector<ParamInfo>;

// Downcasts without a check: every handler in this table assumes the dispatch object it receives
// is an Enlace.
LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

// ---- doc text -------------------------------------------------------------

std::string default_text(const Variant& v) {
  // Missing gives "" and so no default is shown. Text is quoted, so Variant("000") prints as "000"
  // with its quotes. Any other value goes through to_text.
  if (v.is_missing()) return "";
  if (const std::string* s = v.text_if()) return "\"" + *s + "\"";
  return v.to_text();
}

// Builds the doc text from the row itself. For example, summary S with {in("Cuenta", kText),
// opt("Nivel", kText, Variant("0"))} and result kBool gives S, then "Parameters:", then one
// indented line per parameter, the second reading "Nivel (<type name>, optional, default "0")",
// and last "Returns: <type name>.". Each type name comes from var_type_name.
std::string describe(const std::string& summary, const Params& params, VarType result) {
  std::string doc = summary;
  // With no parameters the block is the single line "Parameters: none.", and no per-parameter
  // lines follow.
  doc += params.empty() ? "\nParameters: none." : "\nParameters:";
  for (const ParamInfo& p : params) {
    doc += "\n  " + p.name + " (" + std::string(var_type_name(p.type));
    if (p.by_ref) doc += ", by reference";
    if (p.optional) {
      std::string d = default_text(p.default_value);
      // d is empty only for a missing default, or for a non-text default whose to_text is empty. A
      // text default is never empty here, because of its quotes.
      doc += d.empty() ? ", optional" : ", optional, default " + d;
    }
    doc += ")";
  }
  // Let rows always pass kNone, so they never get a Returns line; a get or fn row with a real
  // result always does.
  if (result != kNone) doc += "\nReturns: " + std::string(var_type_name(result)) + ".";
  return doc;
}

// ---- handlers ---------------------------------------------------------------

// The position an accessor index names, or none: `index` read as a number
// must be above 0 and at most `count`. An index that is not a number names
// nothing; a fraction names the item its rounding (halves to even) gives,
// and nothing when that falls outside the collection.
std::optional<std::int32_t> position(const Variant& index, std::int32_t count) {
  // Worked cases with count 3: Index 2 gives 2; 2.5 rounds to 2; 1.5 rounds to 2; 0.4 passes the
  // first check but rounds to 0 and is refused; 3.2 is refused at once; text that does not convert
  // gives no position.
  double v = 0;
  // Only an AutomationError from the conversion is treated as "names nothing"; any other exception
  // passes on to the caller.
  try {
    v = index.to_double();
  } catch (const AutomationError&) {
    return std::nullopt;
  }
  // The test is written negated, so NaN also fails it, since every comparison with NaN is false.
  // With count 0, every index is refused.
  if (!(v > 0 && v <= count)) return std::nullopt;
  const double r = round_half_even(v);
  // Needed after rounding: a value just above 0, such as 0.4 or 0.5, rounds to 0 and must still
  // name nothing.
  if (r < 1 || r > count) return std::nullopt;
  return static_cast<std::int32_t>(r);
}

// One handler per result set. An index outside the set yields Variant::nothing(), the "no object"
// value, rather than an error. Positions are 1-based.
Handler accessor(ResultSet set) {
  return [set](DispatchObject& o, Arguments& a) -> Variant {
    LinkState& s = st(o);
    auto pos = position(a[0], s.count(set));
    if (!pos) return Variant::nothing();
    return s.collection(set).item(*pos);
  };
}

// Reads the current size of the set on every call; nothing is cached.
Handler counter(ResultSet set) {
  return [set](DispatchObject& o, Arguments&) -> Variant { return Variant(st(o).count(set)); };
}

// PlanDebe / PlanHaber: Importe of item Mes + 1 of the chart entry's
// `coldebe` or `colhaber`; 0 when the entry or the item does not exist.
// Mes counts from 0.
Handler plan_total(const char* column) {
  // Worked case with n = 12: Mes 0 reads item 1 and Mes 11 reads item 12. Mes 10.5 passes the
  // check and 11.5 rounds to 12, and Mes 11.5 gives 12.5, which also rounds to 12. Mes -0.5 gives
  // 0.5, which rounds to 0 and so returns 0.
  return [column](DispatchObject& o, Arguments& a) -> Variant {
    LinkState& s = st(o);
    auto pos = position(a[0], s.count(ResultSet::Plan));
    if (!pos) return Variant(0.0);
    // Each missing link (a chart item that is not an object, a column property that is not an
    // object, or a line that is not an object) ends in 0.0 rather than an error.
    ObjectRef entry = s.collection(ResultSet::Plan).item(*pos).to_object();
    if (!entry) return Variant(0.0);
    ObjectRef col = entry->get(column).to_object();
    if (!col) return Variant(0.0);
    // Count of the column collection. When it is 0, the range check below refuses every Mes.
    const std::int32_t n = col->get("Count").to_int32();
    double mes = 0;
    // A Mes that does not convert also gives 0.0; only AutomationError is caught.
    try {
      mes = a[1].to_double();
    } catch (const AutomationError&) {
      return Variant(0.0);
    }
    // Mes is checked in its own 0-based range before 1 is added; the rounded item is then checked
    // again in 1..n.
    if (!(mes > -1 && mes < n)) return Variant(0.0);
    const double item = round_half_even(mes + 1);
    if (item < 1 || item > n) return Variant(0.0);
    // The item is fetched through the collection's own Item member, with a 32-bit index.
    ObjectRef line = col->call("Item", {Variant(static_cast<std::int32_t>(item))}).to_object();
    if (!line) return Variant(0.0);
    return Variant(line->get("Importe").to_double());
  };
}

// Pointer to a string member of LinkState. The handler returns that field's value at the moment of
// each call, as used by Empresa, NumeroEmpresa and MesInicioEjercicio.
Handler text_of(std::string LinkState::*field) {
  return [field](DispatchObject& o, Arguments&) -> Variant { return Variant(st(o).*field); };
}

// ---- the table ----------------------------------------------------------------

struct TableBuilder {
  // Rows go in the order add is called, and that order is the member order the header describes.
  // Moving a b.fn/get/let call therefore moves the member in the table.
  TypeInfo t{"Enlace"};

  void add(std::string name, InvokeKind kind, Params params, VarType result, Handler h,
           const std::string& summary) {
    // The doc must be built before params is moved into the row. Reversing the two steps would
    // list the parameters of a moved-from, and so probably empty, vector.
    std::string doc = describe(summary, params, result);
    t.add({std::move(name), kind, std::move(params), result, std::move(h), std::move(doc)});
  }
  void fn(std::string name, Params params, VarType result, Handler h, const std::string& summary) {
    add(std::move(name), InvokeKind::Method, std::move(params), result, std::move(h), summary);
  }
  void get(std::string name, Params params, VarType result, Handler h,
           const std::string& summary) {
    add(std::move(name), InvokeKind::PropertyGet, std::move(params), result, std::move(h),
        summary);
  }
  // Let rows always return nothing. A property needing another kind, such as Empresas with
  // PropertySet, must call add directly.
  void let(std::string name, Params params, Handler h, const std::string& summary) {
    add(std::move(name), InvokeKind::PropertyLet, std::move(params), kNone, std::move(h), summary);
  }
};

// The five optional portfolio criteria, all defaulting to empty text. A fresh vector is returned
// for each row that uses it, whether alone or after Marca through concat.
Params cartera_criteria() {
  return {opt("cartera", kText, Variant("")), opt("DesdeFechaVencimiento", kText, Variant("")),
          opt("HastaFechaVencimiento", kText, Variant("")), opt("Cuenta", kText, Variant("")),
          opt("Asiento", kText, Variant(""))};
}

// Positions must stay in step with apunte_args, which reads a[0] through a[9] in this order.
// AñadirApunte and AddEntry share this list, so inserting a parameter shifts both.
Params apunte_params() {
  return {in("Cuenta", kText),
          in("Descripción", kText),
          in("TIPO", kByte),
          in("Importe", kDouble),
          in("Diario", kText),
          opt("Punteo", kVariant, i16(0)),
          opt_ref("Canal", kText, Variant("000")),
          opt_ref("Referencia", kText, Variant("")),
          opt_ref("NOTAS", kText, Variant("")),
          opt_ref("ArchivoImagen", kText, Variant(""))};
}

// 23 parameters. iva_args reads a[0]..a[16] always and a[17]..a[22], the SII six, only when at
// least 23 arguments arrive. PorcRetencion uses a float default to match kSingle.
Params iva_params() {
  return {in("CuentaClienteProveedor", kText),
          in("CuentaIVA", kText),
          in("Factura", kText),
          in("FechaFactura", kText),
          in("TipoIva", kText),
          ref("SRTC", kText),
          in("Base", kDouble),
          in("TOTAL", kDouble),
          opt_ref("Prorata", kText, Variant("0")),
          opt_ref("titulo", kText, Variant("")),
          opt_ref("nif", kText, Variant("")),
          opt_ref("NumeroOrden", kText, Variant("")),
          opt_ref("CLAVEOPERACION", kText, Variant("")),
          opt_ref("Referencia", kText, Variant("")),
          opt_ref("SerieFacturas", kText, Variant("")),
          opt_ref("PorcRetencion", kSingle, Variant(0.0f)),
          opt_ref("RegimenEspecial", kText, Variant("")),
          opt_ref("CodigoSII", kText, Variant("0000")),
          opt_ref("DescripcionSII", kText, Variant("")),
          opt_ref("Id_SII", kText, Variant("")),
          opt_ref("Factura60Caracteres", kText, Variant("")),
          opt_ref("NoFacturaRectificativa_DUA", kText, Variant("")),
          opt_ref("PeriodoPresentacion", kText, Variant("00"))};
}

// analitica_args reads only positions 0, 1, 2 and 4, so TIPO and Diario are still required, and
// must keep positions 3 and 5 so that Importe stays at 4. Punteo and Canal are optional with no
// default.
Params analitica_params() {
  return {in("CuentaContable", kText), in("CuentaAnalitica", kText), in("Descripción", kText),
          in("TIPO", kByte),           in("Importe", kDouble),       in("Diario", kText),
          opt("Punteo", kVariant),     opt("Canal", kVariant)};
}

// Seven parameters in the order cartera_args reads them, a[0]..a[6]; only FechaApunte and Marca
// may be left out.
Params cartera_add_params() {
  return {in("FechaVencimiento", kText), in("Cuenta", kText),
          in("cartera", kText),          in("NOTAS", kText),
          in("Importe", kDouble),        opt("FechaApunte", kText, Variant("")),
          opt_ref("Marca", kText, Variant(""))};
}

// Shared by AñadirIvaCriterioCaja and AddVATCashBased, which both use the same handler, so their
// parameter lists cannot drift apart. FechaCobro and FechaFactura have no default.
Params iva_criterio_caja_params() {
  return {in("Cliente", kText),
          in("Factura", kText),
          in("ImporteCobro", kDouble),
          in("MedioCobro", kLong),
          in("DescripcionMedioCobro", kText),
          opt("ComprobarCobros", kBool, Variant(true)),
          opt("CLAVEOPERACION", kLong, i32(0)),
          opt("FechaCobro", kText),
          opt("FechaFactura", kText)};
}

// The optional tail shared by the payment and the collection of an invoice.
Params criterio_caja_tail() {
  // Appended after the eight required parameters of PagoFacturaCriterioCaja and
  // CobroFacturaCriterioCaja, so it fills positions 8 to 14. Its Canal default "001" differs from
  // the "000" of AñadirApunte.
  return {opt("DescripcionAsiento", kText, Variant("")), opt("Diario", kText, Variant("1")),
          opt("Canal", kText, Variant("001")),           opt_ref("Referencia", kText, Variant("")),
          opt("NOTAS", kText, Variant("")),              opt("ArchivoImagen", kText, Variant("")),
          opt("FechaFactura", kText, Variant(""))};
}

// a is taken by value and returned extended. For MarcarCartera this gives Marca at position 0 and
// the five criteria at 1..5.
Params concat(Params a, const Params& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TypeInfo make_table() {
  TableBuilder b;
  using RS = ResultSet;

  b.fn("VERSION", {}, kText,
       [](DispatchObject&, Arguments&) { return Variant(std::string(enlace_version())); },
       "Version of the server build: major.minor.revision.");

  // One list shared by "año" and its alias "year". handlers::anio reads the argument with
  // to_int16, in line with kInt.
  const Params anio = {opt_ref("Mes", kInt, i16(0))};
  b.fn("año", anio, kText, handlers::anio, "Two-character year of the open company for a month.");

  b.fn("AnularApuntePorRegistro",
       {ref("REGISTRO", kLong), opt("IncluirAnalitica", kBool, Variant(true))}, kBool,
       handlers::anular_apunte_por_registro,
       "Cancels one journal line by record number; always false.");
  b.fn("AnularCuenta", {in("Cuenta", kText)}, kBool, handlers::anular_cuenta,
       "Deletes an account; true when it was deleted.");
  b.fn("BuscarReferencia",
       {in("Referencia", kText), opt("MayusculasMinusculas", kBool, Variant(false))}, kBool,
       handlers::buscar_referencia,
       "Fills the extract with the lines of a reference; true when one was found.");
  b.fn("BuscarDescripcion",
       {in("DESCRIPCION", kText), opt("MayusculasMinusculas", kBool, Variant(false))}, kBool,
       handlers::buscar_descripcion,
       "Fills the extract with the lines of a description; true when one was found.");
  b.fn("BuscarImporte", {in("Importe", kDouble)}, kBool, handlers::buscar_importe,
       "Fills the extract with the lines of an amount; true when one was found.");
  // Defaults are given in the order crear_empresa reads a[0]..a[7]. The last two are kLong because
  // the handler reads them with to_int32. On the web road, a[1]..a[7] go to
  // switches_crear_empresa.
  b.fn("CrearEmpresa",
       {in("NombreEmpresa", kText), opt("año", kText, Variant("Actual: Formato= 12")),
        opt("Niveles", kText, Variant("12345")), opt("Auxiliares", kText, Variant("0010")),
        opt("MonedaBase", kText, Variant("1")), opt("MesApertura", kText, Variant("01")),
        opt("PlanContablePorDefecto", kLong, i32(-1)), opt("IvaIgic", kLong, i32(0))},
       kText, handlers::crear_empresa, "Creates a company; returns its descriptor path.");
  b.fn("LeerCartera", cartera_criteria(), kObject, handlers::leer_cartera,
       "A new collection of the portfolio items that meet the criteria.");
  // Marca is first, then the shared criteria.
  b.fn("MarcarCartera", concat({in("Marca", kText)}, cartera_criteria()), kLong,
       handlers::marcar_cartera, "Marks the portfolio items that meet the criteria.");
  b.fn("AnularCartera", cartera_criteria(), kLong, handlers::anular_cartera,
       "Deletes the portfolio items that meet the criteria.");
  b.fn("MesInicioEjercicio", {}, kText, text_of(&LinkState::mes_inicio),
       "Opening month of the open company's fiscal year.");
  b.fn("NumeroEmpresa", {}, kText, text_of(&LinkState::codigo_empresa),
       "Code of the open company; empty when none is open.");
  b.fn("CrearPresupuesto",
       {in("Cuenta", kText), in("titulo", kText), opt("Nivel", kText, Variant("0")),
        opt("Analitica", kText, Variant("0"))},
       kBool, handlers::crear_presupuesto,
       "Creates a budget record; true when no error occurred.");
  // Mes is kLong because modificar_presupuesto reads it with to_int32.
  b.fn("ModificarPresupuesto", {in("Cuenta", kText), in("Mes", kLong), in("Importe", kDouble)},
       kBool, handlers::modificar_presupuesto,
       "Writes one month (1 to 12) of a budget; true when written.");

  // 23 parameters matching crear_datos's a[0]..a[22]. The "-1" and -1.0 defaults reach DatosArgs
  // unchanged; this table gives them no special reading.
  b.fn("CrearDatos",
       {in("Cuenta", kText),
        opt("titulo", kText, Variant("-1")),
        opt("nif", kText, Variant("-1")),
        opt("Direccion", kText, Variant("-1")),
        opt("cp", kText, Variant("-1")),
        opt("Municipio", kText, Variant("-1")),
        opt("Provincia", kText, Variant("-1")),
        opt("CVP", kText, Variant("-1")),
        opt("Importe_347", kDouble, Variant(-1.0)),
        opt("Telefono", kText, Variant("-1")),
        opt("Fax", kText, Variant("-1")),
        opt("Riesgo", kDouble, Variant(-1.0)),
        opt("TipoIva", kText, Variant("-1")),
        opt("NOTAS", kText, Variant("-1")),
        opt("Actualizar", kBool, Variant(false)),
        opt("Pais", kText, Variant("-1")),
        opt("Vencimientos", kText, Variant("-1")),
        opt("DiasDePago", kText, Variant("-1")),
        opt("email", kText, Variant("-1")),
        opt("PaginaWeb", kText, Variant("-1")),
        opt("CriterioCaja", kBool, Variant(false)),
        opt("OMITIR347", kBool, Variant(false)),
        opt("OMITIR415", kBool, Variant(false))},
       kBool, handlers::crear_datos, "Creates or updates a third party.");
  b.fn("AnularAsiento", {ref("Fecha", kText), ref("NúmeroAsiento", kText)}, kInt,
       handlers::anular_asiento, "Cancels a journal entry; always 0.");
  // Inline handler; cerrar_empresa receives the link object's own LinkState.
  b.fn("CerrarEmpresa", {}, kNone,
       [](DispatchObject& o, Arguments&) {
         cerrar_empresa(st(o));
         return Variant();
       },
       "Closes the open company and empties the entry being built.");
  // Only three parameters. create_account reads a[3] and a[4], and writes a[0] back, only when its
  // flag is true, which it is only for CrearCuenta.
  b.fn("CrearAnalitica", {in("Cuenta", kText), in("titulo", kText), opt("Nivel", kText, Variant("0"))},
       kBool, handlers::crear_analitica, "Creates an analytic code (table 8).");
  b.fn("CrearAlterna", {in("Cuenta", kText), in("titulo", kText), opt("Nivel", kText, Variant("0"))},
       kBool, handlers::crear_alterna, "Creates an alternative account (table 9).");
  // Cuenta is by reference because create_account writes a[0] back for this member; five
  // parameters, since the flag makes it read a[3] and a[4].
  b.fn("CrearCuenta",
       {ref("Cuenta", kText), ref("titulo", kText), opt("Nivel", kText, Variant("0")),
        opt("IsAnalitica", kBool, Variant(false)), opt("nif", kText, Variant("-1"))},
       kBool, handlers::crear_cuenta, "Creates an account; true on success.");
  b.fn("Empresa", {}, kText, text_of(&LinkState::archivo_empresa),
       "Descriptor path of the open company.");
  b.fn("EmpresaAñoAnterior", {}, kText, handlers::empresa_anio_anterior,
       "Descriptor path of the previous year's company.");
  b.fn("ExisteNifDatosGlobales", {in("Nif", kText)}, kBool, handlers::existe_nif_datos_globales,
       "True when the global register holds the tax identifier.");
  b.fn("Util_TextoToArray", {in("Texto", kText)}, kVariant, handlers::util_texto_to_array,
       "Tab- and CRLF-separated text as a two-dimensional array.");
  b.fn("Util_LeerTablas", {}, kText, handlers::util_leer_tablas, "Names and titles of the table definitions.");
  b.fn("Util_LeerCampos", {in("tabla", kText)}, kVariant, handlers::util_leer_campos,
       "Field names of a table as an array of texts.");
  b.fn("Util_LeerDatos",
       {in("tabla", kText), in("CampoTabla", kText), in("valor", kText), in("FILTRO", kText)},
       kText, handlers::util_leer_datos, "The records that pass a filter as tab-separated text.");
  b.fn("ExisteIva", {in("Referencia", kText)}, kLong, handlers::existe_iva,
       "First VAT-book record whose invoice number holds the reference; 0 when none.");
  b.fn("ExisteReferencia", {in("Referencia", kText)}, kLong,
       handlers::existe_referencia,
       "Entry number of the first line with the reference; 0 when none.");
  b.fn("ValTIVA", {in("Des", kText)}, kLong, handlers::val_tiva, "Type number of a VAT type code.");
  b.fn("GrabarAsiento", {}, kInt, handlers::grabar_asiento,
       "Posts the entry being built.");
  // Both outputs are by reference because calcular_moneda writes a[1] and a[2] back. The kByte
  // result matches the std::uint8_t 0 the handler returns.
  b.fn("CalcularMoneda",
       {ref("ImporteEntrada", kDouble), ref("ValorEnEuros", kDouble),
        ref("ValorEnPesetas", kDouble)},
       kByte, handlers::calcular_moneda, "Converts an amount between the currencies; always 0.");
  // A read/write property appears as a get row directly followed by its let row.
  b.get("Fecha", {}, kText, handlers::fecha_get, "Working date as yymmdd.");
  b.let("Fecha", {in("vNewValue", kVariant)}, handlers::fecha_let,
        "Checks and sets the working date.");
  b.fn("AnularApuntePorReferencia",
       {ref("Referencia", kText), opt("IncluirIva", kBool, Variant(true)),
        opt("IncluirAnalitica", kBool, Variant(true))},
       kBool, handlers::anular_apunte_por_referencia,
       "Cancels the journal lines of a reference; true when they balance.");
  b.fn("LeerAsiento", {opt("Fecha", kText, Variant("")), opt("Asiento", kText, Variant(""))},
       kNone, handlers::leer_asiento, "Reads an entry into the entry builder.");
  b.fn("LeerDatos", {in("Cuenta", kText), opt("titulo", kText, Variant(""))}, kBool,
       handlers::leer_datos, "Fills the third-party results; true when one was added.");
  b.fn("LeerPlanEx",
       {ref("FI", kLong), in("Cuenta", kText), opt("Nivel", kText, Variant("")),
        opt("titulo", kText, Variant("")), opt("HastaCuenta", kText, Variant("")),
        opt("Siguiente_1_Anterior_2", kInt, i16(0))},
       kBool, handlers::leer_plan_ex,
       "Fills the chart results from table FI; true when a record was added.");
  b.fn("LeerPlan",
       {in("Cuenta", kText), opt("Nivel", kText, Variant("")), opt("titulo", kText, Variant(""))},
       kBool, handlers::leer_plan,
       "Fills the chart results; true when an account was added.");
  b.fn("LeerExtractoEx",
       {in("Cuenta", kText), opt("DesdeFecha", kVariant, Variant("")),
        opt("HastaFecha", kVariant, Variant(""))},
       kText, handlers::leer_extracto_ex, "The account extract as text.");
  b.fn("LeerExtracto",
       {in("Cuenta", kText), opt("DesdeFecha", kText, Variant("")),
        opt("HastaFecha", kText, Variant("")), opt("Archivo", kLong, i32(2))},
       kBool, handlers::leer_extracto,
       "Fills the extract results; true when a line was added.");
  b.fn("LeerProximoAsiento", {}, kNone, handlers::leer_proximo_asiento,
       "Reads the entry after the working one.");
  b.fn("LeerAnteriorAsiento", {}, kNone, handlers::leer_anterior_asiento,
       "Reads the entry before the working one.");
  b.fn("LeerPrimerAsiento", {}, kNone,
       handlers::leer_primer_asiento, "Reads the first entry.");
  b.fn("LeerReferencia", {in("Referencia", kText)}, kNone, handlers::leer_referencia, "Not available.");
  b.fn("LeerUltimoAsiento", {}, kNone,
       handlers::leer_ultimo_asiento, "Reads the last entry.");
  // The English alias Number below uses the same two handlers.
  b.get("Número", {}, kVariant, handlers::numero_get, "Working entry number.");
  b.let("Número", {in("vNewValue", kVariant)}, handlers::numero_let,
        "Sets the working entry number; empty draws the next one.");

  // Each counter reads the size of the result set that the matching accessor row below indexes.
  b.get("ContadorExtracto", {}, kLong, counter(RS::Extracto), "Number of extract lines.");
  b.get("ContadorDatos", {}, kLong, counter(RS::Datos), "Number of third parties read.");
  b.get("ContadorPlan", {}, kLong, counter(RS::Plan), "Number of chart entries read.");
  b.get("ContadorApuntes", {}, kLong, counter(RS::Apuntes), "Number of entry lines.");
  b.get("ContadorAnalitica", {}, kLong, counter(RS::Analitica), "Number of analytic lines.");
  b.get("ContadorIva", {}, kLong, counter(RS::Iva), "Number of VAT-book lines.");
  b.get("ContadorCartera", {}, kLong, counter(RS::Cartera), "Number of portfolio items.");
  b.get("ContadorDatosGlobal", {}, kLong, counter(RS::DatosGlobales),
        "Number of global third parties read.");
  b.get("ContadorInmovilizado", {}, kLong, counter(RS::Inmovilizado),
        "Number of fixed assets read.");

  // kVariant results: the Spanish add handlers return the appended record as an object.
  b.fn("AñadirIVA", iva_params(), kVariant, handlers::anadir_iva,
       "Adds a VAT-book line to the entry.");
  b.fn("AñadirAnalitica", analitica_params(), kVariant, handlers::anadir_analitica,
       "Adds an analytic line to the entry.");
  b.fn("AñadirApunte", apunte_params(), kVariant, handlers::anadir_apunte,
       "Adds a journal line to the entry.");
  b.fn("AñadirCartera", cartera_add_params(), kVariant, handlers::anadir_cartera,
       "Adds a portfolio item to the entry.");

  // Shared parameter lists; fn takes Params by value, so each row gets its own copy.
  const Params index = {in("Index", kVariant)};
  const Params index_mes = {in("Index", kVariant), in("Mes", kVariant)};
  const char* item_doc = "The item at Index (from 1); no object outside the results.";
  b.fn("Datos", index, kObject, accessor(RS::Datos), item_doc);
  b.fn("DatosGlobales", index, kObject, accessor(RS::DatosGlobales), item_doc);
  b.fn("Inmovilizado", index, kObject, accessor(RS::Inmovilizado), item_doc);
  b.fn("PLAN", index, kObject, accessor(RS::Plan), item_doc);
  // The column property name is what selects credit or debit; both rows use the same handler
  // shape. Index and Mes are kVariant so that position and the Mes check do the conversion and can
  // return 0.0 instead of raising.
  b.fn("PlanHaber", index_mes, kDouble, plan_total("colhaber"),
       "Credit of period Mes (from 0) of chart entry Index; 0 when absent.");
  b.fn("PlanDebe", index_mes, kDouble, plan_total("coldebe"),
       "Debit of period Mes (from 0) of chart entry Index; 0 when absent.");
  b.fn("Apunte", index, kObject, accessor(RS::Apuntes), item_doc);
  b.fn("iva", index, kObject, accessor(RS::Iva), item_doc);
  b.fn("cartera", index, kObject, accessor(RS::Cartera), item_doc);
  b.fn("Analitica", index, kObject, accessor(RS::Analitica), item_doc);
  b.fn("Extracto", index, kObject, accessor(RS::Extracto), item_doc);

  b.fn("Login", {in("Usuario", kText), in("Password", kText), opt("ip", kText, Variant(""))},
       kNone, handlers::login,
       "Logs in to the hosted service; an empty ip takes the service's default address.");
  b.fn("Tiposiva", index, kObject, handlers::tipos_iva, "A VAT type by number or code.");
  // Password is by reference because abrir_empresa writes a[1] back after the open.
  b.fn("AbrirEmpresa", {in("Empresa", kText), opt_ref("Password", kText, Variant(""))}, kNone,
       handlers::abrir_empresa, "Opens a company, or creates one when Password begins with /C.");
  b.fn("LoadEmpresas", {}, kNone, handlers::load_empresas, "Lists the companies into Empresas.");
  b.get("Canal", {}, kVariant, handlers::canal_get, "Working channel, at least three digits.");
  b.let("Canal", {in("vNewValue", kVariant)}, handlers::canal_let, "Sets the working channel.");
  b.get("Moneda", {}, kText, handlers::moneda_get, "Working currency code.");
  b.let("Moneda", {in("vNewValue", kText)}, handlers::moneda_let, "Sets the working currency code.");
  b.get("CambioMoneda", {}, kDouble, handlers::cambio_moneda_get, "Working exchange rate.");
  b.let("CambioMoneda", {in("vNewValue", kDouble)}, handlers::cambio_moneda_let, "Sets the working exchange rate.");
  b.get("Usuario", {}, kText, handlers::usuario_get, "User number.");
  b.let("Usuario", {in("vNewValue", kText)}, handlers::usuario_let,
        "Sets the user number, written with at least two digits.");
  // config_get and config_let are get_total and put_total, so Config and GetTotal/PutTotal behave
  // the same way.
  b.get("Config", {in("DESCRIPCION", kText)}, kText, handlers::config_get,
        "A configuration field of the open company.");
  b.let("Config", {in("DESCRIPCION", kText), in("valor", kText)}, handlers::config_let,
        "Writes a configuration field of the open company.");
  b.get("LeerConfig", {}, kObject, handlers::leer_config, "The configuration as name TAB value texts.");
  b.fn("LeerCarpetas", {}, kObject, handlers::leer_carpetas, "The web folders.");
  b.fn("GetFechas", {in("Asiento", kText)}, kObject, handlers::get_fechas,
       "Dates of the entries with a number.");
  b.fn("GetAsientos", {in("Guid", kText)}, kObject, handlers::get_asientos,
       "Entries with an identifier.");
  b.get("Guid", {in("Asiento", kText)}, kText, handlers::guid_get,
        "Identifier of an entry.");
  b.let("Guid", {in("Asiento", kText), in("vNewValue", kText)}, handlers::guid_let,
        "Sets or removes the identifier of an entry.");
  b.get("Carpeta", {}, kText, handlers::carpeta_get, "Selected web folder.");
  b.let("Carpeta", {in("vNewValue", kText)}, handlers::carpeta_let, "Selects a web folder.");
  b.fn("PagoFacturaCriterioCaja",
       concat({in("Proveedor", kText), in("Factura", kText), in("ImportePago", kDouble),
               in("CuentaContablePago", kText), in("CLAVEOPERACION", kLong),
               in("FechaPago", kText), in("MedioCobro", kLong),
               in("DescripcionMedioCobro", kText)},
              criterio_caja_tail()),
       kNone, handlers::pago_factura_criterio_caja,
       "Pays a cash-basis invoice and posts the payment.");
  b.fn("CobroFacturaCriterioCaja",
       concat({in("Cliente", kText), in("Factura", kText), in("ImporteCobro", kDouble),
               in("CuentaContableCobro", kText), in("CLAVEOPERACION", kLong),
               in("FechaCobro", kText), in("MedioCobro", kLong),
               in("DescripcionMedioCobro", kText)},
              criterio_caja_tail()),
       kNone, handlers::cobro_factura_criterio_caja,
       "Collects a cash-basis invoice and posts the collection.");
  b.fn("EsCriterioCaja", {in("Cuenta", kText)}, kBool, handlers::es_criterio_caja,
       "True when the account follows the cash-basis criterion.");
  b.fn("AñadirIvaCriterioCaja", iva_criterio_caja_params(), kNone,
       handlers::anadir_iva_criterio_caja,
       "Writes the cash-basis settlement lines of a collection.");
  b.get("TotalPendiente",
        {in("Cliente", kText), in("Factura", kText), in("FechaFactura", kText)}, kDouble,
        handlers::total_pendiente, "Amount of an invoice still pending.");
  b.get("Number", {}, kVariant, handlers::numero_get, "Working entry number (Número).");
  b.let("Number", {in("vNewValue", kVariant)}, handlers::numero_let,
        "Sets the working entry number (Número).");

  b.fn("AddEntry", apunte_params(), kNone, handlers::add_entry,
       "AñadirApunte; returns nothing.");
  b.fn("AddCostCenter", analitica_params(), kNone, handlers::add_cost_center,
       "AñadirAnalitica; returns nothing.");
  b.fn("AddPortfolio", cartera_add_params(), kNone, handlers::add_portfolio,
       "AñadirCartera; returns nothing.");
  // AddVAT takes the first 17 parameters, CuentaClienteProveedor through RegimenEspecial. With
  // fewer than 23 arguments, iva_args never reads the SII positions, which keep their defaults.
  Params add_vat = iva_params();
  add_vat.resize(17);  // CuentaClienteProveedor .. RegimenEspecial
  b.fn("AddVAT", add_vat, kNone, handlers::add_vat,
       "AñadirIVA without the SII fields; returns nothing.");
  b.fn("AddVATCashBased", iva_criterio_caja_params(), kNone,
       handlers::anadir_iva_criterio_caja, "AñadirIvaCriterioCaja.");
  b.fn("year", anio, kText, handlers::anio, "año.");
  b.fn("PreviousYearCompany", {}, kText, handlers::empresa_anio_anterior, "EmpresaAñoAnterior.");
  b.fn("LeerInmovilizado", {in("Codigo", kText)}, kBool, handlers::leer_inmovilizado,
       "Fills the fixed-asset results.");
  b.fn("CrearInmovilizado", {in("DatosInm", kObject)}, kBool, handlers::crear_inmovilizado, "Creates a fixed asset.");
  b.fn("CrearDatosGloblales", {in("DatosGlob", kObject)}, kBool, handlers::crear_datos_globales,
       "Creates or updates a record of the global register.");
  b.fn("LeerDatosGlobales", {in("Nif", kText)}, kBool, handlers::leer_datos_globales,
       "Fills the global-register results.");

  // Shows a message naming NUMFUNCION only when CLAVE_MASTER equals the fixed text below. The
  // result is an empty value in every case.
  b.fn("MASTER",
       {ref("NUMFUNCION", kInt), ref("Parametros", kText), ref("CLAVE_MASTER", kText),
        opt_ref("Reservado", kText)},
       kVariant,
       [](DispatchObject&, Arguments& a) {
         if (a[2].to_text() == "ZR5083") show_message("FUNCIÓN " + std::to_string(a[0].to_int16()));
         return Variant();
       },
       "Reserved; returns an empty value.");

  b.fn("PutTotal", {in("Desc", kText), in("Var", kVariant)}, kNone, handlers::put_total,
       "Writes a configuration field or an extended setting.");
  // An empty Empresa means the open company's descriptor on the local road; on the web road it is
  // passed on as is.
  b.fn("PUT_TOTAL",
       {in("Clave1", kText), in("variable", kText), opt("Empresa", kText, Variant(""))}, kLong,
       handlers::put_total_extendido, "Writes an extended setting; always 0.");
  b.fn("GetTotal", {in("Desc", kText)}, kText, handlers::get_total,
       "A configuration field or an extended setting.");
  b.fn("GET_TOTAL", {in("Clave1", kText)}, kText, handlers::get_total_extendido, "An extended setting.");

  // The public collection member.
  b.get("Empresas", {}, kObject,
        [](DispatchObject& o, Arguments&) -> Variant {
          // A reset collection reads as the "no object" value, not as an error.
          const CollectionRef& c = st(o).empresas;
          return c ? Variant(ObjectRef(c)) : Variant::nothing();
        },
        "The companies: descriptor paths, or names on the web link.");
  // Shared by the Let and Set rows, so both forms of assignment behave the same way. A null object
  // clears the collection; any object that is not a Collection raises a type mismatch naming
  // Empresas.
  Handler replace_empresas = [](DispatchObject& o, Arguments& a) -> Variant {
    ObjectRef v = a[0].to_object();
    if (!v) {
      st(o).empresas.reset();
      return Variant();
    }
    auto c = std::dynamic_pointer_cast<Collection>(v);
    if (!c) raise_platform(PlatformError::TypeMismatch, "Empresas");
    st(o).empresas = std::move(c);
    return Variant();
  };
  // Added through add directly, since TableBuilder::let fixes the kind to PropertyLet and there is
  // no helper for PropertySet.
  b.add("Empresas", InvokeKind::PropertyLet, {in("vNewValue", kObject)}, kNone, replace_empresas,
        "Replaces the company collection.");
  b.add("Empresas", InvokeKind::PropertySet, {in("vNewValue", kObject)}, kNone, replace_empresas,
        "Replaces the company collection.");
  return std::move(b.t);
}

}  // namespace

const TypeInfo& enlace_type_info() {
  // A function-local static: the table is built on the first call only. C++ runs this
  // initialisation once even when first calls overlap, and the returned reference stays valid for
  // the rest of the program.
  static const TypeInfo table = make_table();
  return table;
}

}  // namespace brivane
