/*
 * Reads and writes the records of one table file through its parsed definition. Open parses the
 * ".BVA" definition, opens or creates the record file, checks its size and claims an index-engine
 * slot for keyed tables. ensure_selection builds the selected record numbers lazily, through the
 * index or by a block scan, sorts them if asked, and the cursor walks them. Reads come from a
 * cache of selected records or a forward read-ahead window. Edits are staged in edit_ and written
 * by update_record, which keeps index keys and long-text references in step. Public calls wrap
 * their work in guarded.
 */
#include "store/table_reader.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "platform/message_log.h"
#include "platform/retry.h"
#include "platform/stat_cache.h"
#include "store/filter_dates.h"
#include "store/filter_parser.h"
#include "store/index_engine.h"
#include "store/kept_files.h"
#include "store/number_text.h"
#include "store/platform_status.h"
#include "store/record_codec.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "store/settings.h"
#include "store/table_reader_keys.h"

namespace brivane {

namespace {

// Index-engine slots from this number up to IndexEngine::kMaxTables belong to table readers, and
// each slot in use is one bit of ServerState::lectores_tablas.
constexpr int kFirstReaderTable = 16;
// Scans read about 1 MiB at a time, rounded down to whole records and never less than one record.
constexpr std::size_t kScanBlock = std::size_t{1} << 20;
constexpr std::size_t kWindowBytes = std::size_t{256} << 10;
// The longest read-ahead of a reader that keeps it from one operation to
// the next: such a walk (entry after entry in date order) steps through
// the file with gaps, and a long run would mostly read records it skips.
constexpr std::size_t kKeptWindowBytes = std::size_t{8} << 10;
// The cache of selected records' bytes stops growing at 4 MiB. Records taken after that are still
// selected, but their bytes are read again when they are visited.
constexpr std::size_t kKeepBytes = std::size_t{4} << 20;
// Records the first read-ahead of a forward walk takes.
constexpr std::uint64_t kFirstAhead = 4;
// Byte locked while a record is appended to a table without keys.
constexpr std::uint64_t kAppendLockByte = 0x7ffffffffffffff0ULL;

[[noreturn]] void invalid(std::string_view detail) { raise_platform(PlatformError::InvalidCall, detail); }

// Only blanks and tabs are trimmed, at both ends.
std::string trim_text(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::string text_of(const Variant& v) {
  if (v.is_empty() || v.is_null() || v.is_missing()) return {};
  return v.to_text();
}

// Empty, null and missing values count as 0. Text goes through leading_value and every other kind
// through to_double.
double number_of(const Variant& v) {
  if (v.is_empty() || v.is_null() || v.is_missing()) return 0;
  if (const std::string* t = v.text_if()) return leading_value(*t);
  return v.to_double();
}

// The definition file's bytes, read as the record layer reads them.
std::string read_definition(const std::string& path, const std::string& name, const std::optional<FileIdentity>& id) {
  // The file is read whole, up to kMaxDefinitionFile bytes, and checked against the identity taken
  // when its path was resolved. A file that cannot be read is reported as the table not existing.
  std::optional<std::string> bytes = read_kept_file(path, kMaxDefinitionFile, id);
  if (!bytes) raise_platform(PlatformError::FileNotFound, "TABLA " + name + " inexistente (" + path + ")");
  return std::move(*bytes);
}

const RetryPolicy& retry_rule() { return server_state().numbered_files.retry_policy(); }

// The value of a file statement, its failure raised: for the reader's
// selection and cursor code, which still raises (caught at the public
// calls).
template <class T>
T value_or_raised(StatusOr<T> result) {
  raise_if_platform_failure(result.status);
  return std::move(result.value);
}

}  // namespace

TableReader::TableReader() = default;

// A destructor must not throw, so any failure while closing is swallowed here.
TableReader::~TableReader() {
  try {
    close_file();
  } catch (...) {
  }
}

// A table counts as indexed only when its definition has keys and Open claimed a slot for it. The
// web-only build never uses an index.
bool TableReader::indexed() const {
#ifdef BRIVANE_WEB_ONLY
  return false;
#else
  return def_ && def_->key_count > 0 && slot_ >= 0;
#endif
}

void TableReader::require_open() const {
  if (!file_.is_open()) raise_platform(PlatformError::ObjectNotSet, "el lector de tablas no tiene ningún archivo abierto");
}

Status TableReader::Open(std::string_view path, std::string_view /*options*/, std::int32_t* /*flags*/) {
  return guarded([&] { open_file(path); });
}

void TableReader::open_file(std::string_view path) {
  // Any previous table is closed first, which frees its index slot before a new one is sought.
  close_file();
  const std::string given = normalize_separators(path);
  const std::size_t slash = given.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : given.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? given : given.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  // The stem's last two characters are the table code and the rest names the definition:
  // "ABC01.DAT" gives name "ABC" and code "01". A stem shorter than 3 characters is refused.
  if (stem.size() < 3) invalid("nombre de archivo de tabla no válido: " + given);
  const std::string name = stem.substr(0, stem.size() - 2);
  const std::string code = stem.substr(stem.size() - 2);

  // The definition first: nothing is created or written when it is bad.
  std::string program = server_state().carpeta_programa;
  // When the program folder read at start-up is blank, it is read from the settings again at every
  // open.
  if (trim_text(program).empty()) program = LeerCarpetaPrograma();
  std::optional<FileIdentity> def_id;
  const std::string def_path = resolve_with_identity(join_path(program, name + ".BVA"), def_id);
  const std::string def_bytes = read_definition(def_path, name, def_id);
  // Parsed once while the file holds the same bytes, as the record layer
  // parses it; a definition whose keys are bad is refused as a whole.
  const auto& parse = definicion_analizada(def_path, def_bytes);
  // A field problem takes precedence over a key problem; the key result is looked at only when the
  // fields parse.
  const ParseResult parsed = parse.fields.ok() ? parse.keys : parse.fields;
  std::shared_ptr<const TableDefinition> def = parse.def;
  // NoFields is reported as the table not being found, not as a damaged definition.
  if (parsed.problem == DefinitionProblem::NoFields)
    raise_platform(PlatformError::FileNotFound, "TABLA " + name + " inexistente (" + def_path + " sin campos)");
  if (!parsed.ok())
    raise_platform(PlatformError::PathFileAccess, "definición dañada " + def_path + ": " + parsed.detail);
  // A record length of 0 would make the size check below divide by zero.
  if (def->record_length == 0) raise_platform(PlatformError::PathFileAccess, "definición sin bytes: " + def_path);

  // The record file at its remembered spelling; when that is gone (removed,
  // or renamed to another case), at its spelling found afresh.
  std::string real = resolve_path(given);
  File records;
  bool writable = true;
  // A file that cannot be opened for writing (permissions or a read-only mount) is opened
  // read-only instead, and writable_ later makes every write fail with PermissionDenied.
  const auto open_existing = [&] {
    int e = records.open(real, File::Mode::ReadWrite);
    writable = true;
    if (e == EACCES || e == EROFS || e == EPERM) {
      e = records.open(real, File::Mode::ReadOnly);
      writable = false;
    }
    return e;
  };
  int err = open_existing();
  // A missing file at the remembered spelling triggers one fresh resolve, and the open is retried
  // only when that gives a different spelling.
  if (err == ENOENT) {
    if (std::string fresh = resolve_path_afresh(given); fresh != real) {
      real = std::move(fresh);
      err = open_existing();
    }
  }
  // When the file is still missing it is created, but only if its folder exists; a missing folder
  // is reported as the open failing with ENOENT.
  if (err == ENOENT) {
    if (!folder.empty() && !folder_exists(resolve_path(folder))) raise_io(ENOENT, "open", real);
    err = records.open(real, File::Mode::ReadWriteCreate);
    writable = true;
  }
  if (err != 0) raise_io(err, "open", real);
  // One fstat tells what the file is, which file and its size.
  const std::optional<FileIdentity> identity = records.identity();
  if (!identity) raise_platform(PlatformError::PathFileAccess, "no es un archivo de registros: " + real);
  const std::uint64_t size = identity->size;
  // A size that is not a whole number of records means the definition does not fit the file: 1000
  // bytes of 64-byte records leave 40 over.
  if (size % def->record_length != 0) {
    raise_platform(PlatformError::PathFileAccess,
                   real + " no es un archivo de registros de " + name + ": " + std::to_string(size) +
                       " bytes no son un número entero de registros de " +
                       std::to_string(def->record_length) + " bytes");
  }

  // Only tables with keys claim a slot: the lowest free bit at or above kFirstReaderTable. When
  // none is free the open fails and the reader stays closed.
  int slot = -1;
  if (def->key_count > 0) {
    std::uint64_t& used = server_state().lectores_tablas;
    for (int n = kFirstReaderTable; n < IndexEngine::kMaxTables; ++n) {
      if (!(used >> n & 1u)) {
        slot = n;
        used |= std::uint64_t{1} << n;
        break;
      }
    }
    if (slot < 0) raise_runtime(kErrorTooManyFiles, "demasiados lectores de tablas abiertos");
  }

  file_ = std::move(records);
  given_path_ = std::string(path);
  definition_path_ = def_path;
  definition_identity_ = def_id;
  file_device_ = identity->device;
  file_inode_ = identity->inode;
  writable_ = writable;
  def_ = std::move(def);
  named_positions_.clear();
  // The table's name as its definition file spells it.
  const std::string def_file = def_path.substr(def_path.rfind('/') + 1);
  // The name is taken from the resolved definition file without its 4-character extension, so it
  // keeps the spelling found on disk. The name taken from the given path serves only when that
  // file name is too short.
  name_ = def_file.size() > 4 ? def_file.substr(0, def_file.size() - 4) : name;
  code_ = code;
  path_ = real;
  const std::size_t real_slash = real.rfind('/');
  const std::string real_folder = real_slash == std::string::npos ? std::string() : real.substr(0, real_slash + 1);
  const std::string real_file = real_slash == std::string::npos ? real : real.substr(real_slash + 1);
  const std::size_t real_dot = real_file.rfind('.');
  const std::string real_stem = real_dot == std::string::npos ? real_file : real_file.substr(0, real_dot);
  // The index's spelling is found when the index is first needed: a
  // selection from a table without records needs none.
  index_request_ = real_folder + real_stem + ".BVC";
  index_path_.clear();
  memo_ = std::make_unique<MemoFile>(real_folder + real_stem + ".BVM");
  length_ = def_->record_length;
  // The count is clamped to 0x7fffffff so that it fits the 32-bit signed record numbers.
  records_at_opening_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / length_, 0x7fffffff));
  slot_ = slot;
  slot_open_ = false;
  filter_expr_ = {};
  filter_ = {};
  sort_position_ = 0;
  selection_valid_ = false;
  // pending_ makes the first read or move build the selection and place the cursor.
  pending_ = true;
  current_ = 0;
  cursor_ = kNoCursor;
}

