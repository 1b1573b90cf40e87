// Feeds arbitrary CSR templates to their reader, as PEM text and as the body of a PEM
// block (so that the DER inside is reached often).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "encoding/pem.h"
#include "keykit/csr/csr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  base::ByteView input(data, size);
  (void)keykit::csr::ParseCertificateRequestTemplate(input);
  std::string as_pem = encoding::PemEncode("CERTIFICATE REQUEST", input);
  (void)keykit::csr::ParseCertificateRequestTemplate(base::AsBytes(as_pem));
  return 0;
}
