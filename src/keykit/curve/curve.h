// Arithmetic on the SM2 curve and modulo its order n: the one interface through which
// everything above reaches elliptic-curve code. Two backends implement it (an OpenSSL
// one and a dedicated one); the build selects which one these functions use.
//
// Values cross the interface as 32-byte big-endian strings so that no backend type
// leaks upwards. Functions marked "secret" take constant time in that input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace keykit::curve {

using U256 = std::array<std::uint8_t, 32>;  // big-endian

struct AffinePoint {
  U256 x{};
  U256 y{};
  bool infinity = false;  // the point at infinity; x and y are zero then

  friend bool operator==(const AffinePoint&, const AffinePoint&) = default;
};

// The curve order n and the base point G.
const U256& Order();
const AffinePoint& Generator();

// k·G. k (secret) is any 256-bit value and is used modulo n; k ≡ 0 gives infinity.
AffinePoint MulBase(const U256& k);

// The x coordinate of k·G and a^-1 mod n at once, as MulBase and ScalarInverse give them:
// the first nonce of a signature with its key's (1 + d)^-1, whose two inversions the
// dedicated backend runs side by side. Only x, because r needs nothing else and y costs
// three field products more. k and a (secret) are any 256-bit values; `kg_x` is zero for
// k ≡ 0 (infinity). False (and `a_inverse` zero) when a ≡ 0 mod n, with `kg_x` set all
// the same.
bool MulBaseXAndInverse(const U256& k, const U256& a, U256& kg_x, U256& a_inverse);

// k·P. k (secret) is used modulo n; P must be on the curve (see IsOnCurve).
AffinePoint Mul(const AffinePoint& p, const U256& k);

// a + b, including a = b, a = -b and either one infinity. Points must be on the curve.
AffinePoint Add(const AffinePoint& a, const AffinePoint& b);

// k·G + P with one conversion to affine coordinates, where MulBase and Add take two: the
// public child step of HD keys. k (secret) as for MulBase; P must be on the curve or infinity.
AffinePoint MulBaseAdd(const U256& k, const AffinePoint& p);

// MulBaseAdd for each of `ks`, in order, with one shared inversion for the conversions to
// affine coordinates (3 products per point instead of an inversion each): a range of public
// child steps below one parent.
std::vector<AffinePoint> MulBaseAddMany(std::span<const U256> ks, const AffinePoint& p);

// a·G + b·P, for public a, b and P only (signature verification): variable time.
AffinePoint DoubleMulVartime(const U256& a, const AffinePoint& p, const U256& b);

// Whether a·G + b·P is finite and its x coordinate, taken modulo n, equals x_mod_n (below
// n): the last step of signature verification, which needs no affine conversion.
// Public inputs only: variable time.
bool DoubleMulXEqualsVartime(const U256& a, const AffinePoint& p, const U256& b,
                             const U256& x_mod_n);

// A public point P with multiples of it computed once, for many verifications by one key:
// DoubleMulXEqualsVartime on it costs about half as much. What `multiples` holds belongs
// to the backend (nothing, for one that gains nothing).
struct PreparedPoint {
  AffinePoint point;
  std::vector<std::uint64_t> multiples;
};

// P prepared for DoubleMulXEqualsVartime. P (public) must be on the curve or infinity.
PreparedPoint PreparePoint(const AffinePoint& p);

// DoubleMulXEqualsVartime(a, p.point, b, x_mod_n), with the same answer.
bool DoubleMulXEqualsVartime(const U256& a, const PreparedPoint& p, const U256& b,
                             const U256& x_mod_n);

// True when x and y are below the field prime and (x, y) satisfies the curve equation.
bool IsOnCurve(const AffinePoint& p);

// The point with x coordinate `x` and y of the parity `y_odd`: the decoding of a
// compressed point (02 or 03 ‖ x). Absent when x is not below p or no such point exists.
// Public inputs only; computed by OpenSSL in either build.
std::optional<AffinePoint> DecompressPoint(bool y_odd, const U256& x);

// Scalars modulo n. Inputs may be any 256-bit value unless stated; results are below n.
U256 ScalarReduce(const U256& a);
U256 ScalarAdd(const U256& a, const U256& b);
U256 ScalarSub(const U256& a, const U256& b);
U256 ScalarMul(const U256& a, const U256& b);  // secret-safe
// a^-1 mod n in time independent of a; false (and `out` zero) when a ≡ 0 mod n.
bool ScalarInverse(const U256& a, U256& out);
bool ScalarIsZero(const U256& a);  // a ≡ 0 mod n
bool ScalarIsBelowOrder(const U256& a);  // 0 <= a < n, as a plain integer

}  // namespace keykit::curve
