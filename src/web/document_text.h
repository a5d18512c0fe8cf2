// How values are written into the request documents this server builds
// itself (the entry document): the wire rules of the web road.
//
// - Numbers: "." as decimal separator, plain decimal notation (never an
//   exponent), the shortest text that reads back as the same double, with
//   at most 15 significant digits (beyond that the value is rounded to 15):
//   100, 21.01, -0.5, 0.1 + 0.2 -> 0.3. Negative zero is "0". A value that
//   is not finite has no text: it raises 5 (Invalid procedure call), naming
//   it, before anything is sent.
// - Texts in attributes and elements: "&", "<", ">", '"', "'" and every
//   control character (codes 0-31 and 127) as character references, so
//   that the document stays well-formed and the service reads back the
//   exact text. Everything else, non-ASCII letters included, travels as it
//   is (the document is UTF-8 text).
#pragma once

#include <string>
#include <string_view>

namespace brivane {

std::string document_number(double v);

std::string escape_document_text(std::string_view text);

}  // namespace brivane
