/*
 * Converts dates between the text forms clients use and the six-character stored form yymmdd, and
 * checks that a date falls in the open company's fiscal year. In the stored form the first year
 * digit of a 20xx year is shifted up by 17 character codes, so 2005 is kept as "A5". fecha_visible
 * undoes that shift. anio_de_mes decides which of the fiscal year's two calendar years a month
 * belongs to.
 */
#include "companies/dates.h"

#include <ctime>

#include "link/errors.h"
#include "platform/variant.h"

namespace brivane {
namespace {

int val(std::string_view s) {
  double d = 0;
  return leading_number(s, d) ? static_cast<int>(d) : 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A text that reads wholly as a number (blanks around it allowed).
bool is_number(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Digits with at most one point and an optional leading sign; a lone sign or point has no digits
  // and is refused.
  if (s.empty()) return false;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') ++i;
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) digits = true;
    else if (s[i] == '.' && !point) point = true;
    else return false;
  }
  return digits;
}

std::string two_digits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

char shifted(char c, int by) { return static_cast<char>(static_cast<unsigned char>(c) + by); }

std::string current_century() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return two_digits((tm.tm_year + 1900) / 100);
}

std::string current_year2() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return two_digits((tm.tm_year + 1900) % 100);
}


}  // namespace

std::string anio_de_mes(const FiscalYear& fy, int mes) {
  const int inicio = val(fy.mes_inicio);
  bool same;
  // Months 13 and 14 count in the starting year only when the year opens in January or no opening
  // month is set. Other months before the opening month fall in the next year. Example: opening
  // "07", year "24", month 3 gives "25".
  if (mes == 13 || mes == 14) {
    same = inicio <= 1;
  } else {
    same = mes == 0 || mes >= inicio;
  }
  if (same) return fy.anio;
  return two_digits(val(fy.anio) + 1);
}

std::string validar_fecha(std::string_view fecha, const FiscalYear& fy) {
  const auto formato = [&]() { raise_error(Err::FormatoFechaNoValido, fecha); };
  std::string_view mes, dia, anio;
  std::string result;
  switch (fecha.size()) {
    case 6:
      anio = fecha.substr(0, 2);
      mes = fecha.substr(2, 2);
      dia = fecha.substr(4, 2);
      result = std::string(fecha);
      // The six-character form is returned with its first year digit shifted as stored, 0 to 7
      // becoming A to H; the year check below still uses the text as given.
      if (result[0] >= '0' && result[0] <= '7') result[0] = shifted(result[0], 17);
      break;
    case 8:
      dia = fecha.substr(0, 2);
      mes = fecha.substr(3, 2);
      anio = fecha.substr(6, 2);
      result = convertir_fecha(fecha);
      break;
    case 10:
      dia = fecha.substr(0, 2);
      mes = fecha.substr(3, 2);
      anio = fecha.substr(8, 2);
      result = convertir_fecha(std::string(dia) + "/" + std::string(mes) + "/" + std::string(anio));
      break;
    default:
      return {};
  }
  if (!is_number(mes) || !is_number(dia)) formato();
  for (char c : anio) {
    if (!is_digit(c) && !(c >= 'A' && c <= 'P')) formato();
  }
  const int m = val(mes), d = val(dia);
  if (m < 1 || m > 12) formato();
  int max_day = 31;
  if (m == 2) max_day = 29;
  else if (m == 4 || m == 6 || m == 9 || m == 11) max_day = 30;
  if (d < 1 || d > max_day) formato();

  // The year as written must equal the calendar year the fiscal year gives for that month, so a
  // date in the right month but the other calendar year is refused.
  if (anio_de_mes(fy, m) != anio) {
    const std::string apertura =
        fy.mes_inicio != "01" ? "Apertura: " + fy.mes_inicio + "\r\n" : std::string();
    raise_error(Err::FechaNoValida, fy.anio, apertura, fecha);
  }
  return result;
}

