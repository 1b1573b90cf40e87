// Integers modulo the SM2 group order n, as plain (not Montgomery) limbs below n.
// Every function here takes time independent of its operands' values.
#pragma once

#include "keykit/curve/native/mont.h"

namespace keykit::curve::native {

struct OrderModulus {
  static constexpr Limbs kModulus = {0x53BBF40939D54123ull, 0x7203DF6B21C6052Bull,
                                     0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFEFFFFFFFFull};
};
using Fn = Mont<OrderModulus>;

inline constexpr Limbs kGroupOrder = OrderModulus::kModulus;

// Any 256-bit integer reduced below n.
inline Limbs ScalarReduceLimbs(const Limbs& a) { return Fn::ReduceOnce(a); }

// Sums, differences and products of values below n; results below n.
inline Limbs ScalarAddLimbs(const Limbs& a, const Limbs& b) { return Fn::Add(a, b); }
inline Limbs ScalarSubLimbs(const Limbs& a, const Limbs& b) { return Fn::Sub(a, b); }
inline Limbs ScalarMulLimbs(const Limbs& a, const Limbs& b) {
  return Fn::MulFast(Fn::MulFast(a, b), Fn::kR2);
}

// a^−1 mod n for a below n (constant time, by divsteps); zero maps to zero.
Limbs ScalarInvertLimbs(const Limbs& a);

}  // namespace keykit::curve::native