Status TableReader::Refresh() {
  return guarded([&] {
    require_open();
    discard_edit();
    // The table counts as unchanged only when the definition keeps the identity it was parsed
    // with, the record file has the same device and inode, and its size is still whole records.
    // Anything else reopens the table.
    const std::optional<FileIdentity> definition = FileIdentity::of_path(definition_path_);
    const std::optional<FileIdentity> records = FileIdentity::of_path(path_);
    const bool same = definition && definition == definition_identity_ && records &&
                      records->device == file_device_ && records->inode == file_inode_ &&
                      records->size % length_ == 0;
    if (!same) {
      // Opened again as Open opens, filter and order kept.
      FilterExpr expr = std::move(filter_expr_);
      const int sort = sort_position_;
      const std::string given = given_path_;
      open_file(given);
      filter_ = bind_filter(expr, *def_, named_position());
      filter_expr_ = std::move(expr);
      sort_position_ = sort <= def_->field_count() ? sort : 0;
      return;
    }
    // With keep_read_ahead_, the read-ahead state survives only when unchanged_mark reports the
    // same non-zero mark as before. Otherwise the window is dropped and the next walk starts from
    // one record.
    const std::uint64_t mark = keep_read_ahead_ ? unchanged_mark(path_.c_str()) : 0;
    if (mark == 0 || mark != unchanged_since_) {
      window_count_ = 0;
      last_read_ = 0;
      ahead_ = 0;
    }
    unchanged_since_ = mark;
    kept_.clear();
    kept_bytes_.clear();
    // The size just taken is marked fresh, so the next ensure_selection uses it instead of asking
    // the file again.
    known_total_ = records->size / length_;
    total_fresh_ = true;
    records_at_opening_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(known_total_, 0x7fffffff));
    // A new MemoFile on the same path drops whatever the old one held.
    memo_ = std::make_unique<MemoFile>(memo_->path());
    index_unusable_ = false;
    selection_.clear();
    invalidate_selection();
    current_ = 0;
    cursor_ = kNoCursor;
  });
}

StatusOr<IndexResult> TableReader::WalkIndex(const std::function<IndexResult(IndexEngine&, TableNo)>& walk) {
  return guarded_value([&] {
    require_open();
    if (!indexed()) invalid("la tabla " + name_ + " no tiene claves");
    // on_engine opens the index on first use, and opens it once more if a "K" closed it in the
    // meantime.
    return on_engine([&] { return walk(process_index_engine(), TableNo{slot_}); });
  });
}

StatusOr<std::string_view> TableReader::StoredRecord(std::uint32_t r) {
  return guarded_value([&] {
    require_open();
    const char* bytes = record_bytes(r);
    // Record 0 and records past the end give an empty view, not an error. The view points into the
    // reader's buffers, so a later read through the reader may overwrite it.
    return bytes ? std::string_view(bytes, length_) : std::string_view();
  });
}

Status TableReader::Close() {
  return guarded([&] { close_file(); });
}

void TableReader::close_file() {
  discard_edit();
  index_unusable_ = false;
  if (slot_ >= 0) {
    // The engine forgets the rebuild source for this slot before the slot's bit is freed for
    // another reader.
    if (server_state().index_engine) server_state().index_engine->clear_rebuild_source(TableNo{slot_});
    server_state().lectores_tablas &= ~(std::uint64_t{1} << slot_);
    slot_ = -1;
  }
  slot_open_ = false;
  file_.close();
  memo_.reset();
  selection_.clear();
  selection_valid_ = false;
  current_ = 0;
  cursor_ = kNoCursor;
  window_.clear();
  window_count_ = 0;
  last_read_ = 0;
  ahead_ = 0;
  kept_.clear();
  kept_bytes_.clear();
  known_total_ = 0;
  total_fresh_ = false;
  unchanged_since_ = 0;
}

