/*
 * Implements FieldScan. The constructor takes the field's offset and width from the table
 * definition, splits and case-folds the search text once, fixes the record count and sizes a chunk
 * buffer. next() then walks the file through read_chunk, testing each record's field with
 * field_holds and skipping cancelled records. The members chunk_first_, chunk_count_ and at_ form
 * the cursor that both methods share. fold_1252 exposes the same folding table.
 */
#include "queries/field_scan.h"

#include <algorithm>
#include <array>

#include "platform/automation_error.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

constexpr std::size_t kChunkBytes = 65535;

// Starts from identity, then moves A-Z and 0xC0-0xDE (but 0xD7) up by 32, e.g. 'A' 0x41 becomes
// 'a' 0x61.
constexpr std::array<unsigned char, 256> make_fold_table() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 32);
  }
  t[0x8A] = 0x9A;  // Š
  t[0x8C] = 0x9C;  // Œ
  t[0x8E] = 0x9E;  // Ž
  t[0x9F] = 0xFF;  // Ÿ
  return t;
}
constexpr std::array<unsigned char, 256> kFold = make_fold_table();

// Used for the search terms, so they fold by the same table as the fields.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold_1252(c);
  return out;
}

}  // namespace

char fold_1252(char c) {
  return static_cast<char>(kFold[static_cast<unsigned char>(c)]);
}

FieldScan::FieldScan(int table, int position, std::string_view text, ScanOptions options)
    : table_(table), two_part_(options.two_part), ignore_case_(options.ignore_case) {
  const TableDefinition& def = value_or_raise(Tabla(TableNo{table}))->def;
  if (position < 1 || position > def.field_count()) {
    raise_platform(PlatformError::InvalidCall,
                   "table " + std::to_string(table) + " has no field at position " + std::to_string(position));
  }
  record_length_ = def.record_length;
  offset_ = def.field(FieldNo{position}).offset;
  width_ = static_cast<std::size_t>(def.field(FieldNo{position}).bytes);
  if (two_part_) {
    // For an odd length the second half gets the extra byte: "abcde" gives "ab" and "cde".
    const std::size_t half = text.size() / 2;
    first_ = text.substr(0, half);
    second_ = text.substr(half);
  } else {
    first_ = text;
  }
  // Folding the terms here means field_holds only has to fold the field; second_ is empty unless
  // two_part.
  if (ignore_case_) {
    first_ = folded(first_);
    second_ = folded(second_);
  }
  records_ = value_or_raise(RegistrosTabla(TableNo{table}));
  // Whole records only: a 200-byte record gives 327 records, 65,400 bytes; a record longer than
  // the chunk size still gets one slot.
  chunk_.resize(std::max<std::size_t>(kChunkBytes / record_length_, 1) * record_length_);
}

bool FieldScan::field_holds(std::string_view field) {
  // Fields are at most 99 bytes wide (table_definition.h): folded on the
  // stack, byte by byte through the table.
  std::array<char, 128> folded;
  if (ignore_case_) {
    const std::size_t n = std::min(field.size(), folded.size());
    for (std::size_t i = 0; i < n; ++i) folded[i] = static_cast<char>(kFold[static_cast<unsigned char>(field[i])]);
    field = std::string_view(folded.data(), n);
  }
  // An empty term is found at position 0, so it matches every field.
  if (field.find(first_) != std::string_view::npos) return true;
  return two_part_ && field.find(second_) != std::string_view::npos;
}

bool FieldScan::read_chunk() {
  // The first call sees chunk_first_ 1 and chunk_count_ 0, so reading starts at record 1.
  chunk_first_ += chunk_count_;
  // With records_ 0 the first call already returns false.
  if (chunk_first_ > records_) return false;
  const std::size_t per_chunk = chunk_.size() / record_length_;
  // The last chunk is cut to the records left: records_ 1000, 327 per chunk, chunk_first_ 982
  // gives 19.
  chunk_count_ = static_cast<std::int32_t>(
      std::min<std::size_t>(per_chunk, static_cast<std::size_t>(records_ - chunk_first_ + 1)));
  // Record numbers start at 1, so record n starts (n - 1) record lengths into the file.
  const std::uint64_t pos = static_cast<std::uint64_t>(chunk_first_ - 1) * record_length_;
  server_state().numbered_files.read_at(value_or_raise(Tabla(TableNo{table_}))->numero_archivo, pos, chunk_.data(),
                                        static_cast<std::size_t>(chunk_count_) * record_length_);
  at_ = 0;
  return true;
}

std::int32_t FieldScan::next() {
  for (;;) {
    if (at_ >= chunk_count_ && !read_chunk()) return 0;
    for (; at_ < chunk_count_; ++at_) {
      const std::string_view record(chunk_.data() + static_cast<std::size_t>(at_) * record_length_,
                                    record_length_);
      if (!field_holds(record.substr(offset_, width_))) continue;
      if (RegistroAnulado(record)) continue;
      // The post-increment lets the next call resume after this hit; chunk_first_ 328 and at_ 4
      // give record 332.
      return chunk_first_ + at_++;
    }
  }
}

}  // namespace brivane
