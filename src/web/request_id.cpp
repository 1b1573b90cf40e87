/*
 * Keeps a caller's id that passes the length and character check, and otherwise spells two 64-bit
 * numbers from the calling thread's own generator as 32 hex digits.
 */
#include "web/request_id.h"

#include <cstdint>
#include <random>

namespace web {
namespace {

// splitmix64: eight bytes of state per thread and a few cycles per id.
class IdGenerator {
 public:
  IdGenerator() {
    // One draw gives 32 bits, so two fill the high and low halves of the state.
    std::random_device device;
    state_ = (std::uint64_t{device()} << 32) ^ device();
  }
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

}  // namespace

bool IsValidRequestId(std::string_view id) {
  if (id.empty() || id.size() > kMaxRequestIdBytes) return false;
  for (char c : id) {
    // Bytes from 0x80 up are refused whether char is signed (negative, below 0x20) or unsigned
    // (above 0x7e).
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::string NewRequestId() {
  static constexpr char kHex[] = "0123456789abcdef";
  thread_local IdGenerator generator;
  std::string id(32, '0');
  for (int half = 0; half < 2; ++half) {
    std::uint64_t bits = generator.Next();
    for (int i = 0; i < 16; ++i, bits >>= 4)
      id[static_cast<std::size_t>(half * 16 + i)] = kHex[bits & 0xF];
  }
  return id;
}

std::string RequestIdFor(std::optional<std::string_view> caller_id) {
  if (caller_id && IsValidRequestId(*caller_id)) return std::string(*caller_id);
  return NewRequestId();
}

}  // namespace web
