// The selected curve backend: parameters, scalar arithmetic modulo n at its edges, and
// group algebra (a·G + b·G = (a+b)·G and friends) on pseudo-random scalars.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "keykit/curve/curve.h"
#include "keykit/curve/sm2_params.h"
#include "keykit/test_util.h"

namespace {

namespace curve = keykit::curve;
using curve::AffinePoint;
using keykit_test::HexOf;
using keykit_test::ScalarSource;
using keykit_test::U256;
using keykit_test::U256Of;

// Scalars are 32 big-endian bytes, the order in which OpenSSL's BN_bin2bn and BN_bn2binpad read
// and write them, so these constants and BIGNUM results compare directly.
const U256 kZero{};
const U256 kOne = U256Of("0000000000000000000000000000000000000000000000000000000000000001");
const U256 kTwo = U256Of("0000000000000000000000000000000000000000000000000000000000000002");
const U256 kN = U256Of("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123");
const U256 kNMinus1 = U256Of("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54122");
const U256 kNPlus1 = U256Of("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54124");
const U256 kMax = U256Of("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
// 2^256 − 1 − n.
const U256 kMaxReduced = U256Of("000000010000000000000000000000008dfc2094de39fad4ac440bf6c62abedc");

// Since n·P is infinity for a point P of the group, (n − 1)·P = −P. The result is therefore only
// as good as Mul at its largest reduced scalar.
AffinePoint Negate(const AffinePoint& p) { return curve::Mul(p, kNMinus1); }

TEST(CurveParams, MatchOpenSslSm2Group) {
  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_sm2),
                                                            &EC_GROUP_free);
  ASSERT_NE(group, nullptr);
  U256 n{}, gx{}, gy{}, p{};
  BIGNUM* x = BN_new();
  BIGNUM* y = BN_new();
  BIGNUM* prime = BN_new();
  // BN_bn2binpad pads on the left with zeros to exactly 32 bytes and returns −1 if the value does
  // not fit, hence the comparison with 32. The order and generator are borrowed from the group and
  // are not freed here.
  ASSERT_EQ(BN_bn2binpad(EC_GROUP_get0_order(group.get()), n.data(), 32), 32);
  ASSERT_EQ(EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), x, y,
                                            nullptr),
            1);
  ASSERT_EQ(EC_GROUP_get_curve(group.get(), prime, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(BN_bn2binpad(x, gx.data(), 32), 32);
  ASSERT_EQ(BN_bn2binpad(y, gy.data(), 32), 32);
  ASSERT_EQ(BN_bn2binpad(prime, p.data(), 32), 32);
  BN_free(x);
  BN_free(y);
  BN_free(prime);
  EXPECT_EQ(curve::Order(), n);
  EXPECT_EQ(curve::Generator().x, gx);
  EXPECT_EQ(curve::Generator().y, gy);
  EXPECT_EQ(curve::kFieldPrime, p);
  // Ties the literal kN, on which the edge cases of the other tests rest, to the order just
  // matched with OpenSSL.
  EXPECT_EQ(curve::Order(), kN);
  EXPECT_TRUE(curve::IsOnCurve(curve::Generator()));
}

TEST(CurveScalar, EdgesOfTheOrder) {
  EXPECT_EQ(curve::ScalarReduce(kN), kZero);
  EXPECT_EQ(curve::ScalarReduce(kNMinus1), kNMinus1);
  EXPECT_EQ(curve::ScalarReduce(kNPlus1), kOne);
  // 2^256 − 1 is below 2n, so a single subtraction of n reduces any 32-byte value.
  EXPECT_EQ(curve::ScalarReduce(kMax), kMaxReduced);
  EXPECT_EQ(curve::ScalarAdd(kNMinus1, kOne), kZero);
  EXPECT_EQ(curve::ScalarAdd(kNMinus1, kTwo), kOne);
  // The plain sum 2n − 2 exceeds 256 bits, so losing the carry would give a wrong result; the
  // right one is n − 2.
  EXPECT_EQ(curve::ScalarAdd(kNMinus1, kNMinus1), curve::ScalarSub(kNMinus1, kOne));
  // Operands need not be reduced: 2^257 − 2 lies above 2n, so one subtraction of n after the
  // addition would not be enough.
  EXPECT_EQ(curve::ScalarAdd(kMax, kMax), curve::ScalarAdd(kMaxReduced, kMaxReduced));
  EXPECT_EQ(curve::ScalarSub(kZero, kOne), kNMinus1);
  // A subtrahend equal to n counts as zero, so 1 − n gives 1.
  EXPECT_EQ(curve::ScalarSub(kOne, kN), kOne);
  EXPECT_EQ(curve::ScalarMul(kNMinus1, kNMinus1), kOne);  // (−1)² = 1
  EXPECT_EQ(curve::ScalarMul(kN, kMax), kZero);
  EXPECT_TRUE(curve::ScalarIsZero(kZero));
  // The zero test works modulo n, so n counts as zero, while ScalarIsBelowOrder judges the raw
  // value and refuses n.
  EXPECT_TRUE(curve::ScalarIsZero(kN));
  EXPECT_FALSE(curve::ScalarIsZero(kNMinus1));
  EXPECT_TRUE(curve::ScalarIsBelowOrder(kNMinus1));
  EXPECT_TRUE(curve::ScalarIsBelowOrder(kZero));
  EXPECT_FALSE(curve::ScalarIsBelowOrder(kN));
  EXPECT_FALSE(curve::ScalarIsBelowOrder(kMax));
}

TEST(CurveScalar, InverseRefusesZeroAndInvertsTheRest) {
  for (const U256& zero : {kZero, kN}) {
    // Starting from all ones shows that a refused inversion overwrites the output with zero
    // instead of leaving it as it was.
    U256 out = kMax;
    EXPECT_FALSE(curve::ScalarInverse(zero, out));
    EXPECT_EQ(out, kZero);
  }
  U256 inverse{};
  ASSERT_TRUE(curve::ScalarInverse(kNMinus1, inverse));
  // n − 1 stands for −1, which is its own inverse.
  EXPECT_EQ(inverse, kNMinus1);
  ScalarSource source(7);
  for (int i = 0; i < 16; ++i) {
    const U256 a = source.Next();
    SCOPED_TRACE(HexOf(a));
    ASSERT_TRUE(curve::ScalarInverse(a, inverse));
    EXPECT_EQ(curve::ScalarMul(a, inverse), kOne);
  }
}

// The limb arithmetic checked against BIGNUM on pseudo-random inputs.
TEST(CurveScalar, AgreesWithBignum) {
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* n = BN_bin2bn(kN.data(), 32, nullptr);
  auto bn = [](const U256& v) { return BN_bin2bn(v.data(), 32, nullptr); };
  auto bytes = [](const BIGNUM* v) {
    U256 out{};
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this lambda
    // returns one.
    EXPECT_EQ(BN_bn2binpad(v, out.data(), 32), 32);
    return out;
  };
  ScalarSource source(11);
  for (int i = 0; i < 64; ++i) {
    const U256 a = source.Next();
    // Rounds 0, 8, 16 and so on take n − 1 for b, so that sums wrap past n and differences go
    // below zero for nearly every a.
    const U256 b = i % 8 == 0 ? kNMinus1 : source.Next();
    SCOPED_TRACE(HexOf(a) + " " + HexOf(b));
    BIGNUM* x = bn(a);
    BIGNUM* y = bn(b);
    BIGNUM* r = BN_new();
    ASSERT_EQ(BN_mod_add(r, x, y, n, ctx), 1);
    EXPECT_EQ(curve::ScalarAdd(a, b), bytes(r));
    // BN_mod_sub gives a result from 0 to n − 1 even when a is less than b, the same range
    // ScalarSub must return.
    ASSERT_EQ(BN_mod_sub(r, x, y, n, ctx), 1);
    EXPECT_EQ(curve::ScalarSub(a, b), bytes(r));
    ASSERT_EQ(BN_mod_mul(r, x, y, n, ctx), 1);
    EXPECT_EQ(curve::ScalarMul(a, b), bytes(r));
    ASSERT_EQ(BN_nnmod(r, x, n, ctx), 1);
    EXPECT_EQ(curve::ScalarReduce(a), bytes(r));
    BN_free(x);
    BN_free(y);
    BN_free(r);
  }
  BN_free(n);
  BN_CTX_free(ctx);
}

TEST(CurvePoint, MultiplesOfTheGenerator) {
  EXPECT_EQ(curve::MulBase(kOne), curve::Generator());
  EXPECT_EQ(curve::MulBase(kNPlus1), curve::Generator());
  EXPECT_TRUE(curve::MulBase(kZero).infinity);
  EXPECT_TRUE(curve::MulBase(kN).infinity);
  EXPECT_EQ(curve::MulBase(kMax), curve::MulBase(kMaxReduced));
  // Adding a point to itself has to go through doubling: the chord formula would divide by a zero
  // difference of x.
  EXPECT_EQ(curve::MulBase(kTwo), curve::Add(curve::Generator(), curve::Generator()));
  // Compares the fixed-base and the general multiplication at the same scalar.
  EXPECT_EQ(curve::MulBase(kNMinus1), Negate(curve::Generator()));
  EXPECT_TRUE(curve::Mul(curve::Generator(), kN).infinity);
}

TEST(CurvePoint, AlgebraHolds) {
  ScalarSource source(3);
  for (int i = 0; i < 12; ++i) {
    const U256 a = source.Next();
    const U256 b = source.Next();
    SCOPED_TRACE(HexOf(a) + " " + HexOf(b));
    const AffinePoint pa = curve::MulBase(a);
    const AffinePoint pb = curve::MulBase(b);
    EXPECT_TRUE(curve::IsOnCurve(pa));
    EXPECT_EQ(curve::Add(pa, pb), curve::MulBase(curve::ScalarAdd(a, b)));
    EXPECT_EQ(curve::Add(pa, pa), curve::MulBase(curve::ScalarAdd(a, a)));
    EXPECT_EQ(curve::Mul(pa, b), curve::MulBase(curve::ScalarMul(a, b)));
    EXPECT_EQ(curve::Mul(pa, b), curve::Mul(pb, a));
    // DoubleMulVartime(a, P, b) is a·G + b·P. With P = b·G the second term becomes b²·G, which
    // MulBase can compute on its own.
    EXPECT_EQ(curve::DoubleMulVartime(a, pb, b),
              curve::Add(pa, curve::MulBase(curve::ScalarMul(b, b))));
    // Opposite points share x but differ in y, so Add must tell this case from doubling and return
    // infinity.
    EXPECT_TRUE(curve::Add(pa, Negate(pa)).infinity);
    EXPECT_EQ(curve::Add(pa, AffinePoint{.infinity = true}), pa);
    EXPECT_EQ(curve::Add(AffinePoint{.infinity = true}, pa), pa);
  }
}

TEST(CurvePoint, IsOnCurveRefusesOffCurveAndOutOfRange) {
  AffinePoint moved = curve::Generator();
  // Flips the lowest bit of y. For a given x only y and p − y satisfy the equation, and the
  // changed value is neither.
  moved.y.back() ^= 1;
  AffinePoint unreduced = curve::Generator();
  // p is the smallest coordinate out of range; it is congruent to 0 but is not a valid encoding of
  // it.
  unreduced.x = curve::kFieldPrime;
  EXPECT_FALSE(curve::IsOnCurve(moved));
  EXPECT_FALSE(curve::IsOnCurve(unreduced));
  // Infinity belongs to the group, yet IsOnCurve refuses it, so callers that accept infinity must
  // check the flag themselves.
  EXPECT_FALSE(curve::IsOnCurve(AffinePoint{.infinity = true}));
  // At x = y = 0 the curve equation would require b = 0, which does not hold for this curve.
  EXPECT_FALSE(curve::IsOnCurve(AffinePoint{}));
}

}  // namespace
