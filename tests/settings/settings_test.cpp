/*
 * Checks how command-line flags and environment variables become Settings, and the exact text
 * given when they are refused. The tests go through ParseWith, which fills g_environment and hands
 * Parse a lookup function that reads it, so the real environment plays no part. The larger tests
 * are tables: one loop parses each row and compares either the resulting fields or the error's
 * kind and text. The rest cover defaults, the origin of TLS paths, and help and version output.
 */
#include "settings/settings.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace settings {
namespace {

using namespace std::chrono_literals;

// The environment a case runs under; Parse takes a plain function, so it lives here.
std::map<std::string, std::string> g_environment;

// nullopt means the variable is not set, which differs from one set to an empty string: the TLS
// test below passes WALLETD_CLIENT_CA as "".
std::optional<std::string> FakeEnvironment(const char* name) {
  auto found = g_environment.find(name);
  if (found == g_environment.end()) return std::nullopt;
  return found->second;
}

// The map is replaced on each call, so nothing set for an earlier case leaks into the next;
// leaving the argument out means an empty environment.
base::Result<Invocation> ParseWith(std::vector<std::string_view> args,
                                   std::map<std::string, std::string> environment = {}) {
  g_environment = std::move(environment);
  return Parse(args, FakeEnvironment);
}

// With no flags and no variables the admin address is empty, the store host list lets everything
// through, and parts are uploaded one at a time.
TEST(SettingsTest, DefaultsKeepTheServiceAsItWas) {
  auto invocation = ParseWith({});
  ASSERT_TRUE(invocation.has_value()) << invocation.error().text();
  EXPECT_EQ(invocation->command, Command::kServe);
  const Settings& s = invocation->settings;
  EXPECT_EQ(s.listen, ":30505");
  EXPECT_EQ(s.admin_listen, "");
  EXPECT_EQ(s.drain_timeout, 30s);
  EXPECT_EQ(s.log_format, web::LogFormat::kText);
  EXPECT_TRUE(s.store_hosts.allows_all());
  EXPECT_EQ(s.upload_parts_in_flight, 1);
}

// The rows mix both flag forms, "--name value" and "--name=value", and reach the accepted ends of
// the ranges: a drain of 0 and 3600 seconds and 16 parts in flight. Fields a row doesn't set are
// expected at their defaults, such as ":30505", 30s and "*". In the last row both listeners ask
// for port 0, which is no clash, since the system then picks a free port for each.
TEST(SettingsTest, FlagsAndVariablesSetEverything) {
  struct Case {
    std::vector<std::string_view> args;
    std::map<std::string, std::string> environment;
    std::string listen, admin_listen;
    std::chrono::seconds drain;
    web::LogFormat format;
    std::string store_hosts;
    // The last three rows leave this out and so expect the default of 1.
    int parts_in_flight = 1;
  } cases[] = {
      {{"--listen", "127.0.0.1:8080", "--admin-listen=[::1]:9090", "--drain-timeout", "0",
        "--log-format=json", "--store-hosts", "*.store.example,10.0.0.0/8",
        "--upload-parts-in-flight", "8"},
       {},
       "127.0.0.1:8080",
       "[::1]:9090",
       0s,
       web::LogFormat::kJson,
       "*.store.example,10.0.0.0/8",
       8},
      {{},
       {{"WALLETD_LISTEN", ":8080"},
        {"WALLETD_ADMIN_LISTEN", "127.0.0.1:9090"},
        {"WALLETD_DRAIN_TIMEOUT", "3600"},
        {"WALLETD_LOG_FORMAT", "json"},
        {"WALLETD_STORE_HOSTS", "store.example"},
        {"WALLETD_UPLOAD_PARTS_IN_FLIGHT", "16"}},
       ":8080",
       "127.0.0.1:9090",
       3600s,
       web::LogFormat::kJson,
       "store.example",
       16},
      // A flag wins over its variable, even one that would be refused on its own.
      {{"--listen=:7000", "--log-format", "text", "--admin-listen="},
       {{"WALLETD_LISTEN", "bad"},
        {"WALLETD_LOG_FORMAT", "json"},
        {"WALLETD_ADMIN_LISTEN", ":9090"}},
       ":7000",
       "",
       30s,
       web::LogFormat::kText,
       "*"},
      // The last of a repeated flag wins.
      {{"--drain-timeout=5", "--drain-timeout=6"},
       {},
       ":30505",
       "",
       6s,
       web::LogFormat::kText,
       "*"},
      {{"--listen", "0.0.0.0:0", "--admin-listen", "127.0.0.1:0"},
       {},
       "0.0.0.0:0",
       "127.0.0.1:0",
       30s,
       web::LogFormat::kText,
       "*"},
  };
  for (const Case& c : cases) {
    // The two addresses together differ in each row, which is enough to identify a failing one.
    SCOPED_TRACE(c.listen + " " + c.admin_listen);
    auto invocation = ParseWith(c.args, c.environment);
    // An ASSERT, because the result is dereferenced right below; it ends the whole test, so later
    // rows don't run after a failure.
    ASSERT_TRUE(invocation.has_value()) << invocation.error().text();
    const Settings& s = invocation->settings;
    EXPECT_EQ(s.listen, c.listen);
    EXPECT_EQ(s.admin_listen, c.admin_listen);
    EXPECT_EQ(s.drain_timeout, c.drain);
    EXPECT_EQ(s.log_format, c.format);
    EXPECT_EQ(s.store_hosts.text(), c.store_hosts);
    EXPECT_EQ(s.upload_parts_in_flight, c.parts_in_flight);
  }
}

// Several rows sit just past a limit: port 65536, drain -1 and 3601, parts 0 and 17. The value
// 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64 bits and pass the range check if
// overflow went unnoticed. A unit ("30s"), a plus sign ("+4") and capitals ("JSON") are refused
// too. The last row gives no --listen, so its admin port collides with the default ":30505" even
// though the hosts are written differently.
TEST(SettingsTest, BadValuesAreRefusedWithOneLineNamingTheSetting) {
  struct Case {
    std::vector<std::string_view> args;
    std::map<std::string, std::string> environment;
    std::string text;
  } cases[] = {
      {{"--listen", "30505"},
       {},
       R"(walletd: invalid --listen "30505": want host:port with an IP address or nothing as host, e.g. ":30505" or "127.0.0.1:9090")"},
      {{"--admin-listen=localhost:9090"},
       {},
       R"(walletd: invalid --admin-listen "localhost:9090": want host:port with an IP address or nothing as host, e.g. ":30505" or "127.0.0.1:9090")"},
      {{},
       {{"WALLETD_LISTEN", ":65536"}},
       R"(walletd: invalid WALLETD_LISTEN ":65536": want host:port with an IP address or nothing as host, e.g. ":30505" or "127.0.0.1:9090")"},
      {{"--drain-timeout=-1"},
       {},
       R"(walletd: invalid --drain-timeout "-1": want whole seconds from 0 to 3600)"},
      {{"--drain-timeout", "3601"},
       {},
       R"(walletd: invalid --drain-timeout "3601": want whole seconds from 0 to 3600)"},
      {{},
       {{"WALLETD_DRAIN_TIMEOUT", "30s"}},
       R"(walletd: invalid WALLETD_DRAIN_TIMEOUT "30s": want whole seconds from 0 to 3600)"},
      {{"--drain-timeout=18446744073709551617"},
       {},
       R"(walletd: invalid --drain-timeout "18446744073709551617": want whole seconds from 0 to 3600)"},
      {{"--log-format=JSON"}, {}, R"(walletd: invalid --log-format "JSON": want text or json)"},
      {{"--store-hosts="},
       {},
       R"(walletd: invalid --store-hosts "": empty list: name hosts, ranges or "*")"},
      {{},
       {{"WALLETD_STORE_HOSTS", "10.0.0.0/40"}},
       R"(walletd: invalid WALLETD_STORE_HOSTS "10.0.0.0/40": invalid entry "10.0.0.0/40": the prefix length is above 32)"},
      {{"--upload-parts-in-flight=0"},
       {},
       R"(walletd: invalid --upload-parts-in-flight "0": want a whole number from 1 to 16)"},
      {{"--upload-parts-in-flight", "17"},
       {},
       R"(walletd: invalid --upload-parts-in-flight "17": want a whole number from 1 to 16)"},
      {{},
       {{"WALLETD_UPLOAD_PARTS_IN_FLIGHT", "+4"}},
       R"(walletd: invalid WALLETD_UPLOAD_PARTS_IN_FLIGHT "+4": want a whole number from 1 to 16)"},
      {{"--listen"}, {}, "walletd: flag --listen needs a value"},
      {{"--port=1"}, {}, R"(walletd: unknown flag "--port" (see walletd --help))"},
      {{"serve"}, {}, R"(walletd: unexpected argument "serve" (see walletd --help))"},
      {{"--admin-listen", "127.0.0.1:30505"},
       {},
       R"(walletd: the admin listener needs a port of its own: --admin-listen "127.0.0.1:30505" and --listen ":30505")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto invocation = ParseWith(c.args, c.environment);
    ASSERT_FALSE(invocation.has_value());
    EXPECT_EQ(invocation.error().kind(), base::ErrorKind::kInvalidInput);
    // The whole line is compared, so it must name the setting the value came from: the flag in one
    // row, the variable in another.
    EXPECT_EQ(invocation.error().text(), c.text);
  }
}

// Each TLS file keeps the flag or variable that named it, for the texts that refuse it.
TEST(SettingsTest, TlsFilesKeepTheSettingThatNamedThem) {
  // The certificate is named by both a flag and a variable, and the flag must supply the path as
  // well as the recorded setting. The keys come from variables only. The set is complete on
  // purpose: each certificate has its key, and the admin pair has --admin-listen, or Parse would
  // refuse it.
  auto invocation = ParseWith({"--tls-cert", "/c.pem", "--client-ca=/ca.pem", "--admin-listen",
                               ":9090", "--admin-tls-cert", "/ac.pem"},
                              {{"WALLETD_TLS_KEY", "/k.pem"},
                               {"WALLETD_TLS_CERT", "/ignored.pem"},
                               {"WALLETD_ADMIN_TLS_KEY", "/ak.pem"}});
  ASSERT_TRUE(invocation.has_value()) << invocation.error().text();
  const Settings& s = invocation->settings;
  EXPECT_EQ(s.tls_cert.path, "/c.pem");
  EXPECT_EQ(s.tls_cert.setting, "--tls-cert");
  EXPECT_EQ(s.tls_key.path, "/k.pem");
  EXPECT_EQ(s.tls_key.setting, "WALLETD_TLS_KEY");
  EXPECT_EQ(s.client_ca.path, "/ca.pem");
  EXPECT_EQ(s.admin_tls_cert.setting, "--admin-tls-cert");
  EXPECT_EQ(s.admin_tls_key.setting, "WALLETD_ADMIN_TLS_KEY");

  // An empty value counts as not given, from a flag as from a variable. Otherwise the client CA
  // alone would be refused for lack of a certificate.
  auto defaults = ParseWith({"--tls-cert="}, {{"WALLETD_CLIENT_CA", ""}});
  ASSERT_TRUE(defaults.has_value()) << defaults.error().text();
  EXPECT_EQ(defaults->settings.tls_cert.path, "");
  EXPECT_EQ(defaults->settings.client_ca.path, "");
}

// The text names the setting that was given by its source, but the one it lacks by its flag:
// WALLETD_TLS_KEY alone asks for --tls-cert. A complete admin pair is still refused when there is
// no admin listener to use it.
TEST(SettingsTest, HalfATlsSettingIsRefused) {
  struct Case {
    std::vector<std::string_view> args;
    std::map<std::string, std::string> environment;
    std::string text;
  } cases[] = {
      {{"--tls-cert", "/c"}, {}, "walletd: --tls-cert needs --tls-key as well"},
      {{}, {{"WALLETD_TLS_KEY", "/k"}}, "walletd: WALLETD_TLS_KEY needs --tls-cert as well"},
      {{"--client-ca", "/ca"}, {}, "walletd: --client-ca needs --tls-cert as well"},
      {{"--admin-listen", ":9090", "--admin-tls-key", "/k"},
       {},
       "walletd: --admin-tls-key needs --admin-tls-cert as well"},
      {{"--admin-tls-cert", "/c", "--admin-tls-key", "/k"},
       {},
       "walletd: --admin-tls-cert needs --admin-listen as well"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto invocation = ParseWith(c.args, c.environment);
    ASSERT_FALSE(invocation.has_value());
    EXPECT_EQ(invocation.error().kind(), base::ErrorKind::kInvalidInput);
    EXPECT_EQ(invocation.error().text(), c.text);
  }
}

// Help is asked for after a bad flag value and with a bad variable, version before an unknown
// flag, so neither the position nor the kind of mistake may turn the result into an error.
TEST(SettingsTest, HelpAndVersionWinOverEverythingElse) {
  auto help = ParseWith({"--log-format=bad", "-h"}, {{"WALLETD_LISTEN", "bad"}});
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(help->command, Command::kHelp);
  auto version = ParseWith({"--version", "--nonsense"});
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->command, Command::kVersion);
  EXPECT_EQ(VersionText(), "walletd " + std::string(Version()) + "\n");

  std::string text = HelpText();
  for (const char* name :
       {"--listen", "WALLETD_LISTEN", "--admin-listen", "WALLETD_ADMIN_LISTEN", "--drain-timeout",
        "WALLETD_DRAIN_TIMEOUT", "--log-format", "WALLETD_LOG_FORMAT", "--store-hosts",
        "WALLETD_STORE_HOSTS", "--upload-parts-in-flight", "WALLETD_UPLOAD_PARTS_IN_FLIGHT",
        "--version"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
  // It reads in an 80-column terminal.
  for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
    // The newline is not counted, so a line of exactly 80 characters passes.
    end = text.find('\n', start);
    // This also demands that the text end in a newline. Without the ASSERT, npos + 1 would wrap
    // start to 0 and the loop would never finish.
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
  }
}

}  // namespace
}  // namespace settings
