// The odd-digit recoding of the fixed-base comb: the digits must sum back to the scalar,
// all odd (so that no addition meets infinity), within the table's reach, the top one
// positive; checked against OpenSSL's integers for edge and pseudo-random odd scalars.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <vector>

#include "keykit/curve/native/base_table.h"
#include "keykit/curve/native/recode.h"
#include "keykit/curve/native/scalar.h"
#include "keykit/test_util.h"

namespace {

namespace native = keykit::curve::native;
using native::Limbs;

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

BnPtr BnOf(const Limbs& a) {
  unsigned char bytes[32];
  native::LimbsToBytes(a, bytes);
  return BnPtr(BN_bin2bn(bytes, 32, nullptr), &BN_free);
}

// Odd scalars at the edges: 1, the window borders, n and next to it, 2^256 − 1, and the
// scalar whose sum below the top window equals the top entry modulo n.
std::vector<Limbs> OddSamples() {
  std::vector<Limbs> out = {
      {1, 0, 0, 0},
      {63, 0, 0, 0},
      {65, 0, 0, 0},
      {127, 0, 0, 0},
      native::kGroupOrder,
      {native::kGroupOrder[0] - 2, native::kGroupOrder[1], native::kGroupOrder[2],
       native::kGroupOrder[3]},
      {~0ull, ~0ull, ~0ull, ~0ull},
      {1, 0, 0, 0x8000000000000000ull},
      {~0ull, ~0ull, ~0ull, 0x0fffffffffffffffull},
      {0xac440bf6c62abeddull, 0x8dfc2094de39fad4ull, 0ull, 0xe000000100000000ull},  // 30·2^252 − n
  };
  keykit_test::ScalarSource source(21);
  for (int i = 0; i < 200; ++i) {
    const keykit_test::U256 r = source.Next();
    Limbs v = native::LimbsFromBytes(r.data());
    v[0] |= 1;
    out.push_back(v);
  }
  return out;
}

template <int kW, int kCount>
void ExpectOddDigitsSumTo(const Limbs& k) {
  native::OddDigit digits[kCount];
  native::RecodeOddWindows<kW, kCount>(k, digits);
  BnPtr sum(BN_new(), &BN_free), term(BN_new(), &BN_free);
  BN_zero(sum.get());
  for (int i = 0; i < kCount; ++i) {
    ASSERT_LT(digits[i].index, native::u64{1} << (kW - 1)) << "digit " << i;
    ASSERT_TRUE(digits[i].neg_mask == 0 || digits[i].neg_mask == ~native::u64{0}) << "digit " << i;
    ASSERT_TRUE(BN_set_word(term.get(), 2 * digits[i].index + 1));
    ASSERT_TRUE(BN_lshift(term.get(), term.get(), kW * i));
    BN_set_negative(term.get(), digits[i].neg_mask != 0);
    ASSERT_TRUE(BN_add(sum.get(), sum.get(), term.get()));
  }
  EXPECT_EQ(digits[kCount - 1].neg_mask, 0u) << "the top digit is positive";
  EXPECT_EQ(BN_cmp(sum.get(), BnOf(k).get()), 0)
      << std::hex << k[3] << ' ' << k[2] << ' ' << k[1] << ' ' << k[0];
}

TEST(OddWindowRecoding, DigitsSumBackToTheScalar) {
  for (const Limbs& k : OddSamples()) {
    ExpectOddDigitsSumTo<native::kBaseWindowBits, native::kBaseWindows>(k);
    ExpectOddDigitsSumTo<native::kWideBaseWindowBits, native::kWideBaseWindows>(k);
    ExpectOddDigitsSumTo<5, 52>(k);  // the fewest windows each width allows
    ExpectOddDigitsSumTo<4, 64>(k);
  }
}

}  // namespace
