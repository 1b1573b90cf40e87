// SM2 encryption: round trips in every layout and size, the layouts byte by byte, and the
// one refusal for every ciphertext that does not decrypt.
#include <gtest/gtest.h>

#include <string>

#include "encoding/der.h"
#include "keykit/encryption/sm2_encryption.h"
#include "keykit/key_test_util.h"
#include "keykit/sm3/sm3.h"

namespace keykit::encryption {
namespace {

using keykit_test::HexOf;

// Encrypts under a fixed key in each layout, decrypts again, and compares the ciphertext bytes
// with parts computed separately. Encrypt picks a new k per call, so its output is checked by size
// and by decrypting it; where exact bytes matter, EncryptWithK takes k from the test. Refusals are
// checked against this single text, whether the point, the hash, the structure or the key is
// wrong, so a caller cannot tell these apart.
constexpr std::string_view kFailed =
    "sm2: decryption failed (wrong key, wrong cipherFormat or damaged ciphertext)";
constexpr CipherFormat kFormats[] = {CipherFormat::kC1C3C2, CipherFormat::kC1C2C3,
                                     CipherFormat::kAsn1};

// Gives the same bytes on every run, so expected values can be recomputed.
base::Bytes Message(std::size_t size) {
  base::Bytes m(size);
  // The cast keeps the low eight bits: i = 8 gives 255 and i = 9 gives 286 - 256 = 30. As 31 is
  // odd, the pattern repeats only after 256 bytes, so neighbouring 32-byte blocks differ.
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return m;
}

class Sm2EncryptionTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this helper only; the calling test carries on. Comparing hex
  // keeps a mismatch readable.
  void ExpectDecrypts(base::ByteView cipher, CipherFormat format, base::ByteView want) {
    auto plain = Decrypt(key_, cipher, format);
    ASSERT_TRUE(plain.has_value()) << plain.error().text();
    EXPECT_EQ(HexOf(plain->bytes()), HexOf(want));
  }
  // A null key means key_, because a default argument cannot name a non-static member.
  void ExpectRefused(base::ByteView cipher, CipherFormat format,
                     const hdkey::PrivateKey* key = nullptr) {
    auto plain = Decrypt(key != nullptr ? *key : key_, cipher, format);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().text(), kFailed);
  }

  hdkey::PrivateKey key_ = keykit_test::KeyOf(keykit_test::kScalars[1]);
  hdkey::PrivateKey other_ = keykit_test::KeyOf(keykit_test::kScalars[2]);
};

TEST_F(Sm2EncryptionTest, RoundTripsInEveryLayoutAndAcrossKeyStreamBlocks) {
  for (const CipherFormat format : kFormats) {
    // SM3 yields 32 bytes per block, so 31, 32 and 33 lie around the first block edge. 1000 bytes
    // end in a partial block of 8, and 100000 bytes take 3125 blocks, more than a one-byte counter
    // can number.
    for (const std::size_t size : {1, 31, 32, 33, 64, 1000, 100000}) {
      // Sizes stay below 1000000, so both values can be read from the sum: format value 1 with
      // size 33 shows as 1000033.
      SCOPED_TRACE(static_cast<int>(format) * 1000000 + size);
      const base::Bytes m = Message(size);
      auto cipher = Encrypt(key_.point(), m, format);
      ASSERT_TRUE(cipher.has_value()) << cipher.error().text();
      // DER integers vary in length with their leading bits, so only the raw layouts have a size
      // known in advance.
      if (format != CipherFormat::kAsn1) {
        EXPECT_EQ(cipher->size(), 1 + 64 + 32 + size);
      }
      ExpectDecrypts(*cipher, format, m);
      auto again = Encrypt(key_.point(), m, format);
      ASSERT_TRUE(again.has_value());
      EXPECT_NE(*again, *cipher) << "a fresh k for every encryption";
    }
  }
}

