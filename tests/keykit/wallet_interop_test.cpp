// Interoperability of certificate requests, SM2 encryption and signatures with three SM2
// implementations of other hands: the OpenSSL command line (`pkeyutl` encryption in the
// DER layout, `req -verify`), sm-crypto-v2 on node (signatures, both raw layouts and the
// DER one) and Botan 2 through Debian's python3-botan (signatures with a user id, the DER
// layout). Each side reads what the other writes, over the same keys and bytes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "encoding/hex.h"
#include "keykit/certificate_request.h"
#include "keykit/encrypting.h"
#include "keykit/interop_peers.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/key_text.h"
#include "keykit/openssl_tool.h"
#include "keykit/signing.h"

namespace keykit {
namespace {

using keykit_test::HexOf;

// Plaintexts that matter: one byte, text, bytes no text carries, and more than one block of
// the key stream.
base::Bytes Plaintext(std::size_t which) {
  switch (which) {
    case 0: return {0x41};
    case 1: return base::ToBytes("plain text \xe4\xb8\xad");
    case 2: return {0x00, 0xff, 0x80, 0x00};
    default: {
      base::Bytes long_one(1000);
      for (std::size_t i = 0; i < long_one.size(); ++i)
        long_one[i] = static_cast<std::uint8_t>(i * 7 + 3);
      return long_one;
    }
  }
}
constexpr std::size_t kPlaintexts = 4;

class WalletInteropTest : public keykit_test::OpenSslToolTest {
 protected:
  void SetUp() override {
    OpenSslToolTest::SetUp();
    Write("priv.pem", pri_);
    Write("pub.pem", pub_);
  }

  // Our ciphertext of `bytes` in `format`, as hex.
  std::string OursEncrypted(base::ByteView bytes, std::string_view format) {
    auto cipher = EncryptByPubKey(pub_, HexOf(bytes), {format, "hex"});
    EXPECT_TRUE(cipher.has_value()) << cipher.error().text();
    return cipher.value_or("");
  }

  // What we decrypt `cipher_hex` to, as hex; a failure's text otherwise.
  std::string OursDecrypted(const std::string& cipher_hex, std::string_view format) {
    auto plain = DecryptByPriKey(pri_, cipher_hex, {format, "hex"});
    if (!plain.has_value()) return "refused: " + plain.error().text();
    return std::string(plain->text());
  }

