// Entries: posting the entry document, reading entries, cancelling, and the
// entry-number requests, each through the local link object's members, so
// that a posting from the web runs the local posting unit (all lines of the
// entry written together or none).
//
// GRABARASIENTO: the document's lines go into the local entry builder with
// the add members (AñadirApunte, AñadirIVA, AñadirCartera, AñadirAnalitica),
// every line converted before the first one is added; then GrabarAsiento.
// An entry number "(Auto)" draws the company's next number, as a local
// client's empty Número does. Reply: the entry number posted.
//
// LEERASIENTO: reply, as the client's reading decodes it:
//   <?xml version="1.0"?>CRLF<ASIENTOS><ENTRADA><ASIENTO NUMERO="n" FECHA="dd/mm/yy"/>
//     <LINEAS><APUNTES><APUNTE .../></APUNTES><APUNTESIVA><IVA .../></APUNTESIVA>
//     <APUNTESCARTERA><CARTERA .../></APUNTESCARTERA><APUNTESANALI><ANALI .../></APUNTESANALI>
//   </LINEAS></ENTRADA></ASIENTOS>
// and no ENTRADA when the entry has no lines (not found).
#include <pugixml.hpp>
#include <sstream>

#include "companies/dates.h"
#include "link/link_lifecycle.h"
#include "link/record_classes.h"
#include "platform/collection.h"
#include "service/answers.h"
#include "service/service_errors.h"

