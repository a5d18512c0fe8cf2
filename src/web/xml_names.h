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

}  // namespace brivane
