// The service's own routes for the API description's checks, free of the fixed port:
//   api_service routes            prints the table InitRouter registers, "METHOD PATH" a line;
//   api_service serve PORT_FILE   serves the service's router (logger, recovery, routes) on
//                                 127.0.0.1 at a free port, writes the port to PORT_FILE and
//                                 serves until it is killed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "integration/test_server.h"
#include "routes.h"
#include "web/router.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "routes" && argc == 2) {
    web::Router router;
    InitRouter(router);
    for (const std::string& route : router.Table()) std::printf("%s\n", route.c_str());
    return 0;
  }
  if (mode == "serve" && argc == 3) {
    testing_support::TestServer server;
    {
      // Written whole before it is renamed into place, so a reader never sees half a port.
      const std::string partial = std::string(argv[2]) + ".partial";
      std::ofstream(partial) << server.port() << "\n";
      std::rename(partial.c_str(), argv[2]);
    }
    std::fflush(stdout);
    for (;;) pause();
  }
  std::fprintf(stderr, "usage: api_service routes | api_service serve PORT_FILE\n");
  return 2;
}
