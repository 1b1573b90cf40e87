/*
 * Turns key text, data and options into a hex SM2 signature, or checks such a signature. The
 * option-taking routes first settle the options into one checked form, then read the key, reduce
 * the data to a 32-byte digest and hand that digest to the signature layer. The overloads that
 * take a key store follow the same path but reuse the parsed key, its Z digest, and its signing
 * inverse or prepared point. A pointer from a store's Find holds only until the next Find on that
 * store, so each item must finish with its key before the next is looked up.
 */
#include "keykit/signing.h"

#include <algorithm>

#include "encoding/base64.h"
#include "encoding/hex.h"
#include "keykit/data_encoding.h"
#include "keykit/errors.h"
#include "keykit/signature/errors.h"
#include "keykit/signature/signature.h"

namespace keykit {
namespace {

enum class SignatureFormat { kDer, kRaw };

// The options once checked: what Sign and Verify act on.
struct CheckedOptions {
  std::string_view user_id = signature::kDefaultUserId;
  SignatureFormat format = SignatureFormat::kDer;
  DataEncoding encoding = DataEncoding::kText;
  bool prehashed = false;
};

// Names match exactly, so "RAW" is refused. The result's user_id views the caller's text and must
// not outlive it.
[[nodiscard]] base::Result<CheckedOptions> Check(const Sm2Options& options) {
  CheckedOptions checked;
  if (options.signature_format == "raw") {
    checked.format = SignatureFormat::kRaw;
  } else if (!options.signature_format.empty() && options.signature_format != "der") {
    return base::Fail(errors::UnknownSignatureFormat(options.signature_format));
  }
  BASE_ASSIGN_OR_RETURN(checked.encoding, ParseDataEncoding(options.data_encoding));
  // ENTL counts bits in two bytes: 8191 bytes are 65528 bits and fit, 8192 would be 65536 and wrap
  // to 0.
  if (options.user_id.size() > signature::kMaxUserIdBytes) {
    return base::Fail(errors::UserIdTooLong(options.user_id.size(), signature::kMaxUserIdBytes));
  }
  if (!options.user_id.empty()) {
    // The user ID enters the signature only through Z, which a finished digest already covers, so
    // one given here could have no effect.
    if (options.prehashed) return base::Fail(errors::UserIdWithPrehashed());
    checked.user_id = options.user_id;
  }
  checked.prehashed = options.prehashed;
  return checked;
}

// The bytes of `data` in a decoding encoding; "data: " and the decoder's text on failure.
[[nodiscard]] base::Result<base::Bytes> Decode(std::string_view data, DataEncoding encoding) {
  // DigestOf keeps kText away from here, so whatever is not base64 is taken as hex.
  base::Result<base::Bytes> bytes =
      encoding == DataEncoding::kBase64 ? encoding::Base64Decode(data) : encoding::HexDecode(data);
  if (!bytes.has_value()) return base::Fail(std::move(bytes).error().Wrapped("data: "));
  return bytes;
}

// The digest e that the signature signs: the caller's own when prehashed. `z`, when
// given, supplies the key's Z digest.
[[nodiscard]] base::Result<sm3::Digest> DigestOf(const curve::AffinePoint& point,
                                                 std::string_view data,
                                                 const CheckedOptions& options,
                                                 UserIdDigestMemo* z = nullptr) {
  // Declared outside the branch because `bytes` views it until the hash or the copy below is done.
  base::Bytes decoded;
  base::ByteView bytes = base::AsBytes(data);
  if (options.encoding != DataEncoding::kText) {
    BASE_ASSIGN_OR_RETURN(decoded, Decode(data, options.encoding));
    bytes = decoded;
  }
  if (!options.prehashed) {
    if (z == nullptr) return signature::MessageDigest(point, bytes, options.user_id);
    // The memo compares user IDs, not points, so `z` must belong to the key at `point`.
    return signature::MessageDigestWithZ(z->Get(point, options.user_id), bytes);
  }
  // The length counts after decoding: 64 hex digits pass as "hex" but are 64 bytes as "text" and
  // fail. The copy below relies on this check to stay inside the array.
  if (bytes.size() != sm3::kDigestBytes) return base::Fail(errors::PrehashedLength(bytes.size()));
  sm3::Digest e;
  std::ranges::copy(bytes, e.begin());
  return e;
}

// Raw output is always 128 hex digits; DER varies in length, since its INTEGERs are minimal and
// take a leading zero byte when the top bit is set.
[[nodiscard]] std::string EncodeSignature(const signature::SignaturePair& pair,
                                          const CheckedOptions& checked) {
  if (checked.format == SignatureFormat::kRaw) {
    return encoding::HexEncode(signature::EncodeRawSignature(pair));
  }
  return encoding::HexEncode(signature::EncodeECSignature(pair.r, pair.s));
}

// The signature of `data` by `key` in the options' encodings.
[[nodiscard]] base::Result<std::string> SignChecked(const hdkey::PrivateKey& key,
                                                    std::string_view data,
                                                    const CheckedOptions& checked) {
  // The digest comes first, so unreadable data is reported ahead of a key that cannot sign.
  BASE_ASSIGN_OR_RETURN(const sm3::Digest e, DigestOf(key.point(), data, checked));
  BASE_ASSIGN_OR_RETURN(const signature::SignaturePair pair, signature::SignDigest(key, e));
  return EncodeSignature(pair, checked);
}

// Whether `signed_data` verifies as a signature of `data` by `key` once the key is read:
// the checks of VerifyByPubKey from the hex on. `kept`, when given, is the key as
// VerifyingKeys keeps it.
[[nodiscard]] base::Result<bool> VerifyChecked(const hdkey::PublicKey& key,
                                               std::string_view signed_data, std::string_view data,
                                               const CheckedOptions& checked,
                                               VerifyingKeys::Key* kept = nullptr) {
  // Signature errors come before data errors; computing the digest earlier would change which one
  // a caller sees when both inputs are bad.
  BASE_ASSIGN_OR_RETURN(const base::Bytes sig_bytes, encoding::HexDecode(signed_data));
  BASE_ASSIGN_OR_RETURN(const signature::ECSignature sig,
                        checked.format == SignatureFormat::kRaw
                            ? signature::DecodeRawSignature(sig_bytes)
                            : signature::DecodeECSignature(sig_bytes));
  BASE_ASSIGN_OR_RETURN(const sm3::Digest e,
                        DigestOf(key.point(), data, checked, kept != nullptr ? &kept->z : nullptr));
  // The table exists only from a kept key's third use; before that, and without a store, the plain
  // key gives the same answer. `kept` must therefore be the same key as `key`.
  if (kept != nullptr && kept->prepared.has_value())
    return signature::VerifyDigest(*kept->prepared, e, sig);
  return signature::VerifyDigest(key, e, sig);
}

}  // namespace

base::Result<std::string> SignByEncryptedPriKey(std::string_view pri_key, std::string_view data,
                                                const keytext::Password& password) {
  BASE_ASSIGN_OR_RETURN(hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(pri_key), password));
  // No options apply on this route: the data is signed as given, under the default user ID, in
  // DER.
  BASE_ASSIGN_OR_RETURN(base::Bytes sig, signature::Sign(key, base::AsBytes(data)));
  return encoding::HexEncode(sig);
}

