// Streams of the test CAVLC writer (what libx264 never writes) against ffmpeg's decode, and
// I_PCM pictures against the samples written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "cavlc_writer.h"
#include "harness.h"
#include "zandu_test/peers.h"

namespace {

using avcdec_test::CavlcWriter;
using avcdec_test::WriterMb;
using avcdec_test::WriterSlice;

constexpr int kMbs = 12;  // 4 x 3 macroblocks

WriterSlice pcm_idr(int seed) {
  WriterSlice s;
  s.type = 2;
  s.idr = true;
  for (int i = 0; i < kMbs; ++i) {
    WriterMb m;
    m.kind = WriterMb::kPcm;
    m.pcm_seed = uint8_t(seed + i);
    s.mbs.push_back(m);
  }
  return s;
}

// A P picture: skips, vectors into the references, one I_PCM macroblock.
WriterSlice p_picture(int frame_num, int poc_lsb, int refs, int salt) {
  WriterSlice s;
  s.type = 0;
  s.frame_num = frame_num;
  s.poc_lsb = poc_lsb;
  for (int i = 0; i < kMbs; ++i) {
    WriterMb m;
    const int k = (i + salt) % 5;
    if (k == 0 || k == 3) {
      m.kind = WriterMb::kSkip;
    } else if (k == 4 && i % 2) {
      m.kind = WriterMb::kPcm;
      m.pcm_seed = uint8_t(salt * 13 + i);
    } else {
      m.kind = WriterMb::kP16x16;
      m.ref[0] = (i + salt) % refs;
      m.mvd[0][0] = ((i * 7 + salt) % 23) - 11;
      m.mvd[0][1] = ((i * 5 + salt) % 19) - 9;
    }
    s.mbs.push_back(m);
  }
  return s;
}

WriterSlice b_picture(int frame_num, int poc_lsb, int salt, bool ref) {
  WriterSlice s;
  s.type = 1;
  s.nal_ref_idc = ref ? 1 : 0;
  s.frame_num = frame_num;
  s.poc_lsb = poc_lsb;
  for (int i = 0; i < kMbs; ++i) {
    WriterMb m;
    const int k = (i + salt) % 4;
    if (k == 0) {
      m.kind = WriterMb::kSkip;
    } else if (k == 1) {
      m.kind = WriterMb::kBDirect;
    } else {
      m.kind = WriterMb::kB16x16;
      m.lists = 1 + (i % 3);
      m.mvd[0][0] = (i % 7) - 3;
      m.mvd[1][1] = 5 - (i % 11);
    }
    s.mbs.push_back(m);
  }
  return s;
}

std::vector<uint8_t> stream_of(const CavlcWriter& w, const std::vector<WriterSlice>& slices) {
  return w.stream(slices);
}

void equals_ffmpeg(const std::vector<uint8_t>& stream, size_t pictures) {
  zandu_test::TempDir dir;
  const std::string file = dir.file("w.264");
  ASSERT_TRUE(zandu_test::write_file(file, stream));
  const auto expected = zandu_test::framemd5(file, "v:0", {"-pix_fmt", "yuv420p"});
  const auto got = avcdec_test::decode_stream(stream);
  if (std::getenv("AVCDEC_KEEP")) zandu_test::write_file(std::getenv("AVCDEC_KEEP"), stream);
  ASSERT_EQ(got.size(), pictures);
  ASSERT_EQ(expected.size(), pictures);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].md5, expected[i]) << "picture " << i;
    EXPECT_FALSE(got[i].damaged) << "picture " << i;
  }
}

TEST(WriterPeer, PcmSkipAndVectorsOverPocTypes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (int poc_type = 0; poc_type < 3; ++poc_type) {
    SCOPED_TRACE(poc_type);
    avcdec_test::WriterSps sps;
    sps.poc_type = poc_type;
    avcdec_test::WriterPps pps;
    pps.num_ref_idx_default[0] = 3;
    CavlcWriter w(sps, pps);
    std::vector<WriterSlice> s = {pcm_idr(3)};
    for (int f = 1; f < 6; ++f) s.push_back(p_picture(f, 2 * f, f < 3 ? f : 3, f));
    if (poc_type == 2) s.back().nal_ref_idc = 0;  // a non-reference last picture
    if (poc_type == 1)
      for (auto& slice : s) slice.disable_deblocking = 0;  // I_PCM edges filtered at QP 0
    equals_ffmpeg(stream_of(w, s), s.size());
  }
}

