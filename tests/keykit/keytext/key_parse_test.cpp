// The key parsers: what they accept, and every refusal text, one mutation per row.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

#include "encoding/der.h"
#include "encoding/pem.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/key_der.h"
#include "keykit/keytext/key_text.h"

namespace keykit {
namespace {

namespace der = encoding::der;
using hdkey::PrivateKey;
using keykit_test::BytesOfHex;
using keykit_test::HexOf;
using keykit_test::KeyOf;
using keykit_test::TextOf;
using keytext::Password;

constexpr std::string_view kD = keykit_test::kScalars[1];
constexpr std::string_view kEcAlgorithm = "301306072a8648ce3d020106082a811ccf5501822d";
constexpr std::string_view kRsaAlgorithm = "300d06092a864886f70d0101010500";

std::string Pem(std::string_view hex, std::string_view label = "PRIVATE KEY") {
  return encoding::PemEncode(label, BytesOfHex(hex));
}

// DER of one element around hex content.
std::string Tlv(std::string_view tag_hex, std::string_view content_hex) {
  return HexOf(der::EncodeElement(BytesOfHex(tag_hex)[0], BytesOfHex(content_hex)));
}

std::string PointHex() {
  PrivateKey key = KeyOf(kD);
  return "04" + HexOf(key.point().x) + HexOf(key.point().y);
}

// An ECPrivateKey with the given scalar octets and optional tail elements.
std::string EcPrivateKey(std::string_view scalar_hex, std::string_view tail_hex = "") {
  return Tlv("30", "020101" + Tlv("04", scalar_hex) + std::string(tail_hex));
}

// A PrivateKeyInfo around `ec_hex`, with the given version and algorithm.
std::string PrivateKeyInfo(std::string_view ec_hex, std::string_view algorithm = kEcAlgorithm,
                           std::string_view version = "020100", std::string_view tail = "") {
  return Tlv("30",
             std::string(version) + std::string(algorithm) + Tlv("04", ec_hex) + std::string(tail));
}

std::string PublicKeyInfo(std::string_view point_hex, std::string_view algorithm = kEcAlgorithm) {
  return Tlv("30", std::string(algorithm) + Tlv("03", "00" + std::string(point_hex)));
}

TEST(ParsePrivateKeyTest, AcceptsTheVariantsTheFormatAllows) {
  const std::string d(kD);
  const std::string n_minus_1(keykit_test::kOrderMinus1Hex);
  struct Case {
    std::string_view name;
    std::string pem;
    std::string want_d;
  };
  const Case kCases[] = {
      {"minimal ECPrivateKey", Pem(PrivateKeyInfo(EcPrivateKey(d))), d},
      {"with curve and point",
       Pem(PrivateKeyInfo(EcPrivateKey(d, "a00a06082a811ccf5501822da144034200" + PointHex()))), d},
      {"a wrong stored point is ignored", Pem(PrivateKeyInfo(EcPrivateKey(d, "a1050303000102"))),
       d},
      {"31-byte scalar",
       Pem(PrivateKeyInfo(
           EcPrivateKey("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f"))),
       "00a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f"},
      {"33-byte scalar with a leading zero", Pem(PrivateKeyInfo(EcPrivateKey("00" + d))), d},
      {"n - 1", Pem(PrivateKeyInfo(EcPrivateKey(n_minus_1))), n_minus_1},
      {"any version", Pem(PrivateKeyInfo(EcPrivateKey(d), kEcAlgorithm, "020105")), d},
      {"no curve parameters", Pem(PrivateKeyInfo(EcPrivateKey(d), "300906072a8648ce3d0201")), d},
      {"attributes after the key",
       Pem(PrivateKeyInfo(EcPrivateKey(d), kEcAlgorithm, "020100", "a0020500")), d},
      {"bytes after the structure", Pem(PrivateKeyInfo(EcPrivateKey(d)) + "ffff"), d},
      {"any label", Pem(PrivateKeyInfo(EcPrivateKey(d)), "EC PRIVATE KEY"), d},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto key = keytext::ParsePrivateKey(base::AsBytes(c.pem), std::nullopt);
    ASSERT_TRUE(key.has_value()) << key.error().text();
    EXPECT_EQ(HexOf(key->d()), c.want_d);
    EXPECT_EQ(key->point(), keykit::curve::MulBase(key->d()));
    EXPECT_FALSE(key->chain_code().has_value());
  }
}

TEST(ParsePrivateKeyTest, RefusalTexts) {
  const std::string d(kD);
  PrivateKey key = KeyOf(d);
  const std::string encrypted = TextOf(keytext::GetPrunedPEM(key, base::AsBytes("pw")));
  const std::string public_pem = keytext::GetPrunedPEM(key.GetPublicKey());
  struct Case {
    std::string_view name;
    std::string pem;
    std::string_view want;
  };
  const Case kCases[] = {
      {"no PEM block", "hello", "invalid private key PEM"},
      {"END label differs", "-----BEGIN PRIVATE KEY-----\nAQID\n-----END PUBLIC KEY-----\n",
       "invalid private key PEM"},
      {"RSA algorithm", Pem(PrivateKeyInfo(EcPrivateKey(d), kRsaAlgorithm)),
       "x509: not sm2 elliptic curve"},
      {"bare ECPrivateKey", Pem(EcPrivateKey(d)),
       "asn1: structure error: tags don't match (expected 0x30, got 0x04)"},
      {"ECPrivateKey not a SEQUENCE", Pem(PrivateKeyInfo("0500")),
       "x509: failed to parse SM2 private key: asn1: structure error: tags don't match (expected 0x30, got 0x05)"},
      {"ECPrivateKey without its scalar", Pem(PrivateKeyInfo(Tlv("30", "020101"))),
       "x509: failed to parse SM2 private key: asn1: syntax error: data truncated"},
      {"ECPrivateKey with a bad curve OID", Pem(PrivateKeyInfo(EcPrivateKey(d, "a0020600"))),
       "x509: failed to parse SM2 private key: asn1: structure error: invalid object identifier"},
      {"scalar equal to n", Pem(PrivateKeyInfo(EcPrivateKey(keykit_test::kOrderHex))),
       "x509: invalid elliptic curve private key value"},
      {"scalar of 33 significant bytes", Pem(PrivateKeyInfo(EcPrivateKey("01" + d))),
       "x509: invalid elliptic curve private key value"},
      {"zero scalar", Pem(PrivateKeyInfo(EcPrivateKey(std::string(64, '0')))),
       "x509: invalid elliptic curve private key value"},
      {"empty scalar", Pem(PrivateKeyInfo(EcPrivateKey(""))),
       "x509: invalid elliptic curve private key value"},
      {"truncated structure", Pem(PrivateKeyInfo(EcPrivateKey(d)).substr(0, 100)),
       "asn1: syntax error: data truncated"},
      {"encrypted key without password", encrypted,
       "asn1: structure error: tags don't match (expected 0x02, got 0x30)"},
      {"public key text", public_pem,
       "asn1: structure error: tags don't match (expected 0x02, got 0x30)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = keytext::ParsePrivateKey(base::AsBytes(c.pem), std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want);
  }
}

TEST(ParsePublicKeyTest, RefusalTexts) {
  const std::string point = PointHex();
  std::string off_curve = point;
  off_curve.back() = off_curve.back() == '0' ? '1' : '0';
  const std::string p_hex = "fffffffeffffffffffffffffffffffffffffffff00000000ffffffffffffffff";
  const std::string private_pem = TextOf(keytext::GetPrunedPEM(KeyOf(kD), std::nullopt));
  struct Case {
    std::string_view name;
    std::string pem;
    std::string_view want;
  };
  const Case kCases[] = {
      {"no PEM block", "hello", "invalid public key PEM"},
      {"RSA algorithm", Pem(PublicKeyInfo(point, kRsaAlgorithm)), "x509: not sm2 elliptic curve"},
      {"compressed prefix 02", Pem(PublicKeyInfo("02" + point.substr(2))),
       "x509: failed to unmarshal elliptic curve point"},
      {"compressed form", Pem(PublicKeyInfo("03" + point.substr(2, 64))),
       "x509: failed to unmarshal elliptic curve point"},
      {"64 bytes", Pem(PublicKeyInfo(point.substr(0, 128))),
       "x509: failed to unmarshal elliptic curve point"},
      {"off the curve", Pem(PublicKeyInfo(off_curve)),
       "x509: failed to unmarshal elliptic curve point"},
      {"x not below p", Pem(PublicKeyInfo("04" + p_hex + point.substr(66))),
       "x509: failed to unmarshal elliptic curve point"},
      {"unused bits in the BIT STRING",
       Pem(Tlv("30", std::string(kEcAlgorithm) + Tlv("03", "01" + point.substr(0, 128) + "fe"))),
       "x509: failed to unmarshal elliptic curve point"},
      {"private key text", private_pem,
       "asn1: structure error: tags don't match (expected 0x30, got 0x02)"},
      {"empty body", Pem(""), "asn1: syntax error: data truncated"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = keytext::ParsePublicKey(base::AsBytes(c.pem));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want);
  }
  // Bytes after the structure are ignored.
  auto with_tail = keytext::ParsePublicKey(base::AsBytes(Pem(PublicKeyInfo(point) + "00")));
  ASSERT_TRUE(with_tail.has_value()) << with_tail.error().text();
}

// The parts of an EncryptedPrivateKeyInfo, each replaceable by one row of a table.
struct Encrypted {
  std::string scheme = "2a864886f70d01050d";
  std::string kdf = "2a864886f70d01050c";
  std::string salt = "0102030405060708";
  std::string iterations = "0800";
  std::string key_length;  // an INTEGER element between iterations and prf, when set
  std::string prf = "2a864886f70d0209";
  bool with_prf = true;
  std::string cipher = "60864801650304012a";
  std::string iv = std::string(32, 'a');
  std::string data = std::string(320, 'b');

  std::string Der() const {
    std::string kdf_params = Tlv("04", salt) + Tlv("02", iterations) + key_length;
    if (with_prf) kdf_params += Tlv("30", Tlv("06", prf) + "0500");
    std::string params = Tlv("30", Tlv("06", kdf) + Tlv("30", kdf_params)) +
                         Tlv("30", Tlv("06", cipher) + Tlv("04", iv));
    return Tlv("30", Tlv("30", Tlv("06", scheme) + Tlv("30", params)) + Tlv("04", data));
  }
};

// Encrypts the plain structure of `key` the way other tools do, with a chosen PRF and
// cipher, so that every accepted combination is read back.
std::string EncryptWith(const PrivateKey& key, const EVP_MD* md, std::string_view prf_oid,
                        const EVP_CIPHER* cipher, std::string_view cipher_oid, int iterations,
                        std::string_view password) {
  const base::SecretBytes plain = keytext::PrivateKeyInfoDer(key);
  unsigned char salt[16];
  unsigned char iv[16];
  unsigned char derived[32];
  EXPECT_EQ(RAND_bytes(salt, sizeof salt), 1);
  EXPECT_EQ(RAND_bytes(iv, sizeof iv), 1);
  const int key_len = EVP_CIPHER_get_key_length(cipher);
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt,
                              iterations, md, key_len, derived),
            1);
  base::Bytes out(plain.size() + 16);
  int n1 = 0;
  int n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, derived, iv), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n1, plain.data(), static_cast<int>(plain.size())),
            1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n1 + n2));
  Encrypted e;
  e.salt = HexOf(salt);
  der::Writer count;
  count.AddInteger(iterations);
  e.iterations = HexOf(count.bytes()).substr(4);
  e.prf = prf_oid;
  e.cipher = cipher_oid;
  e.iv = HexOf(iv);
  e.data = HexOf(out);
  return Pem(e.Der());
}

