// The slice layout, the re-coding loop (rate control's answer, the per-macroblock limit, live
// mode and the last resort) and stuffing; noise at QP 0 ends within the announced limit and
// decodes in ffmpeg to the reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "picture/picture_coder.h"
#include "dsp/x86/kernel_table.h"
#include "picture/picture_encode.h"
#include "sequence_fixture.h"
#include "stream_fixture.h"

namespace avcenc {
namespace {

using harness::Frame;

TEST(PictureEncode, SliceRows) {
  struct Row {
    int rows, slices;
    std::vector<int32_t> first_rows;
  };
  const Row rows[] = {{10, 3, {0, 3, 6}},       {11, 4, {0, 2, 5, 8}}, {9, 1, {0}},
                      {9, 0, {0}},             {18, 18, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
                      {2, 5, {0, 1}}};
  for (const Row& r : rows) {
    std::vector<int32_t> want;
    for (int32_t f : r.first_rows) want.push_back(f * 11);
    EXPECT_EQ(avcenc_slice_starts(11, r.rows, r.slices), want) << r.rows << " rows, " << r.slices << " slices";
  }
  EXPECT_EQ(avcenc_max_mb_bits(1), 3200);
  EXPECT_EQ(avcenc_max_mb_bits(0), 2176);
  EXPECT_EQ(avcenc_max_mb_bits(3), 6272);
}

// An intra picture task over a frame, written after SPS and PPS.
struct IntraTask {
  int W, H;
  Frame src, rec;
  harness::quant_tables_ptr tables = harness::coder_quant_tables();
  harness::CodedStream cs;
  std::vector<int32_t> starts, slice_of;
  avcenc_inter_picture pic;
  avcenc_picture_task task;
  avcenc_bitwriter& rbsp = cs.rbsp;
  avcenc_bitwriter& out = cs.out;
  std::vector<uint8_t>& rbsp_buf = cs.rbsp_buf;

  IntraTask(Frame f, bool cabac, int slices)
      : W(f.w), H(f.h), src(std::move(f)), rec{W, H, std::vector<uint8_t>(src.yuv.size())}, cs(W / 16, H / 16, cabac, 4) {
    starts = avcenc_slice_starts(W / 16, H / 16, slices);
    slice_of = harness::slice_numbers(starts, W / 16 * H / 16);
    pic.base = harness::coder_picture(src, rec, 26, cabac, tables.get());
    task.pic = &pic;
    task.slices.sps = &cs.sps;
    task.slices.pps = &cs.pps;
    task.slices.width_mbs = W / 16;
    task.slices.slice_starts = starts.data();
    task.slices.slices = static_cast<int32_t>(starts.size());
    task.slice_of = slice_of.data();
    task.deblock = harness::frame_deblock_ctx(rec, 2, 0);
  }
  std::vector<uint8_t> bytes() const { return cs.bytes(); }
};

Frame noise(int w, int h, uint32_t seed) {
  Frame f{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3 / 2)};
  std::mt19937 rng(seed);
  for (auto& v : f.yuv) v = static_cast<uint8_t>(rng());
  return f;
}

// Smooth shapes under mild noise: edges the filter changes (plain noise leaves most unfiltered).
Frame soft(int w, int h, uint32_t seed) {
  Frame f = noise(w, h, seed);
  for (size_t i = 0; i < f.yuv.size(); ++i) {
    const int x = static_cast<int>(i % static_cast<size_t>(w)), y = static_cast<int>(i / static_cast<size_t>(w));
    f.yuv[i] = static_cast<uint8_t>(96 + (x * 3 + y * 2) % 64 + (x / 24 + y / 20) % 2 * 40 + f.yuv[i] % 6);
  }
  return f;
}

void expect_decodes_to(const std::vector<uint8_t>& stream, const Frame& rec, const char* name) {
  zandu_test::TempDir dir;
  const std::string file = dir.file(std::string(name) + ".264");
  ASSERT_TRUE(zandu_test::write_file(file, stream));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  const auto decoded = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, rec.yuv) << name;
}

TEST(PictureEncode, RecodingLoopPasses) {
  struct Limit {
    int64_t bits;
    int calls = 0;
  };
  struct Row {
    const char* name;
    int64_t limit;  // rate control finds a pass above it too large (0: no rate control)
    bool live;
    int passes, qp;
    bool last_resort;
  };
  // A pass that is never small enough ends at QP 52 (coded at 51) with the last resort; live
  // mode goes there on the second pass.
  const Row rows[] = {{"constant QP", 0, false, 1, 30, false},
                      {"never small enough", 1, false, 23, 51, true},
                      {"live mode", 1, true, 2, 51, true}};
  for (const Row& r : rows) {
    IntraTask t(noise(64, 48, 1), false, 1);
    Limit limit{r.limit};
    t.task.start_qp = 30;
    t.task.live_mode = r.live;
    t.task.max_mb_bits = 1 << 30;
    if (r.limit) {
      t.task.rate.ctx = &limit;
      t.task.rate.overflow = [](void* c, int64_t bits) {
        auto* l = static_cast<Limit*>(c);
        ++l->calls;
        return bits > l->bits ? 1 : 0;
      };
    }
    std::vector<avcenc_coded_mb> mbs;
    avcenc_picture_outcome o;
    ASSERT_EQ(avcenc_picture_encode(nullptr, &t.task, &mbs, &t.rbsp, &t.out, &o), 0) << r.name;
    EXPECT_EQ(o.passes, r.passes) << r.name;
    EXPECT_EQ(o.qp, r.qp) << r.name;
    EXPECT_EQ(o.last_resort, r.last_resort) << r.name;
    if (r.limit) {
      EXPECT_EQ(limit.calls, r.passes) << r.name;
    }
  }
  // A limit the QP-30 pass exceeds and a later pass meets: the loop stops at the first QP that fits.
  IntraTask probe(noise(64, 48, 1), false, 1);
  std::vector<avcenc_coded_mb> mbs;
  avcenc_picture_outcome at30, at33;
  probe.task.start_qp = 33;
  ASSERT_EQ(avcenc_picture_encode(nullptr, &probe.task, &mbs, &probe.rbsp, &probe.out, &at33), 0);
  IntraTask t(noise(64, 48, 1), false, 1);
  Limit limit{at33.bits};
  t.task.start_qp = 30;
  t.task.rate.ctx = &limit;
  t.task.rate.overflow = [](void* c, int64_t bits) { return bits > static_cast<Limit*>(c)->bits ? 1 : 0; };
  ASSERT_EQ(avcenc_picture_encode(nullptr, &t.task, &mbs, &t.rbsp, &t.out, &at30), 0);
  EXPECT_LE(at30.qp, 33);
  EXPECT_GT(at30.qp, 30);
  EXPECT_EQ(at30.passes, at30.qp - 30 + 1);
}

// Noise at QP 0: without the decision's estimate, macroblocks above 128 + RawMbBits send the
// picture round again at a higher QP until every one fits; with it, the macroblocks the
// estimate finds too large go out as I_PCM in the first pass (CAVLC counts exactly, CABAC with
// a margin). The kept pass decodes to the reconstruction. Stuffing of 3 bytes goes out as zero
// bytes, of 40 as a filler unit.
TEST(PictureEncode, NoiseAtQp0EndsWithinTheMacroblockLimit) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (bool cabac : {false, true})
    for (bool estimate : {false, true}) {
      const int stuffing = estimate ? 40 : 3;
      IntraTask t(noise(176, 144, cabac ? 7u : 9u), cabac, stuffing == 3 ? 1 : 3);
      if (estimate) {
        t.pic.base.max_mb_bits = avcenc_max_mb_bits(1);
        t.pic.base.sps = &t.cs.sps;
        t.pic.base.pps = &t.cs.pps;
      }
      t.task.start_qp = 0;
      t.task.max_mb_bits = avcenc_max_mb_bits(1);
      static int stuff;
      stuff = stuffing;
      t.task.rate.stuffing_bytes = [](void*) { return stuff; };
      std::vector<avcenc_coded_mb> mbs;
      avcenc_picture_outcome o;
      ASSERT_EQ(avcenc_picture_encode(nullptr, &t.task, &mbs, &t.rbsp, &t.out, &o), 0);
      EXPECT_EQ(o.qp, o.passes - 1);
      int pcm = 0;
      for (const avcenc_coded_mb& m : mbs) pcm += (m.rec.flags & AVCENC_MB_I_PCM) != 0;
      if (!estimate) {
        EXPECT_GT(o.passes, 1) << "the QP-0 pass of noise has macroblocks above the limit";
      } else {
        EXPECT_EQ(o.passes, 1) << (cabac ? "CABAC" : "CAVLC");
        EXPECT_GT(pcm, 0);
      }
      EXPECT_EQ(o.stuffing, stuffing);
      const std::vector<uint8_t> bytes = t.bytes();
      if (stuffing == 3) {
        EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 3, bytes.end()), (std::vector<uint8_t>{0, 0, 0}));
      } else {
        const std::vector<uint8_t> filler_head{0, 0, 0, 1, AVCENC_NAL_FILLER, 0xFF};
        EXPECT_TRUE(std::equal(filler_head.begin(), filler_head.end(), bytes.end() - 40));
        EXPECT_EQ(bytes.back(), 0x80);
      }
      // Every macroblock of the kept pass within the limit: written again, each one measured.
      int32_t largest = 0;
      avcenc_picture_slices s = t.task.slices;
      s.qp = o.qp;
      s.largest_mb_bits = &largest;
      std::vector<uint8_t> again(t.rbsp_buf.size() * 2);
      avcenc_bitwriter scratch, copy;
      avcenc_bitwriter_attach(&copy, again.data(), again.size());
      avcenc_bitwriter_attach(&scratch, t.rbsp_buf.data(), t.rbsp_buf.size());
      ASSERT_EQ(avcenc_picture_write(&s, &mbs, &scratch, &copy), 0);
      EXPECT_LE(largest, 3200);
      expect_decodes_to(bytes, t.rec, cabac ? "noise_cabac" : "noise_cavlc");
    }
}

