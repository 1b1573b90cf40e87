// PEM text (RFC 7468): the strict writer of every key text and the lax reader of
// incoming key and certificate-request texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/secret.h"

namespace encoding {

struct PemBlock {
  std::string label;
  base::SecretBytes body;  // a private key, for all the reader knows
};

// "-----BEGIN label-----", the Base64 of `body` in lines of 64 characters, "-----END
// label-----", each line ending with one LF. Never fails.
std::string PemEncode(std::string_view label, base::ByteView body);

// The first good PEM block of `text`, or nothing when there is none. Lax reading:
// - a BEGIN line is "-----BEGIN " at the start of the text or after a LF; the rest of the
//   line, less one CR before the LF and then trailing spaces and tabs, ends in "-----";
// - lines holding a colon right after it are headers and are skipped;
// - the body runs to the next line starting "-----END ", which must go on with the same
//   label and "-----" and then nothing but spaces, tabs and a CR;
// - spaces, tabs, CR and LF in the body are ignored; the rest is padded standard Base64;
// - a candidate that breaks any of these is dropped and the search goes on after its
//   BEGIN line. Text around the block and further blocks are ignored.
// Linear in the length of `text`, whatever it holds.
std::optional<PemBlock> PemDecode(std::string_view text);

}  // namespace encoding
