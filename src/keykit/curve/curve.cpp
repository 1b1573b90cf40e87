// Forwards the curve interface to the backend chosen at build time (WALLETD_CURVE).
#include "keykit/curve/curve.h"

#include "keykit/curve/backends.h"
#include "keykit/curve/sm2_params.h"

namespace keykit::curve {
namespace {

#if defined(WALLETD_CURVE_NATIVE)
namespace backend = native_backend;
#else
namespace backend = openssl_backend;
#endif

}  // namespace

// These two return references to the constants in sm2_params.h without going through a backend, so
// both builds share the same values.
const U256& Order() { return kOrderN; }
const AffinePoint& Generator() { return kBasePoint; }

AffinePoint MulBase(const U256& k) { return backend::MulBase(k); }
bool MulBaseXAndInverse(const U256& k, const U256& a, U256& kg_x, U256& a_inverse) {
  return backend::MulBaseXAndInverse(k, a, kg_x, a_inverse);
}
AffinePoint Mul(const AffinePoint& p, const U256& k) { return backend::Mul(p, k); }
AffinePoint Add(const AffinePoint& a, const AffinePoint& b) { return backend::Add(a, b); }
AffinePoint MulBaseAdd(const U256& k, const AffinePoint& p) { return backend::MulBaseAdd(k, p); }
std::vector<AffinePoint> MulBaseAddMany(std::span<const U256> ks, const AffinePoint& p) {
  return backend::MulBaseAddMany(ks, p);
}
AffinePoint DoubleMulVartime(const U256& a, const AffinePoint& p, const U256& b) {
  return backend::DoubleMulVartime(a, p, b);
}
// x_mod_n must already be reduced: the native backend compares x with x_mod_n and with x_mod_n +
// n, so passing n + 1 could match x = n + 1, whose residue is 1.
bool DoubleMulXEqualsVartime(const U256& a, const AffinePoint& p, const U256& b,
                             const U256& x_mod_n) {
  return backend::DoubleMulXEqualsVartime(a, p, b, x_mod_n);
}
PreparedPoint PreparePoint(const AffinePoint& p) { return backend::PreparePoint(p); }
// The native backend checks only the size of p.multiples before using it in place of p.point, so
// the two must stay as PreparePoint returned them.
bool DoubleMulXEqualsVartime(const U256& a, const PreparedPoint& p, const U256& b,
                             const U256& x_mod_n) {
  return backend::DoubleMulXEqualsVartime(a, p, b, x_mod_n);
}
bool IsOnCurve(const AffinePoint& p) { return backend::IsOnCurve(p); }
std::optional<AffinePoint> DecompressPoint(bool y_odd, const U256& x) {
  // Named directly instead of through the backend alias, so a WALLETD_CURVE_NATIVE build still
  // needs the OpenSSL backend linked.
  return openssl_backend::DecompressPoint(y_odd, x);
}

U256 ScalarReduce(const U256& a) { return backend::ScalarReduce(a); }
U256 ScalarAdd(const U256& a, const U256& b) { return backend::ScalarAdd(a, b); }
U256 ScalarSub(const U256& a, const U256& b) { return backend::ScalarSub(a, b); }
U256 ScalarMul(const U256& a, const U256& b) { return backend::ScalarMul(a, b); }
bool ScalarInverse(const U256& a, U256& out) { return backend::ScalarInverse(a, out); }
bool ScalarIsZero(const U256& a) { return backend::ScalarIsZero(a); }
// Unlike ScalarIsZero, this does not reduce first: n is zero there but not below the order here,
// while 0 passes both, so requiring 1 to n − 1 takes both tests.
bool ScalarIsBelowOrder(const U256& a) { return backend::ScalarIsBelowOrder(a); }

}  // namespace keykit::curve
