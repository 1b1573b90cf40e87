#include "storeclient/host_policy.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "fake_store.h"
#include "storeclient/curl_transport.h"

namespace storeclient {
namespace {

// A socket address as libcurl hands it over before connecting.
struct SocketAddress {
  // Zeroed and large enough for either family; the v4 and v6 pointers below are two views of these
  // same bytes.
  sockaddr_storage storage{};
  explicit SocketAddress(const char* ip, std::uint16_t port = 443) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, ip, &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
    } else {
      // ASSERT_EQ returns from the function and cannot be used in a constructor, so a bad literal
      // is recorded as a failure and the test goes on.
      EXPECT_EQ(::inet_pton(AF_INET6, ip, &v6->sin6_addr), 1) << ip;
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
    }
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// "*", the default: every host but the addresses that are never a store. Loopback and the
// private ranges stay allowed (a local store, stores on premises).
TEST(HostPolicyTest, DefaultRefusesOnlyAddressesThatAreNeverAStore) {
  // The spaces check that blanks around an entry are ignored.
  auto star = HostPolicy::Parse(" * ");
  ASSERT_TRUE(star.has_value()) << star.error().text();
  EXPECT_TRUE(star->allows_all());
  struct Case {
    const char* ip;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.8.9.10", true},
      {"::1", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"192.168.1.1", true},
      {"fd00::1", true},
      {"203.0.113.9", true},
      {"2001:db8::1", true},
      {"169.253.255.255", true},
      {"169.255.0.0", true},
      {"223.255.255.255", true},
      {"240.0.0.1", true},
      {"fec0::1", true},
      {"::ffff:10.0.0.1", true},
      {"169.254.169.254", false},
      {"169.254.0.0", false},
      {"169.254.255.255", false},
      {"fe80::1", false},
      {"febf:ffff::1", false},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"::", false},
      {"224.0.0.1", false},
      {"239.255.255.250", false},
      {"ff02::1", false},
      {"ff0e::1", false},
      {"255.255.255.255", false},
      {"::ffff:169.254.169.254", false},
      {"::ffff:0.0.0.0", false},
      {"::ffff:224.0.0.251", false},
      {"::ffff:255.255.255.255", false},
  };
  // A default-built policy and a parsed "*" must give the same answers.
  for (const HostPolicy& policy : {HostPolicy(), *star}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.ip);
      EXPECT_EQ(policy.AllowsAddress(SocketAddress(c.ip).get()), c.allowed);
      EXPECT_EQ(policy.AllowsConnection(SocketAddress(c.ip).get(), false), c.allowed);
      EXPECT_EQ(policy.AllowsHost(c.ip), c.allowed);
      // Brackets, as a URL puts them around an IPv6 literal, must not change the answer, not even
      // around IPv4.
      EXPECT_EQ(policy.AllowsHost("[" + std::string(c.ip) + "]"), c.allowed);
    }
    EXPECT_TRUE(policy.AllowsHost("store.example"));
  }
}

// An operator may still name such an address, or a range holding it.
TEST(HostPolicyTest, ANamedLinkLocalAddressIsAllowed) {
  struct Case {
    const char* list;
    const char* ip;
    bool allowed;
  } cases[] = {
      {"169.254.169.254", "169.254.169.254", true},
      {"169.254.169.254", "169.254.169.253", false},
      {"169.254.169.254", "::ffff:169.254.169.254", true},
      {"*,169.254.0.0/16", "169.254.1.1", true},
      {"*,169.254.0.0/16", "fe80::1", false},
      {"*,169.254.0.0/16", "10.0.0.1", true},
      {"*,fe80::/10", "fe80::1", true},
      {"store.example,fe80::1", "fe80::1", true},
      {"*,10.0.0.0/8", "169.254.169.254", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.ip);
    auto policy = HostPolicy::Parse(c.list);
    ASSERT_TRUE(policy.has_value()) << policy.error().text();
    EXPECT_EQ(policy->AllowsAddress(SocketAddress(c.ip).get()), c.allowed);
    EXPECT_EQ(policy->AllowsHost(c.ip), c.allowed);
    // Just whether the target is admitted counts here; the bool inside the result has its own
    // test, AdmitSaysWhatToCheckOnConnecting.
    EXPECT_EQ(policy->Admit({c.ip, 80}, HostPolicy::Via::kDirect).has_value(), c.allowed);
  }
}

