// The encoder's deblocking against ffmpeg's: a picture of records is decoded once with the
// filter off, which gives the unfiltered reconstruction, and once with it on; our boundary
// strengths and edge walk over the first must give the second, sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "avcdec_kernels.h"
#include "mb_harness.h"
#include "recon/deblock.h"
#include "zandu_test/peers.h"

namespace avcenc {
namespace {

using harness::MbKind;

struct Case {
  const char* name;
  std::vector<int> slices;
  int idc, alpha, beta;
  bool fields, qp_steps, high;
  int qp;
  std::vector<MbKind> kinds;  // empty: random
};

// `input_args`: {"-r", "25"} for reordered field pairs, whose timestamps the raw demuxer
// guesses in a way ffmpeg's null muxer refuses (the container's complaint, not the stream's).
std::vector<uint8_t> decode(const harness::Stream& s, const std::string& file,
                            const std::vector<std::string>& input_args = {}) {
  EXPECT_EQ(s.result, 0);
  EXPECT_TRUE(zandu_test::write_file(file, s.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, input_args)) << err;
  return zandu_test::decode_raw_video(file).value_or(std::vector<uint8_t>{});
}

// The filter context over a decoded yuv420p frame of w x h.
avcenc_deblock_ctx frame_ctx(uint8_t* frame, int w, int h, int alpha, int beta, int idc,
                             const zandu::avcdec::avcdec_kernel_slots& slots) {
  avcenc_deblock_ctx ctx;
  ctx.luma = frame;
  ctx.cb = frame + w * h;
  ctx.cr = ctx.cb + (w / 2) * (h / 2);
  ctx.luma_pitch = w;
  ctx.chroma_pitch = w / 2;
  ctx.filter_offset_a = 2 * alpha;
  ctx.filter_offset_b = 2 * beta;
  ctx.disable_deblocking_filter_idc = idc;
  ctx.filters = reinterpret_cast<const avcenc_edge_filter_fn*>(slots.edge_filter);
  return ctx;
}

// Neighbours and sample positions of record i of a picture wm macroblocks wide (field f's
// lines of the frame when fields).
void place(std::vector<avcenc_mb_record>* recs, size_t i, int wm, bool fields, int f) {
  avcenc_mb_record& r = (*recs)[i];
  const int x = static_cast<int>(i) % wm, y = static_cast<int>(i) / wm;
  r.left = x > 0 ? &(*recs)[i - 1] : nullptr;
  r.up = y > 0 ? &(*recs)[i - wm] : nullptr;
  r.left_usable = x > 0;
  r.up_usable = y > 0;
  r.luma_x = static_cast<int16_t>(16 * x);
  r.chroma_x = static_cast<int16_t>(8 * x);
  r.luma_y = static_cast<int16_t>(fields ? 32 * y + f : 16 * y);
  r.chroma_y = static_cast<int16_t>(fields ? 16 * y + f : 8 * y);
}

void expect_same(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int w, const std::string& at) {
  size_t first_diff = 0;
  while (first_diff < got.size() && got[first_diff] == want[first_diff]) ++first_diff;
  EXPECT_EQ(first_diff, got.size()) << at << ": first difference at byte " << first_diff << " (row "
                                    << first_diff / w << ", column " << first_diff % w << ")";
}

TEST(AvcDeblockPeer, EdgeWalkMatchesTheDecodersFilter) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  std::vector<MbKind> pcm_mix;
  for (int i = 0; i < 20; ++i) pcm_mix.push_back(i % 3 == 1 ? MbKind::pcm : (i % 2 ? MbKind::i16 : MbKind::i4));
  const Case cases[] = {
      {"one slice", {0}, 0, 0, 0, false, false, true, 30, {}},
      {"offsets", {0}, 0, 6, 6, false, false, true, 36, {}},
      {"negative offsets", {0}, 0, -6, -3, false, false, true, 40, {}},
      {"slices idc 0", {0, 7, 13}, 0, 2, 1, false, false, true, 32, {}},
      {"slices idc 2", {0, 7, 13}, 2, 2, 1, false, false, true, 32, {}},
      {"qp steps", {0}, 0, 0, 0, false, true, true, 26, {}},
      {"I_PCM beside coded macroblocks", {0, 11}, 0, 3, 3, false, false, false, 44, pcm_mix},
      {"fields", {0, 9}, 0, 1, 2, true, false, true, 34, {}},
  };
  zandu::avcdec::avcdec_kernel_slots slots;
  zandu::avcdec::avcdec_set_kernels(&slots, zandu::avcdec::avcdec_cpu_features());
  zandu_test::TempDir dir;
  for (const Case& c : cases) {
    harness::PictureRecipe recipe;
    recipe.width_mbs = 5;
    recipe.height_mbs = 4;
    recipe.slice_starts = c.slices;
    recipe.field = c.fields;
    recipe.qp_steps = c.qp_steps;
    recipe.high = c.high;
    recipe.qp = c.qp;
    recipe.max_level = 12;
    recipe.kinds = c.kinds;
    recipe.seed = 5;
    const harness::Picture pic = harness::make_picture(recipe);
    harness::StreamOptions opt;
    opt.fields = c.fields;
    opt.deblocking_idc = 1;
    const harness::Stream plain = harness::write_stream(pic, opt);
    std::vector<uint8_t> picture = decode(plain, dir.file("plain.h264"));
    opt.deblocking_idc = c.idc;
    opt.alpha_div2 = c.alpha;
    opt.beta_div2 = c.beta;
    const std::vector<uint8_t> filtered = decode(harness::write_stream(pic, opt), dir.file("filtered.h264"));
    const int w = recipe.width_mbs * 16, h = recipe.height_mbs * 16 * (c.fields ? 2 : 1);
    ASSERT_EQ(picture.size(), static_cast<size_t>(w) * h * 3 / 2) << c.name;
    ASSERT_EQ(filtered.size(), picture.size()) << c.name;
    ASSERT_NE(filtered, picture) << c.name << ": the filter should change something";

    const avcenc_deblock_ctx ctx = frame_ctx(picture.data(), w, h, c.alpha, c.beta, c.idc, slots);
    for (int f = 0; f < (c.fields ? 2 : 1); ++f) {
      std::vector<avcenc_mb_record> recs = plain.records;
      for (size_t i = 0; i < recs.size(); ++i) {
        avcenc_mb_record& r = recs[i];
        place(&recs, i, recipe.width_mbs, c.fields, f);
        for (auto& list : r.motion) {
          for (auto& m : list) m = {0, 0, -1, 0};
        }
        avcenc_deblock_bs(&r, &ctx);
        avcenc_deblock_mb(&r, &ctx);
      }
    }
    expect_same(picture, filtered, w, c.name);
  }
}

// The vectors of a B macroblock whose neighbouring macroblocks are all intra or missing (its
// predictions then come from its own blocks only): 16x16 takes its difference, the 8x8 blocks
// of B_8x8 predict from the blocks before them by the median rules.
void set_vectors(avcenc_mb_record* r) {
  for (int list = 0; list < 2; ++list) {
    avcenc_mb_motion* m = r->motion[list];
    auto mv = [&](int b, int c) { return m[b].ref >= 0 ? m[b].*(c ? &avcenc_mb_motion::y : &avcenc_mb_motion::x) : 0; };
    for (int b = 0; b < 4; ++b) {
      if (m[b].ref < 0) continue;
      int pred[2] = {0, 0};
      if (r->partition == 3 && b > 0) {
        // Neighbours A, B, C: intra or missing ones give vector 0 and no reference.
        const int n[3][3] = {{0, -1, -1}, {-1, 0, 1}, {2, 1, 0}};  // block index, -1 outside
        const int* nb = n[b - 1];
        int matches = 0, match = -1;
        for (int k = 0; k < 3; ++k) {
          if (nb[k] >= 0 && m[nb[k]].ref == m[b].ref) ++matches, match = nb[k];
        }
        for (int c = 0; c < 2; ++c) {
          if (matches == 1) {
            pred[c] = mv(match, c);
          } else {
            int v[3];
            for (int k = 0; k < 3; ++k) v[k] = nb[k] >= 0 ? mv(nb[k], c) : 0;
            pred[c] = std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
          }
        }
      }
      m[b].x = static_cast<int16_t>(pred[0] + r->mvd[list][b][0]);
      m[b].y = static_cast<int16_t>(pred[1] + r->mvd[list][b][1]);
    }
  }
}

// A B picture, filtered or not, after an I and a P picture that are not, last in decoding order
// (a frame) or the top field of the last pair (its bottom field intra): our bS over its vectors
// and the pictures behind both lists' indices, and the edge walk over the unfiltered decode,
// must give the filtered one.
TEST(AvcDeblockPeer, BPictureEdgesMatchTheDecodersFilter) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu::avcdec::avcdec_kernel_slots slots;
  zandu::avcdec::avcdec_set_kernels(&slots, zandu::avcdec::avcdec_cpu_features());
  zandu_test::TempDir dir;
  const int wm = 8, hm = 8;
  for (const auto& [fields, high] : {std::pair{false, true}, std::pair{false, false}, std::pair{true, true}}) {
    const int rows = fields ? hm / 2 : hm;  // macroblock rows of a picture
    std::vector<harness::Picture> pics;
    harness::PictureRecipe recipe;
    recipe.width_mbs = wm;
    recipe.height_mbs = rows;
    recipe.field = fields;
    recipe.high = high;
    recipe.max_level = 10;
    recipe.qp = 36;
    recipe.poc = 0;
    recipe.seed = 81;
    pics.push_back(harness::make_picture(recipe));
    recipe.slice_type = AVCENC_SLICE_P;
    if (fields) {  // the IDR pair's bottom field, then a P pair
      recipe.poc = 1;
      pics.push_back(harness::make_picture(recipe));
      recipe.refs = 2;
      recipe.poc = 16;
      pics.push_back(harness::make_picture(recipe));
      recipe.poc = 17;
    } else {
      recipe.poc = 16;
    }
    recipe.seed = 82;
    pics.push_back(harness::make_picture(recipe));
    // Inter macroblocks on odd rows, even columns; everything around them intra.
    recipe.slice_type = AVCENC_SLICE_B;
    recipe.poc = 8;
    // Frames: list 0 (I, P), list 1 (P, I). The top field: list 0 (I top, I bottom, P top),
    // list 1 (P top, P bottom, I top).
    recipe.refs = recipe.refs1 = fields ? 3 : 2;
    recipe.max_mvd = 2;  // small vector steps: most edges then turn on the pictures compared
    recipe.inter_luma_cbp = 0;  // the edges inside inter macroblocks then filter by motion alone
    recipe.seed = 83;
    recipe.kinds.clear();
    for (int i = 0; i < wm * rows; ++i) {
      const int x = i % wm, y = i / wm;
      const bool inter = (y & 1) && !(x & 1);
      recipe.kinds.push_back(inter ? ((x / 2 + y / 2) % 3 ? MbKind::b8x8 : MbKind::b16x16)
                                   : (i % 3 ? MbKind::i4 : MbKind::i16));
    }
    pics.push_back(harness::make_picture(recipe));
    const int target = static_cast<int>(pics.size()) - 1;
    if (fields) {  // an intra bottom field after it
      recipe.slice_type = AVCENC_SLICE_I;
      recipe.kinds.clear();
      recipe.poc = 9;
      pics.push_back(harness::make_picture(recipe));
    }
    const std::vector<std::string> args = fields ? std::vector<std::string>{"-r", "25"} : std::vector<std::string>{};
    for (const auto& [alpha, beta] : {std::pair{0, 0}, std::pair{4, 3}}) {
      const std::string at = std::string(fields ? "fields " : "frames ") + (high ? "high" : "main") + " offsets " +
                             std::to_string(alpha);
      harness::StreamOptions opt;
      opt.deblocking_idc = 1;
      opt.field_pairs = fields;
      // The B picture's records as the writers left them.
      std::vector<avcenc_mb_record> recs;
      int written = 0;
      const int mbs = wm * rows;
      opt.after_mb = [&](avcenc_mb_writer_state* st, int32_t) {
        if (written++ / mbs == target) recs.push_back(*st->mb);
      };
      const harness::Stream plain = harness::write_stream(pics, opt);
      opt.after_mb = nullptr;
      std::vector<uint8_t> picture = decode(plain, dir.file("b_plain.h264"), args);
      opt.adjust_header = [&](int k, avcenc_slice_header* sh) {
        if (k != target) return;
        sh->disable_deblocking_filter_idc = 0;
        sh->slice_alpha_c0_offset_div2 = alpha;
        sh->slice_beta_offset_div2 = beta;
      };
      const std::vector<uint8_t> filtered = decode(harness::write_stream(pics, opt), dir.file("b_filtered.h264"), args);
      const size_t frame = static_cast<size_t>(wm * 16) * hm * 16 * 3 / 2;
      ASSERT_EQ(picture.size(), 3 * frame) << at;
      ASSERT_EQ(filtered.size(), picture.size()) << at;
      // Output order I, B, P: the B picture is the second frame, the others must be the same.
      EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + frame, filtered.begin())) << at;
      EXPECT_TRUE(std::equal(picture.begin() + 2 * frame, picture.end(), filtered.begin() + 2 * frame)) << at;
      std::vector<uint8_t> b(picture.begin() + frame, picture.begin() + 2 * frame);
      const std::vector<uint8_t> want(filtered.begin() + frame, filtered.begin() + 2 * frame);
      ASSERT_NE(b, want) << at << ": the filter should change something";

      const int w = wm * 16, h = hm * 16;
      avcenc_deblock_ctx ctx = frame_ctx(b.data(), w, h, alpha, beta, 0, slots);
      ctx.slice_type = AVCENC_SLICE_B;
      // Pictures by number: frames I 0, P 1; fields I top 0, I bottom 1, P top 2, P bottom 3.
      const int32_t ids[2][2][3] = {{{0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}, {2, 3, 0}}};
      for (int list = 0; list < 2; ++list) {
        for (int r = 0; r < 3; ++r) ctx.ref_id[list][r] = ids[fields][list][r];
      }
      ASSERT_EQ(recs.size(), static_cast<size_t>(mbs)) << at;
      for (size_t i = 0; i < recs.size(); ++i) {
        avcenc_mb_record& r = recs[i];
        place(&recs, i, wm, fields, 0);  // the top field's lines
        set_vectors(&r);
        avcenc_deblock_bs(&r, &ctx);
        avcenc_deblock_mb(&r, &ctx);
      }
      expect_same(b, want, w, at);
    }
  }
}

}  // namespace
}  // namespace avcenc
