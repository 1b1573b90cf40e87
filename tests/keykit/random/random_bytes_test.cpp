#include "keykit/random/random_bytes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace keykit::random {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Draw(std::size_t size) {
  Bytes out(size);
  EXPECT_TRUE(FillRandom(out));
  return out;
}

bool AllZero(const Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Draws of every size the service makes, over many refills of the thread's pool: no draw
// repeats another and none is left unfilled.
TEST(FillRandomTest, DrawsNeverRepeatAcrossRefills) {
  std::set<Bytes> seen;
  for (int i = 0; i < 200; ++i) {
    for (std::size_t size : {std::size_t{3}, std::size_t{16}, std::size_t{32}, kMaxPooledDraw}) {
      Bytes bytes = Draw(size);
      EXPECT_FALSE(AllZero(bytes)) << size;
      EXPECT_TRUE(seen.insert(bytes).second) << "repeated draw of " << size;
    }
  }
  Bytes large = Draw(kMaxPooledDraw + 1000);
  EXPECT_FALSE(AllZero(Bytes(large.end() - 32, large.end())));
  EXPECT_TRUE(FillRandom({}));
}

// A forked child starts with a copy of its parent's pool; it must not hand out the bytes
// the parent hands out next.
TEST(FillRandomTest, ForkedChildDrawsOtherBytesThanItsParent) {
  (void)Draw(16);  // the pool now holds unused bytes that the child inherits
  std::array<int, 2> pipe_ends{};
  ASSERT_EQ(::pipe(pipe_ends.data()), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::array<std::uint8_t, 32> bytes{};
    bool filled = FillRandom(bytes);
    ssize_t written = ::write(pipe_ends[1], bytes.data(), bytes.size());
    ::_exit(filled && written == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  Bytes from_child(32);
  ssize_t got = ::read(pipe_ends[0], from_child.data(), from_child.size());
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, 32);
  EXPECT_NE(from_child, Draw(32));
}

}  // namespace
}  // namespace keykit::random
