#include "base/secret.h"

#include <algorithm>
#include <string>
#include <type_traits>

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
  const char* old_buffer = from.value().data();
  SecretText to(std::move(from));
  EXPECT_EQ(to.text(), "short key");
  EXPECT_TRUE(from.empty());
  EXPECT_TRUE(AllZero(old_buffer, 9));
}

TEST(SecretTest, MoveAssignmentWipesBothSidesAndKeepsTheValue) {
  SecretBytes a(std::vector<std::uint8_t>{1, 2, 3});
  SecretBytes b(std::vector<std::uint8_t>{9, 9});
  b = std::move(a);
  EXPECT_EQ(b.value(), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(a.empty());
}

TEST(SecretTest, WipeZeroesAFixedArrayInPlace) {
  SecretArray<4> key(std::array<std::uint8_t, 4>{1, 2, 3, 4});
  SecretArray<4> clone = key.Clone();
  key.Wipe();
  EXPECT_EQ(key.size(), 4u);
  EXPECT_TRUE(AllZero(reinterpret_cast<const char*>(key.data()), 4));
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
