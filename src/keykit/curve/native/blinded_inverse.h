// Inversions of secret values by blinding: the secret is multiplied by a fresh uniform
// random factor b, the product (uniform and independent of the secret) is inverted in
// variable time, and the result is multiplied by b again. Timing then depends only on
// the random product, and the inversion, draw included, costs about 0.8 of the
// constant-time one.
#pragma once

#include "keykit/curve/native/field.h"

namespace keykit::curve::native {

// a^−1 for a field element in Montgomery form; zero maps to zero. Falls back to the
// constant-time inversion when no random factor can be drawn.
Fe FeInvertBlinded(const Fe& a);

// a^−1 mod n for a plain integer a below n; zero maps to zero. The same fallback.
Limbs ScalarInvertBlinded(const Limbs& a);

// Both of the above at once, their divsteps interleaved: each inversion alone waits on
// the latency of its steps, so two side by side take about three quarters of the time.
void InvertBlindedPair(const Fe& z, const Limbs& a, Fe& z_inverse, Limbs& a_inverse);

}  // namespace keykit::curve::native
