// SM2 curve arithmetic and signatures: the native backend, the OpenSSL backend, and
// OpenSSL's own SM2 and P-256 ECDSA (EVP) in the same run, so that results read as ratios.
#include <benchmark/benchmark.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>

#include "keykit/curve/backends.h"
#include "keykit/hdkey/keys.h"
#include "keykit/signature/signature.h"

namespace {

namespace curve = keykit::curve;
namespace hdkey = keykit::hdkey;
namespace signature = keykit::signature;
using curve::U256;

constexpr std::string_view kMessage =
    "the quick brown fox jumps over the lazy dog, 64 bytes of text..";

U256 RandomScalar(std::mt19937_64& rng) {
  U256 out{};
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  out[0] &= 0x7f;  // below n
  return out;
}

template <class Backend>
void MulBaseAffine(benchmark::State& state) {
  std::mt19937_64 rng(1);
  U256 k = RandomScalar(rng);
  for (auto _ : state) {
    curve::AffinePoint p = Backend::MulBase(k);
    k[31] ^= p.x[31];
    benchmark::DoNotOptimize(p);
  }
}

struct Native {
  static curve::AffinePoint MulBase(const U256& k) { return curve::native_backend::MulBase(k); }
};
struct OpenSslBackend {
  static curve::AffinePoint MulBase(const U256& k) { return curve::openssl_backend::MulBase(k); }
};

void BM_NativeMulBase(benchmark::State& state) { MulBaseAffine<Native>(state); }
void BM_OpenSslBackendMulBase(benchmark::State& state) { MulBaseAffine<OpenSslBackend>(state); }
BENCHMARK(BM_NativeMulBase);
BENCHMARK(BM_OpenSslBackendMulBase);

void BM_NativeMul(benchmark::State& state) {
  std::mt19937_64 rng(2);
  curve::AffinePoint p = curve::native_backend::MulBase(RandomScalar(rng));
  U256 k = RandomScalar(rng);
  for (auto _ : state) benchmark::DoNotOptimize(curve::native_backend::Mul(p, k));
}
BENCHMARK(BM_NativeMul);

void BM_NativeDoubleMulVartime(benchmark::State& state) {
  std::mt19937_64 rng(3);
  curve::AffinePoint p = curve::native_backend::MulBase(RandomScalar(rng));
  U256 a = RandomScalar(rng);
  U256 b = RandomScalar(rng);
  for (auto _ : state) benchmark::DoNotOptimize(curve::native_backend::DoubleMulVartime(a, p, b));
}
BENCHMARK(BM_NativeDoubleMulVartime);

void BM_NativeScalarInverse(benchmark::State& state) {
  std::mt19937_64 rng(4);
  U256 a = RandomScalar(rng);
  U256 out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(curve::native_backend::ScalarInverse(a, out));
    a[31] ^= out[31];
  }
}
BENCHMARK(BM_NativeScalarInverse);

// Sign and Verify of the key records, over whichever backend the build selected.
hdkey::PrivateKey BenchKey() {
  std::mt19937_64 rng(5);
  U256 d = RandomScalar(rng);
  return hdkey::PrivateKey(d, std::nullopt);
}

