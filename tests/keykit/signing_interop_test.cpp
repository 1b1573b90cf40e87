// Interoperability of the signing options with two SM2 implementations of other hands: the
// OpenSSL command line (`pkeyutl`, its distid option for the user id, and the digest signed
// directly for prehashed) and sm-crypto on node (tests/interop). For every option, each side
// verifies the other's signatures over the same key and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "encoding/base64.h"
#include "encoding/hex.h"
#include "keykit/interop_peers.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/key_text.h"
#include "keykit/openssl_tool.h"
#include "keykit/signing.h"

namespace keykit {
namespace {

using keykit_test::HexOf;

constexpr std::string_view kDefaultUserId = "1234567812345678";

struct Case {
  const char* name;
  std::string_view format;    // signatureFormat as a caller sends it
  std::string_view encoding;  // dataEncoding as a caller sends it
  std::string user_id;        // "" for the default
  bool prehashed;
};

const Case kCases[] = {
    {"no options", "", "", "", false},
    {"der, custom user id", "der", "text", "ALICE123@YAHOO.COM", false},
    {"raw", "raw", "", "", false},
    {"raw, UTF-8 user id, hex data", "raw", "hex", "\xe7\x94\xa8\xe6\x88\xb7 id", false},
    {"der, base64 data", "der", "base64", "", false},
    {"raw, 300-byte user id, base64 data", "raw", "base64", std::string(300, 'u'), false},
    {"prehashed, der, hex digest", "der", "hex", "", true},
    {"prehashed, raw, base64 digest", "raw", "base64", "", true},
};

// The bytes a case signs: text for text cases, bytes no text encoding carries otherwise,
// and for prehashed a digest (any 32 bytes are a digest e to sign).
base::Bytes BytesFor(const Case& c) {
  if (c.prehashed)
    return keykit_test::BytesOfHex(
        "0f1e2d3c4b5a69788796a5b4c3d2e1f000ff7f80112233445566778899aabbcc");
  if (c.encoding.empty() || c.encoding == "text") return base::ToBytes("text to sign \xe4\xb8\xad");
  return {0x00, 0xff, 0x80, 0x0a, 'h', 'i', 0xc3, 0x28, 0x00};
}

// The bytes as the caller writes them into "data".
std::string Encoded(const Case& c, base::ByteView bytes) {
  if (c.encoding == "hex") return encoding::HexEncode(bytes);
  if (c.encoding == "base64") return encoding::Base64Encode(bytes);
  return base::ToText(bytes);
}

class SigningInteropTest : public keykit_test::OpenSslToolTest {
 protected:
  void SetUp() override {
    OpenSslToolTest::SetUp();
    Write("priv.pem", pri_);
    Write("pub.pem", pub_);
  }

  std::string UserIdOf(const Case& c) const {
    return c.user_id.empty() ? std::string(kDefaultUserId) : c.user_id;
  }

  // `openssl pkeyutl` options that select the message or digest mode and the user id.
  std::string Mode(const Case& c) const {
    if (c.prehashed) return "";
    return " -rawin -digest sm3 -pkeyopt 'distid:" + UserIdOf(c) + "'";
  }

  // The file holding `signature` as the DER OpenSSL reads; hex r ‖ s is put in DER by
  // OpenSSL itself.
  std::string DerFile(const Case& c, const std::string& signature) {
    if (c.format != "raw") {
      Write("sig.der", base::AsText(keykit_test::BytesOfHex(signature)));
      return "sig.der";
    }
    Write("sig.cnf", "asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x" + signature.substr(0, 64) +
                         "\ns=INTEGER:0x" + signature.substr(64) + "\n");
    auto [made, out] = Run("openssl asn1parse -genconf sig.cnf -out sig.der -noout");
    EXPECT_TRUE(made) << out;
    return "sig.der";
  }

  // OpenSSL's DER signature in the case's format, read back with OpenSSL.
  std::string FromDer(const Case& c, const std::string& der_file) {
    if (c.format != "raw") return HexOf(base::AsBytes(Read(der_file)));
    auto [parsed, out] = Run("openssl asn1parse -inform DER -in " + der_file);
    EXPECT_TRUE(parsed) << out;
    std::string raw;
    const std::regex integer("INTEGER\\s*:([0-9A-F]+)");
    for (std::sregex_iterator it(out.begin(), out.end(), integer), end; it != end; ++it) {
      std::string digits = (*it)[1];
      for (char& ch : digits) ch = static_cast<char>(std::tolower(ch));
      raw += std::string(64 - std::min<std::size_t>(64, digits.size()), '0') + digits;
    }
    return raw;
  }

