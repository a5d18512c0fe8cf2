// The table reader: one record file opened by path, walked and edited
// under a filter.
//
// Open("…/EXTRA01.BVD") takes the table name from the file name less its
// two-character company code and extension ("EXTRA01.BVD" is table EXTRA,
// "inmo301.BVD" inmo3, "Datgl00.BVD" Datgl) and reads the definition
// name + ".BVA" from the program folder (ServerState::carpeta_programa, or
// the "Directory" setting when no start-up has set it). Letter case of the
// file names does not matter. A missing record file is created empty (as
// the record layer does); a missing or empty definition, or a record file
// whose size is not a whole number of records, fails before anything is
// written.
//
// Operations (the names of the component's interface):
//   Open Close SetFilter SortBy MoveFirst MoveNext MoveLast AtEnd
//   RecordCount RecordNumber GoToRecord SetKey Seek GetField SetField
//   FieldValue SetFieldValue FieldCount Sum AddNew Edit Update Delete
// Each that can fail returns a Status (store/status.h), those that answer
// a value a StatusOr: a failure carries the platform's runtime number and
// description (5 for a bad filter term, 6 for a number out of a field's
// range, 61 for a full disk ...), which the operation that called turns
// into the client's error (link/store_failures.h).
//
// Selection. SetFilter (filter_parser.h, filter_eval.h; errors 5 naming
// the term are raised at once) and SortBy set what is selected; the
// selection is computed when first needed after a MoveFirst, a SetFilter or
// a SortBy (so "SetFilter; MoveFirst; loop" reads the file once), in record
// order or in SortBy's order (equal values in record order). Cancelled
// records ("ANULADO") are never selected. An Equal term on text or date
// fields that determines the leading segment(s) of a key is answered from
// the index (records collected from the key, then checked against the whole
// filter); otherwise the record file is read sequentially in large blocks
// and only the filter's fields are looked at. Both roads select the same
// records in the same order.
//
// Navigation. After the selection is computed the first selected record is
// current. MoveNext past the last one, or a selection of none, leaves no
// current record: AtEnd is true and RecordNumber 0. GoToRecord and a Seek
// that finds its key make that record current; when it is not part of the
// selection, it is current alone and MoveNext ends the walk.
//
// Values (GetField by field number and 0-based repetition, through the
// definition's field-number map; FieldValue by position 1..FieldCount-1 or
// by field name; position 0 is the record number):
//   types 1 / 4            16-bit / 32-bit whole number
//   types 2, 6             single
//   types 3, 7, 80-85      double
//   type 5 (date)          text, as stored (yymmdd, letter for 20xx)
//   memo (type 10, len 4)  text: the whole long text (memo_file.h)
//   any other              text of the field's width, trailing blanks kept
// Texts are UTF-8 here and Windows-1252 in the file; a character 1252
// cannot hold fails with 5.
//
// Writes. SetField/SetFieldValue change the record being added (AddNew) or
// edited (Edit; a change without Edit starts editing the current record);
// nothing reaches the file before Update. Moving, a new filter, Close or
// another AddNew/Edit drop pending changes. Numbers accept numbers or texts
// (a text's leading number, blanks ignored; no number is 0; out of the
// field's range: error 6); dates accept every form of filter_dates.h
// (dd/mm/yy, dd/mm/yyyy, yymmdd) and are stored in the one stored form
// (yymmdd, century letter for 2000-2199), or blanks for an empty value;
// other values fail with 13.
//
// Index invariant: after every Update and Delete the table's index holds
// exactly the live records. The reader sends its changes to the process's
// index engine under a table number of its own (16..63, one per open
// reader, ServerState::lectores_tablas), opening the table's ".BVC" with
// "/O/" (created with "/C/" when missing): AddNew+Update enters the keys
// with "I" and writes the record at the number the engine hands out; Edit+
// Update moves each changed key with "R"; Delete cancels like the record
// layer: "D" removes the keys, every field is blanked (numbers 0) and
// "ANULADO" written over the first 7 bytes, under a lock of the record's
// byte range. When the company's table set has the same table open under
// its own number, both numbers share the one file; the engine's locks and
// change counter keep them coherent. A table without keys gets its new
// records appended under a lock. A "K" sent meanwhile (the epilogue of an
// operation) closes the reader's index too: the reader opens it again.
//
// The reader is not safe for use by two threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/variant.h"
#include "store/filter_eval.h"
#include "store/index_engine.h"
#include "store/index_file.h"
#include "store/memo_file.h"
#include "platform/status.h"
#include "store/table_definition.h"

