/*
 * Builds the item lists of the BUSCAR, UPDATE, FILTERUPDATE and FILTERBORRAR requests and sends
 * them through enviar_peticion_campos. A reply beginning with ERROR in any case is raised as
 * Err::RespuestaWeb carrying the reply text. BuscarWeb also reads its reply into the extract
 * collection.
 */
#include "web/web_builders.h"

#include <vector>

#include "link/errors.h"
#include "web/extract_reply.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

// The item is the name with the value appended, e.g. "ARCHIVO=" and "EXTRA" give "ARCHIVO=EXTRA".
std::string item(std::string_view name, std::string_view value) {
  std::string out(name);
  out += value;
  return out;
}

std::string send(LinkState& s, std::string_view command, const std::vector<std::string>& items) {
  std::string reply = enviar_peticion_campos(s, command, items);
  if (is_error_reply_any_case(reply)) raise_error(Err::RespuestaWeb, reply);
  return reply;
}

}  // namespace

bool is_error_reply_any_case(std::string_view reply) {
  // Only the first five characters are compared, with ASCII lowercase raised, so "error: x" and
  // "Errors" both count.
  if (reply.size() < 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    char c = reply[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "ERROR"[i]) return false;
  }
  return true;
}

std::string join_filter(std::initializer_list<FilterTerm> terms) {
  std::string out;
  for (const FilterTerm& t : terms) {
    // Terms with empty values are left out. CUENTA=430 and an empty FECHA give "CUENTA=430", and
    // all-empty terms give "".
    if (t.value.empty()) continue;
    if (!out.empty()) out += " AND ";
    out += t.name;
    out += t.value;
  }
  return out;
}

std::string BuscarWebTexto(LinkState& s, std::string_view filter, std::string_view table) {
  return send(s, "BUSCAR", {item("FILTER:", filter), item("ARCHIVO=", table)});
}

bool BuscarWeb(LinkState& s, std::string_view filter, std::string_view table) {
  const std::string reply = BuscarWebTexto(s, filter, table);
  leer_respuesta_extracto(s, reply, table);
  // The collection was emptied and refilled by the reading above, so true means this search found
  // at least one line.
  return s.count(ResultSet::Extracto) > 0;
}

std::string ActualizarWeb(LinkState& s, std::string_view fields, std::string_view table) {
  return send(s, "UPDATE", {item("CAMPOS:", fields), item("ARCHIVO=", table)});
}

std::string ActualizarFiltroWeb(LinkState& s, std::string_view filter, std::string_view fields,
                                std::string_view table) {
  return send(s, "FILTERUPDATE",
              {item("FILTER:", filter), item("CAMPOS:", fields), item("ARCHIVO=", table)});
}

std::string BorrarFiltroWeb(LinkState& s, std::string_view filter, std::string_view table) {
  return send(s, "FILTERBORRAR", {item("FILTER:", filter), item("ARCHIVO=", table)});
}

}  // namespace brivane