// Every weighting mode, with and without 8x8 inference for the direct blocks.
TEST(WriterPeer, BPicturesWithExplicitWeights) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (int run = 0; run < 6; ++run) {
    const int idc = run % 3;
    SCOPED_TRACE(run);
    avcdec_test::WriterSps sps;
    sps.direct_8x8_inference = run < 3;
    avcdec_test::WriterPps pps;
    pps.num_ref_idx_default[0] = 2;
    pps.weighted_bipred_idc = idc;
    CavlcWriter w(sps, pps);
    // Decoding order I0 P4 B2 (reference) b1 b3; POC lsb 2 x display index.
    std::vector<WriterSlice> s = {pcm_idr(9), p_picture(1, 8, 1, 2)};
    WriterSlice b2 = b_picture(2, 4, 1, true);
    WriterSlice b1 = b_picture(3, 2, 2, false), b3 = b_picture(3, 6, 3, false);
    for (WriterSlice* b : {&b2, &b1, &b3}) {
      b->luma_denom = 4;
      b->luma_weights[0] = {{20, -3}, {12, 4}};
      b->luma_weights[1] = {{9, 7}};
    }
    b3.direct_spatial = false;  // its co-located picture (P4) refers only to I0, which list 0 holds
    s.push_back(b2);
    s.push_back(b1);
    s.push_back(b3);
    equals_ffmpeg(stream_of(w, s), s.size());
  }
}

// Direct prediction of every 4x4 block from its own co-located block (no 8x8 inference):
// spatial B pictures over a P picture whose vectors rest or move, and a temporal one.
TEST(WriterPeer, DirectWithoutEightByEightInference) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::WriterSps sps;
  sps.direct_8x8_inference = false;
  avcdec_test::WriterPps pps;
  pps.num_ref_idx_default[0] = 2;
  CavlcWriter w(sps, pps);
  std::vector<WriterSlice> s = {pcm_idr(5), p_picture(1, 8, 1, 4)};
  s.push_back(b_picture(2, 4, 1, true));
  s.push_back(b_picture(3, 2, 2, false));
  s.push_back(b_picture(3, 6, 3, false));
  s.back().direct_spatial = false;
  equals_ffmpeg(stream_of(w, s), s.size());
}

TEST(WriterPeer, LongTermReferencesAndMemoryManagement) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::WriterSps sps;
  sps.max_num_ref_frames = 3;
  avcdec_test::WriterPps pps;
  pps.num_ref_idx_default[0] = 3;
  CavlcWriter w(sps, pps);
  std::vector<WriterSlice> s = {pcm_idr(1)};
  s[0].long_term_reference = true;  // the IDR becomes long-term index 0
  s.push_back(p_picture(1, 2, 1, 1));
  s.back().mmco = {{4, 2}, {6, 0, 1}};  // long-term indices 0..1; this picture long-term 1
  s.push_back(p_picture(2, 4, 2, 2));
  s.push_back(p_picture(3, 6, 3, 3));
  s.back().mmco = {{3, 0, 0}};  // frame 2 becomes long-term 0 (the IDR loses that index)
  s.push_back(p_picture(4, 8, 3, 4));
  s.back().mods[0] = {{2, 1}, {0, 0}};  // long-term 1 first, then the latest short-term
  s.push_back(p_picture(5, 10, 3, 5));
  s.back().mmco = {{2, 1}, {5}};  // long-term picture 1 unmarked, then everything (operation 5)
  s.push_back(p_picture(6, 2, 1, 6));
  s.back().frame_num = 1;
  equals_ffmpeg(stream_of(w, s), s.size());
}

// Missing frame numbers become non-existing frames: never delivered, and the pictures after
// them (which refer past them by picture number) equal ffmpeg's.
TEST(WriterPeer, FrameNumberGaps) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::WriterSps sps;
  sps.gaps_allowed = true;
  avcdec_test::WriterPps pps;
  CavlcWriter w(sps, pps);
  std::vector<WriterSlice> s = {pcm_idr(7), p_picture(1, 2, 1, 1), p_picture(4, 8, 1, 2), p_picture(5, 10, 1, 3)};
  s[2].mods[0] = {{0, 2}};  // picture number 4 - 3: frame 1, past the non-existing 3 and 2
  const auto stream = stream_of(w, s);
  equals_ffmpeg(stream, s.size());
  avcdec_test::HarnessOptions at_once;
  at_once.output_at_once = 1;
  EXPECT_EQ(avcdec_test::decode_stream(stream, at_once).size(), s.size());
}

