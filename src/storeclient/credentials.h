// The caller's temporary credentials for the store: the one record that carries them from
// a request to the signatures. Its secrets are wiped when it goes.
#pragma once

#include <string>

#include "base/secret.h"
#include "storeclient/bucket_url.h"

namespace storeclient {

struct Credentials {
  std::string secret_id;  // travels in clear as "q-ak"
  base::SecretText secret_key;
  base::SecretText session_token;  // may be empty

  [[nodiscard]] Credentials Clone() const {
    return {secret_id, secret_key.Clone(), session_token.Clone()};
  }

  // The query option that carries the session token in a presigned URL:
  // "x-ost-security-token", left out when the token is empty.
  QueryOptions TokenQuery() const {
    if (session_token.empty()) return {};
    return {{"x-ost-security-token", session_token.value()}};
  }
};

}  // namespace storeclient
