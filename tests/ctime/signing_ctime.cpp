// Constant-time check of the signing path, run under valgrind's memcheck: signature.cpp is
// built here with KEYKIT_CTIME_VALIDATION, so that every nonce it draws is marked undefined
// and only the values that leave the secret path are marked defined again; the private
// scalars are marked undefined here. A branch or memory index that depends on a nonce or a
// private scalar (the nonce's range check among them) is then reported, and the run fails.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <string_view>

#include "keykit/curve/curve.h"
#include "keykit/curve/sm2_params.h"
#include "keykit/hdkey/keys.h"
#include "keykit/signature/signature.h"

namespace {

using keykit::curve::U256;

U256 Filled(std::uint8_t seed) {
  U256 v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(seed * 29 + i * 11);
  return v;
}

// The key of `d`, with its scalar marked secret (its point is public).
keykit::hdkey::PrivateKey SecretKey(const U256& d) {
  keykit::hdkey::PrivateKey key(d, std::nullopt);
  const U256& scalar = key.d();
  VALGRIND_MAKE_MEM_UNDEFINED(&scalar, sizeof(scalar));
  return key;
}

bool Fails(std::string_view what) {
  std::fprintf(stderr, "unexpected result: %.*s\n", static_cast<int>(what.size()), what.data());
  return false;
}

// Signs with `d` and checks the signature (whose halves are public) against the public key.
bool SignsAndVerifies(const U256& d, std::string_view message) {
  const keykit::hdkey::PrivateKey key = SecretKey(d);
  const base::ByteView data(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  auto signature = keykit::signature::Sign(key, data);
  if (!signature.has_value()) return Fails("no signature");
  auto decoded = keykit::signature::DecodeECSignature(*signature);
  if (!decoded.has_value()) return Fails("signature does not decode");
  const keykit::sm3::Digest e = keykit::signature::MessageDigest(key.point(), data);
  if (!keykit::signature::VerifyDigest(key.GetPublicKey(), e, *decoded))
    return Fails("signature does not verify");
  return true;
}

}  // namespace

int main() {
  // n − 2, the largest key that can sign, and n − 1, which cannot ((1 + d) has no inverse).
  U256 n_minus_1 = keykit::curve::kOrderN;
  n_minus_1[31] -= 1;
  U256 n_minus_2 = n_minus_1;
  n_minus_2[31] -= 1;
  U256 one{};
  one[31] = 1;
  bool ok = true;
  for (const U256& d : {Filled(1), Filled(2), one, n_minus_2}) {
    for (int round = 0; round < 4; ++round) ok = SignsAndVerifies(d, "constant-time signing") && ok;
  }
  const keykit::hdkey::PrivateKey unusable = SecretKey(n_minus_1);
  if (keykit::signature::Sign(unusable, base::ByteView()).has_value()) ok = Fails("n - 1 signed");
  if (!ok) return 1;
  std::puts("signing constant-time check done");
  return 0;
}
