#include "keykit/curve/native/point.h"

namespace keykit::curve::native {

JacobianPoint PointDouble(const JacobianPoint& a) { return PointDoubleInline(a); }

JacobianPoint PointDoubleCoZ(const JacobianPoint& a, JacobianPoint& same) {
  return PointDoubleInline(a, &same);
}

// With H = x_b − x_a and R = y_b − y_a, the sum of the textbook formulas for equal Z is
// (R² − H³ − 2·x_a·H², R·(x_a·H² − x3) − y_a·H³, Z·H), and a scaled by H is
// (x_a·H², y_a·H³, Z·H). Here dx = −H and dy = −R are formed instead: C = H², W1 = x_a·C,
// W2 = x_b·C and W1 − W2 = −H³, which scales both results by −1 more (Y and Z negated),
// an equivalent representation.
JacobianPoint PointAddCoZ(JacobianPoint& a, const JacobianPoint& b, Fe& z_ratio) {
  const Fe dx = FeSub(a.x, b.x);
  const Fe dy = FeSub(a.y, b.y);
  const Fe c = FeSqr(dx);
  const Fe w1 = FeMul(a.x, c);
  const Fe w2 = FeMul(b.x, c);
  const Fe a1 = FeMul(a.y, FeSub(w1, w2));
  JacobianPoint r;
  r.x = FeSub(FeSub(FeSqr(dy), w1), w2);
  r.y = FeSub(FeMul(dy, FeSub(w1, r.x)), a1);
  r.z = FeMul(a.z, dx);
  a = {w1, a1, r.z};
  z_ratio = dx;
  return r;
}

namespace {

// Intermediate values of a + b shared by the constant-time and the variable-time sums.
struct AddParts {
  JacobianPoint sum;  // valid unless h = 0
  Fe h, r;  // h = 0 and r = 0: a = b; h = 0 and r ≠ 0: a = −b
};

// a + b for Jacobian inputs, both finite (12M + 4S).
AddParts AddGeneric(const JacobianPoint& a, const JacobianPoint& b) {
  Fe z1z1 = FeSqr(a.z);
  Fe z2z2 = FeSqr(b.z);
  Fe u1 = FeMul(a.x, z2z2);
  Fe u2 = FeMul(b.x, z1z1);
  Fe s1 = FeMul(FeMul(a.y, b.z), z2z2);
  Fe s2 = FeMul(FeMul(b.y, a.z), z1z1);
  AddParts p;
  p.h = FeSub(u2, u1);
  p.r = FeSub(s2, s1);
  Fe hh = FeSqr(p.h);
  Fe hhh = FeMul(hh, p.h);
  Fe v = FeMul(u1, hh);
  p.sum.x = FeSub(FeSub(FeSqr(p.r), hhh), FeDouble(v));
  p.sum.y = FeSub(FeMul(p.r, FeSub(v, p.sum.x)), FeMul(s1, hhh));
  p.sum.z = FeMul(FeMul(a.z, b.z), p.h);
  return p;
}

// a + b for Jacobian a (finite) and affine b (8M + 3S).
AddParts AddMixedGeneric(const JacobianPoint& a, const AffineFe& b) {
  Fe z1z1 = FeSqr(a.z);
  Fe u2 = FeMul(b.x, z1z1);
  Fe s2 = FeMul(FeMul(b.y, a.z), z1z1);
  AddParts p;
  p.h = FeSub(u2, a.x);
  p.r = FeSub(s2, a.y);
  Fe hh = FeSqr(p.h);
  Fe hhh = FeMul(hh, p.h);
  Fe v = FeMul(a.x, hh);
  p.sum.x = FeSub(FeSub(FeSqr(p.r), hhh), FeDouble(v));
  p.sum.y = FeSub(FeMul(p.r, FeSub(v, p.sum.x)), FeMul(a.y, hhh));
  p.sum.z = FeMul(a.z, p.h);
  return p;
}

}  // namespace

// a + b for any Jacobian inputs, complete: equal points, opposite points and infinity
// on either side are selected by masks, so the cost does not depend on which case holds.
JacobianPoint PointAdd(const JacobianPoint& a, const JacobianPoint& b) {
  AddParts p = AddGeneric(a, b);
  JacobianPoint dbl = PointDouble(a);
  u64 a_inf = FeIsZeroMask(a.z);
  u64 b_inf = FeIsZeroMask(b.z);
  u64 same = FeIsZeroMask(p.h) & FeIsZeroMask(p.r) & ~a_inf & ~b_inf;
  JacobianPoint r = JacobianSelect(same, dbl, p.sum);  // a = −b gives Z3 = 0 already
  r = JacobianSelect(a_inf, b, r);
  return JacobianSelect(b_inf, a, r);
}

// Variable-time sum for public points (verification).
JacobianPoint PointAddMixedVartime(const JacobianPoint& a, const AffineFe& b) {
  if (FeIsZeroMask(a.z)) return FromAffine(b);
  AddParts p = AddMixedGeneric(a, b);
  if (FeIsZeroMask(p.h)) return FeIsZeroMask(p.r) ? PointDouble(a) : kJacobianInfinity;
  return p.sum;
}

AffineFe ToAffine(const JacobianPoint& a, u64& infinity_mask) {
  Fe zinv = FeInvert(a.z);  // zero for Z = 0, which zeroes the coordinates too
  Fe zinv2 = FeSqr(zinv);
  infinity_mask = FeIsZeroMask(a.z);
  return {FeMul(a.x, zinv2), FeMul(a.y, FeMul(zinv2, zinv))};
}

void BatchToAffine(const JacobianPoint* in, AffineFe* out, int count) {
  if (count <= 0) return;
  // Prefix products z0·…·zi, kept in out[i].x until the inverses overwrite them.
  out[0].x = in[0].z;
  for (int i = 1; i < count; ++i) out[i].x = FeMul(out[i - 1].x, in[i].z);
  Fe inv = FeInvert(out[count - 1].x);  // (z0·…·z_last)^−1
  for (int i = count - 1; i >= 0; --i) {
    Fe zinv = i > 0 ? FeMul(inv, out[i - 1].x) : inv;
    if (i > 0) inv = FeMul(inv, in[i].z);
    Fe zinv2 = FeSqr(zinv);
    out[i] = {FeMul(in[i].x, zinv2), FeMul(in[i].y, FeMul(zinv2, zinv))};
  }
}

bool OnCurve(const AffineFe& a) {
  Fe rhs = FeMul(FeSqr(a.x), a.x);
  Fe three_x = FeAdd(FeDouble(a.x), a.x);
  rhs = FeAdd(FeSub(rhs, three_x), kCurveB);
  return FeEqualMask(FeSqr(a.y), rhs) != 0;
}

}  // namespace keykit::curve::native
