// Interoperability with the OpenSSL command-line tool: each side verifies the other's
// signatures over the same key.
#include <gtest/gtest.h>

#include <string>

#include "keykit/key_test_util.h"
#include "keykit/keytext/key_text.h"
#include "keykit/openssl_tool.h"
#include "keykit/signature/signature.h"

namespace keykit {
namespace {

using hdkey::PrivateKey;
using keykit_test::KeyOf;
using OpenSslCliTest = keykit_test::OpenSslToolTest;

// Signs one text with the library and with the openssl tool, and has each check the other's result
// through files in the fixture's directory. The key files and data must be written before the
// commands run. Both sides have to use the same user ID, which Sign and Verify take by default and
// the tool gets through this option.
constexpr std::string_view kDistId = "distid:1234567812345678";

TEST_F(OpenSslCliTest, SignaturesVerifyBothWays) {
  PrivateKey key = KeyOf(keykit_test::kScalars[1]);
  Write("priv.pem", keykit_test::TextOf(keytext::GetPrunedPEM(key, std::nullopt)));
  Write("pub.pem", keytext::GetPrunedPEM(key.GetPublicKey()));
  const std::string data = "text to sign \xe4\xb8\xad";
  Write("data.txt", data);

  auto ours = signature::Sign(key, base::AsBytes(data));
  ASSERT_TRUE(ours.has_value());
  Write("ours.der", base::AsText(*ours));
  // -rawin makes the tool hash the text itself with SM3, so agreement covers the digest as well as
  // the curve arithmetic.
  auto [verified, out] =
      Run("openssl pkeyutl -verify -pubin -inkey pub.pem -rawin -digest sm3 -in data.txt "
          "-sigfile ours.der -pkeyopt " +
          std::string(kDistId));
  EXPECT_TRUE(verified) << out;
  EXPECT_NE(out.find("Signature Verified Successfully"), std::string::npos) << out;

  auto [signed_ok, sign_out] =
      Run("openssl pkeyutl -sign -inkey priv.pem -rawin -digest sm3 -in data.txt "
          "-out theirs.der -pkeyopt " +
          std::string(kDistId));
  // Stop here on failure: without theirs.der, Read would return an empty string and Verify's error
  // would hide the tool's message.
  ASSERT_TRUE(signed_ok) << sign_out;
  std::string theirs = Read("theirs.der");
  auto valid = signature::Verify(key.GetPublicKey(), base::AsBytes(data), base::AsBytes(theirs));
  ASSERT_TRUE(valid.has_value()) << valid.error().text();
  EXPECT_TRUE(*valid);
}

}  // namespace
}  // namespace keykit
