/*
 * Opens the company's fixed table set, loads its currency table into the shared ServerState, and
 * finds the next VAT-book registration number. AbrirTablasEmpresa opens the chosen tables in the
 * set's order and marks the others closed. It also stores a closure that repeats the same call for
 * a later reopening, then loads the currency table. load_currency_table skips the load when its
 * remembered source and file marks still match. SiguienteRegistroIva reads the VAT table under its
 * set number through the process index engine and the record layer.
 */
#include "store/company_tables.h"
#include "store/platform_status.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/automation_error.h"
#include "platform/numbered_files.h"
#include "platform/settings_store.h"
#include "platform/stat_cache.h"
#include "platform/variant.h"
#include "store/folders.h"
#include "store/index_engine.h"
#include "store/kept_files.h"
#include "store/record_file.h"
#include "store/rounding.h"
#include "store/server_state.h"

namespace brivane {
namespace {

// Size in bytes of one currency record; the file holds ten, so 640 bytes are read and parsed.
constexpr int kCurrencyRecord = 64;

}  // namespace

void load_currency_table(const CompanyPlace& company, int archivo_moneda_base) {
  ServerState& st = server_state();
  auto& m = st.monedas;
  // Loaded already when neither the currency file nor the settings store
  // (which names its folder) changed since (stat_cache.h).
  auto& source = st.monedas_leidas;
  const std::string settings = settings_store_path();
  // All six must match to skip: the same file choice and company, and both the currency file's and
  // the settings store's marks equal to the one remembered. A remembered mark of 0 means nothing
  // is cached.
  if (source.unchanged_since != 0 && source.archivo == archivo_moneda_base && source.folder == company.folder &&
      source.code == company.code && unchanged_mark(source.path.c_str()) == source.unchanged_since &&
      unchanged_mark(settings.c_str()) == source.unchanged_since) {
    return;
  }
  // Cleared first, so if the load does not finish, the check above cannot match and the next call
  // loads again.
  source.unchanged_since = 0;
  for (int i = 0; i < 10; ++i) {
    m.codigos[i] = "   ";
    m.decimales[i] = 0;
  }
  m.cambio = 0;
  std::optional<FileIdentity> id;
  const std::string path = RutaConceptos(company, archivo_moneda_base == 1 ? "Moneda1.bvf" : "Moneda.bvf", &id);
  // Read whole and kept while the file stays the same (kept_files.h);
  // bytes past its end read as zeros.
  std::string data = read_kept_file(path, 10 * kCurrencyRecord, id).value_or(std::string());
  if (data.empty()) {
    // Missing or empty: opened for reading and writing as the currency
    // file always is (which creates a missing one).
    NumberedFiles& files = st.numbered_files;
    const int n = files.free_number();
    files.open(n, path, OpenMode{FileAccess::ReadWrite, FileShare::Shared});
    files.close(n);
  }
  // Padded to ten full records, so a short or missing file reads as zero bytes: codes of three
  // NULs, decimals 0 and a rate of 0.
  data.resize(10 * kCurrencyRecord, '\0');
  for (int i = 0; i < 10; ++i) {
    const char* rec = data.data() + i * kCurrencyRecord;
    // Bytes 23-25 of each record are its code; the byte at 63 counts only when it is '0'..'9', so
    // a blank or NUL gives 0 decimals.
    m.codigos[i] = std::string(rec + 23, 3);
    const char d = rec[63];
    m.decimales[i] = static_cast<std::int16_t>(d >= '0' && d <= '9' ? d - '0' : 0);
    // Only the second record (index 1) carries the rate, copied as the raw 8 bytes of a double.
    if (i == 1) std::memcpy(&m.cambio, rec + 55, sizeof(double));
  }
  // Rounded to three decimals before comparing, so a stored rate such as 0.00601 still counts as
  // the peseta's and is replaced by the exact quotient.
  if (redondear(m.cambio, 3) == 0.006) m.cambio = 1.0 / 166.386;
  // The load is remembered only when the file's mark is nonzero and the settings store reports the
  // same mark; otherwise unchanged_since stays 0 and every call reloads.
  const std::uint64_t mark = unchanged_mark(path.c_str());
  source = ServerState::CurrencySource{company.folder, company.code, path, archivo_moneda_base,
                                       mark != 0 && unchanged_mark(settings.c_str()) == mark ? mark : 0};
}

namespace {

// The set's fixed order: tables open in this order whatever order the caller's list has.
constexpr int kSet[] = {tabla::kPlan,         tabla::kApuntes, tabla::kDatos,
                        tabla::kIva,          tabla::kCartera, tabla::kPresupuestos,
                        tabla::kCostes,       tabla::kPlanAlternativo, tabla::kAnalitica};

// File name stem of each set table; null for a number outside the set, which the loops here never
// pass.
const char* set_name(int n) {
  switch (n) {
    case tabla::kPlan: return "PLANC";
    case tabla::kApuntes: return "EXTRA";
    case tabla::kDatos: return "DATOS";
    case tabla::kIva: return "IVA01";
    case tabla::kCartera: return "EFECT";
    case tabla::kPresupuestos: return "Presu";
    case tabla::kCostes: return "Costo";
    case tabla::kPlanAlternativo: return "PlanA";
    case tabla::kAnalitica: return "Anali";
    default: return nullptr;
  }
}

}  // namespace

Status AbrirTablasEmpresa(const CompanyPlace& company, int archivo_moneda_base) {
  return AbrirTablasEmpresa(company, archivo_moneda_base, kSet);
}

Status AbrirTablasEmpresa(const CompanyPlace& company, int archivo_moneda_base,
                        std::span<const int> tablas) {
  ServerState& st = server_state();
  // Taken from the place itself, so a closed place marks the company closed even though the chosen
  // tables are still attempted.
  st.tablas.empresa_abierta = company.is_open();
  // The list is copied so the stored closure owns it and stays valid after the caller's span is
  // gone; the reopening then repeats exactly this call.
  std::vector<int> chosen(tablas.begin(), tablas.end());
  st.tablas.reabrir_tablas_empresa = [company, archivo_moneda_base, chosen] {
    return AbrirTablasEmpresa(company, archivo_moneda_base, chosen);
  };
  for (int n : kSet) {
    if (std::find(chosen.begin(), chosen.end(), n) != chosen.end()) {
      // The first table that fails to open ends the call with its status, leaving later tables of
      // the set as they were and the currency table not loaded.
      if (Status s = AbrirTabla(company, TableNo{n}, set_name(n), 1); !s.ok()) return s;
    } else {
      // An empty entry marks the table closed, so a stale file number from an earlier opening can
      // no longer reach it.
      st.tablas.tablas[static_cast<std::size_t>(n)] = TableEntry{};
    }
  }
  // The currency load runs through guarded, whose Status is the call's result.
  return guarded([&] { load_currency_table(company, archivo_moneda_base); });
}

Status SiguienteRegistroIva(std::string_view serie, std::string& numero) {
  // The last entry of the series: the search stops on the nearest key
  // below the highest number.
  const std::string highest = std::string(serie) + "9999999999";
  // Key 3 of the VAT table; record 0 means the seek found no entry, and numbering then starts at
  // 1.
  const std::int32_t r = process_index_engine().seek({.table = TableNo{tabla::kIva}, .key = KeyNo{3}}, highest).record.value;
  std::string number = "1";
  if (r != 0) {
    if (Status read = LeerRegistro(TableNo{tabla::kIva}, RecordNo{r}); !read.ok()) return read;
    StatusOr<TableEntry*> found = Tabla(TableNo{tabla::kIva});
    if (!found.ok()) return std::move(found.status);
    const TableDefinition& def = found.value->def;
    // Field numbers 10 and 12 are mapped to positions through the definition before the record's
    // slots are read.
    StatusOr<std::string*> series = Campo(TableNo{tabla::kIva}, FieldNo{def.position_of(10)});
    if (!series.ok()) return std::move(series.status);
    StatusOr<std::string*> last = Campo(TableNo{tabla::kIva}, FieldNo{def.position_of(12)});
    if (!last.ok()) return std::move(last.status);
    const std::string& series_slot = *series.value;
    const std::string trimmed = [](std::string s) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    }(series_slot);
    std::string wanted(serie);
    while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
    // Both sides are compared without trailing blanks; a record of another series means this one
    // has no entries yet, so the number stays 1.
    if (trimmed == wanted) {
      double v = 0;
      leading_number(*last.value, v);
      // The leading number of the stored text plus one: "0000000041" gives "42".
      number = Variant(v + 1).to_text();
    }
  }
  // Nine zeros make at least ten characters: "000000000" + "42" is 11 long, and its last ten are
  // "0000000042".
  std::string padded = "000000000" + number;
  numero = padded.substr(padded.size() - 10);
  return Status::OK();
}

}  // namespace brivane
