/*
 * Fills the process-wide server state at start-up. It sizes the message table and writes the fixed
 * texts into it, reads the currency decimals from the profile string and the program folder from
 * the settings, then hands text 153 to the numbered files as their retry notice.
 * asegurar_inicio_servidor checks the started flag, so through it the work runs once per process;
 * InicioServidor itself runs in full whenever it is called.
 */
#include "store/settings_startup.h"

#include <cstdint>
#include <string>
#include <utility>

#include "platform/settings_store.h"
#include "store/server_state.h"
#include "store/settings.h"

namespace brivane {
namespace {

// One entry of the fixed message table: text is stored in ServerState::mensajes at index number.
struct Texto {
  int number;
  const char* text;
};

// Every number here is at most kMensajesMax, and the table is resized to cover that before these
// are written.
constexpr Texto kTextos[] = {
    {15, "Cuenta"},
    {153, "Archivo en uso por otro proceso"},
    {169, "ERROR INDEXADOS Nº"},
    {170, "Error indexados... Reindexar Archivo"},
    {180, "Error de protección en indexados ... Debe Reiniciar Windows"},
    {188, "No encontrado"},
    {189, "inexistente"},
    {333, "NOMBRE DE ARCHIVO INVALIDO"},
    {366, "Apertura"},
    {438, "TABLA"},
    {504, "*** MAYOR SIN TÍTULO ***"},
    {510, "Copiando"},
    {511, "Imposible copiar archivo"},
    {512, "Disco lleno"},
    {513, "Acceso denegado (Archivo está compartido por otro proceso)"},
    {514, "Disco no está preparado"},
    {515, "Error de path/archivo"},
    {516, "CREACIÓN ARCHIVO"},
};

// The leading whole number of a profile string as the server reads it: at
// most 9 characters (the reading buffer holds 10 with the terminator),
// blanks skipped, an optional sign, digits. 0 when there is none or it does
// not fit 16 bits.
std::int16_t leading_int16(std::string text) {
  // Cutting the text to 9 characters keeps the parsed value below 10^9, so the long accumulator
  // cannot overflow; "1234567890" becomes "123456789", which is above 32767 and gives 0.
  if (text.size() > 9) text.resize(9);
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (negative) value = -value;
  // Out of range gives 0, not a clipped value: "40000" returns 0, while "-12" returns -12.
  if (value < INT16_MIN || value > INT16_MAX) return 0;
  return static_cast<std::int16_t>(value);
}

}  // namespace

void InicioServidor() {
  ServerState& st = server_state();
  // The table only grows, so a larger table keeps its size and any texts beyond the fixed ones.
  if (st.mensajes.size() < kMensajesMax + 1) st.mensajes.resize(kMensajesMax + 1);
  for (const Texto& t : kTextos) st.mensajes[static_cast<std::size_t>(t.number)] = t.text;

  // An absent profile string reads as "0", so digitos_moneda becomes 0.
  st.digitos_moneda = leading_int16(read_profile_string("intl", "icurrdigits").value_or("0"));
  st.carpeta_programa = LeerAjusteTexto("Directory");

  // The policy is copied out, changed and set back, so its other fields stay as the numbered files
  // had them. mensajes must already hold text 153 at this point.
  RetryPolicy policy = st.numbered_files.retry_policy();
  policy.notice_text = st.mensajes[kTextoArchivoEnUso];
  st.numbered_files.set_retry_policy(std::move(policy));
  st.started = true;
}

void asegurar_inicio_servidor() {
  ServerState& s = server_state();
  if (s.started) return;
  InicioServidor();
  s.started = true;
}

}  // namespace brivane
