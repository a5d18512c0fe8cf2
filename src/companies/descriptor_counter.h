// Counters kept in the company descriptor's fixed record ("DOCUMENTO",
// "CONTADORANALITICA"): read, advanced and written back as one step under
// a lock on the descriptor's first byte, so two processes (or two link
// objects of one process) never draw the same value.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brivane {

// Opens `descriptor` for shared reading and writing, locks its first byte
// (when `lock`), reads the stored text of configuration field `field`,
// asks `next` for the new text, writes that back into the field (cut or
// blank-padded to its length) and lets go. Returns the new text. A failure
// (the file cannot be opened, read or written, `next` raises) lets the
// lock and the file go and raises the error: nothing counts as drawn.
std::string avanzar_contador(std::string_view descriptor, std::string_view field, bool lock,
                             const std::function<std::string(const std::string&)>& next);

// The last six digits of "000000" + n (999999 + 1 gives "000000").
std::string seis_digitos(long long n);

// The whole-number value of a counter's stored text (0 without a number).
long long valor_contador(std::string_view stored);

}  // namespace brivane
