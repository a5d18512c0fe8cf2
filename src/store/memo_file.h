// Long texts ("memo" fields) of a table: the side file beside its records.
//
// A memo field is a field of type code 10 and length 4. Its four bytes in
// the record are a reference into the side file, named like the record
// file with the extension ".BVM" (company folder + table + code + ".BVM").
// Four NUL bytes and four blanks (a fresh record, a cancelled one) both
// mean "no text"; so does 0 and any reference that does not lead to a live
// block written for the same record. A reference to a block that reaches
// past the end of the file is damage (the file was cut): reading it fails
// with 75 naming the file.
//
// Side file layout (all numbers 32-bit little-endian), in 64-byte units:
//   unit 0        header: "BVM1", unit size (64), then zeros
//   unit r >= 1   a block: "MEMO", text length n, owner record number,
//                 state byte ('L' live, 'F' freed), 3 zero bytes, then the
//                 n text bytes (Windows-1252), padded with zeros to whole
//                 units. The record's reference is r.
//
// Invariants:
// - Append only: a new text always goes to a new block at the end of the
//   file, written whole before any record refers to it; a block's text is
//   never rewritten. So writing a text can never damage another record's
//   text, and a crash between the block and the record leaves only an
//   unreferenced block.
// - Appends hold an exclusive lock on byte 0 of the side file (open file
//   description lock), so two writers never take the same units.
// - A block names the record it was written for: a reference copied into
//   another record or another table (whose side file is another file) reads
//   as no text instead of someone else's text.
// - Replacing or deleting a text marks the old block freed; freed and
//   unreferenced blocks are never reused (a compaction could reclaim them).
// - References stay below 0x20202020 (four blanks), so the file is limited
//   to 32 GiB; an append beyond fails with error 61 (disk full).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/status.h"
#include "store/table_definition.h"

namespace brivane {

inline bool is_memo_field(const FieldDef& f) { return f.type == 10 && f.bytes == 4; }

inline constexpr std::uint32_t kMemoUnit = 64;

// The reference held in a memo field's four bytes; 0 for "no text".
std::uint32_t memo_reference(const char* bytes);
void put_memo_reference(std::uint32_t ref, char* bytes);

class MemoFile {
 public:
  explicit MemoFile(std::string path) : path_(std::move(path)) {}
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  const std::string& path() const { return path_; }

  // The text of block `ref` written for record `owner`; empty when the
  // reference leads nowhere (see above). Missing file: empty.
  Status read(std::uint32_t ref, std::uint32_t owner, std::string& text);
  // Appends a block for record `owner`; `ref` receives its reference (0
  // for an empty text: nothing is written).
  Status append(std::string_view text, std::uint32_t owner, std::uint32_t& ref);
  // Marks block `ref` freed when it is a live block of `owner`.
  Status release(std::uint32_t ref, std::uint32_t owner);

 private:
  // read() and append() beyond their trivial cases; they raise the
  // platform's error, which the calls return.
  std::string read_block(std::uint32_t ref, std::uint32_t owner);
  std::uint32_t append_block(std::string_view text, std::uint32_t owner);
  bool open_file(bool create);
  // A reference whose block reaches past the end of the file (byte `end`):
  // the file was cut: 75 naming the file, rather than read as no text.
  [[noreturn]] void past_end(std::uint32_t ref, std::uint64_t end) const;
  std::string path_;
  File file_;
  bool writable_ = false;
};

}  // namespace brivane
