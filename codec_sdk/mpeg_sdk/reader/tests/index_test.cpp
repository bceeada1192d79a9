// The in-memory frame indexes and the video index numbering, on hand-made pictures: block
// edges at 9,000 and 12,500 entries, the first-GOP repair, compaction of holes, forward
// references and the MXF index table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "index_store.h"
#include "reader_harness.h"
#include "video_index_build.h"

using namespace reader_test;

namespace {

struct Reader {
  Reader() {
    mpegInInfoInit(info.get());
    info->err_printf = &record_printf;
    EXPECT_EQ(reader_create_state(info.get()), 0);
    reader_state(info.get())->video_index_top = -1;
    messages().clear();
  }
  ~Reader() { mpegInCloseMPEG(info.get()); }
  video_index_entry at(int64_t n) {
    video_index_entry e{};
    EXPECT_EQ(video_index_get(info.get(), n, &e), 0) << n;
    return e;
  }
  std::unique_ptr<mpegInInfo> info = std::make_unique<mpegInInfo>();
};

struct Picture {
  int32_t tr;
  char type;
  bool new_gop;
};

// Indexes pictures in decode order (one packet each) and compacts: 0, or the failing result.
int index_all(Reader& r, const std::vector<Picture>& pictures) {
  video_index_numbering n;
  int64_t position = 0;
  for (const Picture& p : pictures) {
    const uint8_t type = p.type == 'I' ? 1 : p.type == 'P' ? 2 : 3;
    indexed_picture in{p.tr, type, position += 188, position * 10, true, false};
    if (index_picture(r.info.get(), n, in, p.new_gop)) return 1;
  }
  return compact_video_index(r.info.get());
}

// Display order as types and temporal references, from the first frame.
std::string shown(Reader& r) {
  std::string out;
  const int32_t lead = reader_state(r.info.get())->empty_leading;
  for (uint32_t i = 0; i < r.info->video_frame_count; ++i) {
    const video_index_entry e = r.at(lead + i);
    out += std::string(1, "?IPB"[e.picture_type <= 3 ? e.picture_type : 0]) + std::to_string(e.temporal_reference) +
           ">" + std::to_string(e.forward_reference) + " ";
  }
  return out;
}

}  // namespace

TEST(ReaderIndexStore, VideoBlocksOf9000) {
  Reader r;
  video_index_entry e = empty_video_entry();
  e.picture_type = 1;
  for (int64_t i = 0; i < 9000; ++i) {
    e.display_number = int32_t(i);
    ASSERT_EQ(video_index_put(r.info.get(), i, e), 0);
  }
  video_index_entry out{};
  EXPECT_EQ(video_index_get(r.info.get(), 9000, &out), 1);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(), "Invalid video index entry 9000");
  EXPECT_EQ(video_index_get(r.info.get(), -1, &out), 1);
  EXPECT_EQ(video_index_used(r.info.get(), 9000), 0);
  EXPECT_EQ(r.at(8999).display_number, 8999);
  // A put may open only the next block; an unwritten entry of it reads empty.
  EXPECT_EQ(video_index_put(r.info.get(), 18000, e), 1);
  EXPECT_EQ(video_index_put(r.info.get(), -5, e), 1);
  e.display_number = 9001;
  ASSERT_EQ(video_index_put(r.info.get(), 9001, e), 0);
  EXPECT_EQ(r.at(9001).display_number, 9001);
  const video_index_entry hole = r.at(9000);
  EXPECT_EQ(int64_t(hole.picture_type), 255);
  EXPECT_EQ(int64_t(hole.temporal_reference), -1);
  EXPECT_EQ(int64_t(hole.forward_reference), -1);
  EXPECT_EQ(int64_t(hole.position), 0);
  EXPECT_EQ(video_index_used(r.info.get(), 9000), 0);
  EXPECT_EQ(video_index_used(r.info.get(), 9001), 1);
  EXPECT_EQ(video_index_get(r.info.get(), 18000, &out), 1);
}

TEST(ReaderIndexStore, AudioBlocksOf12500) {
  Reader r;
  audio_index_entry e{188, 1, 3003};
  for (int64_t i = 0; i < 12500; ++i) ASSERT_EQ(audio_index_put(r.info.get(), i, e), 0);
  audio_index_entry out{};
  EXPECT_EQ(audio_index_get(r.info.get(), 12500, &out), 1);
  EXPECT_EQ(messages().back(), "Invalid audio index entry 12500");
  ASSERT_EQ(audio_index_put(r.info.get(), 12501, e), 0);
  ASSERT_EQ(audio_index_get(r.info.get(), 12500, &out), 0);
  EXPECT_EQ(int64_t(out.position), 0);
  EXPECT_EQ(int64_t(out.count), 0);
  EXPECT_EQ(int64_t(out.time), 0);
  ASSERT_EQ(audio_index_get(r.info.get(), 12501, &out), 0);
  EXPECT_EQ(int64_t(out.time), 3003);
  EXPECT_EQ(audio_index_put(r.info.get(), 25000 + 12500, e), 1);
}

