// Precomputed multiples of the base point G, as affine Montgomery-form limbs (x limbs
// 0–3, y limbs 4–7), generated at build time by base_table_gen.cpp:
// - two fixed-base combs, one per table scan: window i of a comb of w-bit windows holds the
//   odd multiples (2j + 1)·2^(w·i)·G for j = 0 … 2^(w−1) − 1, for the odd digits of
//   RecodeOddWindows. The SSE scan reads 6-bit windows (43 of 32 entries, 86 KiB); the
//   AVX-512 scan, which runs beside the sums, reads 7-bit windows (37 of 64 entries,
//   148 KiB): six sums fewer for twice the entries scanned, which the SSE scan would pay
//   for in full. Both put their top window at 2^252, which the comb's top sum relies on;
// - odd multiples (2j + 1)·G for j = 0 … 1023 (64 KiB), for the width-12 NAF of verification
//   (about 20 additions for a·G against the comb's 43).
#pragma once

#include <cstdint>

namespace keykit::curve::native {

inline constexpr int kBaseWindowBits = 6;
inline constexpr int kBaseWindows = 43;  // 6·43 ≥ 256: the top digit stays below 2^6
inline constexpr int kBaseEntries = 1 << (kBaseWindowBits - 1);

extern const std::uint64_t kBaseTable[kBaseWindows][kBaseEntries][8];

inline constexpr int kWideBaseWindowBits = 7;
inline constexpr int kWideBaseWindows = 37;  // 7·37 ≥ 256: the top digit stays below 2^7
inline constexpr int kWideBaseEntries = 1 << (kWideBaseWindowBits - 1);

extern const std::uint64_t kWideBaseTable[kWideBaseWindows][kWideBaseEntries][8];

inline constexpr int kBaseNafBits = 12;
inline constexpr int kBaseOddEntries = 1 << (kBaseNafBits - 2);

extern const std::uint64_t kBaseOddMultiples[kBaseOddEntries][8];

}  // namespace keykit::curve::native
