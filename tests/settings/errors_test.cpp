// The start-up texts as the console shows them, with their kinds: the lifecycle tests see
// them through the binary, these pin each one.
#include "settings/errors.h"

#include <gtest/gtest.h>

namespace settings::errors {
namespace {

// Each row pairs an error from one of the message functions with its complete text, so a changed
// quote, range or hint fails here.
TEST(SettingsErrorsTest, TextsAndKinds) {
  struct Case {
    base::Error error;
    std::string text;
  };
  // InvalidValue prints the setting's name as handed in, flag or variable, then the quoted value
  // and the hint. WantWholeNumber(1, 16) thus ends the line with "want a whole number from 1 to
  // 16". AdminPortTaken takes the admin address first.
  const Case kCases[] = {
      {InvalidValue("--log-format", "yaml", WantLogFormat()),
       "walletd: invalid --log-format \"yaml\": want text or json"},
      {InvalidValue("WALLETD_DRAIN_TIMEOUT", "-1", WantWholeSeconds(3600)),
       "walletd: invalid WALLETD_DRAIN_TIMEOUT \"-1\": want whole seconds from 0 to 3600"},
      {InvalidValue("--upload-parts-in-flight", "0", WantWholeNumber(1, 16)),
       "walletd: invalid --upload-parts-in-flight \"0\": want a whole number from 1 to 16"},
      {InvalidValue("--listen", "30505", WantListenAddress()),
       "walletd: invalid --listen \"30505\": want host:port with an IP address or nothing as host, "
       "e.g. \":30505\" or \"127.0.0.1:9090\""},
      {UnexpectedArgument("serve"), "walletd: unexpected argument \"serve\" (see walletd --help)"},
      {UnknownFlag("--bogus"), "walletd: unknown flag \"--bogus\" (see walletd --help)"},
      {FlagWithoutValue("--listen"), "walletd: flag --listen needs a value"},
      {AdminPortTaken(":9090", "127.0.0.1:9090"),
       "walletd: the admin listener needs a port of its own: --admin-listen \":9090\" and "
       "--listen \"127.0.0.1:9090\""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.error.text(), c.text);
    // Every row is expected to be kInvalidInput; the row's text is streamed to tell which one
    // failed.
    EXPECT_EQ(c.error.kind(), base::ErrorKind::kInvalidInput) << c.text;
  }
}

// One error goes through three functions whose results differ in prefix and ending: the start-up
// and admin lines end in a newline, while the ListenFailureLine text has none.
TEST(SettingsErrorsTest, ConsoleLinesOfMain) {
  const base::Error taken(base::ErrorKind::kInternal,
                          "listen tcp :30505: bind: address already in use");
  EXPECT_EQ(StartupFailureLine(taken), "listen tcp :30505: bind: address already in use\n");
  EXPECT_EQ(ListenFailureLine(taken),
            "router.Run err listen tcp :30505: bind: address already in use");
  EXPECT_EQ(AdminListenFailureLine(taken),
            "walletd: admin listener: listen tcp :30505: bind: address already in use\n");
}

}  // namespace
}  // namespace settings::errors
