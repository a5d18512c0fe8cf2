// Fuzz target of the definition reader and the record decoder.
//
// The input is a definition file. When it is accepted, the same bytes
// (repeated as needed) are decoded as a record of that definition, encoded
// back, decoded again, and every key value is built from the slots: a
// damaged definition must give a clear refusal, never a crash or a read
// outside a record or a slot. The number readers take the input as text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation_error.h"
#include "store/number_text.h"
#include "store/record_codec.h"
#include "store/table_definition.h"

using namespace brivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  try {
    (void)leading_value(input);
  } catch (const AutomationError& e) {
    if (e.number() != 6) __builtin_trap();  // only overflow may come out
  }
  if (size >= 2) (void)two_digit_value(input[0], input[1]);
  (void)title_case(input.substr(0, 64));

  TableDefinition def;
  ParseResult r = parse_definition(input, def);
  if (!r.ok()) {
    if (r.detail.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  // Invariants the rest of the layer relies on.
  if (def.field_count() < 1 || def.field_count() > kMaxFields) __builtin_trap();
  std::uint32_t offset = 0;
  for (int p = 1; p <= def.field_count(); ++p) {
    if (def.field(FieldNo{p}).offset != offset || def.field(FieldNo{p}).bytes < 0 || def.field(FieldNo{p}).bytes > 99) __builtin_trap();
    offset += static_cast<std::uint32_t>(def.field(FieldNo{p}).bytes);
  }
  if (offset != def.record_length || def.offset(def.field_count() + 1) != offset + 1) __builtin_trap();
  if (def.key_count < 0 || def.key_count > kMaxKeys) __builtin_trap();

  std::string record;
  if (size > 0) {
    while (record.size() < def.record_length) record.append(input);
  }
  record.resize(def.record_length, ' ');
  Slots slots;
  prepare_slots(def, slots);
  decode_record(def, record, slots);
  std::string encoded;
  try {
    encode_record(def, slots, encoded);
    decode_record(def, encoded, slots);
  } catch (const AutomationError& e) {
    if (e.number() != 6) __builtin_trap();  // a NaN or a value out of range
  }
  std::string keys;
  for (int k = 1; k <= def.key_count; ++k) {
    keys += '\\';
    append_key_value(def, k, [&](int p) { return std::string_view(slots[static_cast<std::size_t>(p)]); },
                     keys);
  }
  return 0;
}