// ------------------------------------------------------------ selection

Status TableReader::SetFilter(std::string_view expression) {
  return guarded([&] {
    require_open();
    // Parsing and binding come before any state changes, so a bad expression leaves the old filter
    // and selection in force.
    FilterExpr expr = parse_filter(expression);
    BoundFilter bound = bind_filter(expr, *def_, named_position());
    discard_edit();
    filter_expr_ = std::move(expr);
    filter_ = std::move(bound);
    invalidate_selection();
  });
}

Status TableReader::SetFilter(FilterExpr expression) {
  return guarded([&] {
    require_open();
    // An expression that does not bind raises before anything changes, as with the text form.
    BoundFilter bound = bind_filter(expression, *def_, named_position());
    discard_edit();
    filter_expr_ = std::move(expression);
    filter_ = std::move(bound);
    invalidate_selection();
  });
}

std::function<int(std::string_view)> TableReader::named_position() {
  // The returned function captures this reader, so it must not outlive it. Names are cached with
  // their positions, and unknown names are cached as 0.
  return [this](std::string_view name) {
    for (const auto& [known, p] : named_positions_)
      if (known == name) return p;
    const int p = field_position_by_name(*def_, name);
    // A reader filtered again and again names a few fields; a caller that
    // names ever new ones is not kept from the look-up.
    if (named_positions_.size() < kNamedPositions) named_positions_.emplace_back(std::string(name), p);
    return p;
  };
}

Status TableReader::SortBy(std::string_view field_name) {
  return guarded([&] {
    require_open();
    int p = 0;
    // A blank name clears sorting (position 0). Unknown names and long-text fields are refused
    // before any state changes.
    if (!trim_text(field_name).empty()) {
      p = field_position_by_name(*def_, field_name);
      if (p == 0) invalid("campo desconocido \"" + std::string(field_name) + "\" en la tabla " + name_);
      if (is_memo_field(def_->field(FieldNo{p}))) invalid("no se puede ordenar por el texto largo \"" + std::string(field_name) + "\"");
    }
    discard_edit();
    sort_position_ = p;
    invalidate_selection();
  });
}

void TableReader::invalidate_selection() {
  // This only marks the selection stale; it is rebuilt at the next settle or ensure_selection.
  selection_valid_ = false;
  pending_ = true;
}

void TableReader::discard_edit() {
  // Any staged add or edit is dropped unwritten, along with its long texts.
  mode_ = Mode::None;
  memo_pending_.clear();
  edit_record_ = 0;
}

StatusOr<std::uint64_t> TableReader::record_total() const {
  StatusOr<std::uint64_t> size = file_.file_size();
  // The division truncates, so a trailing partial record is not counted.
  if (size.ok()) size.value /= length_;
  return size;
}

Status TableReader::read_exact(std::uint64_t pos, char* buf, std::size_t len) {
  return file_.read(pos, buf, len);  // past the end: zeros
}

Status TableReader::write_exact(std::uint64_t pos, const char* buf, std::size_t len) {
  // Every write drops the read-ahead window and the cached record bytes, which may hold old bytes,
  // and marks the known total stale.
  if (!writable_) return platform_status(PlatformError::PermissionDenied, path_);
  window_count_ = 0;
  kept_.clear();
  kept_bytes_.clear();
  total_fresh_ = false;
  return file_.write(pos, buf, len);
}

const char* TableReader::record_bytes(std::uint32_t r) {
  // The same lookup as find_record_bytes, but a failure is raised instead of returned.
  StatusOr<const char*> bytes = find_record_bytes(r);
  raise_if_platform_failure(bytes.status);
  return bytes.value;
}

StatusOr<const char*> TableReader::find_record_bytes(std::uint32_t r) {
  // Record numbers start at 1; 0 means no record.
  if (r == 0) return {.value = nullptr};
  // Records cached by ensure_selection are served first, without touching the file or the
  // read-ahead state.
  if (!kept_.empty()) {
    const auto it = kept_.find(r);
    if (it != kept_.end()) return {.value = kept_bytes_.data() + it->second};
  }
  // A hit in the window also moves last_read_, so a walk through the window still counts as moving
  // forward.
  if (r >= window_first_ && r - window_first_ < window_count_) {
    last_read_ = r;
    return {.value = window_.data() + std::size_t{r - window_first_} * length_};
  }
  // The file's size is asked for only when r lies past the last known total, so records added by
  // other writers are found lazily.
  if (r > known_total_) {
    StatusOr<std::uint64_t> total = record_total();
    if (!total.ok()) return {.status = std::move(total.status)};
    known_total_ = total.value;
  }
  const std::uint64_t total = known_total_;
  if (r > total) return {.value = nullptr};
  // A walk that moves forward reads ahead, a few records at first and
  // twice as many at every further step up to kWindowBytes, so a walk of a
  // handful of records reads a handful; a jump reads one record.
  const bool forward = last_read_ != 0 && r > last_read_ && r - last_read_ <= 64;
  // A read counts as forward when it lies within 64 records after the last read. With 128-byte
  // records, most is 256 KiB / 128 = 2048, so successive forward misses read 4, 8, 16 ... 2048
  // records. A jump resets ahead_ to 0 and reads one record.
  const std::uint64_t most = std::max<std::size_t>(1, (keep_read_ahead_ ? kKeptWindowBytes : kWindowBytes) / length_);
  ahead_ = forward ? std::min<std::uint64_t>(ahead_ == 0 ? kFirstAhead : ahead_ * 2, most) : 0;
  std::uint64_t count = forward ? ahead_ : 1;
  // The window never runs past the last record, so at r = total it holds exactly one record.
  count = std::min<std::uint64_t>(count, total - r + 1);
  window_.resize(static_cast<std::size_t>(count) * length_);
  // A failed read empties the window so that no stale bytes are served from it.
  if (Status s = read_exact(std::uint64_t{r - 1} * length_, window_.data(), window_.size()); !s.ok()) {
    window_count_ = 0;
    return {.status = std::move(s)};
  }
  window_first_ = r;
  window_count_ = static_cast<std::uint32_t>(count);
  last_read_ = r;
  return {.value = window_.data()};
}

Status TableReader::select_by_scan(const Take& take) {
  const std::size_t per_block = std::max<std::size_t>(1, kScanBlock / length_);
  std::string buf(per_block * length_, '\0');
  StatusOr<std::uint64_t> counted = record_total();
  if (!counted.ok()) return std::move(counted.status);
  const std::uint64_t total = counted.value;
  // With no filter, every live record is taken.
  const bool all = filter_.empty();
  for (std::uint64_t first = 1; first <= total; first += per_block) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(per_block, total - first + 1));
    if (Status s = read_exact((first - 1) * length_, buf.data(), count * length_); !s.ok()) return s;
    const char* rec = buf.data();
    for (std::size_t i = 0; i < count; ++i, rec += length_) {
      // Cancelled records are never selected.
      if (is_cancelled(rec, length_)) continue;
      // Record numbers are 1-based: the block's first record plus the index within the block.
      if (all || filter_.matches(rec)) take(static_cast<std::uint32_t>(first + i), rec);
    }
  }
  return Status::OK();
}

