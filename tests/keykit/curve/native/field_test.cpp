// The native field arithmetic mod p against OpenSSL's BIGNUM: products and squares (in
// Montgomery form, so x·y·R^−1 with R = 2^256), small multiples, sums, differences and halves, on
// values at the edges of the limbs and of p and on pseudo-random values. Where the x86-64 assembly
// is built, each version (baseline, and mulx/adcx/adox where the processor has them) is also
// compared with the portable C++ on many more values.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "keykit/curve/native/field.h"

namespace {

namespace native = keykit::curve::native;
using native::Fe;
using native::Limbs;
using native::u64;

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using CtxPtr = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

constexpr int kRandomValues = 300;  // against BIGNUM, paired with every edge value
constexpr int kCrossCheckRounds = 200000;  // assembly against portable C++

BnPtr BnOf(const Limbs& a) {
  unsigned char bytes[32];
  native::LimbsToBytes(a, bytes);
  return BnPtr(BN_bin2bn(bytes, 32, nullptr), &BN_free);
}

Limbs LimbsOf(const BIGNUM* a) {
  unsigned char bytes[32] = {};
  if (BN_bn2binpad(a, bytes, 32) != 32) ADD_FAILURE() << "value does not fit 256 bits";
  return native::LimbsFromBytes(bytes);
}

// Reference arithmetic mod p.
class Reference {
 public:
  Reference()
      : ctx_(BN_CTX_new(), &BN_CTX_free), p_(BnOf(native::kFieldPrime)),
        r_inverse_(BN_new(), &BN_free) {
    BnPtr r = BnOf(native::Fp::kOne);  // 2^256 mod p
    BN_mod_inverse(r_inverse_.get(), r.get(), p_.get(), ctx_.get());
  }

  // x·y·R^−1 mod p.
  Limbs MontMul(const Limbs& x, const Limbs& y) {
    BnPtr t(BN_new(), &BN_free);
    BN_mod_mul(t.get(), BnOf(x).get(), BnOf(y).get(), p_.get(), ctx_.get());
    BN_mod_mul(t.get(), t.get(), r_inverse_.get(), p_.get(), ctx_.get());
    return LimbsOf(t.get());
  }
  // x·y mod p.
  Limbs Mul(const Limbs& x, const Limbs& y) {
    BnPtr t(BN_new(), &BN_free);
    BN_mod_mul(t.get(), BnOf(x).get(), BnOf(y).get(), p_.get(), ctx_.get());
    return LimbsOf(t.get());
  }
  Limbs Add(const Limbs& x, const Limbs& y) {
    BnPtr t(BN_new(), &BN_free);
    BN_mod_add(t.get(), BnOf(x).get(), BnOf(y).get(), p_.get(), ctx_.get());
    return LimbsOf(t.get());
  }
  Limbs Sub(const Limbs& x, const Limbs& y) {
    BnPtr t(BN_new(), &BN_free);
    BN_mod_sub(t.get(), BnOf(x).get(), BnOf(y).get(), p_.get(), ctx_.get());
    return LimbsOf(t.get());
  }

