/*
 * Inverts scalars modulo the group order by handing the generic divstep routine a modulus record
 * built at compile time.
 */
#include "keykit/hdsignature/curve/native/scalar.h"

#include "keykit/hdsignature/curve/native/divstep_inverse.h"

namespace hdsignature::curve::native {
namespace {

constexpr DivstepModulus kOrderDivstep = DivstepModulus::From(kGroupOrder);

}  // namespace

Limbs ScalarInvertLimbs(const Limbs& a) { return DivstepInvert(a, kOrderDivstep); }

}  // namespace hdsignature::curve::native