std::string convertir_fecha(std::string_view t, bool cuatro_cifras,
                            const std::optional<FiscalYear>& fy) {
  const auto s = [&](std::size_t from, std::size_t n) { return std::string(t.substr(from, n)); };
  switch (t.size()) {
    case 0:
      return {};
    case 2: {
      std::string y(t);
      if (y >= "60") return y;
      y[0] = shifted(y[0], 17);
      return y;
    }
    case 5: {
      // A "dd/mm" text takes its year from the fiscal year when one is given, else the current
      // year, and is then converted as an eight-character date.
      std::string year = fy ? anio_de_mes(*fy, val(t.substr(3, 2))) : current_year2();
      return convertir_fecha(std::string(t) + "/" + year, cuatro_cifras, fy);
    }
    case 6: {
      const char c = t[0];
      const std::string dm = s(4, 2) + "/" + s(2, 2) + "/";
      if (c == '\0') return "00/00/00";
      if (c >= 'A' && c <= 'J') {
        std::string yy = std::string(1, shifted(c, -17)) + t[1];
        return cuatro_cifras ? dm + "20" + yy : dm + yy;
      }
      // Letters K to T stand for 21xx years, since 'K' minus 27 gives '0': "K50312" becomes
      // "12/03/2105".
      if (c >= 'K' && c <= 'T') return dm + "21" + std::string(1, shifted(c, -27)) + t[1];
      return dm + s(0, 2);
    }
    case 7:
      return s(5, 2) + s(2, 2) + "0" + s(0, 1);
    case 8: {
      if (t == "  /  /  ") return {};
      std::string yy = s(6, 2);
      // Years before "60" are read as 20xx and stored shifted: "15/03/05" becomes "A50315".
      if (yy < "60") yy[0] = shifted(yy[0], 17);
      return yy + s(3, 2) + s(0, 2);
    }
    case 9:
      return s(3, 2) + "/" + s(0, 2) + "/" + current_century() + s(6, 2);
    case 10:
      return s(3, 2) + "/" + s(0, 2) + "/" + s(8, 2);
    default:
      return "ERROR";
  }
}

std::string convertir_fecha_larga(std::string_view t) {
  const auto s = [&](std::size_t from, std::size_t n) { return std::string(t.substr(from, n)); };
  switch (t.size()) {
    case 6: {
      const std::string dm = s(4, 2) + "/" + s(2, 2) + "/";
      const unsigned char c = static_cast<unsigned char>(t[0]);
      // A digit in front means an unshifted year, with 81 and above read as 19xx and the rest as
      // 20xx, so "950312" gives "12/03/1995".
      if (c <= 64) return dm + (val(t.substr(0, 2)) >= 81 ? "19" : "20") + s(0, 2);
      return dm + "20" + std::string(1, shifted(t[0], -17)) + t[1];
    }
    case 7:
      return s(5, 2) + s(2, 2) + "0" + s(0, 1);
    case 8:
      return s(6, 2) + s(3, 2) + s(0, 2);
    case 9:
      return s(3, 2) + "/" + s(0, 2) + "/" + current_century() + s(6, 2);
    case 10: {
      const std::string century = s(6, 2);
      // Only centuries 19 and 20 convert; "dd/mm/2005" becomes "A5mmdd", and any other century
      // gives an empty text.
      if (century == "19") return s(8, 2) + s(3, 2) + s(0, 2);
      if (century == "20") {
        std::string yy = s(8, 2);
        yy[0] = shifted(yy[0], 17);
        return yy + s(3, 2) + s(0, 2);
      }
      return {};
    }
    default:
      return "ERROR";
  }
}

std::string fecha_visible(std::string_view almacenada) {
  std::string out(almacenada);
  // Bytes above 64 are letters, shifted back by 17 to the digit they stand for: "A50315" shows as
  // "050315".
  if (!out.empty() && static_cast<unsigned char>(out[0]) > 64) out[0] = shifted(out[0], -17);
  return out;
}

}  // namespace brivane
