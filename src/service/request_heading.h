// What the shell reads from a request document before handing it on: its
// command, its login identifier and the folder it names.
//
// The client builds the document as text (Login's request documents):
//
//   <?xml version="1.0" standalone="yes" ?>CRLF<COMMAND>text<ID>id</ID>CRLF
//   <CARPETA>folder</CARPETA>CRLF<EMPRESA>...</EMPRESA>CRLF ... </COMMAND>
//
// The client escapes the text and the items (no "<" of theirs reaches the
// document), while the identifier, folder, company and value go in as they
// are, so the document need not be well-formed XML. It is therefore read as
// text: the command is the first element after the declaration, and the ID
// and CARPETA are the first elements of those names inside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivane::service {

struct RequestHeading {
  std::string command;                // "LEEREMPRESAS"; empty when none is found
  std::optional<std::string> id;      // the content of <ID>
  std::optional<std::string> folder;  // the content of <CARPETA>
};

RequestHeading read_request_heading(std::string_view documento);

}  // namespace brivane::service
