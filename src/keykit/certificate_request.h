// keykit: a certificate signing request for a PEM private key, made from a template
// request (csr/csr.h).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace keykit {

// The request (PEM, "CERTIFICATE REQUEST") with the subject, names and attributes of the
// template request `template_text` and the public key of the unencrypted private-key text
// `pri_key`, signed by it. Fails with the key parser's text, then with the texts of
// csr::CreateCSRFromTemplatePEM.
[[nodiscard]] base::Result<std::string> CreateCsr(std::string_view pri_key,
                                                  std::string_view template_text);

}  // namespace keykit
