// Precomputed multiples of the base point G, as affine Montgomery-form limbs (x limbs
// 0–3, y limbs 4–7), generated at build time by base_table_gen.cpp:
// - the fixed-base comb: window i holds the odd multiples (2j + 1)·2^(6i)·G for
//   j = 0 … 31, for the odd digits of RecodeOddWindows;
// - odd multiples (2j + 1)·G for j = 0 … 1023 (64 KiB), for the width-12 NAF of verification
//   (about 20 additions for a·G against the comb's 43).
#pragma once

#include <cstdint>

namespace keykit::curve::native {

inline constexpr int kBaseWindowBits = 6;
inline constexpr int kBaseWindows = 43;  // 6·43 ≥ 256: the top digit stays below 2^6
inline constexpr int kBaseEntries = 1 << (kBaseWindowBits - 1);

extern const std::uint64_t kBaseTable[kBaseWindows][kBaseEntries][8];

inline constexpr int kBaseNafBits = 12;
inline constexpr int kBaseOddEntries = 1 << (kBaseNafBits - 2);

extern const std::uint64_t kBaseOddMultiples[kBaseOddEntries][8];

}  // namespace keykit::curve::native
