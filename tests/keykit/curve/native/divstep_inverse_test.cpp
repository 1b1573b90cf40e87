// The divstep inversions (constant-time, variable-time and blinded) against OpenSSL's
// BN_mod_inverse for both moduli they serve: powers of two and 1 + 2^k (long runs of
// halving steps), values next to the modulus, and pseudo-random values; zero maps to zero.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "keykit/curve/native/blinded_inverse.h"
#include "keykit/curve/native/divstep_inverse.h"
#include "keykit/curve/native/field.h"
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

Limbs ReferenceInverse(const Limbs& x, const Limbs& m) {
  BnPtr bx = BnOf(x), bm = BnOf(m);
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
  BnPtr inv(BN_mod_inverse(nullptr, bx.get(), bm.get(), ctx.get()), &BN_free);
  unsigned char bytes[32] = {};
  if (inv == nullptr || BN_bn2binpad(inv.get(), bytes, 32) != 32)
    ADD_FAILURE() << "no reference inverse";
  return native::LimbsFromBytes(bytes);
}

std::vector<Limbs> SampleValues(const Limbs& m) {
  std::vector<Limbs> out;
  // 2^k, and 1 + 2^k: long runs of zeros inside g after the first steps, not only at its
  // start.
  for (int bit = 0; bit < 256; ++bit) {
    Limbs p{};
    p[bit / 64] = native::u64{1} << (bit % 64);
    if (!native::LessVartime(p, m)) continue;
    out.push_back(p);
    if (bit > 0) {
      p[0] |= 1;
      out.push_back(p);
    }
  }
  for (native::u64 k = 1; k <= 4; ++k) {
    Limbs below{};
    native::Sub256(below, m, Limbs{k, 0, 0, 0});
    out.push_back(below);
  }
  out.push_back({~0ull, ~0ull, ~0ull, 0x7fffffffffffffffull});
  keykit_test::ScalarSource source(11);
  for (int i = 0; i < 200; ++i) {
    keykit_test::U256 r = source.Next();
    Limbs v = native::LimbsFromBytes(r.data());
    if (!native::LessVartime(v, m)) native::Sub256(v, v, m);
    out.push_back(v);
  }
  return out;
}

TEST(DivstepInverse, BothMatchOpenSslModuloFieldPrimeAndGroupOrder) {
  const struct {
    const char* name;
    Limbs (*invert)(const Limbs&, const native::DivstepModulus&);
  } kInversions[] = {{"constant time", &native::DivstepInvert},
                     {"variable time", &native::DivstepInvertVartime}};
  for (const auto& inversion : kInversions) {
    SCOPED_TRACE(inversion.name);
    for (const Limbs& m : {native::kFieldPrime, native::kGroupOrder}) {
      const native::DivstepModulus mod = native::DivstepModulus::From(m);
      for (const Limbs& x : SampleValues(m)) {
        ASSERT_EQ(inversion.invert(x, mod), ReferenceInverse(x, m))
            << std::hex << x[3] << ' ' << x[2] << ' ' << x[1] << ' ' << x[0];
      }
      EXPECT_EQ(inversion.invert(Limbs{}, mod), Limbs{});
    }
  }
}

// Pairs of a value mod p and one mod n, with each one finishing first (zero, a power of
// two, a random value against another) so that both tails of the interleaving run.
TEST(DivstepInverse, PairGivesTheInverseOfEachSide) {
  const native::DivstepModulus field = native::DivstepModulus::From(native::kFieldPrime);
  const native::DivstepModulus order = native::DivstepModulus::From(native::kGroupOrder);
  const std::vector<Limbs> xs = SampleValues(native::kFieldPrime);
  std::vector<Limbs> ys = SampleValues(native::kGroupOrder);
  std::reverse(ys.begin(), ys.end());
  ys.push_back(Limbs{});
  for (std::size_t i = 0; i < ys.size(); ++i) {
    const Limbs x = i < xs.size() ? xs[i] : Limbs{};
    const Limbs& y = ys[i];
    Limbs x_inv{}, y_inv{};
    native::DivstepInvertVartimePair(x, field, y, order, x_inv, y_inv);
    ASSERT_EQ(x_inv, native::DivstepInvert(x, field)) << i;
    ASSERT_EQ(y_inv, native::DivstepInvert(y, order)) << i;
  }
}

TEST(DivstepInverse, FieldInverseKeepsMontgomeryForm) {
  const native::Fe three = native::FeFromInt({3, 0, 0, 0});
  // FeFromInt gives 3·R and FeMul divides by R, so FeInvert must return 3^−1·R for the product to
  // be R, the Montgomery one. A plain inverse of 3·R would give R^−1 instead.
  EXPECT_EQ(native::FeMul(native::FeInvert(three), three), native::kFeOne);
  EXPECT_EQ(native::FeInvert(native::Fe{}), native::Fe{});
}

// The blinded inversions draw a new factor on every call, so each value is inverted
// several times: every draw must give the same inverse.
TEST(DivstepInverse, BlindedInversesMatchTheConstantTimeOnes) {
  for (const Limbs& x : SampleValues(native::kFieldPrime)) {
    const native::Fe a{x};  // any value below p is some element's Montgomery form
    for (int draw = 0; draw < 3; ++draw) {
      ASSERT_EQ(native::FeInvertBlinded(a), native::FeInvert(a))
          << std::hex << x[3] << ' ' << x[2] << ' ' << x[1] << ' ' << x[0];
    }
  }
  for (const Limbs& x : SampleValues(native::kGroupOrder)) {
    for (int draw = 0; draw < 3; ++draw) {
      ASSERT_EQ(native::ScalarInvertBlinded(x), native::ScalarInvertLimbs(x))
          << std::hex << x[3] << ' ' << x[2] << ' ' << x[1] << ' ' << x[0];
    }
  }
  EXPECT_EQ(native::FeInvertBlinded(native::Fe{}), native::Fe{});
  EXPECT_EQ(native::ScalarInvertBlinded(Limbs{}), Limbs{});
}

TEST(DivstepInverse, BlindedPairMatchesTheConstantTimeInverses) {
  const std::vector<Limbs> zs = SampleValues(native::kFieldPrime);
  std::vector<Limbs> as = SampleValues(native::kGroupOrder);
  as.push_back(Limbs{});
  for (std::size_t i = 0; i < as.size(); ++i) {
    const native::Fe z{i < zs.size() ? zs[i] : Limbs{}};
    native::Fe z_inv;
    Limbs a_inv{};
    native::InvertBlindedPair(z, as[i], z_inv, a_inv);
    ASSERT_EQ(z_inv, native::FeInvert(z)) << i;
    ASSERT_EQ(a_inv, native::ScalarInvertLimbs(as[i])) << i;
  }
}

}  // namespace
