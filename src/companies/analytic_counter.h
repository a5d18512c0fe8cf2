// The company's analytic entry counter ("CONTADORANALITICA" of the
// descriptor), drawn under a lock on the descriptor's first byte.
#pragma once

#include <string>
#include <string_view>

namespace brivane {

// The next analytic entry number, six digits: the descriptor's counter
// plus one, or, when table 10 (open in the company table set) already
// holds that number, the last number of table 10 plus one. The counter is
// written back before the lock is let go, so two processes never draw the
// same number. A failure (the descriptor or the index cannot be read or
// written) raises its error and draws nothing.
std::string SiguienteAnalitico(std::string_view descriptor);

}  // namespace brivane
