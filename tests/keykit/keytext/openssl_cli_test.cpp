// Interoperability with the OpenSSL command-line tool: it reads our key texts, plain and
// PBES2-encrypted, and we read the keys it writes.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "keykit/key_test_util.h"
#include "keykit/keytext/key_text.h"
#include "keykit/openssl_tool.h"

namespace keykit {
namespace {

using hdkey::PrivateKey;
using keykit_test::HexOf;
using keykit_test::KeyOf;
using keykit_test::TextOf;

using OpenSslCliTest = keykit_test::OpenSslToolTest;

TEST_F(OpenSslCliTest, ReadsOurKeyTexts) {
  PrivateKey key = KeyOf(keykit_test::kScalars[2]);
  Write("pruned_priv.pem", TextOf(keytext::GetPrunedPEM(key, std::nullopt)));
  Write("pub.pem", keytext::GetPrunedPEM(key.GetPublicKey()));

  // The public key OpenSSL derives from our private text is our public text.
  auto [ok, out] = Run("openssl pkey -in pruned_priv.pem -pubout");
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(out, Read("pub.pem"));

  auto [text_ok, text] = Run("openssl pkey -pubin -in pub.pem -text -noout");
  ASSERT_TRUE(text_ok) << text;
  std::string point = HexOf(hdkey::UncompressedPoint(key.point()));
  std::string listed;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) listed += c;
  }
  EXPECT_NE(listed.find(point), std::string::npos) << text;
  EXPECT_NE(text.find("SM2"), std::string::npos) << text;
}

TEST_F(OpenSslCliTest, ParsesKeysOpenSslWrites) {
  auto [generated, gen_out] = Run("openssl genpkey -algorithm SM2 -out plain.pem");
  ASSERT_TRUE(generated) << gen_out;
  auto plain = keytext::ParsePrivateKey(base::AsBytes(Read("plain.pem")), std::nullopt);
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  EXPECT_FALSE(plain->chain_code().has_value());
  auto [pub_ok, pub_text] = Run("openssl pkey -in plain.pem -pubout");
  ASSERT_TRUE(pub_ok) << pub_text;
  EXPECT_EQ(keytext::GetPrunedPEM(plain->GetPublicKey()), pub_text);

  struct Case {
    std::string_view options;
    std::string_view want_error;  // empty: reads the key
  };
  const Case kCases[] = {
      {"-v2 aes-256-cbc", ""},
      {"-v2 aes-128-cbc", ""},
      {"-v2 aes-256-cbc -v2prf hmacWithSHA256", ""},
      {"-v2 aes-128-cbc -v2prf hmacWithSHA512", ""},
      // OpenSSL names HMAC-MD5 1.2.840.113549.2.6; the reader knows MD5 only as 2.5.
      {"-v2 aes-256-cbc -v2prf hmacWithMD5", "x509: unknown hash algorithm"},
      // With HMAC-SHA1, the default PRF, OpenSSL leaves the prf field out, which the
      // reader's fixed layout requires.
      {"-v2 aes-256-cbc -v2prf hmacWithSHA1", "x509: unknown format"},
      {"-v2 aes-192-cbc", "x509: unknow encryption algorithm"},
      {"-v2 aes-256-cbc -iter 10001", "x509: pbkdf2 iteration count too large"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.options);
    auto [ok, out] = Run("openssl pkcs8 -topk8 -in plain.pem -passout pass:x -out enc.pem " +
                         std::string(c.options));
    ASSERT_TRUE(ok) << out;
    auto read = keytext::ParsePrivateKey(base::AsBytes(Read("enc.pem")), base::AsBytes("x"));
    if (c.want_error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(read->d(), plain->d());
      auto wrong = keytext::ParsePrivateKey(base::AsBytes(Read("enc.pem")), base::AsBytes("y"));
      ASSERT_FALSE(wrong.has_value());
      EXPECT_EQ(wrong.error().text(), "pkcs8: incorrect password");
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().text(), c.want_error);
    }
  }
}

TEST_F(OpenSslCliTest, OpenSslDecryptsOurEncryptedKey) {
  PrivateKey key = KeyOf(keykit_test::kScalars[1]);
  Write("enc.pem", TextOf(keytext::GetPrunedPEM(key, base::AsBytes("pass word"))));
  Write("plain.pem", TextOf(keytext::GetPrunedPEM(key, std::nullopt)));
  auto [ok, out] = Run("openssl pkey -in enc.pem -passin 'pass:pass word' -pubout");
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(out, keytext::GetPrunedPEM(key.GetPublicKey()));
}

}  // namespace
}  // namespace keykit
