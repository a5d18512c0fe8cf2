#include "store/record_file.h"

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "platform/disk.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "platform/message_log.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/kept_files.h"
#include "store/number_text.h"
#include "store/platform_status.h"
#include "store/server_state.h"
#include "store/settings.h"
#include "store/settings_startup.h"
#include "store/write_unit.h"

namespace brivane {

namespace {

constexpr int kTextoArchivoEnUsoN = 153;
constexpr int kTextoErrorIndexados = 169;
constexpr int kTextoReindexar = 170;
constexpr int kTextoProteccion = 180;
constexpr int kTextoInexistente = 189;
constexpr int kTextoNombreInvalido = 333;
constexpr int kTextoTabla = 438;
constexpr int kTextoCreacion = 516;

ServerState& st() { return server_state(); }

// The entry of table n, which the caller knows to be 0..15.
TableEntry& entry_at(int n) { return st().tablas.tablas[static_cast<std::size_t>(n)]; }

// The entry of table n, open or not: 9 for a number outside 0..15.
StatusOr<TableEntry*> raw_entry(int n) {
  if (n < 0 || n >= kTableNumbers) {
    return {.status = platform_status(PlatformError::SubscriptRange, "table number " + std::to_string(n))};
  }
  return {.value = &entry_at(n)};
}

// The record codec raises for a value that does not fit its field (6) and
// for slots that do not match the definition (5), as the conversions of a
// client's values do everywhere: its failure here is the call's Status.
template <class Body>
Status codec_status(Body&& body) {
  return guarded(body);
}

Status record_number_refused(std::int32_t r) {
  return platform_status(PlatformError::InvalidCall, "record number " + std::to_string(r));
}

// Table 0 has no file number of its own (numbers start at 1): it uses the
// highest one.
int file_number(int n) { return n == 0 ? kMaxFileNumber : n; }

std::string utf8(std::string_view bytes) { return cp1252_to_utf8(bytes); }

// Runs `command` and leaves its outcome where the record layer publishes
// it: ServerState::index_record and index_status.
IndexResult send_index(const IndexCommand& command) {
  const IndexResult result = process_index_engine().run(command);
  ServerState& s = st();
  s.index_record = result.record.value;
  s.index_status = status_number(result.status);
  return result;
}

std::string command_text(const IndexCommand& command) { return utf8(index_command_text(command)); }

// An index change the disk refused (IndexStatus::IoError) is no refusal of
// the record: it ends the operation with the platform error, so that the
// write unit around it takes back what the operation had written, instead
// of a message and a record written without its keys (or keys left to a
// cancelled record). Other failures keep the messages below.
Status disk_refusal(IndexStatus status, const TableEntry& e) {
  if (status != IndexStatus::IoError) return Status::OK();
  return status_of(io_error(EIO, "change the index", e.ruta_indice));
}

void show_index_failure(IndexStatus status, const IndexCommand& command) {
  show_message(index_failure_text(status, command), MessageIcon::Critical);
}

std::uint64_t record_pos(const TableEntry& e, std::int32_t r) {
  return static_cast<std::uint64_t>(r - 1) * e.def.record_length;
}

Status check_position(const TableEntry& e, int p) {
  if (p < 1 || p > e.def.field_count()) {
    return platform_status(PlatformError::SubscriptRange,
                           "field position " + std::to_string(p) + " of table " + e.nombre_dado);
  }
  return Status::OK();
}

// The account tables (chart, budgets, cost centres, alternative chart):
// their records carry period totals that every posting updates in place,
// and they grow only with new accounts. Their record files are read and
// their totals written through a kept mapping (numbered_files.h). Tables
// that grow with every entry are not mapped, so that the pages a process
// holds do not grow with the books.
bool con_totales(int n) {
  return n == tabla::kPlan || n == tabla::kPresupuestos || n == tabla::kCostes ||
         n == tabla::kPlanAlternativo;
}

// The definition's existing spelling (file_paths.h): the kept copy of the
// file (kept_files.h) is found by that path with one stat.
std::string definition_path(std::string_view nombre) {
  return resolve_path(join_path(st().carpeta_programa, std::string(nombre) + ".BVA"));
}

void fill_key(const TableDefinition& def, int k, const Slots& slots, std::string& out) {
  append_key_value(def, k, [&](int p) { return std::string_view(slots[static_cast<std::size_t>(p)]); },
                   out);
}

// The key values of the slots of table n, keys 1..key count, in one buffer.
// Text slots are first brought to the width they are written with, so that
// the keys match what the record file will hold.
struct SlotKeys {
  std::string bytes;
  std::array<std::string_view, kMaxKeys> keys{};
  int count = 0;

