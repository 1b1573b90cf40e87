// Interoperability with the OpenSSL command-line tool: it reads our key texts and verifies
// our signatures; we read its keys (plain and PBES2-encrypted) and verify its signatures.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "encoding/pem.h"
#include "key_test_util.h"
#include "keykit/hdsignature/key_der.h"

namespace {

namespace fs = std::filesystem;
using hdsignature::PrivateKey;
using keykit_test::HexOf;
using keykit_test::KeyOf;

// Runs the openssl program on key and signature files in a temporary directory and compares its
// answers with ours. The fixture creates the directory, moves texts in and out of it and runs
// shell commands there; a test writes its inputs before the command that reads them. Keys and
// signatures cross in both directions, and encrypted keys are tried with supported and refused
// schemes. The user ID in this option is hashed in ahead of the message, and Sign and Verify are
// given none, so signatures match only if they use this same ID.
constexpr std::string_view kDistId = "distid:1234567812345678";

// A fresh directory for one test's files, removed afterwards.
class OpenSslCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/keytext-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // gtest calls this after a failed assertion in the test body too, so the key files don't stay
  // behind.
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(std::string_view name) const { return (dir_ / name).string(); }

  void Write(std::string_view name, std::string_view content) const {
    // The temporary stream is flushed and closed at the end of this statement, so a command run
    // next sees the whole content.
    std::ofstream(Path(name), std::ios::binary) << content;
  }

  // A file that can't be opened gives an empty string, not an error.
  std::string Read(std::string_view name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs `command` in the directory; its standard output and error, and whether it
  // exited 0.
  std::pair<bool, std::string> Run(const std::string& command) const {
    // Error output is merged into the result so that a failed assertion can print it. It also
    // means that a warning from the tool would break the tests that compare the output exactly.
    std::string full = "cd '" + dir_.string() + "' && " + command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) return {false, "popen failed"};
    std::string output;
    char chunk[4096];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    // The loop has read to end of file by now, so the child can't be blocked on a full pipe while
    // pclose waits for it. The wait status is 0 only for a normal exit with code 0.
    int status = pclose(pipe);
    return {status == 0, output};
  }

  fs::path dir_;
};

TEST_F(OpenSslCliTest, ReadsOurKeyTexts) {
  PrivateKey key = KeyOf(keykit_test::kScalars[2]);
  Write("pruned_priv.pem", key.GetPrunedPEM(std::nullopt).value());
  Write("pub.pem", key.GetPublicKey().GetPrunedPEM().value());

  // The public key OpenSSL derives from our private text is our public text.
  auto [ok, out] = Run("openssl pkey -in pruned_priv.pem -pubout");
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(out, Read("pub.pem"));

  auto [text_ok, text] = Run("openssl pkey -pubin -in pub.pem -text -noout");
  ASSERT_TRUE(text_ok) << text;
  std::string point = HexOf(hdsignature::UncompressedPoint(key.Key.point));
  std::string listed;
  // OpenSSL prints the point as hex pairs split by colons and line breaks. Keeping only hex digits
  // joins them, but letters from labels stay as well ("pub:" leaves "b"), hence the search for the
  // point instead of an equality check.
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) listed += c;
  }
  EXPECT_NE(listed.find(point), std::string::npos) << text;
  EXPECT_NE(text.find("SM2"), std::string::npos) << text;
}