void BM_Sm2Sign(benchmark::State& state) {
  hdkey::PrivateKey key = BenchKey();
  for (auto _ : state) {
    auto sig = signature::Sign(key, base::AsBytes(kMessage));
    if (!sig.has_value()) state.SkipWithError("sign failed");
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_Sm2Sign);

void BM_Sm2Verify(benchmark::State& state) {
  hdkey::PrivateKey key = BenchKey();
  hdkey::PublicKey pub = key.GetPublicKey();
  auto sig = signature::Sign(key, base::AsBytes(kMessage));
  if (!sig.has_value()) {
    state.SkipWithError("sign failed");
    return;
  }
  for (auto _ : state) {
    auto valid = signature::Verify(pub, base::AsBytes(kMessage), *sig);
    if (!valid.value_or(false)) state.SkipWithError("verify failed");
  }
}
BENCHMARK(BM_Sm2Verify);

// OpenSSL's own implementations through EVP.
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

PkeyPtr Keygen(bool sm2) {
  EVP_PKEY* key = sm2 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")
                      : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  return PkeyPtr(key, &EVP_PKEY_free);
}

// One EVP sign or verify; SM2 gets the user ID through its own EVP_PKEY_CTX.
bool EvpRun(EVP_PKEY* key, bool sm2, bool sign, std::array<unsigned char, 80>& sig,
            std::size_t& len) {
  MdCtxPtr md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  PkeyCtxPtr pctx(EVP_PKEY_CTX_new(key, nullptr), &EVP_PKEY_CTX_free);
  if (sm2) {
    if (EVP_PKEY_CTX_set1_id(pctx.get(), "1234567812345678", 16) != 1) return false;
    EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
  }
  const EVP_MD* digest = sm2 ? EVP_sm3() : EVP_sha256();
  const auto* msg = reinterpret_cast<const unsigned char*>(kMessage.data());
  bool ok;
  if (sign) {
    len = sig.size();
    ok = EVP_DigestSignInit(md.get(), nullptr, digest, nullptr, key) == 1 &&
         EVP_DigestSign(md.get(), sig.data(), &len, msg, kMessage.size()) == 1;
  } else {
    ok = EVP_DigestVerifyInit(md.get(), nullptr, digest, nullptr, key) == 1 &&
         EVP_DigestVerify(md.get(), sig.data(), len, msg, kMessage.size()) == 1;
  }
  return ok;
}

void EvpSign(benchmark::State& state, bool sm2) {
  PkeyPtr key = Keygen(sm2);
  std::array<unsigned char, 80> sig{};
  std::size_t len = 0;
  for (auto _ : state) {
    if (!EvpRun(key.get(), sm2, true, sig, len)) state.SkipWithError("EVP sign failed");
  }
}

void EvpVerify(benchmark::State& state, bool sm2) {
  PkeyPtr key = Keygen(sm2);
  std::array<unsigned char, 80> sig{};
  std::size_t len = 0;
  if (!EvpRun(key.get(), sm2, true, sig, len)) {
    state.SkipWithError("EVP sign failed");
    return;
  }
  for (auto _ : state) {
    if (!EvpRun(key.get(), sm2, false, sig, len)) state.SkipWithError("EVP verify failed");
  }
}

void BM_OpenSslSm2Sign(benchmark::State& state) { EvpSign(state, true); }
void BM_OpenSslSm2Verify(benchmark::State& state) { EvpVerify(state, true); }
void BM_OpenSslP256EcdsaSign(benchmark::State& state) { EvpSign(state, false); }
void BM_OpenSslP256EcdsaVerify(benchmark::State& state) { EvpVerify(state, false); }
BENCHMARK(BM_OpenSslSm2Sign);
BENCHMARK(BM_OpenSslSm2Verify);
BENCHMARK(BM_OpenSslP256EcdsaSign);
BENCHMARK(BM_OpenSslP256EcdsaVerify);

// OpenSSL's k·G on the SM2 group with an affine result, as the native MulBase gives.
void BM_OpenSslSm2MulBase(benchmark::State& state) {
  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_sm2),
                                                            &EC_GROUP_free);
  std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group.get()),
                                                            &EC_POINT_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> k(BN_new(), &BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> x(BN_new(), &BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> y(BN_new(), &BN_free);
  BN_rand_range(k.get(), EC_GROUP_get0_order(group.get()));
  for (auto _ : state) {
    EC_POINT_mul(group.get(), point.get(), k.get(), nullptr, nullptr, nullptr);
    EC_POINT_get_affine_coordinates(group.get(), point.get(), x.get(), y.get(), nullptr);
  }
}
BENCHMARK(BM_OpenSslSm2MulBase);

}  // namespace
