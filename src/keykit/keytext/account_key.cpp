/*
 * Turns an SM2 public key, its chain code and its place below the master key into one Base58Check
 * text, and reads such a text back. The writer appends the fields in order and the reader takes
 * them from fixed offsets, so a change to one side needs the same change on the other. The reader
 * runs its cheap checks first and decompresses the point last.
 */
#include "keykit/keytext/account_key.h"

#include <algorithm>

#include "encoding/base58.h"
#include "keykit/keytext/errors.h"
#include "keykit/sm3/sm3.h"

namespace keykit::keytext {
namespace {

void Append(base::Bytes& out, base::ByteView bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::array<std::uint8_t, 4> Fingerprint(const hdkey::PublicKey& parent) {
  const sm3::Digest digest = sm3::Hash(parent.Bytes());
  std::array<std::uint8_t, 4> out{};
  std::copy_n(digest.begin(), out.size(), out.begin());
  return out;
}

std::string AccountKeyText(const hdkey::PublicKey& key, const AccountKeyPlace& place) {
  base::Bytes data;
  data.reserve(kAccountKeyBytes);
  Append(data, kAccountKeyVersion);
  data.push_back(place.depth);
  Append(data, place.parent_fingerprint);
  // Big-endian, highest byte first: child number 66 becomes 00 00 00 42.
  for (int shift = 24; shift >= 0; shift -= 8)
    data.push_back(static_cast<std::uint8_t>(place.child_number >> shift));
  Append(data, key.chain_code()->bytes());
  // Only the parity of y is kept, taken from its last, lowest byte; the reader uses it to choose
  // between the two roots for x.
  data.push_back((key.point().y.back() & 1) != 0 ? 0x03 : 0x02);
  Append(data, key.point().x);
  return encoding::Base58CheckEncode(data);
}

base::Result<AccountKey> ParseAccountKey(std::string_view text) {
  // Base58 decoding is quadratic: a text longer than any account key is not decoded.
  if (text.size() > kAccountKeyChars)
    return base::Fail(errors::AccountKeyLength(text.size(), kAccountKeyChars));
  base::Result<base::Bytes> decoded = encoding::Base58CheckDecode(text);
  if (!decoded.has_value())
    return base::Fail(errors::InvalidAccountKey(std::move(decoded).error()));
  const base::Bytes& data = *decoded;
  // The fixed offsets below rely on this check: 4 + 1 + 4 + 4 + 32 + 33 = 78.
  if (data.size() != kAccountKeyBytes)
    return base::Fail(errors::AccountKeySize(data.size(), kAccountKeyBytes));
  if (!std::equal(kAccountKeyVersion.begin(), kAccountKeyVersion.end(), data.begin())) {
    return base::Fail(errors::NotSm2PublicAccountKey(base::ByteView(data).first(4)));
  }
  AccountKeyPlace place;
  place.depth = data[4];
  std::copy_n(data.begin() + 5, 4, place.parent_fingerprint.begin());
  for (std::size_t i = 9; i < 13; ++i) place.child_number = place.child_number << 8 | data[i];
  const base::ByteView chain_code = base::ByteView(data).subspan(13, 32);
  const std::uint8_t prefix = data[45];
  curve::U256 x{};
  std::copy_n(data.begin() + 46, x.size(), x.begin());
  // A prefix other than 02 or 03 takes the same failure path as an x without a curve point.
  const std::optional<curve::AffinePoint> point =
      prefix == 0x02 || prefix == 0x03 ? curve::DecompressPoint(prefix == 0x03, x) : std::nullopt;
  if (!point.has_value()) return base::Fail(errors::AccountKeyPoint());
  return AccountKey{hdkey::PublicKey(*point, base::SecretBytes(base::Bytes(chain_code.begin(),
                                                                           chain_code.end()))),
                    place};
}

}  // namespace keykit::keytext
