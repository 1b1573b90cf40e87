// The service's entry point: builds the router and serves ":30505" until the listener fails.
#include "routes.h"
#include "web/console.h"
#include "web/recovery.h"
#include "web/request_logger.h"
#include "web/router.h"
#include "web/server.h"

int main() {
  // START-UP HOOK: the English word list's check runs here, before anything listens
  // (a failure stops the process). Call it on this line.

  web::Router router;
  router.Use(web::RequestLogger);
  router.Use(web::Recovery);
  InitRouter(router);

  auto served = web::ListenAndServe(router, ":30505");
  if (!served) web::PrintOut("router.Run err " + served.error().text());
  return 0;
}
