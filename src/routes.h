// The service's route table.
#pragma once

#include "web/router.h"

// Registers the service's routes on `router`, once, before serving, and names the query
// fields whose values the console line masks (ctrl::kSecretQueryKeys).
void InitRouter(web::Router& router);

// Registers on the admin listener's `admin` router what callers' tools read of the API:
// GET /openapi.yaml, the API description of this build, and GET /docs, its reference page.
void InitAdminApiRoutes(web::Router& admin);