// Field pictures (PAFF): I_PCM fields give the written samples; P and B fields predict from
// either parity, beside frame pictures, equal to ffmpeg's decode.
TEST(WriterPeer, FieldPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::WriterSps sps;
  sps.frame_mbs_only = false;
  sps.height_mbs = 4;  // two field macroblock rows
  avcdec_test::WriterPps pps;
  pps.num_ref_idx_default[0] = 2;
  CavlcWriter w(sps, pps);
  auto field = [](WriterSlice s, int parity, int poc) {
    s.field = parity;
    s.poc_lsb = poc;
    s.mbs.resize(8);
    return s;
  };
  std::vector<WriterSlice> s;
  s.push_back(field(pcm_idr(2), 1, 0));
  WriterSlice second = field(pcm_idr(40), 2, 1);
  second.idr = false;
  second.type = 2;
  s.push_back(second);
  s.push_back(field(p_picture(1, 4, 2, 1), 1, 4));   // refers to both fields of frame 0
  s.push_back(field(p_picture(1, 5, 2, 2), 2, 5));   // and to the top field just decoded
  WriterSlice frame = p_picture(2, 8, 2, 3);          // a frame picture between field pairs
  frame.mbs.resize(16, frame.mbs[0]);
  s.push_back(frame);
  s.push_back(field(p_picture(3, 13, 2, 4), 2, 13));  // bottom field first
  s.push_back(field(p_picture(3, 12, 2, 5), 1, 12));
  s.push_back(field(b_picture(4, 10, 1, false), 1, 10));  // non-reference B fields before them
  s.push_back(field(b_picture(4, 11, 2, false), 2, 11));
  for (auto& slice : s) slice.disable_deblocking = 0;  // field strengths
  const auto stream = stream_of(w, s);
  equals_ffmpeg(stream, 5);

  // The first frame (two I_PCM fields) holds the written samples.
  int pictures = 0;
  avcdec_test::for_each_picture(stream_of(w, {s[0], s[1]}), [&](const zandu::avcdec::avcdec_picture& p) {
    ++pictures;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const int mb = ((y / 2) / 16) * 4 + x / 16;
        ASSERT_EQ(p.planes.y[y * p.planes.stride_y + x],
                  CavlcWriter::pcm_sample(uint8_t((y & 1 ? 40 : 2) + mb), 0, x, y)) << x << "," << y;
      }
  });
  EXPECT_EQ(pictures, 1);
}

// Direct prediction between field and frame coding (field pictures, no MBAFF): B fields whose
// co-located picture was coded as a frame, and a B frame whose co-located picture was coded
// as two fields, in temporal and spatial mode, equal ffmpeg's decode.
TEST(WriterPeer, DirectBetweenFieldAndFrameCoding) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (bool spatial : {false, true}) {
    SCOPED_TRACE(spatial);
    avcdec_test::WriterSps sps;
    sps.frame_mbs_only = false;
    sps.height_mbs = 4;
    avcdec_test::WriterPps pps;
    pps.num_ref_idx_default[0] = 2;
    CavlcWriter w(sps, pps);
    auto field = [](WriterSlice s, int parity, int poc) {
      s.field = parity;
      s.poc_lsb = poc;
      s.mbs.resize(8);
      return s;
    };
    auto frame = [](WriterSlice s) {
      s.mbs.resize(16, s.mbs[1]);
      for (int i = 0; i < 16; ++i) s.mbs[size_t(i)] = s.mbs[size_t(i % 12)];
      return s;
    };
    std::vector<WriterSlice> s;
    s.push_back(frame(pcm_idr(3)));
    s.push_back(frame(p_picture(1, 8, 1, 1)));  // a frame picture...
    for (int parity : {1, 2}) {                // ...co-located with B fields
      WriterSlice b = field(b_picture(2, 4 + parity - 1, 1 + parity, false), parity, 4 + parity - 1);
      b.direct_spatial = spatial;
      s.push_back(b);
    }
    s.push_back(field(p_picture(2, 16, 2, 3), 1, 16));  // a field pair...
    s.push_back(field(p_picture(2, 17, 2, 4), 2, 17));
    WriterSlice b = frame(b_picture(3, 12, 2, false));  // ...co-located with a B frame
    b.direct_spatial = spatial;
    s.push_back(b);
    for (auto& slice : s) slice.disable_deblocking = 0;
    equals_ffmpeg(stream_of(w, s), 5);
  }
}

