// Namespace-aware element matching over pugixml, which itself knows only
// qualified names ("soap:Body"). An element's namespace is the one its
// prefix (or the default, for no prefix) is bound to by the nearest
// enclosing xmlns attribute.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace brivane {

// The local part of an element's name ("Body" of "soap:Body").
std::string_view local_name(pugi::xml_node node);

// The namespace an element's name is bound to; empty when none.
std::string_view namespace_of(pugi::xml_node node);

// True for an element named `local` in namespace `ns`.
bool is_element(pugi::xml_node node, std::string_view ns, std::string_view local);

// The first child element named `local` in `ns`; a null node when none.
pugi::xml_node find_child(pugi::xml_node parent, std::string_view ns, std::string_view local);

// The first child that is an element; a null node when none.
pugi::xml_node first_element(pugi::xml_node parent);

// The text content of `node`: its text and CDATA children joined.
std::string text_of(pugi::xml_node node);

// `doc` serialised as UTF-8 without formatting, every carriage return
// written as "&#13;": pugixml writes the ones of text content as they are,
// and the receiver's parser would read a raw CR LF as a line feed. Elements
// and attributes never hold a raw CR (pugixml escapes those of attribute
// values itself), so every CR written is text. Both ends of the SOAP link
// (soap_client, the service) write their envelopes with it.
std::string save_keeping_cr(const pugi::xml_document& doc);

}  // namespace brivane