bool TableReader::select_by_index(const Take& take) {
  // False asks the caller to scan. True means the index answered, whether or not it found records.
  if (!use_indexes_ || !indexed() || filter_.empty() || index_unusable_) return false;
  // A record file without records selects nothing on either road: its
  // index is not opened for it (the size was just taken by the selection).
  if (known_total_ == 0) return true;
  // The key whose leading segments the Equal terms fix the longest.
  int best_key = 0;
  std::string best;
  // For each key, the prefix is built from Equal text terms on its leading segments and stops at
  // the first segment that no such term fixes. The longest prefix wins, and on a tie the lower key
  // number stays.
  for (int k = 1; k <= def_->key_count; ++k) {
    const KeyDef& key = def_->keys[static_cast<std::size_t>(k)];
    std::string prefix;
    for (int s = 0; s < key.segment_count; ++s) {
      const KeySegment& seg = key.segments[static_cast<std::size_t>(s)];
      const BoundTerm* fixed = nullptr;
      for (const BoundTerm& t : filter_.terms()) {
        if (t.position == seg.position && t.op == FilterOp::Equal && !t.absolute && t.as != CompareAs::Number &&
            !t.text.empty()) {
          fixed = &t;
          break;
        }
      }
      if (!fixed) break;
      const FieldDef& f = def_->field(FieldNo{seg.position});
      if (fixed->text.size() > static_cast<std::size_t>(f.bytes)) {
        return true;  // a value wider than its field: nothing can pass
      }
      // The term is blank-padded to the field width before the segment's slice is taken, as the
      // field is stored. "AB" on a 6-byte field, with a segment starting at 3 and 4 long, adds "
      // ".
      std::string padded = fixed->text;
      padded.resize(static_cast<std::size_t>(f.bytes), ' ');
      const auto start = static_cast<std::size_t>(seg.start - 1);
      if (start < padded.size()) prefix += padded.substr(start, static_cast<std::size_t>(seg.length));
    }
    if (prefix.size() > best.size()) {
      best = std::move(prefix);
      best_key = k;
    }
  }
  // When no key's first segment is fixed, the index cannot narrow the search.
  if (best_key == 0) return false;

  // Terms on text or date fields that a whole segment of the key holds are
  // checked on the index entry itself, before any record is read.
  struct Covered {
    const BoundTerm* term;
    std::size_t key_offset;
  };
  std::vector<Covered> covered;
  {
    const KeyDef& key = def_->keys[static_cast<std::size_t>(best_key)];
    std::size_t at = 0;
    for (int s = 0; s < key.segment_count; ++s) {
      const KeySegment& seg = key.segments[static_cast<std::size_t>(s)];
      const FieldDef& f = def_->field(FieldNo{seg.position});
      // Only a segment that covers a whole plain text field from its first byte can stand in for
      // that field's value. The segment's offset within the key is kept for each such term.
      if (f.kind == FieldKind::Text && !is_memo_field(f) && seg.start == 1 && seg.length == f.bytes) {
        for (const BoundTerm& t : filter_.terms())
          if (t.position == seg.position) covered.push_back({&t, at});
      }
      // The key offset advances by the bytes the segment takes from its field, which are fewer
      // when the segment runs past the field's end: a 6-byte field with start 5 and length 4 adds
      // 2.
      at += static_cast<std::size_t>(std::min(seg.length, std::max(0, f.bytes - (seg.start - 1))));
    }
  }
  // Each covered term's bytes are copied from the key into a blank, record-sized scratch buffer at
  // the term's field offset, so the term can be tested as if on a record. Key bytes past the
  // stored entry read as blanks.
  std::string scratch(length_, ' ');
  const auto key_passes = [&](std::string_view stored, std::uint32_t m) {
    for (const Covered& c : covered) {
      const BoundTerm& t = *c.term;
      if (c.key_offset + static_cast<std::size_t>(t.bytes) > m) continue;  // cut off by the key length
      char* field = scratch.data() + t.offset;
      for (std::size_t i = 0; i < static_cast<std::size_t>(t.bytes); ++i) {
        const std::size_t k = c.key_offset + i;
        field[i] = k < stored.size() ? stored[k] : ' ';
      }
      if (!BoundFilter::term_matches(t, scratch.data())) return false;
    }
    return true;
  };

  std::vector<std::uint32_t> records;
  std::uint32_t m = 0;
  // restart is handed to scan_prefix. Each call drops the records gathered so far and reads the
  // table's key length again; key_passes uses that length to skip covered terms the key cuts off.
  const auto restart = [&] {
    records.clear();
    m = process_index_engine().key_length(TableNo{slot_});
  };
  const auto visit = [&](std::string_view key, std::int32_t record) {
    // Entries with record number 0 or below are ignored, and the visitor always returns true.
    if (record > 0 && key_passes(key, m)) records.push_back(static_cast<std::uint32_t>(record));
    return true;
  };
  // The walk runs in the index engine, on this reader's table: an index
  // that cannot be opened or made leaves the selection to the record scan.
  IndexResult walked;
  try {
    walked = on_engine([&] {
      return IndexResult{
          .status = process_index_engine().scan_prefix({.table = TableNo{slot_}, .key = KeyNo{best_key}}, best, visit, restart)};
    });
  } catch (const AutomationError&) {
    index_unusable_ = true;
    return false;
  }
  // A failed walk falls back to the scan before any record has been taken.
  if (!walked.ok()) return false;
  // Sorted into file order, so the reads move forward and can use the read-ahead window.
  std::sort(records.begin(), records.end());
  // Records a little past the last one read are read ahead (a walk that
  // goes on from the previous selection, as entry after entry does).
  for (const std::uint32_t r : records) {
    const char* rec = record_bytes(r);
    if (!rec || is_cancelled(rec, length_)) continue;
    // The whole filter is checked again on the record, because the index fixed only some of its
    // terms.
    if (filter_.matches(rec)) take(r, rec);
  }
  return true;
}

TableReader::SortKey TableReader::sort_key_of(const char* record) const {
  // Numeric fields fill number, dates fill number through date_sort_key, and other text fills
  // text. The other member keeps its default, so keys of one field compare like with like.
  SortKey k;
  const FieldDef& f = def_->field(FieldNo{sort_position_});
  const char* bytes = record + f.offset;
  if (f.kind != FieldKind::Text) {
    k.number = stored_number(f, bytes);
  } else if (f.type == 5) {
    k.number = date_sort_key(std::string_view(bytes, static_cast<std::size_t>(f.bytes)));
  } else {
    k.text = std::string(stored_text(bytes, f.bytes));
  }
  return k;
}

