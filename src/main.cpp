// The service's entry point: builds the router and serves ":30505" until the listener fails.
#include "keykit/mnemonics/wordlists/english.h"
#include "routes.h"
#include "web/console.h"
#include "web/recovery.h"
#include "web/request_logger.h"
#include "web/router.h"
#include "web/server.h"

int main() {
  // The English word list's check runs before anything listens; a failure stops start-up.
  if (auto english = keykit::mnemonics::wordlists::InitEnglish(); !english) {
    web::PrintErr(english.error().text() + "\n");
    return 1;
  }

  web::Router router;
  router.Use(web::RequestLogger);
  router.Use(web::Recovery);
  InitRouter(router);

  auto served = web::ListenAndServe(router, ":30505");
  if (!served) web::PrintOut("router.Run err " + served.error().text());
  return 0;
}
