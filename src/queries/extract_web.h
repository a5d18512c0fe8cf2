// The account extract's web road: LeerExtracto and LeerExtractoEx as one
// "BUSCAR" on the hosted service.
//
// Filter (empty dates left out, the dates sent as the client gave them):
//   CUENTA=<account> AND FECHA=><from> AND FECHA<=<to>
// LeerExtracto sends it on ARCHIVO = the table number as decimal text ("2",
// "10") and the reply goes to the extract-reply reading (web/extract_reply.h);
// its running balance starts at 0 with the first line the service sends.
// LeerExtractoEx sends it on ARCHIVO "EXTRA" and turns the reply (a header
// of field numbers, then one line per journal line) into the twelve columns
// of the local listing (queries/extract.h), with the line's ordinal among
// the reply's lines in place of the record number; each line ends with CR
// LF. A line whose account cell is blank is skipped (its ordinal is not
// reused). An amount cell that is not a number raises 13, a line shorter
// than the header needs raises 9; an error reply raises error base + 50013.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_state.h"

namespace brivane {

// The filter of both extract requests.
std::string extract_filter(std::string_view cuenta, std::string_view desde, std::string_view hasta);

bool leer_extracto_web(LinkState& s, std::string_view cuenta, std::string_view desde,
                       std::string_view hasta, std::int32_t archivo);

std::string leer_extracto_ex_web(LinkState& s, std::string_view cuenta, std::string_view desde,
                                 std::string_view hasta);

}  // namespace brivane
