// The SM2 base field GF(p), p = 2^256 − 2^224 − 2^96 + 2^64 − 1, in Montgomery form.
// Every function here takes time independent of its operands' values.
#pragma once

#include "keykit/hdsignature/curve/native/mont.h"

namespace hdsignature::curve::native {

struct FieldModulus {
  static constexpr Limbs kModulus = {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF00000000ull,
                                     0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFEFFFFFFFFull};
};
using Fp = Mont<FieldModulus>;
static_assert(Fp::kMPrime == 1, "p ≡ −1 mod 2^64");

inline constexpr Limbs kFieldPrime = FieldModulus::kModulus;

// A field element in Montgomery form, always fully reduced below p.
struct Fe {
  Limbs v{};
  friend bool operator==(const Fe&, const Fe&) = default;
};

inline Fe FeAdd(const Fe& a, const Fe& b) { return {Fp::Add(a.v, b.v)}; }
inline Fe FeSub(const Fe& a, const Fe& b) { return {Fp::Sub(a.v, b.v)}; }
inline Fe FeNeg(const Fe& a) { return {Fp::Neg(a.v)}; }
inline Fe FeMul(const Fe& a, const Fe& b) { return {Fp::Mul(a.v, b.v)}; }
inline Fe FeSqr(const Fe& a) { return {Fp::Sqr(a.v)}; }
inline Fe FeDouble(const Fe& a) { return FeAdd(a, a); }
inline Fe FeSelect(u64 mask, const Fe& a, const Fe& b) { return {Select(mask, a.v, b.v)}; }
inline u64 FeIsZeroMask(const Fe& a) { return IsZeroMask(a.v); }
inline u64 FeEqualMask(const Fe& a, const Fe& b) { return EqualMask(a.v, b.v); }

// a squared n times.
inline Fe FeSqrN(Fe a, int n) {
  for (int i = 0; i < n; ++i) a = FeSqr(a);
  return a;
}

// a^−1 = a^(p−2) by a fixed addition chain (constant time); zero maps to zero.
Fe FeInvert(const Fe& a);

constexpr Fe FeFromInt(const Limbs& a) { return {Fp::ToMont(a)}; }  // a < p
constexpr Limbs FeToInt(const Fe& a) { return Fp::FromMont(a.v); }

inline constexpr Fe kFeOne = {Fp::kOne};
// Curve coefficient b in Montgomery form (a = −3 is used through the formulas).
inline constexpr Fe kCurveB = FeFromInt(
    {0xDDBCBD414D940E93ull, 0xF39789F515AB8F92ull, 0x4D5A9E4BCF6509A7ull, 0x28E9FA9E9D9F5E34ull});

}  // namespace hdsignature::curve::native
