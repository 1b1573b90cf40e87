// Every failure text of entropy, sentences and the word list, with its kind.
#pragma once

#include <string>

#include "base/result.h"

namespace keykit::mnemonics::errors {

base::Error InvalidEntropyLength();    // "invalid entropy length"
base::Error EnglishChecksumInvalid();  // "english checksum invalid": the stored list was altered
// The random source's own error text, as OpenSSL words it.
base::Error RandomSourceFailed(std::string openssl_error);

}  // namespace keykit::mnemonics::errors
