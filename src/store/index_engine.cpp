/*
 * Runs index commands on up to kMaxTables open index files and keeps, for each table, a cursor on
 * the entry last reached. Text commands are parsed by Execute, and typed ones arrive through run,
 * insert and remove. All of them go through run_command, which checks the command and opens or
 * parks files, and then through on_file, which takes the file's lock, runs apply, commits, and
 * retries or rebuilds on a damaged page. A change may be held open on one table while hold_depth_
 * is positive; settle() finishes it before any step that could wait on another lock. Files closed
 * by K, O or C are parked in pool_ and may be taken back by a later O on the same path.
 */
#include "store/index_engine.h"

#include <algorithm>
#include <limits>

#include "store/index_commands.h"
#include "store/server_state.h"

namespace brivane {

using namespace index_status;

// Holds one table slot: the open file, the rebuild source that this slot owns, and the cursor used
// by N and P.
struct IndexEngine::Table {
  std::unique_ptr<IndexFile> file;
  std::unique_ptr<RebuildSource> source;
  // Current entry: key last used, and the entry as (key, record) with the
  // tree position that was valid at pos_sequence.
  int key = 0;
  // False means N and P answer none.
  bool current = false;
  std::string cur_key;
  std::uint32_t cur_record = 0;
  // Only trusted while pos_sequence still equals the file's sequence. Otherwise step finds the
  // entry again by (cur_key, cur_record).
  TreePos pos;
  std::uint64_t pos_sequence = 0;

