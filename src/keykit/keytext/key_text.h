// Key texts: the records as PEM text in the full form ("YW PRIVATE KEY", "YW PUBLIC KEY",
// with the chain code) or the pruned form ("PRIVATE KEY", "PUBLIC KEY"), as bare Base64,
// and back. Private texts are PBES2-encrypted when a password is present.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "keykit/hdkey/keys.h"

namespace keykit::keytext {

// Password of the private-key texts: absent gives plain keys; present (even empty) encrypts.
// The bytes are the caller's, borrowed for the call (in a base::Secret where they are held).
using Password = std::optional<base::ByteView>;

// The texts of a private record, in wiped holders. Fail only when the random source fails.
[[nodiscard]] base::Result<base::SecretText> GetPEM(const hdkey::PrivateKey& key,
                                                    const Password& password);
[[nodiscard]] base::Result<base::SecretText> GetPrunedPEM(const hdkey::PrivateKey& key,
                                                          const Password& password);
[[nodiscard]] base::Result<base::SecretText> GetBase64String(const hdkey::PrivateKey& key,
                                                             const Password& password);

// The texts of a public record.
std::string GetPEM(const hdkey::PublicKey& key);
std::string GetPrunedPEM(const hdkey::PublicKey& key);
std::string GetBase64String(const hdkey::PublicKey& key);

// Key texts back into records (any PEM label; the body decides the form).
[[nodiscard]] base::Result<hdkey::PrivateKey> ParsePrivateKey(base::ByteView sk_pem,
                                                              const Password& password);
[[nodiscard]] base::Result<hdkey::PublicKey> ParsePublicKey(base::ByteView pk_pem);

}  // namespace keykit::keytext
