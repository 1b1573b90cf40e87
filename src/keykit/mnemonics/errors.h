// Every failure text of entropy, sentences and the word list, with its kind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace keykit::mnemonics::errors {

base::Error InvalidEntropyLength();    // "invalid entropy length"
base::Error EnglishChecksumInvalid();  // "english checksum invalid": the stored list was altered
// The random source's own error text, as OpenSSL words it.
base::Error RandomSourceFailed(std::string openssl_error);

// What is wrong with a sentence that is not a mnemonic (kInvalidInput):
// "words must be separated by single spaces, with none before the first or after the last".
base::Error BadSeparators();
// "expected 12, 15, 18, 21 or 24 words, got <count>".
base::Error WrongWordCount(std::size_t count);
// `word <position> ("<word>") is not in the English word list`, the word quoted and cut to
// its first base::kShownValueBytes (then "...") and "; words are lower-case" appended when
// `lower_case_known`.
base::Error UnknownWord(std::size_t position, std::string_view word, bool lower_case_known);
// "checksum mismatch: a word is wrong or out of order".
base::Error ChecksumMismatch();

}  // namespace keykit::mnemonics::errors
