// The console's formats.
#pragma once

namespace web {

// kText: the original lines byte for byte; kJson: one JSON object per line, each tied to
// its request by the request id.
enum class LogFormat { kText, kJson };

}  // namespace web
