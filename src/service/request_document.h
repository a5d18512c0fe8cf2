// A request document as the client's senders build it, read back.
//
//   <?xml version="1.0" standalone="yes" ?>CRLF
//   <COMMAND>text<ID>session</ID>[<CARPETA>f</CARPETA>][<EMPRESA>e</EMPRESA>][<VALOR>v</VALOR>]
//            [<NAME>value</NAME> ...]</COMMAND>
//
// The text is what stands before <ID> (EnviarPeticion); the items are the
// other elements in document order (EnviarPeticionCampos). Character
// references are decoded as the client wrote them: its escaping writes a
// character by its Windows-1252 code ("&#128;" is the euro sign), so codes
// 128-159 are read through that code page, every other by its code point.
// The entry document ("GRABARASIENTO") is read whole by its own family
// (answer_entries.cpp) from `xml`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivane::service {

struct RequestDocument {
  std::string command;
  std::string text;
  std::optional<std::string> carpeta;
  std::string empresa;
  std::string valor;
  std::vector<std::pair<std::string, std::string>> items;
  std::string xml;  // the document as received

  // The value of the first item named `name`; nothing when absent.
  std::optional<std::string> item(std::string_view name) const;
};

// Raises ServiceRefusal (service_errors.h) for a document that is not one.
RequestDocument read_request(std::string_view documento);

// A text with the client's character references decoded (codes 128-159
// through Windows-1252): what a doubly escaped item holds after one
// reading of the XML.
std::string decode_references(std::string_view text);

// Code points 128-159 of a decoded UTF-8 text read as Windows-1252 codes.
std::string fold_cp1252_controls(std::string_view utf8);

}  // namespace brivane::service
