#include "keykit/account.h"

#include <algorithm>
#include <span>

#include "keykit/errors.h"
#include "keykit/hdkey/errors.h"
#include "keykit/key_pair.h"
#include "keykit/keytext/account_key.h"
#include "keykit/keytext/key_text.h"

namespace keykit {

base::Result<std::string> DeriveAccountKey(std::string_view mnemonic) {
  const auto master = hdkey::CreateMasterKey(mnemonic);
  const std::span<const std::uint32_t> path(kDefaultIndexPathPrefix);
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey parent,
                        master.first.DeriveKeyPairObjFromFullPath(path.first(path.size() - 1)));
  BASE_ASSIGN_OR_RETURN(const hdkey::PublicKey account, parent.DeriveChildPublicKey(path.back()));
  const keytext::AccountKeyPlace place{static_cast<std::uint8_t>(path.size()),
                                       keytext::Fingerprint(parent.GetPublicKey()), path.back()};
  return keytext::AccountKeyText(account, place);
}

base::Result<std::vector<IndexedAddress>> DeriveAddresses(std::string_view account_key, std::uint32_t from,
                                                          std::int64_t count) {
  if (count < 1 || count > kMaxKeyPairs) return base::Fail(errors::KeyPairCount(count, kMaxKeyPairs));
  BASE_ASSIGN_OR_RETURN(const keytext::AccountKey account, keytext::ParseAccountKey(account_key));
  // Refused before any work: with count below 2^31 the range cannot wrap into normal
  // indexes again.
  const std::uint64_t last = std::uint64_t{from} + static_cast<std::uint64_t>(count) - 1;
  if (last >= hdkey::kHardenedIndex) {
    return base::Fail(hdkey::errors::HardenedChildOfPublicKey(std::max(from, hdkey::kHardenedIndex)));
  }
  std::vector<IndexedAddress> addresses;
  addresses.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::uint32_t>(from + static_cast<std::uint32_t>(i));
    BASE_ASSIGN_OR_RETURN(const hdkey::PublicKey child, account.key.DeriveChildPublicKey(index));
    addresses.push_back({index, keytext::GetPrunedPEM(child), child.GetAddress()});
  }
  return addresses;
}

}  // namespace keykit
