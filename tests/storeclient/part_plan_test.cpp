/*
 * Checks how a file size is turned into a part size and a list of numbered, contiguous parts,
 * around the sizes where the part count or part size changes.
 */
#include "storeclient/part_plan.h"

#include <gtest/gtest.h>

namespace storeclient {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

TEST(PartPlanTest, SizesAndCounts) {
  struct Case {
    std::uint64_t file_size;
    std::uint64_t part_size;
    std::size_t count;
    std::uint64_t last_size;
  };
  // The part size starts at 1 MiB and doubles while it would give 10000 or more full parts. 20000
  // MiB gives 10000 parts at 2 MiB, so it doubles again to 4 MiB and ends at 5000.
  const Case cases[] = {
      {0, kMiB, 0, 0},
      {1, kMiB, 1, 1},
      {kMiB - 1, kMiB, 1, kMiB - 1},
      {kMiB, kMiB, 1, kMiB},
      {kMiB + 1, kMiB, 2, 1},
      // 9999 full parts of 1 MiB still fit; the 10000th doubles the part size.
      {10000 * kMiB - 1, kMiB, 10000, kMiB - 1},
      {10000 * kMiB, 2 * kMiB, 5000, 2 * kMiB},
      {20000 * kMiB, 4 * kMiB, 5000, 4 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_size);
    EXPECT_EQ(PartSizeFor(c.file_size), c.part_size);
    std::vector<Part> parts = PlanParts(c.file_size);
    ASSERT_EQ(parts.size(), c.count);
    // An empty file has no parts, and back() needs at least one.
    if (parts.empty()) continue;
    EXPECT_EQ(parts.back().size, c.last_size);
    EXPECT_LE(parts.size(), 10000u);
    // The running sum proves that parts neither overlap nor leave gaps.
    std::uint64_t next_offset = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].number, static_cast<int>(i + 1));
      EXPECT_EQ(parts[i].offset, next_offset);
      if (i + 1 < parts.size()) {
        EXPECT_EQ(parts[i].size, c.part_size);
      }
      next_offset += parts[i].size;
    }
    EXPECT_EQ(next_offset, c.file_size);
  }
}

}  // namespace
}  // namespace storeclient
