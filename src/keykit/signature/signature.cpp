#include "keykit/signature/signature.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <optional>

#include "encoding/der.h"
#include "keykit/signature/errors.h"
#include "keykit/sm3/sm3.h"

namespace keykit::signature {
namespace {

namespace der = encoding::der;
using curve::AffinePoint;
using curve::U256;

constexpr std::string_view kUserId = "1234567812345678";

// The curve coefficients a and b; the base point comes from the curve interface.
constexpr U256 kCurveA = {0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00,
                          0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfc};
constexpr U256 kCurveB = {0x28, 0xe9, 0xfa, 0x9e, 0x9d, 0x9f, 0x5e, 0x34, 0x4d, 0x5a, 0x9e,
                          0x4b, 0xcf, 0x65, 0x09, 0xa7, 0xf3, 0x97, 0x89, 0xf5, 0x15, 0xab,
                          0x8f, 0x92, 0xdd, 0xbc, 0xbd, 0x41, 0x4d, 0x94, 0x0e, 0x93};

// A scalar that is wiped when dropped.
struct SecretScalar {
  U256 value{};
  ~SecretScalar() { OPENSSL_cleanse(value.data(), value.size()); }
};

void Append(base::Bytes& out, base::ByteView bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// e = SM3(Z ‖ data) with Z = SM3(ENTL ‖ ID ‖ a ‖ b ‖ xG ‖ yG ‖ xA ‖ yA).
U256 Digest(const AffinePoint& public_point, base::ByteView data) {
  base::Bytes z_input;
  z_input.reserve(2 + kUserId.size() + 6 * 32);
  const std::size_t id_bits = kUserId.size() * 8;
  z_input.push_back(static_cast<std::uint8_t>(id_bits >> 8));
  z_input.push_back(static_cast<std::uint8_t>(id_bits));
  Append(z_input, base::AsBytes(kUserId));
  Append(z_input, kCurveA);
  Append(z_input, kCurveB);
  Append(z_input, curve::Generator().x);
  Append(z_input, curve::Generator().y);
  Append(z_input, public_point.x);
  Append(z_input, public_point.y);
  const sm3::Digest z = sm3::Hash(z_input);

  base::Bytes e_input(z.begin(), z.end());
  Append(e_input, data);
  const sm3::Digest e = sm3::Hash(e_input);
  U256 out;
  std::ranges::copy(e, out.begin());
  return out;
}

// A uniform scalar in 1 … n − 1, by rejection of 256-bit draws.
[[nodiscard]] base::Status RandomScalar(U256& out) {
  while (true) {
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
      return base::Fail(errors::RandomSourceFailed());
    }
    if (!curve::ScalarIsZero(out) && curve::ScalarIsBelowOrder(out)) return {};
  }
}

// A DER INTEGER's content as a scalar when it lies in 1 … n − 1.
std::optional<U256> InRangeScalar(base::ByteView integer) {
  if (integer.empty() || integer[0] >= 0x80) return std::nullopt;  // negative
  while (!integer.empty() && integer[0] == 0) integer = integer.subspan(1);
  if (integer.empty() || integer.size() > 32) return std::nullopt;
  U256 value{};
  std::ranges::copy(integer, value.end() - static_cast<std::ptrdiff_t>(integer.size()));
  if (!curve::ScalarIsBelowOrder(value)) return std::nullopt;
  return value;
}

}  // namespace

base::Bytes EncodeECSignature(base::ByteView r, base::ByteView s) {
  der::Writer pair;
  pair.AddUnsignedInteger(r);
  pair.AddUnsignedInteger(s);
  return der::EncodeElement(der::kTagSequence, pair.bytes());
}

base::Result<ECSignature> DecodeECSignature(base::ByteView sig) {
  der::Reader top(sig);
  BASE_ASSIGN_OR_RETURN(der::Reader pair, top.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(base::ByteView r, pair.ReadInteger());
  BASE_ASSIGN_OR_RETURN(base::ByteView s, pair.ReadInteger());
  BASE_RETURN_IF_ERROR(pair.ExpectEnd());
  return ECSignature{base::Bytes(r.begin(), r.end()), base::Bytes(s.begin(), s.end())};
}

base::Result<base::Bytes> Sign(const hdkey::PrivateKey& key, base::ByteView data) {
  // (1 + d)^-1 first: d = n − 1 has none, and such a key can make no signature.
  U256 one{};
  one[31] = 1;
  SecretScalar inverse;
  {
    SecretScalar one_plus_d{curve::ScalarAdd(one, key.Key.d)};
    if (!curve::ScalarInverse(one_plus_d.value, inverse.value)) {
      return base::Fail(errors::CannotSign());
    }
  }
  const U256 e = Digest(key.Key.point, data);

  SecretScalar k;
  while (true) {
    BASE_RETURN_IF_ERROR(RandomScalar(k.value));
    AffinePoint kg = curve::MulBase(k.value);
    U256 r = curve::ScalarAdd(e, kg.x);
    if (curve::ScalarIsZero(r) || curve::ScalarIsZero(curve::ScalarAdd(r, k.value))) continue;
    SecretScalar rd{curve::ScalarMul(r, key.Key.d)};
    U256 s = curve::ScalarMul(inverse.value, curve::ScalarSub(k.value, rd.value));
    if (curve::ScalarIsZero(s)) continue;
    return EncodeECSignature(r, s);
  }
}

base::Result<bool> Verify(const hdkey::PublicKey& key, base::ByteView data, base::ByteView sig) {
  BASE_ASSIGN_OR_RETURN(const ECSignature decoded, DecodeECSignature(sig));
  const std::optional<U256> r = InRangeScalar(decoded.R);
  const std::optional<U256> s = InRangeScalar(decoded.S);
  if (!r.has_value() || !s.has_value()) return false;

  const U256 e = Digest(key.Key.point, data);
  const U256 t = curve::ScalarAdd(*r, *s);
  if (curve::ScalarIsZero(t)) return false;
  // R = (e + x1) mod n must equal r, that is x1 ≡ r − e (mod n).
  return curve::DoubleMulXEqualsVartime(*s, key.Key.point, t, curve::ScalarSub(*r, e));
}

}  // namespace keykit::signature
