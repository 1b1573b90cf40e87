/*
 * Inverts plain-limb scalars modulo the group order by divsteps, without converting to Montgomery
 * form here.
 */
#include "keykit/curve/native/scalar.h"

#include "keykit/curve/native/divstep_inverse.h"

namespace keykit::curve::native {
namespace {

// Evaluated at compile time, so no call pays for deriving it from n.
constexpr DivstepModulus kOrderDivstep = DivstepModulus::From(kGroupOrder);

}  // namespace

Limbs ScalarInvertLimbs(const Limbs& a) { return DivstepInvert(a, kOrderDivstep); }

}  // namespace keykit::curve::native
