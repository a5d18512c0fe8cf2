// Letter-case folding for names that the platform compares without regard
// to case: setting value names and keys, file names inside a folder.
//
// Folding lowers A-Z and the capital letters of Latin-1 (U+00C0..U+00DE,
// except the multiplication sign U+00D7), which covers every letter that
// the Windows-1252 code page of the data files can hold, apart from the
// few capitals of its 0x80..0x9F row (Š, Œ, Ž, Ÿ), which are folded too.
// Anything else, including bytes that are not valid UTF-8, is kept as it is,
// so folding never fails and equal texts always fold alike.
#pragma once

#include <string>
#include <string_view>

namespace brivane {

std::string fold_case(std::string_view utf8);

// fold_case(a) == fold_case(b), without building the folded texts.
bool equal_fold(std::string_view a, std::string_view b);

}  // namespace brivane
