// Master keys, child keys and index paths of the HD key records.
#include "keykit/hdkey/derivation.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <string>

#include "keykit/hdkey/errors.h"

namespace keykit::hdkey {
namespace {

// The master HMAC key. Fixed for ever: every key ever derived from a mnemonic depends on
// it. Assembled at run time so that the text does not sit whole in the binary.
std::string MasterHmacKey() { return std::string("YW") + " " + "seed"; }

// Wipes a secret buffer when it goes out of scope.
template <class Buffer>
class Wiped {
 public:
  explicit Wiped(Buffer& buffer) : buffer_(buffer) {}
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { OPENSSL_cleanse(buffer_.data(), buffer_.size()); }

 private:
  Buffer& buffer_;
};

void AppendIndex(base::Bytes& seed, std::uint32_t index) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    seed.push_back(static_cast<std::uint8_t>(index >> shift));
  }
}

U256 FirstHalf(const KeyString& key_string) {
  U256 out{};
  std::copy_n(key_string.begin(), out.size(), out.begin());
  return out;
}

base::Bytes SecondHalf(const KeyString& key_string) {
  return base::Bytes(key_string.begin() + 32, key_string.end());
}

// The data of a normal child step: the parent's uncompressed point, then the index.
base::Bytes NormalSeed(const AffinePoint& point, std::uint32_t index) {
  base::Bytes seed = UncompressedPoint(point);
  AppendIndex(seed, index);
  return seed;
}

// The data of a hardened step: d's minimal big-endian bytes, behind one single zero byte
// when they are fewer than 32 (whatever the shortfall), then the index. The length depends
// on d by definition of the format, so it cannot be hidden.
base::Bytes HardenedSeed(const U256& d, std::uint32_t index) {
  const auto first = std::find_if(d.begin(), d.end(), [](std::uint8_t b) { return b != 0; });
  base::Bytes seed;
  seed.reserve(37);
  if (first != d.begin()) seed.push_back(0);
  seed.insert(seed.end(), first, d.end());
  AppendIndex(seed, index);
  return seed;
}

}  // namespace

SM2PrivateKey::~SM2PrivateKey() { OPENSSL_cleanse(d.data(), d.size()); }

base::Status ValidatePrivateKey(base::ByteView key) {
  if (key.size() != 32) return base::Fail(errors::InvalidInteger());
  U256 value{};
  std::copy(key.begin(), key.end(), value.begin());
  const bool zero = std::all_of(value.begin(), value.end(), [](std::uint8_t b) { return b == 0; });
  const bool below_order = curve::ScalarIsBelowOrder(value);
  OPENSSL_cleanse(value.data(), value.size());
  if (zero || !below_order) return base::Fail(errors::InvalidInteger());
  return {};
}

KeyString DeriveKeyString(base::ByteView seed, base::ByteView code, HmacFunction hmac) {
  sm3::Digest left = hmac(code, seed);
  Wiped wipe_left(left);
  // Unbounded: each candidate fails with probability about 2^-32.
  while (!ValidatePrivateKey(left).has_value()) left = hmac(code, left);
  const sm3::Digest right = hmac(code, left);
  KeyString out{};
  std::copy(left.begin(), left.end(), out.begin());
  std::copy(right.begin(), right.end(), out.begin() + 32);
  return out;
}

PrivateKey ComposePrivateKey(const U256& d, ChainCode code) {
  PrivateKey key;
  key.Key = SM2PrivateKey(d, curve::MulBase(d));
  key.Code = std::move(code);
  return key;
}

std::pair<PrivateKey, PublicKey> CreateMasterKey(std::string_view mnemonic) {
  const std::string hmac_key = MasterHmacKey();
  KeyString key_string = DeriveKeyString(base::AsBytes(mnemonic), base::AsBytes(hmac_key));
  Wiped wipe_key_string(key_string);
  U256 d = FirstHalf(key_string);
  Wiped wipe_d(d);
  PrivateKey private_key = ComposePrivateKey(d, SecondHalf(key_string));
  PublicKey public_key = private_key.GetPublicKey();
  return std::pair{std::move(private_key), std::move(public_key)};
}

PublicKey PrivateKey::GetPublicKey() const { return PublicKey{SM2PublicKey{Key.point}, Code}; }

base::Bytes UncompressedPoint(const AffinePoint& point) {
  base::Bytes out;
  out.reserve(65);
  out.push_back(0x04);
  out.insert(out.end(), point.x.begin(), point.x.end());
  out.insert(out.end(), point.y.begin(), point.y.end());
  return out;
}

base::Bytes PublicKey::Bytes() const { return UncompressedPoint(Key.point); }

base::Result<PrivateKey> PrivateKey::DeriveChildPrivateKey(std::uint32_t index) const {
  if (!Code.has_value()) return base::Fail(errors::ParentKeyPruned());
  base::Bytes seed =
      index >= kHardenedIndex ? HardenedSeed(Key.d, index) : NormalSeed(Key.point, index);
  Wiped wipe_seed(seed);
  KeyString key_string = DeriveKeyString(seed, *Code);
  Wiped wipe_key_string(key_string);
  U256 child = curve::ScalarAdd(FirstHalf(key_string), Key.d);
  Wiped wipe_child(child);
  return ComposePrivateKey(child, SecondHalf(key_string));
}

base::Result<PublicKey> PrivateKey::DeriveChildPublicKey(std::uint32_t index) const {
  BASE_ASSIGN_OR_RETURN(const PrivateKey child, DeriveChildPrivateKey(index));
  return child.GetPublicKey();
}

base::Result<PrivateKey> PrivateKey::DeriveKeyPairObjFromFullPath(
    std::span<const std::uint32_t> indexPath) const {
  if (indexPath.empty()) return base::Fail(errors::EmptyIndexPath());
  BASE_ASSIGN_OR_RETURN(PrivateKey key, DeriveChildPrivateKey(indexPath.front()));
  for (const std::uint32_t index : indexPath.subspan(1)) {
    BASE_ASSIGN_OR_RETURN(key, key.DeriveChildPrivateKey(index));
  }
  return key;
}

base::Result<PublicKey> PublicKey::DeriveChildPublicKey(std::uint32_t index) const {
  if (!Code.has_value()) return base::Fail(errors::ParentKeyPruned());
  if (index >= kHardenedIndex) return base::Fail(errors::HardenedChildOfPublicKey(index));
  const KeyString key_string = DeriveKeyString(NormalSeed(Key.point, index), *Code);
  static constexpr U256 kOne = [] {
    U256 one{};
    one.back() = 1;
    return one;
  }();
  // IL·G + 1·P; IL is public here (anyone holding P and the chain code can compute it).
  const AffinePoint point = curve::DoubleMulVartime(FirstHalf(key_string), Key.point, kOne);
  return PublicKey{SM2PublicKey{point}, SecondHalf(key_string)};
}

base::Result<PublicKey> PublicKey::DeriveKeyPairObjFromFullPath(
    std::span<const std::uint32_t> indexPath) const {
  if (indexPath.empty()) return base::Fail(errors::EmptyIndexPath());
  BASE_ASSIGN_OR_RETURN(PublicKey key, DeriveChildPublicKey(indexPath.front()));
  for (const std::uint32_t index : indexPath.subspan(1)) {
    BASE_ASSIGN_OR_RETURN(key, key.DeriveChildPublicKey(index));
  }
  return key;
}

}  // namespace keykit::hdkey
