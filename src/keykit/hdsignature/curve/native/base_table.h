// Precomputed multiples of the base point G for the fixed-base comb: window i holds
// j·2^(6i)·G for j = 1 … 32 as affine Montgomery-form limbs (x limbs 0–3, y limbs 4–7).
// The table is generated at build time by base_table_gen.cpp.
#pragma once

#include <cstdint>

namespace hdsignature::curve::native {

inline constexpr int kBaseWindowBits = 6;
inline constexpr int kBaseWindows = 43;  // 6·43 = 258 bits: 256 plus the signed carry
inline constexpr int kBaseEntries = 1 << (kBaseWindowBits - 1);

extern const std::uint64_t kBaseTable[kBaseWindows][kBaseEntries][8];

}  // namespace hdsignature::curve::native
