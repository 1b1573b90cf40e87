/*
 * Builds the errors that entropy and sentence checks return through base::Fail; the kind separates
 * a caller's bad input (kInvalidInput) from a failure inside the service (kInternal).
 */
#include "keykit/mnemonics/errors.h"

#include <utility>

#include <fmt/format.h>

#include "encoding/quoted_text.h"

namespace keykit::mnemonics::errors {

base::Error InvalidEntropyLength() {
  return base::Error(base::ErrorKind::kInvalidInput, "invalid entropy length");
}

base::Error EnglishChecksumInvalid() {
  return base::Error(base::ErrorKind::kInternal, "english checksum invalid");
}

base::Error RandomSourceFailed(std::string openssl_error) {
  return base::Error(base::ErrorKind::kInternal, std::move(openssl_error));
}

base::Error BadSeparators() {
  return base::Error(
      base::ErrorKind::kInvalidInput,
      "words must be separated by single spaces, with none before the first or after "
      "the last");
}

// CheckMnemonic gets `count` from the spaces alone, before any lookup: 13 words give 143 bits, not
// a multiple of 33, so they end here.
base::Error WrongWordCount(std::size_t count) {
  return base::Error(base::ErrorKind::kInvalidInput,
                     fmt::format("expected 12, 15, 18, 21 or 24 words, got {}", count));
}

base::Error UnknownWord(std::size_t position, std::string_view word, bool lower_case_known) {
  // "Abandon" gets the hint, since "abandon" is listed.
  return base::Error(
      base::ErrorKind::kInvalidInput,
      fmt::format("word {} ({}) is not in the English word list{}", position,
                  encoding::QuotedPrefix(word), lower_case_known ? "; words are lower-case" : ""));
}

// Names no position because the checksum covers the entropy as a whole.
base::Error ChecksumMismatch() {
  return base::Error(base::ErrorKind::kInvalidInput,
                     "checksum mismatch: a word is wrong or out of order");
}

}  // namespace keykit::mnemonics::errors
