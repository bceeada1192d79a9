// The builder driven by hand-made headers: group closing, times with repeat factors, frame
// numbers in display order, positions of the headers before a picture, and the media writes
// it asks for.
#include <gtest/gtest.h>

#include <vector>

#include "sink_index_builder.h"

using namespace sinkidx;

namespace {

struct Host : SinkIndexHost {
  struct Write {
    int64_t from, to, time;
  };
  std::vector<Write> writes;
  int64_t start_time = 0;
  HRESULT result = S_OK;
  HRESULT WriteGop(int64_t from, int64_t to, int64_t time) override {
    writes.push_back({from, to, time});
    return result;
  }
  int64_t IndexStartTime() override { return start_time; }
  void IndexWritten(int64_t, uint32_t, bool) override {}
};

SPL_VES::VESPictureHdr Pic(uint32_t type, uint16_t tr) {
  SPL_VES::VESPictureHdr h;
  std::vector<uint8_t> b = {0, 0, 1, 0, uint8_t(tr >> 2), uint8_t(((tr & 3) << 6) | (type << 3)), 0xFF, 0xF8, 0, 0, 0, 0};
  EXPECT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  return h;
}

SPL_VES::VESSeqHdr Seq(uint32_t frame_duration) {
  SPL_VES::VESSeqHdr s;
  s.frameDuration = frame_duration;
  return s;
}

// One group: sequence header and GOP header, then pictures (type, temporal reference).
void Group(CSinkIndexBuilder& b, int64_t& pos, std::initializer_list<std::pair<uint32_t, uint16_t>> pics) {
  b.OnSequenceHeader(pos, Seq(400000));
  b.OnGop(pos + 20, SPL_VES::VESGop{});
  pos += 40;
  for (auto [type, tr] : pics) {
    SPL_VES::VESPictureHdr h = Pic(type, tr);
    b.OnPicture(pos, &h);
    pos += 1000;
  }
}

}  // namespace

TEST(SinkIndexBuilder, OpenGopsInDecodeOrderWithDisplayNumbersAndTimes) {
  Host host;
  CSinkIndexBuilder b(&host, -1);
  int64_t pos = 0;
  // I2 B0 B1 P5 B3 B4, then a second group.
  Group(b, pos, {{1, 2}, {3, 0}, {3, 1}, {2, 5}, {3, 3}, {3, 4}});
  const int64_t second = pos;
  Group(b, pos, {{1, 2}, {3, 0}, {3, 1}, {2, 5}, {3, 3}, {3, 4}});
  b.OnPicture(0, nullptr);  // flush
  const std::vector<IndexEntry>& e = b.Pending();
  ASSERT_EQ(e.size(), 12u);
  EXPECT_EQ(e[0].type[0], 'I');
  EXPECT_EQ(e[0].frame, 2u);
  EXPECT_EQ(e[0].time, 2 * 400000);
  EXPECT_EQ(e[0].position, 0);  // the sequence header before it
  EXPECT_EQ(e[1].frame, 0u);
  EXPECT_EQ(e[1].time, 0);
  EXPECT_EQ(e[1].position, 1040);
  EXPECT_EQ(e[3].type[0], 'P');
  EXPECT_EQ(e[3].frame, 5u);
  EXPECT_EQ(e[6].frame, 8u);
  EXPECT_EQ(e[6].time, 8 * 400000);
  EXPECT_EQ(e[6].position, second);
  // The second I picture released the first group's bytes.
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0].from, 0);
  EXPECT_EQ(host.writes[0].to, second);
}

TEST(SinkIndexBuilder, GroupClosingRules) {
  Host host;
  CSinkIndexBuilder b(&host, -1);
  b.OnSequenceHeader(0, Seq(400000));
  // Without GOP headers: a repeated temporal reference starts a new group, as an I does.
  int64_t pos = 100;
  for (auto [type, tr] : std::vector<std::pair<uint32_t, uint16_t>>{{1, 0}, {2, 1}, {2, 1}, {1, 0}, {2, 1}}) {
    SPL_VES::VESPictureHdr h = Pic(type, tr);
    b.OnPicture(pos, &h);
    pos += 10;
  }
  b.OnPicture(0, nullptr);
  const std::vector<IndexEntry>& e = b.Pending();
  ASSERT_EQ(e.size(), 5u);
  const uint32_t frames[] = {0, 1, 2, 3, 4};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(e[i].frame, frames[i]) << i;
  EXPECT_EQ(e[4].time, 4 * 400000);
  EXPECT_EQ(e[0].position, 0);  // the sequence header's position
}

TEST(SinkIndexBuilder, RepeatFactorsAndDPictures) {
  Host host;
  CSinkIndexBuilder b(&host, -1);
  SPL_VES::VESSeqExt ext;
  ext.progressive_sequence = 0;
  b.OnSequenceHeader(0, Seq(333667));
  b.OnSequenceExtension(10, ext);
  SPL_VES::VESPictureCodingExt rff;
  rff.progressive_frame = 1;
  rff.repeat_first_field = 1;
  SPL_VES::VESPictureHdr i0 = Pic(1, 0), p1 = Pic(2, 1), i2 = Pic(1, 0), d = Pic(4, 1);
  b.OnPicture(20, &i0);
  b.OnPictureCodingExtension(30, rff);
  b.OnPicture(40, &p1);
  b.OnPictureCodingExtension(50, rff);
  b.OnPicture(60, &i2);  // closes the first group with factor 1.5
  b.OnPictureCodingExtension(70, SPL_VES::VESPictureCodingExt{});
  b.OnPicture(80, &d);
  b.OnPicture(0, nullptr);
  const std::vector<IndexEntry>& e = b.Pending();
  ASSERT_EQ(e.size(), 3u);  // the D picture gets no entry
  EXPECT_EQ(e[1].time, int64_t(333667 * 1.5));
  EXPECT_EQ(e[2].time, int64_t(333667 * 1.5) * 2);
}

TEST(SinkIndexBuilder, AppendRebasesAndWriteFailuresAreKept) {
  Host host;
  host.result = static_cast<HRESULT>(0x80070070);
  host.start_time = 1000;
  CSinkIndexBuilder b(&host, -1);
  int64_t pos = 500;  // leading bytes before the first header
  Group(b, pos, {{1, 0}, {2, 1}});
  b.OnPicture(0, nullptr);
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0].from, 0);
  EXPECT_EQ(host.writes[0].to, 500);
  EXPECT_EQ(b.WriteFailure(), host.result);
  b.AppendEntries(CSinkIndexBuilder::kKeepFile, true, 500);
  EXPECT_EQ(b.EntriesWritten(), 2u);
  EXPECT_EQ(b.PendingCount(), 0u);
}
