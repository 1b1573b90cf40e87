// The service's route table.
#pragma once

#include "web/router.h"

// Registers the service's routes on `router`, once, before serving.
void InitRouter(web::Router& router);
