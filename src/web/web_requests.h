// The two ways the link object talks to the hosted service, and the helpers
// every request builder and reply reader shares.
//
// A request is one text document sent as the `documento` argument of the
// service's `EnviarPeticion` operation, together with the session identifier
// of the last login:
//
//   <?xml version="1.0" encoding="ISO-8859-1" ?>CRLF
//   <COMMAND ID="session">text-or-items</COMMAND>  (see web_requests.cpp)
//
// The reply is one text: either "ERROR:" followed by a description, or the
// data the command asked for (often a header line of column names followed
// by rows; columnas_respuesta() maps the header).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_state.h"

namespace brivane {

// Sends `command` with one text body (and the optional value and company
// attributes) and returns the service's reply as it came. Transport failures
// never raise here: they come back as "ERROR:" + description, as any error
// reply of the service does.
std::string enviar_peticion(LinkState& s, std::string_view command, std::string_view text,
                            std::string_view value = {}, std::string_view company = {});

// Sends `command` with a list of items, one field element each; an error
// reply (or a transport failure) raises error base + 50013 with the reply's
// description.
std::string enviar_peticion_campos(LinkState& s, std::string_view command,
                                   const std::vector<std::string>& items);

// `text` made safe for an element or attribute of a request: &, <, > and
// every character above 126 as a numeric reference to its cp1252 code
// ("año" -> "a&#241;o").
std::string escapar_xml(std::string_view text);

// Position (1-based) of each of the 100 column numbers in a reply's header
// line; 0 for a column the header does not name.
std::array<int, 100> columnas_respuesta(std::string_view header_line);

}  // namespace brivane
