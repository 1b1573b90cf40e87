// The service's settings: each a command-line flag and the same as a WALLETD_ environment
// variable, the flag winning. With none given every setting keeps its default below.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storeclient/host_policy.h"
#include "web/log_format.h"

namespace settings {

struct Settings {
  std::string listen = ":30505";
  std::string admin_listen;  // empty: no admin listener
  std::chrono::seconds drain_timeout{30};
  web::LogFormat log_format = web::LogFormat::kText;
  storeclient::HostPolicy store_hosts;  // default "*": every host but those it refuses
  int upload_parts_in_flight = 1;       // parts of one upload sent at the same time
};

enum class Command { kServe, kHelp, kVersion };

struct Invocation {
  Command command = Command::kServe;
  Settings settings;
};

// Looks up an environment variable; nothing when unset.
using Environment = std::optional<std::string> (*)(const char* name);

// The process environment. An empty variable counts as unset, as container manifests
// often leave them.
std::optional<std::string> ProcessEnvironment(const char* name);

// Reads the arguments after the program name ("--listen :8080", "--listen=:8080",
// "--help", "-h", "--version") over the environment. Fails (kInvalidInput) with one line
// that names the flag or variable and says what it wants, e.g.
// "walletd: invalid --drain-timeout \"soon\": want whole seconds from 0 to 3600".
[[nodiscard]] base::Result<Invocation> Parse(std::span<const std::string_view> args,
                                             Environment environment);

// What --help prints: usage, then each setting with its variable and default.
std::string HelpText();

// "walletd <version>\n": what --version prints.
std::string VersionText();

// The build's version, e.g. "1.0.0".
std::string_view Version();

}  // namespace settings