  // Called whenever the file or its tree is replaced, so that no cursor carries over to different
  // contents.
  void forget_position() {
    key = 0;
    current = false;
    pos_sequence = 0;
  }
};

namespace {

using Table = IndexEngine::Table;

// Compares the first prefix.size() bytes of key (blank-padded) with prefix.
int compare_padded(std::string_view key, std::string_view prefix) {
  // Only prefix.size() bytes are compared, and a short stored key counts as blank-padded. Example:
  // key "AB" against prefix "AB " gives 0, and key "ABC" against "AB" gives 0 too.
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(i < key.size() ? key[i] : ' ');
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

}  // namespace

// Every slot starts with no file. The budget points at header_maps_, so the cache accounting sees
// this engine's header maps.
IndexEngine::IndexEngine(IndexEngineOptions options) : tables_(new Table[kMaxTables]) {
  budget_.capacity = options.cache_bytes;
  budget_.header_maps = &header_maps_;
}

IndexEngine::~IndexEngine() = default;

void IndexEngine::set_cache_capacity(std::size_t bytes) { budget_.capacity = bytes; }
std::size_t IndexEngine::cache_bytes_used() const { return budget_.used; }

// The file gets a pointer to the copy owned by the slot. A table number out of range is ignored.
void IndexEngine::set_rebuild_source(TableNo number, RebuildSource source) {
  const int table = number.value;
  if (table < 0 || table >= kMaxTables) return;
  Table& t = tables_[table];
  t.source = std::make_unique<RebuildSource>(std::move(source));
  if (t.file) t.file->set_source(t.source.get());
}

void IndexEngine::clear_rebuild_source(TableNo number) {
  const int table = number.value;
  if (table < 0 || table >= kMaxTables) return;
  Table& t = tables_[table];
  // The file is detached before the source is freed, so it is never left pointing at a freed
  // source.
  if (t.file) t.file->set_source(nullptr);
  t.source.reset();
}

void IndexEngine::release_changes() {
  // Only the release that brings the depth to zero settles the held change. A release with nothing
  // held does nothing.
  if (hold_depth_ > 0 && --hold_depth_ == 0) settle();
}

// At most one table has a held change at a time; held_table_ is -1 when none is held.
void IndexEngine::settle() {
  if (held_table_ < 0) return;
  if (IndexFile* f = tables_[held_table_].file.get()) f->settle();
  held_table_ = -1;
}

// Holds changes on the process-wide engine for the lifetime of this object.
IndexChangeHold::IndexChangeHold() { process_index_engine().hold_changes(); }
IndexChangeHold::~IndexChangeHold() { process_index_engine().release_changes(); }

std::int16_t IndexEngine::rebuild(TableNo number) {
  const int table = number.value;
  // The held change is finished first. The cursor is then dropped, because the rebuild replaces
  // the tree it pointed into.
  settle();
  if (table < 0 || table >= kMaxTables || !tables_[table].file) return kNotOpen;
  Table& t = tables_[table];
  t.forget_position();
  return t.file->rebuild_now("reconstruccion pedida");
}

std::int16_t IndexEngine::reindex_file(const std::string& path, const RebuildSource& source) {
  settle();
  // The pooled copy of the path is dropped first, so it is not handed out after the file is
  // rebuilt or created again.
  pool_.discard(path);
  std::int16_t st = 0;
  auto f = IndexFile::open(path, budget_, &source, st);
  if (f) return f->rebuild_now("reindexado");
  // Only a missing file or one that needs reorganising leads to creating a fresh file from the
  // source's layout. Other failures are returned as they are.
  if (st != kMissing && st != kReorganise) return st;
  f = IndexFile::create(path, source.key_length, source.key_count, budget_, &source, st);
  return st;
}

// In a web-only build this does nothing and leaves record_number and status untouched.
void IndexEngine::Execute(std::string_view command, std::int32_t& record_number, std::int16_t& status) {
#ifdef BRIVANE_WEB_ONLY
  (void)command;
  (void)record_number;
  (void)status;
#else
  IndexCommand c;
  status = parse_index_command(command, c) ? run_command(c, record_number) : kBadCommand;
#endif
}

IndexResult IndexEngine::run(const IndexCommand& command) {
  IndexResult result;
#ifdef BRIVANE_WEB_ONLY
  (void)command;
#else
  // The command's record number is written straight into result.record.
  result.status = static_cast<IndexStatus>(run_command(command, result.record.value));
#endif
  return result;
}

IndexResult IndexEngine::insert(TableNo table, std::span<const std::string_view> keys) {
  // More than ten keys give an IndexCommand with op 0, which run_command answers with kBadCommand.
  return run(keys_command('I', table.value, 0, keys));
}

IndexResult IndexEngine::remove(TableNo table, RecordNo record, std::span<const std::string_view> keys) {
  return run(keys_command('D', table.value, record.value, keys));
}

namespace {

// Each helper below answers the command's status in `st` and returns ok,
// or the Status of a page that failed (the command is then dropped).

Status place(Table& t, BTree& tree, TreePos p, std::int32_t& rec, std::int16_t result, std::int16_t& st) {
  // Makes p the table's cursor, stamped with the file's current sequence so that step can move
  // from it directly.
  TreeEntry e;
  if (Status s = tree.entry(p, e); !s.ok()) return s;
  t.cur_key.assign(e.key);
  t.cur_record = e.record;
  t.pos = p;
  t.pos_sequence = t.file->sequence();
  t.current = true;
  rec = static_cast<std::int32_t>(e.record);
  st = result;
  return Status::OK();
}

Status nothing(Table& t, std::int32_t& rec, std::int16_t& st) {
  t.current = false;
  rec = 0;
  st = kNone;
  return Status::OK();
}

// With no current entry, or no key used yet, it answers kNone and moves nothing.
Status step(Table& t, BTree& tree, bool forward, std::int32_t& rec, std::int16_t& st) {
  st = kNone;
  if (!t.current || t.key == 0) return Status::OK();
  TreePos p;
  if (t.pos_sequence == t.file->sequence()) {
    if (Status s = forward ? tree.next(t.pos, p) : tree.prev(t.pos, p); !s.ok()) return s;
  } else {
    // The tree changed since the cursor was placed, so the entry is found again by (key, record).
    // That seek lands on the old entry if it still exists, or on the one after it.
    TreePos q;
    if (Status s = tree.seek(t.key, t.cur_key, t.cur_record, q); !s.ok()) return s;
    if (forward) {
      if (q) {
        TreeEntry e;
        if (Status s = tree.entry(q, e); !s.ok()) return s;
        // If the old entry survived, step past it. If it is gone, q is already the next entry.
        if (e.record == t.cur_record && e.key == t.cur_key) {
          if (Status s = tree.next(q, q); !s.ok()) return s;
        }
      }
      p = q;
    } else {
      // With nothing at or after the old entry, the previous entry is the key's last one.
      if (Status s = q ? tree.prev(q, p) : tree.last(t.key, p); !s.ok()) return s;
    }
  }
  if (!p) return Status::OK();
  return place(t, tree, p, rec, kOk, st);
}

Status apply(Table& t, const IndexCommand& c, std::int32_t& rec, std::int16_t& st) {
  BTree& tree = t.file->tree();
  bvc::Header& h = t.file->header();
  // Search values are cut to m bytes and their trailing blanks stripped by stored_key, so they
  // match stored keys.
  const std::uint32_t m = t.file->layout().key_length;
  const int k = c.key;
  switch (c.op) {
    case 'S': {
      t.key = k;
      const std::string_view v = bvc::stored_key(c.value, m);
      TreePos p, q;
      if (Status s = tree.seek(k, v, 0, p); !s.ok()) return s;
      if (p) {
        TreeEntry e;
        if (Status s = tree.entry(p, e); !s.ok()) return s;
        if (e.key == v) return place(t, tree, p, rec, kOk, st);
      }
      // Example: stored "B" and "D", seeking "C". p lands on "D", which differs, so q is "B" and
      // the answer is kLower on "B". kHigher comes only when nothing lies below.
      if (Status s = p ? tree.prev(p, q) : tree.last(k, q); !s.ok()) return s;
      if (q) return place(t, tree, q, rec, kLower, st);
      if (p) return place(t, tree, p, rec, kHigher, st);
      return nothing(t, rec, st);
    }
    case 'G': {
      t.key = k;
      const std::string_view raw = c.value.substr(0, m);
      TreePos p;
      if (Status s = tree.seek(k, bvc::stored_key(raw, m), 0, p); !s.ok()) return s;
      if (p) {
        TreeEntry e;
        if (Status s = tree.entry(p, e); !s.ok()) return s;
        // Matching is by prefix: seeking "AB" finds stored "ABC" with kOk. Only the first entry at
        // or after the value is tried.
        return place(t, tree, p, rec, compare_padded(e.key, raw) == 0 ? kOk : kHigher, st);
      }
      TreePos q;
      if (Status s = tree.last(k, q); !s.ok()) return s;
      if (q) return place(t, tree, q, rec, kLower, st);
      return nothing(t, rec, st);
    }
    case 'F':
    case 'L': {
      t.key = k;
      TreePos p;
      if (Status s = c.op == 'F' ? tree.first(k, p) : tree.last(k, p); !s.ok()) return s;
      return p ? place(t, tree, p, rec, kOk, st) : nothing(t, rec, st);
    }
    case 'A': {
      t.key = k;
      TreePos p;
      // Record max sorts after every record of the value, so p is the first entry with a greater
      // key.
      if (Status s = tree.seek(k, bvc::stored_key(c.value, m), std::numeric_limits<std::uint32_t>::max(), p);
          !s.ok())
        return s;
      return p ? place(t, tree, p, rec, kOk, st) : nothing(t, rec, st);
    }
    case 'E': {
      t.key = k;
      TreePos p, q;
      if (Status s = tree.seek(k, bvc::stored_key(c.value, m), 0, p); !s.ok()) return s;
      // Seeking with record 0 and stepping back gives the last entry whose key is below the value.
      if (Status s = p ? tree.prev(p, q) : tree.last(k, q); !s.ok()) return s;
      return q ? place(t, tree, q, rec, kOk, st) : nothing(t, rec, st);
    }
    case 'N':
    case 'P':
      return step(t, tree, c.op == 'N', rec, st);
    case 'M':
      // Only the counts of key 1 and the record counter are looked at.
      st = h.entries[0] == 0 && h.next_record == 1 ? kOk : kNotEmpty;
      return Status::OK();
    case 'I': {
      // Record numbers above 0x7fffffff could not be returned as int32_t, so numbering stops there
      // with kExhausted.
      if (h.next_record > 0x7fffffffu) {
        st = kExhausted;
        return Status::OK();
      }
      const std::uint32_t r = h.next_record++;
      // Every key gets an entry for the record; keys not given are stored empty. next_record only
      // grows, so record numbers are not handed out twice.
      for (int key = 1; key <= h.key_count; ++key) {
        const std::string_view v =
            key <= c.key_fields ? bvc::stored_key(c.keys[key - 1], m) : std::string_view{};
        if (Status s = tree.insert(key, v, r); !s.ok()) return s;
        ++h.entries[key - 1];
      }
      t.file->touched();
      rec = static_cast<std::int32_t>(r);
      // The new record is current, on the key last used.
      const int ck = t.key ? t.key : 1;
      t.key = ck;
      t.cur_key.assign(ck <= c.key_fields ? bvc::stored_key(c.keys[ck - 1], m) : std::string_view{});
      t.cur_record = r;
      t.current = true;
      // pos was not set to the new entry. Clearing pos_sequence keeps step from moving from pos
      // unless the file's sequence is itself 0.
      t.pos_sequence = 0;
      st = kOk;
      return Status::OK();
    }
    case 'D': {
      st = kNone;
      if (c.record <= 0 || c.record > 0x7fffffff) return Status::OK();
      const auto r = static_cast<std::uint32_t>(c.record);
      bool any = false;
      for (int key = 1; key <= h.key_count; ++key) {
        bool gone = false;
        if (key <= c.key_fields) {
          // The entry is first looked for under the given value. If it was not there or no value
          // was given, it is searched for by record number.
          if (Status s = tree.erase(key, bvc::stored_key(c.keys[key - 1], m), r, gone); !s.ok()) return s;
        }
        if (!gone) {
          if (Status s = tree.erase_record(key, r, gone); !s.ok()) return s;
        }
        if (gone) {
          --h.entries[key - 1];
          any = true;
        }
      }
      t.file->touched();
      // Counts drop only for keys where an entry was really removed.
      st = any ? kOk : kNone;
      return Status::OK();
    }
    case 'R': {
      st = kNone;
      if (c.record <= 0 || c.record > 0x7fffffff) return Status::OK();
      const auto r = static_cast<std::uint32_t>(c.record);
      bool found = false;
      if (Status s = tree.erase(k, bvc::stored_key(c.value, m), r, found); !s.ok()) return s;
      if (!found) {
        if (Status s = tree.erase_record(k, r, found); !s.ok()) return s;
      }
      // The new entry is inserted even when no old one was found. The count then rises by one and
      // the status is kNone.
      if (Status s = tree.insert(k, bvc::stored_key(c.new_value, m), r); !s.ok()) return s;
      if (!found) ++h.entries[k - 1];
      t.file->touched();
      rec = static_cast<std::int32_t>(r);
      st = found ? kOk : kNone;
      return Status::OK();
    }
    default:
      st = kBadCommand;
      return Status::OK();
  }
}

}  // namespace

void IndexEngine::forget_files() {
  // Releases every table and then empties the pool.
  release_all();
  pool_.discard_all();
}

std::int16_t IndexEngine::run_command(const IndexCommand& c, std::int32_t& record_number) {
  // An op of 0 comes from keys_command with too many keys.
  if (c.op == 0 || std::string_view("SGFLNPAEIDRMKOC").find(c.op) == std::string_view::npos) return kBadCommand;
  // K, O and C park files, so a held change is finished before any file leaves its slot.
  if (held_table_ >= 0 && (c.op == 'K' || c.op == 'O' || c.op == 'C')) settle();
  if (c.op == 'K') {
    for (int i = 0; i < kMaxTables; ++i) {
      // Each file goes to the pool and each source is dropped, so every table is left with no
      // source to rebuild from.
      pool_.park(std::move(tables_[i].file));
      tables_[i].source.reset();
      tables_[i].forget_position();
    }
    return kOk;
  }
  if (c.table < 0 || c.table >= kMaxTables) return kBadCommand;
  if ((c.op == 'O' || c.op == 'C') && c.path.empty()) return kBadCommand;
  Table& t = tables_[c.table];
  std::int16_t st = kOk;
  if (c.op == 'O' || c.op == 'C') {
    pool_.park(std::move(t.file));
    t.forget_position();
    const std::string path(c.path);
    if (c.op == 'O') {
      // A pooled file for the path is reused. Only when none is found and no error is reported is
      // the file opened from disk.
      t.file = pool_.take(path, t.source.get(), st);
      if (!t.file && st == kOk) t.file = IndexFile::open(path, budget_, t.source.get(), st);
    } else {
      // Any pooled copy is dropped, so that the newly created file replaces it.
      pool_.discard(path);
      t.file = IndexFile::create(path, static_cast<std::uint32_t>(c.key_length),
                                 static_cast<std::uint32_t>(c.key_count), budget_, t.source.get(), st);
    }
    return st;
  }
  if (!t.file) return kNotOpen;
  const int key_count = t.file->header().key_count;
  const bool keyed = c.op == 'S' || c.op == 'G' || c.op == 'F' || c.op == 'L' || c.op == 'A' ||
                     c.op == 'E' || c.op == 'R';
  // Keys are numbered from 1 to the file's key count.
  if (keyed && (c.key < 1 || c.key > key_count)) return kBadCommand;
  if ((c.op == 'I' || c.op == 'D') && c.key_fields > key_count) return kBadCommand;
  const bool change = c.op == 'I' || c.op == 'D' || c.op == 'R';
  return on_file(c.table, change, [&](std::int16_t& result) { return apply(t, c, record_number, result); });
}

// body(result) runs the command and returns the index core's Status
// (status.h): ok with the command's status in `result`, Corrupt for a page
// that failed its checks, IoError for a write the system refused. Here,
// the engine's edge, a Status becomes an IndexStatus: Corrupt is looked at
// again under the lock (a lock-free read may have caught a page
// half-written), then the file is rebuilt from its source and the command
// run again, or 29 (Reorganise) without one; IoError is 30.
template <class Body>
std::int16_t IndexEngine::on_file(int table, bool change, const Body& body) {
  Table& t = tables_[table];
  std::int16_t st = kOk;
  // Another table's file holds a change: a read that needs no lock runs
  // beside it; anything that would wait for this file's lock finishes the
  // held change first, so that no two index locks are ever waited for.
  auto alone = [&] {
    if (held_table_ >= 0 && held_table_ != table) settle();
  };
  // A read runs without a lock next to another table's held change only when the file allows a
  // lock-free start. Any other command finishes the held change before locking.
  const bool beside = held_table_ >= 0 && held_table_ != table && !change && t.file->begin_lock_free();
  if (!beside) {
    alone();
    st = t.file->begin(change);
    if (st != kOk) return st;
  }
  for (int attempt = 0;; ++attempt) {
    std::int16_t result = kOk;
    Status s;
    try {
      s = body(result);
    } catch (...) {  // the caller's own code (a scan's visitor) failed
      t.file->abort();
      throw;
    }
    bool consistent = true;
    // A change is held open, not finished, while hold_depth_ is positive.
    if (s.ok()) s = t.file->commit(change && hold_depth_ > 0, consistent);
    if (s.ok()) {
      if (consistent) {
        // The table whose change was kept open is recorded so that settle() can finish it later.
        if (t.file->held()) held_table_ = table;
        return result;
      }
      // A lock-free read overlapped another process's change: again, locked.
      alone();
      st = t.file->begin(change, true);
      if (st != kOk) return st;
      // A locked re-read does not count as an attempt, so the recovery limit below applies only to
      // damage found under the lock.
      --attempt;
      continue;
    }
    if (s.IsCorrupt()) {
      const bool was_lock_free = t.file->lock_free();
      t.file->abort();
      if (was_lock_free) {  // maybe a page caught half-written: look again under the lock
        alone();
        st = t.file->begin(change, true);
        if (st != kOk) return st;
        --attempt;
        continue;
      }
      // Damage found again after one recovery is given up as kReorganise, so a file that the
      // rebuild cannot mend does not loop.
      if (attempt > 0) return kReorganise;
      alone();
      // recover rebuilds from the source, or answers 29 when there is none. The loop then runs the
      // body again on the mended file.
      st = t.file->recover(std::string(s.message()));
      if (st != kOk) return st;
      continue;
    }
    // A write the system refused.
    t.file->abort();
    return kIoError;
  }
}

std::uint32_t IndexEngine::key_length(TableNo at) const {
  const int table = at.value;
  // Returns 0 when the table is out of range or not open.
  if (table < 0 || table >= kMaxTables || !tables_[table].file) return 0;
  return tables_[table].file->layout().key_length;
}

std::uint64_t IndexEngine::entry_count(TableNo at) const {
  const int table = at.value;
  if (table < 0 || table >= kMaxTables || !tables_[table].file) return 0;
  const bvc::Header& h = tables_[table].file->header();
  // Gives key 1's entry count, or 0 for a file with no keys.
  return h.key_count > 0 ? h.entries[0] : 0;
}

std::uint32_t IndexEngine::next_record(TableNo at) const {
  const int table = at.value;
  if (table < 0 || table >= kMaxTables || !tables_[table].file) return 0;
  return tables_[table].file->header().next_record;
}

IndexStatus IndexEngine::scan_prefix(IndexKey at, std::string_view prefix, const ScanVisitor& visit,
                                     const std::function<void()>& restart) {
#ifdef BRIVANE_WEB_ONLY
  (void)at;
  (void)prefix;
  (void)visit;
  (void)restart;
  return IndexStatus::NotOpen;
#else
  const int table = at.table.value, k = at.key.value;
  if (table < 0 || table >= kMaxTables) return IndexStatus::BadCommand;
  Table& t = tables_[table];
  if (!t.file) return IndexStatus::NotOpen;
  // A visitor may be called more than once for the same entry, because on_file can run the body
  // again. restart lets the caller discard what the earlier run gathered.
  if (k < 1 || k > t.file->header().key_count) return IndexStatus::BadCommand;
  return static_cast<IndexStatus>(on_file(table, false, [&](std::int16_t& result) -> Status {
    restart();  // a walk may run again (under the lock, or after a repair)
    result = kOk;
    BTree& tree = t.file->tree();
    const std::uint32_t m = t.file->layout().key_length;
    // Only the first key-length bytes of the prefix count, as they do for stored keys.
    const std::string_view p = prefix.substr(0, std::min<std::size_t>(prefix.size(), m));
    TreePos q;
    for (Status s = tree.seek(k, bvc::stored_key(p, m), 0, q); q || !s.ok(); s = tree.next(q, q)) {
      if (!s.ok()) return s;
      TreeEntry e;
      if (s = tree.entry(q, e); !s.ok()) return s;
      // Stored keys lack their trailing blanks, so a key below the padded
      // prefix ("AB\x01" for "AB ") may still come before the ones it heads.
      const int c = compare_padded(e.key, p);
      // The first key whose padded prefix lies above the prefix ends the scan, since all later
      // keys lie above it too.
      if (c > 0) break;
      // A visitor returning false stops the scan, and the status is still ok.
      if (c == 0 && !visit(e.key, static_cast<std::int32_t>(e.record))) break;
    }
    return Status::OK();
  }));
#endif
}

IndexEngine& process_index_engine() {
  ServerState& s = server_state();
  // Built on first use and kept in the server state for the rest of the process.
  if (!s.index_engine) s.index_engine = std::make_unique<IndexEngine>();
  return *s.index_engine;
}

std::int16_t execute_index_command() {
  ServerState& s = server_state();
  // Reads the command from the server state and writes the record number and status back into it.
  process_index_engine().Execute(s.index_command, s.index_record, s.index_status);
  return s.index_status;
}

}  // namespace brivane