namespace brivane::service {
namespace {

const RecordObject& record_at(const Collection& c, std::int32_t i) {
  return static_cast<const RecordObject&>(*c.item(i).to_object());
}

// Reads "number" attributes as the client wrote them ("." separator);
// anything else is refused before a line is added.
double number_attr(const pugi::xml_node& n, const char* name) {
  // Reads a decimal number attribute strictly. An empty attribute reads as 0. The whole text must
  // be consumed, so "12.50" gives 12.5 while "12,50" stops after "12" (2 of 5 characters used) and
  // is refused. Text that std::stod cannot start on throws, counts as 0 characters used and is
  // refused the same way.
  const std::string text = n.attribute(name).value();
  if (text.empty()) return 0.0;
  std::size_t used = 0;
  double v = 0.0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size()) refuse(std::string("número no válido en ") + name + ": " + text);
  return v;
}

std::string attr(const pugi::xml_node& n, const char* name) { return n.attribute(name).value(); }

using Call = std::pair<std::string, std::vector<Variant>>;

// Turns each line group of the document into a member name and its positional arguments, in the
// order apuntes, IVA, cartera, analítica. Building the whole list first lets a bad line refuse the
// request before any line reaches the builder.
std::vector<Call> entry_lines(const pugi::xml_node& asiento) {
  std::vector<Call> calls;
  for (const pugi::xml_node& a : asiento.child("APUNTES").children("APUNTE")) {
    if (attr(a, "CUENTA").empty()) continue;  // the empty row after the last line
    const double tipo = number_attr(a, "TIPO");
    // The value is cast to an unsigned byte below, so only 0 to 255 is accepted.
    if (tipo < 0 || tipo > 255) refuse("TIPO no válido: " + attr(a, "TIPO"));
    // The client's attribute list names the journal " DIARIO": the blank
    // only separates it from the attribute before.
    const std::string diario = attr(a, "DIARIO");
    // Arguments are positional: the journal is passed as text, the sixth is a fixed zero of two
    // bytes and the last is an empty string.
    calls.push_back({"AñadirApunte",
                     {Variant(attr(a, "CUENTA")), Variant(attr(a, "DESCRIPCION")),
                      Variant(static_cast<std::uint8_t>(tipo)), Variant(number_attr(a, "IMPORTE")),
                      Variant(diario), Variant(std::int16_t{0}), Variant(attr(a, "CANAL")),
                      Variant(attr(a, "REFERENCIA")), Variant(attr(a, "NOTAS")), Variant("")}});
  }
  for (const pugi::xml_node& v : asiento.child("IVAS").children("IVA")) {
    // Like the journal lines, an IVA row with no CUENTA is skipped rather than refused.
    if (attr(v, "CUENTA").empty()) continue;
    calls.push_back({"AñadirIVA",
                     {Variant(attr(v, "CUENTA")), Variant(attr(v, "CTA_IVA")), Variant(attr(v, "FACTURA")),
                      Variant(attr(v, "FECHA_FRA")), Variant(attr(v, "TIPO")), Variant(""),
                      Variant(number_attr(v, "BASE")), Variant(number_attr(v, "TOTAL")), Variant("0"),
                      Variant(attr(v, "TITULO")), Variant(attr(v, "NIF")), Variant(attr(v, "ORDEN"))}});
  }
  for (const pugi::xml_node& c : asiento.child("CARTERAS").children("CARTERA")) {
    if (attr(c, "CUENTA").empty()) continue;
    calls.push_back({"AñadirCartera",
                     {Variant(attr(c, "FECHA_VTO")), Variant(attr(c, "CUENTA")), Variant(attr(c, "CA")),
                      Variant(attr(c, "NOTAS")), Variant(number_attr(c, "TOTAL"))}});
  }
  for (const pugi::xml_node& n : asiento.child("ANALITICA").children("ANALI")) {
    if (attr(n, "CUENTA").empty()) continue;
    // Every analytic line is added with the fixed type byte 1 and the text "1", which line_groups
    // writes back as TIPO and DIARIO.
    calls.push_back({"AñadirAnalitica",
                     {Variant(attr(n, "CUENTA")), Variant(attr(n, "CODANALI")),
                      Variant(attr(n, "DESCRIPCION")), Variant(std::uint8_t{1}),
                      Variant(number_attr(n, "IMPORTE")), Variant("1")}});
  }
  return calls;
}

// Everything that can be refused (an unreadable document, no ASIENTO, a bad number or TIPO, no
// lines) is checked before the company is opened and before any builder member runs.
std::string grabar_asiento(const Request& r) {
  pugi::xml_document doc;
  if (!doc.load_buffer(r.doc.xml.data(), r.doc.xml.size()))
    refuse("documento de asiento no válido");
  const pugi::xml_node asiento = doc.child("GRABARASIENTO").child("ASIENTOS").child("ASIENTO");
  if (!asiento) refuse("documento sin ASIENTO");
  const std::vector<Call> calls = entry_lines(asiento);
  if (calls.empty()) refuse("asiento sin líneas");

  OpenCompany company(r);
  LinkObject& e = company.link();
  // Fecha and Número are set on the link object before any line is added, so every line goes into
  // the entry being built for that date and number.
  e.let("Fecha", {Variant(attr(asiento, "FECHA"))});
  const std::string numero = attr(asiento, "NUMERO");
  // "(Auto)" becomes an empty Número, which the builder treats as a request for the company's next
  // number.
  e.let("Número", {Variant(numero == "(Auto)" ? std::string() : numero)});
  // The reply is the state's working number as it stands once Número is set, read before the lines
  // are added and before GrabarAsiento runs.
  const std::string posted = company.state().numero_trabajo;
  // Lines are added in the order entry_lines built them; a failing member call stops the loop
  // before GrabarAsiento is reached.
  for (const Call& c : calls) e.call(c.first, c.second);
  e.call("GrabarAsiento");
  return posted;
}

// The lines of the builder, as the reply's groups.
void line_groups(LinkState& s, pugi::xml_node lineas) {
  namespace A = rec::apunte;
  namespace I = rec::iva;
  namespace C = rec::cartera;
  namespace N = rec::analitica;
  // Result collections are indexed from 1 to count(), and record_at assumes each item holds a
  // RecordObject.
  const Collection& apuntes = s.collection(ResultSet::Apuntes);
  pugi::xml_node g = lineas.append_child("APUNTES");
  for (std::int32_t i = 1; i <= apuntes.count(); ++i) {
    const RecordObject& a = record_at(apuntes, i);
    pugi::xml_node x = g.append_child("APUNTE");
    x.append_attribute("CUENTA") = a.text(A::Cuenta).c_str();
    x.append_attribute("DESCRIPCION") = a.text(A::Descripcion).c_str();
    // The type byte is written as its decimal value, e.g. byte 1 becomes "1".
    x.append_attribute("TIPO") = std::to_string(a.at(A::TIPO).to_byte()).c_str();
    x.append_attribute("IMPORTE") = reply_number(a.at(A::Importe).to_double()).c_str();
    x.append_attribute("DIARIO") = a.text(A::Diario).c_str();
    x.append_attribute("CANAL") = a.text(A::Canal).c_str();
    x.append_attribute("REFERENCIA") = a.text(A::Referencia).c_str();
  }
  const Collection& ivas = s.collection(ResultSet::Iva);
  g = lineas.append_child("APUNTESIVA");
  for (std::int32_t i = 1; i <= ivas.count(); ++i) {
    const RecordObject& v = record_at(ivas, i);
    pugi::xml_node x = g.append_child("IVA");
    x.append_attribute("CUENTA") = v.text(I::CuentaClienteProveedor).c_str();
    x.append_attribute("CTA_IVA") = v.at(I::CuentaIVA).to_text().c_str();
    x.append_attribute("FACTURA") = v.text(I::Factura).c_str();
    x.append_attribute("FECHA_FRA") = v.text(I::FechaFactura).c_str();
    x.append_attribute("TIPO") = v.text(I::TipoIva).c_str();
    x.append_attribute("SRTC") = v.text(I::SRTC).c_str();
    x.append_attribute("BASE") = reply_number(v.at(I::Base).to_double()).c_str();
    x.append_attribute("TOTAL") = reply_number(v.at(I::TOTAL).to_double()).c_str();
    x.append_attribute("TITULO") = v.text(I::titulo).c_str();
    x.append_attribute("NIF") = v.text(I::nif).c_str();
    x.append_attribute("ORDEN") = v.text(I::NumeroOrden).c_str();
  }
  const Collection& carteras = s.collection(ResultSet::Cartera);
  g = lineas.append_child("APUNTESCARTERA");
  for (std::int32_t i = 1; i <= carteras.count(); ++i) {
    const RecordObject& c = record_at(carteras, i);
    pugi::xml_node x = g.append_child("CARTERA");
    x.append_attribute("FECHA_VTO") = c.text(C::FechaVencimiento).c_str();
    x.append_attribute("CUENTA") = c.text(C::Cuenta).c_str();
    x.append_attribute("CA") = c.text(C::cartera).c_str();
    x.append_attribute("NOTAS") = c.text(C::NOTAS).c_str();
    x.append_attribute("TOTAL") = reply_number(c.at(C::Importe).to_double()).c_str();
  }
  const Collection& analiticas = s.collection(ResultSet::Analitica);
  g = lineas.append_child("APUNTESANALI");
  for (std::int32_t i = 1; i <= analiticas.count(); ++i) {
    const RecordObject& n = record_at(analiticas, i);
    pugi::xml_node x = g.append_child("ANALI");
    x.append_attribute("CUENTA") = n.text(N::CuentaContable).c_str();
    x.append_attribute("CODANALI") = n.at(N::CuentaAnalitica).to_text().c_str();
    x.append_attribute("DESCRIPCION") = n.text(N::Descripcion).c_str();
    // TIPO and DIARIO are written as the same constant "1" that grabar_asiento passes when it adds
    // an analytic line.
    x.append_attribute("TIPO") = "1";
    x.append_attribute("IMPORTE") = reply_number(n.at(N::Importe).to_double()).c_str();
    x.append_attribute("DIARIO") = "1";
  }
}

std::string entry_reply(LinkState& s) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  pugi::xml_node root = doc.append_child("ASIENTOS");
  // The entry counts as found when any of the four result sets holds at least one line. Otherwise
  // the reply is the declaration and an empty ASIENTOS element.
  const bool found = s.count(ResultSet::Apuntes) + s.count(ResultSet::Iva) +
                         s.count(ResultSet::Cartera) + s.count(ResultSet::Analitica) > 0;
  if (found) {
    pugi::xml_node entrada = root.append_child("ENTRADA");
    pugi::xml_node asiento = entrada.append_child("ASIENTO");
    asiento.append_attribute("NUMERO") = s.numero_trabajo.c_str();
    asiento.append_attribute("FECHA") = convertir_fecha(s.fecha_trabajo).c_str();
    line_groups(s, entrada.append_child("LINEAS"));
  }
  std::ostringstream out;
  // Saving with format_raw and an empty indent writes no whitespace between elements.
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

std::string leer_asiento(const Request& r) {
  const std::string fecha = r.doc.item("FECHA").value_or("");
  const std::string numero = r.doc.item("ASIENTO").value_or("");
  const std::string posicion = r.doc.item("POSICION").value_or("");
  OpenCompany company(r);
  LinkObject& e = company.link();
  LinkState& s = company.state();
  // Without POSICION the entry is read directly by date and number, at least one of which must be
  // given.
  if (posicion.empty()) {
    if (fecha.empty() && numero.empty()) refuse("falta la fecha o el número del asiento");
    e.call("LeerAsiento", {Variant(fecha), Variant(numero)});
  } else {
    // The positional members step from the state's working date and number, so these are set
    // first. An empty FECHA leaves the current working date, while NUMERO is overwritten even when
    // empty.
    if (!fecha.empty()) s.fecha_trabajo = convertir_fecha(fecha);
    s.numero_trabajo = numero;
    const char* member = posicion == "PRIMERO"  ? "LeerPrimerAsiento"
                         : posicion == "ULTIMO" ? "LeerUltimoAsiento"
                         : posicion == "PROXIMO" ? "LeerProximoAsiento"
                         : posicion == "ANTERIOR" ? "LeerAnteriorAsiento"
                                                  : nullptr;
    // An unknown POSICION is refused after the working date and number have already been changed.
    if (member == nullptr) refuse("POSICION no válida: " + posicion);
    e.call(member);
  }
  return entry_reply(s);
}

std::string anular_asiento(const Request& r) {
  OpenCompany company(r);
  LinkObject& e = company.link();
  if (const auto ref = r.doc.item("REFERENCIA")) {
    // "REFERENCIA=x": the item's value keeps the field name before "=".
    const std::size_t eq = ref->find('=');
    const std::string referencia = eq == std::string::npos ? *ref : ref->substr(eq + 1);
    const bool done = e.call("AnularApuntePorReferencia", {Variant(referencia)}).to_bool();
    if (!done) refuse("No existe la referencia: " + referencia);
    return "OK";
  }
  const std::string fecha = r.doc.item("FECHA").value_or("");
  const std::string numero = r.doc.item("ASIENTO").value_or("");
  // Cancelling a whole entry needs both the date and the number; neither alone is accepted.
  if (fecha.empty() || numero.empty()) refuse("falta la fecha o el número del asiento");
  std::vector<Variant> args{Variant(fecha), Variant(numero)};
  e.invoke("AnularAsiento", InvokeKind::Method, args);
  return "OK";
}

// Joins the items of a returned collection with TAB, e.g. items a, b, c give "a\tb\tc". A result
// that is not a collection gives an empty string, and there is no trailing separator.
std::string joined_with_tabs(const Variant& v) {
  std::string out;
  const ObjectRef o = v.to_object();
  const auto* c = dynamic_cast<const Collection*>(o.get());
  if (c == nullptr) return out;
  for (std::int32_t i = 1; i <= c->count(); ++i) {
    if (i > 1) out += '\t';
    out += c->item(i).to_text();
  }
  return out;
}

std::string entry_numbers(const Request& r) {
  OpenCompany company(r);
  LinkObject& e = company.link();
  const std::string& c = r.doc.command;
  const std::string asiento = r.doc.item("ASIENTO").value_or("");
  // GETFECHAS passes the ASIENTO item, while GETASIENTOS passes the GUID item instead.
  if (c == "GETFECHAS") return joined_with_tabs(e.call("GetFechas", {Variant(asiento)}));
  if (c == "GETASIENTOS")
    return joined_with_tabs(e.call("GetAsientos", {Variant(r.doc.item("GUID").value_or(""))}));
  if (c == "GETGUID") return e.get("Guid", {Variant(asiento)}).to_text();
  // SETGUID's item VALOR is read as the document's value (the element of
  // the same name that EnviarPeticion writes).
  e.let("Guid", {Variant(asiento), Variant(r.doc.valor)});
  return "OK";
}

}  // namespace

// Handles the entry commands and returns true with the reply filled. For any other command it
// returns false and leaves reply untouched.
bool answer_entries(const Request& r, std::string& reply) {
  const std::string& c = r.doc.command;
  if (c == "GRABARASIENTO") {
    reply = grabar_asiento(r);
  } else if (c == "LEERASIENTO") {
    reply = leer_asiento(r);
  } else if (c == "ANULARASIENTO") {
    reply = anular_asiento(r);
  } else if (c == "GETFECHAS" || c == "GETASIENTOS" || c == "GETGUID" || c == "SETGUID") {
    reply = entry_numbers(r);
  } else {
    return false;
  }
  return true;
}

}  // namespace brivane::service
