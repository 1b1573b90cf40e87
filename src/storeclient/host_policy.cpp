/*
 * Decides which hosts and addresses an exchange may reach. Parse turns a comma-separated list into
 * names, suffixes and ranges. Admit judges a target, and a caller's proxy, before the exchange
 * starts, and its result comes back as `by_range` when AllowsConnection judges the real socket
 * address. URL text and socket addresses both pass through an AddressOf overload, so ranges and
 * listeners are compared as bytes. The listener list is shared by every policy and guarded by a
 * mutex; the process policy has no lock, so it must be set before other threads read it.
 */
#include "storeclient/host_policy.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "storeclient/errors.h"

namespace storeclient {
namespace {

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// List entries and looked-up hosts both go through here, so they can be compared by plain
// equality: "Store.Example.com." becomes "store.example.com". One final dot is removed, so "a.."
// keeps a dot and then fails IsHostName.
std::string NormalName(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return Lower(host);
}

// Host names as DNS has them: dot-separated labels of letters, digits, "-" and "_".
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    // The count goes up before the comparison, so a label of 63 characters passes and a 64th
    // character fails.
    if (!ok || ++label > 63) return false;
  }
  return label != 0;
}

bool IsAddressLiteral(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  std::string text(host);
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

HostPolicy& ProcessPolicy() {
  static HostPolicy policy;
  return policy;
}

using Address = HostPolicy::Address;

// The address of an IP literal, brackets allowed; an IPv4-mapped IPv6 address as IPv4.
std::optional<Address> AddressOf(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  std::string text(host);
  Address address;
  // `v6` stays false and the twelve unused bytes stay zero, so comparing whole arrays is enough to
  // compare two IPv4 addresses.
  if (::inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
  std::array<std::uint8_t, 16> bytes{};
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes.data(), kMapped, 12) == 0) {
    std::memcpy(address.bytes.data(), bytes.data() + 12, 4);
    return address;
  }
  address.v6 = true;
  address.bytes = bytes;
  return address;
}

// The address and port of a socket address, IPv4-mapped as IPv4; nothing for another family.
std::optional<std::pair<Address, std::uint16_t>> AddressOf(const sockaddr* socket_address) {
  Address address;
  if (socket_address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(socket_address);
    std::memcpy(address.bytes.data(), &v4->sin_addr, 4);
    return std::pair(address, ntohs(v4->sin_port));
  }
  // The connection checks take an empty result as a refusal, while IsLocal passes over such
  // entries of the interface list.
  if (socket_address->sa_family != AF_INET6) return std::nullopt;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(socket_address);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v6->sin6_addr);
  if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
    std::memcpy(address.bytes.data(), bytes + 12, 4);
  } else {
    address.v6 = true;
    std::memcpy(address.bytes.data(), bytes, 16);
  }
  return std::pair(address, ntohs(v6->sin6_port));
}

bool IsUnspecified(const Address& address) {
  if (!address.v6) return address.bytes[0] == 0;  // 0.0.0.0/8, "this network"
  return std::all_of(address.bytes.begin(), address.bytes.end(),
                     [](std::uint8_t b) { return b == 0; });
}

bool IsLoopback(const Address& address) {
  if (!address.v6) return address.bytes[0] == 127;
  static constexpr std::uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(address.bytes.data(), kLoopback, 16) == 0;
}

// The addresses that are never an object store, refused under "*": link-local, the
// unspecified address, multicast and broadcast.
bool RefusedByDefault(const Address& address) {
  const auto& b = address.bytes;
  if (IsUnspecified(address)) return true;
  if (!address.v6) {
    // The mask keeps the top four bits, so first bytes 224 to 239 match: 239 & 0xF0 is 224.
    return (b[0] == 169 && b[1] == 254) || (b[0] & 0xF0) == 224 ||
           (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255);
  }
  // A /10 fixes the top two bits of the second byte, so 0x80 to 0xBF match: fe9f:: is refused
  // here, fec0:: is not.
  return (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || b[0] == 0xFF;
}

// Whether `address` belongs to this machine: loopback, unspecified (which connects to the
// machine itself) or an address of one of its interfaces, as they are now.
bool IsLocal(const Address& address) {
  if (IsLoopback(address) || IsUnspecified(address)) return true;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface can be listed without an address.
    if (entry->ifa_addr == nullptr) continue;
    auto own = AddressOf(entry->ifa_addr);
    found = own && own->first.v6 == address.v6 && own->first.bytes == address.bytes;
  }
  ::freeifaddrs(list);
  return found;
}

struct OwnListener {
  std::optional<Address> address;  // nothing: every interface
  std::uint16_t port = 0;
};

// Guards the vector that OwnListeners returns; hold it for as long as a reference or iterator into
// that vector is in use.
std::mutex own_listeners_mutex;
std::vector<OwnListener>& OwnListeners() {
  static std::vector<OwnListener> listeners;
  return listeners;
}

