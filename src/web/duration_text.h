// Elapsed times in the notation of the request logger: "512.3µs", "1.5s", "1m30s".
#pragma once

#include <chrono>
#include <string>

namespace web {

// Formats a non-negative duration: integer nanoseconds below 1µs ("12ns"), then µs, ms
// or s with the fraction's trailing zeros trimmed ("1.234567ms"), and from one minute
// on hours and minutes before the seconds ("1m30s", "2h0m0.5s"). Zero is "0s".
std::string DurationText(std::chrono::nanoseconds duration);

}  // namespace web
