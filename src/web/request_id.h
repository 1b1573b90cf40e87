// Request ids: the caller's X-Request-Id when it is fit to be logged, otherwise a new one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// The request and reply header that carries the id.
inline constexpr std::string_view kRequestIdHeader = "X-Request-Id";
inline constexpr std::size_t kMaxRequestIdBytes = 128;

// Whether a caller's id is kept: 1 to kMaxRequestIdBytes printable ASCII characters
// (space to "~"), so it can go into a log line and a reply header unchanged.
bool IsValidRequestId(std::string_view id);

// 32 lower-case hexadecimal digits from a per-thread generator seeded by the system's
// random source: unique enough to tell requests apart, not a secret.
std::string NewRequestId();

// The caller's id when valid, otherwise a new one.
std::string RequestIdFor(std::optional<std::string_view> caller_id);

}  // namespace web
