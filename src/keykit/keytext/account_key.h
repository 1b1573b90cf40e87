// Account keys: the extended public key of an account (its point and chain code) as one
// text, for a machine that derives receiving addresses without ever holding a private key.
//
// The 78 bytes of an HD wallet's extended key serialization, in Base58Check (checksum:
// the first 4 bytes of double SHA-256):
//
//   version            4  EF 2A D1 E3: an SM2 public key (every text starts "smpub")
//   depth              1  steps below the master key (4 for 66/0/0/0)
//   parent fingerprint 4  the first 4 bytes of SM3 of the parent's uncompressed point:
//                         the digest an address takes, so they are the first 8 hex digits
//                         after "YW" of the parent's address (hash160 is no digest of SM2)
//   child number       4  the last index of the path, big-endian
//   chain code        32
//   public key        33  the compressed point: 02 or 03 (y even or odd), then x
//
// The 82 bytes with the checksum always give 112 characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "keykit/hdkey/keys.h"

namespace keykit::keytext {

inline constexpr std::array<std::uint8_t, 4> kAccountKeyVersion = {0xEF, 0x2A, 0xD1, 0xE3};
inline constexpr std::size_t kAccountKeyBytes = 78;
inline constexpr std::size_t kAccountKeyChars = 112;

// Where an account key sits below the master key, as its text records it.
struct AccountKeyPlace {
  std::uint8_t depth = 0;
  std::array<std::uint8_t, 4> parent_fingerprint{};
  std::uint32_t child_number = 0;
};

// The fingerprint of `parent` as an account key below it records it.
std::array<std::uint8_t, 4> Fingerprint(const hdkey::PublicKey& parent);

// The text of `key`, which must carry a 32-byte chain code.
std::string AccountKeyText(const hdkey::PublicKey& key, const AccountKeyPlace& place);

// A read account key: the public record (point and chain code) and its place.
struct AccountKey {
  hdkey::PublicKey key;
  AccountKeyPlace place;
};

// Reads an account key text. Fails with "invalid account key: " and the Base58Check
// decoder's text, or its size; with "account key is not an SM2 public key: version
// <8 hex digits>" for another version (an extended key of another curve, or a private
// one); with "invalid account key: its public key is not a point of the SM2 curve".
[[nodiscard]] base::Result<AccountKey> ParseAccountKey(std::string_view text);

}  // namespace keykit::keytext