// The slices written in steps beside the coding: the same units and the same records as
// one call, the coder's records untouched until the end, and slices that do not fit refused.
TEST(PictureEncode, StepwiseWriterMatchesOneCall) {
  for (bool cabac : {false, true}) {
    IntraTask t(noise(176, 144, 5), cabac, 3);
    std::vector<avcenc_coded_mb> coded;
    ASSERT_EQ(avcenc_picture_code_intra(nullptr, &t.pic.base, &coded), 0);
    avcenc_picture_slices s = t.task.slices;
    s.qp = 26;
    auto write = [&](const std::vector<int32_t>& ends, std::vector<avcenc_coded_mb>* mbs) {
      std::vector<uint8_t> buf(t.rbsp_buf.size());
      avcenc_bitwriter rbsp, out;
      avcenc_bitwriter_attach(&rbsp, t.rbsp_buf.data(), t.rbsp_buf.size());
      avcenc_bitwriter_attach(&out, buf.data(), buf.size());
      if (ends.empty()) {
        EXPECT_EQ(avcenc_picture_write(&s, mbs, &rbsp, &out), 0);
      } else {
        const std::vector<avcenc_coded_mb> before = *mbs;
        avcenc_picture_writer pw;
        EXPECT_EQ(avcenc_picture_write_begin(&pw, &s, mbs, static_cast<int32_t>(mbs->size()), &rbsp, &out, true), 0);
        for (int32_t end : ends) avcenc_picture_write_upto(&pw, end);
        for (size_t i = 0; i < mbs->size(); ++i)
          EXPECT_EQ(std::memcmp(&(*mbs)[i].rec, &before[i].rec, sizeof before[i].rec), 0) << "written beside at " << i;
        EXPECT_EQ(avcenc_picture_write_end(&pw), 0);
      }
      buf.resize(static_cast<size_t>(out.cur - out.begin));
      return buf;
    };
    std::vector<avcenc_coded_mb> once = coded, steps = coded;
    const std::vector<uint8_t> a = write({}, &once);
    const std::vector<uint8_t> b = write({1, 11, 11, 12, 40, 60, 61, 98}, &steps);
    EXPECT_EQ(a, b) << (cabac ? "CABAC" : "CAVLC");
    for (size_t i = 0; i < once.size(); ++i) EXPECT_EQ(std::memcmp(&once[i].rec, &steps[i].rec, sizeof once[i].rec), 0) << i;

    avcenc_picture_writer pw;
    avcenc_bitwriter rbsp = t.rbsp, out = t.out;
    EXPECT_EQ(avcenc_picture_write_begin(&pw, &s, &steps, 40, &rbsp, &out, true), -1) << "the last slice starts at 66";
    std::vector<avcenc_coded_mb> fewer(coded.begin(), coded.begin() + 50);
    ASSERT_EQ(avcenc_picture_write_begin(&pw, &s, &fewer, 99, &rbsp, &out, true), 0);
    EXPECT_EQ(avcenc_picture_write_end(&pw), -1) << "records end before the slices do";
    avcenc_picture_slices pairs = s;
    pairs.mbaff = true;
    EXPECT_EQ(avcenc_picture_write_begin(&pw, &pairs, &steps, 99, &rbsp, &out, true), -1) << "MBAFF pairs are not written beside";
  }
}

