// Entropy and sentences: plain bit arithmetic over the entropy and one checksum byte.
#include "keykit/mnemonics/mnemonics.h"

#include <openssl/crypto.h>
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

base::Status validateEntropyBitSize(long long bitSize) {
  if (bitSize % 32 != 0 || bitSize < kMinEntropyBits || bitSize > kMaxEntropyBits) {
    return base::Fail(errors::InvalidEntropyLength());
  }
  return {};
}

}  // namespace

base::Result<base::Bytes> NewEntropy(int bitSize) {
  BASE_RETURN_IF_ERROR(validateEntropyBitSize(bitSize));
  base::Bytes entropy(static_cast<std::size_t>(bitSize / 8));
  if (RAND_bytes(entropy.data(), static_cast<int>(entropy.size())) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
    return base::Fail(errors::RandomSourceFailed(text));
  }
  return entropy;
}

base::Result<std::string> NewMnemonic(base::ByteView entropy) {
  if (entropy.size() > kMaxEntropyBits / 8) return base::Fail(errors::InvalidEntropyLength());
  const int entropy_bits = static_cast<int>(entropy.size()) * 8;
  BASE_RETURN_IF_ERROR(validateEntropyBitSize(entropy_bits));
  const int checksum_bits = entropy_bits / 32;
  const int words = (entropy_bits + checksum_bits) / kBitsPerWord;

  // The entropy followed by the first digest byte, whose top bits are the checksum.
  const sm3::Digest digest = sm3::Hash(entropy);
  base::Bytes bits(entropy.begin(), entropy.end());
  bits.push_back(digest[0]);
  auto bit_at = [&bits](int i) {
    return (bits[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
  };

  const auto& list = wordlists::English();
  std::string sentence;
  for (int w = 0; w < words; ++w) {
    int index = 0;
    for (int b = 0; b < kBitsPerWord; ++b) index = index << 1 | bit_at(w * kBitsPerWord + b);
    if (w > 0) sentence.push_back(' ');
    sentence.append(list[static_cast<std::size_t>(index)]);
  }
  OPENSSL_cleanse(bits.data(), bits.size());
  return sentence;
}

}  // namespace keykit::mnemonics
