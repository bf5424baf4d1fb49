// Names for the rows of a table-driven test, so that each row has the same readable name in every
// build and can be picked out with `ctest -R` or --gtest_filter.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

// The row's index, two digits at least, then its label with every run of characters other than
// letters and digits turned into one '_': "07_two_padding_octets". The index keeps names unique
// even when two labels differ only in punctuation.
inline std::string caseName(size_t index, const char *label) {
  std::string name = std::to_string(index);
  if (name.size() < 2) {
    name.insert(0, "0");
  }
  bool gap = true;
  for (const char *c = label; *c != '\0'; c++) {
    if (isalnum(static_cast<unsigned char>(*c))) {
      if (gap) {
        name += '_';
      }
      name += *c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name;
}

// Name generator for INSTANTIATE_TEST_SUITE_P over rows that describe themselves in `what`.
struct NameFromWhat {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row> &info) const {
    return caseName(info.index, info.param.what);
  }
};