 private:
  CtxPtr ctx_;
  BnPtr p_;
  BnPtr r_inverse_;
};

std::string Hex(const Limbs& v) {
  char text[65];
  using ull = unsigned long long;
  std::snprintf(text, sizeof text, "%016llx%016llx%016llx%016llx", static_cast<ull>(v[3]),
                static_cast<ull>(v[2]), static_cast<ull>(v[1]), static_cast<ull>(v[0]));
  return text;
}

std::string Describe(const Limbs& x, const Limbs& y) { return "x = " + Hex(x) + ", y = " + Hex(y); }

Limbs PMinus(u64 k) {
  Limbs r{};
  native::Sub256(r, native::kFieldPrime, Limbs{k, 0, 0, 0});
  return r;
}

// Values below p whose limbs are all ones, all zeros, or p's own, next to p and to powers
// of two, and R mod p (the Montgomery one).
std::vector<Limbs> EdgeValues() {
  const u64 ones = ~u64{0};
  std::vector<Limbs> out = {
      {0, 0, 0, 0},
      {1, 0, 0, 0},
      {2, 0, 0, 0},
      PMinus(1),
      PMinus(2),
      native::Fp::kOne,
      {0, 0, 0, u64{1} << 63},  // 2^255
      {ones, ones, ones, ones >> 1},  // 2^255 − 1
      {ones, 0, 0, 0},  // 2^64 − 1
      {0, 0, 0, 1},  // 2^192
      {0xFFFFFFFFull, 0, 0, 0},  // 2^32 − 1
      {0, 0, 0, 0x100000000ull},  // 2^224
      {ones, 0, ones, 0},
      {0, ones, 0, native::kFieldPrime[3]},
      {ones, ones, ones, native::kFieldPrime[3] - 1},
      {0, native::kFieldPrime[1], native::kFieldPrime[2], native::kFieldPrime[3]},  // p − 2^64 + 1
      {ones, native::kFieldPrime[1] - 1, ones, native::kFieldPrime[3]},  // p − 2^64
      {0xFFFFFFFF00000000ull, 0xFFFFFFFFull, 0xFFFFFFFF00000000ull, 0xFFFFFFFFull},
  };
  for (const Limbs& v : out) EXPECT_TRUE(native::LessVartime(v, native::kFieldPrime)) << Hex(v);
  return out;
}

// Uniform below p, with some limbs forced to all zeros or all ones to exercise the carries.
Limbs RandomBelowP(std::mt19937_64& engine) {
  for (;;) {
    Limbs v{engine(), engine(), engine(), engine()};
    u64 shape = engine();
    for (int i = 0; i < 4; ++i) {
      if ((shape >> (2 * i) & 3) == 0) v[i] = 0;
      if ((shape >> (2 * i) & 7) == 1) v[i] = ~u64{0};
    }
    if (native::LessVartime(v, native::kFieldPrime)) return v;
  }
}

std::vector<Limbs> SampleValues() {
  std::vector<Limbs> out = EdgeValues();
  std::mt19937_64 engine(2024);
  for (int i = 0; i < kRandomValues; ++i) out.push_back(RandomBelowP(engine));
  return out;
}

TEST(FieldArithmetic, MatchesOpenSslOnEdgesAndPseudoRandomValues) {
  Reference reference;
  const std::vector<Limbs> values = SampleValues();
  const std::size_t edges = EdgeValues().size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Limbs& x = values[i];
    ASSERT_EQ(native::FeSqr({x}).v, reference.MontMul(x, x)) << Describe(x, x);
    const Limbs half = native::FeHalf({x}).v;
    ASSERT_TRUE(native::LessVartime(half, native::kFieldPrime)) << Hex(x);
    ASSERT_EQ(reference.Add(half, half), x) << Hex(x);
    // Every edge against every value; random values against their neighbour only.
    for (u64 m : {2ull, 3ull, 4ull, 8ull, 0xFFFFFFFFull}) {
      ASSERT_EQ(native::FeMulSmall({x}, m).v, reference.Mul(x, Limbs{m, 0, 0, 0}))
          << Hex(x) << " · " << m;
    }
    const std::size_t partners = i < edges ? values.size() : i + 2;
    for (std::size_t j = i < edges ? 0 : i + 1; j < partners && j < values.size(); ++j) {
      const Limbs& y = values[j];
      ASSERT_EQ(native::FeMul({x}, {y}).v, reference.MontMul(x, y)) << Describe(x, y);
      ASSERT_EQ(native::FeAdd({x}, {y}).v, reference.Add(x, y)) << Describe(x, y);
      ASSERT_EQ(native::FeSub({x}, {y}).v, reference.Sub(x, y)) << Describe(x, y);
      ASSERT_EQ(native::FeSub({y}, {x}).v, reference.Sub(y, x)) << Describe(y, x);
    }
  }
}

