// The service's entry point: reads the settings, builds the routers and serves until the
// listener fails or a signal's drain ends.
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "ctrl/service/upload_to_ost.h"
#include "keykit/mnemonics/wordlists/english.h"
#include "routes.h"
#include "settings/settings.h"
#include "storeclient/host_policy.h"
#include "web/admin.h"
#include "web/listen_address.h"
#include "web/console.h"
#include "web/metrics.h"
#include "web/recovery.h"
#include "web/request_logger.h"
#include "web/router.h"
#include "web/server.h"

int main(int argc, char** argv) {
  // The English word list's check runs before anything listens; a failure stops start-up.
  if (auto english = keykit::mnemonics::wordlists::InitEnglish(); !english) {
    web::PrintErr(english.error().text() + "\n");
    return 1;
  }

  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto invocation = settings::Parse(args, settings::ProcessEnvironment);
  if (!invocation.has_value()) {
    web::PrintErr(invocation.error().text() + "\n");
    return 2;
  }
  switch (invocation->command) {
    case settings::Command::kHelp:
      web::PrintOut(settings::HelpText());
      return 0;
    case settings::Command::kVersion:
      web::PrintOut(settings::VersionText());
      return 0;
    case settings::Command::kServe:
      break;
  }
  settings::Settings& config = invocation->settings;
  storeclient::SetProcessHostPolicy(std::move(config.store_hosts));
  service::SetPartsInFlight(config.upload_parts_in_flight);

  web::Router router;
  router.Use(config.log_format == web::LogFormat::kJson ? web::JsonRequestLogger : web::RequestLogger);
  router.Use(web::Recovery);
  InitRouter(router);

  // Metrics are kept only where someone can read them: with the admin listener.
  std::unique_ptr<web::Metrics> metrics;
  if (!config.admin_listen.empty()) {
    metrics = std::make_unique<web::Metrics>(settings::Version(), router.Patterns());
  }
  web::Server server(router, metrics.get());
  if (auto listening = server.Listen(config.listen); !listening.has_value()) {
    web::PrintOut("router.Run err " + listening.error().text());
    return 0;
  }
  // No upload may be pointed back at the service itself.
  storeclient::AddOwnListener(web::ParseListenAddress(config.listen)->host, server.port());
  web::Router admin;
  if (metrics) {
    web::AddAdminRoutes(admin, server, *metrics);
    InitAdminApiRoutes(admin);
    if (auto listening = server.ListenAdmin(admin, config.admin_listen); !listening.has_value()) {
      web::PrintErr("walletd: admin listener: " + listening.error().text() + "\n");
      return 1;
    }
    storeclient::AddOwnListener(web::ParseListenAddress(config.admin_listen)->host, server.admin_port());
  }
  server.DrainOnSignals(config.drain_timeout, nullptr);

  auto served = server.Serve();
  if (!served.has_value()) {
    web::PrintOut("router.Run err " + served.error().text());
    return 0;
  }
  // Handlers still blocked on the store past the deadline must not hold the exit up.
  if (*served == web::Server::Ending::kDrainCut) std::_Exit(0);
  return 0;
}
