// Fuzz target of the two steps of the table definition reader, as a table
// opening takes them: the fields, then the keys, whose reader keeps the
// keys read before a bad one. Whatever the bytes, what each step accepts
// keeps the invariants of table_definition.h (the keys kept after a bad
// key record included), a refusal says why, and the definition read in
// one go agrees with the two steps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/table_definition.h"

using namespace brivane;

namespace {

void check_keys(const TableDefinition& def) {
  if (def.key_count < 0 || def.key_count > kMaxKeys) __builtin_trap();
  int longest = 0;
  for (int k = 1; k <= def.key_count; ++k) {
    const KeyDef& key = def.keys[static_cast<std::size_t>(k)];
    if (key.segment_count < 0 || key.segment_count > kMaxSegments) __builtin_trap();
    int length = 0;
    for (int s = 0; s < key.segment_count; ++s) {
      const KeySegment& seg = key.segments[static_cast<std::size_t>(s)];
      if (seg.position < 1 || seg.position > def.field_count()) __builtin_trap();
      if (seg.start < 1 || seg.length < 0 || seg.length > 99) __builtin_trap();
      length += seg.length;
    }
    if (length > longest) longest = length;
  }
  if (def.longest_key() != longest) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  TableDefinition def;
  const ParseResult fields = parse_fields(file, def);
  if (!fields.ok()) {
    if (fields.detail.empty()) __builtin_trap();
    return 0;
  }
  const int n = def.field_count();
  if (n < 1 || n > kMaxFields) __builtin_trap();
  for (int p = 1; p <= n; ++p) {
    const FieldDef& f = def.field(FieldNo{p});
    if (f.offset != def.offset(p) || f.bytes != field_byte_length(f.type, f.declared)) __builtin_trap();
    if (f.name.size() != 23) __builtin_trap();
  }
  for (int number = 0; number < 100; ++number) {
    const int p = def.position_of(number);
    if (p < 0 || p > n || (p > 0 && def.field(FieldNo{p}).number != number)) __builtin_trap();
  }
  if (def.title.size() != 23) __builtin_trap();

  const ParseResult keys = load_keys(file, def);
  if (!keys.ok() && keys.detail.empty()) __builtin_trap();
  check_keys(def);  // also the keys kept before a bad one

  TableDefinition whole;
  const ParseResult r = parse_definition(file, whole);
  if (r.ok() != keys.ok()) __builtin_trap();
  if (r.ok() && (whole.key_count != def.key_count || whole.record_length != def.record_length)) __builtin_trap();
  return 0;
}
