// The SM2 base field GF(p), p = 2^256 − 2^224 − 2^96 + 2^64 − 1, in Montgomery form.
// Every function here takes time independent of its operands' values.
#pragma once

#include "keykit/curve/native/field_x86_64.h"
#include "keykit/curve/native/field_x86_64_mulx.h"
#include "keykit/curve/native/mont.h"

namespace keykit::curve::native {

// The modulus p for the Montgomery template.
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

// a + b mod p (portable C++; the x86-64 build uses field_x86_64.h, tests compare the two).
inline Fe FeAddPortable(const Fe& a, const Fe& b) {
  u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0;
  unsigned char c = AddCarry(0, a.v[0], b.v[0], t0);
  c = AddCarry(c, a.v[1], b.v[1], t1);
  c = AddCarry(c, a.v[2], b.v[2], t2);
  c = AddCarry(c, a.v[3], b.v[3], t3);
  return {FinalSubtract(t0, t1, t2, t3, c, kFieldPrime)};
}

// a − b mod p (portable C++, as FeAddPortable).
inline Fe FeSubPortable(const Fe& a, const Fe& b) {
  u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0;
  unsigned char c = SubBorrow(0, a.v[0], b.v[0], t0);
  c = SubBorrow(c, a.v[1], b.v[1], t1);
  c = SubBorrow(c, a.v[2], b.v[2], t2);
  c = SubBorrow(c, a.v[3], b.v[3], t3);
  u64 mask = MaskFromBit(c);  // went negative: add p back
  c = AddCarry(0, t0, kFieldPrime[0] & mask, t0);
  c = AddCarry(c, t1, kFieldPrime[1] & mask, t1);
  c = AddCarry(c, t2, kFieldPrime[2] & mask, t2);
  AddCarry(c, t3, kFieldPrime[3] & mask, t3);
  return {{t0, t1, t2, t3}};
}

[[gnu::always_inline]] inline Fe FeAdd(const Fe& a, const Fe& b) {
#if defined(KEYKIT_CURVE_FIELD_ASM_X86_64)
  return {FieldAddX86_64(a.v, b.v)};
#else
  return FeAddPortable(a, b);
#endif
}
[[gnu::always_inline]] inline Fe FeSub(const Fe& a, const Fe& b) {
#if defined(KEYKIT_CURVE_FIELD_ASM_X86_64)
  return {FieldSubX86_64(a.v, b.v)};
#else
  return FeSubPortable(a, b);
#endif
}
// a/2 mod p: a + p when a is odd (p is odd, so the sum is even), shifted right by one.
inline Fe FeHalfPortable(const Fe& a) {
  const u64 mask = MaskFromBit(a.v[0] & 1);
  u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0;
  unsigned char c = AddCarry(0, a.v[0], kFieldPrime[0] & mask, t0);
  c = AddCarry(c, a.v[1], kFieldPrime[1] & mask, t1);
  c = AddCarry(c, a.v[2], kFieldPrime[2] & mask, t2);
  c = AddCarry(c, a.v[3], kFieldPrime[3] & mask, t3);
  return {{(t0 >> 1) | (t1 << 63), (t1 >> 1) | (t2 << 63), (t2 >> 1) | (t3 << 63),
           (t3 >> 1) | (static_cast<u64>(c) << 63)}};
}
[[gnu::always_inline]] inline Fe FeHalf(const Fe& a) {
#if defined(KEYKIT_CURVE_FIELD_ASM_X86_64)
  return {FieldHalfX86_64(a.v)};
#else
  return FeHalfPortable(a);
#endif
}

// −a mod p (zero stays zero).
inline Fe FeNeg(const Fe& a) { return FeSub(Fe{}, a); }

// a·b·2^−256 mod p in portable C++ (the x86-64 build uses field_x86_64.h; tests compare
// the two). With m' = 1 the Montgomery factor is q = t0, and q·p =
// q·2^256 − q·2^224 − q·2^96 + q·2^64 − q is added by shifts instead of multiplications.
inline Fe FeMulPortable(const Fe& a, const Fe& b) {
  u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0;
  MulRow(a.v[0], b.v, t0, t1, t2, t3, t4);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) MulAddRow(a.v[i], b.v, t0, t1, t2, t3, t4, t5);
    // (t + q·p) / 2^64 = [t1 + q, t2, t3, t4 + q, t5] − [q << 32, q >> 32, q << 32, q >> 32].
    u64 q = t0, lo = q << 32, hi = q >> 32;
    unsigned char c = AddCarry(0, t1, q, t0);
    c = AddCarry(c, t2, 0, t1);
    c = AddCarry(c, t3, 0, t2);
    c = AddCarry(c, t4, q, t3);
    t4 = t5 + c;
    c = SubBorrow(0, t0, lo, t0);
    c = SubBorrow(c, t1, hi, t1);
    c = SubBorrow(c, t2, lo, t2);
    c = SubBorrow(c, t3, hi, t3);
    t4 -= c;
  }
  return {FinalSubtract(t0, t1, t2, t3, t4, kFieldPrime)};
}
inline Fe FeSqrPortable(const Fe& a) { return FeMulPortable(a, a); }

