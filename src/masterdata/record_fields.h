// Slot helpers the master-data operations share on the local road: fields
// addressed by field number (the definition's map gives the position),
// client texts (UTF-8) laid into the field's width as Windows-1252, and
// exact key searches. Internal to src/masterdata.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivane::masterdata {

// Position of field number k of open table n (0 when the table has none).
int pos(int n, int k);
// `bytes` (1252) cut or blank-padded to the width of field k of table n.
std::string in_width(int n, int k, std::string_view bytes);
// The client's text into the slot of field k: a text field laid into its
// width, a number field as the whole text.
void put_text(int n, int k, std::string_view utf8);
// The slot of field k as UTF-8, as stored (trailing blanks kept).
std::string slot_text(int n, int k);
// Exact search of `value` on key `key` of table n: the record or 0.
std::int32_t find(int n, int key, std::string_view value);
// Stores `bytes` as they are in slot `index` of table n. Out of line on
// purpose: assigning literals straight into Campo() inlined at -O3 trips
// GCC 12's -Wrestrict false positive.
void put_slot(int n, int index, std::string_view bytes);
// Blanks every slot of table n (numbers read as 0).
void blank_slots(int n);

}  // namespace brivane::masterdata
