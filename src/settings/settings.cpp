/*
 * Turns the command line and the environment into one Settings value, driven by a table whose rows
 * pair a flag and a variable with the way to store the value. Parse looks for help and version
 * first, then collects the flags, applies the rows in table order, and last checks the rules that
 * span several settings. TLS rows only record a path and its source; LoadTls opens the files later
 * and relies on the pair checks Parse has made. HelpText walks the same table, so a new row
 * appears in parsing and help together.
 */
#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "settings/errors.h"
#include "storeclient/store_client.h"
#include "web/listen_address.h"

namespace settings {
namespace {

constexpr std::uint64_t kMaxDrainSeconds = 3600;

// Applies one value; gives what the setting wants when the value does not fit.
using Apply = std::optional<std::string> (*)(Settings& settings, std::string_view value);

struct Setting {
  std::string_view flag;
  std::string_view variable;
  // Shown in the help only. The value in force is the member initializer in Settings, so a changed
  // default has to be changed in both places.
  std::string_view shown_default;
  std::string_view help;  // lines of at most 72 characters, indented by HelpText
  Apply apply;
  // Rows that set this leave `apply` null, so ApplyFrom has to test it before calling `apply`.
  web::TlsFile Settings::*file = nullptr;  // a TLS file: set with its path and source, apply unused
};

// Stores the text as written, not the parsed address, and leaves `out` untouched on refusal.
// Whatever is stored here has parsed once, which Parse relies on when it compares the ports.
std::optional<std::string> ApplyListenAddress(std::string& out, std::string_view value) {
  auto address = web::ParseListenAddress(value);
  if (!address || !web::IsListenHost(address->host)) {
    return errors::WantListenAddress();
  }
  out = std::string(value);
  return std::nullopt;
}

// A decimal number from `min` to `max`, digits only: no sign, space or unit.
std::optional<std::uint64_t> WholeNumber(std::string_view value, std::uint64_t min,
                                         std::uint64_t max) {
  std::uint64_t number = 0;
  const char* end = value.data() + value.size();
  auto [stop, error] = std::from_chars(value.data(), end, number);
  // from_chars stops at the first character that is no digit and reports overflow through `error`.
  // "30s" therefore fails on `stop != end`, and a number beyond 64 bits fails on `error` before
  // the range is looked at.
  if (value.empty() || error != std::errc() || stop != end || number < min || number > max) {
    return std::nullopt;
  }
  return number;
}

// A row's index also addresses the `flags` array in Parse. Rows are applied from top to bottom, so
// of two bad values the one in the upper row is reported. The array size must equal the number of
// rows: a larger one would add blank entries to the help.
constexpr std::array<Setting, 11> kSettings = {{
    {"--listen", "WALLETD_LISTEN", ":30505",
     "address of the service's routes; \":PORT\" is every interface",
     [](Settings& s, std::string_view value) { return ApplyListenAddress(s.listen, value); }},
    {"--admin-listen", "WALLETD_ADMIN_LISTEN", "none",
     "address of /metrics, /healthz, /readyz and /openapi.yaml, for loopback or\n"
     "the cluster network only; empty: none",
     [](Settings& s, std::string_view value) -> std::optional<std::string> {
       // "--admin-listen=" arrives here and turns the admin listener off even when the variable
       // names an address, since a given flag hides its variable.
       if (value.empty()) {
         s.admin_listen.clear();
         return std::nullopt;
       }
       return ApplyListenAddress(s.admin_listen, value);
     }},
    {"--drain-timeout", "WALLETD_DRAIN_TIMEOUT", "30",
     "seconds that requests in flight get to finish after SIGTERM or SIGINT",
     [](Settings& s, std::string_view value) -> std::optional<std::string> {
       auto seconds = WholeNumber(value, 0, kMaxDrainSeconds);
       if (!seconds) return errors::WantWholeSeconds(kMaxDrainSeconds);
       s.drain_timeout = std::chrono::seconds(*seconds);
       return std::nullopt;
     }},
    {"--log-format", "WALLETD_LOG_FORMAT", "text",
     "console format: text (the original lines) or json (one object per line)",
     [](Settings& s, std::string_view value) -> std::optional<std::string> {
       if (value == "text") {
         s.log_format = web::LogFormat::kText;
       } else if (value == "json") {
         s.log_format = web::LogFormat::kJson;
       } else {
         return errors::WantLogFormat();
       }
       return std::nullopt;
     }},
    {"--store-hosts", "WALLETD_STORE_HOSTS", "*",
     "object stores the upload routes may reach: host names, \"*.\" name suffixes,\n"
     "addresses and CIDR ranges, comma-separated; \"*\" is any host but\n"
     "link-local, unspecified, multicast and broadcast addresses (name one to\n"
     "allow it); never the service's own listeners; set a list in production",
     [](Settings& s, std::string_view value) -> std::optional<std::string> {
       auto policy = storeclient::HostPolicy::Parse(value);
       if (!policy) return policy.error().text();
       s.store_hosts = std::move(*policy);
       return std::nullopt;
     }},
    {"--upload-parts-in-flight", "WALLETD_UPLOAD_PARTS_IN_FLIGHT", "1",
     "parts of one upload sent to the store at the same time, 1 to 16;\n"
     "1 sends them one after another",
     [](Settings& s, std::string_view value) -> std::optional<std::string> {
       auto parts = WholeNumber(value, 1, storeclient::kMaxPartsInFlight);
       if (!parts) return errors::WantWholeNumber(1, storeclient::kMaxPartsInFlight);
       // The range check has already bounded the number, so narrowing it to int loses nothing.
       s.upload_parts_in_flight = static_cast<int>(*parts);
       return std::nullopt;
     }},
    {"--tls-cert", "WALLETD_TLS_CERT", "none",
     "PEM certificate of the routes' listener, then its chain; with --tls-key\n"
     "the listener speaks TLS 1.2 and 1.3 only; SIGHUP reads the files again",
     nullptr, &Settings::tls_cert},
    {"--tls-key", "WALLETD_TLS_KEY", "none", "PEM private key of --tls-cert, unencrypted", nullptr,
     &Settings::tls_key},
    {"--client-ca", "WALLETD_CLIENT_CA", "none",
     "PEM CA certificates: every client of the TLS routes' listener must present\n"
     "a certificate from one; its common name goes into the console line",
     nullptr, &Settings::client_ca},
    {"--admin-tls-cert", "WALLETD_ADMIN_TLS_CERT", "none",
     "PEM certificate and chain of the admin listener; with --admin-tls-key it\n"
     "speaks TLS",
     nullptr, &Settings::admin_tls_cert},
    {"--admin-tls-key", "WALLETD_ADMIN_TLS_KEY", "none",
     "PEM private key of --admin-tls-cert, unencrypted", nullptr, &Settings::admin_tls_key},
}};

std::optional<std::size_t> FindFlag(std::string_view flag) {
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    if (kSettings[i].flag == flag) return i;
  }
  return std::nullopt;
}

// `source` is the flag or the variable that supplied the value, so a refusal names the place the
// user has to correct.
base::Status ApplyFrom(Settings& settings, const Setting& setting, std::string_view source,
                       std::string_view value) {
  if (setting.file != nullptr) {
    // An empty value clears path and source together, so the later pair checks see the file as
    // unset. Otherwise the source is kept for errors that surface only after parsing, such as a
    // missing partner.
    settings.*setting.file =
        value.empty() ? web::TlsFile{} : web::TlsFile{std::string(value), std::string(source)};
    return {};
  }
  // A returned text means refusal; nullopt means the value was stored.
  if (auto wanted = setting.apply(settings, value)) {
    return base::Fail(errors::InvalidValue(source, value, *wanted));
  }
  return {};
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  // The copy stays valid if the environment is changed later, which the pointer from getenv does
  // not promise.
  return std::string(value);
}

// Flags are collected first and applied afterwards, so only the last value of a repeated flag is
// checked: "--drain-timeout=soon --drain-timeout=5" gives 5 seconds.
base::Result<Invocation> Parse(std::span<const std::string_view> args, Environment environment) {
  Invocation invocation;
  // This pass runs before any argument is checked, so "--bogus --help" still asks for help. Help
  // returns at once while version only sets the command, which lets help win in either order.
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      invocation.command = Command::kHelp;
      return invocation;
    }
    if (arg == "--version") invocation.command = Command::kVersion;
  }
  if (invocation.command == Command::kVersion) return invocation;

  // The last value of each flag given; a flag given makes its variable unread.
  std::array<std::optional<std::string_view>, kSettings.size()> flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("-")) {
      return base::Fail(errors::UnexpectedArgument(arg));
    }
    // Without '=' find gives npos and the whole argument is the name. "--listen=:8080" splits into
    // the name "--listen" and, from index 9, the value ":8080"; later '=' signs stay in the value.
    std::string_view name = arg.substr(0, arg.find('='));
    std::optional<std::size_t> index = FindFlag(name);
    if (!index) {
      return base::Fail(errors::UnknownFlag(name));
    }
    if (name.size() < arg.size()) {
      flags[*index] = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, even when it starts with a dash.
      // Advancing `i` keeps the loop from reading it as a flag.
      flags[*index] = args[++i];
    } else {
      return base::Fail(errors::FlagWithoutValue(name));
    }
  }
  Settings& settings = invocation.settings;
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    const Setting& setting = kSettings[i];
    if (flags[i]) {
      BASE_RETURN_IF_ERROR(ApplyFrom(settings, setting, setting.flag, *flags[i]));
    } else if (auto value = environment(std::string(setting.variable).c_str())) {
      BASE_RETURN_IF_ERROR(ApplyFrom(settings, setting, setting.variable, *value));
    }
  }
  if (!settings.admin_listen.empty()) {
    auto admin = web::ParseListenAddress(settings.admin_listen);
    auto listen = web::ParseListenAddress(settings.listen);
    if (admin->port != 0 && admin->port == listen->port) {
      return base::Fail(errors::AdminPortTaken(settings.admin_listen, settings.listen));
    }
  }
  // A pair's first half given alone is refused; its name is the flag's.
  auto pair = [](const web::TlsFile& a, std::string_view a_flag, const web::TlsFile& b,
                 std::string_view b_flag) -> base::Status {
    // The half that was given is named by its source, the absent one by its flag, e.g.
    // "WALLETD_TLS_CERT needs --tls-key as well".
    if (!a.path.empty() && b.path.empty()) return base::Fail(errors::NeedsAlso(a.setting, b_flag));
    if (a.path.empty() && !b.path.empty()) return base::Fail(errors::NeedsAlso(b.setting, a_flag));
    return {};
  };
  BASE_RETURN_IF_ERROR(pair(settings.tls_cert, "--tls-cert", settings.tls_key, "--tls-key"));
  BASE_RETURN_IF_ERROR(
      pair(settings.admin_tls_cert, "--admin-tls-cert", settings.admin_tls_key, "--admin-tls-key"));
  // Testing the certificate alone is enough: the pair check above has ensured that its key came
  // with it.
  if (!settings.client_ca.path.empty() && settings.tls_cert.path.empty()) {
    return base::Fail(errors::NeedsAlso(settings.client_ca.setting, "--tls-cert"));
  }
  if (!settings.admin_tls_cert.path.empty() && settings.admin_listen.empty()) {
    return base::Fail(errors::NeedsAlso(settings.admin_tls_cert.setting, "--admin-listen"));
  }
  return invocation;
}

