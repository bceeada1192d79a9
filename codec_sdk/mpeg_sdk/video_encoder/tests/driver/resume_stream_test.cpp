// Starting in the middle of a sequence (Init's resume record): a second encoder takes a
// reference picture of a first one and the frames after it, continues that GOP with the
// same picture types and temporal references, and the first stream up to the picture
// followed by the continuation decodes in ffmpeg as one stream.
#include <gtest/gtest.h>

#include <string>

#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

constexpr int kW = 176, kH = 144, kFrames = 30;

Job base_job() {
  Job j = recon_job(MPEG_TYPE_MPEG2, kW, kH, 1, 12, 3, kFrames);
  // The pattern alone places the pictures (no scene-change I pictures), and every GOP after
  // the first is open, so the B pictures after a resume point predict across it.
  j.adjust = [](mpeg_v_settings& s) {
    s.feature_flags &= ~(MPEG_V_FEATURE_SCENE_P_TO_I | MPEG_V_FEATURE_SCENE_BLOCK_MEAN |
                         MPEG_V_FEATURE_SCENE_HISTOGRAM | MPEG_V_FEATURE_CLOSE_LATER_GOPS);
  };
  return j;
}

// Index in coding order of the last picture of the group whose anchor is the `k`-th P
// picture of the second GOP.
size_t end_of_group(const std::vector<CodedPicture>& coded, int k, int* anchor) {
  int gops = 0, ps = 0;
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i].type == 1) ++gops;
    if (gops == 2 && coded[i].type == 2 && ++ps == k) {
      *anchor = static_cast<int>(i);
      size_t last = i;
      while (last + 1 < coded.size() && coded[last + 1].type == 3) ++last;
      return last;
    }
  }
  return coded.size();
}

struct ResumeCase {
  const char* name;
  int p_in_gop;       // resume after the group of this P picture of the second GOP
  bool forced_list;   // Init also takes a forced-frame list, the entry before the record
};

class ResumeStream : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeStream, ContinuesTheGopAndDecodesAfterTheFirstStream) {
  const Result first = encode(base_job());
  ASSERT_EQ(first.error, "");
  int anchor = -1;
  const size_t last = end_of_group(first.coded, GetParam().p_in_gop, &anchor);
  ASSERT_LT(last + 1, first.coded.size());
  const CodedPicture& ref = first.coded[static_cast<size_t>(anchor)];
  // The GOP's I picture: the last one coded before the anchor.
  int i_tr = -1;
  for (int i = anchor; i >= 0 && i_tr < 0; --i)
    if (first.coded[static_cast<size_t>(i)].type == 1) i_tr = first.coded[static_cast<size_t>(i)].temporal_reference;

  // The resume picture is the anchor as a decoder holds it: the encoder's reconstruction.
  Frame picture = first.recon.at(ref.display);
  mpeg_v_resume_record record{};
  record.next_temporal_reference = static_cast<uint32_t>(ref.temporal_reference + 1);
  record.i_temporal_reference = static_cast<uint32_t>(i_tr);
  record.picture.width = kW;
  record.picture.height = kH;
  record.picture.fourcc = MPEG_V_FOURCC('I', '4', '2', '0');
  record.picture.plane[0] = picture.data();
  record.picture.pitch[0] = kW;

  Job second = base_job();
  const int resume_at = ref.display + 1;
  const auto adjust = second.adjust;
  second.adjust = [adjust, resume_at](mpeg_v_settings& s) {
    adjust(s);
    s.timecode0 = resume_at;  // time codes and time stamps go on from the resume point
  };
  second.first_frame = resume_at;
  static const uint32_t kNoForcedFrames[2] = {0xFFFFFFFFu, 0};
  second.init_flags = MPEG_V_INIT_RESUME;
  second.init_list = {&record};
  if (GetParam().forced_list) {
    second.init_flags |= MPEG_V_INIT_FORCED_FRAMES;
    second.init_list = {const_cast<uint32_t*>(kNoForcedFrames), &record};
  }
  const Result cont = encode(second);
  ASSERT_EQ(cont.error, "");

