#include "keykit/signature/signature.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/secret.h"
#include "encoding/der.h"
#include "keykit/curve/sm2_params.h"
#include "keykit/random/random_bytes.h"
#include "keykit/signature/errors.h"
#include "keykit/sm3/sm3.h"

#if defined(KEYKIT_CTIME_VALIDATION)
#include <valgrind/memcheck.h>
#endif

namespace keykit::signature {
namespace {

namespace der = encoding::der;
using curve::AffinePoint;
using curve::U256;

constexpr U256 kOne =
    curve::U256FromHex("0000000000000000000000000000000000000000000000000000000000000001");

void Append(base::Bytes& out, base::ByteView bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The constant-time check (tests/ctime) builds this file with KEYKIT_CTIME_VALIDATION and
// runs it under valgrind: a draw is marked secret, and a value is marked public where it
// leaves the secret path (a signature's halves, whether a draw or a key is usable, which
// says nothing of the value finally used). Elsewhere both are no-ops.
template <class T>
void MarkSecret([[maybe_unused]] T& value) {
#if defined(KEYKIT_CTIME_VALIDATION)
  VALGRIND_MAKE_MEM_UNDEFINED(&value, sizeof(value));
#endif
}
template <class T>
[[nodiscard]] T MarkPublic(T value) {
#if defined(KEYKIT_CTIME_VALIDATION)
  VALGRIND_MAKE_MEM_DEFINED(&value, sizeof(value));
#endif
  return value;
}

// True when a == b, in time that does not depend on their bytes.
bool EqualInConstantTime(const U256& a, const U256& b) {
  std::uint8_t differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

// A uniform scalar in 1 … n − 1, by rejection of 256-bit draws. The range test runs in
// constant time: a draw is below n exactly when reducing it modulo n leaves it as it is.
[[nodiscard]] base::Status RandomScalar(U256& out) {
  while (true) {
    if (!random::FillRandom(out)) {
      return base::Fail(errors::RandomSourceFailed());
    }
    MarkSecret(out);
    const bool below_order = EqualInConstantTime(curve::ScalarReduce(out), out);
    const bool usable = below_order & !curve::ScalarIsZero(out);
    if (MarkPublic(usable)) return {};
  }
}

// A DER INTEGER's content as a scalar when it lies in 1 … n − 1.
std::optional<U256> InRangeScalar(base::ByteView integer) {
  if (integer.empty() || integer[0] >= 0x80) return std::nullopt;  // negative
  while (!integer.empty() && integer[0] == 0) integer = integer.subspan(1);
  // Zero has been stripped to nothing by now. The 33 bytes 00 80 … are down to 32 and pass.
  if (integer.empty() || integer.size() > 32) return std::nullopt;
  U256 value{};
  // Right-aligned in the zeroed array: the content 01 02 lands in bytes 30 and 31.
  std::ranges::copy(integer, value.end() - static_cast<std::ptrdiff_t>(integer.size()));
  if (!curve::ScalarIsBelowOrder(value)) return std::nullopt;
  return value;
}

// The check of VerifyDigest, for a point as curve::DoubleMulXEqualsVartime takes it.
template <class Point>
bool VerifyAt(const Point& point, const sm3::Digest& e, const ECSignature& sig) {
  const std::optional<U256> r = InRangeScalar(sig.r);
  const std::optional<U256> s = InRangeScalar(sig.s);
  if (!r.has_value() || !s.has_value()) return false;
  const U256 t = curve::ScalarAdd(*r, *s);
  // With t = 0 the public key would drop out of s·G + t·P, and the result would say nothing about
  // the signer.
  if (curve::ScalarIsZero(t)) return false;
  // R = (e + x1) mod n must equal r, that is x1 ≡ r − e (mod n).
  return curve::DoubleMulXEqualsVartime(*s, point, t, curve::ScalarSub(*r, e));
}

// ENTL ‖ user_id ‖ a ‖ b ‖ xG ‖ yG: the part of Z's input that only the user ID decides.
sm3::Hasher UserIdPrefix(std::string_view user_id) {
  const std::size_t id_bits = user_id.size() * 8;
  const std::uint8_t entl[2] = {static_cast<std::uint8_t>(id_bits >> 8),
                                static_cast<std::uint8_t>(id_bits)};
  sm3::Hasher prefix;
  prefix.Update(entl);
  prefix.Update(base::AsBytes(user_id));
  prefix.Update(curve::kCoefficientA);
  prefix.Update(curve::kCoefficientB);
  prefix.Update(curve::kBasePoint.x);
  prefix.Update(curve::kBasePoint.y);
  return prefix;
}

// The default user ID's prefix is 146 bytes, two whole blocks of the four that Z costs:
// hashed once, its state is copied into every Z.
const sm3::Hasher& DefaultUserIdPrefix() {
  static const sm3::Hasher prefix = UserIdPrefix(kDefaultUserId);
  return prefix;
}

// r and s for the nonce k, kg_x the x coordinate of k·G; absent when the nonce must be
// drawn again (r = 0, r + k = n or s = 0).
std::optional<SignaturePair> SignWithNonce(const hdkey::PrivateKey& key,
                                           const base::SecretArray<32>& inverse,
                                           const sm3::Digest& e, const base::SecretArray<32>& k,
                                           const U256& kg_x) {
  const U256 r = MarkPublic(curve::ScalarAdd(e, kg_x));
  if (curve::ScalarIsZero(r) || MarkPublic(curve::ScalarIsZero(curve::ScalarAdd(r, k.value()))))
    return std::nullopt;
  const base::SecretArray<32> rd(curve::ScalarMul(r, key.d()));
  const U256 s =
      MarkPublic(curve::ScalarMul(inverse.value(), curve::ScalarSub(k.value(), rd.value())));
  if (curve::ScalarIsZero(s)) return std::nullopt;
  return SignaturePair{r, s};
}

}  // namespace

sm3::Digest UserIdDigest(const AffinePoint& point, std::string_view user_id) {
  sm3::Hasher z = user_id == kDefaultUserId ? DefaultUserIdPrefix() : UserIdPrefix(user_id);
  z.Update(point.x);
  z.Update(point.y);
  return z.Final();
}

sm3::Digest MessageDigest(const AffinePoint& point, base::ByteView data, std::string_view user_id) {
  return MessageDigestWithZ(UserIdDigest(point, user_id), data);
}

sm3::Digest MessageDigestWithZ(const sm3::Digest& z, base::ByteView data) {
  sm3::Hasher e;
  e.Update(z);
  e.Update(data);
  return e.Final();
}

base::Bytes EncodeECSignature(base::ByteView r, base::ByteView s) {
  der::Writer pair;
  pair.AddUnsignedInteger(r);
  pair.AddUnsignedInteger(s);
  return der::EncodeElement(der::kTagSequence, pair.bytes());
}

base::Bytes EncodeRawSignature(const SignaturePair& pair) {
  base::Bytes out;
  out.reserve(kRawSignatureBytes);
  Append(out, pair.r);
  Append(out, pair.s);
  return out;
}

base::Result<ECSignature> DecodeRawSignature(base::ByteView sig) {
  if (sig.size() != kRawSignatureBytes) return base::Fail(errors::RawSignatureLength(sig.size()));
  // A zero byte in front keeps each half non-negative as the INTEGER content it stands for.
  auto half = [](base::ByteView bytes) {
    // A half starting with FF becomes 00 FF …, which InRangeScalar strips back to 32 bytes;
    // without the zero it would be refused as negative.
    base::Bytes out{0};
    Append(out, bytes);
    return out;
  };
  return ECSignature{half(sig.first(32)), half(sig.subspan(32))};
}

base::Result<ECSignature> DecodeECSignature(base::ByteView sig) {
  der::Reader top(sig);
  BASE_ASSIGN_OR_RETURN(der::Reader pair, top.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(base::ByteView r, pair.ReadInteger());
  BASE_ASSIGN_OR_RETURN(base::ByteView s, pair.ReadInteger());
  BASE_RETURN_IF_ERROR(pair.ExpectEnd());
  // Copied, because r and s are views and the result may outlive the bytes of `sig`.
  return ECSignature{base::Bytes(r.begin(), r.end()), base::Bytes(s.begin(), s.end())};
}

std::optional<base::SecretArray<32>> SigningInverse(const hdkey::PrivateKey& key) {
  base::SecretArray<32> inverse;
  const base::SecretArray<32> one_plus_d(curve::ScalarAdd(kOne, key.d()));
  if (!MarkPublic(curve::ScalarInverse(one_plus_d.value(), inverse.value()))) return std::nullopt;
  return inverse;
}

base::Result<SignaturePair> SignDigest(const hdkey::PrivateKey& key, const sm3::Digest& e) {
  // (1 + d)^-1 must exist: d = n − 1 has none, and such a key can make no signature.
  const base::SecretArray<32> one_plus_d(curve::ScalarAdd(kOne, key.d()));
  if (MarkPublic(curve::ScalarIsZero(one_plus_d.value()))) return base::Fail(errors::CannotSign());
  // The first nonce's k·G and the inverse come from one call, which inverts both at once.
  base::SecretArray<32> k;
  base::SecretArray<32> inverse;
  BASE_RETURN_IF_ERROR(RandomScalar(k.value()));
  U256 kg_x;
  if (!MarkPublic(curve::MulBaseXAndInverse(k.value(), one_plus_d.value(), kg_x, inverse.value())))
    return base::Fail(errors::CannotSign());
  if (std::optional<SignaturePair> pair = SignWithNonce(key, inverse, e, k, kg_x)) return *pair;
  return SignDigestWithInverse(key, inverse, e);
}

base::Result<SignaturePair> SignDigestWithInverse(const hdkey::PrivateKey& key,
                                                  const base::SecretArray<32>& inverse,
                                                  const sm3::Digest& e) {
  base::SecretArray<32> k;
  while (true) {
    BASE_RETURN_IF_ERROR(RandomScalar(k.value()));
    const U256 kg_x = curve::MulBase(k.value()).x;
    if (std::optional<SignaturePair> pair = SignWithNonce(key, inverse, e, k, kg_x)) return *pair;
  }
}

base::Result<base::Bytes> Sign(const hdkey::PrivateKey& key, base::ByteView data) {
  BASE_ASSIGN_OR_RETURN(const SignaturePair pair,
                        SignDigest(key, MessageDigest(key.point(), data)));
  return EncodeECSignature(pair.r, pair.s);
}

bool VerifyDigest(const hdkey::PublicKey& key, const sm3::Digest& e, const ECSignature& sig) {
  return VerifyAt(key.point(), e, sig);
}

bool VerifyDigest(const curve::PreparedPoint& point, const sm3::Digest& e, const ECSignature& sig) {
  return VerifyAt(point, e, sig);
}

base::Result<bool> Verify(const hdkey::PublicKey& key, base::ByteView data, base::ByteView sig) {
  // Decoded first, so a malformed signature fails before the data is hashed.
  BASE_ASSIGN_OR_RETURN(const ECSignature decoded, DecodeECSignature(sig));
  return VerifyDigest(key, MessageDigest(key.point(), data), decoded);
}

}  // namespace keykit::signature