  std::span<const std::string_view> span() const { return {keys.data(), static_cast<std::size_t>(count)}; }
};

SlotKeys slot_keys(TableEntry& e) {
  for (int p = 1; p <= e.def.field_count(); ++p) {
    const FieldDef& f = e.def.field(FieldNo{p});
    if (f.kind == FieldKind::Text) e.slots[static_cast<std::size_t>(p)].resize(static_cast<std::size_t>(f.bytes), ' ');
  }
  SlotKeys out;
  out.count = std::min(e.def.key_count, kMaxKeys);
  std::array<std::size_t, kMaxKeys + 1> ends{};
  for (int k = 1; k <= out.count; ++k) {
    fill_key(e.def, k, e.slots, out.bytes);
    ends[static_cast<std::size_t>(k)] = out.bytes.size();
  }
  const std::string_view all = out.bytes;
  for (int k = 1; k <= out.count; ++k) {
    const std::size_t from = ends[static_cast<std::size_t>(k - 1)];
    out.keys[static_cast<std::size_t>(k - 1)] = all.substr(from, ends[static_cast<std::size_t>(k)] - from);
  }
  return out;
}


// The rebuild source of table n: its live records and their keys, read from
// the record file as it is open under the table's number.
RebuildSource rebuild_source(int n) {
  RebuildSource src;
  src.for_each_live = [n](const RebuildSource::Emit& emit) {
    TableEntry& e = entry_at(n);
    const TableDefinition& def = e.def;
    const std::uint32_t L = def.record_length;
    if (L == 0) return;
    NumberedFiles& nf = st().numbered_files;
    std::uint64_t count = nf.size(e.numero_archivo) / L;
    Slots slots;
    prepare_slots(def, slots);
    std::array<std::string, kMaxKeys> keys;
    std::array<std::string_view, kMaxKeys> views;
    const std::uint64_t per = std::max<std::uint64_t>(1, (std::uint64_t{1} << 16) / L);
    std::string chunk;
    for (std::uint64_t first = 1; first <= count; first += per) {
      std::uint64_t m = std::min(per, count - first + 1);
      chunk.resize(static_cast<std::size_t>(m * L));
      nf.read_at(e.numero_archivo, (first - 1) * L, chunk.data(), chunk.size());
      for (std::uint64_t i = 0; i < m; ++i) {
        std::string_view rec(chunk.data() + i * L, L);
        if (RegistroAnulado(rec)) continue;
        decode_record(def, rec, slots);
        for (int k = 1; k <= def.key_count; ++k) {
          std::string& key = keys[static_cast<std::size_t>(k - 1)];
          key.clear();
          fill_key(def, k, slots, key);
          views[static_cast<std::size_t>(k - 1)] = key;
        }
        emit(static_cast<std::uint32_t>(first + i),
             std::span<const std::string_view>(views.data(), static_cast<std::size_t>(def.key_count)));
      }
    }
  };
  src.highest_record = [n]() -> std::uint32_t {
    TableEntry& e = entry_at(n);
    if (e.def.record_length == 0) return 0;
    std::uint64_t c = st().numbered_files.size(e.numero_archivo) / e.def.record_length;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(c, 0x7fffffff));
  };
  src.highest_record_at_opening = [n]() -> std::uint32_t {
    TableEntry& e = entry_at(n);
    if (e.def.record_length == 0) return 0;
    std::uint64_t c = st().numbered_files.size_at_open(e.numero_archivo) / e.def.record_length;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(c, 0x7fffffff));
  };
  TableEntry& e = entry_at(n);
  src.key_length = static_cast<std::uint32_t>(e.def.longest_key());
  src.key_count = static_cast<std::uint32_t>(e.def.key_count);
  return src;
}

bool folder_writable(const std::string& file_path) {
  std::string folder = file_path;
  std::size_t cut = folder.find_last_of('/');
  folder = cut == std::string::npos ? std::string(".") : folder.substr(0, cut + 1);
  return folder_exists(folder) && disk::access(folder.c_str(), W_OK) == 0;
}

// Steps of the opening, named in its failure message.
enum Step { kStepDefinition = 1, kStepRecordFile = 2, kStepKeys = 3, kStepIndex = 4 };

void show_open_failure(const Status& failure, int step, int n, std::string_view nombre, int modo) {
  show_message(std::to_string(failure.number()) + "\t" + std::string(failure.message()) + "\t" + std::to_string(step),
               MessageIcon::Critical,
               "file " + std::to_string(n) + " " + std::string(nombre) + " " + std::to_string(modo));
}

void show_missing(std::string_view nombre) {
  show_message(TextoMensaje(kTextoTabla) + " " + std::string(nombre) + " " + TextoMensaje(kTextoInexistente),
               MessageIcon::Critical);
}

// Brings up the index of table n; false when the table must stay unusable.
bool open_index(int n, TableEntry& e) {
  IndexEngine& engine = process_index_engine();
  engine.set_rebuild_source(TableNo{n}, rebuild_source(n));
  IndexStatus status = send_index({.op = 'O', .table = n, .path = e.ruta_indice}).status;
  if (status == IndexStatus::Missing) {
    // Not there as written: under another spelling, or missing.
    std::string resolved = resolve_path(e.ruta_indice);
    if (resolved != e.ruta_indice) {
      e.ruta_indice = std::move(resolved);
      status = send_index({.op = 'O', .table = n, .path = e.ruta_indice}).status;
    }
  }
  if (status == IndexStatus::Protection) {
    show_message(TextoMensaje(kTextoProteccion), MessageIcon::Critical);
    return false;
  }
  bool create = status != IndexStatus::Ok;
  if (!create && st().tablas.empresa_abierta &&
      st().numbered_files.size_at_open(e.numero_archivo) == 0) {
    create = !send_index({.op = 'M', .table = n}).ok();
  }
  if (!create) return true;
  const int c = e.def.key_count;
  const int m = e.def.longest_key();
  const IndexCommand create_cmd{.op = 'C', .table = n, .path = e.ruta_indice, .key_length = m, .key_count = c};
  status = send_index(create_cmd).status;
  if (status == IndexStatus::Ok) return true;
  if (status == IndexStatus::CreateRefused) {
    if (!folder_writable(e.ruta_indice)) {
      show_message(TextoMensaje(kTextoNombreInvalido) + " " + e.ruta_indice, MessageIcon::Critical);
      GuardarAjuste("DATOS_DIR", "");
    } else {
      show_message(TextoMensaje(kTextoArchivoEnUsoN), MessageIcon::Critical);
    }
    return false;
  }
  show_message(TextoMensaje(kTextoErrorIndexados) + " \r" + plain_number_text(status_number(status)) +
                   command_text(create_cmd) + " " +
                   TextoMensaje(kTextoCreacion),
               MessageIcon::Critical);
  return false;
}

// How many records the record file of table n lacks at its end: numbers
// its index handed out (below the next one) past the file's `records`.
// A file cut at a record boundary, or a record whose number was drawn and
// whose write never reached the file. 0 without an index.
std::uint32_t absent_tail(int n, std::uint64_t records) {
  const std::uint32_t next = process_index_engine().next_record(TableNo{n});
  if (next <= 1 || std::uint64_t{next} - 1 <= records) return 0;
  return static_cast<std::uint32_t>(std::uint64_t{next} - 1 - records);
}

// The highest record number key 1 of table n's index names (a walk of
// every entry: only when numbers were handed out past the file's end).
std::uint32_t highest_named_record(int n) {
  std::uint32_t highest = 0;
  process_index_engine().scan_prefix(
      {.table = TableNo{n}, .key = KeyNo{1}}, {},
      [&](std::string_view, std::int32_t record) {
        if (record > 0) highest = std::max(highest, static_cast<std::uint32_t>(record));
        return true;
      },
      [&] { highest = 0; });
  return highest;
}

