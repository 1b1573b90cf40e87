// Key-pair derivation against OpenSSL's own SM2 key generation in the same run, and the
// curve multiplication that dominates both, so that results read as ratios.
//
//   BM_OpenSslSm2Keygen  EVP_PKEY_keygen for "SM2": one base multiplication plus OpenSSL's
//                        key-object overhead; the reference of every ratio.
//   BM_MulBase           one k·G of the selected curve backend.
//   BM_DeriveKeyOnly     master key + 66/0/0/0 + child: six base multiplications and
//                        eleven HMAC-SM3 calls, no key texts.
//   BM_DeriveKeyPair     keykit::DeriveKeyPair, the whole route operation with PEM texts.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>

#include "keykit/curve/curve.h"
#include "keykit/hdkey/keys.h"
#include "keykit/key_pair.h"

namespace {

constexpr const char* kMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "ability";

void BM_OpenSslSm2Keygen(benchmark::State& state) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr), &EVP_PKEY_CTX_free);
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx.get()) != 1) {
    state.SkipWithError("SM2 keygen unavailable");
    return;
  }
  for (auto _ : state) {
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &key) != 1) {
      state.SkipWithError("EVP_PKEY_keygen failed");
      break;
    }
    EVP_PKEY_free(key);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSslSm2Keygen);

void BM_MulBase(benchmark::State& state) {
  keykit::curve::U256 k{};
  k.fill(0x5A);
  for (auto _ : state) {
    const auto point = keykit::curve::MulBase(k);
    k[31] ^= point.x[31];  // a fresh scalar each time, dependent on the last result
    benchmark::DoNotOptimize(point);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MulBase);

void BM_DeriveKeyOnly(benchmark::State& state) {
  std::uint32_t index = 0;
  for (auto _ : state) {
    auto master = keykit::hdkey::CreateMasterKey(kMnemonic);
    auto parent = master.first.DeriveKeyPairObjFromFullPath(keykit::kDefaultIndexPathPrefix);
    if (!parent.has_value()) {
      state.SkipWithError(parent.error().text().c_str());
      break;
    }
    auto child = parent->DeriveChildPrivateKey(index++);
    benchmark::DoNotOptimize(child);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeriveKeyOnly);

void BM_DeriveKeyPair(benchmark::State& state) {
  std::uint32_t index = 0;
  for (auto _ : state) {
    auto pair = keykit::DeriveKeyPair(kMnemonic, index++);
    if (!pair.has_value()) {
      state.SkipWithError(pair.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(pair);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeriveKeyPair);

}  // namespace
