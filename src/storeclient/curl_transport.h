// Transports on libcurl (loaded on the first request): the default one (proxy from the
// environment) and one with a fixed proxy. Each transport keeps its own connections;
// none shares anything mutable.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "storeclient/http.h"

namespace storeclient {

// Proxy settings read from the environment: upper-case names first, then lower-case.
struct ProxyEnvironment {
  std::string http_proxy;   // HTTP_PROXY / http_proxy
  std::string https_proxy;  // HTTPS_PROXY / https_proxy
  std::string no_proxy;     // NO_PROXY / no_proxy
  // Reads the process environment.
  static ProxyEnvironment FromProcess();
};

// The proxy a direct request to `scheme`://`host` uses: HTTPS_PROXY for https,
// HTTP_PROXY for http, none for loopback hosts ("localhost", 127.0.0.0/8, ::1).
// NO_PROXY is applied by libcurl. Empty: no proxy.
std::string ProxyForTarget(const ProxyEnvironment& env, std::string_view scheme,
                           std::string_view host);

// The host of an origin "scheme://[user@]host[:port]" without brackets or port.
std::string HostOfOrigin(std::string_view origin);

// An exchange with the store fails with a kTimeout error once less than a byte a second
// has moved, either way, for this long: a store that accepts and never answers must not
// hold an upload thread for good. A slow store that keeps moving has no limit.
inline constexpr std::chrono::seconds kStoreStallLimit{60};

// A transport with the process's proxy environment (read once, on first use), a 30 s
// connect time-out, the stall limit, and no limit on the whole exchange.
std::shared_ptr<Transport> NewDefaultTransport(std::chrono::seconds stall_limit = kStoreStallLimit);

// A transport that sends every request through `proxy_url`; https targets are tunnelled
// with CONNECT. The stall limit as above.
std::shared_ptr<Transport> NewProxyTransport(std::string proxy_url);

}  // namespace storeclient