TEST(ParseEncryptedPrivateKeyTest, ReadsEveryCipherAndPrf) {
  PrivateKey key = KeyOf(kD);
  struct Case {
    std::string_view name;
    const EVP_MD* md;
    std::string_view prf;
    const EVP_CIPHER* cipher;
    std::string_view cipher_oid;
    int iterations;
  };
  const Case kCases[] = {
      {"sha1 aes256", EVP_sha1(), "2a864886f70d0207", EVP_aes_256_cbc(), "60864801650304012a",
       2048},
      {"sha256 aes128", EVP_sha256(), "2a864886f70d0209", EVP_aes_128_cbc(), "608648016503040102",
       1},
      {"sha512 aes256", EVP_sha512(), "2a864886f70d020b", EVP_aes_256_cbc(), "60864801650304012a",
       10000},
      {"md5 aes128", EVP_md5(), "2a864886f70d0205", EVP_aes_128_cbc(), "608648016503040102", 2048},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string pem = EncryptWith(key, c.md, c.prf, c.cipher, c.cipher_oid, c.iterations, "pw");
    auto got = keytext::ParsePrivateKey(base::AsBytes(pem), base::AsBytes("pw"));
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->d(), key.d());
    auto wrong = keytext::ParsePrivateKey(base::AsBytes(pem), base::AsBytes("pW"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().text(), "pkcs8: incorrect password");
  }
}

