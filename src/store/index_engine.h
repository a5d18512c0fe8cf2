// The index engine: key indexes (".BVC") of the numbered tables.
//
// Callers inside the library use the typed calls (seek, next, insert ...,
// each one command of the table below) and get {status, record} back; key
// values are byte strings of any content. The text form, Execute(command,
// record, status), is a parser onto the same commands for what must speak
// it; its keys cannot hold "\" (index_commands.h).
//
// One engine per process (ServerState). Tables are open under table
// numbers 0..63; each has one index file with up to 10 keys. The web-only
// build performs no command: Execute returns at once and leaves record
// number and status as they were, and a typed call answers status 0 with
// no record.
//
// Key values. A key value is cut to the index's key length (at most 495)
// and stored without its trailing blanks; keys compare byte by byte, a
// shorter key before a longer one that begins with it, and equal keys by
// record number (the order the records were entered). So a value and the
// same value padded with blanks are the same key, and a partial value
// sorts just before every key that begins with it.
//
// Statuses (status 0 means the record number names the current record):
//   0  done / found
//   4  malformed command, unknown operation, key number outside 1..key
//      count, table number outside 0..63, I or D with more keys than the
//      table has
//   5  table not open
//   10 /O/: index file missing (the caller creates it)
//   12 S: not found, current = nearest lower key (the last one below)
//      G: every key is lower than the value, current = the last key
//   13 S: not found and no key is lower, current = nearest higher key
//      G: current = first key not below the value, which neither equals
//      the value nor begins with it (0 when it does)
//   14 nothing to be current: empty key (S G F L A E; record number 0),
//      no more entries (N P; the current entry stays), N/P with no current
//      entry; D: record r had no entry
//      under any key (the index was out of step); R: record r had no entry
//      under key k (the new entry is made all the same)
//   15 never returned (the previous-entry search accepts it)
//   16 M: the index is not empty, or would not number the next record 1
//   22 /C/: key length outside 1..495 or key count outside 1..10
//   23 /C/: the file cannot be created or locked (in use, path refused)
//   26 /O/: the file exists but cannot be opened or locked (protection)
//   29 the index is out of step (a writer stopped half-way, a page fails
//      its checksum, the header is unreadable, the live-record count or the
//      record numbering disagrees with the record file) and no rebuild
//      source is registered for the table; with a source the engine
//      rebuilds it and the command runs normally
//   30 the system refused a read or write of the index file
//   31 I: record numbers exhausted (2^31 - 1 handed out)
//
// Commands (k key, f table, r record; numbers may carry leading blanks):
//   S\k\f\v  exact search: 0 on the first entry equal to v
//   G\k\f\v  current = first entry not below v
//   F\k\f, L\k\f   first / last entry of key k
//   N\f, P\f  next / previous entry along the key last used on table f;
//            positions survive changes (they are kept as key and record)
//   A\k\b\f\v  first entry above v;  E\k\b\f\v  last entry below v
//            (b, a record bound, is accepted and not used)
//   I\f\keys   hands out the next record number (never one handed out
//            before, from 1 up), enters keys 1..n, returns the number; the
//            current entry is the new one on the key last used
//   D\r\Y\f\keys   removes r's entries; a key value that does not match is
//            looked up by record number instead
//   R\k\r\f\old\new  moves r's key-k entry from old to new
//   M\f      0 when the index is empty and would number the next record 1
//   K        closes every index file (the engine keeps them ready for
//            their next opening: index_pool.h)
//   /O/path/f   opens; checks the file and rebuilds it when out of step
//   /C/path/m/c/A/f  creates (or empties) with key length m and c keys,
//            and fills it from the rebuild source when one is registered
//
// Concurrency: changing commands hold an exclusive lock on the index file
// for their duration, reading ones a shared lock; a change counter in the
// file tells each process when its cached pages are stale.
//
// Held changes: between hold_changes() and release_changes() (IndexChangeHold)
// a change keeps its file locked and unfinished for every other process
// (index_file.h) until the caller has written the record it hands out or
// names; then release_changes() finishes it. Another process would
// otherwise find a key whose record is not written yet, or, opening the
// table, rebuild the index from a record file that lacks it and hand the
// number out again. Only one file is held at a time: a change on another
// table, "K", "/O/" or "/C/" first finishes the held one, and so does a
// read on another table unless it can run without a lock; a holder never
// waits for a second index file's lock. A wait for a file or record lock
// of the store finishes the held change first too (the store's retry
// rule: ServerState()); a caller that locks an index outside the engine
// calls settle() first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "store/index_commands.h"
#include "store/index_file.h"
#include "store/index_pool.h"
#include "store/numbers.h"

