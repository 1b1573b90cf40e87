#include "keykit/hdsignature/curve/native/scalar.h"

namespace hdsignature::curve::native {
namespace {

constexpr Limbs ExponentNMinus2() {
  Limbs e{};
  Sub256(e, kGroupOrder, Limbs{2, 0, 0, 0});
  return e;
}
constexpr Limbs kExponent = ExponentNMinus2();

}  // namespace

Limbs ScalarInvertLimbs(const Limbs& a) {
  // Powers a^0 … a^15 in Montgomery form. The exponent is a public constant, so
  // indexing by its nibbles reveals nothing about a.
  Limbs pow[16];
  pow[0] = Fn::kOne;
  pow[1] = Fn::MulFast(a, Fn::kR2);
  for (int i = 2; i < 16; ++i) pow[i] = Fn::MulFast(pow[i - 1], pow[1]);
  Limbs acc = Fn::kOne;
  for (int nib = 63; nib >= 0; --nib) {
    if (nib != 63) {
      for (int s = 0; s < 4; ++s) acc = Fn::MulFast(acc, acc);
    }
    unsigned digit = static_cast<unsigned>(kExponent[nib / 16] >> ((nib % 16) * 4)) & 15;
    if (digit != 0) acc = Fn::MulFast(acc, pow[digit]);
  }
  return Fn::MulFast(acc, Limbs{1, 0, 0, 0});
}

}  // namespace hdsignature::curve::native
