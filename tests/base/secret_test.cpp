#include "base/secret.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

static_assert(!std::is_copy_constructible_v<SecretText>);
static_assert(!std::is_copy_assignable_v<SecretBytes>);
static_assert(std::is_nothrow_move_constructible_v<SecretArray<32>>);

bool AllZero(const char* data, std::size_t size) {
  return std::all_of(data, data + size, [](char c) { return c == 0; });
}

TEST(SecretTest, MovedFromShortTextLeavesNoBytesInItsBuffer) {
  SecretText from(std::string("short key"));  // held in the string's own short buffer
  // The source's state after the move is the subject: it is read through its value.
  const std::string& from_value = from.value();
  const char* old_buffer = from_value.data();
  SecretText to(std::move(from));
  EXPECT_EQ(to.text(), "short key");
  EXPECT_TRUE(from_value.empty());
  EXPECT_TRUE(AllZero(old_buffer, 9));
}

// Short strings live in the object's own buffer, so both sides' bytes stay observable: the
// target's old tail (past the new value and its terminator) and the source's characters.
TEST(SecretTest, MoveAssignmentWipesBothSidesAndKeepsTheValue) {
  SecretText from(std::string("abc"));
  SecretText to(std::string("old secret 14"));
  const std::string& from_value = from.value();
  const char* from_buffer = from_value.data();
  const char* to_buffer = to.value().data();
  to = std::move(from);
  EXPECT_EQ(to.text(), "abc");
  ASSERT_EQ(to.value().data(), to_buffer);  // still the short buffer: its tail is the old value's
  EXPECT_TRUE(AllZero(to_buffer + 4, 9));
  EXPECT_TRUE(from_value.empty());
  EXPECT_TRUE(AllZero(from_buffer, 3));
}

// An allocator that records whether each buffer handed back held only zero bytes.
struct ReturnedBuffers {
  int returned = 0;
  int with_bytes_left = 0;
};
template <class T>
struct InspectingAllocator {
  using value_type = T;
  ReturnedBuffers* seen;
  explicit InspectingAllocator(ReturnedBuffers* s) : seen(s) {}
  template <class U>
  InspectingAllocator(const InspectingAllocator<U>& other) : seen(other.seen) {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    ++seen->returned;
    if (!AllZero(reinterpret_cast<const char*>(p), n * sizeof(T))) ++seen->with_bytes_left;
    std::allocator<T>().deallocate(p, n);
  }
  bool operator==(const InspectingAllocator& other) const { return seen == other.seen; }
};

// A heap buffer freed by the assignment (the target's old one) or at the end is zero first.
TEST(SecretTest, MoveAssignmentFreesNoBufferWithSecretBytes) {
  using Bytes = std::vector<std::uint8_t, InspectingAllocator<std::uint8_t>>;
  ReturnedBuffers seen;
  {
    Secret<Bytes> from(Bytes({1, 2, 3}, InspectingAllocator<std::uint8_t>(&seen)));
    Secret<Bytes> to(Bytes({9, 9, 9, 9}, InspectingAllocator<std::uint8_t>(&seen)));
    const Bytes& from_value = from.value();
    to = std::move(from);
    EXPECT_EQ(std::vector<std::uint8_t>(to.value().begin(), to.value().end()),
              (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(from_value.empty());
    EXPECT_EQ(seen.returned, 1);  // the target's old buffer
  }
  EXPECT_EQ(seen.returned, 2);
  EXPECT_EQ(seen.with_bytes_left, 0);
}

TEST(SecretTest, WipeZeroesAFixedArrayInPlace) {
  SecretArray<4> key(std::array<std::uint8_t, 4>{1, 2, 3, 4});
  SecretArray<4> clone = key.Clone();
  key.Wipe();
  EXPECT_EQ(key.size(), 4u);
  EXPECT_TRUE(AllZero(reinterpret_cast<const char*>(key.data()), 4));
  // The last byte is still 4 after `key` was wiped, so Clone gave the copy storage of its own.
  EXPECT_EQ(clone.value()[3], 4);
}

// A holder used up a part at a time (the random pool) wipes each part as it goes, and no
// byte outside it.
TEST(SecretTest, WipeBytesZeroesOnlyThePartGiven) {
  SecretArray<6> pool(std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6});
  pool.WipeBytes(2, 3);
  EXPECT_EQ(pool.value(), (std::array<std::uint8_t, 6>{1, 2, 0, 0, 0, 6}));
  SecretText text(std::string("abcdef"));
  text.WipeBytes(0, 2);
  EXPECT_EQ(text.text(), std::string_view("\0\0cdef", 6));
}

}  // namespace
}  // namespace base
