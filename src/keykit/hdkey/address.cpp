// Addresses: "YW" and the first 20 bytes of the SM3 digest of the uncompressed point.
#include "encoding/hex.h"
#include "keykit/hdkey/keys.h"
#include "keykit/sm3/sm3.h"

namespace keykit::hdkey {
namespace {

constexpr std::string_view kAddressPrefix = "YW";
constexpr std::size_t kAddressBytes = 20;

std::string AddressOf(const curve::AffinePoint& point) {
  const sm3::Digest pk_dgst = sm3::Hash(UncompressedPoint(point));
  return std::string(kAddressPrefix) +
         encoding::HexEncode(base::ByteView(pk_dgst).first(kAddressBytes));
}

}  // namespace

std::string PublicKey::GetAddress() const { return AddressOf(point_); }

std::string PrivateKey::GetAddress() const { return AddressOf(point_); }

}  // namespace keykit::hdkey
