// keykit::SignByPriKey and VerifyByPubKey with their options: every refusal with its text,
// in the order the checks run, and the options agreeing with each other (the same bytes
// in any encoding, a digest signed directly, both signature forms).
#include "keykit/signing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/base64.h"
#include "encoding/hex.h"
#include "keykit/curve/curve.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/key_text.h"
#include "keykit/signature/signature.h"

namespace keykit {
namespace {

using keykit_test::HexOf;

// Signs and verifies through the public calls and flattens each outcome to one string, so that
// refusals, verdicts and signatures can be compared in tables. Key() is built once, and Pri() and
// Pub() render that same key as PEM, so what one signs the other verifies. The first and last
// tests also pass a SigningKeys or VerifyingKeys object that lives across many calls, and expect
// the results that calls without one give. Signatures are judged by verifying them, not by
// comparing their bytes with a fixed value.
const hdkey::PrivateKey& Key() {
  static const hdkey::PrivateKey key = keykit_test::KeyOf(keykit_test::kScalars[1]);
  return key;
}
std::string Pri() { return keykit_test::TextOf(keytext::GetPrunedPEM(Key(), std::nullopt)); }
std::string Pub() { return keytext::GetPrunedPEM(Key().GetPublicKey()); }

// "valid", "invalid" or "error: <text>".
std::string Verdict(const base::Result<bool>& verdict) {
  // The error check must come before the dereference, which needs a value. It also keeps two
  // outcomes apart: input that could not be read is an error, while a well-formed signature that
  // does not match is a plain false.
  if (!verdict.has_value()) return "error: " + verdict.error().text();
  return *verdict ? "valid" : "invalid";
}

// Folds both outcomes into one string without ambiguity: a signature is hex text, and "error: "
// holds letters that hex never has.
std::string SignOrError(std::string_view pri, std::string_view data, const Sm2Options& options) {
  auto signed_data = SignByPriKey(pri, data, options);
  return signed_data.has_value() ? *signed_data : "error: " + signed_data.error().text();
}

TEST(SigningOptions, RefusalsInTheOrderTheChecksRun) {
  const std::string pri = Pri();
  // One byte over the limit. SM2 hashes the ID's length in bits as a 16-bit number: 8191 bytes are
  // 65528 bits and fit, 8192 are 65536 and do not.
  const std::string long_id(8192, 'u');
  // SM2 signing needs the inverse of 1 + d modulo the order n. With d = n - 1 that sum is n, which
  // is zero modulo n and has no inverse, so this key can be written as PEM and still cannot sign.
  curve::U256 n_minus_1 = curve::Order();
  // Lowering the last byte alone is enough: n is an odd prime, so that byte is at least 1 and
  // nothing is borrowed from the bytes before it.
  n_minus_1[31] -= 1;
  const std::string cannot_sign = keykit_test::TextOf(
      keytext::GetPrunedPEM(hdkey::PrivateKey(n_minus_1, std::nullopt), std::nullopt));
  // Rows about order carry two faults and want the text of the one checked first. "key before the
  // data", for example, has both a bad key and the undecodable "@@", and must report the key. A
  // new check needs such a row to pin its place.
  const struct {
    const char* name;
    std::string key;
    std::string data;
    Sm2Options options;
    std::string want;
  } cases[] = {
      {"format",
       pri,
       "hello",
       {.signature_format = "pem"},
       "error: signatureFormat must be der or raw, got \"pem\""},
      {"format letter case",
       pri,
       "hello",
       {.signature_format = "DER"},
       "error: signatureFormat must be der or raw, got \"DER\""},
      {"encoding",
       pri,
       "hello",
       {.data_encoding = "utf8"},
       "error: dataEncoding must be text, base64 or hex, got \"utf8\""},
      {"user id length",
       pri,
       "hello",
       {.user_id = long_id},
       "error: userId must be at most 8191 bytes, got 8192"},
      {"user id with prehashed",
       pri,
       std::string(64, '0'),
       {.user_id = "ALICE", .data_encoding = "hex", .prehashed = true},
       "error: userId cannot be combined with prehashed: the digest already includes it"},
      {"options before the key",
       "hello",
       "hello",
       {.signature_format = "pem"},
       "error: signatureFormat must be der or raw, got \"pem\""},
      {"key before the data",
       "hello",
       "@@",
       {.data_encoding = "base64"},
       "error: invalid private key PEM"},
      {"base64",
       pri,
       "aGVs@G8=",
       {.data_encoding = "base64"},
       "error: data: illegal base64 data at input byte 4"},
      {"odd hex",
       pri,
       "abc",
       {.data_encoding = "hex"},
       "error: data: encoding/hex: odd length hex string"},
      {"bad hex",
       pri,
       "zz",
       {.data_encoding = "hex"},
       "error: data: encoding/hex: invalid byte: U+007A 'z'"},
      {"short digest",
       pri,
       std::string(62, 'a'),
       {.data_encoding = "hex", .prehashed = true},
       "error: prehashed data must be a 32-byte digest, got 31 bytes"},
      {"text digest",
       pri,
       "hello",
       {.prehashed = true},
       "error: prehashed data must be a 32-byte digest, got 5 bytes"},
      {"data before the key's inability",
       cannot_sign,
       "@@",
       {.data_encoding = "base64"},
       "error: data: illegal base64 data at input byte 0"},
      {"a key that cannot sign", cannot_sign, "hello", {}, "error: sm2: private key cannot sign"},
  };
  SigningKeys keys;  // a batch's keys: the same refusals, in the same order
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SignOrError(c.key, c.data, c.options), c.want);
    // The same object serves the whole table, so a valid key, an unreadable one and one that
    // cannot sign pass through it in turn. None of them may alter a later row's refusal.
    auto kept = SignByPriKey(c.key, c.data, c.options, keys);
    EXPECT_EQ(kept.has_value() ? *kept : "error: " + kept.error().text(), c.want);
  }
  // The accepted side of the length limit. "30" is the DER SEQUENCE tag in hex, so an error text
  // fails here too.
  EXPECT_TRUE(SignOrError(pri, "hello", {.user_id = std::string(8191, 'u')}).starts_with("30"))
      << "8191 bytes are allowed";