// A picture coded on pools of several sizes, its slices written while the rows below are
// coded: the same bytes and records as on the caller alone.
TEST(AvcEncPictureThreaded, SlicesWrittenBesideTheCodingKeepTheirBytes) {
  for (bool cabac : {false, true}) {
    std::vector<uint8_t> first_bytes;
    std::vector<avcenc_coded_mb> first_mbs;
    for (int threads : {0, 2, 5}) {
      std::unique_ptr<avcenc_pool, void (*)(avcenc_pool*)> pool(avcenc_pool_create(threads), avcenc_pool_destroy);
      IntraTask t(noise(176, 144, 11), cabac, 3);
      std::vector<avcenc_coded_mb> mbs;
      avcenc_picture_outcome o;
      ASSERT_EQ(avcenc_picture_encode(pool.get(), &t.task, &mbs, &t.rbsp, &t.out, &o), 0);
      if (threads == 0) {
        first_bytes = t.bytes();
        first_mbs = mbs;
        continue;
      }
      EXPECT_EQ(t.bytes(), first_bytes) << threads << (cabac ? " CABAC" : " CAVLC");
      ASSERT_EQ(mbs.size(), first_mbs.size());
      for (size_t i = 0; i < mbs.size(); ++i) EXPECT_EQ(std::memcmp(&mbs[i].rec, &first_mbs[i].rec, offsetof(avcenc_mb_record, left)), 0) << i;
    }
  }
}

