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

// A point as affine limbs, or infinity alone.
struct Affine {
  bool infinity;
  Limbs x, y;
  bool operator==(const Affine&) const = default;
};
Affine AffineOf(const native::JacobianPoint& p) {
  u64 infinity = 0;
  const native::AffineFe a = native::ToAffine(p, infinity);
  if (infinity != 0) return {true, {}, {}};
  return {false, a.x.v, a.y.v};
}

TEST(BaseScan, EveryScanReadsTheEntryAskedForInEveryWindow) {
  ASSERT_TRUE(native::BaseScanAvailable(BaseScan::kDefault));
  for (BaseScan scan : AvailableScans()) {
    // The AVX-512 scan reads the comb of 7-bit windows, the SSE scan the 6-bit one.
    const bool wide = scan == BaseScan::kAvx512;
    const int windows = wide ? native::kWideBaseWindows : native::kBaseWindows;
    const int entries = wide ? native::kWideBaseEntries : native::kBaseEntries;
    for (int window = 0; window < windows; ++window) {
      for (int index = 0; index < entries; ++index) {
        SCOPED_TRACE(testing::Message() << "scan " << static_cast<int>(scan) << " window " << window
                                        << " index " << index);
        u64 limbs[8];
        for (u64& limb : limbs) limb = 0x5a5a5a5a5a5a5a5aull;  // a scan overwrites all eight
        native::ScanBaseWindow(scan, window, static_cast<u64>(index), limbs);
        const std::uint64_t* want =
            wide ? native::kWideBaseTable[window][index] : native::kBaseTable[window][index];
        for (int l = 0; l < 8; ++l) ASSERT_EQ(limbs[l], want[l]);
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
    // The scans read combs of different windows, so the points agree in affine form.
    const Affine expected = AffineOf(native::MulBaseJacobianWith(BaseScan::kDefault, k));
    for (BaseScan scan : AvailableScans()) {
      EXPECT_EQ(AffineOf(native::MulBaseJacobianWith(scan, k)), expected);
    }
    EXPECT_EQ(AffineOf(native::MulBaseJacobian(k)), expected);
  }
}

}  // namespace
