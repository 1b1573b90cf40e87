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