TEST(FieldArithmetic, MontgomeryFormRoundTripsThroughProducts) {
  const Limbs r2 = native::Fp::kR2;
  for (const Limbs& x : EdgeValues()) {
    // x·R^2·R^−1 = x·R, and back by a product with 1.
    const Fe mont = native::FeMul({x}, {r2});
    EXPECT_EQ(mont, native::FeFromInt(x)) << Describe(x, r2);
    EXPECT_EQ(native::FeMul(mont, {Limbs{1, 0, 0, 0}}).v, x) << Describe(x, r2);
  }
}

#if defined(KEYKIT_CURVE_FIELD_ASM_X86_64)
using MulFunction = Limbs (*)(const Limbs&, const Limbs&);
using SqrFunction = Limbs (*)(const Limbs&);

// One assembly product and square against the portable C++: every pair of edge values,
// many pseudo-random values, and long chains that feed each result back in, as the curve
// formulas do.
void ExpectAssemblyMatchesPortable(MulFunction mul, SqrFunction sqr) {
  const std::vector<Limbs> edges = EdgeValues();
  for (const Limbs& x : edges) {
    ASSERT_EQ(sqr(x), native::FeSqrPortable({x}).v) << Describe(x, x);
    for (const Limbs& y : edges) {
      ASSERT_EQ(mul(x, y), native::FeMulPortable({x}, {y}).v) << Describe(x, y);
    }
  }
  std::mt19937_64 engine(77);
  for (int i = 0; i < kCrossCheckRounds; ++i) {
    const Limbs x = RandomBelowP(engine), y = RandomBelowP(engine);
    ASSERT_EQ(mul(x, y), native::FeMulPortable({x}, {y}).v) << Describe(x, y);
    ASSERT_EQ(sqr(x), native::FeSqrPortable({x}).v) << Describe(x, x);
  }
  for (const Limbs& start : edges) {
    Limbs asm_value = start;
    Fe portable{start};
    const Fe factor{RandomBelowP(engine)};
    for (int i = 0; i < 500; ++i) {
      asm_value = mul(sqr(asm_value), factor.v);
      portable = native::FeMulPortable(native::FeSqrPortable(portable), factor);
      ASSERT_EQ(asm_value, portable.v) << Describe(start, factor.v) << " step " << i;
    }
  }
}

TEST(FieldArithmetic, BaselineAssemblyMatchesPortableCode) {
  ExpectAssemblyMatchesPortable(
      [](const Limbs& x, const Limbs& y) { return native::FieldMulX86_64(x, y); },
      [](const Limbs& x) { return native::FieldSqrX86_64(x); });
}

// The sums, differences and halves of the assembly against the portable C++, on every
// pair of edge values and on pseudo-random pairs.
TEST(FieldArithmetic, AssemblySumsMatchPortableCode) {
  const std::vector<Limbs> edges = EdgeValues();
  std::vector<std::pair<Limbs, Limbs>> pairs;
  for (const Limbs& x : edges) {
    for (const Limbs& y : edges) pairs.emplace_back(x, y);
  }
  std::mt19937_64 engine(78);
  for (int i = 0; i < kCrossCheckRounds; ++i)
    pairs.emplace_back(RandomBelowP(engine), RandomBelowP(engine));
  for (const auto& [x, y] : pairs) {
    ASSERT_EQ(native::FieldAddX86_64(x, y), native::FeAddPortable({x}, {y}).v) << Describe(x, y);
    ASSERT_EQ(native::FieldSubX86_64(x, y), native::FeSubPortable({x}, {y}).v) << Describe(x, y);
    ASSERT_EQ(native::FieldHalfX86_64(x), native::FeHalfPortable({x}).v) << Describe(x, x);
  }
}

TEST(FieldArithmetic, MulxAssemblyMatchesPortableCode) {
  if (!native::kFieldHasMulx) GTEST_SKIP() << "this processor lacks BMI2 or ADX";
  ExpectAssemblyMatchesPortable(
      [](const Limbs& x, const Limbs& y) { return native::FieldMulMulx(x, y); },
      [](const Limbs& x) { return native::FieldSqrMulx(x); });
}
#endif

}  // namespace
