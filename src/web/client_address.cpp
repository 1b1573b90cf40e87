/*
 * Picks the textual IP address to report for a request. The peer's host is cut from its
 * "host:port" text and parsed first, since its family decides whether forwarding headers are
 * consulted at all. The result is a view into the request, so it must not outlive the request's
 * strings.
 */
#include "web/client_address.h"

#include <arpa/inet.h>

#include <optional>
#include <string_view>

namespace web {
namespace {

enum class Family { kNone, kV4, kV6 };

Family ParseIp(std::string_view text) {
  // The size limit leaves room for the terminator in the buffer below.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return Family::kNone;
  char terminated[INET6_ADDRSTRLEN];  // inet_pton needs a terminated string
  text.copy(terminated, text.size());
  terminated[text.size()] = '\0';
  unsigned char address[sizeof(in6_addr)];
  if (::inet_pton(AF_INET, terminated, address) == 1) return Family::kV4;
  if (::inet_pton(AF_INET6, terminated, address) == 1) return Family::kV6;
  return Family::kNone;
}

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// The first item of a forwarding header, or nothing when any item is not an IP address.
std::optional<std::string_view> FirstForwardedItem(std::string_view header) {
  std::optional<std::string_view> first;
  while (true) {
    std::size_t comma = header.find(',');
    std::string_view item = TrimSpace(header.substr(0, comma));
    if (ParseIp(item) == Family::kNone) return std::nullopt;
    if (!first) first = item;
    if (comma == std::string_view::npos) return first;
    header.remove_prefix(comma + 1);
  }
}

// "1.2.3.4:80" -> "1.2.3.4"; "[::1]:80" -> "::1".
std::string_view PeerHost(std::string_view peer) {
  // The last colon, because an IPv6 host has colons of its own.
  std::size_t colon = peer.rfind(':');
  if (colon == std::string_view::npos) return {};
  std::string_view host = peer.substr(0, colon);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

std::string_view ClientAddress(const Request& request) {
  std::string_view host = PeerHost(request.peer);
  Family family = ParseIp(host);
  if (family == Family::kNone) return {};
  if (family == Family::kV4) {
    for (std::string_view name : {"X-Forwarded-For", "X-Real-IP"}) {
      std::optional<std::string_view> header = request.headers.Get(name);
      if (!header || header->empty()) continue;
      // A header with a bad item is passed over as a whole: the loop goes on to the next name, and
      // after both the peer's own host is the answer.
      if (auto first = FirstForwardedItem(*header)) return *first;
    }
  }
  return host;
}

}  // namespace web
