// Hex, Base64, Base58 and the UTF-8 check: the texts that reach callers, checked exactly.
#include <gtest/gtest.h>

#include "encoding/base58.h"
#include "encoding/base64.h"
#include "encoding/hex.h"
#include "encoding/utf8_check.h"

namespace encoding {
namespace {

TEST(HexTest, DecodesEitherCaseAndReportsTheFirstBadByte) {
  struct Case {
    std::string_view text;
    std::string_view want_hex;  // re-encoded, lower case
    std::string_view want_error;
  };
  const Case kCases[] = {
      {"", "", ""},
      {"00ff", "00ff", ""},
      {"ABcd", "abcd", ""},
      {"abc", "", "encoding/hex: odd length hex string"},
      {"0g", "", "encoding/hex: invalid byte: U+0067 'g'"},
      // The bad byte wins over the odd count.
      {"0g1", "", "encoding/hex: invalid byte: U+0067 'g'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto got = HexDecode(c.text);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(HexEncode(*got), c.want_hex);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.want_error);
    }
  }
}

TEST(Base64Test, RoundTripsAndReportsThePosition) {
  struct Case {
    std::string_view text;
    std::string_view want;  // decoded bytes as text
    std::string_view want_error;
  };
  const Case kCases[] = {
      {"", "", ""},
      {"YQ==", "a", ""},
      {"YWI=", "ab", ""},
      {"YWJj", "abc", ""},
      {"YW\r\nJj", "abc", ""},
      {"YWJjZGVm\nYWJj", "abcdefabc", ""},
      {"YWJjZG*m", "", "illegal base64 data at input byte 6"},
      {"YWJjYQ==YQ==", "", "illegal base64 data at input byte 8"},
      {"YQ", "", "illegal base64 data at input byte 0"},
      {"YW J", "", "illegal base64 data at input byte 2"},
      {"YQ==YQ==", "", "illegal base64 data at input byte 4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto got = Base64Decode(c.text);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(base::AsText(*got), c.want);
      std::string canonical(c.text);
      std::erase_if(canonical, [](char ch) { return ch == '\r' || ch == '\n'; });
      EXPECT_EQ(Base64Encode(*got), canonical);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.want_error);
    }
  }
}

base::Bytes Hex(std::string_view hex) { return HexDecode(hex).value(); }

// Vectors from the Base58 test suite that HD wallets share: leading zero bytes, values
// with carries across many digits, and the empty string.
TEST(Base58Test, EncodesAndDecodesTheSharedVectors) {
  const struct {
    std::string_view hex;
    std::string_view text;
  } kCases[] = {
      {"", ""},
      {"61", "2g"},
      {"626262", "a3gV"},
      {"636363", "aPEr"},
      {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
      {"516b6fcd0f", "ABnLTmg"},
      {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
      {"572e4794", "3EFU7m"},
      {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
      {"10c8511e", "Rt5zm"},
      {"00000000000000000000", "1111111111"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base58Encode(Hex(c.hex)), c.text);
    auto decoded = Base58Decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(HexEncode(*decoded), c.hex);
  }
}

TEST(Base58Test, CheckedTextsRoundTripAndRefuseDamage) {
  // An extended public key of the HD wallet test vectors (version 0488b21e), which any
  // Base58Check tool reads: the checksum is double SHA-256.
  constexpr std::string_view kXpub =
      "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8";
  constexpr std::string_view kPayload =
      "0488b21e000000000000000000873dff81c02f525623fd1fe5167eac3a55a049de3d314bb42ee227ffed37d508"
      "0339a36013301597daef41fbe593a02cc513d0b55527ec2df1050e2e8ff49c85c2";
  EXPECT_EQ(Base58CheckEncode(Hex(kPayload)), kXpub);
  auto payload = Base58CheckDecode(kXpub);
  ASSERT_TRUE(payload.has_value()) << payload.error().text();
  EXPECT_EQ(HexEncode(*payload), kPayload);

  std::string damaged(kXpub);
  damaged[20] = damaged[20] == 'a' ? 'b' : 'a';
  const struct {
    std::string text;
    std::string_view want_error;
  } kFailures[] = {
      {damaged, "base58check: checksum mismatch"},
      {std::string(kXpub.substr(0, 110)), "base58check: checksum mismatch"},
      {"2g", "base58check: shorter than its 4-byte checksum"},
      {"", "base58check: shorter than its 4-byte checksum"},
      {"xpub0", "illegal base58 data at input byte 4"},
      {"xpubO", "illegal base58 data at input byte 4"},
      {"xpub l", "illegal base58 data at input byte 4"},
  };
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.text);
    auto got = Base58CheckDecode(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want_error);
  }
  // Every payload length round-trips, leading zero bytes included.
  for (std::size_t size = 0; size < 90; ++size) {
    base::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<std::uint8_t>(i < size / 3 ? 0 : i * 37 + 11);
    auto back = Base58CheckDecode(Base58CheckEncode(bytes));
    ASSERT_TRUE(back.has_value()) << size;
    EXPECT_EQ(*back, bytes) << size;
  }
}

TEST(Utf8CheckTest, AcceptsWellFormedTextOnly) {
  const struct {
    std::string_view hex;
    bool valid;
  } kCases[] = {
      {"", true},          {"68656c6c6f", true}, {"e4b8ad", true},          // U+4E2D
      {"f09f9880", true},        // U+1F600
      {"f48fbfbf", true},        // U+10FFFF
      {"c328", false},           // a lead byte without its continuation
      {"c0af", false},           // overlong
      {"e08080", false},         // overlong
      {"eda080", false},         // a surrogate
      {"f4908080", false},       // above U+10FFFF
      {"e4b8", false},           // truncated at the end
      {"80", false},             // a lone continuation byte
      {"ff", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(IsValidUtf8(Hex(c.hex)), c.valid);
  }
}

}  // namespace
}  // namespace encoding
