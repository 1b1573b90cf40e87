#include "keykit/curve/native/scalar_mul.h"

#include "keykit/curve/native/base_table.h"
#include "keykit/curve/native/recode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keykit::curve::native {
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
#if defined(__SSE2__)
  // The scan is a fifth of a base multiplication; comparing the index in vector lanes
  // halves its instruction count against a scalar mask per entry.
  const __m128i want = _mm_set1_epi32(static_cast<int>(d.abs));  // |d| ≤ 32
  const __m128i one = _mm_set1_epi32(1);
  __m128i index = _mm_setzero_si128();
  __m128i acc[4] = {index, index, index, index};
  const auto* entries = reinterpret_cast<const __m128i*>(kBaseTable[window]);
  for (int j = 0; j < kBaseEntries; ++j) {
    index = _mm_add_epi32(index, one);
    const __m128i mask = _mm_cmpeq_epi32(index, want);
    for (int l = 0; l < 4; ++l) {
      acc[l] = _mm_or_si128(acc[l], _mm_and_si128(mask, _mm_load_si128(entries + 4 * j + l)));
    }
  }
  for (int l = 0; l < 4; ++l) _mm_storeu_si128(reinterpret_cast<__m128i*>(limbs + 2 * l), acc[l]);
#else
  const std::uint64_t(*entries)[8] = kBaseTable[window];
  for (int j = 0; j < kBaseEntries; ++j) {
    u64 mask = SmallEqualMask(d.abs, static_cast<u64>(j + 1));
    for (int l = 0; l < 8; ++l) limbs[l] |= entries[j][l] & mask;
  }
#endif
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

// ±(|digit|)·P from a table of odd multiples, for a non-zero width-w NAF digit.
inline AffineFe OddEntryVartime(const AffineFe* odd, int digit) {
  AffineFe r = odd[((digit < 0 ? -digit : digit) - 1) / 2];
  if (digit < 0) r.y = FeNeg(r.y);
  return r;
}

// ±(|digit|)·G from the build-time odd multiples, for a non-zero width-12 NAF digit.
inline AffineFe BaseOddEntryVartime(int digit) {
  const std::uint64_t* e = kBaseOddMultiples[((digit < 0 ? -digit : digit) - 1) / 2];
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
  // (2j + 1)·P for j = 0 … 7, made affine with one shared inversion so that the loop
  // adds them with the mixed formula (11 products instead of 16).
  constexpr int kPointNafBits = 5;
  constexpr int kPointOddEntries = 1 << (kPointNafBits - 2);
  JacobianPoint odd_jacobian[kPointOddEntries];
  odd_jacobian[0] = FromAffine(p);
  const JacobianPoint p2 = PointDouble(odd_jacobian[0]);
  for (int j = 1; j < kPointOddEntries; ++j) {
    odd_jacobian[j] = PointAddVartime(odd_jacobian[j - 1], p2);
  }
  AffineFe odd_p[kPointOddEntries];
  BatchToAffine(odd_jacobian, odd_p, kPointOddEntries);

  // One doubling chain serves both scalars (Shamir's trick).
  int naf_a[258], naf_b[258];
  int top_a = RecodeWnafVartime<kBaseNafBits>(a, naf_a);
  int top_b = RecodeWnafVartime<kPointNafBits>(b, naf_b);
  JacobianPoint acc = kJacobianInfinity;
  for (int i = (top_a > top_b ? top_a : top_b) - 1; i >= 0; --i) {
    acc = PointDouble(acc);
    if (naf_b[i] != 0) acc = PointAddMixedVartime(acc, OddEntryVartime(odd_p, naf_b[i]));
    if (naf_a[i] != 0) acc = PointAddMixedVartime(acc, BaseOddEntryVartime(naf_a[i]));
  }
  return acc;
}

void PreparePointTable(const AffineFe& p, AffineFe (&table)[kPreparedEntries]) {
  JacobianPoint jacobian[kPreparedEntries];
  JacobianPoint chunk_base = FromAffine(p);  // 2^(65c)·P
  for (int c = 0; c < kPreparedChunks; ++c) {
    JacobianPoint* odd = jacobian + c * kPreparedOddEntries;
    const JacobianPoint twice = PointDouble(chunk_base);
    odd[0] = chunk_base;
    for (int j = 1; j < kPreparedOddEntries; ++j) odd[j] = PointAddVartime(odd[j - 1], twice);
    for (int d = 0; d < kPreparedChunkBits; ++d) chunk_base = PointDouble(chunk_base);
  }
  BatchToAffine(jacobian, table, kPreparedEntries);
}

JacobianPoint DoubleMulPreparedVartimeJacobian(const Limbs& a, const AffineFe* table, const Limbs& b) {
  static_assert(kPreparedChunks * kPreparedChunkBits >= 258);
  int naf_b[258];
  const int top_b = RecodeWnafVartime<kPreparedNafBits>(b, naf_b);
  JacobianPoint acc = kJacobianInfinity;
  for (int i = kPreparedChunkBits - 1; i >= 0; --i) {
    acc = PointDouble(acc);
    for (int c = 0; c < kPreparedChunks; ++c) {
      const int pos = c * kPreparedChunkBits + i;
      if (pos >= top_b || naf_b[pos] == 0) continue;
      acc = PointAddMixedVartime(acc, OddEntryVartime(table + c * kPreparedOddEntries, naf_b[pos]));
    }
  }
  // a·G: each signed 6-bit window of a picks its comb entry directly (a is public).
  SignedDigit digits[kBaseWindows];
  RecodeSignedWindows<kBaseWindowBits, kBaseWindows>(a, digits);
  for (int i = 0; i < kBaseWindows; ++i) {
    if (digits[i].abs == 0) continue;
    const std::uint64_t* e = kBaseTable[i][digits[i].abs - 1];
    AffineFe entry;
    for (int l = 0; l < 4; ++l) {
      entry.x.v[l] = e[l];
      entry.y.v[l] = e[4 + l];
    }
    if (digits[i].neg_mask != 0) entry.y = FeNeg(entry.y);
    acc = PointAddMixedVartime(acc, entry);
  }
  return acc;
}

}  // namespace keykit::curve::native