  // Signed once and reused below, so the verify rows differ only in what surrounds this signature.
  auto good = SignByPriKey(pri, "hello", {.signature_format = "raw"});
  ASSERT_TRUE(good.has_value());
  const std::string pub = Pub();
  // The leading rows mend one fault at a time and leave the later ones in place: first the
  // options, then the key, the signature and the data. "@@" stays as bad data until the signature
  // parses, which proves that the data is decoded after it. Appending "00" to the 128 digits gives
  // 130, hence the 65 bytes in that refusal.
  const struct {
    const char* name;
    std::string key;
    std::string signature;
    std::string data;
    Sm2Options options;
    std::string want;
  } verify_cases[] = {
      {"options first",
       "hello",
       "zz",
       "hello",
       {.data_encoding = "utf8"},
       "error: dataEncoding must be text, base64 or hex, got \"utf8\""},
      {"then the key",
       "hello",
       "zz",
       "@@",
       {.signature_format = "raw", .data_encoding = "base64"},
       "error: invalid public key PEM"},
      {"then the signature's hex",
       pub,
       "zz",
       "@@",
       {.signature_format = "raw", .data_encoding = "base64"},
       "error: encoding/hex: invalid byte: U+007A 'z'"},
      {"then its raw length",
       pub,
       *good + "00",
       "@@",
       {.signature_format = "raw", .data_encoding = "base64"},
       "error: raw signature must be 64 bytes, got 65"},
      {"then its DER",
       pub,
       "00",
       "@@",
       {.data_encoding = "base64"},
       "error: asn1: structure error: tags don't match (expected 0x30, got 0x00)"},
      {"then the data",
       pub,
       *good,
       "@@",
       {.signature_format = "raw", .data_encoding = "base64"},
       "error: data: illegal base64 data at input byte 0"},
      {"then the digest's length",
       pub,
       *good,
       "00",
       {.signature_format = "raw", .data_encoding = "hex", .prehashed = true},
       "error: prehashed data must be a 32-byte digest, got 1 bytes"},
      {"a raw signature read as DER", pub, *good, "hello", {}, "error"},
      {"valid", pub, *good, "hello", {.signature_format = "raw"}, "valid"},
      {"other user id",
       pub,
       *good,
       "hello",
       {.user_id = "ALICE", .signature_format = "raw"},
       "invalid"},
  };
  VerifyingKeys verifying_keys;  // a batch's keys: the same verdicts, in the same order
  for (const auto& c : verify_cases) {
    SCOPED_TRACE(c.name);
    const std::string verdict = Verdict(VerifyByPubKey(c.key, c.signature, c.data, c.options));
    // A bare "error" accepts whatever text follows, because where the DER reader stops in a raw
    // signature depends on that signature's own bytes.
    if (c.want == "error") {
      EXPECT_TRUE(verdict.starts_with("error: ")) << verdict;
    } else {
      EXPECT_EQ(verdict, c.want);
    }
    // Compared with the first verdict rather than with c.want, so even the row with an open text
    // must give the identical text both ways.
    EXPECT_EQ(Verdict(VerifyByPubKey(c.key, c.signature, c.data, c.options, verifying_keys)),
              verdict);
  }
}

