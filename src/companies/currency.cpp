/*
 * Formats and parses the working channel, keeps the process-wide working currency and rate, and
 * converts an entry amount into the two table currencies with their decimals.
 */
#include "companies/currency.h"

#include <cmath>

#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "platform/message_log.h"
#include "store/rounding.h"
#include "store/server_state.h"

namespace brivane {

std::string canal_texto(std::int16_t canal) {
  std::string digits = std::to_string(std::abs(static_cast<int>(canal)));
  // Padded with zeros to three digits, sign in front: -7 gives "-007", and 1234 stays "1234".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return canal < 0 ? "-" + digits : digits;
}

std::int16_t canal_de_valor(const Variant& value) {
  double d = 0;
  if (!leading_number(value.to_text(), d)) d = 0;
  return Variant(d).to_int16();
}

std::string moneda_trabajo() { return server_state().moneda_trabajo; }

void set_moneda_trabajo(std::string_view code) {
  // Three characters of the files' code page, so the code always fits the
  // three bytes the posting writes.
  std::string bytes = utf8_to_cp1252(code);
  // Cut or padded in the one-byte code page, so a three-character code keeps three characters even
  // when its UTF-8 form is longer.
  bytes.resize(3, ' ');
  server_state().moneda_trabajo = cp1252_to_utf8(bytes);
}

double cambio_trabajo() { return server_state().cambio_trabajo; }
void set_cambio_trabajo(double rate) { server_state().cambio_trabajo = rate; }

void calcular_moneda(double importe, double& euros, double& pesetas) {
  const ServerState& st = server_state();
  double amount = importe;
  // Example: working rate 2 and importe 10 give 20 in the first currency. A table rate of 4 then
  // gives 5 in the second; a table rate equal to the working rate returns importe unrounded.
  if (st.cambio_trabajo != 0) amount = st.cambio_trabajo * importe;
  pesetas = redondear(amount, st.monedas.decimales[0]);
  const double t = st.monedas.cambio;
  if (t == 0) {
    show_message("No está definida el cambio de moneda", MessageIcon::Exclamation);
  } else if (t != st.cambio_trabajo) {
    euros = redondear(pesetas / t, st.monedas.decimales[1]);
  } else {
    euros = importe;
  }
}

}  // namespace brivane