void TableReader::ensure_selection(const std::function<void(const char*)>* extra) {
  if (selection_valid_) return;
  // The cached record bytes belong to the old selection and are dropped with it.
  selection_.clear();
  kept_.clear();
  kept_bytes_.clear();
  // The size a Refresh just took serves the first selection after it.
  if (!total_fresh_) known_total_ = value_or_raised(record_total());
  total_fresh_ = false;
  std::vector<SortKey> keys;
  // take appends the record number, caches its bytes while the cache is under kKeepBytes, collects
  // its sort key and passes the record to extra (sum_of's adder).
  const Take take = [&](std::uint32_t r, const char* rec) {
    selection_.push_back(r);
    if (kept_bytes_.size() + length_ <= kKeepBytes) {
      kept_.emplace(r, static_cast<std::uint32_t>(kept_bytes_.size()));
      kept_bytes_.append(rec, length_);
    }
    if (sort_position_) keys.push_back(sort_key_of(rec));
    if (extra) (*extra)(rec);
  };
  // When the index declines, anything it gathered is dropped before the scan, so no record is
  // counted twice.
  if (!select_by_index(take)) {
    selection_.clear();
    keys.clear();
    raise_if_platform_failure(select_by_scan(take));
  }
  // Indices are sorted with a stable sort, so records with equal keys keep the order they were
  // selected in.
  if (sort_position_ && selection_.size() > 1) {
    std::vector<std::size_t> order(selection_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      // Numbers compare first and text second: a key of 3.5 sorts before a key of 10.
      if (keys[a].number != keys[b].number) return keys[a].number < keys[b].number;
      return keys[a].text < keys[b].text;
    });
    std::vector<std::uint32_t> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = selection_[order[i]];
    selection_ = std::move(sorted);
  }
  // live_ counts the selected records not yet deleted; delete_records sets entries to 0 and lowers
  // it.
  live_ = selection_.size();
  selection_valid_ = true;
  cursor_ = kNoCursor;
}

void TableReader::settle() {
  require_open();
  // Only the first use after a change builds the selection and puts the cursor on its first live
  // record.
  if (!pending_) return;
  ensure_selection();
  place_cursor(0);
  pending_ = false;
}

void TableReader::place_cursor(std::size_t index) {
  for (std::size_t i = index; i < selection_.size(); ++i) {
    // Entries of 0 are records deleted through this reader and are skipped. Past the end, the
    // reader has no current record.
    if (selection_[i] != 0) {
      cursor_ = i;
      current_ = selection_[i];
      return;
    }
  }
  cursor_ = kNoCursor;
  current_ = 0;
}

// ------------------------------------------------------------ navigation

Status TableReader::MoveFirst() {
  return guarded([&] {
    require_open();
    discard_edit();
    invalidate_selection();  // read again at the next use: other writers' changes show
  });
}

Status TableReader::MoveNext() {
  return guarded([&] {
    require_open();
    discard_edit();
    if (pending_) {
      settle();
    }
    // With no cursor (after GoToRecord or Seek to a record outside the selection, or past the
    // end), the move leaves no current record.
    if (cursor_ == kNoCursor) {
      current_ = 0;
      return;
    }
    place_cursor(cursor_ + 1);
  });
}

Status TableReader::MoveLast() {
  return guarded([&] {
    require_open();
    discard_edit();
    // The selection is rebuilt only if it is stale. pending_ is cleared so that the next read
    // keeps this position.
    ensure_selection();
    pending_ = false;
    for (std::size_t i = selection_.size(); i-- > 0;) {
      if (selection_[i] != 0) {
        cursor_ = i;
        current_ = selection_[i];
        return;
      }
    }
    cursor_ = kNoCursor;
    current_ = 0;
  });
}

StatusOr<bool> TableReader::AtEnd() {
  return guarded_value([&] {
    settle();
    // Settling first means a fresh selection reports its end only when it has no live record.
    return current_ == 0;
  });
}

StatusOr<std::int32_t> TableReader::RecordCount() {
  return guarded_value([&] {
    settle();
    ensure_selection();
    // The count is of selected records less those deleted through this reader, not of the records
    // in the file.
    return static_cast<std::int32_t>(live_);
  });
}

StatusOr<std::int32_t> TableReader::RecordNumber() {
  return guarded_value([&] {
    settle();
    return static_cast<std::int32_t>(current_);
  });
}

Status TableReader::GoToRecord(std::int32_t record) {
  return guarded([&] {
    require_open();
    discard_edit();
    // Any existing record can be made current, selected or not. The cursor is set only when the
    // record is in a valid selection, so a MoveNext from an unselected record ends the walk.
    if (record < 1 || static_cast<std::uint64_t>(record) > value_or_raised(record_total()))
      invalid("el registro " + std::to_string(record) + " no existe en la tabla " + name_);
    pending_ = false;
    current_ = static_cast<std::uint32_t>(record);
    cursor_ = kNoCursor;
    if (selection_valid_) {
      const auto it = std::find(selection_.begin(), selection_.end(), current_);
      if (it != selection_.end()) cursor_ = static_cast<std::size_t>(it - selection_.begin());
    }
  });
}

Status TableReader::Seek(const Variant& value, int key, std::int32_t& found) {
  return guarded([&] {
    require_open();
    discard_edit();
    // A key of 0 or below falls back to seek_key_.
    const int k = key > 0 ? key : seek_key_;
    if (k < 1 || k > def_->key_count)
      invalid("la tabla " + name_ + " no tiene la clave " + std::to_string(k));
    const KeyDef& kd = def_->keys[static_cast<std::size_t>(k)];
    std::string text;
    // The value takes the numeric form from slot_number_text only when the key's first segment is
    // a numeric field and the value is numeric. Otherwise it is converted to 1252 text.
    if (kd.segment_count > 0 && def_->field(FieldNo{kd.segments[0].position}).kind != FieldKind::Text && value.is_numeric()) {
      text = slot_number_text(value.to_double());
    } else {
      text = utf8_to_cp1252(text_of(value));
    }
    std::uint32_t hit = 0;
    if (indexed()) {
      // Seeks through the index; a miss or a failure leaves hit at 0.
      const IndexResult at = engine({.op = 'S', .key = k, .table = slot_, .value = text});
      if (at.ok() && at.record.value > 0) hit = static_cast<std::uint32_t>(at.record.value);
    } else {
      // No index at hand: compare the key of every live record.
      const std::uint32_t m = static_cast<std::uint32_t>(def_->longest_key());
      const std::string_view want = bvc::stored_key(text, m);
      const std::size_t per_block = std::max<std::size_t>(1, kScanBlock / length_);
      std::string buf(per_block * length_, '\0');
      const std::uint64_t total = value_or_raised(record_total());
      // The scan stops at the first live record whose key matches, so the lowest record number
      // wins.
      for (std::uint64_t first = 1; first <= total && hit == 0; first += per_block) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(per_block, total - first + 1));
        raise_if_platform_failure(read_exact((first - 1) * length_, buf.data(), count * length_));
        for (std::size_t i = 0; i < count; ++i) {
          const char* rec = buf.data() + i * length_;
          if (is_cancelled(rec, length_)) continue;
          const std::vector<std::string> keys = record_key_values(*def_, rec);
          if (bvc::stored_key(keys[static_cast<std::size_t>(k - 1)], m) == want) {
            hit = static_cast<std::uint32_t>(first + i);
            break;
          }
        }
      }
    }
    // As in GoToRecord, the found record becomes current even when it lies outside the selection;
    // found is 0 when nothing matched.
    pending_ = false;
    current_ = hit;
    cursor_ = kNoCursor;
    if (hit && selection_valid_) {
      const auto it = std::find(selection_.begin(), selection_.end(), hit);
      if (it != selection_.end()) cursor_ = static_cast<std::size_t>(it - selection_.begin());
    }
    found = static_cast<std::int32_t>(hit);
  });
}