// What the opening of table n sees wrong with its record file and index,
// from one fstat and the index header the opening read (no scan): a
// partial record at the end, or an index whose key 1 holds more entries
// (one per live record) than the file has records. Empty when sound.
Status damage_seen(int n, const TableEntry& e, std::uint64_t& size, std::string& damage) {
  damage.clear();
  StatusOr<std::uint64_t> now = st().numbered_files.file_size(e.numero_archivo);
  if (!now.ok()) return std::move(now.status);
  size = now.value;
  const std::uint32_t L = e.def.record_length;
  if (L == 0) return Status::OK();
  if (size % L != 0) {
    damage = std::to_string(size) + " bytes no son un número entero de registros de " + std::to_string(L) +
             " bytes (el último registro está incompleto)";
    return Status::OK();
  }
  const std::uint64_t records = size / L;
  const std::uint64_t entries = process_index_engine().entry_count(TableNo{n});
  if (entries > records) {
    damage = "el índice " + e.ruta_indice + " nombra " + std::to_string(entries) + " registros y el archivo tiene " +
             std::to_string(records) + " (faltan registros: el archivo se ha cortado)";
    return Status::OK();
  }
  if (absent_tail(n, records) > 0) {
    // Numbers were handed out past the file's end: the index may still
    // name a record the file has lost (as many cancelled records as lost
    // live ones leave the counts equal).
    const std::uint32_t named = highest_named_record(n);
    if (named > records) {
      damage = "el índice " + e.ruta_indice + " nombra el registro " + std::to_string(named) +
               " y el archivo tiene " + std::to_string(records) + " (faltan registros: el archivo se ha cortado)";
    }
  }
  return Status::OK();
}

// Fills the absent tail of table n's record file (see absent_tail) with
// cancelled records, so that the numbers the index hands out next follow
// the file's last record and no record of zeros is left between: the index
// names none of the absent records, so nothing is lost. The log says so.
Status fill_absent_tail(int n, const TableEntry& e, std::uint64_t records) {
  const std::uint32_t missing = absent_tail(n, records);
  if (missing == 0) return Status::OK();
  Slots slots;
  prepare_slots(e.def, slots);
  for (int p = 1; p <= e.def.field_count(); ++p) {
    std::string& slot = slots[static_cast<std::size_t>(p)];
    slot.assign(static_cast<std::size_t>(e.def.field(FieldNo{p}).bytes), ' ');
  }
  std::string record;
  encode_record(e.def, slots, record);
  put_cancel_mark(record);
  std::string tail;
  tail.reserve(record.size() * missing);
  for (std::uint32_t i = 0; i < missing; ++i) tail.append(record);
  if (Status s = st().numbered_files.write(e.numero_archivo, records * e.def.record_length, tail.data(), tail.size());
      !s.ok())
    return s;
  show_message(e.ruta_datos + ": faltaban los registros " + std::to_string(records + 1) + " a " +
                   std::to_string(records + missing) +
                   " al final del archivo, que el índice no nombra (nada se ha perdido); se han repuesto como anulados",
               MessageIcon::Information);
  return Status::OK();
}

// Whether the `len` bytes at `pos` of table n's record file hold nothing:
// zeros or blanks only (a stopped writer's extension, never a record's
// data, which a whole-record write puts down at once).
StatusOr<bool> holds_nothing(const TableEntry& e, std::uint64_t pos, std::size_t len) {
  std::string tail(len, '\0');
  std::size_t got = 0;
  if (Status s = st().numbered_files.read(e.numero_archivo, pos, tail.data(), len, &got); !s.ok()) {
    return {.status = std::move(s)};
  }
  return {.value = got == len && tail.find_first_not_of(std::string_view("\0 ", 2)) == std::string::npos};
}

// The damage check of an opening (damage_seen), repairing what loses
// nothing: a partial record at the end that holds nothing is cut off, with
// a message in the log. What a unit of another process is writing can look
// like damage for a moment (its records reach the file at its commit, its
// index entries before): a doubt is looked at again once the company's
// units are done (CompanyReadHold), with the index header read anew.
Status record_file_damage(const CompanyPlace& company, int n, TableEntry& e, std::string& damage) {
  std::uint64_t size = 0;
  if (Status s = damage_seen(n, e, size, damage); !s.ok()) return s;
  const std::uint32_t L0 = e.def.record_length;
  if (damage.empty() && (L0 == 0 || size % L0 != 0 || absent_tail(n, size / L0) == 0)) return Status::OK();
  // The hold waits for the company's units (a lock of the company's unit
  // file), which the platform's lock statement may refuse.
  return guarded([&]() -> Status {
    const CompanyReadHold hold(company.folder, company.code);
    if (e.def.key_count > 0) process_index_engine().first({.table = TableNo{n}, .key = KeyNo{1}});
    if (Status s = damage_seen(n, e, size, damage); !s.ok()) return s;
    const std::uint32_t L = e.def.record_length;
    if (!damage.empty() && L > 0 && size % L != 0) {
      const std::uint64_t whole = size - size % L;
      StatusOr<bool> empty_tail = holds_nothing(e, whole, static_cast<std::size_t>(size % L));
      if (!empty_tail.ok()) return std::move(empty_tail.status);
      if (empty_tail.value) {
        if (Status s = st().numbered_files.truncate(e.numero_archivo, whole); !s.ok()) return s;
        show_message(e.ruta_datos + ": registro incompleto al final (" + std::to_string(size % L) +
                         " bytes sin datos) eliminado; el archivo tiene " + std::to_string(whole / L) + " registros",
                     MessageIcon::Information);
        if (Status s = damage_seen(n, e, size, damage); !s.ok()) return s;
      }
    }
    if (damage.empty() && L > 0 && size % L == 0) return fill_absent_tail(n, e, size / L);
    return Status::OK();
  });
}

}  // namespace

const std::string& TextoMensaje(int numero) {
  ServerState& s = st();
  if (!s.started || s.mensajes.size() <= static_cast<std::size_t>(kTextoTabla)) InicioServidor();
  static const std::string empty;
  if (numero < 0 || static_cast<std::size_t>(numero) >= s.mensajes.size()) return empty;
  return s.mensajes[static_cast<std::size_t>(numero)];
}

