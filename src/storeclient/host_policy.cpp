/*
 * Decides which hosts and addresses the store client may connect to, from a comma-separated list
 * of names, "*." wildcards, addresses and ranges. Parse sorts the entries into names, suffixes and
 * ranges, and one policy is held for the whole process. Admit judges a request before it connects;
 * where a name alone cannot settle the matter, it asks for the connected address to be checked,
 * which AllowsAddress does against the ranges.
 */
#include "storeclient/host_policy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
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

// Parse and AllowsHost both pass names through here, so "Store.Example.COM." and
// "store.example.com" compare equal. Only one trailing dot is dropped.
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
    if (!ok || ++label > 63) return false;
  }
  // A zero count here means a trailing dot, which leaves an empty last label.
  return label != 0;
}

bool IsAddressLiteral(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string text(host);
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

HostPolicy& ProcessPolicy() {
  static HostPolicy policy;
  return policy;
}

}  // namespace

// Replaces the object that ProcessHostPolicy returns by reference, with no lock, so set the policy
// before other threads read it.
void SetProcessHostPolicy(HostPolicy policy) { ProcessPolicy() = std::move(policy); }

const HostPolicy& ProcessHostPolicy() { return ProcessPolicy(); }

base::Result<bool> HostPolicy::Admit(std::string_view target_host, Via via,
                                     std::string_view proxy_host) const {
  if (allows_all_) return false;
  if (!AllowsHost(target_host)) {
    // Only a direct connection to a name shows the address to check.
    if (via != Via::kDirect || IsAddressLiteral(target_host)) return base::Fail(errors::HostNotAllowed(target_host));
    return true;
  }
  if (via != Via::kCallerProxy || AllowsHost(proxy_host)) return false;
  if (IsAddressLiteral(proxy_host)) return base::Fail(errors::HostNotAllowed(proxy_host));
  return true;
}

base::Result<HostPolicy> HostPolicy::Parse(std::string_view list) {
  HostPolicy policy;
  policy.allows_all_ = false;
  policy.text_.clear();
  if (TrimSpace(list).empty()) {
    return base::Fail(errors::HostListEmpty());
  }
  std::size_t start = 0;
  // The bound includes list.size() so that a trailing comma yields one more, empty entry and is
  // refused: for "a," start becomes 2, equal to the size.
  while (start <= list.size()) {
    std::size_t comma = std::min(list.find(',', start), list.size());
    std::string_view entry = TrimSpace(list.substr(start, comma - start));
    start = comma + 1;
    if (entry.empty()) return base::Fail(errors::HostListEmptyEntry());
    if (!policy.text_.empty()) policy.text_ += ',';
    policy.text_ += entry;
    // Goes on instead of returning, so entries after "*" are still validated.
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
      // Uses the whole entry, not address_text, so "example.com/8" fails on its slash. Suffixes
      // are stored with their leading dot.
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
      // Digits only, three at most: this rules out signs and keeps std::stoi from throwing.
      if (digits.empty() || digits.size() > 3 ||
          !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return base::Fail(errors::HostListBadEntry(entry, "the prefix length is not a number"));
      }
      prefix = std::stoi(std::string(digits));
    }
    int bits = address.v6 ? 128 : 32;
    if (prefix && *prefix > bits) {
      return base::Fail(errors::HostListBadEntry(entry, "the prefix length is above " + std::to_string(bits)));
    }
    // Without a prefix the full length applies, so a plain address is a range of one.
    policy.ranges_.push_back({address.v6, address.bytes, prefix.value_or(bits)});
  }
  return policy;
}

bool HostPolicy::InRange(const Address& address) const {
  for (const Range& range : ranges_) {
    if (range.v6 != address.v6) continue;
    int full = range.prefix / 8;
    if (std::memcmp(range.bytes.data(), address.bytes.data(), static_cast<std::size_t>(full)) != 0) continue;
    int rest = range.prefix % 8;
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

bool HostPolicy::AllowsHost(std::string_view host) const {
  if (allows_all_) return true;
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  std::string text(host);
  Address address;
  // An address literal is judged by the ranges alone and does not reach the name comparison.
  if (::inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
    return InRange(address);
  }
  if (::inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
    address.v6 = true;
    // Goes through AllowsAddress so that an IPv4-mapped literal is treated like a connected one.
    sockaddr_in6 socket_address{};
    socket_address.sin6_family = AF_INET6;
    std::memcpy(&socket_address.sin6_addr, address.bytes.data(), 16);
    return AllowsAddress(reinterpret_cast<const sockaddr*>(&socket_address));
  }
  std::string name = NormalName(host);
  if (std::ranges::find(names_, name) != names_.end()) return true;
  return std::ranges::any_of(suffixes_, [&](const std::string& suffix) {
    // The suffix ".example.com" admits "a.example.com" but neither "example.com" nor
    // "badexample.com".
    return name.size() > suffix.size() && name.ends_with(suffix);
  });
}

bool HostPolicy::AllowsAddress(const sockaddr* socket_address) const {
  if (allows_all_) return true;
  Address address;
  if (socket_address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(socket_address);
    std::memcpy(address.bytes.data(), &v4->sin_addr, 4);
    return InRange(address);
  }
  if (socket_address->sa_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(socket_address);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v6->sin6_addr);
  if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
    std::memcpy(address.bytes.data(), bytes + 12, 4);
    return InRange(address);
  }
  address.v6 = true;
  std::memcpy(address.bytes.data(), bytes, 16);
  return InRange(address);
}

}  // namespace storeclient
