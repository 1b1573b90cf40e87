/*
 * Checks DurationText against fixed texts, from zero up to the largest 64-bit count of
 * nanoseconds. Below a minute one unit is used and trailing zeros of the fraction are dropped;
 * from a minute on, zero parts stay, as in 1h0m0s. A negative duration reads 0s.
 */
#include "web/duration_text.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace web {
namespace {

using std::chrono::nanoseconds;

TEST(DurationTextTest, MatchesTheLoggerNotation) {
  struct Case {
    std::int64_t nanos;
    const char* text;
  };
  // For example, 7384 s is 2 * 3600 + 3 * 60 + 4, hence 2h3m4s.
  const Case kCases[] = {
      {0, "0s"},
      {1, "1ns"},
      {12, "12ns"},
      {999, "999ns"},
      {1'000, "1\u00b5s"},
      {512'300, "512.3\u00b5s"},
      {999'999, "999.999\u00b5s"},
      {1'000'000, "1ms"},
      {1'234'567, "1.234567ms"},
      {100'000'000, "100ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {1'000'000'001, "1.000000001s"},
      {59'999'999'999, "59.999999999s"},
      {60'000'000'000, "1m0s"},
      {90'000'000'000, "1m30s"},
      {90'500'000'000, "1m30.5s"},
      {3'600'000'000'000, "1h0m0s"},
      {7'384'000'000'000, "2h3m4s"},
      {INT64_MAX, "2562047h47m16.854775807s"},  // the longest text
      {-5, "0s"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.nanos);
    EXPECT_EQ(DurationText(nanoseconds(c.nanos)), c.text);
  }
}

}  // namespace
}  // namespace web
