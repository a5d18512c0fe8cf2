/*
 * Parses request documents with pugixml into a RequestDocument. The root's name is the command,
 * and text nodes before <ID> form the text. CARPETA, EMPRESA and VALOR fill their own fields, and
 * every other element becomes an item in document order. All text passes through
 * fold_cp1252_controls, so U+0080..U+009F read back as the Windows-1252 characters the client
 * wrote. decode_references applies the same decoding to text that still holds references.
 */
#include "service/request_document.h"

#include <pugixml.hpp>

#include "platform/cp1252.h"
#include "service/service_errors.h"

namespace brivane::service {
namespace {

// Joins only the direct text and CDATA children; text inside nested elements is left out.
std::string node_text(const pugi::xml_node& n) {
  std::string out;
  for (const pugi::xml_node& c : n.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  return fold_cp1252_controls(out);
}

}  // namespace

std::optional<std::string> RequestDocument::item(std::string_view name) const {
  for (const auto& [n, v] : items)
    if (n == name) return v;
  return std::nullopt;
}

std::string fold_cp1252_controls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (b0 == 0xC2 && i + 1 < utf8.size()) {
      const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
      if (b1 >= 0x80 && b1 <= 0x9F) {
        out += cp1252_to_utf8(std::string(1, static_cast<char>(b1)));
        ++i;
        continue;
      }
    }
    out += utf8[i];
  }
  return out;
}

std::string decode_references(std::string_view text) {
  // Without an '&' there is nothing to decode, so the text is returned as it is.
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string wrapped = "<x>";
  wrapped.append(text);
  wrapped += "</x>";
  pugi::xml_document doc;
  // Wrapping the text in one element lets pugixml parse a fragment, and parse_ws_pcdata keeps
  // whitespace-only text. Text that does not parse is returned undecoded.
  if (!doc.load_buffer(wrapped.data(), wrapped.size(), pugi::parse_default | pugi::parse_ws_pcdata))
    return std::string(text);
  return node_text(doc.child("x"));
}

RequestDocument read_request(std::string_view documento) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(
      documento.data(), documento.size(),
      pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration);
  if (!r) refuse(std::string("documento no válido: ") + r.description());
  const pugi::xml_node root = doc.document_element();
  if (!root) refuse("documento sin orden");
  RequestDocument out;
  out.command = root.name();
  out.xml = std::string(documento);
  bool before_id = true;
  for (const pugi::xml_node& c : root.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      // Text nodes after <ID> are skipped.
      if (before_id) out.text += c.value();
      continue;
    }
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = c.name();
    if (name == "ID") {
      before_id = false;
    } else if (name == "CARPETA") {
      out.carpeta = node_text(c);
    } else if (name == "EMPRESA") {
      out.empresa = node_text(c);
    } else if (name == "VALOR") {
      out.valor = node_text(c);
    } else {
      out.items.emplace_back(std::string(name), node_text(c));
    }
  }
  out.text = fold_cp1252_controls(out.text);
  // The text of EnviarPeticion ends where <ID> begins; the CRLF after the
  // declaration of a document of items is not part of any value.
  if (!out.items.empty() || out.text.find_first_not_of("\r\n") == std::string::npos) {
    // Text made only of CR and LF characters, such as the CRLF after the declaration, is cleared;
    // any other text is kept, even when items follow it.
    if (out.text.find_first_not_of("\r\n") == std::string::npos) out.text.clear();
  }
  return out;
}

}  // namespace brivane::service
