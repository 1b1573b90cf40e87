// Which object stores the upload routes may reach: host names, "*." name suffixes and
// address ranges. It keeps callers from pointing the service at internal addresses (a
// cloud metadata service, the admin listener) through the URLs and proxies they name.
//
// Whatever the list says, no exchange connects to the service's own listeners
// (AddOwnListener). With "*" in the list (the default) every other host is allowed except
// the addresses that are never a store: link-local (169.254.0.0/16, fe80::/10),
// unspecified ("this network", 0.0.0.0/8, and ::), multicast (224.0.0.0/4, ff00::/8) and
// broadcast (255.255.255.255), IPv4-mapped forms included; a range entry that holds one of
// them allows it again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "base/result.h"

namespace storeclient {

// A host as a URL names it (a name, or an address with or without brackets) and its port
// (0: unknown).
struct HostPort {
  std::string_view host;
  std::uint16_t port = 0;
};

class HostPolicy {
 public:
  // The default, as when no list is set: "*".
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

  // Whether a URL's host is allowed by itself: its name matches a name entry (any name
  // under "*"), or it is an IP address (IPv6 with or without brackets) inside a range, or
  // under "*" one that is never refused by default.
  bool AllowsHost(std::string_view host) const;

  // Whether a connection may be made to `address` (with its port): not to one of the
  // service's own listeners, and to an address inside a range or, under "*", one that is
  // never refused by default. An IPv4-mapped IPv6 address counts as its IPv4 address.
  bool AllowsAddress(const sockaddr* address) const;

  // The check on connecting of an exchange that Admit let start: AllowsAddress when Admit
  // asked for the address check (`by_range`) or under "*"; otherwise (a host allowed by a
  // name entry) only the service's own listeners are refused.
  bool AllowsConnection(const sockaddr* address, bool by_range) const;

  // How an exchange reaches the store.
  enum class Via {
    kDirect,
    kTrustedProxy,  // the environment's proxy: the operator's own
    kCallerProxy,   // a proxy the request names: checked like a store
  };

  // Decides before an exchange to `target` (through `proxy` when `via` is kCallerProxy)
  // whether it may start. Gives whether the address each connection is made to must then
  // pass AllowsAddress: so for a direct exchange to a host allowed only by a range, and
  // for a caller's proxy allowed only by a range. Fails with errors::HostNotAllowed when
  // no connection could be allowed: an address outside every range (under "*", one refused
  // by default), a host a proxy would resolve that no name entry allows, or an address (or
  // "localhost") and port of the service's own listeners, which through a proxy are seen
  // nowhere else.
  [[nodiscard]] base::Result<bool> Admit(HostPort target, Via via, HostPort proxy = {}) const;

  // The entries as given, joined by ",": for messages.
  const std::string& text() const { return text_; }

  // An IP address as its bytes; IPv4 in the first four.
  struct Address {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
  };

 private:
  struct Range {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
    int prefix = 0;
  };

  bool InRange(const Address& address) const;
  // InRange, or under "*" an address that is not refused by default.
  bool AllowsIp(const Address& address) const;

  bool allows_all_ = true;
  std::vector<std::string> names_;     // lower case, no final dot
  std::vector<std::string> suffixes_;  // ".example.com" for "*.example.com"
  std::vector<Range> ranges_;
  std::string text_ = "*";
};

// The policy of the process's transports: set once at start-up, before any upload.
void SetProcessHostPolicy(HostPolicy policy);
const HostPolicy& ProcessHostPolicy();

// The service's own listeners, which every policy refuses: `host` an IP address, or empty,
// "0.0.0.0" or "::" for every interface (then every local address with `port`: loopback
// and the machine's interface addresses, read when a connection is made). Added once a
// listener is open; safe from any thread. Remove takes back one Add of the same pair.
void AddOwnListener(std::string_view host, std::uint16_t port);
void RemoveOwnListener(std::string_view host, std::uint16_t port);

}  // namespace storeclient
