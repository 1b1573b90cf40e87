#include "storeclient/signing_transport.h"

#include <openssl/crypto.h>

#include <mutex>

#include "storeclient/authorization.h"
#include "storeclient/curl_transport.h"

namespace storeclient {
namespace {

constexpr std::int64_t kDefaultValiditySeconds = 3600;

void Wipe(std::string& secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

}  // namespace

SigningTransport::SigningTransport(std::string secret_id, std::string secret_key,
                                   std::string session_token, std::chrono::seconds validity,
                                   std::shared_ptr<Transport> inner)
    : secret_id_(std::move(secret_id)),
      secret_key_(std::move(secret_key)),
      session_token_(std::move(session_token)),
      validity_seconds_(validity.count()),
      inner_(inner ? std::move(inner) : NewDefaultTransport()) {}

SigningTransport::~SigningTransport() {
  Wipe(secret_key_);
  Wipe(session_token_);
}

void SigningTransport::SetCredentials(std::string secret_id, std::string secret_key,
                                      std::string session_token) {
  std::unique_lock lock(mutex_);
  Wipe(secret_key_);
  Wipe(session_token_);
  secret_id_ = std::move(secret_id);
  secret_key_ = std::move(secret_key);
  session_token_ = std::move(session_token);
}

base::Result<HttpReply> SigningTransport::RoundTrip(const HttpRequest& request) {
  HttpRequest copy = request;
  std::int64_t zero = 0;
  validity_seconds_.compare_exchange_strong(zero, kDefaultValiditySeconds);
  std::chrono::seconds validity(validity_seconds_.load());

  std::string secret_id;
  std::string secret_key;
  std::string session_token;
  {
    std::shared_lock lock(mutex_);
    secret_id = secret_id_;
    secret_key = secret_key_;
    session_token = session_token_;
  }
  if (!secret_id.empty()) {
    std::string authorization =
        BuildAuthorization(secret_id, secret_key, copy, WindowFromNow(validity));
    // Set after signing, so the token is never one of the signed headers.
    if (!session_token.empty()) copy.headers.Set("x-ost-security-token", session_token);
    copy.headers.Set("Authorization", std::move(authorization));
  }
  Wipe(secret_key);
  Wipe(session_token);
  return inner_->RoundTrip(copy);
}

}  // namespace storeclient
