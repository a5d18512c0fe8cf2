// Test helper: a field of a record as its file holds it, read through the
// record layer's field calls; a read the layer refuses fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "store/record_file.h"

namespace brivane::testing_support {

inline double stored_number(TableNo n, RecordNo r, FieldNo p) {
  double value = 0;
  const Status read = LeerCampoDoble(n, r, p, value);
  EXPECT_TRUE(read.ok()) << read.ToString();
  return value;
}

inline std::string stored_text(TableNo n, RecordNo r, FieldNo p) {
  std::string text;
  const Status read = LeerCampoTexto(n, r, p, text);
  EXPECT_TRUE(read.ok()) << read.ToString();
  return text;
}

}  // namespace brivane::testing_support