// Gives both contexts or an error, never one of two that were asked for. A caller that reads the
// files again can thus keep its present contexts until this succeeds.
base::Result<TlsContexts> LoadTls(const Settings& settings) {
  TlsContexts contexts;
  if (!settings.tls_cert.path.empty()) {
    BASE_ASSIGN_OR_RETURN(contexts.routes, web::MakeTlsContext({settings.tls_cert, settings.tls_key,
                                                                settings.client_ca}));
  }
  if (!settings.admin_tls_cert.path.empty()) {
    // The empty third file means the admin listener gets no client CA; --client-ca concerns the
    // routes' listener alone.
    BASE_ASSIGN_OR_RETURN(
        contexts.admin, web::MakeTlsContext({settings.admin_tls_cert, settings.admin_tls_key, {}}));
  }
  return contexts;
}

std::string HelpText() {
  std::string text =
      "Usage: walletd [flags]\n"
      "\n"
      "Serves the wallet routes over HTTP. Every flag can be given as the environment\n"
      "variable named beside it; a flag wins over its variable, and an empty variable\n"
      "counts as unset. SIGTERM or SIGINT drains: new connections are refused, requests\n"
      "in flight finish within the drain timeout, then the process exits with status 0;\n"
      "a second signal exits at once.\n"
      "\n"
      "Flags:\n";
  for (const Setting& setting : kSettings) {
    text += fmt::format("  {} VALUE  (${}, default {})\n", setting.flag, setting.variable,
                        setting.shown_default);
    for (std::string_view rest = setting.help; !rest.empty();) {
      // On the last line find gives npos, which min turns into the remaining length. The same
      // clamp below stops remove_prefix from going past the end: for "ab\ncd" it drops 3
      // characters, then 2, and the loop ends.
      std::size_t end = std::min(rest.find('\n'), rest.size());
      text += fmt::format("      {}\n", rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  // These two take no value and have no variable, so they are not in the table and must be kept in
  // step with Parse by hand.
  text +=
      "  --help, -h\n      print this text and exit\n"
      "  --version\n      print the version and exit\n";
  return text;
}

std::string_view Version() { return WALLETD_VERSION; }

std::string VersionText() { return fmt::format("walletd {}\n", Version()); }

}  // namespace settings
