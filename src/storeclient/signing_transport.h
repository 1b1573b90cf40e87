// A transport stage that signs each request with the caller's temporary credentials.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <shared_mutex>

#include "storeclient/credentials.h"
#include "storeclient/http.h"

namespace storeclient {

class SigningTransport : public Transport {
 public:
  // `validity` zero means one hour. A null `inner` gets a default transport of its own.
  explicit SigningTransport(Credentials credentials,
                            std::chrono::seconds validity = std::chrono::seconds(0),
                            std::shared_ptr<Transport> inner = nullptr);

  // Signs a copy of `request` (the caller's stays unchanged): "Authorization" from a
  // window of now to now plus the validity, then "x-ost-security-token" when the token is
  // not empty. With an empty secret id nothing is added. Returns the inner transport's
  // reply or error unchanged.
  [[nodiscard]] base::Result<HttpReply> RoundTrip(const HttpRequest& request) override;

  // Replaces the credentials; requests already signing keep the old ones.
  void SetCredentials(Credentials credentials);

 private:
  std::shared_mutex mutex_;  // guards credentials_
  Credentials credentials_;
  std::atomic<std::int64_t> validity_seconds_;
  std::shared_ptr<Transport> inner_;
};

}  // namespace storeclient