std::string index_failure_text(IndexStatus status, const IndexCommand& command) {
  return TextoMensaje(kTextoErrorIndexados) + " " + plain_number_text(status_number(status)) + " " + command_text(command);
}

void show_reindex_notice(std::string_view title, MessageIcon icon) {
  show_message(TextoMensaje(kTextoReindexar) + " " + std::string(title), icon);
}

bool RegistroAnulado(std::string_view record) { return has_cancel_mark(record); }

const ServerState::DefinicionAnalizada& definicion_analizada(const std::string& path, const std::string& bytes) {
  auto& parsed = st().definiciones_leidas[path];
  if (!parsed.def || parsed.bytes != bytes) {
    auto def = std::make_shared<TableDefinition>();
    parsed.bytes = bytes;
    parsed.fields = parse_fields(bytes, *def);
    parsed.keys = parsed.fields.ok() ? load_keys(bytes, *def) : ParseResult{};
    parsed.def = std::move(def);
  }
  return parsed;
}

namespace {

void finish_opening(const CompanyPlace& company, int n, std::string_view nombre, int modo, TableEntry& e);
bool take_back_kept(const CompanyPlace& company, int n, std::string_view nombre, int modo);

void open_table(const CompanyPlace& company, int n, std::string_view nombre, int modo) {
  TableEntry& e = entry_at(n);
  if (!st().started) InicioServidor();
  if (take_back_kept(company, n, nombre, modo)) return;
  // The entry is rebuilt entirely; it is usable only once every step passed.
  e = TableEntry{};
  e.nombre_dado = std::string(nombre);
  e.numero_archivo = file_number(n);
  NumberedFiles& nf = st().numbered_files;

  // 1-2. The definition: fields, then keys.
  std::optional<FileIdentity> def_id;
  const std::string def_path =
      resolve_with_identity(join_path(st().carpeta_programa, std::string(nombre) + ".BVA"), def_id);
  std::optional<std::string> bytes;
  if (Status read = guarded([&] { bytes = read_kept_file(def_path, kMaxDefinitionFile, def_id); }); !read.ok()) {
    show_open_failure(read, kStepDefinition, n, nombre, modo);
    return;
  }
  if (!bytes || bytes->empty()) {
    show_missing(nombre);
    return;
  }
  // The definition parsed before, while its bytes are the same.
  const auto& parsed_before = definicion_analizada(def_path, *bytes);
  e.def = *parsed_before.def;
  const ParseResult parsed = parsed_before.fields;
  if (parsed.problem == DefinitionProblem::NoFields) {
    // Nothing but a header (or less): the definition is an empty stub.
    if (bytes->size() <= static_cast<std::size_t>(kDefinitionRecord)) {
      remove_file(def_path);
    }
    show_missing(nombre);
    return;
  }
  if (!parsed.ok()) {
    e.averia = "definición de tabla dañada " + resolve_path(def_path) + ": " + parsed.detail;
    show_open_failure(platform_status(PlatformError::InvalidCall,
                                      "damaged table definition " + resolve_path(def_path) + ": " + parsed.detail),
                      kStepDefinition, n, nombre, modo);
    return;
  }

  // 3. The record file, created empty when absent. Without a company there
  // is no file to name: a relative "EXTRA.BVD" would land in the current
  // folder (the program folder).
  if (!company.is_open()) {
    show_open_failure(platform_status(PlatformError::PathNotFound,
                                      "no company to open table " + std::string(nombre) + " in"),
                      kStepRecordFile, n, nombre, modo);
    return;
  }
  const std::string base = company.table_base(nombre);
  nf.close(e.numero_archivo);
  Status opened = nf.open_file(e.numero_archivo, base + ".BVD", {FileAccess::ReadWrite, FileShare::Shared, con_totales(n)});
  if (!opened.ok()) {
    e.ruta_datos = resolve_path(base + ".BVD");
    show_open_failure(opened, kStepRecordFile, n, nombre, modo);
    return;
  }
  e.ruta_datos = nf.path(e.numero_archivo);
  e.ruta_indice = normalize_separators(base + ".BVC");  // its spelling is found when it opens
  e.definition_path = def_path;
  e.definition_identity = def_id;

  // 4. Keys, then the index. A bad key record keeps the keys read before
  // it, as the opening goes on.
  const ParseResult keys = parsed_before.keys;
  if (!keys.ok()) {
    show_open_failure(platform_status(PlatformError::InvalidCall,
                                      "damaged key definition in " + resolve_path(def_path) + ": " + keys.detail),
                      kStepKeys, n, nombre, modo);
  }
  finish_opening(company, n, nombre, modo, e);
}

// Steps 4 (the index) to 5 of an opening whose record file is open in e.
void finish_opening(const CompanyPlace& company, int n, std::string_view nombre, int modo, TableEntry& e) {
  if (modo == 1) {
    bool usable = false;
    if (Status s = guarded([&] { usable = open_index(n, e); }); !s.ok()) {
      show_open_failure(s, kStepIndex, n, nombre, modo);
      return;
    }
    if (!usable) return;
  }

  // 4b. Damage: a partial record at the end, an index naming more records
  // than the file holds. Never worked on: the table stays unusable, and
  // using it raises what is wrong.
  if (modo == 1) {
    std::string damage;
    if (Status s = record_file_damage(company, n, e, damage); !s.ok()) damage = s.message();
    if (!damage.empty()) {
      e.averia = e.ruta_datos + ": " + damage;
      show_message(e.averia, MessageIcon::Critical,
                   "file " + std::to_string(n) + " " + std::string(nombre) + " " + std::to_string(modo));
      return;
    }
  }

  // 5. Usable.
  prepare_slots(e.def, e.slots);
  e.buffer.assign(e.def.record_length, ' ');
  std::string five(nombre.substr(0, std::min<std::size_t>(nombre.size(), 5)));
  five.resize(5, ' ');
  e.nombre = five;
}

// This process's id, asked of the system once (again in a forked child).
pid_t own_pid() {
  static pid_t pid = 0;
  static const bool told_of_forks = ::pthread_atfork(nullptr, nullptr, [] { pid = 0; }) == 0;
  if (pid == 0 || !told_of_forks) pid = ::getpid();
  return pid;
}

// The kept table n (keep_tables_open) back in the set, when it was kept
// by this process for the same company and name, and its definition and
// record file are still the files it was opened on, unchanged for the
// definition: then the opening goes on from its index (step 4) as a fresh
// one would, on the record file as it is now. False when there is none or
// it no longer fits (closed): the caller opens afresh.
bool take_back_kept(const CompanyPlace& company, int n, std::string_view nombre, int modo) {
  std::optional<ServerState::KeptTable>& slot = st().kept_tables[static_cast<std::size_t>(n)];
  if (!slot) return false;
  ServerState::KeptTable kept = std::move(*slot);
  slot.reset();
  if (modo != 1 || kept.pid != own_pid() || !company.is_open() || kept.folder != company.folder ||
      kept.code != company.code || kept.entry.nombre_dado != nombre) {
    return false;
  }
  std::optional<FileIdentity> def_id;
  const std::string def_path =
      resolve_with_identity(join_path(st().carpeta_programa, std::string(nombre) + ".BVA"), def_id);
  if (!def_id || def_path != kept.entry.definition_path || def_id != kept.entry.definition_identity) return false;
  NumberedFiles& nf = st().numbered_files;
  nf.close(kept.entry.numero_archivo);
  if (!nf.take_back(kept.entry.numero_archivo, kept.file)) return false;
  TableEntry& e = entry_at(n);
  e = std::move(kept.entry);
  e.nombre.clear();  // usable only once the opening's last steps passed
  e.averia.clear();
  finish_opening(company, n, nombre, modo, e);
  return true;
}

}  // namespace