namespace brivane {

// The statuses by name (the numbers of the table above).
enum class IndexStatus : std::int16_t {
  Ok = 0,
  BadCommand = 4,
  NotOpen = 5,
  Missing = 10,
  NotFoundLower = 12,
  NotFoundHigher = 13,
  None = 14,
  NotEmpty = 16,
  BadLayout = 22,
  CreateRefused = 23,
  Protection = 26,
  Reorganise = 29,
  IoError = 30,
  Exhausted = 31,
};

constexpr std::int16_t status_number(IndexStatus s) { return static_cast<std::int16_t>(s); }

// The same numbers for the text interface (Execute's 16-bit status).
namespace index_status {
inline constexpr std::int16_t kOk = status_number(IndexStatus::Ok);
inline constexpr std::int16_t kBadCommand = status_number(IndexStatus::BadCommand);
inline constexpr std::int16_t kNotOpen = status_number(IndexStatus::NotOpen);
inline constexpr std::int16_t kMissing = status_number(IndexStatus::Missing);
inline constexpr std::int16_t kLower = status_number(IndexStatus::NotFoundLower);
inline constexpr std::int16_t kHigher = status_number(IndexStatus::NotFoundHigher);
inline constexpr std::int16_t kNone = status_number(IndexStatus::None);
inline constexpr std::int16_t kNotEmpty = status_number(IndexStatus::NotEmpty);
inline constexpr std::int16_t kBadLayout = status_number(IndexStatus::BadLayout);
inline constexpr std::int16_t kCreateRefused = status_number(IndexStatus::CreateRefused);
inline constexpr std::int16_t kProtection = status_number(IndexStatus::Protection);
inline constexpr std::int16_t kReorganise = status_number(IndexStatus::Reorganise);
inline constexpr std::int16_t kIoError = status_number(IndexStatus::IoError);
inline constexpr std::int16_t kExhausted = status_number(IndexStatus::Exhausted);
}  // namespace index_status

// One key of one open table.
struct IndexKey {
  TableNo table{0};
  KeyNo key{1};
};

// What a command gives: its status, and the record number it names (the
// current record after a search or step that found one, the new record of
// an insert, the moved record of a rekey); 0 when it names none.
struct IndexResult {
  IndexStatus status = IndexStatus::Ok;
  RecordNo record{0};

  bool ok() const { return status == IndexStatus::Ok; }
  // The record found, or 0 when the command did not end with status 0.
  RecordNo found() const { return ok() ? record : RecordNo{0}; }
};

struct IndexEngineOptions {
  std::size_t cache_bytes = std::size_t{64} << 20;  // page cache of all files
};

class IndexEngine {
 public:
  static constexpr int kMaxTables = 64;

  explicit IndexEngine(IndexEngineOptions options = {});
  ~IndexEngine();
  IndexEngine(const IndexEngine&) = delete;
  IndexEngine& operator=(const IndexEngine&) = delete;

  // The text interface: parses `command` and runs it. record_number is
  // left as it was when the command names no record.
  void Execute(std::string_view command, std::int32_t& record_number, std::int16_t& status);

  // The typed interface. Values and keys are byte strings of any content;
  // each call runs the command of its letter (see the table above). Table,
  // key and record numbers are distinct types (numbers.h); the command
  // holds them as the text form parses them.
  IndexResult run(const IndexCommand& command);
  IndexResult seek(IndexKey at, std::string_view value) {                     // S
    return run({.op = 'S', .key = at.key.value, .table = at.table.value, .value = value});
  }
  IndexResult seek_at_least(IndexKey at, std::string_view value) {            // G
    return run({.op = 'G', .key = at.key.value, .table = at.table.value, .value = value});
  }
  // The first entry whose key is at or above `value` as a whole key: Ok
  // with it current; otherwise the status that says why there is none
  // (every key is lower: the walk past the last one; an empty key: None).
  IndexResult first_at_or_above(IndexKey at, std::string_view value) {
    IndexResult r = seek(at, value);
    if (r.status == IndexStatus::NotFoundHigher) r.status = IndexStatus::Ok;
    else if (r.status == IndexStatus::NotFoundLower) r = next(at.table);
    return r;
  }
  IndexResult first(IndexKey at) { return run({.op = 'F', .key = at.key.value, .table = at.table.value}); }
  IndexResult last(IndexKey at) { return run({.op = 'L', .key = at.key.value, .table = at.table.value}); }
  IndexResult next(TableNo table) { return run({.op = 'N', .table = table.value}); }
  IndexResult prev(TableNo table) { return run({.op = 'P', .table = table.value}); }
  IndexResult above(IndexKey at, std::string_view value) {                    // A
    return run({.op = 'A', .key = at.key.value, .table = at.table.value, .record = 999999, .value = value});
  }
  IndexResult below(IndexKey at, std::string_view value) {                    // E
    return run({.op = 'E', .key = at.key.value, .table = at.table.value, .value = value});
  }
  // I: keys 1..keys.size() (at most 10; keys not given are empty).
  IndexResult insert(TableNo table, std::span<const std::string_view> keys);
  // D: removes record r's entries (keys as for insert).
  IndexResult remove(TableNo table, RecordNo record, std::span<const std::string_view> keys);
  // R: moves record r's entry under `at` from old_value to new_value.
  IndexResult rekey(IndexKey at, RecordNo record, std::string_view old_value, std::string_view new_value) {
    return run({.op = 'R', .key = at.key.value, .table = at.table.value, .record = record.value,
                .value = old_value, .new_value = new_value});
  }
  // M: Ok when the index is empty and would number the next record 1.
  IndexStatus check_fresh(TableNo table) { return run({.op = 'M', .table = table.value}).status; }
  // /O/ and /C/.
  IndexStatus open(TableNo table, std::string_view path) {
    return run({.op = 'O', .table = table.value, .path = path}).status;
  }
  IndexStatus create(TableNo table, std::string_view path, int key_length, int key_count) {
    return run({.op = 'C', .table = table.value, .path = path, .key_length = key_length,
                .key_count = key_count})
        .status;
  }
  // K.
  void release_all() { run({.op = 'K'}); }
  // K, and every file kept for reuse closed with its cached pages: for
  // after the index files were changed by something other than the engine
  // (a write unit rolled back).
  void forget_files();