base::Result<std::string> SignByPriKey(std::string_view pri_key, std::string_view data,
                                       const Sm2Options& options) {
  BASE_ASSIGN_OR_RETURN(const CheckedOptions checked, Check(options));
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(pri_key), std::nullopt));
  return SignChecked(key, data, checked);
}

const sm3::Digest& UserIdDigestMemo::Get(const curve::AffinePoint& point,
                                         std::string_view user_id) {
  // An unset ID differs from an empty one, so the first call always computes. The returned
  // reference changes with the next call for another user ID.
  if (!user_id_.has_value() || *user_id_ != user_id) {
    z_ = signature::UserIdDigest(point, user_id);
    // Kept as an own copy, because the caller's view may be gone by the next call.
    user_id_ = std::string(user_id);
  }
  return z_;
}

// Keys are matched by their exact text, so one key written with different line breaks takes two
// entries. A pointer returned earlier may dangle after this call, as adding an entry can move the
// others.
base::Result<SigningKey*> SigningKeys::Find(std::string_view pri_key) {
  for (Entry& entry : entries_) {
    if (entry.text.text() == pri_key) return &entry.key;
  }
  BASE_ASSIGN_OR_RETURN(hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(pri_key), std::nullopt));
  // Must run before `key` is moved from. An absent inverse is no error here: the key is kept, and
  // signing reports it.
  std::optional<base::SecretArray<32>> inverse = signature::SigningInverse(key);
  SigningKey read{std::move(key), std::move(inverse), {}};
  if (entries_.size() == kKept) {
    // A batch of many different keys gains nothing from keeping them: read each anew.
    last_ = std::move(read);
    // This slot stores no text and is never searched, so a ninth key is parsed again even when it
    // repeats at once.
    return &*last_;
  }
  entries_.push_back({base::SecretText(std::string(pri_key)), std::move(read)});
  return &entries_.back().key;
}