TEST_F(OpenSslCliTest, SignaturesVerifyBothWays) {
  PrivateKey key = KeyOf(keykit_test::kScalars[1]);
  Write("priv.pem", key.GetPrunedPEM(std::nullopt).value());
  Write("pub.pem", key.GetPublicKey().GetPrunedPEM().value());
  // The text ends in a UTF-8 character and is written without a newline, so the tool and Sign work
  // on the same bytes.
  const std::string data = "text to sign \xe4\xb8\xad";
  Write("data.txt", data);

  auto ours = key.Sign(base::AsBytes(data));
  ASSERT_TRUE(ours.has_value());
  Write("ours.der", base::AsText(*ours));
  // With -rawin the tool hashes the file itself with SM3; without it the input would be taken as a
  // finished digest.
  auto [verified, out] = Run("openssl pkeyutl -verify -pubin -inkey pub.pem -rawin -digest sm3 -in data.txt "
                             "-sigfile ours.der -pkeyopt " + std::string(kDistId));
  EXPECT_TRUE(verified) << out;
  EXPECT_NE(out.find("Signature Verified Successfully"), std::string::npos) << out;

  auto [signed_ok, sign_out] = Run("openssl pkeyutl -sign -inkey priv.pem -rawin -digest sm3 -in data.txt "
                                   "-out theirs.der -pkeyopt " + std::string(kDistId));
  ASSERT_TRUE(signed_ok) << sign_out;
  std::string theirs = Read("theirs.der");
  // Verify returns a verdict and an optional error; a good signature must give true and no error.
  auto [valid, error] = key.GetPublicKey().Verify(base::AsBytes(data), base::AsBytes(theirs));
  EXPECT_TRUE(valid);
  EXPECT_FALSE(error.has_value());
}

TEST_F(OpenSslCliTest, ParsesKeysOpenSslWrites) {
  auto [generated, gen_out] = Run("openssl genpkey -algorithm SM2 -out plain.pem");
  ASSERT_TRUE(generated) << gen_out;
  auto plain = hdsignature::ParsePrivateKey(base::AsBytes(Read("plain.pem")), std::nullopt);
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  EXPECT_FALSE(plain->Code.has_value());
  auto [pub_ok, pub_text] = Run("openssl pkey -in plain.pem -pubout");
  ASSERT_TRUE(pub_ok) << pub_text;
  // Both sides derive the public key from the same private file, so equal texts show that the
  // scalar and the point were read correctly.
  EXPECT_EQ(plain->GetPublicKey().GetPrunedPEM().value(), pub_text);

  struct Case {
    std::string_view options;
    std::string_view want_error;  // empty: reads the key
  };
  // Rows without -v2prf use the tool's default, HMAC-SHA256. Rows without -iter use its default of
  // 2048 rounds, which the reader accepts, while 10001 must be refused.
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
    // Each round encrypts the same plain key again and overwrites enc.pem, so the rows differ only
    // in their options.
    auto [ok, out] = Run("openssl pkcs8 -topk8 -in plain.pem -passout pass:x -out enc.pem " +
                         std::string(c.options));
    ASSERT_TRUE(ok) << out;
    auto read = hdsignature::ParsePrivateKey(base::AsBytes(Read("enc.pem")), base::ToBytes("x"));
    if (c.want_error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(read->Key.d, plain->Key.d);
      // The same file with another password must be reported as a password error, distinct from
      // the format errors in the table.
      auto wrong = hdsignature::ParsePrivateKey(base::AsBytes(Read("enc.pem")), base::ToBytes("y"));
      ASSERT_FALSE(wrong.has_value());
      EXPECT_EQ(wrong.error().text(), "pkcs8: incorrect password");
    } else {
      ASSERT_FALSE(read.has_value());
      // Comparing the text shows which check refused the key; a refusal for some other reason
      // fails the row.
      EXPECT_EQ(read.error().text(), c.want_error);
    }
  }
}

TEST_F(OpenSslCliTest, OpenSslDecryptsOurEncryptedKey) {
  PrivateKey key = KeyOf(keykit_test::kScalars[1]);
  Write("enc.pem", key.GetPrunedPEM(base::ToBytes("pass word")).value());
  Write("plain.pem", key.GetPrunedPEM(std::nullopt).value());
  // The inner quotes keep the password's space from splitting the argument in the shell.
  auto [ok, out] = Run("openssl pkey -in enc.pem -passin 'pass:pass word' -pubout");
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(out, key.GetPublicKey().GetPrunedPEM().value());
}

}  // namespace
