/*
 * Splits derivation into two halves joined only by the account key text. The first half walks from
 * a mnemonic to that text and needs private keys. The second parses the text and derives children
 * from the public key alone, so it can run where no mnemonic is present.
 */
#include "keykit/account.h"

#include <span>

#include "keykit/errors.h"
#include "keykit/key_pair.h"
#include "keykit/keytext/account_key.h"
#include "keykit/keytext/key_text.h"

namespace keykit {

base::Result<std::string> DeriveAccountKey(std::string_view mnemonic) {
  const auto master = hdkey::CreateMasterKey(mnemonic);
  const std::span<const std::uint32_t> path(kDefaultIndexPathPrefix);
  // The private walk stops one level above the account, because the parent's public key is needed
  // for the fingerprint below.
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey parent,
                        master.first.DeriveKeyPairObjFromFullPath(path.first(path.size() - 1)));
  BASE_ASSIGN_OR_RETURN(const hdkey::PublicKey account, parent.DeriveChildPublicKey(path.back()));
  const keytext::AccountKeyPlace place{static_cast<std::uint8_t>(path.size()),
                                       keytext::Fingerprint(parent.GetPublicKey()), path.back()};
  return keytext::AccountKeyText(account, place);
}

base::Result<std::vector<IndexedAddress>> DeriveAddresses(std::string_view account_key,
                                                          std::uint32_t from, std::int64_t count) {
  // Tested on the signed 64-bit value, so a negative or huge count is refused before the cast to
  // 32 bits could change it.
  if (count < 1 || count > kMaxKeyPairs)
    return base::Fail(errors::KeyPairCount(count, kMaxKeyPairs));
  BASE_ASSIGN_OR_RETURN(const keytext::AccountKey account, keytext::ParseAccountKey(account_key));
  // A range that reaches a hardened index is refused before any work: with count below 2^31
  // it cannot wrap into normal indexes again.
  BASE_ASSIGN_OR_RETURN(const std::vector<hdkey::PublicKey> children,
                        account.key.DeriveChildPublicKeys(from, static_cast<std::uint32_t>(count)));
  std::vector<IndexedAddress> addresses;
  addresses.reserve(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    // Child i belongs to index from + i: from 5 with count 3 gives 5, 6 and 7.
    addresses.push_back({from + static_cast<std::uint32_t>(i), keytext::GetPrunedPEM(children[i]),
                         children[i].GetAddress()});
  }
  return addresses;
}

}  // namespace keykit