// The host is not resolved: a name gives nothing, and Add and Remove then leave the list as it is.
std::optional<OwnListener> ListenerOf(std::string_view host, std::uint16_t port) {
  if (host.empty() || host == "0.0.0.0" || host == "::" || host == "[::]")
    return OwnListener{std::nullopt, port};
  auto address = AddressOf(host);
  if (!address) return std::nullopt;
  return OwnListener{address, port};
}

// Whether connecting to `address`:`port` reaches one of the service's own listeners.
bool ReachesOwnListener(const Address& address, std::uint16_t port) {
  // Noted under the lock and acted on after it, so that reading the machine's interfaces in
  // IsLocal does not hold up other threads.
  bool every_interface = false;
  {
    std::lock_guard lock(own_listeners_mutex);
    for (const OwnListener& listener : OwnListeners()) {
      if (listener.port != port) continue;
      if (!listener.address) {
        every_interface = true;
        break;
      }
      if (IsUnspecified(address) ||
          (listener.address->v6 == address.v6 && listener.address->bytes == address.bytes)) {
        return true;
      }
    }
  }
  return every_interface && IsLocal(address);
}

// ReachesOwnListener for a URL's host: an address, or "localhost" (and names below it),
// which every resolver gives as loopback.
bool NamesOwnListener(HostPort endpoint) {
  // An unknown port matches no listener here; the connection checks look again with the port of
  // the socket address.
  if (endpoint.port == 0) return false;
  if (auto address = AddressOf(endpoint.host)) return ReachesOwnListener(*address, endpoint.port);
  std::string name = NormalName(endpoint.host);
  if (name != "localhost" && !name.ends_with(".localhost")) return false;
  // The listener may be bound to either loopback family, so both are tried. The dereferences hold
  // because both literals parse.
  return ReachesOwnListener(*AddressOf("127.0.0.1"), endpoint.port) ||
         ReachesOwnListener(*AddressOf("::1"), endpoint.port);
}

}  // namespace

void AddOwnListener(std::string_view host, std::uint16_t port) {
  auto listener = ListenerOf(host, port);
  if (!listener) return;
  std::lock_guard lock(own_listeners_mutex);
  // Duplicates are kept, one record for each Add, so that two Adds of a pair need two Removes.
  OwnListeners().push_back(*listener);
}

void RemoveOwnListener(std::string_view host, std::uint16_t port) {
  auto listener = ListenerOf(host, port);
  if (!listener) return;
  std::lock_guard lock(own_listeners_mutex);
  auto& listeners = OwnListeners();
  auto same = std::ranges::find_if(listeners, [&](const OwnListener& other) {
    return other.port == listener->port &&
           other.address.has_value() == listener->address.has_value() &&
           (!other.address || (other.address->v6 == listener->address->v6 &&
                               other.address->bytes == listener->address->bytes));
  });
  if (same != listeners.end()) listeners.erase(same);
}

void SetProcessHostPolicy(HostPolicy policy) { ProcessPolicy() = std::move(policy); }

const HostPolicy& ProcessHostPolicy() { return ProcessPolicy(); }

base::Result<bool> HostPolicy::Admit(HostPort target, Via via, HostPort proxy) const {
  std::string_view target_host = target.host;
  std::string_view proxy_host = proxy.host;
  if (NamesOwnListener(target)) return base::Fail(errors::HostNotAllowed(target_host));
  if (via == Via::kCallerProxy && NamesOwnListener(proxy)) {
    return base::Fail(errors::HostNotAllowed(proxy_host));
  }
  if (allows_all_) {
    // Only addresses are refused here; every connection is checked as it is made.
    if (!AllowsHost(target_host)) return base::Fail(errors::HostNotAllowed(target_host));
    if (via == Via::kCallerProxy && !AllowsHost(proxy_host)) {
      return base::Fail(errors::HostNotAllowed(proxy_host));
    }
    // False does not skip the address check here: AllowsConnection makes it under "*" whatever the
    // flag says.
    return false;
  }
  if (!AllowsHost(target_host)) {
    // Only a direct connection to a name shows the address to check.
    if (via != Via::kDirect || IsAddressLiteral(target_host))
      return base::Fail(errors::HostNotAllowed(target_host));
    return true;
  }
  // The target is allowed by now, so what remains is a caller's proxy that no entry allows by
  // itself. An address fails at once; a name gives true, so the address it resolves to must lie in
  // a range.
  if (via != Via::kCallerProxy || AllowsHost(proxy_host)) return false;
  if (IsAddressLiteral(proxy_host)) return base::Fail(errors::HostNotAllowed(proxy_host));
  return true;
}

