// Scalar recodings for the multiplication loops: signed fixed windows (constant time)
// and width-w NAF (variable time, public scalars only).
#pragma once

#include <cstdint>

#include "keykit/curve/native/mont.h"

namespace keykit::curve::native {

// `count` bits of k starting at bit `pos` (a public position); bits above 255 read as 0.
inline u64 ScalarBits(const Limbs& k, int pos, int count) {
  int limb = pos / 64;
  int off = pos % 64;
  if (limb >= 4) return 0;
  u64 v = k[limb] >> off;
  if (off + count > 64 && limb + 1 < 4) v |= k[limb + 1] << (64 - off);
  return v & ((u64{1} << count) - 1);
}

// One signed digit: magnitude 0 … 2^(w−1) and a sign mask (all ones when negative).
struct SignedDigit {
  u64 abs;
  u64 neg_mask;
};

// Recodes k (below 2^256) into `count` digits d_i in [−2^(w−1), 2^(w−1)] with
// k = Σ d_i·2^(w·i); branch-free. `count`·w must exceed 256 by at least one bit.
template <int kW, int kCount>
inline void RecodeSignedWindows(const Limbs& k, SignedDigit (&out)[kCount]) {
  static_assert(kW * kCount >= 257);
  u64 carry = 0;
  for (int i = 0; i < kCount; ++i) {
    u64 v = ScalarBits(k, kW * i, kW) + carry;          // 0 … 2^w
    carry = (v + (u64{1} << (kW - 1)) - 1) >> kW;       // 1 when v > 2^(w−1)
    u64 d = v - (carry << kW);                          // two's complement digit
    u64 neg = MaskFromBit(d >> 63);
    out[i] = {(d ^ neg) - neg, neg};
  }
}

// One odd digit ±(2·index + 1) of RecodeOddWindows, by its table index and a sign mask.
struct OddDigit {
  u64 index;     // 0 … 2^(w−1) − 1
  u64 neg_mask;  // all ones when negative
};

// Recodes an odd k (below 2^256) into `count` odd digits d_i in ±[1, 2^w − 1] with
// k = Σ d_i·2^(w·i), the top one positive; branch-free. No digit is zero, so a sum over
// the digits never meets the point at infinity. With s_0 = k and s_(i+1) = (s_i − d_i)/2^w,
// d_i = (s_i mod 2^(w+1)) − 2^w keeps every s_i odd and makes s_i mod 2^(w+1) equal to
// 1 + 2·(bits w·i + 1 … w·i + w of k): each digit reads its bits directly, with no carry.
template <int kW, int kCount>
inline void RecodeOddWindows(const Limbs& k, OddDigit (&out)[kCount]) {
  static_assert(kW * kCount >= 256, "the top digit must stay below 2^w");
  constexpr u64 kHalf = u64{1} << (kW - 1);
  for (int i = 0; i < kCount; ++i) {
    u64 b = ScalarBits(k, kW * i + 1, kW);  // d = 2b − (2^w − 1)
    if (i == kCount - 1) b += kHalf;        // the top digit is 1 + 2b, b < 2^(w−1)
    const u64 neg = MaskFromBit(1 ^ (b >> (kW - 1)));
    out[i] = {(b ^ neg) & (kHalf - 1), neg};
  }
}

// Width-w NAF of k (below 2^256): out[i] is zero or odd in ±(2^(w−1) − 1), and
// k = Σ out[i]·2^i. Returns one past the highest non-zero position (0 for k = 0).
template <int kW>
inline int RecodeWnafVartime(const Limbs& k, int (&out)[258]) {
  for (int& d : out) d = 0;
  int carry = 0;
  int bit = 0;
  int top = 0;
  while (bit < 258) {
    if (static_cast<int>(ScalarBits(k, bit, 1)) == carry) {
      ++bit;
      continue;
    }
    int now = kW;
    if (now > 258 - bit) now = 258 - bit;
    int word = static_cast<int>(ScalarBits(k, bit, now)) + carry;
    carry = (word >> (kW - 1)) & 1;
    word -= carry << kW;
    out[bit] = word;
    top = bit + 1;
    bit += now;
  }
  return top;
}

}  // namespace keykit::curve::native