// The writer's copies in storage an earlier picture left (more records than this one, none
// of them its own): the same bytes, records and reconstruction as with storage of its own, and
// the storage handed back sized for this picture.
TEST(AvcEncPictureThreaded, WriterCopiesKeptFromAnEarlierPicture) {
  for (bool cabac : {false, true}) {
    IntraTask want(noise(176, 144, 13), cabac, 3);
    std::vector<avcenc_coded_mb> want_mbs;
    avcenc_picture_outcome o;
    ASSERT_EQ(avcenc_picture_encode(nullptr, &want.task, &want_mbs, &want.rbsp, &want.out, &o), 0);
    std::vector<avcenc_mb_record> copies(150);
    std::memset(static_cast<void*>(copies.data()), 0xA5, copies.size() * sizeof copies[0]);
    for (int threads : {0, 3}) {
      std::unique_ptr<avcenc_pool, void (*)(avcenc_pool*)> pool(avcenc_pool_create(threads), avcenc_pool_destroy);
      IntraTask t(noise(176, 144, 13), cabac, 3);
      t.task.writer_copies = &copies;
      std::vector<avcenc_coded_mb> mbs;
      ASSERT_EQ(avcenc_picture_encode(pool.get(), &t.task, &mbs, &t.rbsp, &t.out, &o), 0);
      const std::string name = std::to_string(threads) + (cabac ? " threads, CABAC" : " threads, CAVLC");
      EXPECT_EQ(t.bytes(), want.bytes()) << name;
      EXPECT_EQ(t.rec.yuv, want.rec.yuv) << name;
      ASSERT_EQ(mbs.size(), want_mbs.size());
      for (size_t i = 0; i < mbs.size(); ++i)
        EXPECT_EQ(std::memcmp(&mbs[i].rec, &want_mbs[i].rec, offsetof(avcenc_mb_record, left)), 0) << name << " at " << i;
      EXPECT_EQ(copies.size(), mbs.size()) << name;
    }
  }
}