void keep_tables_open(const CompanyPlace& company, std::span<const int> tablas) {
  NumberedFiles& nf = st().numbered_files;
  for (const int n : tablas) {
    if (n < 0 || n >= kTableNumbers || !TablaAbierta(TableNo{n})) continue;
    TableEntry& e = entry_at(n);
    if (!e.averia.empty() || !e.definition_identity) continue;
    NumberedFiles::Kept file = nf.keep(e.numero_archivo);
    ServerState::KeptTable kept{.pid = own_pid(), .folder = company.folder, .code = company.code,
                                .entry = std::move(e), .file = std::move(file)};
    e = TableEntry{};
    st().kept_tables[static_cast<std::size_t>(n)] = std::move(kept);
  }
}

void close_kept_tables() noexcept {
  for (auto& kept : st().kept_tables) kept.reset();
}

Status AbrirTabla(const CompanyPlace& company, TableNo table, std::string_view nombre, int modo) {
  if (Status s = raw_entry(table.value).status; !s.ok()) return s;
  return guarded([&] { open_table(company, table.value, nombre, modo); });
}

bool TablaAbierta(TableNo table) {
  const int n = table.value;
  if (n < 0 || n >= kTableNumbers) return false;
  const TableEntry& e = st().tablas.tablas[static_cast<std::size_t>(n)];
  return !e.nombre.empty() && st().numbered_files.is_open(e.numero_archivo);
}

const std::string& AveriaTabla(TableNo table) {
  const int n = table.value;
  static const std::string none;
  if (n < 0 || n >= kTableNumbers) return none;
  return st().tablas.tablas[static_cast<std::size_t>(n)].averia;
}

Status RechazarTablaAveriada(TableNo n) {
  const std::string& damage = AveriaTabla(TableNo{n});
  if (damage.empty()) return Status::OK();
  return platform_status(PlatformError::PathFileAccess, damage);
}

StatusOr<TableEntry*> Tabla(TableNo table) {
  const int n = table.value;
  StatusOr<TableEntry*> found = raw_entry(n);
  if (!found.ok()) return found;
  const TableEntry& e = *found.value;
  if (e.nombre.empty() || !st().numbered_files.is_open(e.numero_archivo)) {
    Status refused = RechazarTablaAveriada(TableNo{n});
    if (refused.ok()) {
      refused = runtime_status(kErrorBadFileNumber, "table " + std::to_string(n) +
                                                        (e.nombre_dado.empty() ? std::string(" is not open")
                                                                               : " (" + e.nombre_dado + ") is not open"));
    }
    return {.status = std::move(refused)};
  }
  return found;
}

StatusOr<std::string*> Campo(TableNo n, FieldNo p) {
  StatusOr<TableEntry*> e = Tabla(n);
  if (!e.ok()) return {.status = std::move(e.status)};
  if (Status s = check_position(*e.value, p.value); !s.ok()) return {.status = std::move(s)};
  return {.value = &e.value->slots[static_cast<std::size_t>(p.value)]};
}

StatusOr<std::int32_t> RegistrosTabla(TableNo n) {
  StatusOr<TableEntry*> found = Tabla(n);
  if (!found.ok()) return {.status = std::move(found.status)};
  const TableEntry& e = *found.value;
  if (e.def.record_length == 0) return {.value = 0};
  StatusOr<std::uint64_t> size = st().numbered_files.file_size(e.numero_archivo);
  if (!size.ok()) return {.status = std::move(size.status)};
  return {.value = static_cast<std::int32_t>(std::min<std::uint64_t>(size.value / e.def.record_length, 0x7fffffff))};
}

namespace {

// Table n's entry with field position p checked.
StatusOr<TableEntry*> entry_with_field(TableNo n, int p) {
  StatusOr<TableEntry*> e = Tabla(n);
  if (e.ok()) e.status = check_position(*e.value, p);
  return e;
}

// Record r of table n into the table's record buffer, and decoded into the
// slots (LeerRegistro).
Status read_record(TableEntry& e, std::int32_t r) {
  Status s = st().numbered_files.read(e.numero_archivo, record_pos(e, r), e.buffer.data(), e.buffer.size());
  if (!s.ok()) return s;
  return codec_status([&] { decode_record(e.def, e.buffer, e.slots); });
}

// The slots of table n encoded and written as record r (GrabarRegistro).
Status write_record(TableEntry& e, std::int32_t r) {
  if (r <= 0) return record_number_refused(r);
  if (Status s = codec_status([&] { encode_record(e.def, e.slots, e.buffer); }); !s.ok()) return s;
  return st().numbered_files.write(e.numero_archivo, record_pos(e, r), e.buffer.data(), e.buffer.size());
}

}  // namespace

