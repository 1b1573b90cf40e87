#include "keykit/encryption/sm2_encryption.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <optional>

#include "encoding/der.h"
#include "keykit/encryption/errors.h"
#include "keykit/random/random_bytes.h"
#include "keykit/sm3/sm3.h"

namespace keykit::encryption {
namespace {

namespace der = encoding::der;
using curve::AffinePoint;
using curve::U256;

constexpr std::size_t kCoordinateBytes = 32;
constexpr std::size_t kPointBytes = 2 * kCoordinateBytes;

void Append(base::Bytes& out, base::ByteView bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// x2 ‖ y2 of the shared point.
base::SecretArray<kPointBytes> SharedCoordinates(const AffinePoint& shared) {
  base::SecretArray<kPointBytes> z;
  std::ranges::copy(shared.x, z.value().begin());
  std::ranges::copy(shared.y, z.value().begin() + kCoordinateBytes);
  return z;
}

// SM3(x2 ‖ message ‖ y2), without a copy of the message.
sm3::Digest HashOf(const base::SecretArray<kPointBytes>& z, base::ByteView message) {
  sm3::Hasher hasher;
  hasher.Update(z.bytes().first(kCoordinateBytes));
  hasher.Update(message);
  hasher.Update(z.bytes().last(kCoordinateBytes));
  return hasher.Final();
}

// Whether every byte is zero, in time that does not depend on the bytes.
bool AllZero(base::ByteView bytes) {
  std::uint8_t any = 0;
  for (const std::uint8_t b : bytes) any |= b;
  return any == 0;
}

// The ciphertext for one k, or absent when its key stream is all zero (the standard then
// draws another k).
std::optional<base::Bytes> EncryptOnce(const AffinePoint& point, base::ByteView plaintext,
                                       CipherFormat format, const U256& k) {
  const AffinePoint c1 = curve::MulBase(k);
  const base::SecretArray<kPointBytes> z = SharedCoordinates(curve::Mul(point, k));
  base::SecretBytes stream(base::Bytes(plaintext.size()));
  DeriveKeyStream(z.bytes(), stream.value());
  if (AllZero(stream.bytes())) return std::nullopt;
  base::Bytes c2(plaintext.size());
  for (std::size_t i = 0; i < c2.size(); ++i) c2[i] = plaintext[i] ^ stream.value()[i];
  const sm3::Digest c3 = HashOf(z, plaintext);

  if (format == CipherFormat::kAsn1) {
    der::Writer fields;
    fields.AddUnsignedInteger(c1.x);
    fields.AddUnsignedInteger(c1.y);
    fields.AddOctetString(c3);
    fields.AddOctetString(c2);
    der::Writer out;
    out.Add(der::kTagSequence, fields);
    return std::move(out).Take();
  }
  base::Bytes out;
  out.reserve(1 + kPointBytes + kHashBytes + c2.size());
  out.push_back(0x04);
  Append(out, c1.x);
  Append(out, c1.y);
  if (format == CipherFormat::kC1C3C2) {
    Append(out, c3);
    Append(out, c2);
  } else {
    Append(out, c2);
    Append(out, c3);
  }
  return out;
}

// The parts of a ciphertext as read, before any check against a key.
struct Parts {
  AffinePoint c1;
  base::ByteView c3;
  base::ByteView c2;
};

// C1 from 64 bytes x ‖ y, when it is a point of the curve.
std::optional<AffinePoint> PointAt(base::ByteView bytes) {
  AffinePoint p;
  std::copy_n(bytes.begin(), kCoordinateBytes, p.x.begin());
  std::copy_n(bytes.begin() + kCoordinateBytes, kCoordinateBytes, p.y.begin());
  if (!curve::IsOnCurve(p)) return std::nullopt;
  return p;
}

std::optional<Parts> ReadRaw(base::ByteView bytes, CipherFormat format) {
  std::optional<AffinePoint> c1;
  std::size_t offset = 0;
  // With the 04 in front first; a C1 without it whose x happens to start with 04 is then
  // read as it is (a 04 that is a prefix leaves no point of the curve behind it but by
  // a chance of about 2^-256).
  if (bytes.size() >= 1 + kPointBytes + kHashBytes + 1 && bytes[0] == 0x04) {
    c1 = PointAt(bytes.subspan(1));
    offset = 1 + kPointBytes;
  }
  if (!c1.has_value() && bytes.size() >= kPointBytes + kHashBytes + 1) {
    c1 = PointAt(bytes);
    offset = kPointBytes;
  }
  if (!c1.has_value()) return std::nullopt;
  const base::ByteView rest = bytes.subspan(offset);
  if (format == CipherFormat::kC1C3C2)
    return Parts{*c1, rest.first(kHashBytes), rest.subspan(kHashBytes)};
  return Parts{*c1, rest.last(kHashBytes), rest.first(rest.size() - kHashBytes)};
}

// A DER INTEGER's content as a coordinate, when it is non-negative and fits.
std::optional<U256> Coordinate(base::ByteView integer) {
  if (integer.empty() || integer[0] >= 0x80) return std::nullopt;
  while (!integer.empty() && integer[0] == 0) integer = integer.subspan(1);
  if (integer.size() > kCoordinateBytes) return std::nullopt;
  U256 value{};
  std::ranges::copy(integer, value.end() - static_cast<std::ptrdiff_t>(integer.size()));
  return value;
}

std::optional<Parts> ReadAsn1(base::ByteView bytes) {
  der::Reader outer(bytes);
  base::Result<der::Reader> fields = outer.ReadConstructed();
  if (!fields.has_value() || !outer.ExpectEnd().has_value()) return std::nullopt;
  const base::Result<base::ByteView> x = fields->ReadInteger();
  const base::Result<base::ByteView> y = fields->ReadInteger();
  const base::Result<base::ByteView> c3 = fields->Read(der::kTagOctetString);
  const base::Result<base::ByteView> c2 = fields->Read(der::kTagOctetString);
  if (!x.has_value() || !y.has_value() || !c3.has_value() || !c2.has_value() ||
      !fields->ExpectEnd().has_value()) {
    return std::nullopt;
  }
  const std::optional<U256> cx = Coordinate(*x);
  const std::optional<U256> cy = Coordinate(*y);
  if (!cx.has_value() || !cy.has_value() || c3->size() != kHashBytes || c2->empty())
    return std::nullopt;
  const AffinePoint c1{*cx, *cy, false};
  if (!curve::IsOnCurve(c1)) return std::nullopt;
  return Parts{c1, *c3, *c2};
}

}  // namespace

void DeriveKeyStream(base::ByteView z, std::span<std::uint8_t> out) {
  // z (64 bytes for a point) is hashed once; each block then only adds its counter.
  sm3::Hasher after_z;
  after_z.Update(z);
  std::uint32_t counter = 1;
  for (std::size_t done = 0; done < out.size(); done += sm3::kDigestBytes, ++counter) {
    const std::uint8_t counter_bytes[4] = {
        static_cast<std::uint8_t>(counter >> 24), static_cast<std::uint8_t>(counter >> 16),
        static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
    sm3::Hasher block = after_z;
    block.Update(counter_bytes);
    const base::SecretArray<sm3::kDigestBytes> digest(block.Final());
    std::copy_n(digest.value().begin(), std::min(sm3::kDigestBytes, out.size() - done),
                out.begin() + done);
  }
}

base::Result<base::Bytes> Encrypt(const AffinePoint& point, base::ByteView plaintext,
                                  CipherFormat format) {
  if (plaintext.empty()) return base::Fail(errors::EmptyPlaintext());
  while (true) {
    base::SecretArray<32> k;
    if (!random::FillRandom(k.value())) return base::Fail(errors::RandomSourceFailed());
    if (curve::ScalarIsZero(k.value()) || !curve::ScalarIsBelowOrder(k.value())) continue;
    std::optional<base::Bytes> out = EncryptOnce(point, plaintext, format, k.value());
    if (out.has_value()) return std::move(*out);
  }
}

base::Result<base::Bytes> EncryptWithK(const AffinePoint& point, base::ByteView plaintext,
                                       CipherFormat format, const U256& k) {
  if (plaintext.empty()) return base::Fail(errors::EmptyPlaintext());
  if (curve::ScalarIsZero(k) || !curve::ScalarIsBelowOrder(k))
    return base::Fail(errors::UnusableK());
  std::optional<base::Bytes> out = EncryptOnce(point, plaintext, format, k);
  if (!out.has_value()) return base::Fail(errors::UnusableK());
  return std::move(*out);
}

base::Result<base::SecretBytes> Decrypt(const hdkey::PrivateKey& key, base::ByteView ciphertext,
                                        CipherFormat format) {
  const std::optional<Parts> parts =
      format == CipherFormat::kAsn1 ? ReadAsn1(ciphertext) : ReadRaw(ciphertext, format);
  if (!parts.has_value()) return base::Fail(errors::DecryptionFailed());
  // The cofactor is 1: a C1 of the curve is never the point at infinity times h.
  const base::SecretArray<kPointBytes> z = SharedCoordinates(curve::Mul(parts->c1, key.d()));
  base::SecretBytes plaintext(base::Bytes(parts->c2.size()));
  DeriveKeyStream(z.bytes(), plaintext.value());
  const bool zero_stream = AllZero(plaintext.bytes());
  for (std::size_t i = 0; i < parts->c2.size(); ++i) plaintext.value()[i] ^= parts->c2[i];
  const base::SecretArray<sm3::kDigestBytes> u(HashOf(z, plaintext.bytes()));
  const bool matches = CRYPTO_memcmp(u.value().data(), parts->c3.data(), kHashBytes) == 0;
  if (zero_stream || !matches) return base::Fail(errors::DecryptionFailed());
  return plaintext;
}

}  // namespace keykit::encryption
