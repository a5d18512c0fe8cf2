/*
 * Matches pugixml elements by namespace and local name, resolving each prefix through the xmlns
 * attributes of the element and its ancestors. It also reads an element's direct text and
 * serialises a document with every carriage return written as a character reference.
 */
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
  // The walk starts at the element itself and stops at the first non-element. The nearest
  // declaration wins, including an empty xmlns="".
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    pugi::xml_attribute a = n.attribute(binding.c_str());
    // The view points into the document's attribute storage and lives only as long as the
    // document.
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

std::string text_of(pugi::xml_node node) {
  std::string out;
  // Only direct children count: "<a>x<b>y</b>z</a>" gives "xz".
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

namespace {

struct CrEscapingWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    std::string_view rest(static_cast<const char*>(data), size);
    // Each chunk pugixml hands over is scanned on its own. A CR is one byte, so no chunk boundary
    // can split one.
    for (std::size_t cr; (cr = rest.find('\r')) != std::string_view::npos; rest.remove_prefix(cr + 1)) {
      out.append(rest.substr(0, cr)).append("&#13;");
    }
    out.append(rest);
  }
};

}  // namespace

std::string save_keeping_cr(const pugi::xml_document& doc) {
  CrEscapingWriter w;
  doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  return std::move(w.out);
}

}  // namespace brivane
