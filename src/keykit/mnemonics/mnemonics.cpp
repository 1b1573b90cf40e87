// Entropy and sentences: plain bit arithmetic over the entropy and one checksum byte.
#include "keykit/mnemonics/mnemonics.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include "keykit/mnemonics/errors.h"
#include "keykit/mnemonics/wordlists/english.h"
#include "keykit/sm3/sm3.h"

namespace keykit::mnemonics {
namespace {

constexpr int kMinEntropyBits = 128;
constexpr int kMaxEntropyBits = 256;
constexpr int kBitsPerWord = 11;
constexpr std::size_t kMaxWordBytes = 8;  // of the English list

[[nodiscard]] base::Status ValidateEntropyBitSize(long long bit_size) {
  if (bit_size % 32 != 0 || bit_size < kMinEntropyBits || bit_size > kMaxEntropyBits) {
    return base::Fail(errors::InvalidEntropyLength());
  }
  return {};
}

}  // namespace

base::Result<base::SecretBytes> NewEntropy(int bit_size) {
  BASE_RETURN_IF_ERROR(ValidateEntropyBitSize(bit_size));
  base::SecretBytes entropy(base::Bytes(static_cast<std::size_t>(bit_size / 8)));
  if (RAND_bytes(entropy.data(), static_cast<int>(entropy.size())) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
    return base::Fail(errors::RandomSourceFailed(text));
  }
  return entropy;
}

base::Result<base::SecretText> NewMnemonic(base::ByteView entropy) {
  if (entropy.size() > kMaxEntropyBits / 8) return base::Fail(errors::InvalidEntropyLength());
  const int entropy_bits = static_cast<int>(entropy.size()) * 8;
  BASE_RETURN_IF_ERROR(ValidateEntropyBitSize(entropy_bits));
  const int checksum_bits = entropy_bits / 32;
  const int words = (entropy_bits + checksum_bits) / kBitsPerWord;

  // The entropy followed by the first digest byte, whose top bits are the checksum.
  base::SecretBytes bits;
  bits.value().reserve(entropy.size() + 1);
  bits.value().assign(entropy.begin(), entropy.end());
  bits.value().push_back(sm3::Hash(entropy)[0]);
  auto bit_at = [&bits](int i) {
    return (bits.value()[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
  };

  const auto& list = wordlists::English();
  base::SecretText sentence;
  sentence.value().reserve(static_cast<std::size_t>(words) * (kMaxWordBytes + 1));
  for (int w = 0; w < words; ++w) {
    int index = 0;
    for (int b = 0; b < kBitsPerWord; ++b) index = index << 1 | bit_at(w * kBitsPerWord + b);
    if (w > 0) sentence.value().push_back(' ');
    sentence.value().append(list[static_cast<std::size_t>(index)]);
  }
  return sentence;
}

}  // namespace keykit::mnemonics
