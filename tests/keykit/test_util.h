// Small helpers shared by the keykit tests.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "encoding/hex.h"
#include "keykit/curve/curve.h"

namespace keykit_test {

using keykit::curve::U256;

// 64 hex digits as a U256; fails the test on bad input.
inline U256 U256Of(std::string_view hex) {
  U256 out{};
  auto bytes = encoding::HexDecode(hex);
  EXPECT_TRUE(bytes.has_value() && bytes->size() == 32) << hex;
  if (bytes.has_value() && bytes->size() == 32)
    std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

inline std::string HexOf(base::ByteView bytes) { return encoding::HexEncode(bytes); }

// Deterministic pseudo-random 256-bit values, so that failures reproduce.
class ScalarSource {
 public:
  explicit ScalarSource(std::uint64_t seed) : engine_(seed) {}
  U256 Next() {
    U256 out{};
    for (auto& b : out) b = static_cast<std::uint8_t>(engine_());
    return out;
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace keykit_test
