// Feeds arbitrary request targets to the target splitter. Beyond not crashing, an accepted
// target keeps its query as sent, after the first "?", and a decoded path that is made of
// plain bytes splits again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/request_target.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Plain(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= ' ' || c >= 0x7f || c == '%' || c == '?' || c == '#') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  auto parts = web::SplitTarget(target);
  if (!parts.has_value()) return 0;
  std::size_t question = target.find('?');
  if (question != std::string_view::npos) {
    Require(parts->raw_query == target.substr(question + 1));
  } else {
    Require(parts->raw_query.empty());
  }
  if (parts->path.starts_with('/') && Plain(parts->path)) {
    auto again = web::SplitTarget(parts->path);
    Require(again.has_value() && again->path == parts->path && again->raw_query.empty());
  }
  return 0;
}