  // Walks the entries of key `at` whose value begins with `prefix` (cut to
  // the key length; a key shorter than the prefix counts as blank-padded),
  // in key order, calling
  // visit(stored key, record) until it returns false. The table keeps its
  // current entry. A walk that overlapped another process's change, or met
  // a damaged page that was then repaired, is walked again: `restart` runs
  // before every walk, so the visitor starts afresh. Ok, NotOpen,
  // BadCommand, Reorganise, IoError.
  // The key length of table's open index; 0 when none is open.
  std::uint32_t key_length(TableNo table) const;
  // How many entries key 1 of table's open index holds (one per live
  // record), as its header said when last read; 0 when none is open.
  std::uint64_t entry_count(TableNo table) const;
  // The record number table's open index hands out next, as its header
  // said when last read (every lower number was handed out once); 0 when
  // none is open.
  std::uint32_t next_record(TableNo table) const;
  using ScanVisitor = std::function<bool(std::string_view key, std::int32_t record)>;
  IndexStatus scan_prefix(IndexKey at, std::string_view prefix, const ScanVisitor& visit,
                          const std::function<void()>& restart);

  // The source the index of table f is rebuilt from (kept until replaced,
  // cleared or "K"): register it before "/O/" or "/C/".
  void set_rebuild_source(TableNo table, RebuildSource source);
  void clear_rebuild_source(TableNo table);

  // Rebuilds the open index of table f from its source now. 0, 5, 29, 30.
  std::int16_t rebuild(TableNo table);

  // Rebuilds the index file at path from source (the reindex command):
  // creates it when missing, with the source's key layout. 0, 22, 23, 29, 30.
  std::int16_t reindex_file(const std::string& path, const RebuildSource& source);

  // Nested: changes are held from the first call until the matching
  // last release_changes().
  void hold_changes() { ++hold_depth_; }
  void release_changes();
  // Finishes the held change now, if any (the hold itself goes on).
  void settle();

  void set_cache_capacity(std::size_t bytes);
  std::size_t cache_bytes_used() const;
  // Pages read from index files so far, and files kept closed (diagnostics).
  std::uint64_t page_loads() const { return budget_.page_loads; }
  std::size_t parked_files() const { return pool_.size(); }
  // Bytes of cached pages held now, and how many a parked file keeps.
  std::size_t cached_bytes() const { return budget_.used; }
  void set_parked_cache_bytes(std::size_t bytes) { budget_.parked_bytes = bytes; }

  struct Table;  // one open table (defined in index_engine.cpp)

 private:
  std::int16_t run_command(const IndexCommand& c, std::int32_t& record_number);
  // Runs body() on table's open file under the engine's locking, retry and
  // repair rules (a change when `change`); body may run more than once.
  template <class Body>
  std::int16_t on_file(int table, bool change, const Body& body);

  HeaderMaps header_maps_;  // outlives the files (declared before them)
  CacheBudget budget_;
  std::unique_ptr<Table[]> tables_;
  IndexPool pool_;  // closed files, released before the budget and mappings
  int hold_depth_ = 0;
  int held_table_ = -1;  // the table whose file holds a change
};

// Holds the index changes of one record write for its lifetime (see
// "Held changes" above).
class IndexChangeHold {
 public:
  IndexChangeHold();
  ~IndexChangeHold();
  IndexChangeHold(const IndexChangeHold&) = delete;
  IndexChangeHold& operator=(const IndexChangeHold&) = delete;
};

// The process's engine (ServerState::index_engine, made on first use).
IndexEngine& process_index_engine();
// Executes ServerState::index_command with ServerState::index_record and
// leaves the outcome in index_record and index_status; returns the status.
std::int16_t execute_index_command();

}  // namespace brivane