namespace brivane {

class TableReader {
 public:
  TableReader();
  ~TableReader();
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  // path: the record file; options: not used (the component's second
  // text, always empty); flags: in/out, left as it is.
  Status Open(std::string_view path, std::string_view options = {}, std::int32_t* flags = nullptr);
  Status Close();
  bool IsOpen() const { return file_.is_open(); }
  // For a reader kept open from one operation to the next: makes it see
  // the files as they are now, as a fresh Open would. The definition and
  // the record file are looked at by path (one stat each); when either is
  // no longer the file the reader opened (changed definition; record file
  // replaced, removed or renamed) or the record file is not a whole number
  // of records, the path given to Open is opened again, with Open's
  // failures. Otherwise what the reader kept of the record file (read-
  // ahead, selection, long-text file) is dropped, so records and the size
  // are read afresh; the index is checked by the engine when next opened.
  // The filter and the sort order stay; the selection is made again at the
  // next use.
  Status Refresh();
  // For a reader of a table whose records this system never writes
  // through a shared mapping (the account tables' totals are): a Refresh
  // that finds the record file untouched since the last one (no write,
  // size change or replacement, stat_cache.h) keeps the read-ahead, so a
  // walk through the file that goes on from one operation to the next
  // reads it in long runs.
  void KeepReadAheadWhileUnchanged() { keep_read_ahead_ = true; }

  Status SetFilter(std::string_view expression);
  // The same for a filter already in its tree (what parse_filter makes of
  // a text): for callers that build a filter of plain values each time and
  // need not write it out and read it back.
  Status SetFilter(FilterExpr expression);
  // Orders the selection by the named field's value (numbers as numbers,
  // dates by calendar, texts by bytes); an empty name: record order.
  Status SortBy(std::string_view field_name);

  Status MoveFirst();
  Status MoveNext();
  Status MoveLast();
  StatusOr<bool> AtEnd();
  StatusOr<std::int32_t> RecordCount();
  StatusOr<std::int32_t> RecordNumber();
  Status GoToRecord(std::int32_t record);

  void SetKey(int key) { seek_key_ = key; }
  // Exact search of `value` on `key` (0: the SetKey key); found: that
  // record is current and its number is returned in `found` (else 0).
  Status Seek(const Variant& value, int key, std::int32_t& found);
  Status Seek(const Variant& value, int key = 0) {
    std::int32_t ignored = 0;
    return Seek(value, key, ignored);
  }

  StatusOr<Variant> GetField(int field_number, int repetition = 0);
  Status SetField(int field_number, int repetition, const Variant& value);
  StatusOr<Variant> FieldValue(const Variant& index);
  Status SetFieldValue(const Variant& index, const Variant& value);
  StatusOr<int> FieldCount() const;

  // Total of the named field over the selection (texts by their leading
  // number; dates fail with 13).
  StatusOr<double> Sum(std::string_view field_name);

  Status AddNew();
  Status Edit();
  Status Update();
  // Cancels record `record`, or with -1 every selected record.
  Status Delete(std::int32_t record);

  // Beyond the component's interface.
  const TableDefinition& definition() const { return *def_; }
  const std::string& table_name() const { return name_; }
  const std::string& path() const { return path_; }
  // False: every selection is made by reading the record file (used to
  // compare the two roads).
  void set_use_indexes(bool on) { use_indexes_ = on; }
  // The engine table number the reader writes through (-1: none yet).
  int engine_table() const { return slot_; }
  // Runs `walk` on the process's index engine with this reader's index
  // open in it, given the engine table number it is open under: for
  // callers that step along a key themselves. The reader's table must have
  // keys (else 5). A "K" between two calls closes the index; the next call
  // opens it again, so a walk's steps belong in one call.
  StatusOr<IndexResult> WalkIndex(const std::function<IndexResult(IndexEngine&, TableNo)>& walk);
  // The stored bytes of record r (1-based), valid until the reader next
  // reads, moves or closes; empty past the end of the file.
  StatusOr<std::string_view> StoredRecord(std::uint32_t r);

 private:
  enum class Mode { None, Adding, Editing };
  struct SortKey {
    double number = 0;
    std::string text;
  };

