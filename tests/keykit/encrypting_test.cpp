// Encryption and decryption with key texts: the options, the encodings of data and
// plaintext, and the order of the checks.
#include <gtest/gtest.h>

#include "encoding/hex.h"
#include "keykit/encrypting.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/key_text.h"

namespace keykit {
namespace {

// Sends data through EncryptByPubKey and back through DecryptByPriKey with key texts, in each
// format and encoding, then gives both functions bad arguments and compares the exact error text.
// Both key texts come from one key, so what pub_ encrypts pri_ can decrypt. Members initialise in
// declaration order, so key_ must stay above the two texts built from it. The helpers record a
// failure and return an empty string, so a test goes on after one.
class EncryptingTest : public ::testing::Test {
 protected:
  std::string Encrypt(std::string_view data, EncryptionOptions options) {
    auto cipher = EncryptByPubKey(pub_, data, options);
    // The streamed part is evaluated only when the expectation fails, so error() is not touched on
    // a result that holds a value.
    EXPECT_TRUE(cipher.has_value()) << cipher.error().text();
    return cipher.value_or("");
  }
  std::string Decrypt(std::string_view cipher, EncryptionOptions options) {
    auto plain = DecryptByPriKey(pri_, cipher, options);
    EXPECT_TRUE(plain.has_value()) << plain.error().text();
    // The text is copied into a string because plain is destroyed on return.
    return plain.has_value() ? std::string(plain->text()) : "";
  }

  hdkey::PrivateKey key_ = keykit_test::KeyOf(keykit_test::kScalars[1]);
  std::string pri_ = keykit_test::TextOf(keytext::GetPrunedPEM(key_, std::nullopt));
  std::string pub_ = keytext::GetPrunedPEM(key_.GetPublicKey());
};

TEST_F(EncryptingTest, DataAndPlaintextInEveryEncodingAndFormat) {
  for (std::string_view format : {"", "c1c3c2", "c1c2c3", "asn1"}) {
    SCOPED_TRACE(format);
    // The three escaped bytes are one UTF-8 character, so the plaintext has 5 + 3 = 8 bytes: 16
    // hex digits, or 12 base64 characters with one padding sign.
    const std::string text_cipher = Encrypt("text \xe4\xb8\xad", {format, ""});
    // Decoding and encoding again gives the same string only if it already has the letter case
    // HexEncode writes.
    EXPECT_EQ(text_cipher, encoding::HexEncode(encoding::HexDecode(text_cipher).value()))
        << "lower case";
    EXPECT_EQ(Decrypt(text_cipher, {format, ""}), "text \xe4\xb8\xad");
    EXPECT_EQ(Decrypt(text_cipher, {format, "text"}), "text \xe4\xb8\xad");
    EXPECT_EQ(Decrypt(text_cipher, {format, "hex"}), "7465787420e4b8ad");
    EXPECT_EQ(Decrypt(text_cipher, {format, "base64"}), "dGV4dCDkuK0=");
    // Bytes that are no text go in as hex or base64 and come back only so.
    const std::string bytes_cipher = Encrypt("00ff80", {format, "hex"});
    // 00 ff 80 splits into the 6-bit values 0, 15, 62 and 0, hence "AP+A"; the plus sign shows the
    // standard alphabet, not the URL one.
    EXPECT_EQ(Decrypt(bytes_cipher, {format, "base64"}), "AP+A");
    EXPECT_EQ(Decrypt(Encrypt("AP+A", {format, "base64"}), {format, "hex"}), "00ff80");
    auto as_text = DecryptByPriKey(pri_, bytes_cipher, {format, ""});
    ASSERT_FALSE(as_text.has_value());
    EXPECT_EQ(as_text.error().text(),
              "the plaintext is not UTF-8 text: ask for dataEncoding base64 or hex");
    // Upper-case hex reads as lower-case.
    std::string upper = text_cipher;
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Decrypt(upper, {format, ""}), "text \xe4\xb8\xad");
  }
  // c1c3c2 is the default in both directions.
  EXPECT_EQ(Decrypt(Encrypt("x", {"", ""}), {"c1c3c2", ""}), "x");
  EXPECT_EQ(Decrypt(Encrypt("x", {"c1c3c2", ""}), {"", ""}), "x");
}

TEST_F(EncryptingTest, FailuresInTheOrderOfTheChecks) {
  const std::string cipher = Encrypt("x", {});
  // The first row has a bad format and a bad key at once, so its expected text shows which check
  // runs first. Dropping one digit from the ciphertext fails in the hex decoder; dropping two
  // keeps the hex valid and fails in decryption.
  const struct {
    const char* name;
    bool encrypt;
    std::string key;
    std::string input;
    EncryptionOptions options;
    std::string_view want;
  } kCases[] = {
      {"unknown format before the key",
       true,
       "hello",
       "x",
       {"C1C3C2", ""},
       R"(cipherFormat must be c1c3c2, c1c2c3 or asn1, got "C1C3C2")"},
      {"unknown encoding",
       false,
       pri_,
       cipher,
       {"", "utf8"},
       R"(dataEncoding must be text, base64 or hex, got "utf8")"},
      {"a public key text that is none", true, "hello", "x", {}, "invalid public key PEM"},
      {"a private key text that is none", false, "hello", cipher, {}, "invalid private key PEM"},
      {"a private key for encryption",
       true,
       pri_,
       "x",
       {},
       "asn1: structure error: tags don't match (expected 0x30, got 0x02)"},
      {"data that is no hex",
       true,
       pub_,
       "0g",
       {"", "hex"},
       "data: encoding/hex: invalid byte: U+0067 'g'"},
      {"data that is no base64",
       true,
       pub_,
       "YQ",
       {"", "base64"},
       "data: illegal base64 data at input byte 0"},
      {"data that decodes to nothing",
       true,
       pub_,
       "==",
       {"", "base64"},
       "data: illegal base64 data at input byte 0"},
      {"cipherText that is no hex",
       false,
       pri_,
       "04zz",
       {},
       "cipherText: encoding/hex: invalid byte: U+007A 'z'"},
      {"cipherText of odd length",
       false,
       pri_,
       cipher.substr(1),
       {},
       "cipherText: encoding/hex: odd length hex string"},
      {"a cipherText cut short",
       false,
       pri_,
       cipher.substr(0, cipher.size() - 2),
       {},
       "sm2: decryption failed (wrong key, wrong cipherFormat or damaged ciphertext)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.encrypt) {
      auto got = EncryptByPubKey(c.key, c.input, c.options);
      // ASSERT leaves the whole test, so rows after a wrongly accepted one do not run.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.want);
    } else {
      auto got = DecryptByPriKey(c.key, c.input, c.options);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.want);
    }
  }
  // An empty string is valid hex for zero bytes, so the refusal comes from the encryption step and
  // not from the decoder.
  auto empty = EncryptByPubKey(pub_, "", {"", "hex"});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().text(), "sm2: cannot encrypt an empty plaintext");
}

}  // namespace
}  // namespace keykit
