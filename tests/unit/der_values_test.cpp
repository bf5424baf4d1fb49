// The GeneralizedTime forms with a fraction of a second, and the one of them that DER allows.
#include "values/der_values.h"

#include <gtest/gtest.h>

#include <cstring>

#include "case_name.h"

namespace {

// Runs a table of GeneralizedTime texts through isFractionTime and isDerFractionTime, handing the
// same bytes and length to both and comparing each answer with the row. No row expects the DER
// form without the fraction form, so the second check only narrows the first.
struct FractionCase {
  const char *time;
  bool isFraction;
  bool isDer;
};

// A trailing zero (.010), a comma, no digits after the point, a missing Z, or an offset loses only
// the DER form; 13 digits before the point lose both.
const FractionCase kFractions[] = {
    {"20261225224353.011Z", true, true},    {"20261225224353.5Z", true, true},
    {"20261225224353.010Z", true, false},   {"20261225224353,011Z", true, false},
    {"20261225224353.Z", true, false},      {"20261225224353.5", true, false},
    {"20261225224353.5+0100", true, false}, {"20261225224353.1Z2", true, false},
    {"20261225224353Z", false, false},      {"2026122522435.5Z", false, false},
    {"202612252243+0100", false, false},    {"20261225224353+0100", false, false},
};

class Fractions : public ::testing::TestWithParam<FractionCase> {};

TEST_P(Fractions, FormAndDerForm) {
  const FractionCase &row = GetParam();
  const auto *text = reinterpret_cast<const uint8_t *>(row.time);
  const auto length = static_cast<int32_t>(strlen(row.time));
  EXPECT_EQ(isFractionTime(text, length), row.isFraction);
  EXPECT_EQ(isDerFractionTime(text, length), row.isDer);
}

INSTANTIATE_TEST_SUITE_P(GeneralizedTime, Fractions, ::testing::ValuesIn(kFractions),
                         [](const ::testing::TestParamInfo<FractionCase> &info) {
                           return caseName(info.index, info.param.time);
                         });

}  // namespace
