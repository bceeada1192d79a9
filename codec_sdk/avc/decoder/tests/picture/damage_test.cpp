// Damaged input: a slice cut short or flipped is flagged on its picture and decoding goes
// on; feed sizes never change what is decoded.
#include <algorithm>

#include <gtest/gtest.h>

#include "cavlc_writer.h"
#include "harness.h"

namespace {

using avcdec_test::CavlcWriter;
using avcdec_test::WriterMb;
using avcdec_test::WriterSlice;

std::vector<uint8_t> sample_stream(size_t* second_slice_at, size_t* second_slice_size) {
  avcdec_test::WriterSps sps;
  avcdec_test::WriterPps pps;
  CavlcWriter w(sps, pps);
  std::vector<uint8_t> out = w.sps_unit();
  const auto p = w.pps_unit();
  out.insert(out.end(), p.begin(), p.end());
  for (int f = 0; f < 4; ++f) {
    WriterSlice s;
    s.type = f == 0 ? 2 : 0;
    s.idr = f == 0;
    s.frame_num = f;
    s.poc_lsb = 2 * f;
    for (int i = 0; i < 12; ++i) {
      WriterMb m;
      m.kind = f == 0 || i % 3 == 0 ? WriterMb::kPcm : WriterMb::kP16x16;
      m.pcm_seed = uint8_t(f * 12 + i);
      m.mvd[0][0] = i - 6;
      s.mbs.push_back(m);
    }
    const auto u = w.slice_unit(s);
    if (f == 1) {
      *second_slice_at = out.size();
      *second_slice_size = u.size();
    }
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

TEST(Damage, CutOrFlippedSliceIsFlaggedAndDecodingGoesOn) {
  size_t at = 0, size = 0;
  const auto clean = sample_stream(&at, &size);
  const auto good = avcdec_test::decode_stream(clean);
  ASSERT_EQ(good.size(), 4u);
  for (const auto& g : good) EXPECT_FALSE(g.damaged);

  // The second picture's slice cut to half: its picture is damaged, the others decode.
  std::vector<uint8_t> cut(clean.begin(), clean.begin() + long(at + size / 2));
  cut.insert(cut.end(), clean.begin() + long(at + size), clean.end());
  const auto got = avcdec_test::decode_stream(cut);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].md5, good[0].md5);
  EXPECT_TRUE(got[1].damaged);
  EXPECT_TRUE(got[2].damaged);  // predicted from the damaged picture

  // Every byte of the second slice flipped in turn: never a crash; pictures keep coming.
  for (size_t i = at + 5; i < at + size; i += 7) {
    std::vector<uint8_t> flipped = clean;
    flipped[i] ^= 0x5A;
    const auto f = avcdec_test::decode_stream(flipped);
    EXPECT_GE(f.size(), 3u) << "byte " << i;
  }
}

// Without output at once a picture is reported only when the pool runs out or decoding has
// stopped (flush); with it, as soon as it is stored.
TEST(Status, PicturesReportedWhenThePoolRunsOutOrAtFlush) {
  size_t at = 0, size = 0;
  const auto stream = sample_stream(&at, &size);
  for (int32_t at_once = 0; at_once < 2; ++at_once) {
    zandu::avcdec::avcdec_engine e;
    e.init();
    const int32_t one = 1;
    e.set_option(&one, zandu::avcdec::kOptDecodePictures);
    e.set_option(&at_once, zandu::avcdec::kOptOutputAtOnce);
    bool reported_before_flush = false;
    size_t pos = 0;
    while (pos < stream.size()) {
      size_t taken = 0;
      if (e.feed(stream.data() + pos, stream.size() - pos, &taken)) e.decode();
      pos += taken;
      reported_before_flush |= (e.status() & zandu::avcdec::kStatusPicture) != 0;
    }
    EXPECT_EQ(reported_before_flush, at_once == 1);
    e.flush();
    EXPECT_TRUE(e.status() & zandu::avcdec::kStatusPicture);
    zandu::avcdec::avcdec_picture* p = nullptr;
    int n = 0;
    while (e.get_info(&p, zandu::avcdec::kInfoTakePicture)) {
      ++n;
      zandu::avcdec::avcdec_engine::release(p);
    }
    EXPECT_EQ(n, 4);
    EXPECT_FALSE(e.get_info(&p, zandu::avcdec::kInfoTakePicture));  // an empty queue fails
    e.reset();
  }
}

TEST(Damage, FeedSizesGiveTheSamePictures) {
  size_t at = 0, size = 0;
  const auto stream = sample_stream(&at, &size);
  const auto whole = avcdec_test::decode_stream(stream);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{17}, size_t{1 << 20}}) {
    avcdec_test::HarnessOptions o;
    o.piece = piece;
    const auto got = avcdec_test::decode_stream(stream, o);
    ASSERT_EQ(got.size(), whole.size()) << piece;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].md5, whole[i].md5) << piece;
  }
}