  // The same pictures as the first stream after the group: types, temporal references,
  // frames (display numbers count from the first new frame).
  ASSERT_EQ(cont.coded.size(), first.coded.size() - (last + 1));
  for (size_t i = 0; i < cont.coded.size(); ++i) {
    const CodedPicture& a = first.coded[last + 1 + i];
    const CodedPicture& b = cont.coded[i];
    EXPECT_EQ(b.display + resume_at, a.display) << "picture " << i;
    EXPECT_EQ(b.type, a.type) << "picture " << i;
    EXPECT_EQ(b.temporal_reference, a.temporal_reference) << "picture " << i;
  }

  ZANDU_REQUIRE_PEER("ffmpeg");
  // The continuation has no sequence header of its own before its first I picture: a
  // player takes it after the first stream's pictures up to the resume picture.
  uint64_t prefix = 0;
  for (size_t i = 0; i <= last; ++i) prefix += first.coded[i].bytes;
  std::vector<uint8_t> joined(first.bytes.begin(), first.bytes.begin() + static_cast<std::ptrdiff_t>(prefix));
  joined.insert(joined.end(), cont.bytes.begin(), cont.bytes.end());
  zandu_test::TempDir dir;
  const std::string path = dir.file("joined.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, joined));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  const auto decoded = decode_frames(path, kW, kH, 1);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(static_cast<int>(decoded->size()), kFrames);
  // Every new picture decodes as the second encoder reconstructed it.
  for (const auto& [display, recon] : cont.recon) {
    const Frame& d = (*decoded)[static_cast<size_t>(display + resume_at)];
    EXPECT_GE(zandu_test::psnr_8bit(d.data(), recon.data(), d.size()), 50.0) << "frame " << display + resume_at;
  }
}

INSTANTIATE_TEST_SUITE_P(Points, ResumeStream,
                         ::testing::Values(ResumeCase{"after_first_p", 1, false}, ResumeCase{"after_third_p", 3, false},
                                           ResumeCase{"after_first_p_with_forced_list", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A resume record whose picture is not a whole picture of the sequence, or does not convert,
// is refused at Init before anything reads its pixels; one that converts is taken, whatever
// its FourCC (a bottom-up BGRA picture here).
TEST(ResumeRecord, RefusesAPictureThatDoesNotMatchTheSequence) {
  Frame picture(size_t(4) * kW * kH, 128);
  struct Row {
    const char* what;
    uint32_t width, height;
    int32_t pitch;
    uint32_t fourcc;
    bool pixels;
    uint32_t tr;
    bool taken = false;
    size_t first_row = 0;  // byte offset of the picture's top row
  };
  const uint32_t i420 = MPEG_V_FOURCC('I', '4', '2', '0'), bgra = MPEG_V_FOURCC('B', 'G', 'R', 'A');
  for (const Row& row : {Row{"smaller", kW / 2, kH, kW, i420, true, 3}, Row{"taller", kW, kH * 2, kW, i420, true, 3},
                         Row{"short stride", kW, kH, kW - 16, i420, true, 3},
                         Row{"format without a conversion", kW, kH, kW, MPEG_V_FOURCC('N', 'V', '1', '2'), true, 3},
                         Row{"bottom-up planar", kW, kH, -kW, i420, true, 3},
                         Row{"no pixels", kW, kH, kW, i420, false, 3},
                         Row{"temporal reference", kW, kH, kW, i420, true, 1024},
                         Row{"bottom-up BGRA", kW, kH, -4 * kW, bgra, true, 3, true, size_t(4) * kW * (kH - 1)}}) {
    mpeg_v_resume_record record{};
    record.next_temporal_reference = row.tr;
    record.picture.width = row.width;
    record.picture.height = row.height;
    record.picture.fourcc = row.fourcc;
    record.picture.plane[0] = row.pixels ? picture.data() + row.first_row : nullptr;
    record.picture.pitch[0] = row.pitch;
    Job j = base_job();
    j.capture_recon = false;
    j.frames = 2;
    j.init_flags = MPEG_V_INIT_RESUME;
    j.init_list = {&record};
    const Result r = encode(j);
    if (row.taken) {
      EXPECT_EQ(r.error, "") << row.what;
    } else {
      EXPECT_NE(r.error.find("Init failed: mpegOutVideoInit: Invalid resume"), std::string::npos)
          << row.what << ": " << r.error;
    }
  }
}

}  // namespace
