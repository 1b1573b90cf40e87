// Constant-time arithmetic modulo a 256-bit odd modulus m > 2^255, in Montgomery form
// (a·2^256 mod m) on four 64-bit limbs. Shared by the field (mod p) and the scalars (mod n).
//
// Why Montgomery for the field too: p = 2^256 − 2^224 − 2^96 + 2^64 − 1 also admits a
// Solinas reduction, but p ≡ −1 mod 2^64 makes Montgomery's per-word factor m' equal to 1,
// so one interleaved routine serves both moduli, every value stays fully reduced below m
// (comparisons are plain limb compares), and the code has no 32-bit word shuffling.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace keykit::curve::native {

using u64 = std::uint64_t;
__extension__ using u128 = unsigned __int128;
using Limbs = std::array<u64, 4>;  // little-endian: limb 0 holds the lowest 64 bits

// Keeps the optimiser from turning mask arithmetic on secrets back into branches.
inline u64 Barrier(u64 v) {
  __asm__("" : "+r"(v));
  return v;
}

// All ones when `bit` (0 or 1) is 1, zero otherwise.
inline u64 MaskFromBit(u64 bit) { return Barrier(0 - bit); }

// All ones when a is zero.
inline u64 IsZeroMask(const Limbs& a) {
  u64 acc = a[0] | a[1] | a[2] | a[3];
  return MaskFromBit(1 ^ ((acc | (0 - acc)) >> 63));
}

// mask ? a : b, limb by limb.
inline Limbs Select(u64 mask, const Limbs& a, const Limbs& b) {
  Limbs r;
  for (int i = 0; i < 4; ++i) r[i] = (a[i] & mask) | (b[i] & ~mask);
  return r;
}

inline u64 EqualMask(const Limbs& a, const Limbs& b) {
  Limbs d;
  for (int i = 0; i < 4; ++i) d[i] = a[i] ^ b[i];
  return IsZeroMask(d);
}

// Carry and borrow chains: adc/sbb on x86-64 through the compiler's intrinsics (which
// keep the flag in the flags register), plain 128-bit arithmetic elsewhere.
inline unsigned char AddCarry(unsigned char c, u64 a, u64 b, u64& out) {
#if defined(__x86_64__)
  unsigned long long r = 0;
  c = _addcarry_u64(c, a, b, &r);
  out = r;
  return c;
#else
  u128 s = static_cast<u128>(a) + b + c;
  out = static_cast<u64>(s);
  return static_cast<unsigned char>(s >> 64);
#endif
}

inline unsigned char SubBorrow(unsigned char c, u64 a, u64 b, u64& out) {
#if defined(__x86_64__)
  unsigned long long r = 0;
  c = _subborrow_u64(c, a, b, &r);
  out = r;
  return c;
#else
  u128 d = static_cast<u128>(a) - b - c;
  out = static_cast<u64>(d);
  return static_cast<unsigned char>((d >> 64) & 1);
#endif
}

inline u64 Lo(u128 x) { return static_cast<u64>(x); }
inline u64 Hi(u128 x) { return static_cast<u64>(x >> 64); }

// (t4:t) − m when that does not go negative, else t; the runtime twin of Reduce5 below.
inline Limbs FinalSubtract(u64 t0, u64 t1, u64 t2, u64 t3, u64 t4, const Limbs& m) {
  u64 s0 = 0, s1 = 0, s2 = 0, s3 = 0, ignored = 0;
  unsigned char c = SubBorrow(0, t0, m[0], s0);
  c = SubBorrow(c, t1, m[1], s1);
  c = SubBorrow(c, t2, m[2], s2);
  c = SubBorrow(c, t3, m[3], s3);
  c = SubBorrow(c, t4, 0, ignored);
  u64 keep = MaskFromBit(c);
  return {(t0 & keep) | (s0 & ~keep), (t1 & keep) | (s1 & ~keep), (t2 & keep) | (s2 & ~keep),
          (t3 & keep) | (s3 & ~keep)};
}

