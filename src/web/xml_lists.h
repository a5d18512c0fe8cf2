// Lists in XML replies of the hosted service: ListaXml and ListaNodosXml.
//
// Both load a reply as an XML document, select the nodes "/" + path (an
// XPath from the document's root, e.g. "TIPOSIVA/TIPOIVA" or "TIPOIVA"),
// take the first node selected and return the text of each of its child
// nodes, in document order (empty texts included). The text of an element
// child is all the character data inside it, concatenated; whitespace-only
// text between elements is not a node.
//
// A reply that does not parse is shown to the user as a message (icon
// Critical) naming the parser's reason and gives an empty list; a reply is
// untrusted input and nothing in it can make these functions fail in any
// other way. When nothing is selected:
// - ListaXml raises 91 (Object variable not set), as its callers expect a
//   list to be there;
// - ListaNodosXml gives an empty list.
// A path that is not a valid XPath selects nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivane {

std::vector<std::string> ListaXml(std::string_view reply, std::string_view path);
std::vector<std::string> ListaNodosXml(std::string_view reply, std::string_view element);

}  // namespace brivane
