// The field list of an update request to the hosted service ("UPDATE" and
// "FILTERUPDATE", web/web_builders.h): one term per field, in the order
// the operation builds them.
//
//   term(f, v)     "f=v" TAB         term(f, v, r > 0)  "f+r=v" TAB
//
// A value that is exactly "-1" is the mark of an argument the client did
// not give: its term is empty, so the service leaves that field as it is.
// Every "=" inside a value is sent as "-" (the service cuts a term at its
// first "="). Third parties, accounts, budgets and portfolio marks all
// build their lists with it.
#pragma once

#include <string>
#include <string_view>

namespace brivane {

inline constexpr std::string_view kNotGiven = "-1";

std::string field_term(int field, std::string_view value, int repetition = 0);

}  // namespace brivane