TEST_F(Sm2EncryptionTest, LayoutsHoldTheSamePartsInTheirOrder) {
  // One fixed k gives all three ciphertexts the same C1, C2 and C3, so they can differ only in
  // arrangement.
  const curve::U256 k = keykit_test::U256Of(keykit_test::kScalars[2]);
  const base::Bytes m = Message(40);
  const base::Bytes c132 = EncryptWithK(key_.point(), m, CipherFormat::kC1C3C2, k).value();
  const base::Bytes c123 = EncryptWithK(key_.point(), m, CipherFormat::kC1C2C3, k).value();
  const base::Bytes asn1 = EncryptWithK(key_.point(), m, CipherFormat::kAsn1, k).value();
  const curve::AffinePoint c1 = curve::MulBase(k);
  const std::string c1_hex = "04" + HexOf(c1.x) + HexOf(c1.y);
  const std::string hex132 = HexOf(c132);
  // Offsets count hex digits: C1 takes 65 bytes or 130 digits, C3 32 bytes or 64 digits, so C2
  // starts at 194 and runs for 80.
  const std::string c3 = hex132.substr(130, 64);
  const std::string c2 = hex132.substr(194);
  EXPECT_EQ(hex132.substr(0, 130), c1_hex);
  EXPECT_EQ(HexOf(c123), c1_hex + c2 + c3);

  // C3 = SM3(x2 ‖ M ‖ y2) and C2 = M xor KDF(x2 ‖ y2), with (x2, y2) = k·P.
  const curve::AffinePoint shared = curve::Mul(key_.point(), k);
  base::Bytes hashed(shared.x.begin(), shared.x.end());
  hashed.insert(hashed.end(), m.begin(), m.end());
  hashed.insert(hashed.end(), shared.y.begin(), shared.y.end());
  EXPECT_EQ(c3, HexOf(sm3::Hash(hashed)));
  base::Bytes z(shared.x.begin(), shared.x.end());
  z.insert(z.end(), shared.y.begin(), shared.y.end());
  // The length of the output buffer sets how much is derived: 40 bytes, one full block and 8 bytes
  // of the next.
  base::Bytes stream(m.size());
  DeriveKeyStream(z, stream);
  base::Bytes c2_bytes(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) c2_bytes[i] = m[i] ^ stream[i];
  EXPECT_EQ(c2, HexOf(c2_bytes));

  // The four fields are written first and then wrapped in a SEQUENCE. The hash comes before the
  // encrypted data, as in C1C3C2.
  encoding::der::Writer fields;
  fields.AddUnsignedInteger(c1.x);
  fields.AddUnsignedInteger(c1.y);
  fields.AddOctetString(keykit_test::BytesOfHex(c3));
  fields.AddOctetString(c2_bytes);
  encoding::der::Writer want;
  want.Add(encoding::der::kTagSequence, fields);
  EXPECT_EQ(HexOf(asn1), HexOf(want.bytes()));
}

TEST_F(Sm2EncryptionTest, KeyStreamIsSm3OfTheSharedPointAndACounter) {
  const base::Bytes z = Message(64);
  // 70 = 32 + 32 + 6, so the third block must be cut rather than written whole.
  base::Bytes stream(70);
  DeriveKeyStream(z, stream);
  std::string want;
  // The counter starts at 1, not 0, and is appended as four bytes, highest first.
  for (std::uint8_t counter = 1; counter <= 3; ++counter) {
    base::Bytes block = z;
    block.insert(block.end(), {0, 0, 0, counter});
    want += HexOf(sm3::Hash(block));
  }
  EXPECT_EQ(HexOf(stream), want.substr(0, 140));
}

TEST_F(Sm2EncryptionTest, RawC1IsReadWithoutItsPrefixToo) {
  for (const CipherFormat format : {CipherFormat::kC1C3C2, CipherFormat::kC1C2C3}) {
    const base::Bytes m = Message(5);
    base::Bytes cipher = Encrypt(key_.point(), m, format).value();
    // Without the leading 04 byte, C1 is just the 64 bytes of x and y.
    cipher.erase(cipher.begin());
    ExpectDecrypts(cipher, format, m);
  }
  // A prefix-less C1 whose x begins with 04: read as it is once the prefixed reading
  // leaves no point. k is searched for such an x.
  curve::U256 k = keykit_test::U256Of(keykit_test::kScalars[1]);
  while (curve::MulBase(k).x[0] != 0x04) k.back()++;
  const base::Bytes m = Message(3);
  base::Bytes cipher = EncryptWithK(key_.point(), m, CipherFormat::kC1C3C2, k).value();
  cipher.erase(cipher.begin());
  // Makes sure the ambiguous case is really met: this 04 belongs to x but looks like the prefix.
  ASSERT_EQ(cipher[0], 0x04);
  ExpectDecrypts(cipher, CipherFormat::kC1C3C2, m);
}

