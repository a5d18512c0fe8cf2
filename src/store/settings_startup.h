// The server's start-up routine.
//
// InicioServidor runs once when the server is loaded, before any object is
// used. It fills ServerState's start-up fields:
// - mensajes: the message table, sized to numbers 0..1000 (texts already
//   there are kept) with the server's eighteen texts set, letter for letter;
// - digitos_moneda: the number of currency decimals, the leading whole
//   number of the profile string "icurrdigits" of section "intl" (0 when it
//   is absent, not a number, or does not fit 16 bits);
// - carpeta_programa: the setting "Directory" as stored (empty when absent),
//   not read again afterwards;
// and gives the numbered files the retry notice of the message table
// (text 153). Running it again is harmless.
#pragma once

namespace brivane {

void InicioServidor();

// Runs InicioServidor the first time it is called in the process; the link
// object calls it when it is created, so that the start-up state is there
// before any object is used (and is read from the settings in force then,
// not at library load).
void asegurar_inicio_servidor();

// Message table numbers the store shows.
inline constexpr int kTextoArchivoEnUso = 153;
inline constexpr int kMensajesMax = 1000;

}  // namespace brivane
