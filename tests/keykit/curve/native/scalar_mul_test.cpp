// The comb's table scans: each available scan must read exactly the entry asked for from
// every window, and k·G must come out the same whichever scan the comb runs on.
#include <gtest/gtest.h>

#include <vector>

#include "keykit/curve/native/base_table.h"
#include "keykit/curve/native/scalar.h"
#include "keykit/curve/native/scalar_mul.h"
#include "keykit/test_util.h"

namespace {

namespace native = keykit::curve::native;
using native::BaseScan;
using native::Limbs;
using native::u64;

// The scans this processor runs; the default one runs everywhere.
std::vector<BaseScan> AvailableScans() {
  std::vector<BaseScan> out;
  for (BaseScan scan : {BaseScan::kDefault, BaseScan::kAvx512}) {
    if (native::BaseScanAvailable(scan)) out.push_back(scan);
  }
  return out;
}

TEST(BaseScan, EveryScanReadsTheEntryAskedForInEveryWindow) {
  ASSERT_TRUE(native::BaseScanAvailable(BaseScan::kDefault));
  for (BaseScan scan : AvailableScans()) {
    for (int window = 0; window < native::kBaseWindows; ++window) {
      for (int index = 0; index < native::kBaseEntries; ++index) {
        SCOPED_TRACE(testing::Message() << "scan " << static_cast<int>(scan) << " window " << window
                                        << " index " << index);
        u64 limbs[8];
        for (u64& limb : limbs) limb = 0x5a5a5a5a5a5a5a5aull;  // a scan overwrites all eight
        native::ScanBaseWindow(scan, window, static_cast<u64>(index), limbs);
        for (int l = 0; l < 8; ++l) ASSERT_EQ(limbs[l], native::kBaseTable[window][index][l]);
      }
    }
  }
}

TEST(BaseScan, CombGivesTheSamePointThroughEveryScan) {
  std::vector<Limbs> scalars = {
      {0, 0, 0, 0},
      {1, 0, 0, 0},
      {2, 0, 0, 0},
      {64, 0, 0, 0},
      // 30·2^252 − n: the sum below the top window is the top entry itself (the top sum
      // doubles), and n minus it, whose digits reach the same sum negated.
      {0xac440bf6c62abeddull, 0x8dfc2094de39fad4ull, 0ull, 0xe000000100000000ull},
      {0xa777e81273aa8246ull, 0xe407bed6438c0a56ull, 0xfffffffffffffffeull, 0x1ffffffdffffffffull},
      {native::kGroupOrder[0] - 1, native::kGroupOrder[1], native::kGroupOrder[2],
       native::kGroupOrder[3]},
  };
  keykit_test::ScalarSource source(31);
  for (int i = 0; i < 64; ++i) {
    const keykit_test::U256 r = source.Next();
    scalars.push_back(native::ScalarReduceLimbs(native::LimbsFromBytes(r.data())));
  }
  for (const Limbs& k : scalars) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << k[3] << ' ' << k[2] << ' ' << k[1] << ' ' << k[0]);
    const native::JacobianPoint expected = native::MulBaseJacobianWith(BaseScan::kDefault, k);
    for (BaseScan scan : AvailableScans()) {
      const native::JacobianPoint got = native::MulBaseJacobianWith(scan, k);
      EXPECT_EQ(got.x, expected.x);
      EXPECT_EQ(got.y, expected.y);
      EXPECT_EQ(got.z, expected.z);
    }
    const native::JacobianPoint dispatched = native::MulBaseJacobian(k);
    EXPECT_EQ(dispatched.x, expected.x);
    EXPECT_EQ(dispatched.y, expected.y);
    EXPECT_EQ(dispatched.z, expected.z);
  }
}

}  // namespace
