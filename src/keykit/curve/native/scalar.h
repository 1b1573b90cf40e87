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

// Any 256-bit integer reduced below n (on the carry intrinsics: every scalar operation
// of a signature reduces its inputs first).
inline Limbs ScalarReduceLimbs(const Limbs& a) {
  return FinalSubtract(a[0], a[1], a[2], a[3], 0, kGroupOrder);
}

// Sums, differences and products of values below n; results below n.
inline Limbs ScalarAddLimbs(const Limbs& a, const Limbs& b) {
  u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0;
  unsigned char c = AddCarry(0, a[0], b[0], t0);
  c = AddCarry(c, a[1], b[1], t1);
  c = AddCarry(c, a[2], b[2], t2);
  c = AddCarry(c, a[3], b[3], t3);
  return FinalSubtract(t0, t1, t2, t3, c, kGroupOrder);
}
inline Limbs ScalarSubLimbs(const Limbs& a, const Limbs& b) { return Fn::Sub(a, b); }
inline Limbs ScalarMulLimbs(const Limbs& a, const Limbs& b) {
  return Fn::MulFast(Fn::MulFast(a, b), Fn::kR2);
}

// a^−1 mod n for a below n (constant time, by divsteps); zero maps to zero.
Limbs ScalarInvertLimbs(const Limbs& a);

}  // namespace keykit::curve::native
