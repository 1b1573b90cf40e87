// Every failure text of the codecs, with its kind. The texts reach callers unchanged, so
// they are part of the interface; code that reacts to a failure tests its kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace encoding::errors {

// Hex: "encoding/hex: invalid byte: U+0067 'g'" (the character shown when printable).
base::Error HexInvalidByte(std::uint8_t byte);
base::Error HexOddLength();

// Base64: "illegal base64 data at input byte N", N counted from 0.
base::Error Base64IllegalAt(std::size_t position);

// Base58: "illegal base58 data at input byte N", N counted from 0.
base::Error Base58IllegalAt(std::size_t position);
// Base58Check: "base58check: shorter than its 4-byte checksum", "base58check: checksum mismatch".
base::Error Base58CheckTooShort();
base::Error Base58CheckMismatch();

// Percent-encoding: `invalid URL escape "%zz"`, quoting at most the three bytes of the escape.
base::Error InvalidUrlEscape(std::string_view escape);

// DER.
base::Error DerTruncated();
base::Error DerTrailingData();
base::Error DerMultiByteTag();
base::Error DerIndefiniteLength();
base::Error DerLengthTooLarge();
base::Error DerNonMinimalLength();
base::Error DerTagMismatch(std::uint8_t expected, std::uint8_t got);
base::Error DerEmptyInteger();
base::Error DerNonMinimalInteger();
base::Error DerIntegerTooLarge();
base::Error DerInvalidOid();
base::Error DerInvalidBitString();

}  // namespace encoding::errors
