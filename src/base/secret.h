// Secret<T>: the one holder of secret bytes (private scalars, chain codes, seeds, mnemonics,
// derived keys, credentials, the Base64 text of a private key while it is decoded).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <string.h>  // explicit_bzero: a wipe the compiler may not drop

namespace base {

// Owns a contiguous container of secret bytes (std::string, std::vector<std::uint8_t> or
// std::array<std::uint8_t, N>) and wipes it on destruction, on assignment and when moved
// from. Copies only through Clone(), so a secret is never duplicated by accident.
//
// A std::string or vector that grows leaves its old buffer behind unwiped: size the value
// before filling it (reserve, resize) when its final size is known.
template <class T>
class Secret {
 public:
  Secret() = default;
  // `value` is wiped once moved in: a fixed-size array or a short string would otherwise
  // leave a copy of its bytes behind.
  explicit Secret(T value) : value_(std::move(value)) { WipeStorage(value); }
  ~Secret() { Wipe(); }

  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { other.Wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      Wipe();
      value_ = std::move(other.value_);
      other.Wipe();
    }
    return *this;
  }

  [[nodiscard]] Secret Clone() const { return Secret(T(value_)); }

  T& value() { return value_; }
  const T& value() const { return value_; }

  auto* data() { return value_.data(); }
  const auto* data() const { return value_.data(); }
  std::size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }

  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(value_.data()), value_.size()};
  }
  std::string_view text() const {
    return {reinterpret_cast<const char*>(value_.data()), value_.size()};
  }

  // Zeroes every byte the container holds, its spare capacity too, and empties it where it
  // can be emptied. A fixed-size array keeps its size with zero bytes.
  void Wipe() { WipeStorage(value_); }

  // Zeroes `count` bytes from `offset` (both within size()), the size unchanged: for a
  // holder whose bytes are used up a part at a time.
  void WipeBytes(std::size_t offset, std::size_t count) {
    explicit_bzero(reinterpret_cast<std::uint8_t*>(value_.data()) + offset, count);
  }

 private:
  static void WipeStorage(T& value) {
    if constexpr (requires { value.capacity(); }) {
      // A std::string moved from keeps its short-string bytes in spare capacity.
      if (value.capacity() != 0) explicit_bzero(value.data(), value.capacity() * sizeof(value[0]));
      value.clear();
    } else {
      explicit_bzero(value.data(), value.size() * sizeof(value[0]));
    }
  }

  T value_{};
};

using SecretBytes = Secret<std::vector<std::uint8_t>>;
using SecretText = Secret<std::string>;
template <std::size_t N>
using SecretArray = Secret<std::array<std::uint8_t, N>>;

}  // namespace base
