/*
 * Sends each entry-number and identifier query to the web service as one request through
 * enviar_peticion_campos, and splits the tab-separated reply of the two list queries into its
 * pieces, while the identifier query returns its reply whole.
 */
#include "entries/entry_numbers_web.h"

#include "web/web_requests.h"

namespace brivane {
namespace {

std::vector<std::string> tab_pieces(std::string_view reply) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Looping while start is at most the size takes the piece after the last tab, and empty pieces
  // are skipped: "a\t\tb" gives "a" and "b", and "" gives nothing.
  while (start <= reply.size()) {
    std::size_t tab = reply.find('\t', start);
    if (tab == std::string_view::npos) tab = reply.size();
    if (tab > start) out.emplace_back(reply.substr(start, tab - start));
    start = tab + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> fechas_de_asiento_web(LinkState& s, std::string_view asiento) {
  return tab_pieces(enviar_peticion_campos(s, "GETFECHAS", {"ASIENTO:" + std::string(asiento)}));
}

std::vector<std::string> asientos_de_identificador_web(LinkState& s, std::string_view guid) {
  return tab_pieces(enviar_peticion_campos(s, "GETASIENTOS", {"GUID:" + std::string(guid)}));
}

std::string identificador_de_asiento_web(LinkState& s, std::string_view asiento) {
  return enviar_peticion_campos(s, "GETGUID", {"ASIENTO:" + std::string(asiento)});
}

void poner_identificador_web(LinkState& s, std::string_view asiento, std::string_view valor) {
  enviar_peticion_campos(s, "SETGUID",
                         {"ASIENTO:" + std::string(asiento), "VALOR:" + std::string(valor)});
}

}  // namespace brivane
