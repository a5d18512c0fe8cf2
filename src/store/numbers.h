// Distinct types for the numbers the store passes side by side.
//
// A table number (the slot a table is open under, 0..63, shared by the
// record layer and the index engine), a key number (1..10 within a
// table's index), a field position (1.. within a table definition) and a
// record number (1.. within a record file) are all small integers; a call
// that takes two of them must not accept them swapped. Each is a distinct
// type with an explicit constructor from its integer and the integer in
// `.value`, so `IndexKey{.table = TableNo{3}, .key = KeyNo{1}}` reads as
// what it is and `remove(RecordNo{r}, ...)` where a table is due does not
// compile. They convert at the edges: the text command parser
// (index_commands.h) and the plain numbers the link object's operations take.
#pragma once

#include <compare>
#include <cstdint>

namespace brivane {

template <class Tag, class Rep>
struct StoreNumber {
  Rep value;
  constexpr explicit StoreNumber(Rep v) : value(v) {}
  friend constexpr bool operator==(StoreNumber, StoreNumber) = default;
  friend constexpr auto operator<=>(StoreNumber, StoreNumber) = default;
};

using TableNo = StoreNumber<struct TableNoTag, int>;
using KeyNo = StoreNumber<struct KeyNoTag, int>;
using FieldNo = StoreNumber<struct FieldNoTag, int>;
using RecordNo = StoreNumber<struct RecordNoTag, std::int32_t>;

}  // namespace brivane
