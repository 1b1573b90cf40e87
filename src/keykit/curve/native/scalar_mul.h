// Scalar multiplication on the SM2 curve: fixed-base comb, variable point, and the
// double multiplication of verification. Scalars are plain limbs below n.
#pragma once

#include "keykit/curve/native/point.h"

namespace keykit::curve::native {

// k·G in constant time, by a fixed-base comb (base_table.h): 36 mixed additions with the
// AVX-512 scan, 42 with the SSE scan, no doublings.
JacobianPoint MulBaseJacobian(const Limbs& k);

// The comb's constant-time table scans: kDefault (SSE on x86-64, else portable) runs on
// every processor, kAvx512 where the processor has AVX-512F and DQ, and MulBaseJacobian
// takes it there.
enum class BaseScan { kDefault, kAvx512 };
[[nodiscard]] bool BaseScanAvailable(BaseScan scan);

// Entry `index` of comb window `window` through `scan`, which must be available: x limbs
// 0–3, y limbs 4–7, as the scan's table holds them (kWideBaseTable for kAvx512, kBaseTable
// otherwise). For tests.
void ScanBaseWindow(BaseScan scan, int window, u64 index, u64 (&limbs)[8]);

// MulBaseJacobian through `scan`, which must be available. For tests.
JacobianPoint MulBaseJacobianWith(BaseScan scan, const Limbs& k);

// k·P in constant time for a finite point P on the curve (signed 5-bit windows).
JacobianPoint MulJacobian(const AffineFe& p, const Limbs& k);

// a·G + b·P in variable time (public inputs only): width-5 NAF of b over affine odd
// multiples of P and width-12 NAF of a over the build-time odd multiples of G, sharing
// one chain of doublings.
JacobianPoint DoubleMulVartimeJacobian(const Limbs& a, const AffineFe& p, const Limbs& b);

// Odd multiples of 2^(65c)·P for the four chunks c of a 260-position NAF, so that a·G + b·P
// takes 65 doublings instead of 256: entry (c, j) = (2j + 1)·2^(65c)·P, affine.
inline constexpr int kPreparedChunks = 4;
inline constexpr int kPreparedChunkBits = 65;
inline constexpr int kPreparedNafBits = 6;
inline constexpr int kPreparedOddEntries = 1 << (kPreparedNafBits - 2);
inline constexpr int kPreparedEntries = kPreparedChunks * kPreparedOddEntries;

// The table of p (finite, on the curve), in variable time (public points only).
void PreparePointTable(const AffineFe& p, AffineFe (&table)[kPreparedEntries]);

// a·G + b·P in variable time from P's table: the width-6 NAF of b split into four chunks
// that share 65 doublings, and a·G by the comb over kBaseTable without doublings.
JacobianPoint DoubleMulPreparedVartimeJacobian(const Limbs& a, const AffineFe* table,
                                               const Limbs& b);

}  // namespace keykit::curve::native
