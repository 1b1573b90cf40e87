// Scalar multiplication on the SM2 curve: fixed-base comb, variable point, and the
// double multiplication of verification. Scalars are plain limbs below n.
#pragma once

#include "keykit/curve/native/point.h"

namespace keykit::curve::native {

// k·G in constant time, by the comb over kBaseTable (43 mixed additions, no doublings).
JacobianPoint MulBaseJacobian(const Limbs& k);

// k·P in constant time for a finite point P on the curve (signed 5-bit windows).
JacobianPoint MulJacobian(const AffineFe& p, const Limbs& k);

// a·G + b·P in variable time (public inputs only): width-5 NAF of b over affine odd
// multiples of P and width-12 NAF of a over the build-time odd multiples of G, sharing
// one chain of doublings.
JacobianPoint DoubleMulVartimeJacobian(const Limbs& a, const AffineFe& p, const Limbs& b);

}  // namespace keykit::curve::native
