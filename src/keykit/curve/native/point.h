// Points of the SM2 curve y² = x³ − 3x + b: Jacobian (X/Z², Y/Z³) and affine, all in
// Montgomery form. The point at infinity is any Jacobian point with Z = 0; affine
// points carry no infinity (callers track it beside them).
//
// Functions named ...Vartime branch on their inputs and are for public values only;
// all others take time independent of the coordinates.
#pragma once

#include "keykit/curve/native/field.h"

namespace keykit::curve::native {

// (X/Z², Y/Z³) in Montgomery form.
struct JacobianPoint {
  Fe x, y, z;
};

// (x, y) in Montgomery form, always a finite point.
struct AffineFe {
  Fe x, y;
};

// The point at infinity (all zero; any Z = 0 means infinity).
inline constexpr JacobianPoint kJacobianInfinity = {};

// mask ? a : b, coordinate by coordinate.
inline JacobianPoint JacobianSelect(u64 mask, const JacobianPoint& a, const JacobianPoint& b) {
  return {FeSelect(mask, a.x, b.x), FeSelect(mask, a.y, b.y), FeSelect(mask, a.z, b.z)};
}

// The affine point with Z = 1.
inline JacobianPoint FromAffine(const AffineFe& a) { return {a.x, a.y, kFeOne}; }

// 2·a with the a = −3 formulas (dbl-2001-b), returned as the equivalent point with
// coordinates scaled by λ = 1/2 (X/4, Y/8, Z/2): then Z3 = Y·Z, the 8β and 8γ² of the
// formulas become 2β and γ², and the only constant left is the 3/2 of α. Two fewer field
// sums than the unscaled result. Infinity stays infinity (Z3 = Y·Z).
// Inlined into the loops of verification, which spend most of their time here: through
// a call, the result comes back through memory and its copy into the accumulator stalls
// (16-byte loads of 8-byte stores).
// With `same`, a itself is written there with the result's Z, for co-Z sums: (β, γ², Y·Z)
// is a scaled by λ = Y, and the formulas have formed all three already.
[[gnu::always_inline]] inline JacobianPoint PointDoubleInline(const JacobianPoint& a,
                                                              JacobianPoint* same = nullptr) {
  const Fe delta = FeSqr(a.z);
  const Fe gamma = FeSqr(a.y);
  const Fe beta = FeMul(a.x, gamma);
  const Fe diff = FeSub(a.x, delta);
  const Fe alpha = FeMul(FeAdd(diff, FeHalf(diff)), FeAdd(a.x, delta));  // 3/2·(x − δ)(x + δ)
  const Fe gamma2 = FeSqr(gamma);
  JacobianPoint r;
  r.x = FeSub(FeSqr(alpha), FeDouble(beta));
  r.z = FeMul(a.y, a.z);
  r.y = FeSub(FeMul(alpha, FeSub(beta, r.x)), gamma2);
  if (same != nullptr) *same = {beta, gamma2, r.z};
  return r;
}

// PointDoubleInline, out of line.
JacobianPoint PointDouble(const JacobianPoint& a);

// 2·a, and a itself with the same Z in `same` (the start of a chain of co-Z sums).
JacobianPoint PointDoubleCoZ(const JacobianPoint& a, JacobianPoint& same);

// a + b for a and b that share one Z, both finite and b ≠ ±a (the caller proves it), by
// the co-Z formulas (5M + 2S against 12M + 4S for PointAdd); a is rewritten as the same
// point with the sum's Z, so that the next co-Z sum can add it again. `z_ratio` gets the
// sum's Z over the inputs' Z.
JacobianPoint PointAddCoZ(JacobianPoint& a, const JacobianPoint& b, Fe& z_ratio);

// a + b for any Jacobian inputs, complete: equal points, opposite points and infinity
// on either side are selected by masks, so the cost does not depend on which case holds.
JacobianPoint PointAdd(const JacobianPoint& a, const JacobianPoint& b);

// a += b for finite Jacobian a and affine b with b ≠ ±a (the caller proves both), with no
// case selection at all (8M + 3S): the comb's additions, whose operands are never infinite
// or equal. Inlined into the comb loop with the sum written over a: through a call the sum
// came back through memory, and its copy into the accumulator stalled on 16-byte loads of
// 8-byte stores.
[[gnu::always_inline]] inline void PointAddMixedDistinctInPlace(JacobianPoint& a,
                                                                const AffineFe& b) {
  const Fe z1z1 = FeSqr(a.z);
  const Fe h = FeSub(FeMul(b.x, z1z1), a.x);
  const Fe r = FeSub(FeMul(FeMul(b.y, a.z), z1z1), a.y);
  const Fe hh = FeSqr(h);
  const Fe hhh = FeMul(hh, h);
  const Fe v = FeMul(a.x, hh);
  const Fe y_hhh = FeMul(a.y, hhh);
  a.z = FeMul(a.z, h);
  a.x = FeSub(FeSub(FeSqr(r), hhh), FeDouble(v));
  a.y = FeSub(FeMul(r, FeSub(v, a.x)), y_hhh);
}

// Variable-time sum for public points (verification).
JacobianPoint PointAddMixedVartime(const JacobianPoint& a, const AffineFe& b);

// Affine coordinates of a, by a constant-time inversion of Z; `infinity` is set (and
// the coordinates are zero) when Z = 0.
AffineFe ToAffine(const JacobianPoint& a, u64& infinity_mask);

// Affine coordinates of `count` finite points (Z ≠ 0) with one shared inversion
// (Montgomery's trick: 3 products per point instead of an inversion each).
void BatchToAffine(const JacobianPoint* in, AffineFe* out, int count);

// y² = x³ − 3x + b for Montgomery-form coordinates.
bool OnCurve(const AffineFe& a);

}  // namespace keykit::curve::native