// The first address of the machine's interfaces that is not loopback, if it has one.
std::optional<std::string> InterfaceAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface may have no address at all, so the null test has to come before the family is
    // read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                sizeof text);
    if (!std::string_view(text).starts_with("127.")) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

// The service's own listeners are refused whatever the list allows: one on 127.0.0.1 only
// by that address (or the unspecified one), one on every interface by every local address.
TEST(HostPolicyTest, OwnListenersAreRefusedWhateverTheList) {
  // The test opens no socket on these ports: registering the numbers is enough, as the checks
  // below compare addresses and ports without connecting.
  constexpr std::uint16_t kOne = 40111;
  constexpr std::uint16_t kEvery = 40112;
  AddOwnListener("127.0.0.1", kOne);
  AddOwnListener("", kEvery);
  struct Case {
    const char* ip;
    std::uint16_t port;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", kOne, false},       {"::ffff:127.0.0.1", kOne, false},
      {"127.0.0.2", kOne, true},        {"::1", kOne, true},
      {"127.0.0.1", 40113, true},       {"127.0.0.1", kEvery, false},
      {"127.9.9.9", kEvery, false},     {"::1", kEvery, false},
      {"10.200.200.200", kEvery, true},
  };
  // A vector, so that rows for this machine's own address can be added. Their ip pointers borrow
  // from interface_address, which must therefore outlive the loops below.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  std::string ranges = "127.0.0.0/8,::1,10.0.0.0/8";
  const std::optional<std::string> interface_address = InterfaceAddress();
  // A machine with no IPv4 address but loopback simply runs without these rows.
  if (interface_address) {
    all.push_back({interface_address->c_str(), kEvery, false});
    // Allowed, because the kOne listener does not listen on this address.
    all.push_back({interface_address->c_str(), kOne, true});
    // Without this entry the list itself could refuse the address, and the row that expects kOne
    // to be allowed would fail.
    ranges += "," + *interface_address;
  }
  // The lists are chosen to admit the table's addresses in three ways, by star, by narrow ranges
  // and by ranges over everything, so a refusal points to the listener rule.
  for (const std::string& list : {std::string("*"), ranges, std::string("0.0.0.0/0,::/0")}) {
    auto policy = HostPolicy::Parse(list);
    ASSERT_TRUE(policy.has_value()) << policy.error().text();
    for (const Case& c : all) {
      SCOPED_TRACE(fmt::format("{} {}:{}", list, c.ip, c.port));
      EXPECT_EQ(policy->AllowsAddress(SocketAddress(c.ip, c.port).get()), c.allowed);
      EXPECT_EQ(policy->AllowsConnection(SocketAddress(c.ip, c.port).get(), false), c.allowed);
      EXPECT_EQ(policy->Admit({c.ip, c.port}, HostPolicy::Via::kDirect).has_value(), c.allowed);
    }
  }
  // A host allowed by name is still checked for them on connecting; through a proxy its
  // address or "localhost" is what the service sees.
  auto named = HostPolicy::Parse("store.example,localhost");
  ASSERT_TRUE(named.has_value());
  EXPECT_FALSE(named->AllowsConnection(SocketAddress("127.0.0.1", kOne).get(), false));
  EXPECT_TRUE(named->AllowsConnection(SocketAddress("127.0.0.1", 40113).get(), false));
  using Via = HostPolicy::Via;
  for (const HostPolicy& policy : {HostPolicy(), *named}) {
    // Behind a proxy the final address is not seen on connecting, so Admit has to recognise the
    // target by its name alone.
    EXPECT_FALSE(policy.Admit({"localhost", kEvery}, Via::kTrustedProxy).has_value());
    EXPECT_FALSE(
        policy.Admit({"LOCALHOST.", kOne}, Via::kCallerProxy, {"localhost", 8888}).has_value());
    // Here the target is fine and the proxy is the service's own listener, so the proxy's address
    // and port must be checked as well.
    EXPECT_FALSE(
        policy.Admit({"store.example", 443}, Via::kCallerProxy, {"127.0.0.1", kOne}).has_value());
    // The message names the refused target as it was written, brackets included, and not the
    // proxy.
    auto refused = policy.Admit({"[::1]", kEvery}, Via::kCallerProxy, {"localhost", 8888});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "host [::1] is not among the allowed store hosts");
    EXPECT_TRUE(policy.Admit({"localhost", 40113}, Via::kTrustedProxy).has_value());
  }
  // The registrations apply to policies built anywhere in the process, so they must go before
  // later tests run.
  RemoveOwnListener("127.0.0.1", kOne);
  RemoveOwnListener("", kEvery);
  // The same addresses and ports pass now, which shows that the registrations caused the refusals
  // above.
  EXPECT_TRUE(HostPolicy().AllowsAddress(SocketAddress("127.0.0.1", kOne).get()));
  EXPECT_TRUE(HostPolicy().AllowsAddress(SocketAddress("127.0.0.1", kEvery).get()));
}

