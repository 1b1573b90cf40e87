// SM3 (GB/T 32905) and HMAC-SM3, written out here: the curve work of a key derivation is
// fast enough that OpenSSL's per-call HMAC set-up (context allocation, provider lookups,
// locks) had become a fifth of its time. Checked against OpenSSL's SM3 in the tests.
#include "keykit/sm3/sm3.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/secret.h"

namespace keykit::sm3 {
namespace {

constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return std::rotl(x, n); }

// T_j <<< j for every round, so that the rounds rotate by constants only.
constexpr std::array<std::uint32_t, 64> kRoundConstants = [] {
  std::array<std::uint32_t, 64> t{};
  for (int j = 0; j < 64; ++j) t[j] = Rotl(j < 16 ? 0x79CC4519u : 0x7A879D8Au, j % 32);
  return t;
}();

constexpr std::uint32_t P0(std::uint32_t x) { return x ^ Rotl(x, 9) ^ Rotl(x, 17); }
constexpr std::uint32_t P1(std::uint32_t x) { return x ^ Rotl(x, 15) ^ Rotl(x, 23); }

std::uint32_t LoadBigEndian(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

void StoreBigEndian(std::uint32_t v, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

Hasher& Hasher::operator=(const Hasher& other) {
  if (this == &other) return *this;
  std::memcpy(v_, other.v_, sizeof(v_));
  std::memcpy(buffer_.data(), other.buffer_.data(), kBlockBytes);
  buffered_ = other.buffered_;
  total_bytes_ = other.total_bytes_;
  return *this;
}

void Hasher::Update(base::ByteView data) {
  total_bytes_ += data.size();
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  if (buffered_ > 0) {
    std::size_t take = std::min(n, kBlockBytes - buffered_);
    std::memcpy(buffer_.data() + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < kBlockBytes) return;
    Compress(buffer_.data());
    buffered_ = 0;
  }
  for (; n >= kBlockBytes; p += kBlockBytes, n -= kBlockBytes) Compress(p);
  if (n > 0) std::memcpy(buffer_.data(), p, n);
  buffered_ = n;
}

Digest Hasher::Final() {
  const std::uint64_t bits = static_cast<std::uint64_t>(total_bytes_) * 8;
  std::uint8_t* block = buffer_.data();
  block[buffered_++] = 0x80;
  if (buffered_ > kBlockBytes - 8) {
    std::memset(block + buffered_, 0, kBlockBytes - buffered_);
    Compress(block);
    buffered_ = 0;
  }
  std::memset(block + buffered_, 0, kBlockBytes - 8 - buffered_);
  StoreBigEndian(static_cast<std::uint32_t>(bits >> 32), block + kBlockBytes - 8);
  StoreBigEndian(static_cast<std::uint32_t>(bits), block + kBlockBytes - 4);
  Compress(block);
  Digest out;
  for (int i = 0; i < 8; ++i) StoreBigEndian(v_[i], out.data() + 4 * i);
  return out;
}

void Hasher::Compress(const std::uint8_t* block) {
  std::uint32_t w[68];
  for (int j = 0; j < 16; ++j) w[j] = LoadBigEndian(block + 4 * j);
#pragma GCC unroll 52
  for (int j = 16; j < 68; ++j) {
    w[j] = P1(w[j - 16] ^ w[j - 9] ^ Rotl(w[j - 3], 15)) ^ Rotl(w[j - 13], 7) ^ w[j - 6];
  }
  std::uint32_t a = v_[0], b = v_[1], c = v_[2], d = v_[3];
  std::uint32_t e = v_[4], f = v_[5], g = v_[6], h = v_[7];
  // One round; the first 16 use XOR for FF and GG, the rest majority and choice.
  auto round = [&](int j, std::uint32_t ff, std::uint32_t gg) {
    const std::uint32_t a12 = Rotl(a, 12);
    const std::uint32_t ss1 = Rotl(a12 + e + kRoundConstants[j], 7);
    const std::uint32_t ss2 = ss1 ^ a12;
    const std::uint32_t tt1 = ff + d + ss2 + (w[j] ^ w[j + 4]);
    const std::uint32_t tt2 = gg + h + ss1 + w[j];
    d = c;
    c = Rotl(b, 9);
    b = a;
    a = tt1;
    h = g;
    g = Rotl(f, 19);
    f = e;
    e = P0(tt2);
  };
  // Fully unrolled, the eight-word rotation of the state (d = c, c = b <<< 9, …) turns into
  // register renaming and the round constants into immediates: 2.4 times faster.
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) round(j, a ^ b ^ c, e ^ f ^ g);
#pragma GCC unroll 48
  for (int j = 16; j < 64; ++j) round(j, (a & b) | (a & c) | (b & c), (e & f) | (~e & g));
  v_[0] ^= a;
  v_[1] ^= b;
  v_[2] ^= c;
  v_[3] ^= d;
  v_[4] ^= e;
  v_[5] ^= f;
  v_[6] ^= g;
  v_[7] ^= h;
}

Digest Hash(base::ByteView data) {
  Hasher sm3;
  sm3.Update(data);
  return sm3.Final();
}

Digest Hmac(base::ByteView key, base::ByteView data) {
  base::SecretArray<kBlockBytes> block;
  if (key.size() > kBlockBytes) {
    Hasher hash;
    hash.Update(key);
    const base::SecretArray<kDigestBytes> hashed(hash.Final());
    std::memcpy(block.data(), hashed.data(), hashed.size());
  } else if (!key.empty()) {
    std::memcpy(block.data(), key.data(), key.size());
  }
  base::SecretArray<kBlockBytes> pad;
  for (std::size_t i = 0; i < kBlockBytes; ++i) pad.value()[i] = block.value()[i] ^ 0x36;
  Hasher inner;
  inner.Update(pad.bytes());
  inner.Update(data);
  const base::SecretArray<kDigestBytes> inner_digest(inner.Final());
  for (std::size_t i = 0; i < kBlockBytes; ++i) pad.value()[i] = block.value()[i] ^ 0x5c;
  Hasher outer;
  outer.Update(pad.bytes());
  outer.Update(inner_digest.bytes());
  return outer.Final();
}

}  // namespace keykit::sm3