TEST(ReaderIndexNumbering, DisplayOrderRepairAndCompaction) {
  struct Case {
    const char* name;
    std::vector<Picture> pictures;
    const char* expected;  // type, temporal reference > forward reference, in display order
  };
  const Case cases[] = {
      {"closed GOPs",
       {{0, 'I', true}, {3, 'P', false}, {1, 'B', false}, {2, 'B', false}, {0, 'I', true}, {2, 'P', false},
        {1, 'B', false}},
       "I0>-1 B1>0 B2>0 P3>0 I0>-1 B1>4 P2>4 "},
      // Cut before an I picture of temporal reference 2: its two leading B pictures are lost.
      {"first GOP repair",
       {{2, 'I', true}, {5, 'P', false}, {3, 'B', false}, {4, 'B', false}, {8, 'P', false}, {6, 'B', false},
        {7, 'B', false}},
       "I2>-1 B3>0 B4>0 P5>0 B6>3 B7>3 P8>3 "},
      // Leading B pictures of an open GOP stay in front of their I picture.
      {"open GOP leading pictures",
       {{2, 'I', true}, {0, 'B', false}, {1, 'B', false}, {5, 'P', false}, {3, 'B', false}, {4, 'B', false}},
       "B0>2 B1>2 I2>-1 B3>2 B4>2 P5>2 "},
      // Picture 2 of the first GOP is missing: later frames move down and their references follow.
      {"hole",
       {{0, 'I', true}, {3, 'P', false}, {1, 'B', false}, {6, 'P', false}, {4, 'B', false}, {5, 'B', false},
        {0, 'I', true}, {1, 'P', false}},
       "I0>-1 B1>0 P3>0 B4>2 B5>2 P6>2 I0>-1 P1>6 "},
  };
  for (const Case& c : cases) {
    Reader r;
    ASSERT_EQ(index_all(r, c.pictures), 0) << c.name << ": " << (messages().empty() ? "" : messages().back());
    EXPECT_EQ(r.info->video_frame_count, c.pictures.size()) << c.name;
    EXPECT_EQ(shown(r), c.expected) << c.name;
  }
}

TEST(ReaderIndexNumbering, NegativeOrderOfTheFirstPictureMovesItUp) {
  // An H.264 picture ordered before the first IDR picture: the IDR picture moves to frame 1.
  Reader r;
  ASSERT_EQ(index_all(r, {{0, 'I', true}, {-1, 'B', false}, {2, 'P', false}, {1, 'B', false}}), 0)
      << (messages().empty() ? "" : messages().back());
  EXPECT_EQ(shown(r), "B-1>1 I0>-1 B1>1 P2>1 ");
}

TEST(ReaderIndexNumbering, RefusedPictures) {
  struct Case {
    const char* name;
    std::vector<Picture> pictures;
    const char* message;
  };
  const Case cases[] = {
      {"P before any I", {{0, 'P', true}, {1, 'P', false}}, "Invalid forward reference for P frame"},
      {"negative display number", {{0, 'I', true}, {1, 'P', false}, {-5, 'B', false}}, "Invalid display order"},
      {"more than a block ahead", {{0, 'I', true}, {20000, 'P', false}}, "Invalid display order"},
  };
  for (const Case& c : cases) {
    Reader r;
    EXPECT_EQ(index_all(r, c.pictures), 1) << c.name;
    ASSERT_FALSE(messages().empty()) << c.name;
    EXPECT_EQ(messages().back(), c.message) << c.name;
  }
}

TEST(ReaderIndexNumbering, EntriesAcrossTheBlockEdge) {
  // 9,100 pictures in GOPs of I B B P: the second block continues the numbering.
  Reader r;
  std::vector<Picture> pictures;
  for (int g = 0; g < 2275; ++g) {
    pictures.push_back({0, 'I', true});
    pictures.push_back({3, 'P', false});
    pictures.push_back({1, 'B', false});
    pictures.push_back({2, 'B', false});
  }
  ASSERT_EQ(index_all(r, pictures), 0);
  ASSERT_EQ(r.info->video_frame_count, 9100u);
  for (int64_t i : {8999, 9000, 9001, 9099}) {
    const video_index_entry e = r.at(i);
    EXPECT_EQ(int64_t(e.display_number), i);
    EXPECT_EQ(int64_t(e.temporal_reference), i % 4);
    EXPECT_EQ(int64_t(e.forward_reference), e.picture_type == 1 ? -1 : int32_t(i - i % 4));
  }
}

TEST(ReaderIndexMxf, EntriesFromTheIndexTable) {
  // Stored I P B B P B B as displayed I B B P B B P: temporal offsets point from display to storage.
  const int8_t offset[] = {0, 1, 1, -2, 1, 1, -2};
  const uint8_t flags[] = {0x40, 0x20, 0x10, 0x10, 0x20, 0x10, 0x10};  // in storage order
  std::vector<uint8_t> table(15 * 7);
  for (int i = 0; i < 7; ++i) {
    uint8_t* u = &table[size_t(i) * 15];
    u[0] = uint8_t(offset[i]);
    u[2] = flags[i];
    u[10] = uint8_t(i * 16);
    u[6] = 1;  // a stream offset past 32 bits
  }
  Reader r;
  mpegin_reader_state* s = reader_state(r.info.get());
  s->mxf_index_table = table.data();
  s->mxf_index_entries = 7;
  s->timing.frame_duration = 1080000;
  ASSERT_EQ(build_video_index_from_mxf(r.info.get()), 0) << (messages().empty() ? "" : messages().back());
  EXPECT_EQ(r.info->video_frame_count, 7u);
  EXPECT_EQ(shown(r), "I0>-1 B1>0 B2>0 P3>0 B4>3 B5>3 P6>3 ");
  const video_index_entry e = r.at(3);
  EXPECT_EQ(int64_t(e.position), (int64_t(1) << 32) + 16);
  EXPECT_EQ(int64_t(e.decode_number), 1);
  EXPECT_EQ(int64_t(e.time), 3 * 1080000);
  // A P picture with no anchor before it.
  table[2] = 0x20;
  EXPECT_EQ(build_video_index_from_mxf(r.info.get()), 1);
  EXPECT_EQ(messages().back(), "Invalid forward reference for P frame");
}
