// How an entry line's side, sign and journal code are read, on both roads
// of posting.
#pragma once

#include <cstdint>
#include <string>

namespace brivane {

// The journal code: Diario in capitals when it lies in "1".."9", "A".."C"
// or "a".."c" as texts compared by character codes ("10" lies inside, ""
// outside); "1" otherwise.
inline std::string codigo_diario(const std::string& d) {
  const auto dentro = [&](const char* lo, const char* hi) { return d >= lo && d <= hi; };
  if (dentro("1", "9") || dentro("A", "C") || dentro("a", "c")) {
    std::string t = d;
    for (char& c : t)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return t;
  }
  return "1";
}

// Side code and signed amount after normalisation: 1 and 3 are debit, 2
// and 4 credit; 3 and 4 carry the opposite sign of 1 and 2.
inline void lado_y_signo(std::uint8_t& tipo, double importe, double& firmado) {
  firmado = importe;
  switch (tipo) {
    case 2: firmado = -importe; break;
    case 3: firmado = -importe; tipo = 1; break;
    case 4: tipo = 2; break;
    default: break;
  }
}

}  // namespace brivane
