/*
 * Splits a listen address into host and port without resolving anything, and tests separately
 * whether a host is a numeric address.
 */
#include "web/listen_address.h"

#include <arpa/inet.h>

namespace web {

std::optional<ListenAddress> ParseListenAddress(std::string_view address) {
  // The last colon separates the port, so IPv6 colons stay in the host: "[::1]:0" gives "::1" and
  // 0.
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  std::string_view port_text = address.substr(colon + 1);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  // Five digits reach 99999 at most, so the sum below cannot overflow.
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  return ListenAddress{std::string(host), static_cast<std::uint16_t>(port)};
}

bool IsListenHost(std::string_view host) {
  if (host.empty()) return true;
  std::string text(host);
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

}  // namespace web
