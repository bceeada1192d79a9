// Thread modes 0, 1 (slice workers) and 2 (picture workers) with 1, 2, 3, 8 and 16 workers give
// the same pictures, damage flags and count: libx264 CAVLC and CABAC streams with 4 slices and
// B pyramids, damaged copies of them, and slice-group pictures deblocked across their slices.
// Picture workers wait only for the reference rows they read: one-slice pictures with noisy
// motion (the vectors reach rows far from their own), without deblocking, with temporal direct,
// field pictures predicting from either parity of fields and frames in flight, B fields whose
// co-located field is still being decoded, and pictures reconstructed on a second thread while
// their worker parses, each decoded again and again.
#include <gtest/gtest.h>

#include "cavlc_writer.h"
#include "stream_driver.h"
#include "zandu_test/peers.h"

namespace {

using namespace avcdec_test;

struct Result {
  std::vector<std::string> md5;
  std::vector<bool> damaged;
};

Result decode(const std::vector<uint8_t>& stream, int mode, int workers, uint32_t seed) {
  DriveOptions o;
  o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
  o.thread_mode = mode;
  o.workers = workers;
  o.seed = seed;
  o.max_chunk = 4096;
  Result r;
  for (const auto& p : drive_stream(stream, o)) {
    r.md5.push_back(md5_of(p));
    r.damaged.push_back((p.status & AVCDEC_STATUS_DAMAGED) != 0);
  }
  return r;
}

void every_mode_alike(const std::vector<uint8_t>& stream, const Result& reference, std::vector<int> modes = {1, 2}) {
  for (int mode : modes)
    for (int workers : {1, 2, 3, 8, 16}) {
      const Result r = decode(stream, mode, workers, uint32_t(7 * workers + mode));
      EXPECT_EQ(r.md5, reference.md5) << "mode " << mode << ", " << workers << " workers";
      EXPECT_EQ(r.damaged, reference.damaged) << "mode " << mode << ", " << workers << " workers";
    }
}

// A test writer of field pictures: `width` x `height` macroblocks of the frame, `refs`
// reference frames, `l0` and `l1` active entries of the lists.
CavlcWriter field_writer(int width, int height, int refs, int l0, int l1, int poc_lsb_bits = 6) {
  const WriterSps sps{.width_mbs = width, .height_mbs = height, .log2_max_poc_lsb = poc_lsb_bits,
                      .max_num_ref_frames = refs, .frame_mbs_only = false};
  const WriterPps pps{.num_ref_idx_default = {l0, l1}};
  return CavlcWriter(sps, pps);
}

// The caller's-thread decode of a test writer's stream: `pictures` undamaged pictures, and
// ffmpeg's where it runs.
Result writer_reference(const std::vector<uint8_t>& stream, size_t pictures) {
  const Result r = decode(stream, 0, 1, 0);
  EXPECT_EQ(r.md5.size(), pictures);
  for (bool d : r.damaged) EXPECT_FALSE(d);
  if (zandu_test::peer_available("ffmpeg")) {
    zandu_test::TempDir dir;
    const std::string file = dir.path() + "/writer.264";
    zandu_test::write_file(file, stream);
    EXPECT_EQ(r.md5, zandu_test::framemd5(file));
  }
  return r;
}

// The bytes of a stream with some slice units changed: bits flipped inside (with `flips`), or
// cut short.
std::vector<uint8_t> damaged_copy(const std::vector<uint8_t>& s, bool flips) {
  std::vector<uint8_t> out = s;
  int slice = 0;
  for (size_t i = 0; i + 40 < out.size(); ++i) {
    if (!(out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 1)) continue;
    const int type = out[i + 3] & 31;
    if (type != 1 && type != 5) continue;
    ++slice;
    if (flips && slice % 7 == 3) out[i + 30] ^= 0x5A;  // damage inside the slice data
    if (slice % 11 == 5) out.erase(out.begin() + long(i + 12), out.begin() + long(i + 36));  // cut
  }
  return out;
}

// CAVLC and CABAC streams, frames and macroblock-adaptive frames (combed stripes make
// libx264 code field pairs among the frame pairs).
struct ThreadCase {
  const char* name;
  const char* params;
  const char* source;
};

class AvcdecStreamThreads : public ::testing::TestWithParam<ThreadCase> {};

constexpr const char* kCombed =
    "nullsrc=s=352x288:r=25,geq=lum='128+90*sin(X/7+N*0.9+Y/9+mod(Y\\,2)*2.5*mod(floor(X/32)+floor(Y/32)+floor(N/3)"
    "\\,2))':cb='128+60*sin(Y/5+N*0.5+mod(Y\\,2)*2*mod(floor(X/48)\\,2))':cr='128+50*cos(X/9-N*0.6)'";

TEST_P(AvcdecStreamThreads, EveryModeAndWorkerCountGivesTheSamePictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = libx264_stream(dir.path(), "slices", "352x288", 16,
                                     std::string(GetParam().params) + "slices=4:bframes=3:b-pyramid=2:ref=4:weightb=1:keyint=8",
                                     "", &file, GetParam().source);
  ASSERT_FALSE(stream.empty());
  const Result reference = decode(stream, 0, 1, 0);
  EXPECT_EQ(reference.md5, zandu_test::framemd5(file));
  every_mode_alike(stream, reference);

  // Damaged slices: cut slices end early, and a flipped bit can make a slice run on into the
  // next one's macroblocks; slice workers then decode the picture's slices again in order, so
  // every mode gives mode 0's pictures.
  for (bool flips : {false, true}) {
    const auto damaged = damaged_copy(stream, flips);
    const Result damaged_reference = decode(damaged, 0, 1, 0);
    ASSERT_EQ(damaged_reference.md5.size(), reference.md5.size());
    EXPECT_NE(std::count(damaged_reference.damaged.begin(), damaged_reference.damaged.end(), true), 0);
    every_mode_alike(damaged, damaged_reference);
  }
}

INSTANTIATE_TEST_SUITE_P(Entropy, AvcdecStreamThreads,
                         ::testing::Values(ThreadCase{"cavlc", "cabac=0:", ""}, ThreadCase{"cabac", "", ""},
                                           ThreadCase{"cavlc_mbaff", "cabac=0:interlaced=1:", kCombed},
                                           ThreadCase{"cabac_mbaff", "interlaced=1:direct=temporal:", kCombed}),
                         [](const auto& info) { return std::string(info.param.name); });

// One slice per picture: row waits are all that keeps a picture from reading a reference a
// worker is still decoding.
struct OneSliceCase {
  const char* name;
  const char* params;
  const char* extra;
};
void PrintTo(const OneSliceCase& c, std::ostream* os) { *os << c.name; }

class AvcdecStreamThreadsRows : public ::testing::TestWithParam<OneSliceCase> {};

TEST_P(AvcdecStreamThreadsRows, PictureWorkersWaitForTheRowsTheyRead) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = libx264_stream(dir.path(), GetParam().name, "320x240", 10,
                                     std::string(GetParam().params) + ":keyint=10:merange=48", GetParam().extra, &file);
  ASSERT_FALSE(stream.empty());
  const Result reference = decode(stream, 0, 1, 0);
  EXPECT_EQ(reference.md5, zandu_test::framemd5(file));
  every_mode_alike(stream, reference, {2});
  const auto damaged = damaged_copy(stream, true);
  every_mode_alike(damaged, decode(damaged, 0, 1, 0), {2});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AvcdecStreamThreadsRows,
    ::testing::Values(OneSliceCase{"cavlc", "cabac=0:bframes=2:ref=3", "-vf noise=alls=24:allf=t"},
                      OneSliceCase{"cabac", "bframes=3:b-pyramid=2:ref=4:weightb=1", "-vf noise=alls=24:allf=t"},
                      OneSliceCase{"unfiltered", "bframes=2:ref=2:no-deblock=1", "-vf noise=alls=24:allf=t"},
                      OneSliceCase{"temporal", "bframes=3:direct=temporal:8x8dct=1", "-vf scroll=v=0.03"},
                      OneSliceCase{"mbaff", "interlaced=1:bframes=2:ref=3:direct=temporal", "-vf noise=alls=24:allf=t"},
                      // Interlaced pictures scrolling 24 lines a frame: field and frame pairs whose
                      // vectors reach far below their own rows in either view of the references.
                      OneSliceCase{"mbaff_vertical", "interlaced=1:bframes=2:ref=3",
                                   "-vf scroll=v=0.05,interlace,noise=alls=10:allf=t"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pictures that wait for no unit in flight (intra pictures, and pictures whose references are
// all decoded) only parse on their worker while a second thread reconstructs them and deblocks
// and publishes their rows; with an intra picture every second or third frame several such
// units run at once and take turns with that thread. In one slice or three, damaged or not,
// every run gives the caller's thread's pictures.
TEST(AvcdecStreamThreadsRows, UnitsThatWaitForNoneReconstructOnASecondThread) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const char* params : {"keyint=2:bframes=0:ref=1", "keyint=3:bframes=1:ref=2:slices=3"}) {
    SCOPED_TRACE(params);
    zandu_test::TempDir dir;
    std::string file;
    const auto stream = libx264_stream(dir.path(), "intra", "320x240", 12, params, "-vf noise=alls=24:allf=t", &file);
    ASSERT_FALSE(stream.empty());
    const Result reference = decode(stream, 0, 1, 0);
    EXPECT_EQ(reference.md5, zandu_test::framemd5(file));
    for (int round = 0; round < 2; ++round) every_mode_alike(stream, reference, {2});
    const auto damaged = damaged_copy(stream, true);
    every_mode_alike(damaged, decode(damaged, 0, 1, 0), {2});
  }
}

// Field pictures from the test writer: vectors up and down across the field rows, fields that
// refer to both parities of an earlier frame and to the first field of their own frame, a frame
// picture between field pairs, B fields with direct prediction, deblocked.
TEST(AvcdecStreamThreadsRows, FieldPicturesWaitForTheRightParity) {
  const CavlcWriter w = field_writer(5, 12, 3, 3, 2);  // six field macroblock rows
  const int field_mbs = 5 * 6, frame_mbs = 5 * 12;
  auto picture = [&](int type, int field, int frame_num, int poc, int salt) {
    WriterSlice s;
    s.type = type;
    s.field = field;
    s.frame_num = frame_num;
    s.poc_lsb = poc;
    s.idr = type == 2 && frame_num == 0 && field < 2;
    s.disable_deblocking = 0;
    const int n = field ? field_mbs : frame_mbs;
    for (int i = 0; i < n; ++i) {
      WriterMb m;
      const int k = (i * 3 + salt) % 7;
      if (type == 2 || k == 6) {
        m.kind = WriterMb::kPcm;
        m.pcm_seed = uint8_t(salt * 11 + i);
      } else if (k == 0) {
        m.kind = WriterMb::kSkip;
      } else if (type == 1 && k == 1) {
        m.kind = WriterMb::kBDirect;
      } else {
        m.kind = type == 1 ? WriterMb::kB16x16 : WriterMb::kP16x16;
        m.lists = type == 1 ? 1 + (i % 3) : 1;
        m.ref[0] = (i + salt) % 2;
        m.ref[1] = 0;
        // Vertical differences up to 24 samples either way, so vectors run into far rows.
        m.mvd[0][1] = ((i * 37 + salt * 5) % 193) - 96;
        m.mvd[0][0] = ((i * 5 + salt) % 15) - 7;
        m.mvd[1][1] = 80 - ((i * 29 + salt) % 161);
      }
      s.mbs.push_back(m);
    }
    return s;
  };
  std::vector<WriterSlice> s = {picture(2, 1, 0, 0, 1), picture(2, 2, 0, 1, 2)};
  s[1].idr = false;
  s.push_back(picture(0, 1, 1, 4, 3));   // both fields of frame 0
  s.push_back(picture(0, 2, 1, 5, 4));   // and the top field just decoded
  s.push_back(picture(0, 0, 2, 8, 5));   // a frame from the field pairs
  s.push_back(picture(0, 2, 3, 13, 6));  // bottom field first
  s.push_back(picture(0, 1, 3, 12, 7));
  s.push_back(picture(1, 1, 4, 10, 8));  // B fields between them
  s.push_back(picture(1, 2, 4, 11, 9));
  s.push_back(picture(0, 1, 5, 16, 10));
  s.push_back(picture(0, 2, 5, 17, 11));
  const std::vector<uint8_t> stream = w.stream(s);
  const Result reference = writer_reference(stream, 6);
  every_mode_alike(stream, reference, {2});
}

// B fields whose co-located field is the second field of the next frame while a worker still
// decodes it: that field waits for far rows of its own frame's first field, so it trails the
// first field, and the B field (bottom first, predicting from older fields only) gets ahead of
// it; its direct macroblocks take their vectors from the co-located records only once they are
// there. Every run gives the caller's thread's pictures, and those are ffmpeg's.
TEST(AvcdecStreamThreadsRows, DirectFieldsWaitForTheCoLocatedParity) {
  const CavlcWriter w = field_writer(11, 18, 2, 2, 1, 8);  // nine field macroblock rows
  const int field_mbs = 11 * 9;
  auto field = [&](int type, int parity, int frame_num, int poc, int salt) {
    WriterSlice s{.type = type, .nal_ref_idc = type == 1 ? 0 : 1, .frame_num = frame_num, .poc_lsb = poc,
                  .field = parity, .disable_deblocking = 0};
    for (int i = 0; i < field_mbs; ++i) {
      WriterMb m;
      const int k = (i * 3 + salt) % 5;
      m.pcm_seed = uint8_t(salt * 13 + i);
      if (type == 2 || (type == 0 && k == 0)) {
        m.kind = WriterMb::kPcm;
      } else if (type == 0) {
        // The second field reads its first field some 40 lines below its own rows.
        m.kind = WriterMb::kP16x16;
        m.ref[0] = parity == 2 && k < 3 ? 1 : 0;
        m.mvd[0][0] = (i % 7) - 3;
        m.mvd[0][1] = parity == 2 ? (i % 11 == 0 ? 160 + 4 * k : 0) : (i % 5) - 2;
      } else if (i > 0 && k < 2) {
        m.kind = WriterMb::kBDirect;
      } else {
        m.kind = WriterMb::kB16x16;  // list 0 only: the older fields
        m.lists = 1;
        m.mvd[0][0] = ((i * 7 + salt) % 13) - 6;
        m.mvd[0][1] = ((i * 5 + salt) % 9) - 4;
      }
      s.mbs.push_back(m);
    }
    return s;
  };
  std::vector<WriterSlice> s = {field(2, 1, 0, 0, 1), field(2, 2, 0, 1, 2)};
  s[0].idr = true;
  for (int k = 1; k <= 6; ++k) {
    s.push_back(field(0, 1, k, 4 * k, 3 * k));
    s.push_back(field(0, 2, k, 4 * k + 1, 3 * k + 1));
    s.push_back(field(1, 2, k + 1, 4 * k - 1, 3 * k + 2));  // bottom field first
    s.push_back(field(1, 1, k + 1, 4 * k - 2, 3 * k + 2));
  }
  const std::vector<uint8_t> stream = w.stream(s);
  const Result reference = writer_reference(stream, 13);
  for (int workers : {2, 4, 8})
    for (int run = 0; run < 8; ++run) {
      const Result r = decode(stream, 2, workers, uint32_t(run * 16 + workers));
      EXPECT_EQ(r.md5, reference.md5) << workers << " workers, run " << run;
      EXPECT_EQ(r.damaged, reference.damaged) << workers << " workers, run " << run;
    }
}

// Frame pictures whose vectors reach reference rows far below their own (further than the
// rows a picture worker parses ahead of its reconstruction) while the references are still
// being decoded: the worker keeps such macroblocks, I_PCM and intra ones among them, parses on
// and reconstructs them in order; B pictures take direct vectors from co-located records as
// soon as those are parsed. Every run gives the caller's thread's pictures, and those are
// ffmpeg's.
TEST(AvcdecStreamThreadsRows, MacroblocksParsedAheadAreReconstructedInOrder) {
  const WriterSps sps{.width_mbs = 8, .height_mbs = 40, .level_idc = 40, .max_num_ref_frames = 3};
  const WriterPps pps{.num_ref_idx_default = {2, 1}};
  const CavlcWriter w(sps, pps);
  const int mbs = 8 * 40;
  auto picture = [&](int type, int frame_num, int poc, int salt, int refs = 2) {
    WriterSlice s;
    s.type = type;
    s.frame_num = frame_num;
    s.poc_lsb = poc;
    s.idr = type == 2;
    s.nal_ref_idc = type == 1 ? 0 : 1;
    s.num_ref_override[0] = type == 1 ? 1 : refs;
    s.disable_deblocking = 0;
    for (int i = 0; i < mbs; ++i) {
      WriterMb m;
      const int k = (i * 5 + salt) % 11;
      if (type == 2 || k == 7) {
        m.kind = WriterMb::kPcm;
        m.pcm_seed = uint8_t(salt * 17 + i);
      } else if (k == 0) {
        m.kind = WriterMb::kSkip;
      } else if (type == 1 && k < 4) {
        m.kind = WriterMb::kBDirect;
      } else {
        m.kind = type == 1 ? WriterMb::kB16x16 : WriterMb::kP16x16;
        m.lists = type == 1 ? 1 + (i % 3) : 1;
        m.ref[0] = type == 1 ? 0 : (i + salt) % refs;
        // Vectors sixteen macroblock rows below the block's own and back, so that the kept
        // macroblocks fill the rows parsed ahead.
        m.mvd[0][1] = (i % 9 == 4 ? 1024 : 0) - (i % 9 == 5 ? 1024 : 0) + ((i * 13 + salt) % 17) - 8;
        m.mvd[0][0] = ((i * 7 + salt) % 13) - 6;
        m.mvd[1][1] = ((i * 11 + salt) % 41) - 20;
      }
      s.mbs.push_back(m);
    }
    return s;
  };
  // I0, P (POC 8), then P pictures each with the non-reference b picture before it.
  std::vector<WriterSlice> s = {picture(2, 0, 0, 1), picture(0, 1, 8, 2, 1)};
  for (int k = 2; k < 7; ++k) {
    s.push_back(picture(0, k, 8 * k, 2 * k));
    s.push_back(picture(1, k + 1, 8 * k - 4, 2 * k + 1));
  }
  const std::vector<uint8_t> stream = w.stream(s);
  const Result reference = writer_reference(stream, s.size());
  for (int round = 0; round < 4; ++round) every_mode_alike(stream, reference, {2});
}

// Slice groups (dispersed map): I_PCM and skipped macroblocks in interleaved slices, slices of
// the second group first, deblocked across slices.
TEST(AvcdecStreamThreadsGroups, SliceGroupPicturesAreDeblockedAlike) {
  WriterSps sps;
  sps.width_mbs = 6;
  sps.height_mbs = 4;
  WriterPps pps;
  pps.slice_groups = 2;
  pps.map_type = 1;
  CavlcWriter w(sps, pps);
  std::vector<uint8_t> stream = w.sps_unit();
  const auto pu = w.pps_unit();
  stream.insert(stream.end(), pu.begin(), pu.end());
  for (int pic = 0; pic < 3; ++pic) {
    for (int g = 1; g >= 0; --g) {
      std::vector<int> addrs;
      for (int a = 0; a < 24; ++a)
        if ((((a % 6) + ((a / 6) * 2) / 2) % 2) == g) addrs.push_back(a);  // the dispersed map
      WriterSlice s;
      s.type = pic == 0 ? 2 : 0;
      s.idr = pic == 0;
      s.frame_num = pic;
      s.poc_lsb = 2 * pic;
      s.disable_deblocking = 0;
      s.first_mb = addrs[0];
      s.mb_addrs = addrs;
      for (int a : addrs) {
        WriterMb m;
        m.kind = pic == 0 ? WriterMb::kPcm : (a % 3 ? WriterMb::kSkip : WriterMb::kP16x16);
        m.mvd[0][0] = 4 * (a % 5) - 8;
        m.pcm_seed = uint8_t(a * 7);
        s.mbs.push_back(m);
      }
      const auto u = w.slice_unit(s);
      stream.insert(stream.end(), u.begin(), u.end());
    }
  }
  const Result reference = decode(stream, 0, 1, 0);
  ASSERT_EQ(reference.md5.size(), 3u);
  for (bool d : reference.damaged) EXPECT_FALSE(d);
  every_mode_alike(stream, reference);
}

}  // namespace