TEST(SigningOptions, EncodingsFormatsAndDigestsAgree) {
  const std::string pri = Pri();
  const std::string pub = Pub();
  // Nine bytes, the last three a UTF-8 character, so the text encoding is tested on bytes beyond
  // ASCII.
  const std::string message = "hello \xe4\xb8\xad";
  const std::string hex = encoding::HexEncode(base::AsBytes(message));
  const std::string base64 = encoding::Base64Encode(base::AsBytes(message));

  // One signature, checked in every encoding of the same bytes.
  auto der = SignByPriKey(pri, hex, {.data_encoding = "hex"});
  ASSERT_TRUE(der.has_value());
  EXPECT_TRUE(der->starts_with("30")) << *der;
  EXPECT_EQ(Verdict(VerifyByPubKey(pub, *der, message)), "valid");
  EXPECT_EQ(Verdict(VerifyByPubKey(pub, *der, base64, {.data_encoding = "base64"})), "valid");
  // Naming "text" must match the call above that leaves the encoding at its default.
  EXPECT_EQ(Verdict(VerifyByPubKey(pub, *der, message, {.data_encoding = "text"})), "valid");

  // The raw form holds the DER's r and s.
  auto decoded = signature::DecodeECSignature(keykit_test::BytesOfHex(*der));
  ASSERT_TRUE(decoded.has_value());
  auto raw = SignByPriKey(pri, message, {.signature_format = "raw"});
  ASSERT_TRUE(raw.has_value());
  // r and s take a fixed 32 bytes each, so 64 bytes or 128 hex digits, whatever their values.
  ASSERT_EQ(raw->size(), 128u);
  const base::Bytes raw_bytes = keykit_test::BytesOfHex(*raw);
  // Cuts the raw form at byte 32 and wraps the halves as DER. The check below passes only if r
  // comes first and s second.
  const base::Bytes der_of_raw = signature::EncodeECSignature(
      base::ByteView(raw_bytes).first(32), base::ByteView(raw_bytes).subspan(32));
  EXPECT_EQ(Verdict(VerifyByPubKey(pub, HexOf(der_of_raw), message)), "valid");

  // Prehashed: the digest e of the message, signed directly, is the message's signature.
  const std::string e = HexOf(signature::MessageDigest(Key().point(), base::AsBytes(message)));
  auto of_digest = SignByPriKey(pri, e, {.data_encoding = "hex", .prehashed = true});
  ASSERT_TRUE(of_digest.has_value());
  EXPECT_EQ(Verdict(VerifyByPubKey(pub, *of_digest, message)), "valid");
  // The reverse direction: a signature made from the message is accepted for its digest.
  EXPECT_EQ(Verdict(VerifyByPubKey(pub, *der, e, {.data_encoding = "hex", .prehashed = true})),
            "valid");

  // A user id: the digest with that id is what a prehashed caller signs.
  const std::string alice_e =
      HexOf(signature::MessageDigest(Key().point(), base::AsBytes(message), "ALICE"));
  auto alice = SignByPriKey(pri, message, {.user_id = "ALICE"});
  ASSERT_TRUE(alice.has_value());
  EXPECT_EQ(
      Verdict(VerifyByPubKey(pub, *alice, alice_e, {.data_encoding = "hex", .prehashed = true})),
      "valid");
  // Without the ID the digest differs, so this must fail; it shows that the ID really entered the
  // signature.
  EXPECT_EQ(Verdict(VerifyByPubKey(pub, *alice, message)), "invalid");
}