Status LeerRegistro(TableNo n, RecordNo r) {
  if (r.value <= 0) return Status::OK();
  StatusOr<TableEntry*> e = Tabla(n);
  if (!e.ok()) return std::move(e.status);
  return read_record(*e.value, r.value);
}

Status LeerRegistroTexto(TableNo n, RecordNo r) {
  if (r.value <= 0) return Status::OK();
  StatusOr<TableEntry*> found = Tabla(n);
  if (!found.ok()) return std::move(found.status);
  TableEntry& e = *found.value;
  int last = std::min(15, e.def.field_count());
  std::size_t total = 0;
  for (int p = 1; p <= last; ++p) total += e.slots[static_cast<std::size_t>(p)].size();
  std::string bytes(total, '\0');
  Status s = st().numbered_files.read(e.numero_archivo, record_pos(e, r.value), bytes.data(), bytes.size());
  if (!s.ok()) return s;
  std::size_t at = 0;
  for (int p = 1; p <= last; ++p) {
    std::string& slot = e.slots[static_cast<std::size_t>(p)];
    std::size_t len = slot.size();
    slot.assign(bytes, at, len);
    at += len;
  }
  return Status::OK();
}

Status LeerRegistroCrudo(TableNo n, RecordNo r) {
  if (r.value <= 0) return Status::OK();
  StatusOr<TableEntry*> found = Tabla(n);
  if (!found.ok()) return std::move(found.status);
  TableEntry& e = *found.value;
  return st().numbered_files.read(e.numero_archivo, record_pos(e, r.value), e.buffer.data(), e.buffer.size());
}

StatusOr<std::string_view> BytesCampo(TableNo n, FieldNo p) {
  StatusOr<TableEntry*> e = entry_with_field(n, p.value);
  if (!e.ok()) return {.status = std::move(e.status)};
  const FieldDef& f = e.value->def.field(p);
  return {.value = std::string_view(e.value->buffer).substr(f.offset, static_cast<std::size_t>(f.bytes))};
}

StatusOr<double> ValorCampo(TableNo n, FieldNo p) {
  StatusOr<TableEntry*> e = entry_with_field(n, p.value);
  if (!e.ok()) return {.status = std::move(e.status)};
  const FieldDef& f = e.value->def.field(p);
  return {.value = field_number(f, e.value->buffer.data() + f.offset)};
}

namespace {

// Reads the bytes of field `field` of record `record` of `e` straight from
// its file into `out` (as many as `out` holds).
Status read_stored_field(const TableEntry& e, RecordNo record, FieldNo field, char* out, std::size_t size) {
  const FieldDef& f = e.def.field(field);
  if (record.value <= 0) return record_number_refused(record.value);
  return st().numbered_files.read(e.numero_archivo, record_pos(e, record.value) + f.offset, out, size);
}

}  // namespace

Status LeerCampoTexto(TableNo table, RecordNo record, FieldNo field, std::string& texto) {
  StatusOr<TableEntry*> e = entry_with_field(table, field.value);
  if (!e.ok()) return std::move(e.status);
  std::string bytes(static_cast<std::size_t>(e.value->def.field(field).bytes), '\0');
  if (Status s = read_stored_field(*e.value, record, field, bytes.data(), bytes.size()); !s.ok()) return s;
  texto = std::move(bytes);
  return Status::OK();
}

Status LeerCampoDoble(TableNo table, RecordNo record, FieldNo field, double& valor) {
  StatusOr<TableEntry*> e = entry_with_field(table, field.value);
  if (!e.ok()) return std::move(e.status);
  char bytes[8];
  if (Status s = read_stored_field(*e.value, record, field, bytes, sizeof bytes); !s.ok()) return s;
  valor = DobleDeTexto(std::string_view(bytes, sizeof bytes));
  return Status::OK();
}

Status GrabarRegistro(TableNo n, RecordNo r) {
  StatusOr<TableEntry*> e = Tabla(n);
  if (!e.ok()) return std::move(e.status);
  return write_record(*e.value, r.value);
}

