#include "storeclient/signing_transport.h"

#include <mutex>

#include "storeclient/authorization.h"
#include "storeclient/curl_transport.h"

namespace storeclient {
namespace {

constexpr std::int64_t kDefaultValiditySeconds = 3600;

}  // namespace

SigningTransport::SigningTransport(Credentials credentials, std::chrono::seconds validity,
                                   std::shared_ptr<Transport> inner)
    : credentials_(std::move(credentials)), validity_seconds_(validity.count()),
      inner_(inner ? std::move(inner) : NewDefaultTransport()) {}

void SigningTransport::SetCredentials(Credentials credentials) {
  std::unique_lock lock(mutex_);
  credentials_ = std::move(credentials);
}

base::Result<HttpReply> SigningTransport::RoundTrip(const HttpRequest& request) {
  HttpRequest copy = request;
  std::int64_t zero = 0;
  validity_seconds_.compare_exchange_strong(zero, kDefaultValiditySeconds);
  std::chrono::seconds validity(validity_seconds_.load());
  {
    // Signing under the shared lock needs no copy of the secrets; a credential change
    // waits for the few microseconds of one signature.
    std::shared_lock lock(mutex_);
    if (!credentials_.secret_id.empty()) {
      std::string authorization = BuildAuthorization(
          credentials_.secret_id, credentials_.secret_key.text(), copy, WindowFromNow(validity));
      // Set after signing, so the token is never one of the signed headers.
      if (!credentials_.session_token.empty()) {
        copy.headers.Set("x-ost-security-token", credentials_.session_token.value());
      }
      copy.headers.Set("Authorization", std::move(authorization));
    }
  }
  return inner_->RoundTrip(copy);
}

}  // namespace storeclient
