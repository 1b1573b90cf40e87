// The service's entry point: reads the settings, builds the routers and serves until the
// listener fails or a signal's drain ends.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "ctrl/service/upload_to_ost.h"
#include "keykit/mnemonics/wordlists/english.h"
#include "routes.h"
#include "settings/errors.h"
#include "settings/settings.h"
#include "storeclient/host_policy.h"
#include "web/admin.h"
#include "web/console.h"
#include "web/json_log.h"
#include "web/listen_address.h"
#include "web/metrics.h"
#include "web/recovery.h"
#include "web/request_logger.h"
#include "web/router.h"
#include "web/server.h"

namespace {

// The json console reports the service's start, drain and exit; the text format does not.
bool json_console = false;

void ReportExit(int status, std::string_view ending) {
  if (json_console)
    web::PrintOut(web::FormatJsonExitLine(std::chrono::system_clock::now(), status, ending));
}

// At a second signal, just before the process ends.
void LastWords() { ReportExit(0, "second_signal"); }

}  // namespace

int main(int argc, char** argv) {
  // The English word list's check runs before anything listens; a failure stops start-up.
  if (auto english = keykit::mnemonics::wordlists::InitEnglish(); !english) {
    web::PrintErr(settings::errors::StartupFailureLine(english.error()));
    return 1;
  }

  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto invocation = settings::Parse(args, settings::ProcessEnvironment);
  if (!invocation.has_value()) {
    web::PrintErr(settings::errors::StartupFailureLine(invocation.error()));
    return 2;
  }
  switch (invocation->command) {
    case settings::Command::kHelp: web::PrintOut(settings::HelpText()); return 0;
    case settings::Command::kVersion: web::PrintOut(settings::VersionText()); return 0;
    case settings::Command::kServe: break;
  }
  settings::Settings& config = invocation->settings;
  json_console = config.log_format == web::LogFormat::kJson;
  storeclient::SetProcessHostPolicy(std::move(config.store_hosts));
  ctrl::service::SetPartsInFlight(config.upload_parts_in_flight);

  web::Router router;
  router.Use(config.log_format == web::LogFormat::kJson ? web::JsonRequestLogger
                                                        : web::RequestLogger);
  router.Use(web::Recovery);
  InitRouter(router);

  // Metrics are kept only where someone can read them: with the admin listener.
  std::unique_ptr<web::Metrics> metrics;
  if (!config.admin_listen.empty()) {
    metrics = std::make_unique<web::Metrics>(settings::Version(), router.Patterns());
  }
  auto tls = settings::LoadTls(config);
  if (!tls.has_value()) {
    web::PrintErr(settings::errors::TlsStartupFailureLine(tls.error()));
    return 2;
  }
  web::Server server(router, metrics.get());
  const bool client_certificates = !config.client_ca.path.empty();
  if (tls->routes) server.UseTls(tls->routes, client_certificates);
  if (tls->admin) server.UseAdminTls(tls->admin);
  if (tls->routes || tls->admin) {
    // New connections take the files read again; those open keep what they began with.
    server.OnHangup([&config, &server, client_certificates] {
      auto again = settings::LoadTls(config);
      if (!again.has_value()) {
        if (json_console) {
          web::PrintOut(
              web::FormatJsonTlsReloadLine(std::chrono::system_clock::now(), again.error().text()));
        } else {
          web::PrintErr(settings::errors::TlsReloadFailureLine(again.error()));
        }
        return;
      }
      if (again->routes) server.UseTls(again->routes, client_certificates);
      if (again->admin) server.UseAdminTls(again->admin);
      if (json_console)
        web::PrintOut(web::FormatJsonTlsReloadLine(std::chrono::system_clock::now(), {}));
    });
  }
  if (auto listening = server.Listen(config.listen); !listening.has_value()) {
    web::PrintOut(settings::errors::ListenFailureLine(listening.error()));
    return 1;
  }
  // No upload may be pointed back at the service itself.
  storeclient::AddOwnListener(web::ParseListenAddress(config.listen)->host, server.port());
  web::Router admin;
  if (metrics) {
    web::AddAdminRoutes(admin, server, *metrics);
    InitAdminApiRoutes(admin);
    if (auto listening = server.ListenAdmin(admin, config.admin_listen); !listening.has_value()) {
      web::PrintErr(settings::errors::AdminListenFailureLine(listening.error()));
      return 1;
    }
    storeclient::AddOwnListener(web::ParseListenAddress(config.admin_listen)->host,
                                server.admin_port());
  }
  server.DrainOnSignals(config.drain_timeout, LastWords);
  if (json_console) {
    web::PrintOut(web::FormatJsonListeningLine(std::chrono::system_clock::now(), server.address(),
                                               server.admin_address()));
    server.OnDrain([](std::chrono::seconds deadline) {
      web::PrintOut(web::FormatJsonDrainingLine(std::chrono::system_clock::now(), deadline));
    });
  }

  auto served = server.Serve();
  if (!served.has_value()) {
    web::PrintOut(settings::errors::ListenFailureLine(served.error()));
    return 1;
  }
  // Handlers still blocked on the store past the deadline must not hold the exit up.
  if (*served == web::Server::Ending::kDrainCut) {
    ReportExit(0, "drain_cut");
    std::_Exit(0);
  }
  ReportExit(0, *served == web::Server::Ending::kDrained ? "drained" : "stopped");
  return 0;
}
