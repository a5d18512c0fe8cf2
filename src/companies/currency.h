// Working channel, working currency and amount conversion between the
// entry currency and the company's two table currencies.
//
// The channel belongs to a link object; the currency code, the exchange
// rate and the currency table are process-wide (ServerState).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace brivane {

// The channel as clients read it: at least three digits ("007").
std::string canal_texto(std::int16_t canal);
// The channel from a client's value: the leading number of its text
// ("abc" is 0), halves to the even neighbour; 6 beyond 16 bits.
std::int16_t canal_de_valor(const Variant& value);

// The working currency code, cut or blank-padded to three characters.
std::string moneda_trabajo();
void set_moneda_trabajo(std::string_view code);
double cambio_trabajo();
void set_cambio_trabajo(double rate);

// Converts `importe` (in the entry currency) into the first table currency
// (`pesetas`, rounded to its decimals) and the second (`euros`, rounded to
// its decimals). With no table rate the message "No está definida el
// cambio de moneda" goes to the log and `euros` is left as it was.
void calcular_moneda(double importe, double& euros, double& pesetas);

}  // namespace brivane
