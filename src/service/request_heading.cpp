/*
 * Reads the command, <ID> and <CARPETA> of a request by plain string search, without an XML
 * parser. An optional declaration is skipped, the first tag's name becomes the command, and both
 * elements are searched for after that name. Values come back raw, without reference decoding, and
 * an element that is missing stays empty.
 */
#include "service/request_heading.h"

namespace brivane::service {
namespace {

std::optional<std::string> element(std::string_view doc, std::size_t from, std::string_view name) {
  std::string open(1, '<');
  open.append(name).push_back('>');
  std::string close("</");
  close.append(name).push_back('>');
  const std::size_t at = doc.find(open, from);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t end = doc.find(close, at + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  // The first close tag after the open tag ends the value, so a nested element with the same name
  // cuts the value short.
  return std::string(doc.substr(at + open.size(), end - at - open.size()));
}

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

RequestHeading read_request_heading(std::string_view doc) {
  RequestHeading out;
  std::size_t at = 0;
  if (doc.substr(0, 5) == "<?xml") {
    at = doc.find("?>");
    at = at == std::string_view::npos ? doc.size() : at + 2;
  }
  // With no tag, or a '<' not followed by a name character, the command stays empty and nothing
  // else is read.
  at = doc.find('<', at);
  if (at == std::string_view::npos) return out;
  std::size_t end = at + 1;
  while (end < doc.size() && name_char(doc[end])) ++end;
  out.command = std::string(doc.substr(at + 1, end - at - 1));
  if (out.command.empty()) return out;
  out.id = element(doc, end, "ID");
  out.folder = element(doc, end, "CARPETA");
  return out;
}

}  // namespace brivane::service
