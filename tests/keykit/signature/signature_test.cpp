// SM2 signatures: round trips, the edges of the group order, the DER decoder's
// refusals, and agreement with OpenSSL's own SM2 in both directions.
#include "keykit/signature/signature.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include "keykit/key_test_util.h"
#include "keykit/keytext/key_text.h"

namespace keykit {
namespace {

using hdkey::PrivateKey;
using hdkey::PublicKey;
using keykit_test::BytesOfHex;
using keykit_test::HexOf;
using keykit_test::KeyOf;

// Checks signatures from three sides: the library against itself, against hand-built DER and raw
// bytes, and against OpenSSL's EVP calls. Verdict turns a verification result into text, keeping a
// refused encoding apart from a well-formed signature that does not match. OpenSslSign and
// OpenSslVerify take the user ID explicitly, while Sign and Verify use the default one, so the
// tests can change the ID on one side and expect failure. The last tests go below Sign and Verify,
// to the digest and the raw 64-byte form.
constexpr std::string_view kD = keykit_test::kScalars[1];
constexpr std::string_view kUserId = "1234567812345678";

base::ByteView Text(std::string_view text) { return base::AsBytes(text); }

// Verify's answer as one text, so that one comparison checks verdict and error alike.
std::string Verdict(const base::Result<bool>& verdict) {
  // An error means the bytes could not be decoded; "invalid" means they could, but the signature
  // does not hold.
  if (!verdict.has_value()) return "error: " + verdict.error().text();
  return *verdict ? "valid" : "invalid";
}

TEST(SignatureTest, SignsAndVerifies) {
  for (std::string_view d_hex : keykit_test::kScalars) {
    // This scalar has no signatures to test; KeyOfOrderMinusOneCannotSign covers it.
    if (d_hex == keykit_test::kOrderMinus1Hex) continue;
    SCOPED_TRACE(d_hex);
    PrivateKey key = KeyOf(d_hex);
    PublicKey pub = key.GetPublicKey();
    // The wrong key must differ from the one under test, so when the loop reaches kScalars[2]
    // itself, kD takes its place.
    PublicKey other =
        KeyOf(keykit_test::kScalars[2] == d_hex ? kD : keykit_test::kScalars[2]).GetPublicKey();
    for (std::string_view data :
         {std::string_view("hello"), std::string_view(""), std::string_view(" ")}) {
      auto first = signature::Sign(key, Text(data));
      auto second = signature::Sign(key, Text(data));
      ASSERT_TRUE(first.has_value()) << first.error().text();
      ASSERT_TRUE(second.has_value());
      EXPECT_NE(*first, *second) << "a fresh k each time";
      // DER bounds: a SEQUENCE header of 2 bytes and two INTEGERs of 3 to 35 bytes each. The
      // smallest is 2 + 3 + 3 = 8; the largest is 2 + 35 + 35 = 72, where both 32-byte values need
      // a leading 00 to stay positive.
      EXPECT_GE(first->size(), 8u);
      EXPECT_LE(first->size(), 72u);
      for (const base::Bytes& sig : {*first, *second}) {
        EXPECT_EQ(Verdict(signature::Verify(pub, Text(data), sig)), "valid");
      }
      EXPECT_EQ(Verdict(signature::Verify(pub, Text(std::string(data) + "x"), *first)), "invalid");
      EXPECT_EQ(Verdict(signature::Verify(other, Text(data), *first)), "invalid");
    }
  }
}

// Signing divides by 1 + d modulo n. For d = n - 1 that is n, which is 0 modulo n and has no
// inverse, so Sign must return an error rather than a signature.
TEST(SignatureTest, KeyOfOrderMinusOneCannotSign) {
  PrivateKey key = KeyOf(keykit_test::kOrderMinus1Hex);
  auto sig = signature::Sign(key, Text("hello"));
  ASSERT_FALSE(sig.has_value());
  EXPECT_EQ(sig.error().text(), "sm2: private key cannot sign");
}

TEST(SignatureTest, VerifyEdges) {
  PrivateKey key = KeyOf(kD);
  PublicKey pub = key.GetPublicKey();
  auto sig = signature::Sign(key, Text("data"));
  ASSERT_TRUE(sig.has_value());
  auto decoded = signature::DecodeECSignature(*sig);
  ASSERT_TRUE(decoded.has_value());
  const std::string r = HexOf(decoded->r);
  const std::string s = HexOf(decoded->s);
  // Builds the DER by hand, so that values a signer would not produce reach Verify. Arguments are
  // hex, hence size / 2 for the lengths: pair("01", "01") gives 3006020101020101. One length byte
  // is enough while the content stays below 128 bytes; here it is at most 70.
  auto pair = [](std::string_view r_hex, std::string_view s_hex) {
    std::string content = "02" + HexOf(base::Bytes{static_cast<std::uint8_t>(r_hex.size() / 2)}) +
                          std::string(r_hex) + "02" +
                          HexOf(base::Bytes{static_cast<std::uint8_t>(s_hex.size() / 2)}) +
                          std::string(s_hex);
    return "30" + HexOf(base::Bytes{static_cast<std::uint8_t>(content.size() / 2)}) + content;
  };
  // The order has its top bit set, so without the leading 00 the INTEGER would read as negative
  // and test another case.
  const std::string n = "00" + std::string(keykit_test::kOrderHex);
  struct Case {
    std::string_view name;
    std::string sig_hex;
    std::string want;  // the Verdict
  };
  // The "invalid" rows are well-formed DER whose values are out of range: "ff" is -1, "80" is
  // -128, and 01 followed by 64 zeros is 2^256. In "r + s = n" both values are in range, 1 and n -
  // 1, but their sum is 0 modulo n, which SM2 forbids. The rows from "empty" on fail in decoding
  // and so expect an error.
  const Case kCases[] = {
      {"as made", HexOf(*sig), "valid"},
      {"extra bytes after the SEQUENCE", HexOf(*sig) + "0000", "valid"},
      {"r = 0", pair("00", s), "invalid"},
      {"s = 0", pair(r, "00"), "invalid"},
      {"r = n", pair(n, s), "invalid"},
      {"s = n", pair(r, n), "invalid"},
      {"r negative", pair("ff", s), "invalid"},
      {"s negative", pair(r, "80"), "invalid"},
      {"r above 256 bits", pair("01" + std::string(64, '0'), s), "invalid"},
      {"r + s = n", pair("01", std::string(keykit_test::kOrderMinus1Hex).insert(0, "00")),
       "invalid"},
      {"empty", "", "error: asn1: syntax error: data truncated"},
      {"one zero byte", "00",
       "error: asn1: structure error: tags don't match (expected 0x30, got 0x00)"},
      {"s missing", "3003020101", "error: asn1: syntax error: data truncated"},
      {"not minimal", pair("0001", s),
       "error: asn1: structure error: integer not minimally-encoded"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Verdict(signature::Verify(pub, Text("data"), BytesOfHex(c.sig_hex))), c.want);
  }
  // A third INTEGER inside the SEQUENCE is refused by the decoder.
  std::string three = pair(r, s);
  // Four hex digits are the SEQUENCE tag and its length byte. They are dropped, INTEGER 1 is
  // appended, and the header is rebuilt so that the length covers all three.
  std::string content = three.substr(4) + "020101";
  three = "30" + HexOf(base::Bytes{static_cast<std::uint8_t>(content.size() / 2)}) + content;
  EXPECT_EQ(Verdict(signature::Verify(pub, Text("data"), BytesOfHex(three))),
            "error: asn1: syntax error: trailing data");
}

// OpenSSL's SM2 over the same key: each side verifies the other's signatures, and a
// signature under another user ID does not verify.
struct PkeyFree {
  // Frees the key also when a failed ASSERT leaves the test early.
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The BIO reads the string in place, so `pem` must outlive it. Text that cannot be read leaves the
// result empty, which callers must check before use.
Pkey LoadPrivate(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

// The user ID enters the hash ahead of the message, so it is set on the key context and attached
// before DigestSignInit. A context attached this way stays the caller's to free, hence the
// separate EVP_PKEY_CTX_free.
base::Bytes OpenSslSign(EVP_PKEY* pkey, std::string_view id, std::string_view data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(pkey, nullptr);
  EXPECT_EQ(EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()), 1);
  EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
  EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, EVP_sm3(), nullptr, pkey), 1);
  std::size_t len = 0;
  // With a null buffer this call reports the largest possible size. The second call signs and sets
  // the real one, which varies with the DER, so the buffer is then trimmed.
  EXPECT_EQ(EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size()),
            1);
  base::Bytes sig(len);
  EXPECT_EQ(EVP_DigestSign(ctx, sig.data(), &len,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()),
            1);
  sig.resize(len);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_CTX_free(pctx);
  return sig;
}