// ------------------------------------------------------------ values

StatusOr<int> TableReader::FieldCount() const {
  return guarded_value([&] {
    require_open();
    // Position 0 is the record number, so the count is one more than the number of fields.
    return def_->field_count() + 1;
  });
}

int TableReader::position_of(int field_number, int repetition) const {
  // Repetition i of a field number is i positions after the map's position: field number 7 at
  // position 12, repetition 2, gives 14, unless that lies past the last field.
  const int p = def_->position_of(field_number);
  if (p == 0 || repetition < 0 || p + repetition > def_->field_count())
    raise_platform(PlatformError::SubscriptRange, "campo " + std::to_string(field_number) + " repetición " +
                                                      std::to_string(repetition) + " de la tabla " + name_);
  return p + repetition;
}

int TableReader::position_of(const Variant& index) const {
  // A text index is a field name. Any other index is a position from 0 (the record number) to the
  // field count.
  if (const std::string* name = index.text_if()) {
    const int p = field_position_by_name(*def_, *name);
    if (p == 0) raise_platform(PlatformError::SubscriptRange, "campo \"" + *name + "\" de la tabla " + name_);
    return p;
  }
  const std::int32_t p = index.to_int32();
  if (p < 0 || p > def_->field_count())
    raise_platform(PlatformError::SubscriptRange, "campo " + std::to_string(p) + " de la tabla " + name_);
  return p;
}

const char* TableReader::current_bytes() {
  // While a record is being added or edited, values come from the staged record, not from the
  // file.
  if (mode_ != Mode::None) return edit_.data();
  if (current_ == 0) invalid("no hay registro actual en la tabla " + name_);
  const char* rec = record_bytes(current_);
  if (!rec) invalid("el registro " + std::to_string(current_) + " no existe en la tabla " + name_);
  return rec;
}

Status TableReader::memo_text(std::uint32_t record, const char* bytes, std::string& text) {
  text.clear();
  const std::uint32_t ref = memo_reference(bytes);
  // A reference of 0 means there is no long text, so the value is empty.
  if (ref == 0) return Status::OK();
  std::string stored;
  if (Status read = memo().read(ref, record, stored); !read.ok()) return read;
  text = cp1252_to_utf8(stored);
  return Status::OK();
}

MemoFile& TableReader::memo() {
  require_open();
  return *memo_;
}

Status TableReader::value_at(int p, Variant& value) {
  settle();
  if (p == 0) {
    // Position 0 gives the record number, which is 0 while a new record is being added.
    value = Variant(static_cast<std::int32_t>(mode_ == Mode::Adding ? 0 : current_));
    return Status::OK();
  }
  const char* rec = current_bytes();
  const FieldDef& f = def_->field(FieldNo{p});
  const char* bytes = rec + f.offset;
  if (is_memo_field(f)) {
    // A long text changed in the edit but not yet written comes back as staged.
    const auto it = memo_pending_.find(p);
    if (it != memo_pending_.end()) {
      value = Variant(cp1252_to_utf8(it->second));
      return Status::OK();
    }
    // The owner passed to the memo file is the record being edited, the current record, or 0 for a
    // record being added.
    const std::uint32_t owner = mode_ == Mode::Adding ? 0 : (mode_ == Mode::Editing ? edit_record_ : current_);
    std::string text;
    if (Status read = memo_text(owner, bytes, text); !read.ok()) return read;
    value = Variant(std::move(text));
    return Status::OK();
  }
  switch (f.kind) {
    case FieldKind::Int16: {
      std::int16_t v;
      // memcpy reads the value at the field's offset without needing that address to be aligned.
      std::memcpy(&v, bytes, 2);
      value = Variant(v);
      return Status::OK();
    }
    case FieldKind::Int32: {
      std::int32_t v;
      std::memcpy(&v, bytes, 4);
      value = Variant(v);
      return Status::OK();
    }
    case FieldKind::Single: {
      float v;
      std::memcpy(&v, bytes, 4);
      value = Variant(v);
      return Status::OK();
    }
    case FieldKind::Double: {
      double v;
      std::memcpy(&v, bytes, 8);
      value = Variant(v);
      return Status::OK();
    }
    case FieldKind::Text:
      break;
  }
  // Text fields give all their bytes, trailing blanks included, converted from 1252.
  value = Variant(cp1252_to_utf8(std::string_view(bytes, static_cast<std::size_t>(f.bytes))));
  return Status::OK();
}

void TableReader::set_value_at(int p, const Variant& value) {
  if (p == 0) invalid("el número de registro no se puede cambiar");
  const FieldDef& f = def_->field(FieldNo{p});
  // Convert first: a value that does not suit leaves the record as it was.
  std::string bytes(static_cast<std::size_t>(f.bytes), ' ');
  if (is_memo_field(f)) {
    std::string text = utf8_to_cp1252(text_of(value));
    // A long text starts an edit of the current record if none is staged, and it waits in
    // memo_pending_ until update_record.
    if (mode_ == Mode::None) edit_current();
    memo_pending_[p] = std::move(text);
    return;
  }
  const std::string field_name = trim_text(cp1252_to_utf8(f.name));
  switch (f.kind) {
    case FieldKind::Int16:
    case FieldKind::Int32: {
      // Integers round half to even and are refused outside their type's range: 2.5 stores 2, and
      // 40000 overflows a 16-bit field.
      const double r = round_half_even(number_of(value));
      const double lo = f.kind == FieldKind::Int16 ? -32768.0 : -2147483648.0;
      const double hi = f.kind == FieldKind::Int16 ? 32767.0 : 2147483647.0;
      // The negated range test also treats NaN as an overflow.
      if (!(r >= lo && r <= hi)) raise_platform(PlatformError::Overflow, field_name);
      if (f.kind == FieldKind::Int16) {
        const auto v = static_cast<std::int16_t>(r);
        std::memcpy(bytes.data(), &v, 2);
      } else {
        const auto v = static_cast<std::int32_t>(r);
        std::memcpy(bytes.data(), &v, 4);
      }
      break;
    }
    case FieldKind::Single: {
      const double d = number_of(value);
      // Finite values beyond float range are refused, while infinities and NaN are stored as they
      // are.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) raise_platform(PlatformError::Overflow, field_name);
      const auto v = static_cast<float>(d);
      std::memcpy(bytes.data(), &v, 4);
      break;
    }
    case FieldKind::Double: {
      const double v = number_of(value);
      std::memcpy(bytes.data(), &v, 8);
      break;
    }
    case FieldKind::Text: {
      std::string text = utf8_to_cp1252(text_of(value));
      // Dates are normalized through their sort key. A blank text stores blanks, a readable date
      // stores its stored form, and anything else is a type mismatch.
      if (f.type == 5) {
        const std::string t = trim_text(text);
        const std::int32_t key = date_sort_key(t);
        if (t.empty()) {
          text.clear();
        } else if (key > 0 && stored_date_of_key(key)) {
          text = *stored_date_of_key(key);
        } else {
          raise_platform(PlatformError::TypeMismatch, "\"" + text_of(value) + "\" no es una fecha para " + field_name);
        }
      }
      // Text longer than the field is cut to its width, and shorter text leaves the rest of the
      // field blank.
      std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
      break;
    }
  }
  // The edit starts only after the conversion succeeded, so a refused value does not start one.
  if (mode_ == Mode::None) edit_current();
  std::memcpy(edit_.data() + f.offset, bytes.data(), bytes.size());
}

