// Keys derived from mnemonics must never change between versions. The values live in
// tests/vectors/wallet_vectors.json, the file anyone can check another implementation
// against; this test checks every value in it against keykit, fails on a key it does not
// know (so nothing in the file goes unchecked), and pins the values that were golden before
// the file existed by a digest, so that editing the file cannot move them.
#include <boost/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encoding/base58.h"
#include "keykit/account.h"
#include "keykit/digest.h"
#include "keykit/encrypting.h"
#include "keykit/encryption/sm2_encryption.h"
#include "keykit/hdkey/keys.h"
#include "keykit/key_pair.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/account_key.h"
#include "keykit/keytext/key_text.h"
#include "keykit/mnemonics/mnemonics.h"
#include "keykit/signature/signature.h"
#include "keykit/signing.h"
#include "keykit/test_util.h"

namespace keykit {
namespace {

namespace json = boost::json;
using keykit_test::HexOf;

// SM3 of the pinned entries' privateScalar and chainCode, in file order: the master and child
// keys of the twelve-word sentence and of the empty text at indexes 0, 1, 2^31 and 2^32 − 1.
constexpr std::string_view kPinnedDigest =
    "99fb96d0e5953734921545161e1d312b2902f51825a5f6383634ef5a13728fd9";

// Parses the vector file on first use and keeps that one document for the whole run; Section and
// the tests hold references into it. Text and Flag read single fields, ChildOf derives the key an
// entry names by mnemonic and index, and the tests compare results field by field. Nothing writes
// to the document, so tests may run in any order. A file that cannot be opened yields empty text,
// on which json::parse throws; the static then stays unset and the next caller tries again.
const json::value& Vectors() {
  static const json::value vectors = [] {
    std::ifstream in(WALLETD_VECTORS_FILE);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
  }();
  return vectors;
}

// A missing field or one of another type is recorded as a failure and read as an empty string, so
// the caller's remaining checks still run.
std::string Text(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  EXPECT_TRUE(v != nullptr && v->is_string()) << key;
  // The condition is tested again because EXPECT_TRUE does not stop the function, and v may be
  // null here.
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Absent, false and not a boolean all read as false, so an entry may simply leave a flag out.
// Unlike Text, this reports nothing.
bool Flag(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

// Every key of `o` is one this test checks (or a remark it reads past).
void ExpectKnownKeys(const json::object& o, const std::set<std::string_view>& known) {
  // Looks at the object's own keys only; nested objects need a call of their own. A key that is
  // known but absent is not reported here.
  for (const auto& [key, value] : o)
    EXPECT_TRUE(known.contains(key)) << "unchecked key \"" << key << "\"";
}

// Without the recorded failure, a missing section would give loops that run zero times and a test
// that passes with nothing checked.
const json::array& Section(std::string_view name) {
  const json::value* v = Vectors().as_object().if_contains(name);
  if (v == nullptr || !v->is_array()) {
    ADD_FAILURE() << "no array \"" << name << "\"";
    // Static because the function returns a reference, which must stay valid after the call.
    static const json::array kEmpty;
    return kEmpty;
  }
  return v->as_array();
}

// Gives two digits even for small values, so 3 becomes "03".
std::string ByteHex(int value) { return HexOf(base::Bytes{static_cast<std::uint8_t>(value)}); }

// Writes the index as four bytes, highest first: 2147483648 becomes "80000000" and 1 becomes
// "00000001".
std::string IndexHex(std::uint32_t value) {
  return HexOf(
      base::Bytes{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                  static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// Walks from the master key along the fixed prefix and then one step to the index, so two keys of
// one mnemonic differ only in that last step. The mnemonic is not checked for validity on this
// way, which lets vectors use other texts too.
hdkey::PrivateKey ChildOf(const std::string& mnemonic, std::uint32_t index) {
  const auto master = hdkey::CreateMasterKey(mnemonic);
  auto parent = master.first.DeriveKeyPairObjFromFullPath(kDefaultIndexPathPrefix);
  EXPECT_TRUE(parent.has_value());
  auto child = parent->DeriveChildPrivateKey(index);
  EXPECT_TRUE(child.has_value());
  // The key sits inside a local result, so a plain return would copy it; std::move hands it over.
  return std::move(*child);
}

TEST(GoldenVectors, TheFileHoldsOnlyWhatThisTestChecks) {
  ExpectKnownKeys(Vectors().as_object(),
                  {"description", "constants", "mnemonics", "keys", "basePoint", "signatures",
                   "digests", "accountKeys", "encryptions"});
  const json::object& constants = Vectors().at("constants").as_object();
  // The prefix constant is copied into a vector so that both sides have one type and a mismatch
  // prints its elements.
  EXPECT_EQ(
      json::value_to<std::vector<std::uint32_t>>(constants.at("indexPathPrefix")),
      std::vector<std::uint32_t>(kDefaultIndexPathPrefix.begin(), kDefaultIndexPathPrefix.end()));
  EXPECT_EQ(Text(constants, "defaultUserId"), signature::kDefaultUserId);
}

// Hashes the texts as they stand in the file and derives nothing. The test of master and child
// keys ties the same fields to the derivation, so the two together hold the code to the pinned
// values.
TEST(GoldenVectors, PinnedKeysNeverChange) {
  // Collects scalar then chain code, without separators, the master before its children. Moving an
  // entry, changing a letter's case or dropping a flag therefore changes the digest as much as
  // changing a key does.
  std::string pinned;
  for (const json::value& entry : Section("keys")) {
    const json::object& master = entry.at("master").as_object();
    if (Flag(master, "pinnedByGoldenTest"))
      pinned += Text(master, "privateScalar") + Text(master, "chainCode");
    for (const json::value& child : entry.at("children").as_array()) {
      const json::object& c = child.as_object();
      if (Flag(c, "pinnedByGoldenTest")) pinned += Text(c, "privateScalar") + Text(c, "chainCode");
    }
  }
  // The digest covers the hex characters themselves, not the bytes they stand for.
  EXPECT_EQ(Sm3HexDigest(base::AsBytes(pinned)), kPinnedDigest);
}

TEST(GoldenVectors, MnemonicsOfEntropy) {
  for (const json::value& entry : Section("mnemonics")) {
    const json::object& m = entry.as_object();
    ExpectKnownKeys(m, {"entropy", "words", "mnemonic", "wordIndexes", "pinnedBy"});
    const std::string mnemonic = Text(m, "mnemonic");
    SCOPED_TRACE(mnemonic);
    auto made = mnemonics::NewMnemonic(keykit_test::BytesOfHex(Text(m, "entropy")));
    ASSERT_TRUE(made.has_value()) << made.error().text();
    EXPECT_EQ(made->text(), mnemonic);
    // Words are separated by single spaces, so twelve words show eleven of them.
    EXPECT_EQ(std::ranges::count(mnemonic, ' ') + 1, m.at("words").as_int64());
    EXPECT_EQ(m.at("wordIndexes").as_array().size(),
              static_cast<std::size_t>(m.at("words").as_int64()));
    // A sentence made from entropy must also pass the check that user input goes through.
    EXPECT_TRUE(mnemonics::CheckMnemonic(mnemonic).has_value());
  }
}

TEST(GoldenVectors, MasterAndChildKeysWithTheirTextsAndAddresses) {
  for (const json::value& entry : Section("keys")) {
    const json::object& k = entry.as_object();
    ExpectKnownKeys(k, {"mnemonic", "validMnemonic", "routeDerivable", "master", "children"});
    const std::string mnemonic = Text(k, "mnemonic");
    // The quotes keep an empty mnemonic visible in the failure output.
    SCOPED_TRACE("'" + mnemonic + "'");
    // Compared in both directions: a sentence flagged as invalid must be refused here, yet its
    // keys are still derived and checked below.
    EXPECT_EQ(mnemonics::CheckMnemonic(mnemonic).has_value(), Flag(k, "validMnemonic"));

    const json::object& m = k.at("master").as_object();
    ExpectKnownKeys(m, {"privateScalar", "chainCode", "publicKey", "pinnedByGoldenTest"});
    const auto master = hdkey::CreateMasterKey(mnemonic);
    EXPECT_EQ(HexOf(master.first.d()), Text(m, "privateScalar"));
    // The chain code is optional in a key, so its presence is asserted before the next line reads
    // it.
    ASSERT_TRUE(master.first.chain_code().has_value());
    EXPECT_EQ(HexOf(master.first.chain_code()->value()), Text(m, "chainCode"));
    EXPECT_EQ(HexOf(master.second.Bytes()), Text(m, "publicKey"));

    for (const json::value& child : k.at("children").as_array()) {
      const json::object& c = child.as_object();
      ExpectKnownKeys(c, {"index", "path", "hardened", "privateScalar", "chainCode", "publicKey",
                          "address", "prunedPrivatePem", "prunedPublicPem", "fullPrivatePem",
                          "fullPublicPem", "pinnedByGoldenTest"});
      // Indexes reach 2^32 − 1, which does not fit a signed 32-bit integer. to_number throws if
      // the value does not fit the requested type exactly.
      const auto index = c.at("index").to_number<std::uint32_t>();
      SCOPED_TRACE(index);
      // The last step is written as a plain decimal even for hardened children, so index
      // 2147483648 gives "66/0/0/0/2147483648" with no mark.
      EXPECT_EQ(Text(c, "path"), "66/0/0/0/" + std::to_string(index));
      EXPECT_EQ(Flag(c, "hardened"), index >= hdkey::kHardenedIndex);
      // Derived step by step, without DeriveKeyPair, so that function can be compared with the
      // same texts further down.
      const hdkey::PrivateKey key = ChildOf(mnemonic, index);
      EXPECT_EQ(HexOf(key.d()), Text(c, "privateScalar"));
      ASSERT_TRUE(key.chain_code().has_value());
      EXPECT_EQ(HexOf(key.chain_code()->value()), Text(c, "chainCode"));
      EXPECT_EQ(HexOf(key.GetPublicKey().Bytes()), Text(c, "publicKey"));
      EXPECT_EQ(key.GetAddress(), Text(c, "address"));
      EXPECT_EQ(keykit_test::TextOf(keytext::GetPrunedPEM(key, std::nullopt)),
                Text(c, "prunedPrivatePem"));
      EXPECT_EQ(keykit_test::TextOf(keytext::GetPEM(key, std::nullopt)), Text(c, "fullPrivatePem"));
      EXPECT_EQ(keytext::GetPrunedPEM(key.GetPublicKey()), Text(c, "prunedPublicPem"));
      EXPECT_EQ(keytext::GetPEM(key.GetPublicKey()), Text(c, "fullPublicPem"));
      // DeriveKeyPair takes the mnemonic and index directly and must reach the same pruned texts
      // as the steps in ChildOf. Entries without the flag skip it.
      if (Flag(k, "routeDerivable")) {
        auto pair = DeriveKeyPair(mnemonic, index);
        ASSERT_TRUE(pair.has_value()) << pair.error().text();
        EXPECT_EQ(pair->private_pem.text(), Text(c, "prunedPrivatePem"));
        EXPECT_EQ(pair->public_pem, Text(c, "prunedPublicPem"));
      }
    }
  }
}

TEST(GoldenVectors, BasePointAndDigests) {
  const json::object& base_point = Vectors().at("basePoint").as_object();
  ExpectKnownKeys(base_point, {"privateScalar", "publicKey", "address"});
  // This key is built straight from its scalar, with no mnemonic or derivation, so a failure here
  // points at the curve or address code.
  const hdkey::PrivateKey one = keykit_test::KeyOf(Text(base_point, "privateScalar"));
  EXPECT_EQ(HexOf(one.GetPublicKey().Bytes()), Text(base_point, "publicKey"));
  EXPECT_EQ(one.GetAddress(), Text(base_point, "address"));

  for (const json::value& entry : Section("digests")) {
    const json::object& d = entry.as_object();
    ExpectKnownKeys(d, {"messageHex", "sm3"});
    // The message is decoded from hex first, so vectors can hold bytes that are not text.
    EXPECT_EQ(Sm3HexDigest(keykit_test::BytesOfHex(Text(d, "messageHex"))), Text(d, "sm3"));
  }
}

TEST(GoldenVectors, SignaturesVerifyWithTheirUserIdDigestAndMessageDigest) {
  for (const json::value& entry : Section("signatures")) {
    const json::object& s = entry.as_object();
    ExpectKnownKeys(s, {"madeBy", "mnemonic", "index", "publicKeyPem", "userId", "message",
                        "messageHex", "z", "e", "signatureDer", "signatureRaw"});
    const std::string user_id = Text(s, "userId");
    const std::string message = Text(s, "message");
    SCOPED_TRACE(Text(s, "madeBy") + " " + user_id + " '" + message + "'");
    // The private key serves only to recompute the public key and the digests; the stored
    // signatures are verified, not made again.
    const hdkey::PrivateKey key =
        ChildOf(Text(s, "mnemonic"), s.at("index").to_number<std::uint32_t>());
    EXPECT_EQ(keytext::GetPrunedPEM(key.GetPublicKey()), Text(s, "publicKeyPem"));
    // Message is held both as text and as hex, so a change in how the file's characters are read
    // shows up before any signature is checked.
    EXPECT_EQ(HexOf(base::AsBytes(message)), Text(s, "messageHex"));
    // z depends on the public key and user id, and e on the message as well. Checking them
    // separately shows which stage went wrong when a signature no longer verifies.
    EXPECT_EQ(HexOf(signature::UserIdDigest(key.point(), user_id)), Text(s, "z"));
    EXPECT_EQ(HexOf(signature::MessageDigest(key.point(), base::AsBytes(message), user_id)),
              Text(s, "e"));

    // Each vector stores its signature in two encodings; both must verify against the same
    // message.
    for (const auto& [format, field] :
         {std::pair{"der", "signatureDer"}, std::pair{"raw", "signatureRaw"}}) {
      const Sm2Options options{.user_id = user_id, .signature_format = format};
      auto valid = VerifyByPubKey(Text(s, "publicKeyPem"), Text(s, field), message, options);
      // An error and a false answer are different outcomes: the first means no verdict was
      // reached, the second that the signature does not match.
      ASSERT_TRUE(valid.has_value()) << valid.error().text();
      EXPECT_TRUE(*valid) << field;
    }
  }
}

TEST(GoldenVectors, AccountKeysAndTheirAddresses) {
  for (const json::value& entry : Section("accountKeys")) {
    const json::object& a = entry.as_object();
    ExpectKnownKeys(a, {"mnemonic", "accountKey", "depth", "parentFingerprint", "childNumber",
                        "chainCode", "publicKeyCompressed", "addresses"});
    const std::string mnemonic = Text(a, "mnemonic");
    SCOPED_TRACE("'" + mnemonic + "'");
    auto text = DeriveAccountKey(mnemonic);
    ASSERT_TRUE(text.has_value()) << text.error().text();
    EXPECT_EQ(*text, Text(a, "accountKey"));
    // Decoding checks and removes the trailing checksum, so only the payload is compared.
    auto payload = encoding::Base58CheckDecode(*text);
    ASSERT_TRUE(payload.has_value());
    // The payload is compared as one string: four leading bytes, one byte of depth, the parent
    // fingerprint, four bytes of child number, the chain code and the compressed public key. A
    // field out of place or an extra byte at the end fails too.
    EXPECT_EQ(HexOf(*payload), "ef2ad1e3" + ByteHex(a.at("depth").to_number<int>()) +
                                   Text(a, "parentFingerprint") +
                                   IndexHex(a.at("childNumber").to_number<std::uint32_t>()) +
                                   Text(a, "chainCode") + Text(a, "publicKeyCompressed"));
    for (const json::value& address : a.at("addresses").as_array()) {
      const json::object& d = address.as_object();
      ExpectKnownKeys(d, {"index", "publicKey", "address"});
      const auto index = d.at("index").to_number<std::uint32_t>();
      SCOPED_TRACE(index);
      // Works from the account key text alone, without the mnemonic. It asks for one address
      // starting at index, so front() is the entry wanted.
      auto derived = DeriveAddresses(*text, index, 1);
      ASSERT_TRUE(derived.has_value()) << derived.error().text();
      // The result carries the public key as PEM, so it is parsed back before its bytes are
      // compared.
      auto read = keytext::ParsePublicKey(base::AsBytes(derived->front().public_pem));
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(HexOf(read->Bytes()), Text(d, "publicKey"));
      EXPECT_EQ(derived->front().address, Text(d, "address"));
    }
  }
}

TEST(GoldenVectors, EncryptionsWithTheirK) {
  const std::pair<std::string_view, encryption::CipherFormat> kFormats[] = {
      {"c1c3c2", encryption::CipherFormat::kC1C3C2},
      {"c1c2c3", encryption::CipherFormat::kC1C2C3},
      {"asn1", encryption::CipherFormat::kAsn1}};
  // Remembers which formats occurred, so the check after the loop can notice one that has no
  // vector left.
  std::set<std::string> formats;
  for (const json::value& entry : Section("encryptions")) {
    const json::object& e = entry.as_object();
    ExpectKnownKeys(
        e, {"mnemonic", "index", "publicKeyPem", "k", "messageHex", "cipherFormat", "cipherText"});
    const std::string format = Text(e, "cipherFormat");
    SCOPED_TRACE(format + " " + Text(e, "messageHex"));
    formats.insert(format);
    const hdkey::PrivateKey key =
        ChildOf(Text(e, "mnemonic"), e.at("index").to_number<std::uint32_t>());
    EXPECT_EQ(keytext::GetPrunedPEM(key.GetPublicKey()), Text(e, "publicKeyPem"));
    // Searches by the first member of each pair and returns a pointer into the array; the end
    // pointer means the name is unknown.
    const auto* known = std::ranges::find(
        kFormats, format, &std::pair<std::string_view, encryption::CipherFormat>::first);
    // Must stop the test here, since known->second is read next.
    ASSERT_NE(known, std::end(kFormats));
    // With k taken from the vector the ciphertext is fully determined and can be compared byte for
    // byte.
    auto cipher =
        encryption::EncryptWithK(key.point(), keykit_test::BytesOfHex(Text(e, "messageHex")),
                                 known->second, keykit_test::U256Of(Text(e, "k")));
    ASSERT_TRUE(cipher.has_value()) << cipher.error().text();
    EXPECT_EQ(HexOf(*cipher), Text(e, "cipherText"));
    // Takes the other way in, through key text and format name, and asks for hex because the
    // message need not be UTF-8.
    auto plain = DecryptByPriKey(keykit_test::TextOf(keytext::GetPrunedPEM(key, std::nullopt)),
                                 Text(e, "cipherText"), {format, "hex"});
    ASSERT_TRUE(plain.has_value()) << plain.error().text();
    EXPECT_EQ(plain->text(), Text(e, "messageHex"));
  }
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(formats, (std::set<std::string>{"c1c3c2", "c1c2c3", "asn1"}))
      << "a vector for every format";
}

// Request threads derive at once: the backend's per-thread contexts and one-time set-up
// must give every thread the same keys.
TEST(GoldenVectors, SameKeysFromManyThreadsAtOnce) {
  // One derivation to repeat, with the public key the file expects for it as hex.
  struct Child {
    std::string mnemonic;
    std::uint32_t index;
    std::string public_key;
  };
  // Filled before any thread starts and only read afterwards, so the threads share it without a
  // lock.
  std::vector<Child> children;
  for (const json::value& entry : Section("keys")) {
    for (const json::value& child : entry.at("children").as_array()) {
      children.push_back({Text(entry.as_object(), "mnemonic"),
                          child.at("index").to_number<std::uint32_t>(),
                          Text(child.as_object(), "publicKey")});
    }
  }
  constexpr int kThreads = 4;
  // Sized up front and never resized while threads run. Each thread appends only to its own
  // element, so no lock is needed here either.
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; got and children are captured
    // by reference and live until after the joins.
    threads.emplace_back([&got, &children, t] {
      for (const Child& c : children) {
        // The master key is derived anew for each child, so the threads overlap over the whole
        // path and not just its last step.
        auto master = hdkey::CreateMasterKey(c.mnemonic);
        auto parent = master.first.DeriveKeyPairObjFromFullPath(kDefaultIndexPathPrefix);
        // Leaving early shortens this thread's list, which the size check after the joins reports.
        if (!parent.has_value()) return;
        auto child = parent->DeriveChildPrivateKey(c.index);
        if (!child.has_value()) return;
        got[static_cast<std::size_t>(t)].push_back(HexOf(child->GetPublicKey().Bytes()));
      }
    });
  }
  // All threads must finish before got is read, and a std::thread destroyed while still joinable
  // would end the program.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const auto& keys = got[static_cast<std::size_t>(t)];
    // Equal sizes are asserted first because the loop below uses one index for both lists.
    ASSERT_EQ(keys.size(), children.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], children[i].public_key);
  }
}

}  // namespace
}  // namespace keykit
