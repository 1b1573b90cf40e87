// The API description (docs/openapi.yaml) and its reference page, built into the binary so
// that a running service serves the document of its own version.
#pragma once

#include <string_view>

// The document's bytes, exactly as committed.
std::string_view ApiDocument();

// The document rendered as one self-contained HTML page (docs/render/render.sh): its
// scripts, styles and fonts inline, nothing loaded from another host.
std::string_view ApiReferencePage();
