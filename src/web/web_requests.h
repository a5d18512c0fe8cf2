// The two ways the link object talks to the hosted service, and the helpers
// every request builder and reply reader shares.
//
// A request is one text document, sent as the `documento` argument of the
// service's web method "QVWebService" (web_login.h holds the link object's
// SOAP client). enviar_peticion() sends command C with text T, value V and
// company E (E defaults to the open company, archivo_empresa):
//
//   <?xml version="1.0" standalone="yes" ?>CRLF
//   <C>T<ID>session</ID>[<CARPETA>folder</CARPETA>CRLF][<EMPRESA>E</EMPRESA>CRLF][<VALOR>V</VALOR>CRLF]</C>
//
// enviar_peticion_campos() sends command C with a list of "NAME:value" or
// "NAME=value" items, one element each:
//
//   <?xml version="1.0" standalone="yes" ?>CRLF
//   <C>CRLF<ID>session</ID>CRLF[<CARPETA>folder</CARPETA>CRLF][<EMPRESA>company</EMPRESA>CRLF]
//   <NAME>value</NAME>CRLF ...</C>
//
// Every text and value laid into a document goes through escapar_xml(), so
// that no value can end its element early or add elements of its own (the
// session, folder, company and value included).
//
// The reply is one text: an error reply begins with "ERROR" and is the
// whole message; otherwise it is the data the command asked for, often a
// header line of field numbers followed by tab-separated rows
// (columnas_respuesta() maps the header).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_state.h"

namespace brivane {

// Sends `command` with one text body (and the optional value and company)
// and returns the service's reply as it came. Never raises for a failure of
// the transport: that comes back as "ERROR:" + its description, to be
// handled as any error reply.
std::string enviar_peticion(LinkState& s, std::string_view command, std::string_view text,
                            std::string_view value = {}, std::string_view company = {});

// Sends `command` with a list of items and returns the reply. An error
// reply (first five characters "ERROR" in any case) raises error base +
// 50013 with the reply as description; a transport failure reaches the
// caller as the SoapClient error. An item with neither ":" nor "=" raises
// 9 (subscript out of range).
std::string enviar_peticion_campos(LinkState& s, std::string_view command,
                                   const std::vector<std::string>& items);

// `text` safe inside an element of a request: "&" as "&#38;", "<" and ">"
// and every character whose Windows-1252 code is above 126 as "&#code;"
// ("año" -> "a&#241;o"). A character that Windows-1252 lacks is written as
// a reference to its Unicode code point.
std::string escapar_xml(std::string_view text);

// Maps the field numbers of a reply's header line to columns: splits the
// line at TAB and sets entry number(field i) to i, for i from 0. Entries
// the header does not name stay 0. A field whose number is outside 0-99
// raises 9 (subscript out of range).
std::array<int, 100> columnas_respuesta(std::string_view header_line);

// The two documents, as enviar_peticion() and enviar_peticion_campos()
// send them.
std::string documento_peticion(const LinkState& s, std::string_view command, std::string_view text,
                               std::string_view value, std::string_view company);
std::string documento_peticion_campos(const LinkState& s, std::string_view command,
                                      const std::vector<std::string>& items);

// One call of the web method "QVWebService" with `document` on the link
// object's SOAP client (created when it has none); raises the SoapClient
// error on a transport failure.
std::string qv_web_service(LinkState& s, const std::string& document);

}  // namespace brivane