TEST(HostPolicyTest, NamesSuffixesAndRanges) {
  // The list mixes capitals, a final dot and blanks after commas on purpose; the rows below expect
  // none of them to matter.
  auto policy =
      HostPolicy::Parse("Store.Example.com., *.buckets.example, 10.20.0.0/16, fd00::/8, 192.0.2.7");
  ASSERT_TRUE(policy.has_value()) << policy.error().text();
  EXPECT_FALSE(policy->allows_all());
  // Names are compared whole and without regard to case. A suffix entry needs the dot, so
  // "xbuckets.example" fails although it ends in the same letters, while "a.b.buckets.example"
  // shows that several labels may stand in front.
  struct Case {
    const char* host;
    bool allowed;
  } hosts[] = {
      {"store.example.com", true},
      {"STORE.example.com.", true},
      {"other.example.com", false},
      {"a.buckets.example", true},
      {"a.b.buckets.example", true},
      {"buckets.example", false},  // "*." is below the name, not the name
      {"xbuckets.example", false},
      {"10.20.3.4", true},
      {"10.21.0.1", false},
      {"192.0.2.7", true},
      {"192.0.2.8", false},
      {"[fd12::1]", true},
      {"fd12::1", true},
      {"fe80::1", false},
      {"[::ffff:10.20.0.1]", true},  // IPv4-mapped: judged as IPv4
      {"[::ffff:169.254.169.254]", false},
      {"169.254.169.254", false},
      {"localhost", false},
  };
  for (const Case& c : hosts) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(policy->AllowsHost(c.host), c.allowed);
  }
  struct AddressCase {
    const char* ip;
    bool allowed;
  } addresses[] = {
      {"10.20.255.255", true},    {"10.19.0.1", false},        {"fdff::1", true},
      {"::ffff:10.20.1.1", true}, {"::ffff:127.0.0.1", false}, {"127.0.0.1", false},
  };
  for (const AddressCase& c : addresses) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(policy->AllowsAddress(SocketAddress(c.ip).get()), c.allowed);
  }
}