// t = a_i·b over five limbs (the first row of a product).
inline void MulRow(u64 ai, const Limbs& b, u64& t0, u64& t1, u64& t2, u64& t3, u64& t4) {
  u128 p0 = static_cast<u128>(ai) * b[0], p1 = static_cast<u128>(ai) * b[1];
  u128 p2 = static_cast<u128>(ai) * b[2], p3 = static_cast<u128>(ai) * b[3];
  t0 = Lo(p0);
  unsigned char c = AddCarry(0, Hi(p0), Lo(p1), t1);
  c = AddCarry(c, Hi(p1), Lo(p2), t2);
  c = AddCarry(c, Hi(p2), Lo(p3), t3);
  t4 = Hi(p3) + c;
}

// t += a_i·b over five limbs (t4 takes the top word, t5 the carry out).
inline void MulAddRow(u64 ai, const Limbs& b, u64& t0, u64& t1, u64& t2, u64& t3, u64& t4,
                      u64& t5) {
  u128 p0 = static_cast<u128>(ai) * b[0], p1 = static_cast<u128>(ai) * b[1];
  u128 p2 = static_cast<u128>(ai) * b[2], p3 = static_cast<u128>(ai) * b[3];
  u64 h0 = 0, h1 = 0, h2 = 0;
  unsigned char c = AddCarry(0, Hi(p0), Lo(p1), h0);
  c = AddCarry(c, Hi(p1), Lo(p2), h1);
  c = AddCarry(c, Hi(p2), Lo(p3), h2);
  u64 h3 = Hi(p3) + c;
  c = AddCarry(0, t0, Lo(p0), t0);
  c = AddCarry(c, t1, h0, t1);
  c = AddCarry(c, t2, h1, t2);
  c = AddCarry(c, t3, h2, t3);
  c = AddCarry(c, t4, h3, t4);
  t5 = c;
}

