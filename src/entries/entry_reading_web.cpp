/*
 * Sends the reading and cancelling requests of entries to the web service and reads the entry
 * document it answers with into the entry builder. send_reading wraps "LEERASIENTO" and refuses an
 * error reply. leer_respuesta_asiento then empties the builder and parses the XML with pugixml. It
 * takes the working number and date from each container's ASIENTO and passes every line element of
 * the four groups to add_line, which maps attributes onto the builder's argument structures. The
 * cancelling calls send "ANULARASIENTO" with either date and number or a reference.
 */
#include "entries/entry_reading_web.h"

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "companies/dates.h"
#include "entries/entry_builder.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"
#include "platform/message_log.h"
#include "platform/variant.h"
#include "web/web_builders.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

// A missing attribute gives pugixml's empty value, so it reads as "".
std::string attr(const pugi::xml_node& n, const char* name) {
  return n.attribute(name).value();
}

// "number": the leading number, 13 when there is none.
double number(const pugi::xml_node& n, const char* name) {
  const std::string text = attr(n, name);
  double v = 0.0;
  // The raised description quotes the attribute and its text, as IMPORTE="" for a missing one.
  if (!leading_number(text, v))
    raise_platform(PlatformError::TypeMismatch, std::string(name) + "=\"" + text + "\"");
  return v;
}

// "numeric value as a byte": the leading number (0 without one), rounded;
// 6 beyond a byte.
std::uint8_t numeric_byte(const pugi::xml_node& n, const char* name) {
  double v = 0.0;
  // A TIPO without a leading number counts as 0 rather than raising.
  if (!leading_number(attr(n, name), v)) v = 0.0;
  return Variant(v).to_byte();
}

void add_line(LinkState& s, std::string_view group, const pugi::xml_node& x) {
  if (group == "APUNTES") {
    ApunteArgs a;
    a.cuenta = attr(x, "CUENTA");
    a.descripcion = attr(x, "DESCRIPCION");
    a.tipo = numeric_byte(x, "TIPO");
    a.importe = number(x, "IMPORTE");
    a.diario = attr(x, "DIARIO");
    a.canal = attr(x, "CANAL");
    a.referencia = attr(x, "REFERENCIA");
    anadir_apunte(s, a);
  } else if (group == "APUNTESIVA") {
    IvaArgs v;
    v.cuenta_cliente_proveedor = attr(x, "CUENTA");
    v.cuenta_iva = attr(x, "CTA_IVA");
    v.factura = attr(x, "FACTURA");
    v.fecha_factura = attr(x, "FECHA_FRA");
    v.tipo_iva = attr(x, "TIPO");
    v.srtc = attr(x, "SRTC");
    v.base = number(x, "BASE");
    v.total = number(x, "TOTAL");
    // The document carries no prorata, so each VAT line is added with an empty one.
    v.prorata = "";
    v.titulo = attr(x, "TITULO");
    v.nif = attr(x, "NIF");
    v.numero_orden = attr(x, "ORDEN");
    anadir_iva(s, v);
  } else if (group == "APUNTESCARTERA") {
    CarteraArgs c;
    c.fecha_vencimiento = attr(x, "FECHA_VTO");
    c.cuenta = attr(x, "CUENTA");
    c.cartera = attr(x, "CA");
    c.notas = attr(x, "NOTAS");
    c.importe = number(x, "TOTAL");
    anadir_cartera(s, c);
  } else if (group == "APUNTESANALI") {
    AnaliticaArgs a;
    a.cuenta_contable = attr(x, "CUENTA");
    a.cuenta_analitica = attr(x, "CODANALI");
    a.descripcion = attr(x, "DESCRIPCION");
    (void)Variant(attr(x, "TIPO")).to_byte();  // converted, then ignored as AñadirAnalitica does
    a.importe = number(x, "IMPORTE");
    anadir_analitica(s, a);
  }
}

bool is_group(std::string_view name) {
  return name == "APUNTES" || name == "APUNTESIVA" || name == "APUNTESCARTERA" ||
         name == "APUNTESANALI";
}

