// Account key texts: the byte layout, the round trip, and every refusal with its text.
#include <gtest/gtest.h>

#include <string>

#include "encoding/base58.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/account_key.h"

namespace keykit::keytext {
namespace {

using keykit_test::HexOf;

// A public record of a key whose y is odd and one whose y is even, with chain code 0xcc…
hdkey::PublicKey PublicOf(std::string_view d_hex) {
  return keykit_test::KeyOf(d_hex).GetPublicKey();
}

const AccountKeyPlace kPlace{4, {0xde, 0xad, 0xbe, 0xef}, 7};

TEST(AccountKeyTest, LaysOutTheExtendedKeyAndReadsItBack) {
  for (std::string_view d : keykit_test::kScalars) {
    SCOPED_TRACE(d);
    const hdkey::PublicKey key = PublicOf(d);
    const std::string text = AccountKeyText(key, kPlace);
    EXPECT_EQ(text.size(), kAccountKeyChars);
    EXPECT_EQ(text.substr(0, 5), "smpub");
    auto payload = encoding::Base58CheckDecode(text);
    ASSERT_TRUE(payload.has_value());
    const std::string parity = (key.point().y.back() & 1) != 0 ? "03" : "02";
    EXPECT_EQ(HexOf(*payload),
              "ef2ad1e3"
              "04"
              "deadbeef"
              "00000007" +
                  std::string(64, 'c') + parity + HexOf(key.point().x));

    auto read = ParseAccountKey(text);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(read->key.point(), key.point());
    EXPECT_EQ(keykit_test::CodeOf(read->key.chain_code()), keykit_test::CodeOf(key.chain_code()));
    EXPECT_EQ(read->place.depth, kPlace.depth);
    EXPECT_EQ(read->place.parent_fingerprint, kPlace.parent_fingerprint);
    EXPECT_EQ(read->place.child_number, kPlace.child_number);
  }
}

TEST(AccountKeyTest, FingerprintIsTheStartOfTheParentsAddressDigest) {
  const hdkey::PublicKey parent = PublicOf(keykit_test::kScalars[1]);
  EXPECT_EQ("YW" + HexOf(Fingerprint(parent)), parent.GetAddress().substr(0, 10));
}

// The payload of a valid account key with `edit` applied, as a text with a good checksum.
template <class Edit>
std::string Edited(Edit edit) {
  base::Bytes payload =
      encoding::Base58CheckDecode(AccountKeyText(PublicOf(keykit_test::kScalars[1]), kPlace))
          .value();
  edit(payload);
  return encoding::Base58CheckEncode(payload);
}

TEST(AccountKeyTest, RefusesWhatIsNoSm2PublicAccountKey) {
  const std::string good = AccountKeyText(PublicOf(keykit_test::kScalars[1]), kPlace);
  std::string damaged = good;
  damaged[40] = damaged[40] == 'a' ? 'b' : 'a';
  // x = p: no field element. x = 5: no point of the curve has it (checked below).
  const std::string p_hex = "fffffffeffffffffffffffffffffffffffffffff00000000ffffffffffffffff";
  const struct {
    std::string name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"a changed character", damaged, "invalid account key: base58check: checksum mismatch"},
      {"a character outside the alphabet", good.substr(0, 30) + "0" + good.substr(31),
       "invalid account key: illegal base58 data at input byte 30"},
      {"too long to be one", good + "1", "invalid account key: 113 characters, at most 112"},
      {"empty", "", "invalid account key: base58check: shorter than its 4-byte checksum"},
      {"one byte short", Edited([](base::Bytes& b) { b.pop_back(); }),
       "invalid account key: 77 bytes, want 78"},
      {"an extended public key of the HD wallet test vectors",
       "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8",
       "account key is not an SM2 public key: version 0488b21e"},
      {"a private version", Edited([](base::Bytes& b) { b[3] = 0xe4; }),
       "account key is not an SM2 public key: version ef2ad1e4"},
      {"a private key's 00 prefix", Edited([](base::Bytes& b) { b[45] = 0x00; }),
       "invalid account key: its public key is not a point of the SM2 curve"},
      {"an uncompressed prefix", Edited([](base::Bytes& b) { b[45] = 0x04; }),
       "invalid account key: its public key is not a point of the SM2 curve"},
      {"x = p", Edited([&](base::Bytes& b) {
         const base::Bytes p = keykit_test::BytesOfHex(p_hex);
         std::copy(p.begin(), p.end(), b.begin() + 46);
       }),
       "invalid account key: its public key is not a point of the SM2 curve"},
      {"x of no point", Edited([](base::Bytes& b) {
         std::fill(b.begin() + 46, b.end(), 0);
         b.back() = 5;
       }),
       "invalid account key: its public key is not a point of the SM2 curve"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = ParseAccountKey(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want);
  }
  curve::U256 five{};
  five.back() = 5;
  EXPECT_FALSE(curve::DecompressPoint(false, five).has_value())
      << "the fixture needs an x of no point";
}

TEST(AccountKeyTest, DecompressionGivesBothPointsOfAnX) {
  for (std::string_view d : keykit_test::kScalars) {
    const curve::AffinePoint p = keykit_test::KeyOf(d).point();
    const bool odd = (p.y.back() & 1) != 0;
    EXPECT_EQ(curve::DecompressPoint(odd, p.x), p) << d;
    const std::optional<curve::AffinePoint> other = curve::DecompressPoint(!odd, p.x);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->x, p.x);
    EXPECT_EQ(curve::Add(*other, p).infinity, true) << "the other parity is −P";
  }
}

}  // namespace
}  // namespace keykit::keytext
