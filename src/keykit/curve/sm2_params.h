// The SM2 recommended curve parameters (y² = x³ + ax + b over GF(p), a = p − 3), shared
// by every curve backend.
#pragma once

#include <cstddef>
#include <string_view>

#include "keykit/curve/curve.h"

namespace keykit::curve {

// 64 hex digits to a big-endian U256 at compile time; bad input does not compile.
consteval U256 U256FromHex(std::string_view hex) {
  if (hex.size() != 64) throw "U256FromHex needs 64 hex digits";
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    throw "U256FromHex: not a hex digit";
  };
  U256 out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return out;
}

inline constexpr U256 kFieldPrime =
    U256FromHex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF");
inline constexpr U256 kCoefficientA =
    U256FromHex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC");
inline constexpr U256 kCoefficientB =
    U256FromHex("28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93");
inline constexpr U256 kOrderN =
    U256FromHex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
inline constexpr AffinePoint kBasePoint{
    U256FromHex("32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"),
    U256FromHex("BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0"), false};

}  // namespace keykit::curve
