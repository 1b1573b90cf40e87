// The native curve backend against the OpenSSL one: the same answers for scalar edges,
// pseudo-random scalars and points, the special cases of addition and the algebra that
// ties the multiplications together.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "keykit/curve/backends.h"
#include "keykit/curve/native/point.h"
#include "keykit/curve/native/scalar.h"
#include "keykit/curve/native/scalar_mul.h"
#include "keykit/curve/sm2_params.h"
#include "keykit/test_util.h"

namespace {

namespace curve = keykit::curve;
namespace native = keykit::curve::native_backend;
namespace reference = keykit::curve::openssl_backend;
using curve::AffinePoint;
using keykit_test::ScalarSource;
using keykit_test::U256;
using keykit_test::U256Of;

constexpr int kRandomRounds = 200;
// k·G has two leading zero bytes in X (resp. Y) for these k, found by a one-off scan.
constexpr const char* kLeadingZeroX =
    "00000000000000000000000000000000000000000000000000000008e899ba1b";
constexpr const char* kLeadingZeroY =
    "000000000000000000000000000000000000000000000000000000001ab42579";
// Multiplying by n − 1 negates a point, because n·P is infinity. The tests get −P this way without
// needing a negation function.
const U256 kNMinus1 = U256Of("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54122");

std::string Hex(const U256& v) { return keykit_test::HexOf(base::ByteView(v.data(), v.size())); }

// Gives both a readable failure message and a form to compare. Coordinates are left out for
// infinity, so two backends agree there even if they leave different bytes in x and y.
std::string Describe(const AffinePoint& p) {
  return p.infinity ? std::string("infinity") : Hex(p.x) + "," + Hex(p.y);
}

// Scalars at the edges of the order, of 2^256 and of the recoding windows.
std::vector<U256> EdgeScalars() {
  std::vector<U256> out = {
      U256{},
      U256Of("0000000000000000000000000000000000000000000000000000000000000001"),
      U256Of("0000000000000000000000000000000000000000000000000000000000000002"),
      U256Of("0000000000000000000000000000000000000000000000000000000000000003"),
      U256Of("0000000000000000000000000000000000000000000000000000000000000020"),  // one digit 32
      U256Of("0000000000000000000000000000000000000000000000000000000000000021"),  // 64 − 31
      U256Of("000000000000000000000000000000000000000000000000000000000000003f"),
      U256Of("0000000000000000000000000000000000000000000000000000000000000040"),
      U256Of("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54121"),  // n − 2
      U256Of("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54122"),  // n − 1
      U256Of("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123"),  // n
      U256Of("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54124"),  // n + 1
      U256Of("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54125"),  // n + 2
      U256Of("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),  // 2^256 − 1
      U256Of("8000000000000000000000000000000000000000000000000000000000000000"),  // 2^255
      U256Of("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
      U256Of("0fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),  // top window 0
      U256Of("1000000000000000000000000000000000000000000000000000000000000000"),  // 2^252
      U256Of("f7ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
      U256Of("0820820820820820820820820820820820820820820820820820820820820820"),  // digits 32
      U256Of("07df7df7df7df7df7df7df7df7df7df7df7df7df7df7df7df7df7df7df7df7df"),  // digits −1/31
      U256Of("00000000000000000000000000000000ffffffffffffffffffffffffffffffff"),
      // 30·2^252 − n: its odd digits sum to 15·2^252 − n below the top window, which is
      // the top entry 15·2^252 modulo n (the comb's one doubling); n minus it is even and
      // reaches the same sum negated.
      U256Of("e00000010000000000000000000000008dfc2094de39fad4ac440bf6c62abedd"),
      U256Of("1ffffffdfffffffffffffffffffffffee407bed6438c0a56a777e81273aa8246"),
      // Its odd neighbours and their negations: the comb selects its doubling for that one
      // scalar alone.
      U256Of("e00000010000000000000000000000008dfc2094de39fad4ac440bf6c62abedb"),
      U256Of("e00000010000000000000000000000008dfc2094de39fad4ac440bf6c62abedf"),
      U256Of("1ffffffdfffffffffffffffffffffffee407bed6438c0a56a777e81273aa8248"),
      U256Of("1ffffffdfffffffffffffffffffffffee407bed6438c0a56a777e81273aa8244"),
  };
  // n − 2j for j = 1 … 16: k·P where the last 5-bit window may meet its own prefix.
  U256 n = curve::kOrderN;
  U256 two = U256Of("0000000000000000000000000000000000000000000000000000000000000002");
  U256 v = n;
  for (int j = 1; j <= 16; ++j) {
    v = reference::ScalarSub(v, two);
    out.push_back(v);
  }
  return out;
}

// Finite points to multiply and add: G, −G, random multiples, and points whose X or Y
// starts with zero bytes (found once with a deterministic scan, see below).
std::vector<AffinePoint> SamplePoints() {
  // The order matters to the callers: index 0 is G, 1 is −G, 2 to 9 are pseudo-random multiples
  // and the last two have the leading zero bytes. Tests pick out the first two by index and use
  // points[2] as an ordinary point.
  std::vector<AffinePoint> out = {curve::kBasePoint};
  out.push_back(reference::Mul(curve::kBasePoint, kNMinus1));
  ScalarSource source(7);
  for (int i = 0; i < 8; ++i) out.push_back(reference::MulBase(source.Next()));
  // Leading zero bytes would expose a conversion that drops them or aligns a coordinate at the
  // wrong end.
  for (const char* k : {kLeadingZeroX, kLeadingZeroY}) out.push_back(reference::MulBase(U256Of(k)));
  return out;
}

// Compares each single-value operation for 62 values, 38 edges and 24 pseudo-random ones, and each
// two-value operation for all ordered pairs of them, including a value with itself.
TEST(NativeCurveScalar, MatchesOpenSslOnEdgesAndRandomValues) {
  std::vector<U256> values = EdgeScalars();
  ScalarSource source(1);
  for (int i = 0; i < 24; ++i) values.push_back(source.Next());
  for (const U256& a : values) {
    SCOPED_TRACE(Hex(a));
    EXPECT_EQ(native::ScalarReduce(a), reference::ScalarReduce(a));
    EXPECT_EQ(native::ScalarIsZero(a), reference::ScalarIsZero(a));
    EXPECT_EQ(native::ScalarIsBelowOrder(a), reference::ScalarIsBelowOrder(a));
    // Both outputs are compared even when the inverse fails, so the backends must agree on what a
    // failed call leaves behind and not just on its result.
    U256 inv_native{}, inv_reference{};
    bool ok_native = native::ScalarInverse(a, inv_native);
    bool ok_reference = reference::ScalarInverse(a, inv_reference);
    EXPECT_EQ(ok_native, ok_reference);
    EXPECT_EQ(inv_native, inv_reference);
    if (ok_native) {
      // The product is reduced modulo n, so it must be 1 for inputs above the order too: n + 1
      // stands for 1 and is its own inverse.
      EXPECT_EQ(native::ScalarMul(a, inv_native),
                U256Of("0000000000000000000000000000000000000000000000000000000000000001"));
    }
    for (const U256& b : values) {
      SCOPED_TRACE(Hex(b));
      // ASSERT ends the test at the first differing pair; the two traces name its operands.
      ASSERT_EQ(native::ScalarAdd(a, b), reference::ScalarAdd(a, b));
      ASSERT_EQ(native::ScalarSub(a, b), reference::ScalarSub(a, b));
      ASSERT_EQ(native::ScalarMul(a, b), reference::ScalarMul(a, b));
    }
  }
}

TEST(NativeCurveScalar, InverseOfZeroFailsAndClearsTheOutput) {
  // Zero has no inverse, and n is the same residue. A check for zero made before the reduction
  // would let n through.
  for (const U256& zero : {U256{}, curve::kOrderN}) {
    // The output starts non-zero, so the test sees whether the failed call really cleared it.
    U256 out = U256Of("1111111111111111111111111111111111111111111111111111111111111111");
    EXPECT_FALSE(native::ScalarInverse(zero, out));
    EXPECT_EQ(out, U256{});
  }
}

TEST(NativeCurveMulBase, MatchesOpenSslOnEdgesAndRandomScalars) {
  std::vector<U256> scalars = EdgeScalars();
  ScalarSource source(2);
  for (int i = 0; i < kRandomRounds; ++i) scalars.push_back(source.Next());
  for (const U256& k : scalars) {
    SCOPED_TRACE(Hex(k));
    AffinePoint got = native::MulBase(k);
    ASSERT_EQ(Describe(got), Describe(reference::MulBase(k)));
    // Scalars 0 and n give infinity, which has no coordinates to put into the curve equation.
    if (!got.infinity) {
      ASSERT_TRUE(reference::IsOnCurve(got));
    }
  }
}

// x of k·G with a^-1 from one call, against the two separate calls of the reference: edge
// values on both sides (a ≡ 0 among them, which leaves x set; k ≡ 0, whose x is zero).
TEST(NativeCurveMulBaseXAndInverse, MatchesOpenSslMulBaseXAndInverse) {
  std::vector<U256> scalars = EdgeScalars();
  ScalarSource source(12);
  for (int i = 0; i < kRandomRounds; ++i) scalars.push_back(source.Next());
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const U256& k = scalars[i];
    const U256& a = scalars[scalars.size() - 1 - i];
    SCOPED_TRACE(Hex(k) + " " + Hex(a));
    U256 kg_x = U256Of("2222222222222222222222222222222222222222222222222222222222222222");
    U256 inverse = U256Of("1111111111111111111111111111111111111111111111111111111111111111");
    const bool invertible = native::MulBaseXAndInverse(k, a, kg_x, inverse);
    U256 expected{};
    ASSERT_EQ(invertible, reference::ScalarInverse(a, expected));
    ASSERT_EQ(inverse, expected);
    ASSERT_EQ(Hex(kg_x), Hex(reference::MulBase(k).x));
    U256 reference_kg_x =
        U256Of("2222222222222222222222222222222222222222222222222222222222222222");
    U256 reference_inverse{};
    ASSERT_EQ(reference::MulBaseXAndInverse(k, a, reference_kg_x, reference_inverse), invertible);
    ASSERT_EQ(reference_inverse, expected);
    ASSERT_EQ(Hex(reference_kg_x), Hex(kg_x));
  }
}

TEST(NativeCurveMul, MatchesOpenSslForSamplePointsAndScalars) {
  // Every edge scalar on G and −G; pseudo-random scalars on every sample point.
  ScalarSource source(3);
  // The same twelve scalars serve all points, so a failure for one point alone hints at its
  // coordinates and not at the scalar.
  std::vector<U256> random;
  for (int i = 0; i < 12; ++i) random.push_back(source.Next());
  std::vector<AffinePoint> points = SamplePoints();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const AffinePoint& p = points[i];
    SCOPED_TRACE(Describe(p));
    std::vector<U256> scalars = random;
    // Only G and −G get the full edge list, which keeps the run short: 2 × 50 products there and
    // 10 × 12 for the other points.
    if (i < 2) {
      for (const U256& k : EdgeScalars()) scalars.push_back(k);
    }
    for (const U256& k : scalars) {
      SCOPED_TRACE(Hex(k));
      ASSERT_EQ(Describe(native::Mul(p, k)), Describe(reference::Mul(p, k)));
    }
  }
  AffinePoint infinity{.infinity = true};
  // Infinity as the input point has to stay infinity for an ordinary scalar.
  EXPECT_TRUE(native::Mul(infinity, source.Next()).infinity);
}

TEST(NativeCurveAdd, HandlesEqualOppositeAndInfinitePoints) {
  AffinePoint infinity{.infinity = true};
  std::vector<AffinePoint> points = SamplePoints();
  points.push_back(infinity);
  for (const AffinePoint& a : points) {
    // Negation by multiplication is left out for infinity, which is its own negative.
    AffinePoint neg_a = a.infinity ? a : reference::Mul(a, kNMinus1);
    // These partners reach the cases the ordinary addition formula cannot handle: equal points
    // need a doubling, opposite points have a vertical chord and give infinity, and infinity is
    // neutral. points[2] supplies the ordinary case, except when a is that point itself.
    for (const AffinePoint& b : {a, neg_a, infinity, points[2]}) {
      SCOPED_TRACE(Describe(a) + " + " + Describe(b));
      ASSERT_EQ(Describe(native::Add(a, b)), Describe(reference::Add(a, b)));
    }
    if (!a.infinity) {
      // States the result outright, so it does not rest on the reference alone.
      EXPECT_TRUE(native::Add(a, neg_a).infinity);
    }
  }
}

// k·G + P, the public child step: both backends equal MulBase then Add, also where the sum
// doubles (P = k·G), cancels (P = −k·G) or P is infinity.
TEST(CurveMulBaseAdd, BothBackendsEqualMulBaseThenAdd) {
  ScalarSource source(9);
  std::vector<U256> scalars = EdgeScalars();
  for (int i = 0; i < 8; ++i) scalars.push_back(source.Next());
  std::vector<AffinePoint> points = SamplePoints();
  points.push_back(AffinePoint{.infinity = true});
  for (const U256& k : scalars) {
    const AffinePoint k_g = reference::MulBase(k);
    std::vector<AffinePoint> with = points;
    with.push_back(k_g);
    if (!k_g.infinity) with.push_back(reference::Mul(k_g, kNMinus1));
    for (const AffinePoint& p : with) {
      SCOPED_TRACE(Hex(k) + " + " + Describe(p));
      const std::string want = Describe(reference::Add(k_g, p));
      EXPECT_EQ(Describe(native::MulBaseAdd(k, p)), want);
      EXPECT_EQ(Describe(reference::MulBaseAdd(k, p)), want);
    }
  }
}

TEST(CurveMulBaseAdd, ManyAtOnceEqualEachAlone) {
  ScalarSource source(10);
  const std::vector<AffinePoint> points = SamplePoints();
  std::vector<U256> ks = EdgeScalars();
  for (int i = 0; i < 20; ++i) ks.push_back(source.Next());
  for (const AffinePoint& p : {points[0], points[3], AffinePoint{.infinity = true}}) {
    SCOPED_TRACE(Describe(p));
    std::vector<AffinePoint> alone;
    for (const U256& k : ks) alone.push_back(reference::MulBaseAdd(k, p));
    std::vector<std::string> want, native_got, reference_got;
    for (const AffinePoint& a : alone) want.push_back(Describe(a));
    for (const AffinePoint& a : native::MulBaseAddMany(ks, p)) native_got.push_back(Describe(a));
    for (const AffinePoint& a : reference::MulBaseAddMany(ks, p))
      reference_got.push_back(Describe(a));
    EXPECT_EQ(native_got, want);
    EXPECT_EQ(reference_got, want);
  }
  // A sum at infinity among finite ones: P = −k·G for one k of the batch.
  const AffinePoint minus_k_g = reference::Mul(reference::MulBase(ks.back()), kNMinus1);
  const std::vector<AffinePoint> with_infinity = native::MulBaseAddMany(ks, minus_k_g);
  EXPECT_TRUE(with_infinity.back().infinity);
  EXPECT_EQ(Describe(with_infinity.front()),
            Describe(reference::MulBaseAdd(ks.front(), minus_k_g)));
  EXPECT_TRUE(native::MulBaseAddMany({}, points[0]).empty());
}

// Checks a·G + b·P in two ways, against the other backend and against the native single products
// joined by Add. The second shows whether the combined multiplication strays from its own building
// blocks.
TEST(NativeCurveDoubleMul, MatchesOpenSslAndTheSumOfSingleProducts) {
  ScalarSource source(4);
  std::vector<U256> edges = EdgeScalars();
  std::vector<AffinePoint> points = SamplePoints();
  for (int i = 0; i < kRandomRounds / 2; ++i) {
    // The first 38 rounds take a from the edges and the other 62 take it from the source.
    U256 a = i < static_cast<int>(edges.size()) ? edges[i] : source.Next();
    U256 b = source.Next();
    // Every fifth round swaps b for an edge: round 0 uses edge 0, round 5 edge 1, up to edge 19 in
    // round 95. In rounds 0 to 35 both scalars are edges. The source has already advanced, so the
    // later values do not depend on this choice.
    if (i % 5 == 0) b = edges[(i / 5) % edges.size()];
    const AffinePoint& p = points[i % points.size()];
    SCOPED_TRACE(Hex(a) + " " + Describe(p) + " " + Hex(b));
    AffinePoint got = native::DoubleMulVartime(a, p, b);
    ASSERT_EQ(Describe(got), Describe(reference::DoubleMulVartime(a, p, b)));
    ASSERT_EQ(Describe(got), Describe(native::Add(native::MulBase(a), native::Mul(p, b))));
  }
  // a·G + b·G with b = −a cancels; with b = a it doubles.
  U256 a = source.Next();
  // Subtracting from zero wraps modulo n and gives n − a for a non-zero a. With P = G the two
  // products then cancel.
  U256 minus_a = native::ScalarSub(U256{}, a);
  EXPECT_TRUE(native::DoubleMulVartime(a, curve::kBasePoint, minus_a).infinity);
  EXPECT_EQ(native::DoubleMulVartime(a, curve::kBasePoint, a),
            native::MulBase(native::ScalarAdd(a, a)));
}

// A curve point whose x lies in [n, p), where x mod n differs from x: the smallest
// x = n + j whose x³ − 3x + b is a square (p ≡ 3 mod 4, so the root is a power).
AffinePoint PointWithXAboveOrder() {
  using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
  // Coordinates are stored as 32 big-endian bytes, the order BN_bin2bn expects.
  auto bn = [](const U256& v) { return BnPtr(BN_bin2bn(v.data(), 32, nullptr), &BN_free); };
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
  BnPtr p = bn(curve::kFieldPrime), b = bn(curve::kCoefficientB), x = bn(curve::kOrderN);
  BnPtr rhs(BN_new(), &BN_free), t(BN_new(), &BN_free), y(BN_new(), &BN_free);
  // The search starts at x = n and adds 1 after each miss, also when the body leaves through
  // continue. About half of all x values fit the curve, so 64 tries are ample.
  for (int j = 0; j < 64; ++j, BN_add_word(x.get(), 1)) {
    // Builds the right side of the curve equation modulo p in steps: x², then x³, then minus 3x,
    // then plus b. t holds 3x.
    BN_mod_sqr(rhs.get(), x.get(), p.get(), ctx.get());
    BN_mod_mul(rhs.get(), rhs.get(), x.get(), p.get(), ctx.get());
    BN_set_word(t.get(), 3);
    BN_mod_mul(t.get(), t.get(), x.get(), p.get(), ctx.get());
    BN_mod_sub(rhs.get(), rhs.get(), t.get(), p.get(), ctx.get());
    BN_mod_add(rhs.get(), rhs.get(), b.get(), p.get(), ctx.get());
    // A null result means that the right side has no square root, so this x has no point. That
    // also leaves an entry in OpenSSL's error queue, which is cleared lest later calls find it.
    if (BN_mod_sqrt(y.get(), rhs.get(), p.get(), ctx.get()) == nullptr) {
      ERR_clear_error();
      continue;
    }
    AffinePoint point;
    // The padded form keeps leading zero bytes, so the number stays aligned in its 32-byte field.
    BN_bn2binpad(x.get(), point.x.data(), 32);
    BN_bn2binpad(y.get(), point.y.data(), 32);
    return point;
  }
  // A function that returns a value cannot use a fatal assertion, so the failure is recorded and
  // the caller receives a default point, which it must still check.
  ADD_FAILURE() << "no point with x above n";
  return {};
}

TEST(NativeCurveDoubleMulX, ComparesXModuloTheOrderWithoutConversion) {
  using XEquals = bool (*)(const U256&, const AffinePoint&, const U256&, const U256&);
  const U256 one = U256Of("0000000000000000000000000000000000000000000000000000000000000001");
  const XEquals backends[] = {&native::DoubleMulXEqualsVartime,
                              &reference::DoubleMulXEqualsVartime};
  for (XEquals x_equals : backends) {
    ScalarSource source(6);
    std::vector<AffinePoint> points = SamplePoints();
    for (int i = 0; i < 20; ++i) {
      U256 a = source.Next(), b = source.Next();
      const AffinePoint& p = points[i % points.size()];
      U256 x = reference::ScalarReduce(reference::DoubleMulVartime(a, p, b).x);
      EXPECT_TRUE(x_equals(a, p, b, x));
      EXPECT_FALSE(x_equals(a, p, b, reference::ScalarAdd(x, one)));
    }
    // An infinite sum matches no value, not even zero.
    U256 a = source.Next();
    EXPECT_FALSE(x_equals(a, curve::kBasePoint, reference::ScalarSub(U256{}, a), U256{}));
    // x in [n, p): 1·P has x mod n = x − n.
    AffinePoint high = PointWithXAboveOrder();
    ASSERT_TRUE(reference::IsOnCurve(high));
    U256 reduced = reference::ScalarReduce(high.x);
    ASSERT_NE(reduced, high.x);
    EXPECT_TRUE(x_equals(U256{}, high, one, reduced));
    EXPECT_FALSE(x_equals(U256{}, high, one, reference::ScalarAdd(reduced, one)));
  }
}

// A prepared point answers as the point itself, for every sample point, edge and random
// scalars on both sides, and the cases of the plain test above (an infinite sum, x ≥ n).
TEST(NativeCurvePreparedPoint, MatchesOpenSslOnEdgesAndRandomScalars) {
  const U256 one = U256Of("0000000000000000000000000000000000000000000000000000000000000001");
  std::vector<U256> scalars = EdgeScalars();
  ScalarSource source(8);
  for (int i = 0; i < 12; ++i) scalars.push_back(source.Next());
  std::vector<AffinePoint> points = SamplePoints();
  points.push_back(PointWithXAboveOrder());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const AffinePoint& p = points[i];
    const curve::PreparedPoint prepared = native::PreparePoint(p);
    ASSERT_FALSE(prepared.multiples.empty());
    for (std::size_t j = 0; j < scalars.size(); ++j) {
      // Every edge against every edge on two points; otherwise a spread of pairs.
      const std::size_t step = i < 2 ? 1 : 7;
      for (std::size_t k = (i + j) % step; k < scalars.size(); k += step) {
        const U256& a = scalars[j];
        const U256& b = scalars[k];
        SCOPED_TRACE(Describe(p) + " " + Hex(a) + " " + Hex(b));
        const AffinePoint sum = reference::DoubleMulVartime(a, p, b);
        const U256 x = sum.infinity ? U256{} : reference::ScalarReduce(sum.x);
        ASSERT_EQ(native::DoubleMulXEqualsVartime(a, prepared, b, x), !sum.infinity);
        ASSERT_FALSE(native::DoubleMulXEqualsVartime(a, prepared, b, reference::ScalarAdd(x, one)));
      }
    }
  }
  const U256 a = source.Next();
  const curve::PreparedPoint g = native::PreparePoint(curve::kBasePoint);
  EXPECT_FALSE(native::DoubleMulXEqualsVartime(a, g, reference::ScalarSub(U256{}, a), U256{}));
  // Infinity has no table and is a·G alone.
  const curve::PreparedPoint infinity = native::PreparePoint(AffinePoint{.infinity = true});
  EXPECT_TRUE(infinity.multiples.empty());
  EXPECT_TRUE(native::DoubleMulXEqualsVartime(a, infinity, a,
                                              reference::ScalarReduce(reference::MulBase(a).x)));
  // The OpenSSL backend keeps only the point and answers as for it.
  const curve::PreparedPoint plain = reference::PreparePoint(points[2]);
  EXPECT_TRUE(plain.multiples.empty());
  const U256 b = source.Next();
  const U256 x = reference::ScalarReduce(reference::DoubleMulVartime(a, points[2], b).x);
  EXPECT_TRUE(reference::DoubleMulXEqualsVartime(a, plain, b, x));
}

// The x comparison cannot tell a sum from its negation: the prepared multiplication gives
// the very point of the plain one.
TEST(NativeCurvePreparedPoint, GivesThePointOfThePlainDoubleMultiplication) {
  namespace internal = keykit::curve::native;
  auto limbs = [](const U256& v) {
    return internal::ScalarReduceLimbs(internal::LimbsFromBytes(v.data()));
  };
  auto affine = [](const internal::JacobianPoint& j) {
    internal::u64 infinity = 0;
    const internal::AffineFe a = internal::ToAffine(j, infinity);
    return std::make_tuple(infinity != 0, a.x, a.y);
  };
  std::vector<U256> scalars = EdgeScalars();
  ScalarSource source(9);
  for (int i = 0; i < 40; ++i) scalars.push_back(source.Next());
  for (const AffinePoint& point : SamplePoints()) {
    const internal::AffineFe p{internal::FeFromInt(internal::LimbsFromBytes(point.x.data())),
                               internal::FeFromInt(internal::LimbsFromBytes(point.y.data()))};
    internal::AffineFe table[internal::kPreparedEntries];
    internal::PreparePointTable(p, table);
    for (std::size_t i = 0; i < scalars.size(); ++i) {
      const U256& a = scalars[i];
      const U256& b = scalars[(i * 5 + 3) % scalars.size()];
      SCOPED_TRACE(Describe(point) + " " + Hex(a) + " " + Hex(b));
      ASSERT_EQ(affine(internal::DoubleMulPreparedVartimeJacobian(limbs(a), table, limbs(b))),
                affine(internal::DoubleMulVartimeJacobian(limbs(a), p, limbs(b))));
    }
  }
}

// Needs no reference: group laws tie the native functions to each other, so a fault in one of them
// shows as a disagreement with the rest.
TEST(NativeCurveAlgebra, ProductsAndSumsAgree) {
  ScalarSource source(5);
  for (int i = 0; i < kRandomRounds / 4; ++i) {
    U256 a = source.Next();
    U256 b = source.Next();
    SCOPED_TRACE(Hex(a) + " " + Hex(b));
    AffinePoint a_g = native::MulBase(a);
    // a·G + b·G = (a + b)·G and b·(a·G) = (a·b)·G.
    ASSERT_EQ(native::Add(a_g, native::MulBase(b)), native::MulBase(native::ScalarAdd(a, b)));
    // A multiple of a·G goes through the general multiplication, while the other side uses the
    // base one with a scalar product.
    ASSERT_EQ(native::Mul(a_g, b), native::MulBase(native::ScalarMul(a, b)));
    // G given as an ordinary point must yield the same as the multiplication dedicated to G.
    ASSERT_EQ(native::Mul(curve::kBasePoint, a), a_g);
  }
}

TEST(NativeCurveIsOnCurve, AcceptsCurvePointsAndRejectsOthers) {
  AffinePoint g = curve::kBasePoint;
  AffinePoint off = g;
  // Byte 31 is the lowest of the big-endian y, so y changes by one while x stays.
  off.y[31] ^= 1;
  AffinePoint x_too_big = g;
  // x = p is zero modulo p but not a proper coordinate. It probes the range check, which reducing
  // first would hide.
  x_too_big.x = curve::kFieldPrime;
  // The pair (0, 0) does not satisfy the equation, as b is not zero, and must not be confused with
  // infinity, which has its own flag.
  AffinePoint zero{};
  struct Case {
    const char* name;
    AffinePoint point;
  } cases[] = {{"generator", g},
               {"y changed", off},
               {"x = p", x_too_big},
               {"(0, 0)", zero},
               {"infinity", AffinePoint{.infinity = true}},
               {"leading zero x", reference::MulBase(U256Of(kLeadingZeroX))},
               {"leading zero y", reference::MulBase(U256Of(kLeadingZeroY))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table asks only that the backends agree. The two checks after the loop fix the actual
    // answers for one good and one bad point, so a shared constant answer would not pass.
    EXPECT_EQ(native::IsOnCurve(c.point), reference::IsOnCurve(c.point));
  }
  EXPECT_TRUE(native::IsOnCurve(g));
  EXPECT_FALSE(native::IsOnCurve(off));
}

}  // namespace