bool OpenSslVerify(EVP_PKEY* pkey, std::string_view data, const base::Bytes& sig,
                   std::string_view id = kUserId) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(pkey, nullptr);
  EXPECT_EQ(EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()), 1);
  EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
  EXPECT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sm3(), nullptr, pkey), 1);
  // 1 is a match, 0 a mismatch and a negative value an error; both of the latter become false.
  int rc = EVP_DigestVerify(ctx, sig.data(), sig.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_CTX_free(pctx);
  return rc == 1;
}

TEST(SignatureTest, AgreesWithOpenSsl) {
  PrivateKey key = KeyOf(kD);
  Pkey pkey = LoadPrivate(keykit_test::TextOf(keytext::GetPrunedPEM(key, std::nullopt)));
  ASSERT_TRUE(pkey) << "OpenSSL reads our private key text";
  PublicKey pub = key.GetPublicKey();
  for (std::string_view data :
       {std::string_view("hello"), std::string_view(""), std::string_view("\xe4\xb8\xad")}) {
    SCOPED_TRACE(data);
    auto ours = signature::Sign(key, Text(data));
    ASSERT_TRUE(ours.has_value());
    EXPECT_TRUE(OpenSslVerify(pkey.get(), data, *ours));

    base::Bytes theirs = OpenSslSign(pkey.get(), kUserId, data);
    EXPECT_EQ(Verdict(signature::Verify(pub, Text(data), theirs)), "valid");

    // Same key and data under another ID: this shows that the ID really takes part, and that the
    // agreement above is no accident.
    base::Bytes other_id = OpenSslSign(pkey.get(), "another user id", data);
    EXPECT_EQ(Verdict(signature::Verify(pub, Text(data), other_id)), "invalid");
  }
}

