#include "keykit/curve/native/field.h"

#include "keykit/curve/native/divstep_inverse.h"

namespace keykit::curve::native {
namespace {

constexpr DivstepModulus kFieldDivstep = DivstepModulus::From(kFieldPrime);
constexpr Limbs kR3 = Fp::Mul(Fp::kR2, Fp::kR2);  // 2^768 mod p

}  // namespace

// a = x·R, so the plain inverse of a is x^−1·R^−1; one product by R^3 turns it into the
// Montgomery form x^−1·R.
Fe FeInvert(const Fe& a) { return FeMul({DivstepInvert(a.v, kFieldDivstep)}, {kR3}); }

}  // namespace keykit::curve::native
