// The console's formats.
#pragma once

namespace web {

// kText: the default lines, byte for byte what readers of the console expect; kJson: one
// JSON object per line, each tied to its request by the request id.
enum class LogFormat { kText, kJson };

}  // namespace web
