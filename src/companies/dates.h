// Dates: the forms clients write, the stored form, and the fiscal year.
//
// Clients write dd/mm/yy, dd/mm/yyyy or yymmdd. Files keep six characters
// yymmdd in which the tens digit of a year 2000-2099 is a capital letter
// ("A" for 0 .. "J" for 9: the digit's code plus 17) and of a year
// 2100-2199 a letter "K".."T" (code plus 27). A stored date whose first
// character is NUL is empty. 31/12/2013 is stored "B31231", 31/12/1999
// "991231".
//
// Each converter has its own century window, kept exactly because stored
// data depends on it:
//   convertir_fecha and the year check: two-digit years 00-59 are 2000-2059;
//   validar_fecha letters years 00-79 of a six-character input;
//   convertir_fecha_larga reads digit years 81-99 as 1981-1999, 00-80 as
//   2000-2080.
// The converters never raise; a length they do not handle gives "ERROR"
// (or empty where listed). validar_fecha raises error base + 50003.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivane {

// The open company's fiscal year: "AÑO" (two digits, the calendar year in
// which the fiscal year opens) and the opening month (two digits).
struct FiscalYear {
  std::string anio;        // e.g. "13"
  std::string mes_inicio;  // e.g. "01"
};

// Fiscal year (two or more digits) of month `mes` (0: the year itself;
// 13 and 14: regularisation and closing at the end of the fiscal year).
std::string anio_de_mes(const FiscalYear& fy, int mes);

// Checks a client's date and returns it in stored form. Lengths other than
// 6, 8 and 10 give an empty text without any check. Raises error base +
// 50003 with the format message, or with the year details when the date's
// year is not the fiscal year of its month.
std::string validar_fecha(std::string_view fecha, const FiscalYear& fy);

// The general converter. `fy`, when given, supplies the year that
// completes a five-character dd/mm (the fiscal year of that month); without
// it the current calendar year is used.
std::string convertir_fecha(std::string_view texto, bool cuatro_cifras = false,
                            const std::optional<FiscalYear>& fy = std::nullopt);

// The converter between the stored form and dd/mm/yyyy used by posting.
std::string convertir_fecha_larga(std::string_view texto);

// The working date as a client reads it: the stored form with a leading
// letter turned back into its digit ("B31231" reads "131231").
std::string fecha_visible(std::string_view almacenada);

}  // namespace brivane