// The reconstruction filtered behind the writing (rows of the pass as they are written, on any
// pool, after passes coded again) is the one a separate filtering pass over the kept pass gives,
// across slice edges and within slices only; the reference plane made from its rows as they
// are told final, with its half-sample planes, is the one made from the whole picture.
TEST(AvcEncPictureThreaded, FilteredBehindTheWritingAsAfterIt) {
  struct Passes {
    int left = 0;
  };
  for (int idc : {0, 2})
    for (int recoded : {0, 2}) {
      const int qp = 30 + recoded;
      IntraTask want(soft(176, 144, 17), true, 3);
      want.task.slices.disable_deblocking_filter_idc = idc;
      std::vector<avcenc_coded_mb> kept;
      want.pic.base.qp = qp;
      want.pic.base.slice_of = want.slice_of.data();
      ASSERT_EQ(avcenc_picture_code_intra(nullptr, &want.pic.base, &kept), 0);
      avcenc_picture_slices s = want.task.slices;
      s.qp = qp;
      ASSERT_EQ(avcenc_picture_write(&s, &kept, &want.rbsp, &want.out), 0);
      avcenc_deblock_ctx ctx = want.task.deblock;
      ctx.disable_deblocking_filter_idc = idc;
      avcenc_picture_deblock(&kept, 11, want.slice_of.data(), &ctx);
      avcenc_ref_plane whole;
      avcenc_pad_plane(want.rec.plane(0), want.rec.pitch(0), 176, 144, kRefPad, &whole);
      avcenc_half_planes_alloc(&whole);
      const int32_t bands = avcenc_half_planes_bands(&whole);
      avcenc_half_planes_rows(&whole, &avcenc_mc_sse2(), 0, bands);
      for (int threads : {0, 2, 5}) {
        std::unique_ptr<avcenc_pool, void (*)(avcenc_pool*)> pool(avcenc_pool_create(threads), avcenc_pool_destroy);
        IntraTask t(soft(176, 144, 17), true, 3);
        t.task.slices.disable_deblocking_filter_idc = idc;
        t.task.start_qp = 30;
        t.task.max_mb_bits = 1 << 30;
        Passes passes{recoded};
        t.task.rate.ctx = &passes;
        t.task.rate.overflow = [](void* c, int64_t) { return static_cast<Passes*>(c)->left-- > 0 ? 1 : 0; };
        avcenc_ref_plane made;
        avcenc_rows_plane rows;
        rows.src = t.rec.plane(0);
        rows.pitch = t.rec.pitch(0);
        rows.w = 176;
        rows.h = 144;
        rows.pad = kRefPad;
        rows.plane = &made;
        rows.mc = &avcenc_mc_sse2();
        rows.half = true;
        t.task.final_lines = avcenc_rows_plane_lines;
        t.task.final_ctx = &rows;
        std::vector<avcenc_coded_mb> mbs;
        avcenc_picture_outcome o;
        ASSERT_EQ(avcenc_picture_encode(pool.get(), &t.task, &mbs, &t.rbsp, &t.out, &o), 0);
        const std::string name = "idc " + std::to_string(idc) + ", " + std::to_string(threads) + " threads";
        const int32_t first = avcenc_rows_plane_finish(&rows, o.passes - 1);
        EXPECT_GT(first, 0) << name << ": no band made beside the coding";
        avcenc_half_planes_rows(&made, &avcenc_mc_sse2(), first, bands);
        EXPECT_EQ(made.store, whole.store) << name;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(made.half_store[k], whole.half_store[k]) << name << ", half plane " << k;
        ASSERT_EQ(o.qp, qp) << name;
        EXPECT_EQ(t.bytes(), want.bytes()) << name;
        EXPECT_EQ(t.rec.yuv, want.rec.yuv) << name;
        ASSERT_EQ(mbs.size(), kept.size());
        for (size_t i = 0; i < mbs.size(); ++i) {
          EXPECT_EQ(std::memcmp(&mbs[i].rec, &kept[i].rec, offsetof(avcenc_mb_record, left)), 0) << name << " at " << i;
          EXPECT_EQ(std::memcmp(mbs[i].rec.bs_left, kept[i].rec.bs_left, sizeof kept[i].rec.bs_left), 0) << name << " at " << i;
          // The filter's neighbours are the records of the picture, not the writer's copies.
          EXPECT_EQ(mbs[i].rec.up, i >= 11 ? &mbs[i - 11].rec : nullptr) << name << " at " << i;
        }
      }
    }
}

}  // namespace
}  // namespace avcenc
