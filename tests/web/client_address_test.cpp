/*
 * Runs ClientAddress over a table of peers and header values and compares the address it picks.
 * With an IPv4 peer, X-Forwarded-For is tried first, then x-real-ip, then the peer's own address,
 * and a list with one bad entry is passed over whole. With an IPv6 peer the headers change
 * nothing, and a peer that does not parse gives an empty text even when a header holds a good
 * address.
 */
#include "web/client_address.h"

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(ClientAddressTest, PrefersValidForwardingHeadersFromIpv4Peers) {
  struct Case {
    const char* peer;
    const char* forwarded_for;  // null: header absent
    const char* real_ip;
    const char* expected;
  };
  const Case kCases[] = {
      {"127.0.0.1:5000", nullptr, nullptr, "127.0.0.1"},
      {"127.0.0.1:5000", "10.0.0.1, 10.0.0.2", nullptr, "10.0.0.1"},
      {"127.0.0.1:5000", " 10.0.0.1 ,10.0.0.2", "10.9.9.9", "10.0.0.1"},
      {"127.0.0.1:5000", "2001:db8::1, 10.0.0.2", nullptr, "2001:db8::1"},
      {"127.0.0.1:5000", "not-an-ip", "10.0.0.3", "10.0.0.3"},
      {"127.0.0.1:5000", "10.0.0.1, not-an-ip", nullptr, "127.0.0.1"},
      {"127.0.0.1:5000", "10.0.0.1,", nullptr, "127.0.0.1"},
      {"127.0.0.1:5000", "", "10.0.0.3", "10.0.0.3"},
      {"127.0.0.1:5000", "010.0.0.1", nullptr, "127.0.0.1"},  // leading zeros are not an IP
      {"127.0.0.1:5000", nullptr, "bad", "127.0.0.1"},
      // The longest address text, and one byte more.
      {"127.0.0.1:5000", "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", nullptr,
       "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"},
      {"127.0.0.1:5000", "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.2555", nullptr, "127.0.0.1"},
      {"[::1]:5000", "10.0.0.1", "10.0.0.3", "::1"},  // IPv6 peers are not trusted
      {"[2001:db8::7]:80", nullptr, nullptr, "2001:db8::7"},
      {"garbage", "10.0.0.1", nullptr, ""},
      {"", nullptr, nullptr, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.peer) + " " + (c.forwarded_for ? c.forwarded_for : "-") + " " +
                 (c.real_ip ? c.real_ip : "-"));
    Request request;
    request.peer = c.peer;
    // A null pointer leaves the header out, while "" still adds it with an empty value; the row
    // with "" relies on this to show that an empty list falls through to x-real-ip.
    if (c.forwarded_for) request.headers.Add("X-Forwarded-For", c.forwarded_for);
    if (c.real_ip) request.headers.Add("x-real-ip", c.real_ip);
    EXPECT_EQ(ClientAddress(request), c.expected);
  }
}

}  // namespace
}  // namespace web