TEST(HostPolicyTest, PrefixesCutInsideAByte) {
  // A /12 covers one whole byte and the top four bits of the next: 16 is 00010000, so second bytes
  // 16 to 31 match and 15 and 32 do not. A /33 reaches one bit into the third group, so 7fff
  // matches and 8000, with that bit set, does not.
  auto policy = HostPolicy::Parse("172.16.0.0/12,2001:db8::/33");
  ASSERT_TRUE(policy.has_value()) << policy.error().text();
  EXPECT_TRUE(policy->AllowsHost("172.31.255.255"));
  EXPECT_FALSE(policy->AllowsHost("172.32.0.0"));
  EXPECT_FALSE(policy->AllowsHost("172.15.255.255"));
  EXPECT_TRUE(policy->AllowsHost("2001:db8:7fff::1"));
  EXPECT_FALSE(policy->AllowsHost("2001:db8:8000::1"));
  // A prefix length of 0 compares no bits, so any IPv4 address matches.
  auto everything = HostPolicy::Parse("0.0.0.0/0");
  ASSERT_TRUE(everything.has_value());
  EXPECT_TRUE(everything->AllowsHost("203.0.113.9"));
  EXPECT_FALSE(everything->AllowsHost("::1"));  // the IPv4 range says nothing of IPv6
}

