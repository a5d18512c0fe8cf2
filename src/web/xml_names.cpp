#include "web/xml_names.h"

namespace brivane {

std::string_view local_name(pugi::xml_node node) {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view namespace_of(pugi::xml_node node) {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  const std::string binding =
      colon == std::string_view::npos ? std::string("xmlns")
                                      : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    pugi::xml_attribute a = n.attribute(binding.c_str());
    if (a) return a.value();
  }
  return {};
}

bool is_element(pugi::xml_node node, std::string_view ns, std::string_view local) {
  return node.type() == pugi::node_element && local_name(node) == local && namespace_of(node) == ns;
}

pugi::xml_node find_child(pugi::xml_node parent, std::string_view ns, std::string_view local) {
  for (pugi::xml_node c : parent.children()) {
    if (is_element(c, ns, local)) return c;
  }
  return {};
}

pugi::xml_node first_element(pugi::xml_node parent) {
  for (pugi::xml_node c : parent.children()) {
    if (c.type() == pugi::node_element) return c;
  }
  return {};
}

}  // namespace brivane
