// keykit: SM2 signatures of texts with PEM keys, as hexadecimal text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "keykit/hdkey/keys.h"
#include "keykit/keytext/key_text.h"
#include "keykit/sm3/sm3.h"

namespace keykit {

// The options of the signing and verification routes, as the caller gave them. Each one
// left empty (or false) means the routes' behaviour without options.
struct Sm2Options {
  std::string_view user_id = {};           // "" for "1234567812345678"; at most 8191 bytes
  std::string_view signature_format = {};  // "" or "der": hex DER of (r, s); "raw": hex r ‖ s
  std::string_view data_encoding = {};     // "" or "text": the bytes as given; "base64"; "hex"
  bool prehashed = false;                  // data is the 32-byte digest e (no user_id then)
};

// The lower-case hex of the signature of `data` (its bytes as given) with the private-key
// text `pri_key`, decrypted with `password` when present. On failure the parser's or the
// signer's error ("sm2: private key cannot sign", a random-source failure) and no text.
[[nodiscard]] base::Result<std::string> SignByEncryptedPriKey(std::string_view pri_key,
                                                              std::string_view data,
                                                              const keytext::Password& password);

// SignByEncryptedPriKey without a password, shaped by `options`. Checks, each failing with
// its own text: the options (before the key is read), the key text, the data in its
// encoding ("data: " and the decoder's text), a prehashed digest's length.
[[nodiscard]] base::Result<std::string> SignByPriKey(std::string_view pri_key,
                                                     std::string_view data,
                                                     const Sm2Options& options = {});

// The Z digest of one key for the user ID it was last asked for: the items of a batch
// that share a key mostly share the user ID too.
class UserIdDigestMemo {
 public:
  const sm3::Digest& Get(const curve::AffinePoint& point, std::string_view user_id);

 private:
  std::optional<std::string> user_id_;
  sm3::Digest z_{};
};

// A private key as SigningKeys keeps it: with what each of its signatures would recompute.
struct SigningKey {
  hdkey::PrivateKey key;
  std::optional<base::SecretArray<32>> inverse;  // (1 + d)^-1; absent when d cannot sign
  UserIdDigestMemo z;
};

// Private keys read once for many signatures: the items of a batch that repeat a key text
// (a few keys signing many texts) parse it, compute its point and its signing inverse
// once. Keeps the first kKept keys it reads, in wiped holders, for its own life; one
// thread at a time.
class SigningKeys {
 public:
  // The key of the unencrypted text `pri_key`, read on its first use; the parser's error
  // (never kept) when it cannot be read.
  [[nodiscard]] base::Result<SigningKey*> Find(std::string_view pri_key);

 private:
  static constexpr std::size_t kKept = 8;
  struct Entry {
    base::SecretText text;
    SigningKey key;
  };
  std::vector<Entry> entries_;
  std::optional<SigningKey> last_;  // past kKept: the last key read, for one item
};

// Public keys read (and their points checked) once for many verifications, as SigningKeys
// does for private keys. A kept key that comes a third time gets its point prepared
// (curve::PreparePoint, about one verification's work) for its further verifications.
class VerifyingKeys {
 public:
  struct Key {
    explicit Key(hdkey::PublicKey read) : key(std::move(read)) {}

    hdkey::PublicKey key;
    UserIdDigestMemo z;
    int uses = 1;
    std::optional<curve::PreparedPoint> prepared;
  };

  // The key of the text `pub_key`, read on its first use; the parser's error (never kept)
  // when it cannot be read.
  [[nodiscard]] base::Result<Key*> Find(std::string_view pub_key);

 private:
  static constexpr std::size_t kKept = 8;
  struct Entry {
    std::string text;
    Key key;
  };
  std::vector<Entry> entries_;
  std::optional<Key> last_;  // past kKept: the last key read, for one item
};

// SignByPriKey with the key taken from `keys`: the same reply for the same inputs.
[[nodiscard]] base::Result<std::string> SignByPriKey(std::string_view pri_key,
                                                     std::string_view data,
                                                     const Sm2Options& options, SigningKeys& keys);

// Whether `signed_data` (hex, either case, in the options' signature format) is a signature
// of `data` by the public-key text `pub_key`. Fails only when an input cannot be read, in
// this order: the options, the key text, the hex, the signature's DER or raw length, the
// data in its encoding, a prehashed digest's length. A signature that does not verify is
// false.
[[nodiscard]] base::Result<bool> VerifyByPubKey(std::string_view pub_key,
                                                std::string_view signed_data, std::string_view data,
                                                const Sm2Options& options = {});

// VerifyByPubKey with the key taken from `keys`: the same result for the same inputs.
[[nodiscard]] base::Result<bool> VerifyByPubKey(std::string_view pub_key,
                                                std::string_view signed_data, std::string_view data,
                                                const Sm2Options& options, VerifyingKeys& keys);

}  // namespace keykit
