// Addresses: "YW" and the first 20 bytes of the SM3 digest of the uncompressed point.
#include "encoding/hex.h"
#include "keykit/hdkey/keys.h"
#include "keykit/sm3/sm3.h"

namespace keykit::hdkey {
namespace {

constexpr std::string_view kAddressPrefix = "YW";
constexpr std::size_t kAddressBytes = 20;

}  // namespace

std::string PublicKey::GetAddress() const {
  const sm3::Digest pk_dgst = sm3::Hash(Bytes());
  base::ByteView addr_bytes = base::ByteView(pk_dgst).first(kAddressBytes);
  return std::string(kAddressPrefix) + encoding::HexEncode(addr_bytes);
}

std::string PrivateKey::GetAddress() const { return GetPublicKey().GetAddress(); }

}  // namespace keykit::hdkey