// A batch with more keys than are kept, each repeated out of order: every signature is
// made and checked with its own item's key and user ID.
TEST(SigningOptions, KeptKeysSignWithTheirOwnItemsKey) {
  std::vector<std::string> pris;
  std::vector<std::string> pubs;
  for (int i = 1; i <= 11; ++i) {
    // The private scalars are 1 to 11, each written as 31 zero bytes and one last byte.
    const hdkey::PrivateKey key =
        keykit_test::KeyOf(keykit_test::HexOf(base::Bytes(31, 0x00)) +
                           keykit_test::HexOf(base::Bytes{static_cast<std::uint8_t>(i)}));
    pris.push_back(keykit_test::TextOf(keytext::GetPrunedPEM(key, std::nullopt)));
    pubs.push_back(keytext::GetPrunedPEM(key.GetPublicKey()));
  }
  // The user ID changes between items of one key, so a kept Z digest must follow it.
  const std::string_view user_ids[] = {"", "ALICE", "BOB"};
  SigningKeys keys;
  VerifyingKeys verifying_keys;
  for (std::size_t round = 0; round < 4; ++round) {
    for (std::size_t k = 0; k < pris.size(); ++k) {
      // 7 and 11 share no factor, so each round visits each key once, in a scattered order: round
      // 0 goes 0, 7, 3, 10, 6, 2, 9, 5, 1, 8, 4. Changing the number of keys to a multiple of 7
      // would break this.
      const std::size_t i = (k * 7 + round) % pris.size();
      SCOPED_TRACE(i);
      // The ID moves on as a key comes back: key 0 is met at k = 0, 3, 6 and 9 in the four rounds,
      // with "", "ALICE", "BOB" and "" again.
      const Sm2Options options{.user_id = user_ids[(round + k) % 3]};
      const Sm2Options other_id{.user_id = user_ids[(round + k + 1) % 3]};
      auto signed_data = SignByPriKey(pris[i], "item", options, keys);
      ASSERT_TRUE(signed_data.has_value());
      // Checked without kept keys first, so a signature made with the wrong kept key is caught
      // independently of the verifying side's own object.
      EXPECT_EQ(Verdict(VerifyByPubKey(pubs[i], *signed_data, "item", options)), "valid");
      EXPECT_EQ(Verdict(VerifyByPubKey(pubs[i], *signed_data, "item", options, verifying_keys)),
                "valid");
      // Same key, next ID, directly after a valid check: a Z digest left over from that check
      // would wrongly give "valid".
      EXPECT_EQ(Verdict(VerifyByPubKey(pubs[i], *signed_data, "item", other_id, verifying_keys)),
                "invalid");
      const std::string& other_key = pubs[(i + 1) % pubs.size()];
      EXPECT_EQ(Verdict(VerifyByPubKey(other_key, *signed_data, "item", options)), "invalid");
      // Asks for the neighbour's key right after key i, so a lookup that returned the previous key
      // would answer "valid".
      EXPECT_EQ(Verdict(VerifyByPubKey(other_key, *signed_data, "item", options, verifying_keys)),
                "invalid");
    }
  }
}

}  // namespace
}  // namespace keykit