TEST(HostPolicyTest, RefusesMalformedLists) {
  // The texts are compared in full, so a change of wording in the parser has to be made here too.
  // A blank list and a blank entry between or after commas have separate messages. The largest
  // prefix length follows the family, 32 or 128, and a prefix after a name is refused because only
  // an address can start a range. A star is valid alone or as "*." before a name.
  struct Case {
    const char* list;
    const char* text;
  } cases[] = {
      {"", "empty list: name hosts, ranges or \"*\""},
      {"  ", "empty list: name hosts, ranges or \"*\""},
      {"a.example,,b.example", "empty entry in the list"},
      {"a.example,", "empty entry in the list"},
      {"10.0.0.0/33", "invalid entry \"10.0.0.0/33\": the prefix length is above 32"},
      {"fd00::/129", "invalid entry \"fd00::/129\": the prefix length is above 128"},
      {"10.0.0.0/", "invalid entry \"10.0.0.0/\": the prefix length is not a number"},
      {"10.0.0.0/x", "invalid entry \"10.0.0.0/x\": the prefix length is not a number"},
      {"store.example/8", "invalid entry \"store.example/8\": not a host name, address or range"},
      {"http://store.example",
       "invalid entry \"http://store.example\": not a host name, address or range"},
      {"*example.com", "invalid entry \"*example.com\": not a host name, address or range"},
      {"a..example", "invalid entry \"a..example\": not a host name, address or range"},
      {"*.", "invalid entry \"*.\": not a host name, address or range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    auto policy = HostPolicy::Parse(c.list);
    // Stops here when the list was accepted, since there would be no error to read below.
    ASSERT_FALSE(policy.has_value());
    EXPECT_EQ(policy.error().kind(), base::ErrorKind::kInvalidInput);
    EXPECT_EQ(policy.error().text(), c.text);
  }
}

TEST(HostPolicyTest, AdmitSaysWhatToCheckOnConnecting) {
  using Via = HostPolicy::Via;
  auto policy = HostPolicy::Parse("store.example,10.0.0.0/8");
  ASSERT_TRUE(policy.has_value()) << policy.error().text();
  struct Case {
    const char* target;
    Via via;
    const char* proxy;
    std::optional<bool> check;  // nothing: refused
  } cases[] = {
      {"store.example", Via::kDirect, "", false},
      {"10.1.2.3", Via::kDirect, "", false},
      {"internal.example", Via::kDirect, "", true},  // allowed only if it connects inside 10/8
      {"169.254.169.254", Via::kDirect, "", std::nullopt},
      {"store.example", Via::kTrustedProxy, "", false},
      {"internal.example", Via::kTrustedProxy, "", std::nullopt},  // the proxy would resolve it
      {"store.example", Via::kCallerProxy, "store.example", false},
      {"store.example", Via::kCallerProxy, "10.9.9.9", false},
      {"store.example", Via::kCallerProxy, "proxy.internal", true},
      {"store.example", Via::kCallerProxy, "127.0.0.1", std::nullopt},
      {"internal.example", Via::kCallerProxy, "10.9.9.9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " via " + c.proxy);
    auto admitted = policy->Admit({c.target, 443}, c.via, {c.proxy, 8080});
    // This tests whether the optional is empty, not its bool: a row holding false goes on to the
    // checks below.
    if (!c.check) {
      ASSERT_FALSE(admitted.has_value());
      EXPECT_EQ(admitted.error().kind(), base::ErrorKind::kInvalidInput);
      EXPECT_NE(admitted.error().text().find(" is not among the allowed store hosts"),
                std::string::npos);
      continue;
    }
    ASSERT_TRUE(admitted.has_value()) << admitted.error().text();
    EXPECT_EQ(*admitted, *c.check);
  }
  // "*" leaves the addresses to the check on connecting, except those it always refuses.
  auto everything =
      HostPolicy().Admit({"store.example", 443}, Via::kCallerProxy, {"127.0.0.1", 8080});
  // The proxy's loopback address is admitted by the default policy, and the result asks for no
  // range match.
  ASSERT_TRUE(everything.has_value());
  EXPECT_FALSE(*everything);
  // An allowed proxy does not help a target that the default refuses.
  EXPECT_FALSE(HostPolicy()
                   .Admit({"169.254.169.254", 80}, Via::kCallerProxy, {"127.0.0.1", 8080})
                   .has_value());
  // The reverse case: the target is fine, but the proxy has a link-local address.
  EXPECT_FALSE(
      HostPolicy().Admit({"store.example", 443}, Via::kCallerProxy, {"fe80::1", 8080}).has_value());
}

// The policy as the transports apply it, against the local fake store on 127.0.0.1.
class HostPolicyTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = storeclient_test::FakeStore::Start();
    ASSERT_TRUE(store.has_value()) << store.error().text();
    store_ = std::move(*store);
  }
  void TearDown() override { SetProcessHostPolicy(HostPolicy()); }

  // A HEAD of a missing key through `transport` under `policy`: the store answers 403 to
  // an unsigned request, so any reply at all shows that the request went out.
  base::Result<HttpReply> Head(const char* policy, const std::string& origin,
                               std::shared_ptr<Transport> transport = NewDefaultTransport()) {
    // A list that does not parse comes back as the error, and the policy in force stays as it was.
    auto parsed = HostPolicy::Parse(policy);
    if (!parsed.has_value()) return base::Fail(parsed.error());
    // Stays installed after the return, so a test that next needs the store's control calls has to
    // put back a policy that admits 127.0.0.1.
    SetProcessHostPolicy(std::move(*parsed));
    HttpRequest head;
    head.method = "HEAD";
    // The query is there for the error texts: the refusal test expects the quoted URL to end at
    // "/k", without "?sig=secret".
    head.url = origin + "/k?sig=secret";
    return transport->RoundTrip(head);
  }

  // The same store can be addressed by name or by literal address, which is the difference these
  // tests turn on.
  std::string Origin(const char* host) const {
    return "http://" + std::string(host) + ":" + std::to_string(store_->port());
  }

  std::unique_ptr<storeclient_test::FakeStore> store_;
};

TEST_F(HostPolicyTransportTest, AllowedByNameOrByTheAddressConnectedTo) {
  for (const char* policy : {"localhost", "127.0.0.0/8,::1", "*"}) {
    SCOPED_TRACE(policy);
    auto reply = Head(policy, Origin("localhost"));
    EXPECT_TRUE(reply.has_value()) << reply.error().text();
  }
  auto literal = Head("127.0.0.1", Origin("127.0.0.1"));
  EXPECT_TRUE(literal.has_value()) << literal.error().text();
}

