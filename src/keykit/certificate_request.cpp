/*
 * Parses the private key first, without a password, and then hands it to the template code, so a
 * bad key is reported before the template is looked at.
 */
#include "keykit/certificate_request.h"

#include "keykit/csr/csr.h"
#include "keykit/keytext/key_text.h"

namespace keykit {

base::Result<std::string> CreateCsr(std::string_view pri_key, std::string_view template_text) {
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(pri_key), std::nullopt));
  return csr::CreateCSRFromTemplatePEM(key, base::AsBytes(template_text));
}

}  // namespace keykit
