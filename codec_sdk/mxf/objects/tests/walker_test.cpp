// The KLV walker finds the faults it is there for: a dangling reference, a tag missing from
// the primer, an item off the grid, a length past the end.
#include <gtest/gtest.h>

#include <cstring>

#include "mxf/partitions.h"
#include "mxf_test_util.h"
#include "zandu_test/klv_walk.h"

using namespace QRT_MXF;

namespace {

class Walker : public mxf_test::FixedWorld {
 protected:
  std::vector<uint8_t> headerPartition(uint32_t p) {
    CHeaderPartition header(nullptr, mxf_test::profile(p, 1), make_umid(5, 13, 2), make_umid(5, 3, 2));
    TrackDescription d;
    d.track_id = 1;
    d.edit_rate_num = 25;
    d.edit_rate_den = 1;
    d.essence_label.set(labelForName("PanasonicAESFrameWrap"));
    header.headerMetadata()->materialPackage()->addTrack(&d);
    return mxf_test::bytesOf(header);
  }
  static size_t find(const std::vector<uint8_t>& f, const std::vector<uint8_t>& what, size_t from = 0) {
    for (size_t i = from; i + what.size() <= f.size(); ++i) {
      if (std::memcmp(&f[i], what.data(), what.size()) == 0) return i;
    }
    return SIZE_MAX;
  }
};

TEST_F(Walker, CleanFilesPass) {
  for (uint32_t p : {0u, 3u}) {
    auto f = headerPartition(p);
    auto w = zandu_test::walk_mxf(f, p == 0 ? 512 : 1);
    EXPECT_TRUE(w.errors.empty()) << w.errors.front();
    EXPECT_EQ(w.partitions, 1u);
    EXPECT_GE(w.local_sets, 8u);
  }
}

TEST_F(Walker, FindsFaults) {
  auto clean = headerPartition(0);
  // The track's Sequence reference (4803) names no set once one byte changes.
  {
    auto f = clean;
    size_t at = find(f, {0x48, 0x03, 0x00, 0x10});
    ASSERT_NE(at, SIZE_MAX);
    f[at + 4] ^= 0xFF;
    auto w = zandu_test::walk_mxf(f, 512);
    ASSERT_FALSE(w.errors.empty());
    EXPECT_NE(w.errors[0].find("names 0 sets"), std::string::npos) << w.errors[0];
  }
  // A tag the primer does not map.
  {
    auto f = clean;
    size_t at = find(f, {0x48, 0x01, 0x00, 0x04});
    ASSERT_NE(at, SIZE_MAX);
    f[at] = 0x7F;
    auto w = zandu_test::walk_mxf(f, 512);
    ASSERT_FALSE(w.errors.empty());
    EXPECT_NE(w.errors[0].find("not in the primer"), std::string::npos) << w.errors[0];
  }
  // The same file on a grid of 1024 has its primer (after the pack's fill) off the grid.
  EXPECT_FALSE(zandu_test::walk_mxf(clean, 1024).errors.empty());
  // A truncated file.
  auto cut = std::vector<uint8_t>(clean.begin(), clean.begin() + 600);
  EXPECT_FALSE(zandu_test::walk_mxf(cut, 512).errors.empty());
}

}  // namespace
