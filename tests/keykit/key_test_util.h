// Records and DER snippets shared by the key text, parser and signature tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "encoding/hex.h"
#include "keykit/curve/curve.h"
#include "keykit/hdkey/keys.h"
#include "keykit/test_util.h"

namespace keykit_test {

inline constexpr std::string_view kOrderHex =
    "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123";
inline constexpr std::string_view kOrderMinus1Hex =
    "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54122";

// Hex text to bytes; fails the test on bad input.
inline base::Bytes BytesOfHex(std::string_view hex) {
  auto bytes = encoding::HexDecode(hex);
  EXPECT_TRUE(bytes.has_value()) << hex;
  return bytes.value_or(base::Bytes{});
}

// A chain code of 32 bytes `fill`.
inline keykit::hdkey::ChainCode ChainCodeOf(std::uint8_t fill) {
  return base::SecretBytes(base::Bytes(32, fill));
}

// A private record for scalar `d_hex` (64 digits) with a recognisable chain code.
inline keykit::hdkey::PrivateKey KeyOf(std::string_view d_hex,
                                       keykit::hdkey::ChainCode code = ChainCodeOf(0xcc)) {
  return keykit::hdkey::PrivateKey(U256Of(d_hex), std::move(code));
}

// The text of a private key text result; a test failure (and "") on an error.
inline std::string TextOf(const base::Result<base::SecretText>& text) {
  EXPECT_TRUE(text.has_value()) << text.error().text();
  return text.has_value() ? std::string(text->text()) : std::string();
}

// A chain code's bytes, which tests can compare and print.
inline std::optional<base::Bytes> CodeOf(const keykit::hdkey::ChainCode& code) {
  if (!code.has_value()) return std::nullopt;
  return code->value();
}

// Scalars that cover the usual and the awkward: small, typical, a leading zero byte, n − 1.
inline constexpr std::string_view kScalars[] = {
    "0000000000000000000000000000000000000000000000000000000000000001",
    "3945208f7b2144b13f36e38ac6d39f95889393692860b51a42fb81ef4df7c5b8",
    "00a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f",
    kOrderMinus1Hex,
};

}  // namespace keykit_test
