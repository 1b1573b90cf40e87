/*
 * Builds the wording for refused settings and for failures of a listener or a TLS file. The
 * refusals are kInvalidInput errors made by one helper that puts "walletd: " in front, while the
 * line functions take an error and return text ready for printing. The Want functions supply the
 * last part of InvalidValue, so the settings code picks the rule and this code phrases it.
 */
#include "settings/errors.h"

#include <fmt/format.h>

namespace settings::errors {
namespace {

// The prefix becomes part of the error's text, so code that prints such an error must not add it
// again.
base::Error Refusal(std::string text) {
  return base::Error(base::ErrorKind::kInvalidInput, "walletd: " + std::move(text));
}

}  // namespace

base::Error InvalidValue(std::string_view source, std::string_view value, std::string_view wanted) {
  return Refusal(fmt::format("invalid {} \"{}\": {}", source, value, wanted));
}

base::Error UnexpectedArgument(std::string_view arg) {
  return Refusal(fmt::format("unexpected argument \"{}\" (see walletd --help)", arg));
}

base::Error UnknownFlag(std::string_view name) {
  return Refusal(fmt::format("unknown flag \"{}\" (see walletd --help)", name));
}

base::Error FlagWithoutValue(std::string_view name) {
  return Refusal(fmt::format("flag {} needs a value", name));
}

base::Error AdminPortTaken(std::string_view admin, std::string_view listen) {
  return Refusal(fmt::format(
      "the admin listener needs a port of its own: --admin-listen \"{}\" and --listen \"{}\"",
      admin, listen));
}

base::Error NeedsAlso(std::string_view given, std::string_view wanted) {
  return Refusal(fmt::format("{} needs {} as well", given, wanted));
}

std::string WantListenAddress() {
  return "want host:port with an IP address or nothing as host, e.g. \":30505\" or "
         "\"127.0.0.1:9090\"";
}

// The caller passes the bound it checked against, so text and check cannot drift apart: 3600 gives
// "want whole seconds from 0 to 3600".
std::string WantWholeSeconds(std::uint64_t max) {
  return fmt::format("want whole seconds from 0 to {}", max);
}

std::string WantLogFormat() { return "want text or json"; }

std::string WantWholeNumber(std::uint64_t min, std::uint64_t max) {
  return fmt::format("want a whole number from {} to {}", min, max);
}

// Adds no "walletd: ", because the refusals above already carry it.
std::string StartupFailureLine(const base::Error& error) { return error.text() + "\n"; }

std::string ListenFailureLine(const base::Error& error) { return "router.Run err " + error.text(); }

std::string AdminListenFailureLine(const base::Error& error) {
  return "walletd: admin listener: " + error.text() + "\n";
}

std::string TlsStartupFailureLine(const base::Error& error) {
  return "walletd: " + error.text() + "\n";
}

std::string TlsReloadFailureLine(const base::Error& error) {
  return "walletd: SIGHUP: the TLS files in force stay: " + error.text() + "\n";
}

}  // namespace settings::errors
