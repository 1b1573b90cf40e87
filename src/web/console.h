// The service's two console streams. Each call is one write system call, so lines of
// concurrent requests never mix inside a line.
#pragma once

#include <string_view>

namespace web {

// Writes `text` to standard output exactly as given (no line feed is added).
void PrintOut(std::string_view text);

// Writes `text` to standard error exactly as given.
void PrintErr(std::string_view text);

}  // namespace web
