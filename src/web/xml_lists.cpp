#include "web/xml_lists.h"

#include <optional>
#include <pugixml.hpp>

#include "platform/automation_error.h"
#include "platform/message_log.h"

namespace brivane {
namespace {

// All character data inside `n`, in document order. Walks without
// recursion: a reply may nest elements as deep as it likes.
void append_text(const pugi::xml_node& n, std::string& out) {
  if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
    out += n.value();
    return;
  }
  pugi::xml_node c = n.first_child();
  while (c) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    if (c.first_child()) {
      c = c.first_child();
      continue;
    }
    while (c && !c.next_sibling() && c != n) c = c.parent();
    if (!c || c == n) break;
    c = c.next_sibling();
  }
}

// The child texts of the first node selected by "/" + path; none when the
// reply does not parse (reported) or nothing is selected.
std::optional<std::vector<std::string>> child_texts(std::string_view reply,
                                                    std::string_view path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(reply.data(), reply.size());
  if (!parsed) {
    show_message(std::string("El documento XML no es válido: ") + parsed.description(),
                 MessageIcon::Critical);
    return std::vector<std::string>{};
  }
  pugi::xpath_node first;
  try {
    // Built by append: "/" + a temporary trips GCC 12's -Wrestrict at -O3.
    std::string absolute = "/";
    absolute.append(path);
    const pugi::xpath_query query(absolute.c_str());
    first = query.evaluate_node(doc);
  } catch (const pugi::xpath_exception&) {
    return std::nullopt;
  }
  if (!first) return std::nullopt;
  std::vector<std::string> out;
  if (!first.node()) {  // an attribute: its value is its one child text
    out.emplace_back(first.attribute().value());
    return out;
  }
  const pugi::xml_node node = first.node();
  for (const pugi::xml_node& c : node.children()) {
    std::string text;
    append_text(c, text);
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

std::vector<std::string> ListaXml(std::string_view reply, std::string_view path) {
  std::optional<std::vector<std::string>> texts = child_texts(reply, path);
  if (!texts) raise_platform(PlatformError::ObjectNotSet, "no node " + std::string(path));
  return std::move(*texts);
}

std::vector<std::string> ListaNodosXml(std::string_view reply, std::string_view element) {
  return child_texts(reply, element).value_or(std::vector<std::string>{});
}

}  // namespace brivane
