// The API description (docs/openapi.yaml), built into the binary so that a running service
// serves the document of its own version.
#pragma once

#include <string_view>

// The document's bytes, exactly as committed.
std::string_view ApiDocument();
