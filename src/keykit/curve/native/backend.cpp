// The native backend: the operations of curve.h on the field, scalar and point code of
// this folder. Conversions between interface bytes and limbs happen only here.
#include "keykit/curve/backends.h"

#include "keykit/curve/native/blinded_inverse.h"
#include "keykit/curve/native/point.h"
#include "keykit/curve/native/scalar.h"
#include "keykit/curve/native/scalar_mul.h"

namespace keykit::curve::native_backend {
namespace {

using native::AffineFe;
using native::Fe;
using native::JacobianPoint;
using native::Limbs;

Limbs FromU256(const U256& a) { return native::LimbsFromBytes(a.data()); }

U256 ToU256(const Limbs& a) {
  U256 r;
  native::LimbsToBytes(a, r.data());
  return r;
}

// Scalar bytes reduced below n.
Limbs ReducedScalar(const U256& a) { return native::ScalarReduceLimbs(FromU256(a)); }

// Coordinates of a finite interface point in Montgomery form; callers have checked
// (or been promised) that they are below p.
AffineFe ToInternal(const AffinePoint& p) {
  return {native::FeFromInt(FromU256(p.x)), native::FeFromInt(FromU256(p.y))};
}

// The affine point of j from zinv = Z^−1 (zero for Z = 0, infinity, which zeroes the
// coordinates too).
AffinePoint ToInterface(const JacobianPoint& j, const Fe& zinv) {
  const Fe zinv2 = native::FeSqr(zinv);
  AffinePoint r;
  r.x = ToU256(native::FeToInt(native::FeMul(j.x, zinv2)));
  r.y = ToU256(native::FeToInt(native::FeMul(j.y, native::FeMul(zinv2, zinv))));
  r.infinity = native::FeIsZeroMask(j.z) != 0;
  return r;
}

// Z derives from the secret scalar of MulBase and Mul, so it is inverted blinded.
AffinePoint ToInterface(const JacobianPoint& j) {
  return ToInterface(j, native::FeInvertBlinded(j.z));
}

JacobianPoint ToJacobian(const AffinePoint& p) {
  if (p.infinity) return native::kJacobianInfinity;
  return native::FromAffine(ToInternal(p));
}

// The limbs of a prepared point's table: x then y of each entry, in Montgomery form.
constexpr std::size_t kPreparedLimbs = native::kPreparedEntries * 8;

// Whether the finite sum's x coordinate, taken modulo n, equals x_mod_n (below n).
bool XEqualsModN(const JacobianPoint& sum, const U256& x_mod_n) {
  if (native::FeIsZeroMask(sum.z)) return false;
  // x = X/Z² lies below p < 2n, so x mod n = v means x = v or x = v + n: compare X with
  // v·Z² (and (v + n)·Z² when that is still below p) instead of inverting Z.
  const Fe z2 = native::FeSqr(sum.z);
  const Limbs v = FromU256(x_mod_n);
  if (native::FeMul(native::FeFromInt(v), z2) == sum.x) return true;
  Limbs v_plus_n{};
  if (native::Add256(v_plus_n, v, native::kGroupOrder) != 0 ||
      !native::LessVartime(v_plus_n, native::kFieldPrime)) {
    return false;
  }
  return native::FeMul(native::FeFromInt(v_plus_n), z2) == sum.x;
}

}  // namespace

AffinePoint MulBase(const U256& k) {
  return ToInterface(native::MulBaseJacobian(ReducedScalar(k)));
}

bool MulBaseXAndInverse(const U256& k, const U256& a, U256& kg_x, U256& a_inverse) {
  const JacobianPoint j = native::MulBaseJacobian(ReducedScalar(k));
  const Limbs reduced = ReducedScalar(a);
  Fe zinv;
  Limbs inverse;
  native::InvertBlindedPair(j.z, reduced, zinv, inverse);  // zero for a ≡ 0
  kg_x = ToU256(native::FeToInt(native::FeMul(j.x, native::FeSqr(zinv))));  // zero for Z = 0
  a_inverse = ToU256(inverse);
  return native::IsZeroMask(reduced) == 0;
}

AffinePoint Mul(const AffinePoint& p, const U256& k) {
  if (p.infinity) return AffinePoint{.infinity = true};
  return ToInterface(native::MulJacobian(ToInternal(p), ReducedScalar(k)));
}

AffinePoint Add(const AffinePoint& a, const AffinePoint& b) {
  return ToInterface(native::PointAdd(ToJacobian(a), ToJacobian(b)));
}

AffinePoint MulBaseAdd(const U256& k, const AffinePoint& p) {
  return ToInterface(native::PointAdd(native::MulBaseJacobian(ReducedScalar(k)), ToJacobian(p)));
}

std::vector<AffinePoint> MulBaseAddMany(std::span<const U256> ks, const AffinePoint& p) {
  const JacobianPoint jp = ToJacobian(p);
  std::vector<JacobianPoint> sums;
  sums.reserve(ks.size());
  bool all_finite = true;
  for (const U256& k : ks) {
    sums.push_back(native::PointAdd(native::MulBaseJacobian(ReducedScalar(k)), jp));
    all_finite = all_finite && native::FeIsZeroMask(sums.back().z) == 0;
  }
  std::vector<AffinePoint> out(ks.size());
  if (!all_finite) {
    // A sum at infinity (k ≡ −log P) has no inverse to share: each on its own.
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = ToInterface(sums[i]);
    return out;
  }
  std::vector<AffineFe> affine(sums.size());
  native::BatchToAffine(sums.data(), affine.data(), static_cast<int>(sums.size()));
  for (std::size_t i = 0; i < affine.size(); ++i) {
    out[i].x = ToU256(native::FeToInt(affine[i].x));
    out[i].y = ToU256(native::FeToInt(affine[i].y));
  }
  return out;
}

AffinePoint DoubleMulVartime(const U256& a, const AffinePoint& p, const U256& b) {
  if (p.infinity) return MulBase(a);
  return ToInterface(
      native::DoubleMulVartimeJacobian(ReducedScalar(a), ToInternal(p), ReducedScalar(b)));
}

bool DoubleMulXEqualsVartime(const U256& a, const AffinePoint& p, const U256& b,
                             const U256& x_mod_n) {
  if (p.infinity) {
    const AffinePoint sum = MulBase(a);
    return !sum.infinity && ScalarReduce(sum.x) == x_mod_n;
  }
  return XEqualsModN(
      native::DoubleMulVartimeJacobian(ReducedScalar(a), ToInternal(p), ReducedScalar(b)), x_mod_n);
}

PreparedPoint PreparePoint(const AffinePoint& p) {
  PreparedPoint prepared{p, {}};
  if (p.infinity) return prepared;
  AffineFe table[native::kPreparedEntries];
  native::PreparePointTable(ToInternal(p), table);
  prepared.multiples.reserve(kPreparedLimbs);
  for (const AffineFe& entry : table) {
    prepared.multiples.insert(prepared.multiples.end(), entry.x.v.begin(), entry.x.v.end());
    prepared.multiples.insert(prepared.multiples.end(), entry.y.v.begin(), entry.y.v.end());
  }
  return prepared;
}

bool DoubleMulXEqualsVartime(const U256& a, const PreparedPoint& p, const U256& b,
                             const U256& x_mod_n) {
  if (p.multiples.size() != kPreparedLimbs) {
    return native_backend::DoubleMulXEqualsVartime(a, p.point, b, x_mod_n);
  }
  AffineFe table[native::kPreparedEntries];
  for (int e = 0; e < native::kPreparedEntries; ++e) {
    const std::uint64_t* limbs = p.multiples.data() + 8 * e;
    for (int l = 0; l < 4; ++l) {
      table[e].x.v[l] = limbs[l];
      table[e].y.v[l] = limbs[4 + l];
    }
  }
  return XEqualsModN(
      native::DoubleMulPreparedVartimeJacobian(ReducedScalar(a), table, ReducedScalar(b)), x_mod_n);
}

bool IsOnCurve(const AffinePoint& p) {
  if (p.infinity) return false;
  Limbs x = FromU256(p.x);
  Limbs y = FromU256(p.y);
  if (!native::LessVartime(x, native::kFieldPrime) ||
      !native::LessVartime(y, native::kFieldPrime)) {
    return false;
  }
  return native::OnCurve({native::FeFromInt(x), native::FeFromInt(y)});
}

U256 ScalarReduce(const U256& a) { return ToU256(ReducedScalar(a)); }

U256 ScalarAdd(const U256& a, const U256& b) {
  return ToU256(native::ScalarAddLimbs(ReducedScalar(a), ReducedScalar(b)));
}

U256 ScalarSub(const U256& a, const U256& b) {
  return ToU256(native::ScalarSubLimbs(ReducedScalar(a), ReducedScalar(b)));
}

U256 ScalarMul(const U256& a, const U256& b) {
  return ToU256(native::ScalarMulLimbs(ReducedScalar(a), ReducedScalar(b)));
}

bool ScalarInverse(const U256& a, U256& out) {
  Limbs r = ReducedScalar(a);
  out = ToU256(native::ScalarInvertBlinded(r));  // zero for a ≡ 0
  return native::IsZeroMask(r) == 0;
}

bool ScalarIsZero(const U256& a) { return native::IsZeroMask(ReducedScalar(a)) != 0; }

bool ScalarIsBelowOrder(const U256& a) {
  return native::LessVartime(FromU256(a), native::kGroupOrder);
}

}  // namespace keykit::curve::native_backend
