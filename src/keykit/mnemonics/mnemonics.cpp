// Entropy and sentences: plain bit arithmetic over the entropy and one checksum byte.
#include "keykit/mnemonics/mnemonics.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <openssl/err.h>

#include "keykit/mnemonics/errors.h"
#include "keykit/mnemonics/wordlists/english.h"
#include "keykit/random/random_bytes.h"
#include "keykit/sm3/sm3.h"

namespace keykit::mnemonics {
namespace {

constexpr int kMinEntropyBits = 128;
constexpr int kMaxEntropyBits = 256;
constexpr int kBitsPerWord = 11;
constexpr std::size_t kMaxWordBytes = 8;  // of the English list
constexpr std::size_t kMaxWords = (kMaxEntropyBits + kMaxEntropyBits / 32) / kBitsPerWord;  // 24

// Every 32 bits of entropy bring one checksum bit, and 33 bits are three words, so a multiple of
// 32 always gives whole words. Negative sizes fail the lower bound.
[[nodiscard]] base::Status ValidateEntropyBitSize(long long bit_size) {
  if (bit_size % 32 != 0 || bit_size < kMinEntropyBits || bit_size > kMaxEntropyBits) {
    return base::Fail(errors::InvalidEntropyLength());
  }
  return {};
}

// The position of `word` in the sorted English list.
std::optional<std::size_t> WordIndex(std::string_view word) {
  // The binary search needs the list in ascending byte order. It returns the first entry not less
  // than `word`, hence the comparison for equality afterwards.
  const auto& list = wordlists::English();
  auto it = std::ranges::lower_bound(list, word);
  if (it == list.end() || *it != word) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

bool IsSeparatorByte(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Single spaces between words, none at either end, and no other white space.
bool HasSingleSpaces(std::string_view sentence) {
  // The empty test must come first, as front() and back() are undefined on an empty view.
  if (sentence.empty() || sentence.front() == ' ' || sentence.back() == ' ') return false;
  if (sentence.find("  ") != std::string_view::npos) return false;
  return std::ranges::none_of(sentence, IsSeparatorByte);
}

}  // namespace

base::Result<base::SecretBytes> NewEntropy(int bit_size) {
  BASE_RETURN_IF_ERROR(ValidateEntropyBitSize(bit_size));
  base::SecretBytes entropy(base::Bytes(static_cast<std::size_t>(bit_size / 8)));
  if (!random::FillRandom({entropy.data(), entropy.size()})) {
    // FillRandom tries RAND_bytes last, so a failure leaves its reason in OpenSSL's error queue.
    // The queue is cleared afterwards so that a later call doesn't pick up a stale entry.
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
    return base::Fail(errors::RandomSourceFailed(text));
  }
  return entropy;
}

base::Result<base::SecretText> NewMnemonic(base::ByteView entropy) {
  // Checked before the narrowing to int, so that a huge length can't overflow the bit count.
  if (entropy.size() > kMaxEntropyBits / 8) return base::Fail(errors::InvalidEntropyLength());
  const int entropy_bits = static_cast<int>(entropy.size()) * 8;
  BASE_RETURN_IF_ERROR(ValidateEntropyBitSize(entropy_bits));
  // For 16 bytes: 128 / 32 = 4 checksum bits, and 132 / 11 = 12 words. For 32 bytes: 8 checksum
  // bits and 24 words.
  const int checksum_bits = entropy_bits / 32;
  const int words = (entropy_bits + checksum_bits) / kBitsPerWord;

  // The entropy followed by the first digest byte, whose top bits are the checksum.
  base::SecretBytes bits;
  bits.value().reserve(entropy.size() + 1);
  bits.value().assign(entropy.begin(), entropy.end());
  bits.value().push_back(sm3::Hash(entropy)[0]);
  // Bit 0 is the top bit of byte 0; bit 11, where the second word starts, is byte 1 shifted right
  // by 4.
  auto bit_at = [&bits](int i) {
    return (bits.value()[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
  };

  const auto& list = wordlists::English();
  base::SecretText sentence;
  // Room for the longest words and their spaces, so the appends never have to move the sentence to
  // new storage.
  sentence.value().reserve(static_cast<std::size_t>(words) * (kMaxWordBytes + 1));
  for (int w = 0; w < words; ++w) {
    int index = 0;
    for (int b = 0; b < kBitsPerWord; ++b) index = index << 1 | bit_at(w * kBitsPerWord + b);
    if (w > 0) sentence.value().push_back(' ');
    sentence.value().append(list[static_cast<std::size_t>(index)]);
  }
  return sentence;
}

base::Status CheckMnemonic(std::string_view sentence) {
  if (!HasSingleSpaces(sentence)) return base::Fail(errors::BadSeparators());
  // The count is decided from the spaces alone, so that no text of the wrong length costs
  // more than this read: only a sentence of a valid count is split into its words.
  const std::size_t word_count = static_cast<std::size_t>(std::ranges::count(sentence, ' ')) + 1;
  const std::size_t total_bits = word_count * kBitsPerWord;
  // ENT + ENT/32 bits make the sentence: 33 bits for every 32 of entropy.
  const std::size_t entropy_bits = total_bits / 33 * 32;
  if (total_bits % 33 != 0 || !ValidateEntropyBitSize(static_cast<long long>(entropy_bits))) {
    return base::Fail(errors::WrongWordCount(word_count));
  }
  std::array<std::string_view, kMaxWords> words;
  for (std::size_t w = 0, start = 0; w < word_count; ++w) {
    const std::size_t space = sentence.find(' ', start);
    words[w] = sentence.substr(start, space - start);
    start = space + 1;
  }

  base::SecretBytes bits(base::Bytes(total_bits / 8 + 1, 0));
  for (std::size_t w = 0; w < word_count; ++w) {
    const std::optional<std::size_t> index = WordIndex(words[w]);
    if (!index.has_value()) {
      // A word longer than any of the list is in it in no case: no copy of it is made.
      bool lower_case_known = false;
      if (words[w].size() <= kMaxWordBytes) {
        std::array<char, kMaxWordBytes> lower{};
        std::ranges::transform(words[w], lower.begin(), [](char c) {
          return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        lower_case_known = WordIndex({lower.data(), words[w].size()}).has_value();
      }
      return base::Fail(errors::UnknownWord(w + 1, words[w], lower_case_known));
    }
    for (int b = 0; b < kBitsPerWord; ++b) {
      if ((*index >> (kBitsPerWord - 1 - b)) & 1) {
        const std::size_t at = w * kBitsPerWord + static_cast<std::size_t>(b);
        bits.value()[at / 8] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
      }
    }
  }
  const base::ByteView entropy = bits.bytes().first(entropy_bits / 8);
  const std::size_t checksum_bits = entropy_bits / 32;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xFF00 >> checksum_bits);
  if ((sm3::Hash(entropy)[0] & mask) != (bits.value()[entropy_bits / 8] & mask)) {
    return base::Fail(errors::ChecksumMismatch());
  }
  return {};
}

}  // namespace keykit::mnemonics