  // A peer's printed line, without its line feed; a test failure when it exits non-zero.
  std::string Peer(const std::string& command) {
    auto [ran, out] = Run(command);
    EXPECT_TRUE(ran) << command << "\n" << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string SmCryptoV2(const std::string& args) {
    return Peer("node '" + (keykit_test::InteropDir() / "sm2_v2_peer.js").string() + "' " + args);
  }
  std::string Botan(const std::string& args) {
    return Peer(std::string(keykit_test::kDebianPython) + " '" +
                (keykit_test::InteropDir() / "botan_peer.py").string() + "' " + args);
  }

  hdkey::PrivateKey key_ = keykit_test::KeyOf(keykit_test::kScalars[1]);
  std::string pri_ = keykit_test::TextOf(keytext::GetPrunedPEM(key_, std::nullopt));
  std::string pub_ = keytext::GetPrunedPEM(key_.GetPublicKey());
  std::string private_hex_ = std::string(keykit_test::kScalars[1]);
  std::string public_hex_ = HexOf(key_.GetPublicKey().Bytes());
};

TEST_F(WalletInteropTest, OpenSslDecryptsOursAndWeDecryptOpenSsls) {
  for (std::size_t i = 0; i < kPlaintexts; ++i) {
    SCOPED_TRACE(i);
    const base::Bytes m = Plaintext(i);
    Write("ours.der", base::AsText(keykit_test::BytesOfHex(OursEncrypted(m, "asn1"))));
    auto [decrypted, plain] = Run("openssl pkeyutl -decrypt -inkey priv.pem -in ours.der");
    EXPECT_TRUE(decrypted) << plain;
    EXPECT_EQ(HexOf(base::AsBytes(plain)), HexOf(m)) << "OpenSSL read ours otherwise";

    Write("m.bin", base::AsText(m));
    auto [encrypted, out] =
        Run("openssl pkeyutl -encrypt -pubin -inkey pub.pem -in m.bin -out theirs.der");
    ASSERT_TRUE(encrypted) << out;
    const std::string theirs = HexOf(base::AsBytes(Read("theirs.der")));
    EXPECT_EQ(OursDecrypted(theirs, "asn1"), HexOf(m));
    EXPECT_EQ(OursDecrypted(theirs, "c1c3c2").substr(0, 8), "refused:")
        << "the layout is asked for, not guessed";
  }
  // And OpenSSL refuses what does not decrypt, as we do: the check is not vacuous.
  std::string damaged = OursEncrypted(Plaintext(1), "asn1");
  damaged[damaged.size() - 1] = damaged.back() == '0' ? '1' : '0';
  Write("damaged.der", base::AsText(keykit_test::BytesOfHex(damaged)));
  EXPECT_FALSE(Run("openssl pkeyutl -decrypt -inkey priv.pem -in damaged.der").first);
}

TEST_F(WalletInteropTest, OpenSslVerifiesOurCertificateRequestWithTheTemplatesNames) {
  auto [made, out] = Run(
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out template_key.pem && "
      "openssl req -new -key template_key.pem -sm3 -sigopt distid:1234567812345678 "
      "-subj '/C=CN/ST=Beijing/O=Example Org/OU=Wallets/CN=wallet.example' "
      "-addext 'subjectAltName=DNS:wallet.example,DNS:alt.example,email:ops@example.com,IP:127.0.0.1,IP:::1' "
      "-out template.csr");
  ASSERT_TRUE(made) << out;
  auto csr = CreateCsr(pri_, Read("template.csr"));
  ASSERT_TRUE(csr.has_value()) << csr.error().text();
  Write("ours.csr", *csr);

  auto [verified, verify_out] =
      Run("openssl req -in ours.csr -noout -verify -vfyopt distid:1234567812345678");
  EXPECT_TRUE(verified && verify_out.find("verify OK") != std::string::npos) << verify_out;
  // Under another user id the signature does not verify: the check is not vacuous.
  // (OpenSSL 3.0 exits 0 either way; its line tells.)
  const std::string wrong_id =
      Run("openssl req -in ours.csr -noout -verify -vfyopt distid:someone-else").second;
  EXPECT_NE(wrong_id.find("verify failure"), std::string::npos) << wrong_id;

  auto names = [this](const std::string& file) {
    auto [ok, subject] = Run("openssl req -in " + file + " -noout -subject -nameopt RFC2253");
    EXPECT_TRUE(ok) << subject;
    auto [text_ok, text] = Run("openssl req -in " + file + " -noout -text");
    EXPECT_TRUE(text_ok) << text;
    std::smatch san;
    EXPECT_TRUE(
        std::regex_search(text, san, std::regex("Subject Alternative Name: *\\n *([^\\n]*)")))
        << text;
    return subject + (san.size() > 1 ? san[1].str() : "");
  };
  EXPECT_EQ(names("ours.csr"), names("template.csr"));
  EXPECT_NE(names("ours.csr").find("IP Address:0:0:0:0:0:0:0:1"), std::string::npos);
  auto [key_ok, key] = Run("openssl req -in ours.csr -noout -pubkey");
  EXPECT_TRUE(key_ok) << key;
  EXPECT_EQ(key, pub_) << "the request carries our key, not the template's";
}

TEST_F(WalletInteropTest, SmCryptoV2ReadsOurCiphertextsAndWeReadItsInEveryLayout) {
  REQUIRE_INTEROP_PEER("sm-crypto-v2");
  for (std::string_view layout : {"c1c3c2", "c1c2c3", "asn1"}) {
    for (std::size_t i = 0; i < kPlaintexts; ++i) {
      SCOPED_TRACE(std::string(layout) + " " + std::to_string(i));
      const base::Bytes m = Plaintext(i);
      std::string ours = OursEncrypted(m, layout);
      // The library reads a raw C1 as x ‖ y: a caller of it drops our 04.
      if (layout != "asn1") {
        ASSERT_EQ(ours.substr(0, 2), "04");
        ours.erase(0, 2);
      }
      EXPECT_EQ(SmCryptoV2("decrypt " + private_hex_ + " " + ours + " " + std::string(layout)),
                HexOf(m));

      // The library keeps a k whose key stream is all zero (C2 = M), which the standard
      // refuses and so do we: 1 draw in 256 for a 1-byte plaintext. Such a draw is not used.
      const auto c2_of = [&](const std::string& hex) {
        const std::size_t digits = 2 * m.size();
        return layout == "c1c2c3" ? hex.substr(128, digits) : hex.substr(hex.size() - digits);
      };
      std::string theirs;
      for (int draw = 0; draw < 4; ++draw) {
        theirs = SmCryptoV2("encrypt " + public_hex_ + " " + HexOf(m) + " " + std::string(layout));
        if (theirs.size() < 130 || c2_of(theirs) != HexOf(m)) break;
      }
      EXPECT_EQ(OursDecrypted(theirs, layout), HexOf(m)) << "we read its C1 without the 04";
      if (layout != "asn1") {
        EXPECT_EQ(OursDecrypted("04" + theirs, layout), HexOf(m));
      }
    }
  }
  // The other raw order does not decrypt on either side.
  const std::string ours = OursEncrypted(Plaintext(1), "c1c3c2").substr(2);
  EXPECT_FALSE(Run("node '" + (keykit_test::InteropDir() / "sm2_v2_peer.js").string() +
                   "' decrypt " + private_hex_ + " " + ours + " c1c2c3")
                   .first);
}

TEST_F(WalletInteropTest, SmCryptoV2VerifiesOurSignaturesAndWeVerifyItsOnes) {
  REQUIRE_INTEROP_PEER("sm-crypto-v2");
  for (std::string_view format : {"der", "raw"}) {
    for (const std::string user_id : {"", "ALICE123@YAHOO.COM", "\xe7\x94\xa8\xe6\x88\xb7 id"}) {
      SCOPED_TRACE(std::string(format) + " '" + user_id + "'");
      const base::Bytes m = Plaintext(2);
      const Sm2Options options{user_id, format, "hex"};
      const std::string id_arg = user_id.empty() ? "-" : HexOf(base::AsBytes(user_id));
      auto ours = SignByPriKey(pri_, HexOf(m), options);
      ASSERT_TRUE(ours.has_value()) << ours.error().text();
      EXPECT_EQ(SmCryptoV2("verify " + public_hex_ + " " + HexOf(m) + " " + std::string(format) +
                           " " + id_arg + " " + *ours),
                "true");
      const std::string theirs = SmCryptoV2("sign " + private_hex_ + " " + HexOf(m) + " " +
                                            std::string(format) + " " + id_arg);
      auto valid = VerifyByPubKey(pub_, theirs, HexOf(m), options);
      ASSERT_TRUE(valid.has_value()) << valid.error().text();
      EXPECT_TRUE(*valid) << theirs;
      Sm2Options other = options;
      other.user_id = "someone else";
      EXPECT_FALSE(VerifyByPubKey(pub_, theirs, HexOf(m), other).value_or(true));
    }
  }
}

TEST_F(WalletInteropTest, BotanVerifiesOurSignaturesWithAUserIdAndWeVerifyItsOnes) {
  REQUIRE_INTEROP_PEER("botan");
  for (const std::string user_id :
       {"1234567812345678", "ALICE123@YAHOO.COM", "\xe7\x94\xa8\xe6\x88\xb7"}) {
    SCOPED_TRACE(user_id);
    const base::Bytes m = Plaintext(2);
    const Sm2Options options{user_id, "der", "hex"};
    const std::string id_arg = HexOf(base::AsBytes(user_id));
    auto ours = SignByPriKey(pri_, HexOf(m), options);
    ASSERT_TRUE(ours.has_value()) << ours.error().text();
    EXPECT_EQ(Botan("verify " + public_hex_ + " " + HexOf(m) + " " + id_arg + " " + *ours), "true");
    EXPECT_EQ(Botan("verify " + public_hex_ + " " + HexOf(m) + " " + HexOf(base::AsBytes("BOB")) +
                    " " + *ours),
              "false");

    const std::string theirs = Botan("sign " + private_hex_ + " " + HexOf(m) + " " + id_arg);
    auto valid = VerifyByPubKey(pub_, theirs, HexOf(m), options);
    ASSERT_TRUE(valid.has_value()) << valid.error().text();
    EXPECT_TRUE(*valid) << theirs;
    Sm2Options other = options;
    other.user_id = "BOB";
    EXPECT_FALSE(VerifyByPubKey(pub_, theirs, HexOf(m), other).value_or(true));
  }
}

TEST_F(WalletInteropTest, BotanDecryptsOursAndWeDecryptBotansInTheDerLayout) {
  REQUIRE_INTEROP_PEER("botan");
  for (std::size_t i = 0; i < kPlaintexts; ++i) {
    SCOPED_TRACE(i);
    const base::Bytes m = Plaintext(i);
    EXPECT_EQ(Botan("decrypt " + private_hex_ + " " + OursEncrypted(m, "asn1")), HexOf(m));
    const std::string theirs = Botan("encrypt " + public_hex_ + " " + HexOf(m));
    EXPECT_EQ(theirs.substr(0, 2), "30") << "Botan 2 writes the DER layout";
    EXPECT_EQ(OursDecrypted(theirs, "asn1"), HexOf(m));
  }
  std::string damaged = OursEncrypted(Plaintext(1), "asn1");
  damaged[damaged.size() - 1] = damaged.back() == '0' ? '1' : '0';
  EXPECT_FALSE(Run(std::string(keykit_test::kDebianPython) + " '" +
                   (keykit_test::InteropDir() / "botan_peer.py").string() + "' decrypt " +
                   private_hex_ + " " + damaged)
                   .first);
}

}  // namespace
}  // namespace keykit