// r = a − b over 256 bits; returns the borrow (0 or 1).
constexpr u64 Sub256(Limbs& r, const Limbs& a, const Limbs& b) {
  u64 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
    r[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  return borrow;
}

// r = a + b over 256 bits; returns the carry (0 or 1).
constexpr u64 Add256(Limbs& r, const Limbs& a, const Limbs& b) {
  u64 carry = 0;
  for (int i = 0; i < 4; ++i) {
    u128 s = static_cast<u128>(a[i]) + b[i] + carry;
    r[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  return carry;
}

// Plain integer compare a < b (variable time; for public values and constants).
constexpr bool LessVartime(const Limbs& a, const Limbs& b) {
  for (int i = 3; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// Montgomery arithmetic for the modulus `Mod::kModulus`.
template <class Mod>
struct Mont {
  static constexpr Limbs kM = Mod::kModulus;

  // m' = −m^−1 mod 2^64, by Newton iteration.
  static constexpr u64 ComputeMPrime() {
    u64 inv = 1;
    for (int i = 0; i < 7; ++i) inv *= 2 - kM[0] * inv;
    return 0 - inv;
  }
  static constexpr u64 kMPrime = ComputeMPrime();

  // (carry:t) − m if that does not go negative, else t; t < 2m on entry.
  static constexpr Limbs Reduce5(const Limbs& t, u64 carry) {
    Limbs s{};
    u64 borrow = Sub256(s, t, kM);
    u64 keep = 0 - static_cast<u64>(carry < borrow);  // t < m: keep t
    Limbs r{};
    for (int i = 0; i < 4; ++i) r[i] = (t[i] & keep) | (s[i] & ~keep);
    return r;
  }

  // a + b mod m, for a, b < m.
  static constexpr Limbs Add(const Limbs& a, const Limbs& b) {
    Limbs t{};
    u64 carry = Add256(t, a, b);
    return Reduce5(t, carry);
  }

  // a − b mod m, for a, b < m.
  static constexpr Limbs Sub(const Limbs& a, const Limbs& b) {
    Limbs t{};
    u64 borrow = Sub256(t, a, b);
    u64 mask = 0 - borrow;
    Limbs madd{};
    for (int i = 0; i < 4; ++i) madd[i] = kM[i] & mask;
    Limbs r{};
    Add256(r, t, madd);
    return r;
  }

  static constexpr Limbs Neg(const Limbs& a) { return Sub(Limbs{}, a); }

  // a·b·2^−256 mod m (CIOS), for a, b < m; the result is below m.
  static constexpr Limbs Mul(const Limbs& a, const Limbs& b) {
    u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    for (int i = 0; i < 4; ++i) {
      u128 c = static_cast<u128>(a[i]) * b[0] + t0;
      t0 = static_cast<u64>(c);
      c = (c >> 64) + static_cast<u128>(a[i]) * b[1] + t1;
      t1 = static_cast<u64>(c);
      c = (c >> 64) + static_cast<u128>(a[i]) * b[2] + t2;
      t2 = static_cast<u64>(c);
      c = (c >> 64) + static_cast<u128>(a[i]) * b[3] + t3;
      t3 = static_cast<u64>(c);
      c = (c >> 64) + t4;
      t4 = static_cast<u64>(c);
      u64 t5 = static_cast<u64>(c >> 64);

      u64 q = t0 * kMPrime;
      c = (static_cast<u128>(q) * kM[0] + t0) >> 64;
      c += static_cast<u128>(q) * kM[1] + t1;
      t0 = static_cast<u64>(c);
      c = (c >> 64) + static_cast<u128>(q) * kM[2] + t2;
      t1 = static_cast<u64>(c);
      c = (c >> 64) + static_cast<u128>(q) * kM[3] + t3;
      t2 = static_cast<u64>(c);
      c = (c >> 64) + t4;
      t3 = static_cast<u64>(c);
      t4 = t5 + static_cast<u64>(c >> 64);
    }
    return Reduce5(Limbs{t0, t1, t2, t3}, t4);
  }

  // The same product for run time: separate products and flag-carried sums compile to
  // far better code than the 128-bit accumulator above, which stays for constexpr use.
  static Limbs MulFast(const Limbs& a, const Limbs& b) {
    u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0;
    for (int i = 0; i < 4; ++i) {
      MulAddRow(a[i], b, t0, t1, t2, t3, t4, t5);
      u64 q = t0 * kMPrime;
      u64 d0 = 0;
      MulAddRow(q, kM, t0, t1, t2, t3, t4, d0);  // t0 becomes zero
      t0 = t1;
      t1 = t2;
      t2 = t3;
      t3 = t4;
      t4 = t5 + d0;
    }
    return FinalSubtract(t0, t1, t2, t3, t4, kM);
  }

  static constexpr Limbs Sqr(const Limbs& a) { return Mul(a, a); }

  // 2^256 mod m and 2^512 mod m, by doubling.
  static constexpr Limbs ComputeR() {
    Limbs r{};
    Sub256(r, Limbs{}, kM);  // 2^256 − m < m since m > 2^255
    return r;
  }
  static constexpr Limbs ComputeR2() {
    Limbs r = ComputeR();
    for (int i = 0; i < 256; ++i) r = Add(r, r);
    return r;
  }
  static constexpr Limbs kOne = ComputeR();  // 1 in Montgomery form
  static constexpr Limbs kR2 = ComputeR2();

  // Any 256-bit integer → below m (one subtraction suffices as m > 2^255).
  static constexpr Limbs ReduceOnce(const Limbs& a) { return Reduce5(a, 0); }

  static constexpr Limbs ToMont(const Limbs& a) { return Mul(a, kR2); }
  static constexpr Limbs FromMont(const Limbs& a) { return Mul(a, Limbs{1, 0, 0, 0}); }
};

// Big-endian 32 bytes ⇄ limbs; at run time by whole-word loads and byte swaps.
constexpr Limbs LimbsFromBytes(const std::uint8_t* in) {
  Limbs r{};
  if consteval {
    for (int i = 0; i < 4; ++i) {
      u64 v = 0;
      for (int j = 0; j < 8; ++j) v = (v << 8) | in[(3 - i) * 8 + j];
      r[i] = v;
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      u64 v = 0;
      std::memcpy(&v, in + (3 - i) * 8, 8);
      r[i] = std::endian::native == std::endian::little ? std::byteswap(v) : v;
    }
  }
  return r;
}

constexpr void LimbsToBytes(const Limbs& a, std::uint8_t* out) {
  if consteval {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 8; ++j)
        out[(3 - i) * 8 + j] = static_cast<std::uint8_t>(a[i] >> (56 - 8 * j));
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      const u64 v = std::endian::native == std::endian::little ? std::byteswap(a[i]) : a[i];
      std::memcpy(out + (3 - i) * 8, &v, 8);
    }
  }
}

}  // namespace keykit::curve::native
