/*
 * Checks the numeric helpers of the currency code: rounding to a number of decimals, turning
 * channel numbers into text and reading them from client values, keeping the working currency code
 * at three characters, and converting between the two currencies with the rate held in the shared
 * server state. The conversion test changes global state, saves the currency table first and
 * restores it at the end.
 */
#include "companies/currency.h"

#include <gtest/gtest.h>

#include "platform/automation_error.h"
#include "platform/message_log.h"
#include "store/rounding.h"
#include "store/server_state.h"

namespace brivane {
namespace {

TEST(Redondear, HalvesAwayFromZero) {
  struct Case {
    double x;
    int d;
    double out;
  } cases[] = {
      {2.125, 2, 2.13}, {-2.125, 2, -2.13}, {2.5, 0, 3}, {-2.5, 0, -3},
      {0.00601, 3, 0.006}, {0.0065, 3, 0.007}, {1.005, 2, 1.0}, {121.015, 2, 121.02},
      {1e-9, 2, 0.0},
  };
  // Halves go away from zero for both signs, and a value far below the last decimal rounds to 0.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(redondear(c.x, c.d), c.out) << c.x << " " << c.d;
}

TEST(Canal, TextAndClientValues) {
  // Channel text is zero-padded to three digits, and longer values are not cut.
  EXPECT_EQ(canal_texto(7), "007");
  EXPECT_EQ(canal_texto(1234), "1234");
  EXPECT_EQ(canal_de_valor(Variant("7")), 7);
  // 2.5 is truncated to 2, text that is not a number gives 0, and leading spaces are skipped while
  // any trailing text is ignored.
  EXPECT_EQ(canal_de_valor(Variant(2.5)), 2);
  EXPECT_EQ(canal_de_valor(Variant("abc")), 0);
  EXPECT_EQ(canal_de_valor(Variant(" 12 monos")), 12);
  try {
    // A channel value as large as 40000 raises error 6 instead of returning a number.
    canal_de_valor(Variant("40000"));
    ADD_FAILURE() << "no overflow";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 6u);
  }
}

TEST(Moneda, CutOrPaddedToThree) {
  set_moneda_trabajo("EURO");
  EXPECT_EQ(moneda_trabajo(), "EUR");
  set_moneda_trabajo("$");
  EXPECT_EQ(moneda_trabajo(), "$  ");
  set_moneda_trabajo("€");
  // "€" counts as one character, so it is padded with two spaces.
  EXPECT_EQ(moneda_trabajo(), "€  ");
  // Resetting to empty keeps this working currency from leaking into later tests.
  set_moneda_trabajo("");
}

TEST(CalcularMoneda, ConvertsWithTheTableRate) {
  ServerState& st = server_state();
  const auto saved = st.monedas;
  st.cambio_trabajo = 0;
  st.monedas.cambio = 166.386;
  st.monedas.decimales[0] = 0;
  st.monedas.decimales[1] = 2;
  double euros = -1, pesetas = -1;
  // With no working rate the amount is taken as pesetas: 1000 / 166.386 = 6.0101, rounded to 2
  // decimals gives 6.01 euros.
  calcular_moneda(1000, euros, pesetas);
  EXPECT_EQ(pesetas, 1000);
  EXPECT_DOUBLE_EQ(euros, 6.01);

  // A working rate equal to the table's: the amount is already in euros.
  st.cambio_trabajo = 166.386;
  // Here the amount is euros: 10 × 166.386 = 1663.86, rounded to 0 decimals gives 1664 pesetas.
  calcular_moneda(10, euros, pesetas);
  EXPECT_EQ(pesetas, 1664);
  EXPECT_EQ(euros, 10);

  // No table rate: message, euros left as they were.
  clear_message_log();
  // Turning echo off means the message is only logged, so it can be checked below.
  set_message_echo(false);
  st.cambio_trabajo = 0;
  st.monedas.cambio = 0;
  euros = 42;
  calcular_moneda(1000, euros, pesetas);
  EXPECT_EQ(euros, 42);
  ASSERT_EQ(message_log().size(), 1u);
  EXPECT_EQ(message_log()[0].text, "No está definida el cambio de moneda");
  EXPECT_EQ(message_log()[0].icon, MessageIcon::Exclamation);
  set_message_echo(true);
  st.monedas = saved;
}

}  // namespace
}  // namespace brivane
