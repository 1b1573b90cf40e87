// The "host:port" addresses the server listens on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

struct ListenAddress {
  std::string host;  // an IP address without brackets; empty: every interface
  std::uint16_t port = 0;  // 0: a free port of the system's choice
};

// Reads ":30505", "127.0.0.1:9090", "[::1]:0". Gives nothing when the port is missing or
// not a number from 0 to 65535; the host is taken as written (the listener checks it).
std::optional<ListenAddress> ParseListenAddress(std::string_view address);

// Whether `host` is empty or an IPv4 or IPv6 address in text form.
bool IsListenHost(std::string_view host);

}  // namespace web