TEST(ParseEncryptedPrivateKeyTest, RefusalTexts) {
  struct Case {
    std::string_view name;
    void (*mutate)(Encrypted&);
    std::string_view want;
  };
  const Case kCases[] = {
      {"unchanged: decrypts to garbage", [](Encrypted&) {}, "pkcs8: incorrect password"},
      {"scheme other than PBES2", [](Encrypted& e) { e.scheme = "2a864886f70d010503"; },
       "x509: only support PBES2"},
      {"kdf other than PBKDF2", [](Encrypted& e) { e.kdf = "2a864886f70d01050b"; },
       "x509: only support PBKDF2"},
      {"AES-192", [](Encrypted& e) { e.cipher = "608648016503040116"; },
       "x509: unknow encryption algorithm"},
      {"DES-EDE3", [](Encrypted& e) { e.cipher = "2a864886f70d0307"; },
       "x509: unknow encryption algorithm"},
      {"hmacWithSHA224", [](Encrypted& e) { e.prf = "2a864886f70d0208"; },
       "x509: unknown hash algorithm"},
      {"keyLength present", [](Encrypted& e) { e.key_length = "020120"; }, "x509: unknown format"},
      {"prf absent", [](Encrypted& e) { e.with_prf = false; }, "x509: unknown format"},
      {"iteration count too large", [](Encrypted& e) { e.iterations = "2711"; },
       "x509: pbkdf2 iteration count too large"},
      {"huge iteration count", [](Encrypted& e) { e.iterations = "7fffffffffffffff"; },
       "x509: pbkdf2 iteration count too large"},
      {"iteration count beyond 64 bits",
       [](Encrypted& e) { e.iterations = "01" + std::string(16, '0'); }, "x509: unknown format"},
      {"zero iterations", [](Encrypted& e) { e.iterations = "00"; },
       "x509: invalid pbkdf2 iteration count"},
      {"negative iterations", [](Encrypted& e) { e.iterations = "ff"; },
       "x509: invalid pbkdf2 iteration count"},
      {"IV of 8 bytes", [](Encrypted& e) { e.iv = std::string(16, 'a'); },
       "x509: invalid encryption iv length"},
      {"data not a block multiple", [](Encrypted& e) { e.data += "00"; },
       "x509: encrypted data is not a multiple of the block size"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Encrypted e;
    c.mutate(e);
    auto got = keytext::ParsePrivateKey(base::AsBytes(Pem(e.Der())), base::AsBytes("pw"));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want);
  }
  // A plain key read with a password present.
  const std::string plain = TextOf(keytext::GetPrunedPEM(KeyOf(kD), std::nullopt));
  auto got = keytext::ParsePrivateKey(base::AsBytes(plain), base::AsBytes("pw"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "x509: unknown format");
}

}  // namespace
}  // namespace keykit