TEST_F(Sm2EncryptionTest, EveryWrongCiphertextGetsTheOneText) {
  const base::Bytes m = Message(20);
  const base::Bytes raw = Encrypt(key_.point(), m, CipherFormat::kC1C3C2).value();
  const base::Bytes asn1 = Encrypt(key_.point(), m, CipherFormat::kAsn1).value();
  // Takes the bytes by value, so raw and asn1 stay intact for the other rows.
  auto flipped = [](base::Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
  };
  // In the raw layout bytes 1 to 64 are the point and 65 to 96 are C3, so offset 10 hits x and 68
  // hits C3. In the asn1 row, 20 data bytes and their 2-byte header follow the hash, so size - 25
  // is the hash's third byte from the end.
  const struct {
    const char* name;
    base::Bytes cipher;
    CipherFormat format;
  } kCases[] = {
      {"C3 changed", flipped(raw, 1 + 64 + 3), CipherFormat::kC1C3C2},
      {"C2 changed", flipped(raw, raw.size() - 1), CipherFormat::kC1C3C2},
      {"C1 off the curve", flipped(raw, 10), CipherFormat::kC1C3C2},
      {"read in the other order", raw, CipherFormat::kC1C2C3},
      {"raw read as asn1", raw, CipherFormat::kAsn1},
      {"asn1 read as raw", asn1, CipherFormat::kC1C3C2},
      {"no C2", base::Bytes(raw.begin(), raw.begin() + 1 + 64 + 32), CipherFormat::kC1C3C2},
      {"only C1", base::Bytes(raw.begin(), raw.begin() + 65), CipherFormat::kC1C3C2},
      {"empty", {}, CipherFormat::kC1C3C2},
      {"empty asn1", {}, CipherFormat::kAsn1},
      {"asn1 with a byte after it",
       [&] {
         base::Bytes b = asn1;
         b.push_back(0);
         return b;
       }(),
       CipherFormat::kAsn1},
      {"asn1 cut short", base::Bytes(asn1.begin(), asn1.end() - 1), CipherFormat::kAsn1},
      {"asn1 hash changed", flipped(asn1, asn1.size() - m.size() - 5), CipherFormat::kAsn1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(c.cipher, c.format);
  }
  SCOPED_TRACE("another key");
  // The same ciphertext is valid for key_, so the key is the only thing wrong here.
  ExpectRefused(raw, CipherFormat::kC1C3C2, &other_);
}

TEST_F(Sm2EncryptionTest, Asn1FieldsOutsideTheirRangesAreRefused) {
  const base::Bytes m = Message(4);
  const curve::U256 k = keykit_test::U256Of(keykit_test::kScalars[2]);
  const base::Bytes raw = EncryptWithK(key_.point(), m, CipherFormat::kC1C3C2, k).value();
  // These views point into raw, which must outlive them. The parts start at 1, 33, 65 and 97.
  const base::ByteView x = base::ByteView(raw).subspan(1, 32);
  const base::ByteView y = base::ByteView(raw).subspan(33, 32);
  const base::ByteView c3 = base::ByteView(raw).subspan(65, 32);
  const base::ByteView c2 = base::ByteView(raw).subspan(97);
  // Builds the SEQUENCE from replaceable parts; y always comes from the valid ciphertext.
  auto build = [&](base::ByteView bx, base::ByteView hash, base::ByteView cipher) {
    encoding::der::Writer fields;
    fields.AddUnsignedInteger(bx);
    fields.AddUnsignedInteger(y);
    fields.AddOctetString(hash);
    fields.AddOctetString(cipher);
    encoding::der::Writer out;
    out.Add(encoding::der::kTagSequence, fields);
    return std::move(out).Take();
  };
  // The unchanged parts must decrypt first; otherwise the refusals below could stem from build
  // itself.
  ExpectDecrypts(build(x, c3, c2), CipherFormat::kAsn1, m);
  ExpectRefused(build(x, c3.first(31), c2), CipherFormat::kAsn1);
  ExpectRefused(build(x, c3, {}), CipherFormat::kAsn1);
  // The first byte is not zero, so the integer needs all 33 bytes and cannot fit a 32-byte
  // coordinate.
  base::Bytes long_x(33, 0x01);
  ExpectRefused(build(long_x, c3, c2), CipherFormat::kAsn1);
}

TEST_F(Sm2EncryptionTest, EmptyPlaintextAndUnusableKAreRefused) {
  for (const CipherFormat format : kFormats) {
    auto empty = Encrypt(key_.point(), {}, format);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().text(), "sm2: cannot encrypt an empty plaintext");
  }
  constexpr std::string_view kZero =
      "0000000000000000000000000000000000000000000000000000000000000000";
  // Zero and the group order are the values just outside 1 … n − 1, so both ends of the range are
  // tried.
  for (std::string_view k : {kZero, keykit_test::kOrderHex}) {
    auto refused =
        EncryptWithK(key_.point(), Message(3), CipherFormat::kC1C3C2, keykit_test::U256Of(k));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "sm2: k must be in 1 … n − 1 and give a non-zero key stream");
  }
}

}  // namespace
}  // namespace keykit::encryption
