// The request builders the table operations share: search, update,
// filtered update and filtered delete on one table of the hosted service.
//
// Each sends one command through enviar_peticion_campos() with its items in
// this order (the sender cuts each item at its first ":" or "=", and keeps
// the rest of the value whole, so a filter may hold ":" and "=" of its own):
//
//   BUSCAR        FILTER:<filter>                  ARCHIVO=<table>
//   UPDATE                         CAMPOS:<fields> ARCHIVO=<table>
//   FILTERUPDATE  FILTER:<filter>  CAMPOS:<fields> ARCHIVO=<table>
//   FILTERBORRAR  FILTER:<filter>                  ARCHIVO=<table>
//
// Every item is escaped once, by the sender. (The fields of a filtered
// update are not escaped beforehand: escaped twice, "&" would reach the
// service as the text "&#38;".) An error reply (beginning with "ERROR" in
// any case) raises error base + 50013 with the reply as description.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "link/link_state.h"

namespace brivane {

// BUSCAR; the reply goes to the extract-reply reading (extract_reply.h),
// which fills the extract collection. True when it holds a line.
bool BuscarWeb(LinkState& s, std::string_view filter, std::string_view table);
std::string BuscarWebTexto(LinkState& s, std::string_view filter, std::string_view table);
std::string ActualizarWeb(LinkState& s, std::string_view fields, std::string_view table);
std::string ActualizarFiltroWeb(LinkState& s, std::string_view filter, std::string_view fields,
                                std::string_view table);
std::string BorrarFiltroWeb(LinkState& s, std::string_view filter, std::string_view table);

// True when the first five characters of `reply`, in capitals, are "ERROR".
bool is_error_reply_any_case(std::string_view reply);

// " AND "-joined terms name + value, each only when its value is not empty
// (the filters of the queries' web roads).
struct FilterTerm {
  std::string_view name;   // "CUENTA=", "FECHA=>" ...
  std::string_view value;
};
std::string join_filter(std::initializer_list<FilterTerm> terms);

}  // namespace brivane
