/*
 * Turns a mnemonic into PEM key pairs at child indexes below one fixed path prefix. Each
 * derivation starts from the parent record at that prefix, takes one child step per index and
 * renders the child as texts. A range keeps its parent, so the master key and prefix steps run
 * once however many pairs follow.
 */
#include "keykit/key_pair.h"

#include "keykit/errors.h"

namespace keykit {
namespace {

// The private record at kDefaultIndexPathPrefix below the master key of `mnemonic`.
[[nodiscard]] base::Result<hdkey::PrivateKey> DefaultParent(std::string_view mnemonic) {
  const auto master = hdkey::CreateMasterKey(mnemonic);
  // The private half is walked because it can take hardened steps as well as normal ones.
  return master.first.DeriveKeyPairObjFromFullPath(kDefaultIndexPathPrefix);
}

[[nodiscard]] base::Result<KeyPairTexts> ChildTexts(const hdkey::PrivateKey& child,
                                                    const keytext::Password& password) {
  BASE_ASSIGN_OR_RETURN(base::SecretText private_pem, keytext::GetPrunedPEM(child, password));
  // The password applies to the private text only.
  return KeyPairTexts{std::move(private_pem), keytext::GetPrunedPEM(child.GetPublicKey())};
}

}  // namespace

base::Result<KeyPairTexts> DeriveKeyPairEncrypted(std::string_view mnemonic, std::uint32_t index,
                                                  const keytext::Password& password) {
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey parent, DefaultParent(mnemonic));
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey child, parent.DeriveChildPrivateKey(index));
  return ChildTexts(child, password);
}

base::Result<KeyPairTexts> DeriveKeyPair(std::string_view mnemonic, std::uint32_t index) {
  return DeriveKeyPairEncrypted(mnemonic, index, std::nullopt);
}

base::Result<KeyPairRange> KeyPairRange::Open(std::string_view mnemonic, std::uint32_t from,
                                              std::int64_t count) {
  // Tested while still signed and before any derivation: a count of −1 would become a huge size in
  // the cast below.
  if (count < 1 || count > kMaxKeyPairs)
    return base::Fail(errors::KeyPairCount(count, kMaxKeyPairs));
  BASE_ASSIGN_OR_RETURN(hdkey::PrivateKey parent, DefaultParent(mnemonic));
  return KeyPairRange(std::move(parent), from, static_cast<std::size_t>(count));
}

base::Result<IndexedKeyPair> KeyPairRange::Pair(std::size_t i) const {
  // Computed modulo 2^32: from 4294967295, i = 1 gives index 0. Passing 2^31 − 1 moves on to
  // hardened children, which the private parent can derive.
  const auto index = static_cast<std::uint32_t>(from_ + static_cast<std::uint32_t>(i));
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey child, parent_.DeriveChildPrivateKey(index));
  BASE_ASSIGN_OR_RETURN(KeyPairTexts texts, ChildTexts(child, std::nullopt));
  return IndexedKeyPair{index, std::move(texts), child.GetAddress()};
}

base::Result<std::vector<IndexedKeyPair>> DeriveKeyPairs(std::string_view mnemonic,
                                                         std::uint32_t from, std::int64_t count) {
  BASE_ASSIGN_OR_RETURN(const KeyPairRange range, KeyPairRange::Open(mnemonic, from, count));
  std::vector<IndexedKeyPair> pairs;
  pairs.reserve(range.size());
  for (std::size_t i = 0; i < range.size(); ++i) {
    // One failing pair ends the call with its error, and the pairs already collected are dropped.
    BASE_ASSIGN_OR_RETURN(IndexedKeyPair pair, range.Pair(i));
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

}  // namespace keykit