base::Result<std::string> SignByPriKey(std::string_view pri_key, std::string_view data,
                                       const Sm2Options& options, SigningKeys& keys) {
  BASE_ASSIGN_OR_RETURN(const CheckedOptions checked, Check(options));
  BASE_ASSIGN_OR_RETURN(auto* key, keys.Find(pri_key));
  BASE_ASSIGN_OR_RETURN(const sm3::Digest e, DigestOf(key->key.point(), data, checked, &key->z));
  // Checked after the digest, to report errors in the same order as SignChecked.
  if (!key->inverse.has_value()) return base::Fail(signature::errors::CannotSign());
  BASE_ASSIGN_OR_RETURN(const signature::SignaturePair pair,
                        signature::SignDigestWithInverse(key->key, *key->inverse, e));
  return EncodeSignature(pair, checked);
}

base::Result<bool> VerifyByPubKey(std::string_view pub_key, std::string_view signed_data,
                                  std::string_view data, const Sm2Options& options) {
  BASE_ASSIGN_OR_RETURN(const CheckedOptions checked, Check(options));
  BASE_ASSIGN_OR_RETURN(const hdkey::PublicKey key,
                        keytext::ParsePublicKey(base::AsBytes(pub_key)));
  return VerifyChecked(key, signed_data, data, checked);
}

base::Result<VerifyingKeys::Key*> VerifyingKeys::Find(std::string_view pub_key) {
  for (Entry& entry : entries_) {
    if (entry.text != pub_key) continue;
    // Twice gains too little to pay for the table; from the third time on it does.
    if (++entry.key.uses == 3) entry.key.prepared = curve::PreparePoint(entry.key.key.point());
    return &entry.key;
  }
  BASE_ASSIGN_OR_RETURN(hdkey::PublicKey key, keytext::ParsePublicKey(base::AsBytes(pub_key)));
  if (entries_.size() == kKept) {
    // Replaces the whole Key, so no Z digest or use count of the previous one carries over.
    last_.emplace(std::move(key));
    return &*last_;
  }
  entries_.push_back({std::string(pub_key), Key(std::move(key))});
  return &entries_.back().key;
}

base::Result<bool> VerifyByPubKey(std::string_view pub_key, std::string_view signed_data,
                                  std::string_view data, const Sm2Options& options,
                                  VerifyingKeys& keys) {
  BASE_ASSIGN_OR_RETURN(const CheckedOptions checked, Check(options));
  BASE_ASSIGN_OR_RETURN(auto* key, keys.Find(pub_key));
  // The one entry serves as both key and `kept`, which keeps point, memo and table in agreement.
  return VerifyChecked(key->key, signed_data, data, checked, key);
}

}  // namespace keykit