namespace {

// The byte range of fields first..last of record r of `e` (RangoRegistro).
StatusOr<RangoBloqueo> record_range(const TableEntry& e, std::int32_t r, int a, int b) {
  if (r <= 0) return {.status = record_number_refused(r)};
  int count = e.def.field_count();
  if (a == 0) {
    a = 1;
    b = count;
  } else if (b == 0) {
    b = a;
  }
  if (Status s = check_position(e, a); !s.ok()) return {.status = std::move(s)};
  if (Status s = check_position(e, b); !s.ok()) return {.status = std::move(s)};
  if (b < a) std::swap(a, b);
  std::uint64_t base = record_pos(e, r);
  return {.value = {base + e.def.offset(a), static_cast<std::uint64_t>(e.def.offset(b + 1) - e.def.offset(a))}};
}

// Locks / unlocks fields first..last of a record (RangoRegistro's range).
Status lock_fields(const TableEntry& e, std::int32_t r, int first = 0, int last = 0) {
  StatusOr<RangoBloqueo> range = record_range(e, r, first, last);
  if (!range.ok()) return std::move(range.status);
  // A wait finishes a held index change first (ServerState()).
  return st().numbered_files.lock(e.numero_archivo, range.value.inicio, range.value.longitud);
}

Status unlock_fields(const TableEntry& e, std::int32_t r, int first = 0, int last = 0) {
  StatusOr<RangoBloqueo> range = record_range(e, r, first, last);
  if (!range.ok()) return std::move(range.status);
  return st().numbered_files.unlock(e.numero_archivo, range.value.inicio, range.value.longitud);
}

// A record lock held for a scope when `held`; its release's failure is
// the scope's outcome when nothing failed before it.
Status unlock_after(const TableEntry& e, std::int32_t r, bool held, Status outcome) {
  if (!held) return outcome;
  Status unlocked = unlock_fields(e, r);
  return outcome.ok() ? std::move(unlocked) : std::move(outcome);
}

// GrabarCampo on an entry whose position p is checked.
Status write_field(TableEntry& e, std::int32_t r, int p, std::string_view texto) {
  if (r <= 0) return record_number_refused(r);
  const FieldDef& f = e.def.field(FieldNo{p});
  std::string& slot = e.slots[static_cast<std::size_t>(p)];
  char bytes[100];
  // The text is encoded before the slot changes.
  if (Status s = codec_status([&] { encode_field(f, texto, bytes); }); !s.ok()) return s;
  if (f.kind == FieldKind::Text) {
    std::size_t len = static_cast<std::size_t>(f.bytes);
    slot.assign(texto.substr(0, std::min(texto.size(), len)));
    slot.resize(len, ' ');
  } else {
    slot.assign(texto);
  }
  return st().numbered_files.write(e.numero_archivo, record_pos(e, r) + f.offset, bytes,
                                   static_cast<std::size_t>(f.bytes));
}

Status write_field_number(TableEntry& e, std::int32_t r, int p, double v) {
  if (r <= 0) return record_number_refused(r);
  const FieldDef& f = e.def.field(FieldNo{p});
  if (f.kind != FieldKind::Double || f.bytes != 8) {
    char text[kNumberTextMax];
    const std::size_t len = slot_number_text(v, 17, text);
    return write_field(e, r, p, std::string_view(text, len));
  }
  if (v == 0) v = 0;  // as its text "0" gives it: no negative zero
  char bytes[8];
  std::memcpy(bytes, &v, 8);
  return st().numbered_files.write(e.numero_archivo, record_pos(e, r) + f.offset, bytes, 8);
}

// Writes the slots of `e` as record r, keeping the file's bytes of the
// fields at positions `kept`, under a lock of the whole record while a
// company is open.
Status grabar_conservando(TableEntry& e, std::int32_t r, std::span<const FieldNo> kept) {
  const bool lock = st().tablas.empresa_abierta;
  if (lock) {
    if (Status s = lock_fields(e, r); !s.ok()) return s;
  }
  std::string now(e.buffer.size(), '\0');
  auto write = [&]() -> Status {
    if (Status s = codec_status([&] { encode_record(e.def, e.slots, e.buffer); }); !s.ok()) return s;
    NumberedFiles& nf = st().numbered_files;
    if (Status s = nf.read(e.numero_archivo, record_pos(e, r), now.data(), now.size()); !s.ok()) return s;
    for (const FieldNo p : kept) {
      if (p.value < 1 || p.value > e.def.field_count()) continue;
      const FieldDef& f = e.def.field(p);
      std::memcpy(e.buffer.data() + f.offset, now.data() + f.offset, static_cast<std::size_t>(f.bytes));
    }
    return nf.write(e.numero_archivo, record_pos(e, r), e.buffer.data(), e.buffer.size());
  };
  return unlock_after(e, r, lock, write());
}

}  // namespace

StatusOr<std::int32_t> AltaRegistro(TableNo n) { return AltaRegistroConservando(TableNo{n}, {}); }

StatusOr<std::int32_t> AltaRegistroConservando(TableNo table, std::span<const FieldNo> kept) {
  const int n = table.value;
  StatusOr<TableEntry*> found = Tabla(table);
  if (!found.ok()) return {.status = std::move(found.status)};
  TableEntry* e = found.value;
  const SlotKeys keys = slot_keys(*e);
  const IndexCommand command = keys_command('I', n, 0, keys.span());
  IndexChangeHold hold;  // nobody finds the keys before the record is written
  IndexResult result = send_index(command);
  TableRegistry& reg = st().tablas;
  if (result.status == IndexStatus::Reorganise && reg.empresa_abierta && reg.reabrir_tablas_empresa) {
    Slots copy = e->slots;
    st().numbered_files.close_all();
    send_index({.op = 'K'});
    if (Status s = reg.reabrir_tablas_empresa(); !s.ok()) return {.status = std::move(s)};
    found = Tabla(table);  // fails when the reopening left it closed
    if (!found.ok()) return {.status = std::move(found.status)};
    e = found.value;
    if (e->slots.size() == copy.size()) e->slots = std::move(copy);
    result = send_index(command);
  }
  if (Status s = disk_refusal(result.status, *e); !s.ok()) return {.status = std::move(s)};
  const std::int32_t record = result.record.value;
  if (result.ok() && record > 0) {
    Status written = kept.empty() ? write_record(*e, record) : grabar_conservando(*e, record, kept);
    if (!written.ok()) return {.status = std::move(written)};
    return {.value = record};
  }
  show_index_failure(result.status, command);
  return {.value = 0};
}

Status AnularRegistro(TableNo table, RecordNo record) {
  const int n = table.value;
  const std::int32_t r = record.value;
  if (r <= 0) return Status::OK();
  StatusOr<TableEntry*> found = Tabla(table);
  if (!found.ok()) return std::move(found.status);
  TableEntry& e = *found.value;
  const bool lock = st().tablas.empresa_abierta;
  if (lock) {
    if (Status s = lock_fields(e, r); !s.ok()) return s;
  }
  auto cancel = [&]() -> Status {
    if (Status s = read_record(e, r); !s.ok()) return s;
    const SlotKeys keys = slot_keys(e);
    IndexChangeHold hold;  // the keys go when the record is cancelled
    const IndexStatus removed = send_index(keys_command('D', n, r, keys.span())).status;
    if (Status s = disk_refusal(removed, e); !s.ok()) return s;
    if (removed != IndexStatus::Ok) {
      show_reindex_notice(TituloTabla(table).value, MessageIcon::Critical);
    }
    for (int p = 1; p <= e.def.field_count(); ++p) {
      std::string& slot = e.slots[static_cast<std::size_t>(p)];
      slot.assign(slot.size(), ' ');
    }
    if (Status s = write_record(e, r); !s.ok()) return s;
    const std::size_t len = std::min<std::size_t>(kCancelMark.size(), e.def.record_length);
    return st().numbered_files.write(e.numero_archivo, record_pos(e, r), kCancelMark.data(), len);
  };
  return unlock_after(e, r, lock, cancel());
}

StatusOr<RangoBloqueo> RangoRegistro(TableNo table, RecordNo record, FieldNo first, FieldNo last) {
  StatusOr<TableEntry*> e = Tabla(table);
  if (!e.ok()) return {.status = std::move(e.status)};
  return record_range(*e.value, record.value, first.value, last.value);
}