// a·b·2^−256 and a²·2^−256 mod p (inlined, see field_x86_64.h). Where the processor has
// mulx/adcx/adox, the shorter versions of field_x86_64_mulx.h; the test of the flag is a
// well-predicted branch that does not depend on any value, and [[likely]] moves the
// baseline body out of the hot code.
[[gnu::always_inline]] inline Fe FeMul(const Fe& a, const Fe& b) {
#if defined(KEYKIT_CURVE_FIELD_ASM_X86_64)
  if (kFieldHasMulx) [[likely]]
    return {FieldMulMulx(a.v, b.v)};
  return {FieldMulX86_64(a.v, b.v)};
#else
  return FeMulPortable(a, b);
#endif
}
[[gnu::always_inline]] inline Fe FeSqr(const Fe& a) {
#if defined(KEYKIT_CURVE_FIELD_ASM_X86_64)
  if (kFieldHasMulx) [[likely]]
    return {FieldSqrMulx(a.v)};
  return {FieldSqrX86_64(a.v)};
#else
  return FeSqrPortable(a);
#endif
}

// m·a mod p for a small plain integer m < 2^32 (Montgomery form is kept: (a·R)·m).
// One fold and one conditional subtraction, where m − 1 additions would each reduce:
// the product's top word c stands for c·2^256 ≡ c·(2^224 + 2^96 − 2^64 + 1).
inline Fe FeMulSmall(const Fe& a, u64 m) {
  u128 p0 = static_cast<u128>(a.v[0]) * m, p1 = static_cast<u128>(a.v[1]) * m;
  u128 p2 = static_cast<u128>(a.v[2]) * m, p3 = static_cast<u128>(a.v[3]) * m;
  u64 t0 = Lo(p0), t1 = 0, t2 = 0, t3 = 0;
  unsigned char c = AddCarry(0, Lo(p1), Hi(p0), t1);
  c = AddCarry(c, Lo(p2), Hi(p1), t2);
  c = AddCarry(c, Lo(p3), Hi(p2), t3);
  const u64 top = Hi(p3) + c;  // below m
  c = AddCarry(0, t0, top, t0);
  c = AddCarry(c, t1, (top << 32) - top, t1);
  c = AddCarry(c, t2, 0, t2);
  c = AddCarry(c, t3, top << 32, t3);
  return {FinalSubtract(t0, t1, t2, t3, c, kFieldPrime)};  // below 2^256 + 2^225 < 2p
}

// 2a, mask ? a : b, and equality masks (all ones when true).
inline Fe FeDouble(const Fe& a) { return FeAdd(a, a); }
inline Fe FeSelect(u64 mask, const Fe& a, const Fe& b) { return {Select(mask, a.v, b.v)}; }
inline u64 FeIsZeroMask(const Fe& a) { return IsZeroMask(a.v); }
inline u64 FeEqualMask(const Fe& a, const Fe& b) { return EqualMask(a.v, b.v); }

// a squared n times.
inline Fe FeSqrN(Fe a, int n) {
  for (int i = 0; i < n; ++i) a = FeSqr(a);
  return a;
}

// a^−1 (constant time, by divsteps); zero maps to zero.
Fe FeInvert(const Fe& a);

// Plain integer below p ⇄ Montgomery form.
// At run time through FeMul, far shorter than the constant-evaluation product.
constexpr Fe FeFromInt(const Limbs& a) {
  if consteval {
    return {Fp::ToMont(a)};
  }
  return FeMul({a}, {Fp::kR2});
}
constexpr Limbs FeToInt(const Fe& a) {
  if consteval {
    return Fp::FromMont(a.v);
  }
  return FeMul(a, {Limbs{1, 0, 0, 0}}).v;
}

// 1 in Montgomery form.
inline constexpr Fe kFeOne = {Fp::kOne};
// Curve coefficient b in Montgomery form (a = −3 is used through the formulas).
inline constexpr Fe kCurveB = FeFromInt(
    {0xDDBCBD414D940E93ull, 0xF39789F515AB8F92ull, 0x4D5A9E4BCF6509A7ull, 0x28E9FA9E9D9F5E34ull});

}  // namespace keykit::curve::native