base::Result<HostPolicy> HostPolicy::Parse(std::string_view list) {
  HostPolicy policy;
  // A new policy allows everything, so the default has to be cleared before the entries are read.
  policy.allows_all_ = false;
  policy.text_.clear();
  if (TrimSpace(list).empty()) {
    return base::Fail(errors::HostListEmpty());
  }
  std::size_t start = 0;
  // The bound includes the end of the list so that a final comma is noticed: for "a," the second
  // round starts at 2, the size, and finds an empty entry. For "a" the start moves to 2, past the
  // size of 1, and the loop ends.
  while (start <= list.size()) {
    std::size_t comma = std::min(list.find(',', start), list.size());
    std::string_view entry = TrimSpace(list.substr(start, comma - start));
    start = comma + 1;
    if (entry.empty()) return base::Fail(errors::HostListEmptyEntry());
    if (!policy.text_.empty()) policy.text_ += ',';
    policy.text_ += entry;
    // Later entries are still read, since a range beside "*" can allow an address that is refused
    // by default.
    if (entry == "*") {
      policy.allows_all_ = true;
      continue;
    }
    std::size_t slash = entry.find('/');
    std::string address_text(entry.substr(0, slash));
    Address address;
    if (::inet_pton(AF_INET, address_text.c_str(), address.bytes.data()) == 1) {
      address.v6 = false;
    } else if (::inet_pton(AF_INET6, address_text.c_str(), address.bytes.data()) == 1) {
      address.v6 = true;
    } else {
      // The whole entry is checked, slash included, so "example.com/8" fails as a name. A suffix
      // keeps its leading dot, so that "*.example.com" does not match "badexample.com".
      std::string_view name = entry;
      bool wildcard = name.starts_with("*.");
      if (wildcard) name.remove_prefix(2);
      if (!IsHostName(NormalName(name))) {
        return base::Fail(errors::HostListBadEntry(entry, "not a host name, address or range"));
      }
      (wildcard ? policy.suffixes_ : policy.names_)
          .push_back(wildcard ? "." + NormalName(name) : NormalName(name));
      continue;
    }
    std::optional<int> prefix;
    if (slash != std::string_view::npos) {
      std::string_view digits = entry.substr(slash + 1);
      // Three digits at most keep std::stoi within range; a value such as 999 is then refused
      // against the address width.
      if (digits.empty() || digits.size() > 3 ||
          !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return base::Fail(errors::HostListBadEntry(entry, "the prefix length is not a number"));
      }
      prefix = std::stoi(std::string(digits));
    }
    int bits = address.v6 ? 128 : 32;
    if (prefix && *prefix > bits) {
      return base::Fail(
          errors::HostListBadEntry(entry, "the prefix length is above " + std::to_string(bits)));
    }
    policy.ranges_.push_back({address.v6, address.bytes, prefix.value_or(bits)});
  }
  return policy;
}

bool HostPolicy::InRange(const Address& address) const {
  for (const Range& range : ranges_) {
    if (range.v6 != address.v6) continue;
    int full = range.prefix / 8;
    if (std::memcmp(range.bytes.data(), address.bytes.data(), static_cast<std::size_t>(full)) != 0)
      continue;
    int rest = range.prefix % 8;
    // With a prefix of 128, `full` is 16, one past the array, so the next byte may be read only
    // when bits are left over.
    if (rest != 0) {
      auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
      if ((range.bytes[static_cast<std::size_t>(full)] & mask) !=
          (address.bytes[static_cast<std::size_t>(full)] & mask)) {
        continue;
      }
    }
    return true;
  }
  return false;
}

bool HostPolicy::AllowsIp(const Address& address) const {
  return InRange(address) || (allows_all_ && !RefusedByDefault(address));
}

bool HostPolicy::AllowsHost(std::string_view host) const {
  // An address is settled by AllowsIp alone and never compared with the name entries.
  if (auto address = AddressOf(host)) return AllowsIp(*address);
  if (allows_all_) return true;
  std::string name = NormalName(host);
  if (std::ranges::find(names_, name) != names_.end()) return true;
  return std::ranges::any_of(suffixes_, [&](const std::string& suffix) {
    // The name must be longer than the suffix, so something has to stand before the dot:
    // "a.example.com" matches ".example.com".
    return name.size() > suffix.size() && name.ends_with(suffix);
  });
}

bool HostPolicy::AllowsAddress(const sockaddr* socket_address) const {
  auto address = AddressOf(socket_address);
  if (!address || ReachesOwnListener(address->first, address->second)) return false;
  return AllowsIp(address->first);
}

bool HostPolicy::AllowsConnection(const sockaddr* socket_address, bool by_range) const {
  if (by_range || allows_all_) return AllowsAddress(socket_address);
  auto address = AddressOf(socket_address);
  // A host allowed by name may still resolve to one of the service's own listeners, which shows
  // only now.
  return address && !ReachesOwnListener(address->first, address->second);
}

}  // namespace storeclient
