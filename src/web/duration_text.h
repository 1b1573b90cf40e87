// Elapsed times in the notation of the request logger: "512.3µs", "1.5s", "1m30s".
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace web {

// Formats a non-negative duration: integer nanoseconds below 1µs ("12ns"), then µs, ms
// or s with the fraction's trailing zeros trimmed ("1.234567ms"), and from one minute
// on hours and minutes before the seconds ("1m30s", "2h0m0.5s"). Zero is "0s".
std::string DurationText(std::chrono::nanoseconds duration);

// Room for the longest DurationText ("2562047h47m16.854775807s").
using DurationTextBuffer = std::array<char, 32>;

// DurationText written at the end of `buffer`, for callers that copy it on at once; the
// text lives in `buffer`.
std::string_view WriteDurationText(std::chrono::nanoseconds duration, DurationTextBuffer& buffer);

}  // namespace web
