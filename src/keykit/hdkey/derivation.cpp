// Master keys, child keys and index paths of the HD key records.
#include "keykit/hdkey/derivation.h"

#include <algorithm>
#include <span>
#include <string>

#include "keykit/hdkey/errors.h"

namespace keykit::hdkey {
namespace {

using curve::AffinePoint;
using curve::U256;

// The master HMAC key. Fixed for ever: every key ever derived from a mnemonic depends on
// it. Assembled at run time so that the text does not sit whole in the binary.
std::string MasterHmacKey() { return std::string("YW") + " " + "seed"; }

void AppendIndex(base::Bytes& seed, std::uint32_t index) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    seed.push_back(static_cast<std::uint8_t>(index >> shift));
  }
}

ChainCode ChainCodeOf(const base::SecretArray<32>& right) {
  return base::SecretBytes(base::Bytes(right.value().begin(), right.value().end()));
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
base::SecretBytes HardenedSeed(const U256& d, std::uint32_t index) {
  const auto first = std::find_if(d.begin(), d.end(), [](std::uint8_t b) { return b != 0; });
  base::SecretBytes seed;
  seed.value().reserve(1 + d.size() + 4);
  if (first != d.begin()) seed.value().push_back(0);
  seed.value().insert(seed.value().end(), first, d.end());
  AppendIndex(seed.value(), index);
  return seed;
}

// The record at the end of `index_path` below `parent`, one `step` per index.
template <class Key, class Step>
base::Result<Key> WalkPath(const Key& parent, std::span<const std::uint32_t> index_path,
                           Step step) {
  if (index_path.empty()) return base::Fail(errors::EmptyIndexPath());
  BASE_ASSIGN_OR_RETURN(Key key, (parent.*step)(index_path.front()));
  for (const std::uint32_t index : index_path.subspan(1)) {
    BASE_ASSIGN_OR_RETURN(key, (key.*step)(index));
  }
  return key;
}

}  // namespace

base::Status ValidatePrivateKey(base::ByteView key) {
  if (key.size() != 32) return base::Fail(errors::InvalidInteger());
  base::SecretArray<32> value;
  std::ranges::copy(key, value.value().begin());
  const bool zero = std::ranges::all_of(value.value(), [](std::uint8_t b) { return b == 0; });
  if (zero || !curve::ScalarIsBelowOrder(value.value()))
    return base::Fail(errors::InvalidInteger());
  return {};
}

KeyString DeriveKeyString(base::ByteView seed, base::ByteView code, HmacFunction hmac) {
  KeyString out{base::SecretArray<32>(hmac(code, seed)), {}};
  // Unbounded: each candidate fails with probability about 2^-32.
  while (!ValidatePrivateKey(out.left.bytes()).has_value()) {
    out.left.value() = hmac(code, out.left.bytes());
  }
  out.right.value() = hmac(code, out.left.bytes());
  return out;
}

std::pair<PrivateKey, PublicKey> CreateMasterKey(std::string_view mnemonic) {
  const std::string hmac_key = MasterHmacKey();
  const KeyString key_string = DeriveKeyString(base::AsBytes(mnemonic), base::AsBytes(hmac_key));
  PrivateKey private_key(key_string.left.value(), ChainCodeOf(key_string.right));
  PublicKey public_key = private_key.GetPublicKey();
  return std::pair{std::move(private_key), std::move(public_key)};
}

ChainCode CloneChainCode(const ChainCode& code) {
  if (!code.has_value()) return std::nullopt;
  return code->Clone();
}

base::Bytes UncompressedPoint(const AffinePoint& point) {
  base::Bytes out;
  out.reserve(65);
  out.push_back(0x04);
  out.insert(out.end(), point.x.begin(), point.x.end());
  out.insert(out.end(), point.y.begin(), point.y.end());
  return out;
}

PrivateKey::PrivateKey(const U256& d, ChainCode chain_code)
    : d_(d), point_(curve::MulBase(d)), chain_code_(std::move(chain_code)) {}

