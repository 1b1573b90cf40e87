// Key-pair derivation against OpenSSL's own SM2 key generation in the same run, and the
// curve multiplication that dominates both, so that results read as ratios.
//
//   BM_OpenSslSm2Keygen  EVP_PKEY_keygen for "SM2": one base multiplication plus OpenSSL's
//                        key-object overhead; the reference of every ratio.
//   BM_MulBase           one k·G of the selected curve backend.
//   BM_DeriveKeyOnly     master key + 66/0/0/0 + child: six base multiplications and
//                        eleven HMAC-SM3 calls, no key texts.
//   BM_DeriveKeyPair     keykit::DeriveKeyPair, the whole route operation with PEM texts.
//   BM_RangePerIndex     per index of a range of 1,000 (arg 0: keykit::DeriveKeyPairs, the
//                        operation of POST /deriveKeyPairs; arg 1: keykit::DeriveAddresses,
//                        that of POST /deriveAddresses from the account key). Both take one
//                        base multiplication per index; the public one adds a point addition
//                        and writes no private-key text.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>

#include "keykit/account.h"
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

void BM_RangePerIndex(benchmark::State& state) {
  constexpr std::int64_t kCount = 1000;
  const bool addresses = state.range(0) == 1;
  const auto account_key = keykit::DeriveAccountKey(kMnemonic);
  if (!account_key.has_value()) {
    state.SkipWithError(account_key.error().text().c_str());
    return;
  }
  std::uint32_t from = 0;
  for (auto _ : state) {
    // The parent step of a key-pair range (the master key and 66/0/0/0) is paid once per
    // 1,000 indexes, as a request pays it.
    bool ok = false;
    if (addresses) {
      auto range = keykit::DeriveAddresses(*account_key, from, kCount);
      ok = range.has_value();
      benchmark::DoNotOptimize(range);
    } else {
      auto range = keykit::DeriveKeyPairs(kMnemonic, from, kCount);
      ok = range.has_value();
      benchmark::DoNotOptimize(range);
    }
    if (!ok) {
      state.SkipWithError("range failed");
      break;
    }
    from = (from + kCount) % 1000000;
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetLabel(addresses ? "deriveAddresses" : "deriveKeyPairs");
}
BENCHMARK(BM_RangePerIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
