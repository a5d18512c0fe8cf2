/*
 * Builds key values straight from raw record bytes and gives the index rebuild every live record's
 * keys. record_key_values joins, for each key, the slices of its segments' slot texts.
 * make_rebuild_source reads the record file in blocks, skips cancelled records, emits their keys,
 * and takes the highest record number from the file size.
 */
#include "store/table_reader_keys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/file.h"
#include "platform/file_paths.h"
#include "store/record_codec.h"

namespace brivane {

std::string field_slot_text(const TableDefinition& def, FieldNo p, const char* record) {
  const FieldDef& f = def.field(FieldNo{p});
  const char* bytes = record + f.offset;
  // Text fields give their stored bytes as they are; other kinds are decoded into their slot text.
  if (f.kind == FieldKind::Text) return std::string(bytes, static_cast<std::size_t>(f.bytes));
  std::string slot;
  decode_field(f, bytes, slot);
  return slot;
}

std::vector<std::string> record_key_values(const TableDefinition& def, const char* record) {
  // keys[k-1] holds key k, while def.keys is indexed from 1.
  std::vector<std::string> keys(static_cast<std::size_t>(def.key_count));
  for (int k = 1; k <= def.key_count; ++k) {
    std::string& out = keys[static_cast<std::size_t>(k - 1)];
    const KeyDef& key = def.keys[static_cast<std::size_t>(k)];
    for (int s = 0; s < key.segment_count; ++s) {
      const KeySegment& seg = key.segments[static_cast<std::size_t>(s)];
      const FieldDef& f = def.field(FieldNo{seg.position});
      std::string number;
      std::string_view t;
      if (f.kind == FieldKind::Text) {
        t = std::string_view(record + f.offset, static_cast<std::size_t>(f.bytes));
      } else {
        number = field_slot_text(def, FieldNo{seg.position}, record);
        t = number;
      }
      // start is 1-based; a segment starting past the text adds nothing, and substr trims a length
      // that runs past the end (start 3, length 4 on "ABCDEF" gives "CDEF").
      const auto start = static_cast<std::size_t>(seg.start - 1);
      if (start >= t.size()) continue;
      out.append(t.substr(start, static_cast<std::size_t>(seg.length)));
    }
  }
  return keys;
}

RebuildSource make_rebuild_source(std::shared_ptr<const TableDefinition> def, std::string record_path,
                                  std::optional<std::uint32_t> records_at_opening) {
  RebuildSource src;
  src.key_length = static_cast<std::uint32_t>(def->longest_key());
  src.key_count = static_cast<std::uint32_t>(def->key_count);
  src.for_each_live = [def, record_path](const RebuildSource::Emit& emit) {
    File records;
    // A file that cannot be opened emits nothing.
    if (records.open(resolve_path(record_path), File::Mode::ReadOnly) != 0) return;  // no live records
    const std::uint32_t len = def->record_length;
    // About 1 MiB of whole records per read, at least one: a record length of 300 gives 3495 per
    // block.
    const std::size_t per_block = len ? std::max<std::size_t>(1, (std::size_t{1} << 20) / len) : 1;
    std::string buf(per_block * len, '\0');
    std::uint64_t pos = 0;
    std::uint32_t record = 1;
    std::vector<std::string_view> views;
    for (;;) {
      const std::size_t got = records.read_at(pos, buf.data(), buf.size());
      if (got == 0) break;
      const std::size_t whole = got / len;
      for (std::size_t i = 0; i < whole; ++i, ++record) {
        const char* rec = buf.data() + i * len;
        if (is_cancelled(rec, len)) continue;
        const std::vector<std::string> keys = record_key_values(*def, rec);
        // The views point into keys, which outlives emit.
        views.assign(keys.begin(), keys.end());
        emit(record, views);
      }
      // A trailing partial record ends the walk; record numbering carries on across blocks.
      if (whole == 0) break;
      pos += whole * len;
    }
  };
  src.highest_record = [def, record_path]() -> std::uint32_t {
    const auto size = file_size(resolve_path(record_path));
    // A missing file or a zero record length gives 0; otherwise only whole records count.
    if (!size || def->record_length == 0) return 0;
    return static_cast<std::uint32_t>(*size / def->record_length);
  };
  if (records_at_opening) src.highest_record_at_opening = [n = *records_at_opening] { return n; };
  return src;
}

}  // namespace brivane