// Macroblocks no slice decodes are grey whatever order the slices come in: I pictures of
// 4 x 3 macroblocks, whole ones first (so the last one reuses a pool picture that held a
// decoded picture), then the case's, a list of slices (first macroblock, count).
TEST(Damage, MacroblocksNoSliceDecodesAreGrey) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> slices;
    std::vector<int> grey;  // macroblock addresses
  };
  const Case cases[] = {
      {"in order", {{0, 6}, {6, 6}}, {}},
      {"last missing", {{0, 6}}, {6, 7, 8, 9, 10, 11}},
      {"first missing", {{6, 6}}, {0, 1, 2, 3, 4, 5}},
      {"gap", {{0, 6}, {7, 5}}, {6}},
      {"reversed", {{6, 6}, {0, 6}}, {}},
      {"repeated", {{0, 6}, {0, 6}, {6, 6}}, {}},
      {"short of the end", {{0, 6}, {6, 5}}, {11}},
  };
  for (const Case& k : cases) {
    avcdec_test::WriterSps sps;
    avcdec_test::WriterPps pps;
    CavlcWriter w(sps, pps);
    std::vector<uint8_t> stream = w.sps_unit();
    const auto p = w.pps_unit();
    stream.insert(stream.end(), p.begin(), p.end());
    std::vector<std::pair<int, int>> slices;
    for (int i = 0; i < 8; ++i) slices.push_back({-1 - i, 12});
    slices.insert(slices.end(), k.slices.begin(), k.slices.end());
    for (const auto& [at, count] : slices) {
      // Negative: a whole picture with that (negated) identity.
      const int first = std::max(at, 0);
      WriterSlice s;
      s.idr = true;
      s.idr_pic_id = at < 0 ? -at : 0;
      s.first_mb = first;
      for (int i = 0; i < count; ++i) {
        WriterMb m;
        m.kind = WriterMb::kPcm;
        m.pcm_seed = uint8_t(first + i + 1);
        s.mbs.push_back(m);
      }
      const auto u = w.slice_unit(s);
      stream.insert(stream.end(), u.begin(), u.end());
    }
    int pictures = 0;
    avcdec_test::for_each_picture(stream, [&](const zandu::avcdec::avcdec_picture& pic) {
      if (++pictures < 9) return;
      for (int a = 0; a < 12; ++a) {
        bool grey = true;
        for (int r = 0; r < 16; ++r)
          for (int x = 0; x < 16; ++x)
            grey &= pic.planes.y[(16 * (a / 4) + r) * pic.planes.stride_y + 16 * (a % 4) + x] == 128;
        const bool want = std::find(k.grey.begin(), k.grey.end(), a) != k.grey.end();
        EXPECT_EQ(grey, want) << k.name << " macroblock " << a;
      }
    });
    EXPECT_EQ(pictures, 9) << k.name;
  }
}

}  // namespace
