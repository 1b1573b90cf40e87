#include "encoding/errors.h"

#include <string>

#include <fmt/format.h>

#include "encoding/quoted_text.h"

namespace encoding::errors {
namespace {

using base::ErrorKind;

// Puts the shared prefix before `what`. Truncation and trailing data do not come through here
// because their texts say "syntax error" instead.
base::Error DerStructure(ErrorKind kind, std::string_view what) {
  return base::Error(kind, fmt::format("asn1: structure error: {}", what));
}

}  // namespace

base::Error HexInvalidByte(std::uint8_t byte) {
  std::string text = fmt::format("encoding/hex: invalid byte: U+{:04X}", byte);
  // Bytes 0x80..0xFF are named as the Latin-1 code point of the same value, shown in UTF-8.
  bool printable = (byte >= 0x20 && byte < 0x7f) || byte >= 0xa1;
  if (byte == 0xad) printable = false;  // soft hyphen is a format character
  // Control bytes and the no-break space 0xa0 get the code point alone, since the character itself
  // would not be visible between the quotes.
  if (printable) {
    text += " '";
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      // Two-byte UTF-8: the top two bits go into the first byte and the low six into the second,
      // so 0xe9 becomes c3 a9.
      text += static_cast<char>(0xc0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3f));
    }
    text += "'";
  }
  return base::Error(ErrorKind::kInvalidInput, std::move(text));
}

base::Error HexOddLength() {
  return base::Error(ErrorKind::kTruncatedInput, "encoding/hex: odd length hex string");
}

base::Error Base58IllegalAt(std::size_t position) {
  return base::Error(ErrorKind::kInvalidInput,
                     fmt::format("illegal base58 data at input byte {}", position));
}

base::Error Base58CheckTooShort() {
  return base::Error(ErrorKind::kTruncatedInput, "base58check: shorter than its 4-byte checksum");
}

base::Error Base58CheckMismatch() {
  return base::Error(ErrorKind::kInvalidInput, "base58check: checksum mismatch");
}

base::Error Base64IllegalAt(std::size_t position) {
  return base::Error(ErrorKind::kInvalidInput,
                     fmt::format("illegal base64 data at input byte {}", position));
}

base::Error InvalidUrlEscape(std::string_view escape) {
  return base::Error(ErrorKind::kInvalidInput,
                     "invalid URL escape " + QuotedText(escape.substr(0, 3)));
}

base::Error DerTruncated() {
  return base::Error(ErrorKind::kTruncatedInput, "asn1: syntax error: data truncated");
}
base::Error DerTrailingData() {
  return base::Error(ErrorKind::kInvalidInput, "asn1: syntax error: trailing data");
}
base::Error DerMultiByteTag() {
  return DerStructure(ErrorKind::kUnsupported, "multi-byte tags are not supported");
}
base::Error DerIndefiniteLength() {
  return DerStructure(ErrorKind::kUnsupported, "indefinite length found (not DER)");
}
base::Error DerLengthTooLarge() { return DerStructure(ErrorKind::kTooLarge, "length too large"); }
base::Error DerNonMinimalLength() {
  return DerStructure(ErrorKind::kInvalidInput, "non-minimal length");
}
base::Error DerTagMismatch(std::uint8_t expected, std::uint8_t got) {
  return DerStructure(
      ErrorKind::kInvalidInput,
      fmt::format("tags don't match (expected 0x{:02x}, got 0x{:02x})", expected, got));
}
base::Error DerEmptyInteger() { return DerStructure(ErrorKind::kInvalidInput, "empty integer"); }
base::Error DerNonMinimalInteger() {
  return DerStructure(ErrorKind::kInvalidInput, "integer not minimally-encoded");
}
base::Error DerIntegerTooLarge() { return DerStructure(ErrorKind::kTooLarge, "integer too large"); }
base::Error DerInvalidOid() {
  return DerStructure(ErrorKind::kInvalidInput, "invalid object identifier");
}
base::Error DerInvalidBitString() {
  return DerStructure(ErrorKind::kInvalidInput, "invalid bit string");
}

}  // namespace encoding::errors
