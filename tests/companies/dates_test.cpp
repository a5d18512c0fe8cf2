/*
 * Checks the date helpers against fixed tables of inputs and expected outputs. anio_de_mes picks a
 * month's fiscal year from the opening month. validar_fecha turns three typed forms into the
 * stored six-character form or raises. convertir_fecha and convertir_fecha_larga pick a conversion
 * by input length, and fecha_visible turns the stored leading letter back into a digit. Each row
 * runs on its own and streams its input into the failure message, so a bad row names itself and
 * the remaining rows still run.
 */
#include "companies/dates.h"

#include <gtest/gtest.h>

#include "platform/automation_error.h"

namespace brivane {
namespace {

// Two fiscal years both labelled "13", one opening in January and one in July, so the same month
// can fall in different years.
const FiscalYear kEnero{"13", "01"};
const FiscalYear kJulio{"13", "07"};

// With a January opening every month, even 0, 13 and 14, gives "13". With July, months 6 and 14
// give "14" while 0 and 7 give "13". The year is not wrapped to two digits: "99" with a February
// opening gives "100" for month 1.
TEST(FiscalYearOfMonth, OpeningMonthDecides) {
  struct Case {
    FiscalYear fy;
    int mes;
    const char* anio;
  } cases[] = {
      {kEnero, 0, "13"},  {kEnero, 12, "13"}, {kEnero, 13, "13"}, {kEnero, 14, "13"},
      {kJulio, 6, "14"},  {kJulio, 7, "13"},  {kJulio, 14, "14"}, {kJulio, 0, "13"},
      {{"09", "02"}, 1, "10"}, {{"99", "02"}, 1, "100"},
  };
  // Each row is checked on its own, and the fiscal year and month go into the message of any row
  // that fails.
  for (const auto& c : cases) {
    EXPECT_EQ(anio_de_mes(c.fy, c.mes), c.anio) << c.fy.anio << "/" << c.fy.mes_inicio << " mes " << c.mes;
  }
}

// "31/12/13", "131231" and "31/12/2013" all give "B31231", so the three typed forms share one
// stored form. Inputs whose length is not 6, 8 or 10 come back empty with no check: "1/12/13" has
// seven characters and "31/12/13x" has nine.
TEST(ValidarFecha, AcceptedFormsGiveTheStoredForm) {
  struct Case {
    const char* in;
    const char* stored;
  } cases[] = {
      {"31/12/13", "B31231"},
      {"131231", "B31231"},
      {"31/12/2013", "B31231"},
      {"29/02/13", "B30229"},  // 29 February passes in every year
      {"", ""},                // lengths other than 6, 8 and 10: empty, no check
      {"1/1", ""},
      {"1/12/13", ""},
      {"31/12/13x", ""},
      {"31/12/20133", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(validar_fecha(c.in, kEnero), c.stored) << c.in;
}

// A bad day, a month over 12 or a non-digit gives the format message, whose two lines are split by
// a bare LF. A well-formed date outside the fiscal year gives the year message, split by CR LF.
// The July year adds an opening line that the January year lacks. Every refusal carries the same
// number and source.
TEST(ValidarFecha, RefusedDatesRaiseWithTheirMessage) {
  const std::string formato_31_02 =
      "Formato Fecha no válido: 31/02/13\nFormatos aceptados son: 31/12/13 o 131231";
  struct Case {
    const char* in;
    FiscalYear fy;
    std::string description;
  } cases[] = {
      {"31/02/13", kEnero, formato_31_02},
      {"31/04/13", kEnero,
       "Formato Fecha no válido: 31/04/13\nFormatos aceptados son: 31/12/13 o 131231"},
      {"01/13/13", kEnero,
       "Formato Fecha no válido: 01/13/13\nFormatos aceptados son: 31/12/13 o 131231"},
      {"aa/12/13", kEnero,
       "Formato Fecha no válido: aa/12/13\nFormatos aceptados son: 31/12/13 o 131231"},
      {"01/12/1x", kEnero,
       "Formato Fecha no válido: 01/12/1x\nFormatos aceptados son: 31/12/13 o 131231"},
      {"31/12/14", kEnero, "Año contable: 13\r\nFecha no válida: 31/12/14"},
      {"31/01/13", kJulio, "Año contable: 13\r\nApertura: 07\r\nFecha no válida: 31/01/13"},
  };
  for (const auto& c : cases) {
    try {
      validar_fecha(c.in, c.fy);
      // ADD_FAILURE records an accepted input without leaving the loop, so the remaining rows
      // still run.
      ADD_FAILURE() << c.in << " was accepted";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 0x8004C353u) << c.in;
      EXPECT_EQ(e.source(), "Quirvana OLE Server");
      EXPECT_EQ(e.description(), c.description) << c.in;
    }
  }
}

// Every month's last day passes in each form a client may type, and the day
// after it is refused with the format message. February ends on the 29th in
// every year (common and leap): the day check knows no leap years.
TEST(ValidarFecha, EveryMonthEndsOnItsLastDay) {
  // Indexed by month from 1. February is 29 because the day check has no leap years, and slot 0 is
  // never read.
  const int last_day[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const FiscalYear years[] = {{"13", "01"}, {"12", "01"}};  // a common and a leap year
  const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  for (const FiscalYear& fy : years) {
    for (int m = 1; m <= 12; ++m) {
      // The last day must pass and the day after must be refused; for April that is 30 and 31, for
      // February 29 and 30.
      for (int d : {last_day[m], last_day[m] + 1}) {
        // For year "12" and month 2 this gives "B20229", built from the year's second digit. It is
        // compared only when d is the last day.
        const std::string stored = std::string("B") + fy.anio[1] + two(m) + two(d);
        // The typed forms in turn are dd/mm/yy, yymmdd and dd/mm/20yy.
        for (const std::string& in : {two(d) + "/" + two(m) + "/" + fy.anio,
                                      fy.anio + two(m) + two(d),
                                      two(d) + "/" + two(m) + "/20" + fy.anio}) {
          // SCOPED_TRACE prints the typed input with any failure inside this loop.
          SCOPED_TRACE(in);
          if (d == last_day[m]) {
            EXPECT_EQ(validar_fecha(in, fy), stored);
            continue;
          }
          try {
            validar_fecha(in, fy);
            ADD_FAILURE() << "accepted";
          } catch (const AutomationError& e) {
            EXPECT_EQ(e.number(), 0x8004C353u);
            EXPECT_EQ(e.description(),
                      "Formato Fecha no válido: " + in + "\nFormatos aceptados son: 31/12/13 o 131231");
          }
        }
      }
    }
  }
}

// The expected output is chosen by input length: empty stays empty, and a two-digit year gives
// "B3" for 13 but stays as given for 60 and 99. Five, six, seven, eight and ten characters each
// convert, and anything else gives "ERROR". For a stored date the cuatro flag asks for a
// four-digit year, yet the digit-led "991231" still gives "31/12/99".
TEST(ConvertirFecha, EveryLength) {
  const FiscalYear fy{"13", "01"};
  struct Case {
    std::string in;
    bool cuatro;
    const char* out;
  } cases[] = {
      {"", false, ""},
      {"13", false, "B3"},
      {"60", false, "60"},
      {"99", false, "99"},
      {"31/12", false, "B31231"},
      {"B31231", false, "31/12/13"},
      {"B31231", true, "31/12/2013"},
      {"991231", false, "31/12/99"},
      {"991231", true, "31/12/99"},
      {"K01231", false, "31/12/2100"},
      {std::string("\0" "01231", 6), false, "00/00/00"},
      {"1/12/13", false, "131201"},
      {"31/12/13", false, "B31231"},
      {"31/12/60", false, "601231"},
      {"  /  /  ", false, ""},
      {"31/12/2013", false, "12/31/13"},
      {"abc", false, "ERROR"},
      {"12345678901", false, "ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(convertir_fecha(c.in, c.cuatro, fy), c.out) << c.in;
}

// Two-digit years up to 80 become 20xx and from 81 become 19xx, as 801231 and 811231 show.
// "31/12/2113" gives empty and unparsable text gives "ERROR".
TEST(ConvertirFechaLarga, EveryLength) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"801231", "31/12/2080"}, {"811231", "31/12/1981"}, {"B31231", "31/12/2013"},
      {"1/12/13", "131201"},    {"31/12/13", "131231"},   {"31/12/1999", "991231"},
      {"31/12/2013", "B31231"}, {"31/12/2113", ""},       {"abc", "ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(convertir_fecha_larga(c.in), c.out) << c.in;
}

// Digit-led dates and empty input come back unchanged.
TEST(FechaVisible, LetterBackToDigit) {
  EXPECT_EQ(fecha_visible("B31231"), "131231");
  EXPECT_EQ(fecha_visible("991231"), "991231");
  EXPECT_EQ(fecha_visible(""), "");
}

}  // namespace
}  // namespace brivane
