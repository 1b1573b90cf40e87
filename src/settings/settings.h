// The service's settings: each a command-line flag and the same as a WALLETD_ environment
// variable, the flag winning. With none given every setting keeps its default below.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storeclient/host_policy.h"
#include "web/log_format.h"
#include "web/tls.h"

namespace settings {

struct Settings {
  std::string listen = ":30505";
  std::string admin_listen;  // empty: no admin listener
  std::chrono::seconds drain_timeout{30};
  web::LogFormat log_format = web::LogFormat::kText;
  storeclient::HostPolicy store_hosts;  // default "*": every host but those it refuses
  int upload_parts_in_flight = 1;       // parts of one upload sent at the same time
  // TLS: PEM files, each with the flag or variable that named it; an empty path is unset.
  web::TlsFile tls_cert;        // with tls_key: the routes' listener speaks TLS
  web::TlsFile tls_key;
  web::TlsFile client_ca;  // every client of the routes' listener shows a certificate from it
  web::TlsFile admin_tls_cert;  // with admin_tls_key: the admin listener speaks TLS
  web::TlsFile admin_tls_key;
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

// The TLS contexts of the listeners, read from the files `settings` names; null for a
// listener without TLS. Fails (kInvalidInput, kFileSystem) with the file's setting named:
// `invalid --tls-key "/etc/walletd/key.pem": the key does not match the certificate`.
struct TlsContexts {
  std::shared_ptr<boost::asio::ssl::context> routes;
  std::shared_ptr<boost::asio::ssl::context> admin;
};
[[nodiscard]] base::Result<TlsContexts> LoadTls(const Settings& settings);

// What --help prints: usage, then each setting with its variable and default.
std::string HelpText();

// "walletd <version>\n": what --version prints.
std::string VersionText();

// The build's version, e.g. "1.0.0".
std::string_view Version();

}  // namespace settings