// Coefficients of field pictures are read in field scan order, of frames in zig-zag order: a
// lone luma DC level at every scan position, in both fields and in a frame, gives ffmpeg's
// pictures.
TEST(WriterPeer, FieldPicturesReadTheFieldScan) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::WriterSps sps;
  sps.frame_mbs_only = false;
  sps.height_mbs = 4;
  CavlcWriter w(sps, avcdec_test::WriterPps{});
  auto dc_picture = [](int mbs, int first_pos, int field, int frame_num, int poc) {
    WriterSlice s;
    s.type = 2;
    s.idr = frame_num == 0 && field < 2;
    s.frame_num = frame_num;
    s.field = field;
    s.poc_lsb = poc;
    for (int i = 0; i < mbs; ++i) {
      WriterMb m;
      m.kind = WriterMb::kI16x16Dc;
      m.dc_pos = (first_pos + i) % 16;
      s.mbs.push_back(m);
    }
    return s;
  };
  const std::vector<WriterSlice> s = {dc_picture(8, 1, 1, 0, 0), dc_picture(8, 9, 2, 0, 1),
                                      dc_picture(16, 0, 0, 1, 4)};
  equals_ffmpeg(stream_of(w, s), 2);
}

// The decoded picture buffer: its size from the level and the stream's limit, an IDR that
// sends every waiting picture to output first; redundant slices are ignored (ffmpeg's frame
// threads stumble over them, so that stream is compared with the decode without them).
TEST(WriterPeer, DecodedPictureBuffer) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  {
    // Level 3.0 at 720x576: 3,110,400 / (1,620 x 384) = 5 frames; the pool holds 7.
    avcdec_test::WriterSps sps;
    sps.width_mbs = 45;
    sps.height_mbs = 36;
    sps.max_num_ref_frames = 5;
    sps.max_dec_frame_buffering = 16;
    WriterSlice i;
    i.type = 2;
    i.idr = true;
    i.mbs.resize(1620);
    for (auto& m : i.mbs) m.kind = WriterMb::kPcm;
    CavlcWriter w(sps, avcdec_test::WriterPps{});
    const auto stream = stream_of(w, {i});
    zandu::avcdec::avcdec_engine e;
    e.init();
    const int32_t one = 1;
    e.set_option(&one, zandu::avcdec::kOptDecodePictures);
    size_t at = 0;
    while (at < stream.size()) {
      size_t taken = 0;
      if (e.feed(stream.data() + at, stream.size() - at, &taken)) e.decode();
      at += taken;
    }
    e.flush();
    EXPECT_EQ(e.dpb_frames(), 5);
    EXPECT_EQ(e.pool_size(), 7u);
    e.reset();
  }
  avcdec_test::WriterSps sps;
  sps.max_dec_frame_buffering = 1;
  sps.max_num_reorder_frames = 1;
  sps.max_num_ref_frames = 1;
  avcdec_test::WriterPps pps;
  pps.redundant_pic_cnt_present = true;
  CavlcWriter w(sps, pps);
  // I0, P (POC 8), p (POC 4, non-reference), IDR (POC 0), P: the first three leave before
  // the second IDR; each redundant copy is ignored.
  std::vector<WriterSlice> s = {pcm_idr(1), p_picture(1, 8, 1, 1), p_picture(2, 4, 1, 2), pcm_idr(30),
                                p_picture(1, 2, 1, 3)};
  s[2].nal_ref_idc = 0;
  s[3].idr_pic_id = 1;
  std::vector<WriterSlice> with_redundant;
  for (const auto& p : s) {
    with_redundant.push_back(p);
    WriterSlice copy = p.type == 2 ? pcm_idr(99) : p_picture(p.frame_num, p.poc_lsb, 1, 4);
    copy.idr = p.idr;
    copy.idr_pic_id = p.idr_pic_id;
    copy.nal_ref_idc = p.nal_ref_idc;
    copy.redundant_pic_cnt = 1;
    with_redundant.push_back(copy);
  }
  equals_ffmpeg(stream_of(w, s), s.size());
  const auto clean = avcdec_test::decode_stream(stream_of(w, s));
  const auto redundant = avcdec_test::decode_stream(stream_of(w, with_redundant));
  ASSERT_EQ(redundant.size(), clean.size());
  for (size_t i = 0; i < clean.size(); ++i) EXPECT_EQ(redundant[i].md5, clean[i].md5) << "picture " << i;
}

