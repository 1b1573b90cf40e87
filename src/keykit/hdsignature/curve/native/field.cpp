#include "keykit/hdsignature/curve/native/field.h"

namespace hdsignature::curve::native {

// p − 2 = (31 ones) 0 (128 ones) (32 zeros) (32 ones) (30 ones) 0 1, top bit first.
Fe FeInvert(const Fe& a) {
  Fe x2 = FeMul(FeSqr(a), a);
  Fe x3 = FeMul(FeSqr(x2), a);
  Fe x6 = FeMul(FeSqrN(x3, 3), x3);
  Fe x12 = FeMul(FeSqrN(x6, 6), x6);
  Fe x24 = FeMul(FeSqrN(x12, 12), x12);
  Fe x30 = FeMul(FeSqrN(x24, 6), x6);
  Fe x31 = FeMul(FeSqr(x30), a);
  Fe x32 = FeMul(FeSqr(x31), a);
  Fe t = FeSqr(x31);  // 31 ones, then the 0
  for (int i = 0; i < 4; ++i) t = FeMul(FeSqrN(t, 32), x32);  // 128 ones
  t = FeSqrN(t, 32);                                         // 32 zeros
  t = FeMul(FeSqrN(t, 32), x32);
  t = FeMul(FeSqrN(t, 30), x30);
  t = FeMul(FeSqrN(t, 2), a);  // "01"
  return t;
}

}  // namespace hdsignature::curve::native