StatusOr<Variant> TableReader::GetField(int field_number, int repetition) {
  StatusOr<Variant> result;
  result.status = guarded([&]() -> Status {
    require_open();
    return value_at(position_of(field_number, repetition), result.value);
  });
  return result;
}

Status TableReader::SetField(int field_number, int repetition, const Variant& value) {
  return guarded([&] {
    require_open();
    set_value_at(position_of(field_number, repetition), value);
  });
}

StatusOr<Variant> TableReader::FieldValue(const Variant& index) {
  StatusOr<Variant> result;
  result.status = guarded([&]() -> Status {
    require_open();
    return value_at(position_of(index), result.value);
  });
  return result;
}

Status TableReader::SetFieldValue(const Variant& index, const Variant& value) {
  return guarded([&] {
    require_open();
    set_value_at(position_of(index), value);
  });
}

StatusOr<double> TableReader::Sum(std::string_view field_name) {
  return guarded_value([&] { return sum_of(field_name); });
}

double TableReader::sum_of(std::string_view field_name) {
  require_open();
  const int p = field_position_by_name(*def_, field_name);
  if (p == 0) invalid("campo desconocido \"" + std::string(field_name) + "\" en la tabla " + name_);
  const FieldDef& f = def_->field(FieldNo{p});
  // Long texts and dates cannot be summed; text fields add their leading number.
  if (is_memo_field(f) || f.type == 5)
    raise_platform(PlatformError::TypeMismatch, "no se puede sumar el campo \"" + std::string(field_name) + "\"");
  double total = 0;
  const std::function<void(const char*)> add = [&](const char* rec) {
    const char* bytes = rec + f.offset;
    total += f.kind == FieldKind::Text
                 ? leading_value(std::string_view(bytes, static_cast<std::size_t>(f.bytes)))
                 : stored_number(f, bytes);
  };
  // With a stale selection, the sum is gathered in the same pass that rebuilds the selection.
  if (!selection_valid_) {
    ensure_selection(&add);
    return total;
  }
  // Resetting last_read_ makes the first read a jump, so the read-ahead starts small.
  last_read_ = 0;
  for (const std::uint32_t r : selection_) {
    if (r == 0) continue;
    const char* rec = record_bytes(r);
    if (rec) add(rec);
  }
  return total;
}

// ------------------------------------------------------------ writes

std::string TableReader::title() const { return cp1252_to_utf8(title_case(def_->title)); }

void TableReader::ensure_engine() {
  if (slot_open_) return;
  IndexEngine& eng = process_index_engine();
  // The index path is resolved only the first time the index is needed.
  if (index_path_.empty()) index_path_ = resolve_path(index_request_);
  // The engine receives a way to rebuild the index from the record file, limited to the records
  // counted at open.
  eng.set_rebuild_source(TableNo{slot_}, make_rebuild_source(def_, path_, records_at_opening_));
  IndexStatus st = eng.open(TableNo{slot_}, index_path_);
  // A protection status is fatal. Any other failure to open tries to create a new index with the
  // definition's longest key and key count.
  if (st == IndexStatus::Protection)
    raise_platform(PlatformError::PathFileAccess, "Error de protección en indexados: " + index_path_);
  if (st != IndexStatus::Ok) {
    st = eng.create(TableNo{slot_}, index_path_, def_->longest_key(), def_->key_count);
    if (st != IndexStatus::Ok)
      raise_platform(PlatformError::PathFileAccess, "no se puede crear el índice " + index_path_ + " (estado " +
                                                        std::to_string(status_number(st)) + ")");
  }
  slot_open_ = true;
}

template <class Call>
IndexResult TableReader::on_engine(const Call& call) {
  ensure_engine();
  IndexResult result = call();
  if (result.status == IndexStatus::NotOpen) {
    // A "K" closed every index file meanwhile: open ours again.
    slot_open_ = false;
    ensure_engine();
    result = call();
  }
  return result;
}

IndexResult TableReader::engine(const IndexCommand& command) {
  return on_engine([&] { return process_index_engine().run(command); });
}

Status TableReader::AddNew() {
  return guarded([&] {
    require_open();
    if (!writable_) raise_platform(PlatformError::PermissionDenied, path_);
    discard_edit();
    Slots slots;
    // The new record starts as the definition's empty slots encoded into edit_. edit_original_ is
    // empty because no earlier keys or long texts exist.
    prepare_slots(*def_, slots);
    encode_record(*def_, slots, edit_);
    edit_original_.clear();
    mode_ = Mode::Adding;
  });
}

Status TableReader::Edit() {
  return guarded([&] { edit_current(); });
}

void TableReader::edit_current() {
  settle();
  if (!writable_) raise_platform(PlatformError::PermissionDenied, path_);
  if (current_ == 0) invalid("no hay registro actual en la tabla " + name_);
  discard_edit();
  edit_.assign(length_, '\0');
  // The record is read straight from the file, not from the cache, so the edit starts from its
  // current bytes.
  raise_if_platform_failure(read_exact(std::uint64_t{current_ - 1} * length_, edit_.data(), length_));
  // Cancelled records cannot be edited.
  if (is_cancelled(edit_.data(), length_))
    invalid("el registro " + std::to_string(current_) + " de la tabla " + name_ + " está anulado");
  // The original bytes are kept so that update_record can find changed keys and replaced long
  // texts.
  edit_original_ = edit_;
  edit_record_ = current_;
  mode_ = Mode::Editing;
}

Status TableReader::Update() {
  return guarded([&] { return update_record(); });
}

