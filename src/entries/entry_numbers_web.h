// Entry numbers and identifiers on the web road: one request each,
// "GETFECHAS" (item ASIENTO), "GETASIENTOS" (item GUID), "GETGUID" (item
// ASIENTO) and "SETGUID" (items ASIENTO and VALOR), sent with
// enviar_peticion_campos (web/web_requests.h), which raises error base +
// 50013 on an error reply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "link/link_state.h"

namespace brivane {

// GetFechas: the dates on which entry `asiento` has lines, as the service
// lists them (its tab-separated reply, empty pieces dropped).
std::vector<std::string> fechas_de_asiento_web(LinkState& s, std::string_view asiento);

// GetAsientos: the entry numbers that carry identifier `guid`.
std::vector<std::string> asientos_de_identificador_web(LinkState& s, std::string_view guid);

// Guid get: the reply text unchanged.
std::string identificador_de_asiento_web(LinkState& s, std::string_view asiento);

// Guid let: sets (or with an empty value removes) the identifier of entry
// `asiento`. Raises as enviar_peticion_campos does; Guid reports any failure
// as 50200.
void poner_identificador_web(LinkState& s, std::string_view asiento, std::string_view valor);

}  // namespace brivane
