// SM3 and HMAC-SM3 against the standard's vectors and against OpenSSL's SM3 over every
// length around the 64-byte block and its padding boundary, and keys around the block size.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "base/bytes.h"
#include "encoding/hex.h"
#include "keykit/sm3/sm3.h"

namespace keykit {
namespace {

// Compares the library's SM3 hash and HMAC with fixed digests and with OpenSSL run on the same
// bytes. Both sides end up as lowercase hex, so a mismatch prints readably. Inputs for the OpenSSL
// comparisons come from a formula, which makes a failing length repeatable from its trace.
std::string Hex(const sm3::Digest& d) { return encoding::HexEncode(base::ByteView(d)); }

base::Bytes Pattern(std::size_t n, int seed) {
  base::Bytes out(n);
  // The sum wraps modulo 256. Since 131 is odd, the values repeat only after 256 bytes, so the
  // 64-byte blocks within that span differ. Seed 1 starts 22, 153, 28.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 131 + seed * 17 + 5);
  return out;
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

std::string OpenSslDigest(base::ByteView data) {
  sm3::Digest out{};
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sm3(), nullptr), 1);
  return Hex(out);
}

std::string OpenSslHmac(base::ByteView key, base::ByteView data) {
  sm3::Digest out{};
  unsigned int len = 0;
  // An empty vector may give a null pointer, which OpenSSL's HMAC set-up can read as no new key,
  // so a valid address is passed with length 0.
  static const std::uint8_t kNoKey = 0;
  EXPECT_NE(HMAC(EVP_sm3(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
                 data.data(), data.size(), out.data(), &len),
            nullptr);
  return Hex(out);
}

TEST(Sm3Hash, StandardVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
      {Repeat("abcd", 16), "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Hex(sm3::Hash(base::AsBytes(c.input))), c.digest);
  }
}

TEST(Sm3Hash, MatchesOpenSslAtEveryLengthUpToFourBlocks) {
  for (std::size_t n = 0; n <= 4 * 64 + 1; ++n) {
    SCOPED_TRACE(n);
    base::Bytes data = Pattern(n, 1);
    EXPECT_EQ(Hex(sm3::Hash(data)), OpenSslDigest(data));
  }
}

// Parts split anywhere, and a clone continued two ways, give the digest of the whole.
TEST(Sm3Hasher, PartsAndClonesEqualTheWholeMessage) {
  const base::Bytes data = Pattern(3 * 64 + 7, 4);
  for (std::size_t cut : {0, 1, 55, 63, 64, 65, 128, 150, 199}) {
    SCOPED_TRACE(cut);
    sm3::Hasher prefix;
    prefix.Update(base::ByteView(data).first(cut));
    sm3::Hasher other = prefix;
    prefix.Update(base::ByteView(data).subspan(cut));
    EXPECT_EQ(Hex(prefix.Final()), OpenSslDigest(data));
    other.Update(base::AsBytes(std::string_view("x")));
    base::Bytes changed(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
    changed.push_back('x');
    EXPECT_EQ(Hex(other.Final()), OpenSslDigest(changed));
  }
}

TEST(Sm3Hmac, MatchesOpenSslForKeysAroundTheBlockSize) {
  // A key of up to 64 bytes is padded with zeros; from 65 on it is hashed first.
  for (std::size_t key_len : {0, 1, 31, 32, 63, 64, 65, 100, 200}) {
    for (std::size_t n : {0, 1, 32, 36, 55, 56, 64, 69, 119, 120, 300}) {
      SCOPED_TRACE(std::to_string(key_len) + "/" + std::to_string(n));
      base::Bytes key = Pattern(key_len, 2);
      base::Bytes data = Pattern(n, 3);
      EXPECT_EQ(Hex(sm3::Hmac(key, data)), OpenSslHmac(key, data));
    }
  }
}

// The streaming hasher over inputs of up to three blocks split at every position, and
// copies taken at the split (by construction and by assignment over a used hasher) that
// continue on their own: each must give the one-shot digest, and the original must not
// be disturbed by its copy.
TEST(Sm3Hasher, SplitAndCopiedAtEveryPosition) {
  for (std::size_t n : {0, 1, 55, 56, 63, 64, 65, 128, 146, 191}) {
    const base::Bytes data = Pattern(n, 4);
    const std::string whole = Hex(sm3::Hash(data));
    ASSERT_EQ(whole, OpenSslDigest(data));
    for (std::size_t split = 0; split <= n; ++split) {
      SCOPED_TRACE(std::to_string(n) + " split at " + std::to_string(split));
      const base::ByteView head = base::ByteView(data).first(split);
      const base::ByteView tail = base::ByteView(data).subspan(split);
      sm3::Hasher original;
      original.Update(head);
      sm3::Hasher copied(original);
      sm3::Hasher assigned;
      assigned.Update(Pattern(70, 5));
      assigned = original;
      copied.Update(tail);
      EXPECT_EQ(Hex(copied.Final()), whole);
      assigned.Update(tail);
      EXPECT_EQ(Hex(assigned.Final()), whole);
      original.Update(tail);
      EXPECT_EQ(Hex(original.Final()), whole);
    }
  }
}

}  // namespace
}  // namespace keykit