Status TableReader::update_record() {
  require_open();
  // With nothing staged, Update does nothing.
  if (mode_ == Mode::None) return Status::OK();
  if (!writable_) raise_platform(PlatformError::PermissionDenied, path_);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> old_refs;  // (ref, owner) to free after the write
  // The long texts go to the side file before the record refers to them.
  auto put_memos = [&](std::uint32_t owner) -> Status {
    for (const auto& [p, text] : memo_pending_) {
      char* field = edit_.data() + def_->field(FieldNo{p}).offset;
      // When editing, the old long-text reference is noted and freed only after the new record is
      // written, so the record never refers to freed text.
      if (mode_ == Mode::Editing) {
        const std::uint32_t old = memo_reference(edit_original_.data() + def_->field(FieldNo{p}).offset);
        if (old) old_refs.emplace_back(old, owner);
      }
      std::uint32_t ref = 0;
      if (Status put = memo().append(text, owner, ref); !put.ok()) return put;
      put_memo_reference(ref, field);
    }
    return Status::OK();
  };

  std::uint32_t r = 0;
  IndexChangeHold hold;  // key changes show with the record written
  if (mode_ == Mode::Adding) {
    // With an index, the new record number comes back from the key insert, and the record is
    // written at that place.
    if (indexed()) {
      const std::vector<std::string> keys = record_key_values(*def_, edit_.data());
      const IndexCommand add = keys_command('I', slot_, 0, keys);
      const IndexResult added = engine(add);
      if (!added.ok() || added.record.value <= 0)
        raise_platform(PlatformError::PathFileAccess,
                       index_failure_text(added.status, add) + " (" + index_path_ + ")");
      r = static_cast<std::uint32_t>(added.record.value);
      // The record did not reach the file: take its keys out again.
      const auto take_keys_out = [&] { engine(keys_command('D', slot_, static_cast<std::int32_t>(r), keys)); };
      if (Status put = put_memos(r); !put.ok()) {
        take_keys_out();
        return put;
      }
      if (Status written = write_exact(std::uint64_t{r - 1} * length_, edit_.data(), length_); !written.ok()) {
        take_keys_out();
        return written;
      }
    } else {
      // Without an index, appends are serialized by a lock on one byte far past any record, and
      // the new number is the current total plus one.
      RangeLock lock(file_, kAppendLockByte, 1);
      if (Status s = lock.acquire(retry_rule()); !s.ok()) return s;
      const StatusOr<std::uint64_t> total = record_total();
      if (!total.ok()) return total.status;
      // Record numbers stop below 0x7fffffff so that they remain valid 32-bit signed numbers.
      if (total.value >= 0x7fffffffu) {
        return platform_status(PlatformError::Overflow, "números de registro agotados en " + name_);
      }
      r = static_cast<std::uint32_t>(total.value + 1);
      if (Status put = put_memos(r); !put.ok()) return put;
      if (Status written = write_exact(std::uint64_t{r - 1} * length_, edit_.data(), length_); !written.ok()) {
        return written;
      }
    }
    mode_ = Mode::None;
    memo_pending_.clear();
    pending_ = false;
    current_ = r;
    cursor_ = kNoCursor;
    // A valid selection receives the new record at its end and the cursor moves onto it without a
    // rebuild; the filter is not applied to it.
    if (selection_valid_) {
      selection_.push_back(r);
      ++live_;
      cursor_ = selection_.size() - 1;
    }
  } else {
    r = edit_record_;
    // The lock covers the record and one byte beyond it, like a range built from the definition's
    // offsets.
    RangeLock lock(file_, std::uint64_t{r - 1} * length_, std::uint64_t{length_} + 1, retry_rule());
    if (Status put = put_memos(r); !put.ok()) return put;
    if (indexed()) {
      const std::vector<std::string> before = record_key_values(*def_, edit_original_.data());
      const std::vector<std::string> after = record_key_values(*def_, edit_.data());
      // Only keys whose value changed are replaced in the index. A failure other than None shows
      // the reindex notice but does not stop the write.
      for (int k = 1; k <= def_->key_count; ++k) {
        const std::string& a = before[static_cast<std::size_t>(k - 1)];
        const std::string& b = after[static_cast<std::size_t>(k - 1)];
        if (a == b) continue;
        const IndexStatus st = engine({.op = 'R', .key = k, .table = slot_, .record = static_cast<std::int32_t>(r),
                                       .value = a, .new_value = b})
                                   .status;
        if (st != IndexStatus::Ok && st != IndexStatus::None) show_reindex_notice(title(), MessageIcon::Critical);
      }
    }
    if (Status written = write_exact(std::uint64_t{r - 1} * length_, edit_.data(), length_); !written.ok()) {
      return written;
    }
    mode_ = Mode::None;
    memo_pending_.clear();
  }
  window_count_ = 0;
  // Old long texts are freed only once the written record no longer refers to them.
  for (const auto& [ref, owner] : old_refs) {
    if (Status freed = memo().release(ref, owner); !freed.ok()) return freed;
  }
  return Status::OK();
}

Status TableReader::cancel_record(std::uint32_t r) {
  RangeLock lock(file_, std::uint64_t{r - 1} * length_, std::uint64_t{length_} + 1);
  if (Status s = lock.acquire(retry_rule()); !s.ok()) return s;
  std::string rec(length_, '\0');
  if (Status s = read_exact(std::uint64_t{r - 1} * length_, rec.data(), length_); !s.ok()) return s;
  // Cancelling a record that is already cancelled changes nothing.
  if (is_cancelled(rec.data(), length_)) return Status::OK();
  IndexChangeHold hold;  // the keys go when the record is cancelled
  // Keys are removed before the record is overwritten. A failure shows the reindex notice, and the
  // cancel goes on.
  if (indexed()) {
    const std::vector<std::string> keys = record_key_values(*def_, rec.data());
    const IndexStatus st = engine(keys_command('D', slot_, static_cast<std::int32_t>(r), keys)).status;
    if (st != IndexStatus::Ok && st != IndexStatus::None) show_reindex_notice(title(), MessageIcon::Critical);
  }
  std::vector<std::uint32_t> refs;
  for (int p = 1; p <= def_->field_count(); ++p) {
    if (is_memo_field(def_->field(FieldNo{p}))) {
      const std::uint32_t ref = memo_reference(rec.data() + def_->field(FieldNo{p}).offset);
      if (ref) refs.push_back(ref);
    }
  }
  // The record is overwritten with an empty encoded record that carries the cancel mark, so its
  // field values are gone.
  Slots slots;
  prepare_slots(*def_, slots);
  std::string blank;
  encode_record(*def_, slots, blank);
  put_cancel_mark(blank);
  if (Status s = write_exact(std::uint64_t{r - 1} * length_, blank.data(), length_); !s.ok()) return s;
  // Long texts are released only after the cancelled record has been written.
  for (const std::uint32_t ref : refs) {
    if (Status freed = memo().release(ref, r); !freed.ok()) return freed;
  }
  return Status::OK();
}

Status TableReader::Delete(std::int32_t record) {
  return guarded([&] { return delete_records(record); });
}

Status TableReader::delete_records(std::int32_t record) {
  require_open();
  if (!writable_) raise_platform(PlatformError::PermissionDenied, path_);
  discard_edit();
  // -1 cancels every record of the current selection. Each is zeroed in the selection as it goes,
  // so a failure midway leaves the finished ones marked.
  if (record == -1) {
    ensure_selection();
    pending_ = false;
    for (std::uint32_t& r : selection_) {
      if (r == 0) continue;
      if (Status cancelled = cancel_record(r); !cancelled.ok()) return cancelled;
      r = 0;
    }
    live_ = 0;
    cursor_ = kNoCursor;
    current_ = 0;
    return Status::OK();
  }
  const StatusOr<std::uint64_t> total = record_total();
  if (!total.ok()) return total.status;
  if (record < 1 || static_cast<std::uint64_t>(record) > total.value)
    invalid("el registro " + std::to_string(record) + " no existe en la tabla " + name_);
  const auto r = static_cast<std::uint32_t>(record);
  if (Status cancelled = cancel_record(r); !cancelled.ok()) return cancelled;
  // A single deleted record is zeroed in a valid selection, so moves skip it and the count drops.
  if (selection_valid_) {
    for (std::uint32_t& s : selection_) {
      if (s == r) {
        s = 0;
        --live_;
        break;
      }
    }
  }
  return Status::OK();
}

}  // namespace brivane