  std::string Peer(const std::string& mode, const std::string& key, const Case& c,
                   base::ByteView bytes, const std::string& signature = "") {
    const std::string user_id = c.user_id.empty() ? "-" : HexOf(base::AsBytes(c.user_id));
    auto [ran, out] = Run("node '" + peer_.string() + "' " + mode + " " + key + " " + HexOf(bytes) +
                          " " + (c.format == "raw" ? "raw" : "der") + " " + user_id + " " +
                          (c.prehashed ? "1" : "0") + " " + signature);
    EXPECT_TRUE(ran) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  Sm2Options OptionsOf(const Case& c) const {
    return {c.user_id, c.format, c.encoding, c.prehashed};
  }

  // `signature`, made elsewhere, verifies here; and, unless prehashed, not under another
  // user id, so that the check is not vacuous.
  void ExpectVerifies(const Case& c, const std::string& signature, const std::string& data) {
    auto valid = VerifyByPubKey(pub_, signature, data, OptionsOf(c));
    ASSERT_TRUE(valid.has_value()) << valid.error().text();
    EXPECT_TRUE(*valid) << signature;
    if (c.prehashed) return;
    Sm2Options other = OptionsOf(c);
    other.user_id = "someone else";
    valid = VerifyByPubKey(pub_, signature, data, other);
    ASSERT_TRUE(valid.has_value());
    EXPECT_FALSE(*valid);
  }

  hdkey::PrivateKey key_ = keykit_test::KeyOf(keykit_test::kScalars[1]);
  std::string pri_ = keykit_test::TextOf(keytext::GetPrunedPEM(key_, std::nullopt));
  std::string pub_ = keytext::GetPrunedPEM(key_.GetPublicKey());
  std::filesystem::path peer_ = std::filesystem::path(WALLETD_INTEROP_DIR) / "sm2_peer.js";
};

TEST_F(SigningInteropTest, OpenSslVerifiesOursAndWeVerifyOpenSsls) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::Bytes bytes = BytesFor(c);
    const std::string data = Encoded(c, bytes);
    Write("data.bin", base::AsText(bytes));

    auto ours = SignByPriKey(pri_, data, OptionsOf(c));
    ASSERT_TRUE(ours.has_value()) << ours.error().text();
    EXPECT_EQ(ours->size() == 128, c.format == "raw") << *ours;
    auto [verified, out] =
        Run("openssl pkeyutl -verify -pubin -inkey pub.pem -in data.bin -sigfile " +
            DerFile(c, *ours) + Mode(c));
    EXPECT_TRUE(verified && out.find("Signature Verified Successfully") != std::string::npos)
        << "OpenSSL refused ours: " << out;

    auto [signed_ok, sign_out] =
        Run("openssl pkeyutl -sign -inkey priv.pem -in data.bin -out theirs.der" + Mode(c));
    ASSERT_TRUE(signed_ok) << sign_out;
    ExpectVerifies(c, FromDer(c, "theirs.der"), data);
  }
}

// The npm package stands in for a caller's own SM2 library. It is installed by
// scripts/setup.sh; where the npm registry could not be reached the test is skipped, and
// under CI it fails.
TEST_F(SigningInteropTest, SmCryptoVerifiesOursAndWeVerifySmCryptos) {
  REQUIRE_INTEROP_PEER("sm-crypto");
  const std::string private_hex(keykit_test::kScalars[1]);
  const std::string public_hex = HexOf(key_.GetPublicKey().Bytes());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::Bytes bytes = BytesFor(c);
    const std::string data = Encoded(c, bytes);

    auto ours = SignByPriKey(pri_, data, OptionsOf(c));
    ASSERT_TRUE(ours.has_value()) << ours.error().text();
    EXPECT_EQ(Peer("verify", public_hex, c, bytes, *ours), "true") << "sm-crypto refused ours";

    ExpectVerifies(c, Peer("sign", private_hex, c, bytes), data);
  }
}

}  // namespace
}  // namespace keykit
