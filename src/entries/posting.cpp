// GrabarAsiento on the local road: the run from the entry in progress to
// the emptied builder, the entry's currency slot, and the slot helpers the
// steps share.
#include "entries/posting.h"

#ifndef BRIVANE_WEB_ONLY

#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "link/link_lifecycle.h"
#include "link/record_classes.h"
#include "companies/company_open.h"
#include "companies/currency.h"
#include "companies/dates.h"
#include "entries/posting_run.h"
#include "link/store_failures.h"
#include "platform/blanks.h"
#include "platform/cp1252.h"
#include "store/company_tables.h"
#include "store/folders.h"
#include "store/index_engine.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "store/table_reader.h"
#include "store/write_unit.h"

namespace brivane {
namespace posting {

// ---- Slot helpers -------------------------------------------------------

int pos(int n, int k) { return value_or_raise(Tabla(TableNo{n}))->def.position_of(k); }

std::string& slot(int n, int k) { return *value_or_raise(Campo(TableNo{n}, FieldNo{pos(n, k)})); }

void limpiar_slots(int n) {
  TableEntry& t = *value_or_raise(Tabla(TableNo{n}));
  prepare_slots(t.def, t.slots);
}

std::string en_ancho(int n, int k, std::string_view bytes) {
  const auto width = static_cast<std::size_t>(value_or_raise(Tabla(TableNo{n}))->def.field(FieldNo{pos(n, k)}).bytes);
  std::string out(bytes.substr(0, width));
  out.resize(width, ' ');
  return out;
}

void poner_bytes(int n, int k, std::string_view bytes) {
  const FieldDef& f = value_or_raise(Tabla(TableNo{n}))->def.field(FieldNo{pos(n, k)});
  // Number fields take the whole text; text fields are laid into width.
  slot(n, k) = f.kind == FieldKind::Text ? en_ancho(n, k, bytes) : std::string(bytes);
}

void poner_texto(int n, int k, std::string_view utf8) { poner_bytes(n, k, utf8_to_cp1252(utf8)); }

void poner_numero(int n, int k, double v, int significant) {
  slot(n, k) = plain_number_text(v, significant);
}

std::int32_t buscar(int n, int key, std::string_view clave) {
  return process_index_engine().seek({.table = TableNo{n}, .key = KeyNo{key}}, clave).found().value;
}

std::string sin_blancos(std::string_view t) { return std::string(trim_spaces(t)); }

std::string texto_de_slot(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return cp1252_to_utf8(bytes);
}

std::int32_t PostingRun::alta(TableNo n, std::string que, std::span<const FieldNo> kept) {
  const std::int32_t r =
      opciones.alta_registro ? opciones.alta_registro(n) : value_or_raise(AltaRegistroConservando(n, kept));
  if (r <= 0) {
    no_grabados.push_back(std::move(que));
    return 0;
  }
  return r;
}

}  // namespace posting

namespace {

using namespace posting;

constexpr std::size_t kCurrencyRecord = 64;

bool libre(std::string_view campo) {
  const std::string t = sin_blancos(campo);
  return t.empty() || t[0] == '\0';
}

// The entry's currency slot. With a working currency code set: its slot in
// the company's currency table, or the first free record of the currency
// file, which then takes the code and the working rate; empty when none is
// free. Without one: slot "0", and the working rate becomes 1.
std::string ranura_moneda(const LinkState& s) {
  ServerState& st = server_state();
  std::string code = utf8_to_cp1252(moneda_trabajo());
  if (code.empty() || code[0] == ' ' || code[0] == '\0') {
    set_cambio_trabajo(1.0);
    return "0";
  }
  code.resize(3, ' ');
  for (int i = 0; i < 10; ++i) {
    if (st.monedas.codigos[i] == code) return std::to_string(i);
  }
  const std::string path =
      RutaConceptos(s.company_place(), archivo_moneda_base(s) == 1 ? "Moneda1.bvf" : "Moneda.bvf");
  NumberedFiles& files = st.numbered_files;
  const int f = files.free_number();
  files.open(f, path, OpenMode{FileAccess::ReadWrite, FileShare::Shared});
  std::string result;
  try {
    std::string data(10 * kCurrencyRecord, '\0');
    files.read_at(f, 0, data.data(), data.size());  // past the end reads zeros
    for (std::size_t i = 0; i < 10; ++i) {
      char* rec = data.data() + i * kCurrencyRecord;
      if (!libre(std::string_view(rec + 1, 22)) || !libre(std::string_view(rec + 23, 3))) continue;
      std::string name = code;
      name.resize(22, ' ');
      std::memcpy(rec + 1, name.data(), 22);
      std::memcpy(rec + 23, code.data(), 3);
      const double rate = cambio_trabajo();
      std::memcpy(rec + 55, &rate, sizeof rate);
      files.write_at(f, i * kCurrencyRecord, rec, kCurrencyRecord);
      st.monedas.codigos[i] = code;
      result = std::to_string(i);
      break;
    }
  } catch (...) {
    files.close(f);
    throw;
  }
  files.close(f);
  return result;
}

// The system date (month-day-year, ten characters) in the stored form.
std::string hoy_almacenado() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return convertir_fecha(convertir_fecha(text));
}

// Whether a line of the entry carries notes.
bool lleva_notas(LinkState& s) {
  Collection& lineas = s.collection(ResultSet::Apuntes);
  for (std::int32_t i = 1; i <= lineas.count(); ++i) {
    auto a = std::dynamic_pointer_cast<RecordObject>(lineas.item(i).to_object());
    if (a && !a->text(rec::apunte::NOTAS).empty()) return true;
  }
  return false;
}

std::string unir(const std::vector<std::string>& partes) {
  std::string out;
  for (const std::string& p : partes) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

}  // namespace

namespace {

// The records of the entry in progress, written under the caller's unit;
// the builder is emptied by the callers.
void escribir_asiento(LinkState& s, posting::PostingRun& run) {
  // The tables a posting writes or looks up: chart, journal, third
  // parties, VAT book and analytic lines (the analytic counter looks at
  // them for every analytic account), with the portfolio and the cost
  // centres only when the entry has items or analytic lines.
  std::vector<int> tablas = {tabla::kPlan, tabla::kApuntes, tabla::kDatos, tabla::kIva,
                             tabla::kAnalitica};
  if (s.count(ResultSet::Cartera) > 0) tablas.push_back(tabla::kCartera);
  if (s.count(ResultSet::Analitica) > 0) tablas.push_back(tabla::kCostes);
  abrir_tablas_empresa(s, tablas);
  run.canal = canal_texto(s.canal_trabajo);
  run.ranura = ranura_moneda(s);
  run.hoy = hoy_almacenado();
  // The notes go in through the table reader, opened only for an entry
  // that has notes.
  TableReader lector;
  if (lleva_notas(s)) {
    raise_if_failed(lector.Open(s.company_place().data_file("EXTRA")));
    run.lector_apuntes = &lector;
  }
  {
    // The entry's lines go into the journal index under one lock and
    // one pair of header writes: each add joins the change held since
    // the first, until a change on another table finishes it.
    IndexChangeHold hold;
    grabar_apuntes(run);
    run.lector_apuntes = nullptr;
    raise_if_failed(lector.Close());
    grabar_ivas(run);
    grabar_cartera(run);
    grabar_analiticas(run);
  }
  // The next posting takes the tables back with a look at their files
  // instead of opening them again.
  keep_tables_open(s.company_place(), tablas);
  cerrar_tablas(s, false);
}

void raise_deferred(const LinkState& s, const posting::PostingRun& run) {
  if (!run.no_grabados.empty()) {
    raise_error(Err::RegistrosNoGrabados, unir(run.no_grabados), sin_blancos(s.numero_trabajo));
  }
  if (run.pendiente) raise_error(run.pendiente->id, run.pendiente->valor);
}

}  // namespace

std::int16_t grabar_asiento_local(LinkState& s, const PostingOptions& options) {
  posting::PostingRun run{s, options, {}, {}, {}, nullptr, {}, {}, {}, {}};
  try {
    if (!s.asiento_en_curso) return 0;
    // One unit: a stop at any instant leaves the entry whole or absent,
    // and one writer at a time draws the company's numbers.
    WriteUnit unit;
    raise_if_failed(unit.begin(s.carpeta_empresa, s.codigo_empresa, durable_units()));
    escribir_asiento(s, run);
    // Records refused one by one are reported below ("the rest of the
    // entry was written"): what was written is kept.
    raise_if_failed(unit.commit());
    limpiar_asiento(s);
  } catch (...) {
    limpiar_asiento(s);
    throw;
  }
  raise_deferred(s, run);
  return 0;
}

void grabar_asiento_en_unidad(LinkState& s, const PostingOptions& options) {
  posting::PostingRun run{s, options, {}, {}, {}, nullptr, {}, {}, {}, {}};
  try {
    if (s.asiento_en_curso) escribir_asiento(s, run);
    limpiar_asiento(s);
  } catch (...) {
    limpiar_asiento(s);
    throw;
  }
  raise_deferred(s, run);
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY
