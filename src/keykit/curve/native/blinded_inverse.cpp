#include "keykit/curve/native/blinded_inverse.h"

#include <cstdint>

#include "base/secret.h"
#include "keykit/curve/native/divstep_inverse.h"
#include "keykit/curve/native/scalar.h"
#include "keykit/random/random_bytes.h"

#if defined(KEYKIT_CTIME_VALIDATION)
#include <valgrind/memcheck.h>
#endif

namespace keykit::curve::native {
namespace {

constexpr DivstepModulus kFieldDivstep = DivstepModulus::From(kFieldPrime);
constexpr DivstepModulus kOrderDivstep = DivstepModulus::From(kGroupOrder);
constexpr Limbs kR3 = Fp::Mul(Fp::kR2, Fp::kR2);  // 2^768 mod p

// A uniform factor in 1 … m − 1 from 32 random bytes, or false (a draw is refused with
// probability about 2^−32).
bool FactorFrom(const std::uint8_t* bytes, const Limbs& m, Limbs& out) {
  out = LimbsFromBytes(bytes);
  return IsZeroMask(out) == 0 && LessVartime(out, m);
}

// A factor from the random pool, by rejection; false when the pool cannot be filled. A
// factor with its blinded product would give the secret, so both are wiped after use.
using Factor = base::Secret<Limbs>;
bool DrawFactor(const Limbs& m, Factor& out) {
  base::SecretArray<32> bytes;
  while (true) {
    if (!random::FillRandom(bytes.value())) return false;
    if (FactorFrom(bytes.data(), m, out.value())) return true;
  }
}

// Factors below p and below n from one draw of the pool.
bool DrawFactors(Factor& field_factor, Factor& order_factor) {
  base::SecretArray<64> bytes;
  while (true) {
    if (!random::FillRandom(bytes.value())) return false;
    if (FactorFrom(bytes.data(), kFieldPrime, field_factor.value()) &&
        FactorFrom(bytes.data() + 32, kGroupOrder, order_factor.value())) {
      return true;
    }
  }
}

// The constant-time check (tests/ctime) builds this file with KEYKIT_CTIME_VALIDATION and
// runs it under valgrind. The blinded product is uniform whatever the secret, so it is
// marked public before the variable-time inversion branches on it; the inverse is then
// marked secret again when the input was, as the factor's definedness would hide it.
// Elsewhere both are no-ops.
void MarkBlindedPublic([[maybe_unused]] Limbs& blinded) {
#if defined(KEYKIT_CTIME_VALIDATION)
  VALGRIND_MAKE_MEM_DEFINED(&blinded, sizeof(blinded));
#endif
}
void KeepSecrecy([[maybe_unused]] const Limbs& input, [[maybe_unused]] Limbs& result) {
#if defined(KEYKIT_CTIME_VALIDATION)
  unsigned char bits[sizeof(input)];
  if (VALGRIND_GET_VBITS(&input, bits, sizeof(input)) != 1) return;
  unsigned char any = 0;
  for (unsigned char b : bits) any |= b;
  if (any != 0) VALGRIND_MAKE_MEM_UNDEFINED(&result, sizeof(result));
#endif
}

}  // namespace

// a = x·R. With w = a·b·R^−1, the plain inverse is R·(a·b)^−1; times b·R² (a product of
// b and R³) it is R²·a^−1 = x^−1·R, the Montgomery form of x^−1.
Fe FeInvertBlinded(const Fe& a) {
  Factor factor;
  if (!DrawFactor(kFieldPrime, factor)) return FeInvert(a);
  const Limbs& b = factor.value();
  Limbs w = FeMul(a, {b}).v;
  MarkBlindedPublic(w);
  const Fe b_r2 = FeMul({b}, {kR3});
  Fe inverse = FeMul({DivstepInvertVartime(w, kFieldDivstep)}, b_r2);
  KeepSecrecy(a.v, inverse.v);
  return inverse;
}

// With w = a·b·R^−1 mod n, the inverse is R·(a·b)^−1, and its product with b is a^−1.
Limbs ScalarInvertBlinded(const Limbs& a) {
  Factor factor;
  if (!DrawFactor(kGroupOrder, factor)) return ScalarInvertLimbs(a);
  const Limbs& b = factor.value();
  Limbs w = Fn::MulFast(a, b);
  MarkBlindedPublic(w);
  Limbs inverse = Fn::MulFast(DivstepInvertVartime(w, kOrderDivstep), b);
  KeepSecrecy(a, inverse);
  return inverse;
}

// The two products above, inverted side by side.
void InvertBlindedPair(const Fe& z, const Limbs& a, Fe& z_inverse, Limbs& a_inverse) {
  Factor field_factor, order_factor;
  if (!DrawFactors(field_factor, order_factor)) {
    z_inverse = FeInvert(z);
    a_inverse = ScalarInvertLimbs(a);
    return;
  }
  const Limbs& b = field_factor.value();
  const Limbs& c = order_factor.value();
  Limbs w = FeMul(z, {b}).v;
  Limbs v = Fn::MulFast(a, c);
  MarkBlindedPublic(w);
  MarkBlindedPublic(v);
  Limbs w_inverse, v_inverse;
  DivstepInvertVartimePair(w, kFieldDivstep, v, kOrderDivstep, w_inverse, v_inverse);
  z_inverse = FeMul({w_inverse}, FeMul({b}, {kR3}));
  a_inverse = Fn::MulFast(v_inverse, c);
  KeepSecrecy(z.v, z_inverse.v);
  KeepSecrecy(a, a_inverse);
}

}  // namespace keykit::curve::native
