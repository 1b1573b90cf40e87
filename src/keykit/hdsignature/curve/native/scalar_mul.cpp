#include "keykit/hdsignature/curve/native/scalar_mul.h"

#include "keykit/hdsignature/curve/native/base_table.h"
#include "keykit/hdsignature/curve/native/recode.h"

namespace hdsignature::curve::native {
namespace {

// Equality mask of two small public-or-secret integers, without branches.
inline u64 SmallEqualMask(u64 a, u64 b) {
  u64 d = a ^ b;
  return MaskFromBit(1 ^ ((d | (0 - d)) >> 63));
}

// ±(|d|)·2^(6·window)·G from the comb table, reading every entry of the window so
// that the memory access pattern does not depend on the digit. |d| = 0 gives zeros.
inline AffineFe LookupBase(int window, const SignedDigit& d) {
  u64 limbs[8] = {};
  const std::uint64_t(*entries)[8] = kBaseTable[window];
  for (int j = 0; j < kBaseEntries; ++j) {
    u64 mask = SmallEqualMask(d.abs, static_cast<u64>(j + 1));
    for (int l = 0; l < 8; ++l) limbs[l] |= entries[j][l] & mask;
  }
  AffineFe r;
  for (int l = 0; l < 4; ++l) {
    r.x.v[l] = limbs[l];
    r.y.v[l] = limbs[4 + l];
  }
  r.y = FeSelect(d.neg_mask, FeNeg(r.y), r.y);
  return r;
}

constexpr int kVarWindowBits = 5;
constexpr int kVarWindows = 52;  // 5·52 = 260 bits
constexpr int kVarEntries = 1 << (kVarWindowBits - 1);

inline JacobianPoint LookupVar(const JacobianPoint (&table)[kVarEntries], const SignedDigit& d) {
  JacobianPoint r = kJacobianInfinity;
  for (int j = 0; j < kVarEntries; ++j) {
    u64 mask = SmallEqualMask(d.abs, static_cast<u64>(j + 1));
    r = JacobianSelect(mask, table[j], r);
  }
  r.y = FeSelect(d.neg_mask, FeNeg(r.y), r.y);
  return r;
}

inline AffineFe BaseEntryVartime(int window, int digit) {
  const std::uint64_t* e = kBaseTable[window][(digit < 0 ? -digit : digit) - 1];
  AffineFe r;
  for (int l = 0; l < 4; ++l) {
    r.x.v[l] = e[l];
    r.y.v[l] = e[4 + l];
  }
  if (digit < 0) r.y = FeNeg(r.y);
  return r;
}

}  // namespace

JacobianPoint MulBaseJacobian(const Limbs& k) {
  SignedDigit digits[kBaseWindows];
  RecodeSignedWindows<kBaseWindowBits, kBaseWindows>(k, digits);
  // Windows are added from the lowest up, so before window i the sum is A·G with
  // |A| < 0.51·2^(6i) while the entry is d·2^(6i)·G with |d| ≥ 1: for k < n the two
  // can neither be equal nor opposite below the top window. Only that one pays for
  // the doubling case; infinity (a zero prefix or digit) is selected by masks.
  JacobianPoint acc = kJacobianInfinity;
  for (int i = 0; i < kBaseWindows - 1; ++i) {
    acc = PointAddMixedNoDouble(acc, LookupBase(i, digits[i]), IsZeroMask({digits[i].abs, 0, 0, 0}));
  }
  const int top = kBaseWindows - 1;
  return PointAddMixed(acc, LookupBase(top, digits[top]),
                             IsZeroMask({digits[top].abs, 0, 0, 0}));
}

JacobianPoint MulJacobian(const AffineFe& p, const Limbs& k) {
  JacobianPoint table[kVarEntries];  // j·P for j = 1 … 16
  table[0] = FromAffine(p);
  table[1] = PointDouble(table[0]);
  for (int j = 2; j < kVarEntries; ++j) table[j] = PointAdd(table[j - 1], table[0]);

  SignedDigit digits[kVarWindows];
  RecodeSignedWindows<kVarWindowBits, kVarWindows>(k, digits);
  JacobianPoint acc = LookupVar(table, digits[kVarWindows - 1]);
  for (int i = kVarWindows - 2; i >= 0; --i) {
    for (int d = 0; d < kVarWindowBits; ++d) acc = PointDouble(acc);
    acc = PointAdd(acc, LookupVar(table, digits[i]));
  }
  return acc;
}

JacobianPoint DoubleMulVartimeJacobian(const Limbs& a, const AffineFe& p, const Limbs& b) {
  JacobianPoint acc = kJacobianInfinity;

  int naf[258];
  int top = RecodeWnafVartime<5>(b, naf);
  if (top > 0) {
    JacobianPoint odd[8];  // (2j + 1)·P
    odd[0] = FromAffine(p);
    JacobianPoint p2 = PointDouble(odd[0]);
    for (int j = 1; j < 8; ++j) odd[j] = PointAddVartime(odd[j - 1], p2);
    for (int i = top - 1; i >= 0; --i) {
      acc = PointDouble(acc);
      int d = naf[i];
      if (d > 0) {
        acc = PointAddVartime(acc, odd[d / 2]);
      } else if (d < 0) {
        JacobianPoint neg = odd[-d / 2];
        neg.y = FeNeg(neg.y);
        acc = PointAddVartime(acc, neg);
      }
    }
  }

  // The comb needs no doublings, so a·G is simply added on top.
  SignedDigit digits[kBaseWindows];
  RecodeSignedWindows<kBaseWindowBits, kBaseWindows>(a, digits);
  for (int i = 0; i < kBaseWindows; ++i) {
    if (digits[i].abs == 0) continue;
    int d = static_cast<int>(digits[i].abs);
    acc = PointAddMixedVartime(acc, BaseEntryVartime(i, digits[i].neg_mask ? -d : d));
  }
  return acc;
}

}  // namespace hdsignature::curve::native