// Slices of one I_PCM picture in any order give the written samples.
TEST(WriterSamples, PcmSlicesInAnyOrder) {
  avcdec_test::WriterSps sps;
  avcdec_test::WriterPps pps;
  CavlcWriter w(sps, pps);
  WriterSlice whole = pcm_idr(5);
  const int orders[][3] = {{0, 4, 8}, {8, 0, 4}, {4, 8, 0}};
  for (const auto& order : orders) {
    std::vector<WriterSlice> slices;
    for (int first : order) {
      WriterSlice part = whole;
      part.first_mb = first;
      part.mbs.assign(whole.mbs.begin() + first, whole.mbs.begin() + first + 4);
      slices.push_back(part);
    }
    int pictures = 0;
    avcdec_test::for_each_picture(stream_of(w, slices), [&](const zandu::avcdec::avcdec_picture& p) {
      ++pictures;
      EXPECT_FALSE(p.damaged());
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
          const int mb = (y / 16) * 4 + x / 16;
          ASSERT_EQ(p.planes.y[y * p.planes.stride_y + x], CavlcWriter::pcm_sample(uint8_t(5 + mb), 0, x, y))
              << x << "," << y;
        }
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
          const int mb = (y / 8) * 4 + x / 8;
          ASSERT_EQ(p.planes.cr[y * p.planes.stride_c + x], CavlcWriter::pcm_sample(uint8_t(5 + mb), 2, x, y));
        }
    });
    EXPECT_EQ(pictures, 1);
  }
}

}  // namespace

namespace {

// Slice groups of map types 0 to 6 over 4 x 3 macroblocks: each group's slices (groups in
// any order, a group cut in two) give the written I_PCM samples where the map puts them.
TEST(WriterSamples, SliceGroupMapsPlaceEveryMacroblock) {
  struct Case {
    const char* name;
    std::function<void(avcdec_test::WriterPps&)> pps;
    int change_cycle;
    int map[12];  // the expected group of each macroblock, worked out by hand
  };
  const Case cases[] = {
      {"0 interleaved", [](auto& p) { p.map_type = 0; p.run_length_minus1 = {2, 0}; }, 0,
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"1 dispersed", [](auto& p) { p.map_type = 1; }, 0, {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1}},
      {"2 foreground", [](auto& p) { p.slice_groups = 3; p.map_type = 2; p.top_left = {5, 0}; p.bottom_right = {6, 9}; },
       0, {1, 1, 2, 2, 1, 0, 0, 2, 1, 1, 2, 2}},
      {"3 box-out", [](auto& p) { p.map_type = 3; p.change_direction = 0; p.change_rate_minus1 = 0; }, 5,
       {1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1}},
      {"4 raster", [](auto& p) { p.map_type = 4; p.change_direction = 0; p.change_rate_minus1 = 1; }, 3,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
      {"5 wipe", [](auto& p) { p.map_type = 5; p.change_direction = 1; p.change_rate_minus1 = 1; }, 2,
       {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0}},
      {"6 explicit", [](auto& p) { p.map_type = 6; p.explicit_ids = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0}; }, 0,
       {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    avcdec_test::WriterSps sps;
    avcdec_test::WriterPps pps;
    pps.slice_groups = 2;
    c.pps(pps);
    CavlcWriter w(sps, pps);
    std::vector<WriterSlice> slices;
    for (int g = pps.slice_groups - 1; g >= 0; --g) {  // the last group first
      std::vector<int> addrs;
      for (int i = 0; i < 12; ++i)
        if (c.map[i] == g) addrs.push_back(i);
      // The group in two slices: its second half first.
      const size_t half = addrs.size() / 2;
      for (const auto& part : {std::vector<int>(addrs.begin() + long(half), addrs.end()),
                               std::vector<int>(addrs.begin(), addrs.begin() + long(half))}) {
        if (part.empty()) continue;
        WriterSlice s = pcm_idr(0);
        s.change_cycle = c.change_cycle;
        s.first_mb = part[0];
        s.mb_addrs = part;
        s.mbs.resize(part.size());
        for (size_t k = 0; k < part.size(); ++k) s.mbs[k].pcm_seed = uint8_t(part[k]);
        slices.push_back(s);
      }
    }
    if (const char* keep = std::getenv("AVCDEC_KEEP_GROUPS"))
      zandu_test::write_file(std::string(keep) + "-" + std::to_string(pps.map_type), stream_of(w, slices));
    int pictures = 0;
    avcdec_test::for_each_picture(stream_of(w, slices), [&](const zandu::avcdec::avcdec_picture& p) {
      ++pictures;
      EXPECT_FALSE(p.damaged());
      for (int mb = 0; mb < 12; ++mb) {
        const int x = 16 * (mb % 4) + 3, y = 16 * (mb / 4) + 5;
        EXPECT_EQ(p.planes.y[y * p.planes.stride_y + x], CavlcWriter::pcm_sample(uint8_t(mb), 0, x, y))
            << "macroblock " << mb;
      }
    });
    EXPECT_EQ(pictures, 1);
  }
}

}  // namespace