// Another user ID goes into Z; the digest signed directly, and the raw form r ‖ s, carry
// the same signature.
TEST(SignatureTest, UserIdsDigestsAndTheRawForm) {
  PrivateKey key = KeyOf(kD);
  Pkey pkey = LoadPrivate(keykit_test::TextOf(keytext::GetPrunedPEM(key, std::nullopt)));
  ASSERT_TRUE(pkey);
  PublicKey pub = key.GetPublicKey();
  constexpr std::string_view kData = "message digest";
  for (std::string_view id : {std::string_view("ALICE123@YAHOO.COM"), std::string_view(""),
                              std::string_view("\xe7\x94\xa8\xe6\x88\xb7")}) {
    SCOPED_TRACE(id);
    // The ID is already hashed into e, so SignDigest and VerifyDigest take none, and a wrong ID
    // shows up only as a different e.
    const sm3::Digest e = signature::MessageDigest(key.point(), Text(kData), id);
    auto pair = signature::SignDigest(key, e);
    ASSERT_TRUE(pair.has_value()) << pair.error().text();
    const base::Bytes der = signature::EncodeECSignature(pair->r, pair->s);
    EXPECT_TRUE(OpenSslVerify(pkey.get(), kData, der, id));
    EXPECT_FALSE(OpenSslVerify(pkey.get(), kData, der, "another user id"));

    const base::Bytes raw = signature::EncodeRawSignature(*pair);
    ASSERT_EQ(raw.size(), 64u);
    EXPECT_EQ(HexOf(raw), HexOf(pair->r) + HexOf(pair->s));
    auto decoded = signature::DecodeRawSignature(raw);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(signature::VerifyDigest(pub, e, *decoded));
    EXPECT_FALSE(
        signature::VerifyDigest(pub, signature::MessageDigest(key.point(), Text(kData)), *decoded));
  }
  // The default ID is the one Sign uses.
  EXPECT_EQ(HexOf(signature::MessageDigest(key.point(), Text(kData))),
            HexOf(signature::MessageDigest(key.point(), Text(kData), kUserId)));
}

TEST(SignatureTest, RawFormEdges) {
  // 70 is a length DER can have, with two 32-byte integers, so a DER signature passed as raw gets
  // a length error.
  for (std::size_t size : {0u, 63u, 65u, 70u}) {
    auto decoded = signature::DecodeRawSignature(base::Bytes(size, 0x01));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().text(),
              "raw signature must be 64 bytes, got " + std::to_string(size));
  }
  // Halves with the top bit set stay non-negative, so verification range-checks them as
  // values (n and above, zero) rather than as negative numbers.
  PublicKey pub = KeyOf(kD).GetPublicKey();
  // The digest's value does not matter here: each pair below has r or s outside 1 to n - 1 and
  // must be refused whatever was signed.
  const sm3::Digest e{};
  const struct {
    const char* name;
    std::string r;
    std::string s;
  } cases[] = {
      {"r = n", std::string(keykit_test::kOrderHex), std::string(63, '0') + "1"},
      {"s = 0", std::string(63, '0') + "1", std::string(64, '0')},
      {"all ones", std::string(64, 'f'), std::string(64, 'f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = signature::DecodeRawSignature(BytesOfHex(c.r + c.s));
    ASSERT_TRUE(decoded.has_value());
    // For "r = n" and "all ones" this is an added sign byte ahead of ff; for "s = 0", r is 1 and
    // starts with zeros anyway.
    EXPECT_EQ(decoded->r.front(), 0x00);
    EXPECT_FALSE(signature::VerifyDigest(pub, e, *decoded));
  }
}

}  // namespace
}  // namespace keykit
