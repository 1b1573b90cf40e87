// Which object stores the upload routes may reach: host names, "*." name suffixes and
// address ranges. It keeps callers from pointing the service at internal addresses (a
// cloud metadata service, the admin listener) through the URLs and proxies they name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "base/result.h"

namespace storeclient {

class HostPolicy {
 public:
  // Allows every host: the default, as when no list is set.
  HostPolicy() = default;

  // Reads a comma-separated list of entries, white space around each ignored:
  //   "store.example.com"  that host name (any letter case, a final dot ignored);
  //   "*.example.com"      every name below example.com, not example.com itself;
  //   "10.1.2.3", "fd00::1", "10.0.0.0/8", "fd00::/8"  an address or a CIDR range;
  //   "*"                  every host.
  // Fails with errors::HostListEmpty, HostListEmptyEntry or HostListBadEntry (a malformed
  // name, address or prefix length).
  [[nodiscard]] static base::Result<HostPolicy> Parse(std::string_view list);

  bool allows_all() const { return allows_all_; }

  // Whether a URL's host is allowed by itself: its name matches a name entry, or it is an
  // IP address (IPv6 with or without brackets) inside a range.
  bool AllowsHost(std::string_view host) const;

  // Whether the address a connection is about to be made to lies inside a range; an
  // IPv4-mapped IPv6 address counts as its IPv4 address.
  bool AllowsAddress(const sockaddr* address) const;

  // How an exchange reaches the store.
  enum class Via {
    kDirect,
    kTrustedProxy,  // the environment's proxy: the operator's own
    kCallerProxy,   // a proxy the request names: checked like a store
  };

  // Decides before an exchange to `target_host` (through `proxy_host` when `via` is
  // kCallerProxy) whether it may start. Gives whether the address each connection is made
  // to must then pass AllowsAddress: so for a direct exchange to a host allowed only by a
  // range, and for a caller's proxy allowed only by a range. Fails with
  // errors::HostNotAllowed when no connection could be allowed: an address outside every
  // range, or a host a proxy would resolve that no name entry allows.
  [[nodiscard]] base::Result<bool> Admit(std::string_view target_host, Via via,
                                         std::string_view proxy_host = {}) const;

  // The entries as given, joined by ",": for messages.
  const std::string& text() const { return text_; }

 private:
  struct Range {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
    int prefix = 0;
  };
  struct Address {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
  };

  bool InRange(const Address& address) const;

  bool allows_all_ = true;
  std::vector<std::string> names_;     // lower case, no final dot
  std::vector<std::string> suffixes_;  // ".example.com" for "*.example.com"
  std::vector<Range> ranges_;
  std::string text_ = "*";
};

// The policy of the process's transports: set once at start-up, before any upload.
void SetProcessHostPolicy(HostPolicy policy);
const HostPolicy& ProcessHostPolicy();

}  // namespace storeclient
