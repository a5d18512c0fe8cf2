// Key values of raw records, and the rebuild source of a table's index,
// for the table reader.
//
// A key value is built as the record layer builds it from its value slots:
// for each segment, `length` characters of the field's slot text from
// `start`; a text or date field's slot text is its stored bytes, a number
// field's slot text is slot_number_text() of its value. Here the texts are
// taken straight from the record bytes, so no slot is decoded.
//
// The rebuild source walks the record file sequentially in large blocks and
// emits the keys of every live record (one not marked "ANULADO"); the
// highest record number is the file's size over the record length.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/index_file.h"
#include "store/record_codec.h"
#include "store/table_definition.h"

namespace brivane {

// Whether a record's first bytes carry the cancel mark (record_codec.h).
inline bool is_cancelled(const char* record, std::uint32_t record_length) {
  return has_cancel_mark(std::string_view(record, record_length));
}

// Slot text of field p of a record (text and date fields: the bytes).
std::string field_slot_text(const TableDefinition& def, FieldNo p, const char* record);

// Values of keys 1..key_count of a record.
std::vector<std::string> record_key_values(const TableDefinition& def, const char* record);

// The rebuild source of the index of the record file at `record_path`;
// given `records_at_opening`, the whole records the file held when its
// opener looked, the unlocked check of a reopened index takes that without
// a stat.
RebuildSource make_rebuild_source(std::shared_ptr<const TableDefinition> def, std::string record_path,
                                  std::optional<std::uint32_t> records_at_opening = std::nullopt);

}  // namespace brivane