Status GrabarCampo(TableNo table, RecordNo record, FieldNo field, std::string_view texto) {
  StatusOr<TableEntry*> e = entry_with_field(table, field.value);
  if (!e.ok()) return std::move(e.status);
  return write_field(*e.value, record.value, field.value, texto);
}

Status GrabarCampoDoble(TableNo table, RecordNo record, FieldNo field, double v) {
  StatusOr<TableEntry*> e = entry_with_field(table, field.value);
  if (!e.ok()) return std::move(e.status);
  return write_field_number(*e.value, record.value, field.value, v);
}

Status BloquearRegistro(TableNo table, RecordNo record, FieldNo first, FieldNo last) {
  StatusOr<TableEntry*> e = Tabla(table);
  if (!e.ok()) return std::move(e.status);
  return lock_fields(*e.value, record.value, first.value, last.value);
}

Status DesbloquearRegistro(TableNo table, RecordNo record, FieldNo first, FieldNo last) {
  StatusOr<TableEntry*> e = Tabla(table);
  if (!e.ok()) return std::move(e.status);
  return unlock_fields(*e.value, record.value, first.value, last.value);
}

StatusOr<std::string> TextoClaves(TableNo n) {
  StatusOr<TableEntry*> e = Tabla(n);
  if (!e.ok()) return {.status = std::move(e.status)};
  const SlotKeys keys = slot_keys(*e.value);
  std::string out;
  for (const std::string_view k : keys.span()) {
    out += '\\';
    out.append(k);
  }
  return {.value = std::move(out)};
}

namespace {

bool field_in_key(const TableEntry& e, int p) {
  for (int k = 1; k <= e.def.key_count; ++k) {
    const KeyDef& key = e.def.keys[static_cast<std::size_t>(k)];
    if (key.segment_count == 0) return false;
    for (int s = 0; s < key.segment_count; ++s) {
      if (key.segments[static_cast<std::size_t>(s)].position == p) return true;
    }
  }
  return false;
}

}  // namespace

StatusOr<bool> CampoEnClave(TableNo n, FieldNo field) {
  StatusOr<TableEntry*> e = Tabla(n);
  if (!e.ok()) return {.status = std::move(e.status)};
  return {.value = field_in_key(*e.value, field.value)};
}

namespace {

// CambiarCampo on an entry whose position p is checked.
Status change_field(TableEntry& e, TableNo table, std::int32_t r, int p, std::string_view texto) {
  const int n = table.value;
  IndexChangeHold hold;  // moved keys show with the field that moved them
  if (field_in_key(e, p)) {
    if (Status s = read_record(e, r); !s.ok()) return s;
    Slots w = e.slots;
    std::string& wp = w[static_cast<std::size_t>(p)];
    if (e.def.field(FieldNo{p}).kind == FieldKind::Text) {
      std::size_t len = wp.size();
      wp.assign(texto.substr(0, std::min(texto.size(), len)));
      wp.resize(len, ' ');
    } else {
      wp.assign(texto);
    }
    for (int k = 1; k <= e.def.key_count; ++k) {
      const KeyDef& key = e.def.keys[static_cast<std::size_t>(k)];
      bool changes = false;
      for (int s = 0; s < key.segment_count && !changes; ++s) {
        std::size_t q = static_cast<std::size_t>(key.segments[static_cast<std::size_t>(s)].position);
        changes = e.slots[q] != w[q];
      }
      if (!changes) continue;
      std::string old_key;
      std::string new_key;
      fill_key(e.def, k, e.slots, old_key);
      fill_key(e.def, k, w, new_key);
      const IndexCommand command{.op = 'R', .key = k, .table = n, .record = r, .value = old_key, .new_value = new_key};
      const IndexStatus status = send_index(command).status;
      if (Status s = disk_refusal(status, e); !s.ok()) return s;
      if (status != IndexStatus::Ok) {
        show_message(TextoMensaje(kTextoErrorIndexados) + " " + plain_number_text(status_number(status)) +
                         command_text(command),
                     MessageIcon::Critical);
        show_reindex_notice(TituloTabla(table).value, MessageIcon::Exclamation);
      }
    }
  }
  return write_field(e, r, p, texto);
}

}  // namespace

Status CambiarCampo(TableNo table, RecordNo record, FieldNo field, std::string_view texto) {
  StatusOr<TableEntry*> e = entry_with_field(table, field.value);
  if (!e.ok()) return std::move(e.status);
  return change_field(*e.value, table, record.value, field.value, texto);
}

StatusOr<int> LongitudClaves(TableNo n, int& c) {
  StatusOr<TableEntry*> e = raw_entry(n.value);
  if (!e.ok()) return {.status = std::move(e.status)};
  c = e.value->def.key_count;
  return {.value = e.value->def.longest_key()};
}

std::string TituloDefinicion(std::string_view path) {
  std::optional<std::string> bytes;
  try {
    bytes = read_small_file(std::string(path), kMaxDefinitionFile);
  } catch (const AutomationError&) {
    return {};
  }
  if (!bytes || bytes->size() < 9) return {};
  return utf8(title_case(std::string_view(*bytes).substr(8, 23)));
}

StatusOr<std::string> TituloTabla(TableNo n) {
  StatusOr<TableEntry*> e = raw_entry(n.value);
  if (!e.ok()) return {.status = std::move(e.status)};
  return {.value = TituloDefinicion(definition_path(e.value->nombre_dado))};
}

std::vector<std::string> NombresCampos(std::string_view nombre) {
  std::vector<std::string> names;
  const bool full_path = !nombre.empty() && (nombre[0] == '/' || nombre[0] == '\\');
  std::optional<std::string> bytes = read_small_file(
      full_path ? normalize_separators(std::string(nombre) + ".BVA") : definition_path(nombre), kMaxDefinitionFile);
  if (!bytes || bytes->size() < 2) return names;
  int count = std::min(two_digit_value((*bytes)[0], (*bytes)[1]), kMaxFields);
  for (int k = 1; k <= count; ++k) {
    std::size_t at = static_cast<std::size_t>(kDefinitionRecord * k + 8);
    std::string name(23, ' ');
    if (at < bytes->size()) {
      std::string_view have = std::string_view(*bytes).substr(at, 23);
      name.replace(0, have.size(), have);
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace brivane
