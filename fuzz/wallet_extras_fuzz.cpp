// Fuzzes the readers of the watch-only and encryption routes: Base58Check, account keys and
// SM2 ciphertexts in their three layouts. Beyond not crashing: Base58 texts round-trip, an
// accepted account key writes back to its own text, and the input encrypted as a plaintext
// decrypts to itself in every layout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "encoding/base58.h"
#include "keykit/encryption/sm2_encryption.h"
#include "keykit/keytext/account_key.h"

namespace {

namespace encryption = keykit::encryption;

void Check(bool condition) {
  if (!condition) std::abort();
}

const keykit::hdkey::PrivateKey& Key() {
  static const keykit::hdkey::PrivateKey key = [] {
    keykit::curve::U256 d{};
    d[0] = 0x39;
    d[31] = 0x07;
    return keykit::hdkey::PrivateKey(d, std::nullopt);
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const base::ByteView input(data, size);
  const std::string_view text = base::AsText(input);

  // Base58 is a bijection between texts of its alphabet and byte strings.
  if (size <= 200) {
    if (auto bytes = encoding::Base58Decode(text)) Check(encoding::Base58Encode(*bytes) == text);
    auto back = encoding::Base58CheckDecode(encoding::Base58CheckEncode(input));
    Check(back.has_value() && *back == base::Bytes(input.begin(), input.end()));
  }

  if (auto account = keykit::keytext::ParseAccountKey(text)) {
    Check(keykit::curve::IsOnCurve(account->key.point()));
    Check(keykit::keytext::AccountKeyText(account->key, account->place) == text);
  }

  for (const auto format : {encryption::CipherFormat::kC1C3C2, encryption::CipherFormat::kC1C2C3,
                            encryption::CipherFormat::kAsn1}) {
    // Whatever it is, the input is read or refused; accepted only with a plaintext.
    if (auto plain = encryption::Decrypt(Key(), input, format)) Check(!plain->empty());
    if (size == 0 || size > 4096) continue;
    auto cipher = encryption::Encrypt(Key().point(), input, format);
    Check(cipher.has_value());
    auto plain = encryption::Decrypt(Key(), *cipher, format);
    Check(plain.has_value() && plain->value() == base::Bytes(input.begin(), input.end()));
  }
  return 0;
}