std::string send_reading(LinkState& s, std::vector<std::string> items) {
  std::string reply = enviar_peticion_campos(s, "LEERASIENTO", items);
  // The reply is checked for an error in any letter case and refused as Err::RespuestaWeb with the
  // reply text, before any parsing.
  if (is_error_reply_any_case(reply)) raise_error(Err::RespuestaWeb, reply);
  return reply;
}

}  // namespace

void leer_respuesta_asiento(LinkState& s, std::string_view reply) {
  limpiar_asiento(s);
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(reply.data(), reply.size());
  // A parse failure returns after the message, leaving the builder as limpiar_asiento left it.
  if (!parsed) {
    show_message(std::string("El documento XML no es válido: ") + parsed.description(),
                 MessageIcon::Critical);
    return;
  }
  const pugi::xml_node root = doc.document_element();
  for (const pugi::xml_node& container : root.children()) {
    // Only the container's first element child is looked at, so whitespace or comment nodes before
    // it do not hide an ASIENTO.
    const pugi::xml_node first = container.find_child(
        [](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (!first || std::string_view(first.name()) != "ASIENTO") continue;
    s.numero_trabajo = attr(first, "NUMERO");
    s.fecha_trabajo = convertir_fecha(attr(first, "FECHA"));
    for (const pugi::xml_node& child : container.children())
      for (const pugi::xml_node& group : child.children()) {
        if (!is_group(group.name())) continue;
        for (const pugi::xml_node& line : group.children())
          if (line.type() == pugi::node_element) add_line(s, group.name(), line);
      }
  }
}

void leer_asiento_web(LinkState& s) {
  leer_respuesta_asiento(s, send_reading(s, {"FECHA=" + convertir_fecha(s.fecha_trabajo),
                                             "ASIENTO=" + s.numero_trabajo}));
}

void leer_asiento_en_web(LinkState& s, EntryPosition where) {
  std::vector<std::string> items;
  switch (where) {
    case EntryPosition::First:
    case EntryPosition::Last:
      items = {"FECHA=", "ASIENTO=",
               where == EntryPosition::First ? "POSICION=PRIMERO" : "POSICION=ULTIMO"};
      break;
    case EntryPosition::Next:
    case EntryPosition::Previous:
      // Next and Previous send the working date back as dd/mm/yy so the service steps from the
      // entry currently held.
      items = {"FECHA=" + convertir_fecha(s.fecha_trabajo), "ASIENTO=" + s.numero_trabajo,
               where == EntryPosition::Next ? "POSICION=PROXIMO" : "POSICION=ANTERIOR"};
      break;
  }
  leer_respuesta_asiento(s, send_reading(s, items));
}

// The reply is not kept: the sender's own refusal of an error reply is the only failure reported.
void anular_asiento_web(LinkState& s, std::string_view fecha, std::string_view numero) {
  enviar_peticion_campos(s, "ANULARASIENTO",
                         {"FECHA=" + std::string(fecha), "ASIENTO=" + std::string(numero)});
}

bool anular_apunte_por_referencia_web(LinkState& s, std::string_view referencia) {
  std::string reply;
  try {
    reply = enviar_peticion_campos(s, "ANULARASIENTO",
                                   {"REFERENCIA:REFERENCIA=" + std::string(referencia)});
  } catch (const AutomationError& e) {
    // The sender refuses an error reply as base + 50013; this operation
    // reports it under its own number.
    if (e.number() == error_info(Err::RespuestaWeb).number && is_error_reply_any_case(e.description()))
      raise_error(Err::MantenimientoRechazado, e.description());
    // Any other AutomationError, including one with a different number, propagates unchanged.
    throw;
  }
  // A reply the sender let through is checked once more and refused under MantenimientoRechazado;
  // otherwise the operation reports true.
  check_web_reply(reply, Err::MantenimientoRechazado);
  return true;
}

}  // namespace brivane