TEST_F(HostPolicyTransportTest, RefusedBeforeAnythingIsSent) {
  auto log_before = store_->Log();
  ASSERT_TRUE(log_before.has_value());
  // The text is a std::string because it contains the store's port, known at run time. The second
  // row stops after "host " and leaves open what is named there; the common ending is checked
  // separately.
  struct Case {
    const char* policy;
    const char* host;
    std::string text;
  } cases[] = {
      // An address outside every range: refused without connecting.
      {"10.0.0.0/8", "127.0.0.1",
       "Head \"" + Origin("127.0.0.1") +
           "/k\": host 127.0.0.1 is not among the allowed store hosts"},
      // A name allowed by no entry, which resolves outside every range: refused on connecting.
      {"10.0.0.0/8,store.example", "localhost", "Head \"" + Origin("localhost") + "/k\": host "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    auto reply = Head(c.policy, Origin(c.host));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind(), base::ErrorKind::kInvalidInput);
    EXPECT_TRUE(reply.error().text().starts_with(c.text)) << reply.error().text();
    EXPECT_TRUE(reply.error().text().ends_with(" is not among the allowed store hosts"))
        << reply.error().text();
  }
  SetProcessHostPolicy(HostPolicy());  // the store's own control requests go through it too
  auto log_after = store_->Log();
  ASSERT_TRUE(log_after.has_value()) << log_after.error().text();
  EXPECT_EQ(*log_after, *log_before);
}

// The store's port taken as one of the service's own listeners: under the default and
// under a list that allows it, neither by name nor by address nor through a proxy is it
// reached, and nothing arrives there.
TEST_F(HostPolicyTransportTest, OwnListenersAreNeverConnectedTo) {
  auto proxy = storeclient_test::Tinyproxy::Start();
  ASSERT_TRUE(proxy.has_value()) << proxy.error().text();
  // Read before the port is registered below, because from then on the store's own control calls
  // would be refused as well.
  auto log_before = store_->Log();
  ASSERT_TRUE(log_before.has_value());
  const auto port = static_cast<std::uint16_t>(store_->port());
  AddOwnListener("", port);
  // Either list would admit both hosts, so the refusals come from the listener rule alone.
  for (const char* policy : {"*", "localhost,127.0.0.0/8,::1"}) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
      for (bool through_proxy : {false, true}) {
        SCOPED_TRACE(fmt::format("{} {} {}", policy, host, through_proxy ? "proxy" : "direct"));
        auto reply = through_proxy ? Head(policy, Origin(host), NewProxyTransport((*proxy)->url()))
                                   : Head(policy, Origin(host));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().kind(), base::ErrorKind::kInvalidInput);
        EXPECT_TRUE(reply.error().text().ends_with(" is not among the allowed store hosts"))
            << reply.error().text();
      }
    }
  }
  // The listener must be removed and the default policy restored before Log can reach the store
  // again.
  RemoveOwnListener("", port);
  SetProcessHostPolicy(HostPolicy());
  auto log_after = store_->Log();
  ASSERT_TRUE(log_after.has_value()) << log_after.error().text();
  EXPECT_EQ(*log_after, *log_before);
  // The request refused above now gets a reply, so the store was up and the registration was what
  // stopped it.
  auto reply = Head("*", Origin("127.0.0.1"));
  EXPECT_TRUE(reply.has_value()) << reply.error().text();
}

TEST_F(HostPolicyTransportTest, ACallersProxyIsCheckedLikeAStore) {
  auto proxy = storeclient_test::Tinyproxy::Start();
  ASSERT_TRUE(proxy.has_value()) << proxy.error().text();
  // The target passes by name, the proxy on 127.0.0.1 by no entry.
  auto refused = Head("localhost", Origin("localhost"), NewProxyTransport((*proxy)->url()));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(
      refused.error().text().ends_with(": host 127.0.0.1 is not among the allowed store hosts"))
      << refused.error().text();
  // The list differs from the first by the proxy's address alone, so that entry is what lets the
  // request through.
  auto allowed =
      Head("localhost,127.0.0.1", Origin("localhost"), NewProxyTransport((*proxy)->url()));
  EXPECT_TRUE(allowed.has_value()) << allowed.error().text();
}

}  // namespace
}  // namespace storeclient