PrivateKey::PrivateKey(base::SecretArray<32> d, const AffinePoint& point, ChainCode chain_code)
    : d_(std::move(d)), point_(point), chain_code_(std::move(chain_code)) {}

PrivateKey PrivateKey::Clone() const {
  return PrivateKey(d_.Clone(), point_, CloneChainCode(chain_code_));
}

PublicKey PrivateKey::GetPublicKey() const {
  return PublicKey(point_, CloneChainCode(chain_code_));
}

PublicKey PublicKey::Clone() const { return PublicKey(point_, CloneChainCode(chain_code_)); }

base::Bytes PublicKey::Bytes() const { return UncompressedPoint(point_); }

base::Result<PrivateKey> PrivateKey::DeriveChildPrivateKey(std::uint32_t index) const {
  if (!chain_code_.has_value()) return base::Fail(errors::ParentKeyPruned());
  const base::ByteView code = chain_code_->bytes();
  const KeyString key_string = index >= kHardenedIndex
                                   ? DeriveKeyString(HardenedSeed(d(), index).bytes(), code)
                                   : DeriveKeyString(NormalSeed(point_, index), code);
  const base::SecretArray<32> child(curve::ScalarAdd(key_string.left.value(), d()));
  return PrivateKey(child.value(), ChainCodeOf(key_string.right));
}

base::Result<PublicKey> PrivateKey::DeriveChildPublicKey(std::uint32_t index) const {
  BASE_ASSIGN_OR_RETURN(const PrivateKey child, DeriveChildPrivateKey(index));
  return child.GetPublicKey();
}

base::Result<PrivateKey> PrivateKey::DeriveKeyPairObjFromFullPath(
    std::span<const std::uint32_t> index_path) const {
  return WalkPath(*this, index_path, &PrivateKey::DeriveChildPrivateKey);
}

base::Result<PublicKey> PublicKey::DeriveChildPublicKey(std::uint32_t index) const {
  if (!chain_code_.has_value()) return base::Fail(errors::ParentKeyPruned());
  if (index >= kHardenedIndex) return base::Fail(errors::HardenedChildOfPublicKey(index));
  const KeyString key_string = DeriveKeyString(NormalSeed(point_, index), chain_code_->bytes());
  // IL·G + P: one base-point multiplication, as a private child step makes, and one
  // addition before the one conversion to affine coordinates. IL is public here (anyone
  // holding P and the chain code can compute it).
  const AffinePoint point = curve::MulBaseAdd(key_string.left.value(), point_);
  return PublicKey(point, ChainCodeOf(key_string.right));
}

base::Result<std::vector<PublicKey>> PublicKey::DeriveChildPublicKeys(std::uint32_t from,
                                                                      std::uint32_t count) const {
  if (!chain_code_.has_value()) return base::Fail(errors::ParentKeyPruned());
  if (count > 0 && std::uint64_t{from} + count - 1 >= kHardenedIndex) {
    return base::Fail(errors::HardenedChildOfPublicKey(std::max(from, kHardenedIndex)));
  }
  std::vector<U256> tweaks;
  std::vector<ChainCode> codes;
  tweaks.reserve(count);
  codes.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const KeyString key_string =
        DeriveKeyString(NormalSeed(point_, from + i), chain_code_->bytes());
    tweaks.push_back(key_string.left.value());  // public, as in the single step
    codes.push_back(ChainCodeOf(key_string.right));
  }
  const std::vector<AffinePoint> points = curve::MulBaseAddMany(tweaks, point_);
  std::vector<PublicKey> children;
  children.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) children.emplace_back(points[i], std::move(codes[i]));
  return children;
}

base::Result<PublicKey> PublicKey::DeriveKeyPairObjFromFullPath(
    std::span<const std::uint32_t> index_path) const {
  return WalkPath(*this, index_path, &PublicKey::DeriveChildPublicKey);
}

}  // namespace keykit::hdkey
