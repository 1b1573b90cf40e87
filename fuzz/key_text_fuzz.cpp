// Fuzzes the readers of key texts and signatures: the lax PEM reader, the DER reader,
// ParsePrivateKey / ParsePublicKey and the signature decoder. Beyond not crashing, every
// accepted input must survive a round trip through the matching writer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "encoding/der.h"
#include "encoding/pem.h"
#include "keykit/curve/curve.h"
#include "keykit/keytext/key_text.h"
#include "keykit/signature/signature.h"

namespace {

namespace curve = keykit::curve;
namespace keytext = keykit::keytext;
namespace signature = keykit::signature;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Walks every element of a DER text, descending into constructed ones, to a bounded depth.
void Walk(base::ByteView bytes, int depth) {
  encoding::der::Reader reader(bytes);
  while (!reader.empty()) {
    auto element = reader.ReadAny();
    if (!element.has_value()) return;
    Check(element->encoding.size() >= element->content.size() + 2);
    if ((element->tag & 0x20) != 0 && depth < 16) Walk(element->content, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  base::ByteView input(data, size);
  std::string_view text = base::AsText(input);

  // PEM: what is read writes back to a text that reads the same.
  if (auto block = encoding::PemDecode(text)) {
    auto again = encoding::PemDecode(encoding::PemEncode(block->label, block->body.bytes()));
    Check(again.has_value() && again->label == block->label &&
          again->body.value() == block->body.value());
  }
  // Any bytes wrapped as PEM read back unchanged.
  auto wrapped = encoding::PemDecode(encoding::PemEncode("FUZZ", input));
  Check(wrapped.has_value() && wrapped->body.value() == base::Bytes(input.begin(), input.end()));

  Walk(input, 0);

  // The parsers, on the text itself and on the bytes as a PEM body.
  std::string as_pem = encoding::PemEncode("PRIVATE KEY", input);
  for (std::string_view candidate : {text, std::string_view(as_pem)}) {
    if (auto key = keytext::ParsePrivateKey(base::AsBytes(candidate), std::nullopt)) {
      Check(key->point() == curve::MulBase(key->d()));
      auto pem = keytext::GetPEM(*key, std::nullopt);
      Check(pem.has_value());
      auto back = keytext::ParsePrivateKey(pem->bytes(), std::nullopt);
      Check(back.has_value() && back->d() == key->d() && back->chain_code().has_value());
    }
    if (auto pub = keytext::ParsePublicKey(base::AsBytes(candidate))) {
      Check(curve::IsOnCurve(pub->point()));
      auto back = keytext::ParsePublicKey(base::AsBytes(keytext::GetPrunedPEM(*pub)));
      Check(back.has_value() && back->point() == pub->point());
    }
  }
  // Decryption costs one PBKDF2 run; try it on a slice of inputs only.
  if (size > 0 && data[0] % 8 == 0) {
    (void)keytext::ParsePrivateKey(base::AsBytes(as_pem), base::AsBytes("x"));
  }

  if (auto sig = signature::DecodeECSignature(input)) {
    Check(!sig->r.empty() && !sig->s.empty());
    if (sig->r[0] < 0x80 && sig->s[0] < 0x80) {
      base::Bytes encoded = signature::EncodeECSignature(sig->r, sig->s);
      Check(encoded.size() <= size && std::equal(encoded.begin(), encoded.end(), data));
    }
  }
  return 0;
}
