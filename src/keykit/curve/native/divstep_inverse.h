// Constant-time modular inversion by Bernstein–Yang divsteps ("safegcd"), for odd
// moduli below 2^256. It costs about a third of a Fermat inversion (a^(m−2) needs some
// 270 Montgomery products), and both the field and the group order use it.
//
// Values are carried as five signed 62-bit limbs so that a 2×2 transition matrix with
// entries up to 2^62 can be applied with 128-bit products and no overflow.
#pragma once

#include <cstdint>

#include "keykit/curve/native/mont.h"

namespace keykit::curve::native {

// A value Σ v[i]·2^(62·i); limbs 0–3 in [0, 2^62) once normalised, limb 4 signed.
struct Signed62 {
  std::int64_t v[5];
};

inline constexpr std::uint64_t kLimb62Mask = (std::uint64_t{1} << 62) - 1;

constexpr Signed62 Signed62FromLimbs(const Limbs& a) {
  return {{static_cast<std::int64_t>(a[0] & kLimb62Mask),
           static_cast<std::int64_t>(((a[0] >> 62) | (a[1] << 2)) & kLimb62Mask),
           static_cast<std::int64_t>(((a[1] >> 60) | (a[2] << 4)) & kLimb62Mask),
           static_cast<std::int64_t>(((a[2] >> 58) | (a[3] << 6)) & kLimb62Mask),
           static_cast<std::int64_t>(a[3] >> 56)}};
}

// The modulus in both forms the inversion needs.
struct DivstepModulus {
  Signed62 m;
  std::uint64_t m_inv62;  // m^−1 mod 2^62

  static constexpr DivstepModulus From(const Limbs& modulus) {
    std::uint64_t inv = 1;  // Newton: each step doubles the correct low bits
    for (int i = 0; i < 6; ++i) inv *= 2 - modulus[0] * inv;
    return {Signed62FromLimbs(modulus), inv & kLimb62Mask};
  }
};

// x^−1 mod m for x below m (plain integers, not Montgomery form); zero maps to zero.
// Time and memory accesses do not depend on x.
Limbs DivstepInvert(const Limbs& x, const DivstepModulus& m);

// The same inverse in variable time, for public x only (or a secret multiplied by a fresh
// random blinding factor, which makes it uniform): runs of zero bits are skipped and the
// loop ends as soon as g reaches zero, at about 0.6 of the constant-time cost.
Limbs DivstepInvertVartime(const Limbs& x, const DivstepModulus& m);

// Two variable-time inversions at once (public inputs only, as above), their steps
// interleaved: one alone waits on each step's latency, so two side by side cost about
// 1.5 times one.
void DivstepInvertVartimePair(const Limbs& x, const DivstepModulus& mx, const Limbs& y,
                              const DivstepModulus& my, Limbs& x_inv, Limbs& y_inv);

}  // namespace keykit::curve::native