  // The operations' bodies: they raise the platform's error, which the
  // operations return as their Status.
  void open_file(std::string_view path);
  void close_file();
  void edit_current();
  Status update_record();
  Status delete_records(std::int32_t record);
  double sum_of(std::string_view field_name);
  void require_open() const;
  void discard_edit();
  using Take = std::function<void(std::uint32_t, const char*)>;
  bool indexed() const;
  void invalidate_selection();
  // Computes the selection when it is not valid (extra sees each record
  // taken); settle() also puts the cursor on its first record when a
  // MoveFirst, SetFilter or SortBy asked for it.
  void ensure_selection(const std::function<void(const char*)>* extra = nullptr);
  void settle();
  bool select_by_index(const Take& take);
  Status select_by_scan(const Take& take);
  void place_cursor(std::size_t index);
  StatusOr<std::uint64_t> record_total() const;
  // The bytes of record r (read-ahead window for walks).
  // Record r's bytes (null past the end), or why they cannot be read;
  // record_bytes() raises that failure, for the selection code that still
  // raises (caught at the public calls).
  StatusOr<const char*> find_record_bytes(std::uint32_t r);
  const char* record_bytes(std::uint32_t r);
  Status read_exact(std::uint64_t pos, char* buf, std::size_t len);
  Status write_exact(std::uint64_t pos, const char* buf, std::size_t len);
  const char* current_bytes();
  int position_of(int field_number, int repetition) const;
  int position_of(const Variant& index) const;
  // field_position_by_name for the filters' terms, answers kept while the
  // definition stays.
  std::function<int(std::string_view)> named_position();
  // The value at `position` of the current record; a long text that
  // cannot be read is the Status.
  Status value_at(int position, Variant& value);
  void set_value_at(int position, const Variant& value);
  SortKey sort_key_of(const char* record) const;
  Status memo_text(std::uint32_t record, const char* bytes, std::string& text);
  MemoFile& memo();

  // Index engine road.
  // The table's title, proper-cased, in UTF-8 (messages).
  std::string title() const;
  void ensure_engine();
  // Runs call() (an engine call on this reader's table) with the table open
  // in the engine, once more after reopening it when a "K" closed it
  // meanwhile.
  template <class Call>
  IndexResult on_engine(const Call& call);
  IndexResult engine(const IndexCommand& command);
  // Cancels record r; a long text that cannot be let go is the Status (the
  // record is cancelled all the same).
  Status cancel_record(std::uint32_t r);
  void lock_record(std::uint32_t r, bool lock);

  std::shared_ptr<const TableDefinition> def_;
  std::string name_;
  std::string code_;
  std::string path_;
  std::string given_path_;     // as Open was given it (for a reopening)
  std::string definition_path_;
  std::optional<FileIdentity> definition_identity_;
  std::uint64_t file_device_ = 0, file_inode_ = 0;  // the record file open
  std::string index_request_;  // the index file beside the record file
  std::string index_path_;     // its spelling on the disk, once first needed
  File file_;
  bool writable_ = false;
  std::uint32_t length_ = 0;
  std::uint32_t records_at_opening_ = 0;  // whole records when Open looked

  FilterExpr filter_expr_;
  static constexpr std::size_t kNamedPositions = 16;
  std::vector<std::pair<std::string, int>> named_positions_;  // name -> position in def_
  BoundFilter filter_;
  int sort_position_ = 0;
  bool use_indexes_ = true;

  bool selection_valid_ = false;
  bool pending_ = true;
  std::vector<std::uint32_t> selection_;  // 0: deleted from the selection
  std::size_t live_ = 0;
  static constexpr std::size_t kNoCursor = static_cast<std::size_t>(-1);
  std::size_t cursor_ = kNoCursor;
  std::uint32_t current_ = 0;  // record number, 0 = none

  // Records read while the selection was made (up to kKeepBytes), so a
  // walk does not read them again; dropped at every write and selection.
  std::unordered_map<std::uint32_t, std::uint32_t> kept_;  // record -> offset
  std::string kept_bytes_;
  std::uint64_t known_total_ = 0;  // records in the file when last looked
  bool total_fresh_ = false;       // known_total_ taken by Refresh, not yet used
  std::string window_;  // read-ahead: records window_first_.. in window_
  std::uint32_t window_first_ = 0;
  std::uint32_t window_count_ = 0;
  std::uint32_t last_read_ = 0;
  std::uint64_t ahead_ = 0;  // records the last read-ahead took (0: none)
  bool keep_read_ahead_ = false;
  std::uint64_t unchanged_since_ = 0;  // the record file's mark at the last Refresh

  Mode mode_ = Mode::None;
  std::string edit_;            // the record being added or edited
  std::string edit_original_;   // as it was at Edit
  std::uint32_t edit_record_ = 0;
  std::map<int, std::string> memo_pending_;  // position -> new text (1252)

  std::unique_ptr<MemoFile> memo_;
  int seek_key_ = 1;
  int slot_ = -1;
  bool slot_open_ = false;
  // The reader's own view of the index for selections (read-only use).
  bool index_unusable_ = false;
};

}  // namespace brivane
