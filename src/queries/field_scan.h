// The raw field scan: the records of an open table whose field contains a
// text, found by reading the record file itself in one sequential pass (no
// index). BuscarDescripcion, BuscarImporte and ExisteIva search with it.
//
// The file is read in chunks of as many whole records as fit in 65,535
// bytes. A record is a hit when the search text lies entirely inside the
// field's bytes: the field's offset and byte length in the record, the
// length following from its type (1: 2 bytes; 3, 7: 8; 2, 4, 6: 4; 5 and
// any other: the declared length). next() gives the hits in record order,
// each once, and 0 when the file holds no further one.
//
// Options:
//   ignore_case  letters compare without regard to case: A-Z and the
//                letters of Windows-1252 (À-Þ but ×, and Š Œ Ž Ÿ) fold to
//                their small forms; otherwise bytes must be equal.
//   two_part     the text is two search terms, its first and its second
//                half; a record is a hit when its field holds either.
//
// Records marked cancelled ("ANULADO" over their first bytes, every field
// blanked and numbers 0) are never hits: a search for blanks or for the
// amount 0 would otherwise name every cancelled line.
//
// The scan covers the records the file held when the scan was made; the
// table must stay open while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivane {

struct ScanOptions {
  bool ignore_case = false;
  bool two_part = false;
};

class FieldScan {
 public:
  // Table `table` of the open company's set, field at `position`, search
  // text `text` in Windows-1252 bytes.
  FieldScan(int table, int position, std::string_view text, ScanOptions options = {});

  // Record number of the next hit; 0 when none remains.
  std::int32_t next();

 private:
  bool field_holds(std::string_view field);
  bool read_chunk();

  int table_;
  std::size_t record_length_ = 0;
  std::size_t offset_ = 0;  // of the field in a record
  std::size_t width_ = 0;   // of the field
  std::string first_, second_;  // the search terms (folded when ignoring case)
  bool two_part_ = false;
  bool ignore_case_ = false;
  std::int32_t records_ = 0;       // in the file when the scan was made
  std::int32_t chunk_first_ = 1;   // record number of chunk_[0]
  std::int32_t chunk_count_ = 0;
  std::int32_t at_ = 0;            // next record of the chunk to look at
  std::string chunk_;
};

// The small form of a Windows-1252 byte (see FieldScan's ignore_case).
char fold_1252(char c);

}  // namespace brivane
