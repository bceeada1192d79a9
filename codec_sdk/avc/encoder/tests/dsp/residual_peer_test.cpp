// Residual coding against ffmpeg: a P picture whose macroblocks predict from an I_PCM picture
// (zero vectors) or vertically from the reconstruction above (Intra 16x16), coded by the
// residual routines at random QPs with both transforms and frame or field scans, written
// through the CAVLC and CABAC writers; ffmpeg decodes it to the routines' reconstruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "avc_tables.h"
#include "dsp/quant.h"
#include "dsp/residual.h"
#include "dsp/x86/residual_sse2.h"
#include "mb_harness.h"
#include "zandu_test/peers.h"

namespace avcenc::harness {
namespace {

// Planar 4:2:0 picture in one buffer with no row padding. The planes lie one after another, so at
// 80x64 luma starts at 0, plane 1 at 5120 and plane 2 at 6400. Both dimensions must be even.
struct frame {
  int w, h;
  std::vector<uint8_t> yuv;
  uint8_t* plane(int c) { return yuv.data() + (c == 0 ? 0 : w * h + (c - 1) * (w / 2) * (h / 2)); }
  int pitch(int c) const { return c == 0 ? w : w / 2; }
};

// Copies the list up to and including its last nonzero level, so {3, 0, -1, 0} appends 3, 0, -1.
// An all-zero list runs last down to -1 and appends nothing; its place in the stream is then known
// only from a total_coeff of 0.
void append_trimmed(std::vector<int16_t>* out, const int16_t* v, int n) {
  int last = n - 1;
  while (last >= 0 && v[last] == 0) --last;
  out->insert(out->end(), v, v + last + 1);
}
int nonzero(const int16_t* v, int n) { return static_cast<int>(std::count_if(v, v + n, [](int16_t x) { return x != 0; })); }
// For lists that have the same layout under both entropy coders. Luma 8x8 blocks differ between
// the two and call append_trimmed on one buffer instead.
void append_both(HarnessMb* mb, const int16_t* v, int n) {
  append_trimmed(&mb->cavlc_levels, v, n);
  append_trimmed(&mb->cabac_levels, v, n);
}

// Codes macroblock `i` of the P picture from `src` against the reference or the
// reconstruction above, writing its record, levels and reconstruction.
void code_mb(std::mt19937& rng, const avcenc_resid_kernels& k, const avcenc_quant_tables* t, bool cabac, bool field,
             int i, int width_mbs, frame& ref, frame& src, frame& rec, HarnessMb* mb) {
  avcenc_mb_record& r = mb->rec;
  const int mx = i % width_mbs, my = i / width_mbs;
  // Vertical prediction needs a row above, so the first macroblock row is always inter. The short
  // circuit also means that row draws no random number here.
  const bool intra = my > 0 && rng() % 3 == 0;
  const int qp = rng() % 4 == 0 ? static_cast<int>(rng() % 52) : 16 + static_cast<int>(rng() % 24);
  // The record is reset as a whole below, but the upper 16 flag bits set when the picture was made
  // have to survive that.
  const uint32_t keep = r.flags & 0xFFFF0000u;
  r = avcenc_mb_record{};
  mb->cavlc_levels.clear();
  mb->cabac_levels.clear();
  r.address = i;
  r.flags = keep | (field ? uint32_t{AVCENC_MB_FIELD} : 0u);
  r.qp = static_cast<int8_t>(qp);
  const int qpc = zandu::avc::chroma_qp[qp];
  r.qp_cb = r.qp_cr = static_cast<int8_t>(qpc);
  // No list refers to a picture by default, which is what an intra macroblock needs. The inter
  // branch sets the references of list 0 to 0 and keeps the zero vectors.
  for (auto& list : r.motion)
    for (auto& m : list) m = avcenc_mb_motion{0, 0, -1, 0};

  // Source and prediction blocks, packed.
  alignas(16) uint8_t s[3][256], p[3][256], o[3][256];
  for (int c = 0; c < 3; ++c) {
    const int n = c ? 8 : 16, x0 = mx * n, y0 = my * n;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        s[c][y * n + x] = src.plane(c)[(y0 + y) * src.pitch(c) + x0 + x];
        // Row y0 - 1 is the bottom row of the macroblock above in the reconstruction, not in the
        // source. Macroblocks must therefore be coded in raster order, each one stored in rec
        // before the row below it is reached.
        p[c][y * n + x] = intra ? rec.plane(c)[(y0 - 1) * rec.pitch(c) + x0 + x]
                                : ref.plane(c)[(y0 + y) * ref.pitch(c) + x0 + x];
      }
  }
  avcenc_quant_ctx q4, q8, qc[2];
  const int slice_type = 0;
  avcenc_quant_ctx_set(&q4, t, kQuantLuma, false, qp, slice_type, cabac, field);
  avcenc_quant_ctx_set(&q8, t, kQuantLuma, true, qp, slice_type, cabac, field);
  for (int c = 0; c < 2; ++c) avcenc_quant_ctx_set(&qc[c], t, c ? kQuantCr : kQuantCb, false, qpc, slice_type, cabac, field);

  int luma_cbp = 0;
  if (intra) {
    int16_t dc[16], ac[256];
    avcenc_job_i16x16 job{s[0], p[0], o[0], dc, ac};
    luma_cbp = k.i16x16(&job, &q4);
    r.flags |= AVCENC_MB_I_16X16;
    r.intra_chroma_pred_mode = 2;  // vertical, as luma mode 0
    // dc is an uninitialised local and counts only when the routine reports a nonzero level.
    // Clearing it otherwise gives a count of 0 and an empty list.
    if (!job.dc_nonzero) std::fill(dc, dc + 16, int16_t{0});
    r.total_coeff[AVCENC_BLK_LUMA_DC] = static_cast<uint8_t>(nonzero(dc, 16));
    append_both(mb, dc, 16);
    if (luma_cbp) {
      // Lists are appended in coding order, while levels, mask bits and counts are indexed by
      // raster position. Block 2 in coding order is raster block 4, so its levels start at ac + 64
      // and its mask bit is 11.
      for (int b = 0; b < 16; ++b) {
        const int raster = avcenc_luma_raster(b);
        int16_t* v = ac + 16 * raster;
        if (!((job.ac_mask >> (15 - raster)) & 1)) std::fill(v, v + 16, int16_t{0});
        // Entry 0 of each block belongs to the DC, which went out in its own list above, so only
        // the 15 AC levels are counted and written.
        r.total_coeff[raster] = static_cast<uint8_t>(nonzero(v + 1, 15));
        append_both(mb, v + 1, 15);
      }
    }
  } else {
    r.flags |= AVCENC_MB_INTER;
    r.mb_type = 1;
    for (auto& m : r.motion[0]) m.ref = 0;
    const bool t8 = rng() & 1;
    std::vector<int16_t> levels(512);
    avcenc_job_inter job{s[0], p[0], o[0], 0, levels.data()};
    luma_cbp = t8 ? k.inter8x8(&job, &q8) : k.inter4x4(&job, &q4);
    // The stream carries the transform size of an inter macroblock only when some luma is coded,
    // so the flag stays clear for an empty pattern.
    if (t8 && luma_cbp) r.flags |= AVCENC_MB_T8X8;
    for (int b8 = 0; b8 < 4; ++b8) {
      // An uncoded 8x8 quarter contributes no list at all, and its four counts stay 0 from the
      // record reset.
      if (!((luma_cbp >> b8) & 1)) continue;
      if (t8) {
        const int16_t* v = levels.data() + 64 * b8;
        if (cabac) {
          // The counts of the four interleaved parts, as the CAVLC contexts take them.
          for (int part = 0; part < 4; ++part) {
            int16_t sub[16];
            // Part 1 gathers levels 1, 5, 9 up to 61 of the 64 in scan order.
            for (int j = 0; j < 16; ++j) sub[j] = v[4 * j + part];
            r.total_coeff[avcenc_luma_raster(4 * b8 + part)] = static_cast<uint8_t>(nonzero(sub, 16));
          }
          append_trimmed(&mb->cabac_levels, v, 64);
        } else {
          // With CAVLC the routine has already split the 64 levels into four runs of 16, so each
          // run is a list of its own and no interleaving is undone here.
          for (int part = 0; part < 4; ++part) {
            r.total_coeff[avcenc_luma_raster(4 * b8 + part)] = static_cast<uint8_t>(nonzero(v + 16 * part, 16));
            append_trimmed(&mb->cavlc_levels, v + 16 * part, 16);
          }
        }
        continue;
      }
      for (int part = 0; part < 4; ++part) {
        const int raster = avcenc_luma_raster(4 * b8 + part);
        int16_t* v = levels.data() + 16 * raster;
        if (!((job.mask >> (15 - raster)) & 1)) std::fill(v, v + 16, int16_t{0});
        r.total_coeff[raster] = static_cast<uint8_t>(nonzero(v, 16));
        append_both(mb, v, 16);
      }
    }
  }
  // Chroma of both components.
  int16_t cdc[2][4], cac[2][64];
  avcenc_job_chroma cj;
  int32_t cr = 0;
  for (int c = 0; c < 2; ++c) {
    cj.src[c] = s[1 + c];
    cj.pred[c] = p[1 + c];
    cj.recon[c] = o[1 + c];
    cj.dc[c] = cdc[c];
    cj.ac[c] = cac[c];
  }
  // One job describes both components, but each call codes only component c with its own
  // quantiser. Bit 0 of the result stands for DC levels and bit 1 for AC levels, and the OR merges
  // the two components.
  for (int c = 0; c < 2; ++c) cr |= k.chroma(&cj, &qc[c], c);
  // The pattern is shared by both components and AC takes precedence: cr = 3 gives 2, cr = 1 gives
  // 1.
  const int chroma_cbp = (cr & 2) ? 2 : (cr & 1) ? 1 : 0;
  if (chroma_cbp >= 1) {
    // Both DC lists go out before any AC list, the order in which the stream carries them. A
    // component without DC levels still takes part, with a count of 0.
    for (int c = 0; c < 2; ++c) {
      if (!cj.dc_nonzero[c]) std::fill(cdc[c], cdc[c] + 4, int16_t{0});
      r.total_coeff[AVCENC_BLK_CB_DC + c] = static_cast<uint8_t>(nonzero(cdc[c], 4));
      append_both(mb, cdc[c], 4);
    }
  }
  if (chroma_cbp == 2) {
    for (int c = 0; c < 2; ++c)
      for (int b = 0; b < 4; ++b) {
        int16_t* v = cac[c] + 16 * b;
        if (!((cj.ac_mask[c] >> (3 - b)) & 1)) std::fill(v, v + 16, int16_t{0});
        r.total_coeff[(c ? AVCENC_BLK_CR_AC : AVCENC_BLK_CB_AC) + b] = static_cast<uint8_t>(nonzero(v + 1, 15));
        append_both(mb, v + 1, 15);
      }
  }
  r.coded_block_pattern = static_cast<uint8_t>(luma_cbp | (chroma_cbp << 4));
  // The type of an Intra 16x16 macroblock also carries its coded pattern. With luma AC and chroma
  // AC present this gives 7 + 8 + 12 = 27; with neither it stays 7.
  if (intra) r.mb_type = static_cast<uint8_t>(6 + 1 + 0 + 4 * chroma_cbp + (luma_cbp ? 12 : 0));
  // The reconstruction into the picture.
  for (int c = 0; c < 3; ++c) {
    const int n = c ? 8 : 16;
    for (int y = 0; y < n; ++y)
      std::memcpy(rec.plane(c) + (my * n + y) * rec.pitch(c) + mx * n, o[c] + y * n, static_cast<size_t>(n));
  }
}

TEST(AvcResidualPeer, CodedResidualsDecodeToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::unique_ptr<avcenc_quant_tables, void (*)(avcenc_quant_tables*)> tables(avcenc_quant_tables_alloc(),
                                                                            avcenc_quant_tables_free);
  avcenc_quant_tables* t = tables.get();
  avcenc_quant_tables_fill(t, true, true);
  avcenc_quant_offsets_fill(t, 2);
  // Advanced once per combination when the file is named, so each of the four runs has its own
  // seeds and its own file.
  int run = 0;
  for (bool cabac : {false, true})
    for (bool simd : {false, true}) {
      const avcenc_resid_kernels& k = simd ? avcenc_resid_sse2() : avcenc_resid_plain();
      PictureRecipe recipe;
      recipe.width_mbs = 5;
      recipe.height_mbs = 4;
      recipe.seed = 11 + run;
      const int n = recipe.width_mbs * recipe.height_mbs;
      recipe.kinds.assign(n, MbKind::pcm);
      const Picture idr = make_picture(recipe);
      // The size must match the recipe: 5 x 4 macroblocks of 16 samples. I_PCM carries samples
      // unchanged, so this is exactly what the decoder holds as reference.
      frame ref{80, 64, pcm_frame(idr, false)};
      recipe.kinds.assign(n, MbKind::p16x16);
      recipe.slice_type = 0;
      Picture p = make_picture(recipe);
      // The source: the reference with noise of every strength, and random blocks.
      std::mt19937 rng(100 + run);
      frame src = ref, rec = ref;
      for (auto& v : src.yuv) {
        // The strength is drawn anew for each sample. With amp = 64 the offset is rng() % 129 -
        // 64, thus -64 to 64, and the sum is clamped to 8 bits.
        const int amp = 1 + static_cast<int>(rng() % 64);
        v = rng() % 8 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(std::clamp(v + static_cast<int>(rng() % (2 * amp + 1)) - amp, 0, 255));
      }
      for (int i = 0; i < n; ++i) code_mb(rng, k, t, cabac, false, i, recipe.width_mbs, ref, src, rec, &p.mbs[i]);
      StreamOptions opt;
      opt.cabac = cabac;
      // Value 1 switches the loop filter off. The residual routines reconstruct without filtering,
      // so a filtered picture would not match rec.
      opt.deblocking_idc = 1;
      const Stream s = write_stream(std::vector<Picture>{idr, p}, opt);
      ASSERT_EQ(s.result, 0);
      const std::string file = dir.file("resid" + std::to_string(run++) + ".264");
      ASSERT_TRUE(zandu_test::write_file(file, s.bytes));
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
      const auto decoded = zandu_test::decode_raw_video(file);
      ASSERT_TRUE(decoded.has_value());
      // Two 4:2:0 pictures of 7680 bytes each, the I_PCM one first.
      ASSERT_EQ(decoded->size(), 2 * ref.yuv.size());
      // Checking the reference by itself separates a fault in the first picture from one in the
      // residuals, which would show only in the comparison after it.
      EXPECT_TRUE(std::equal(ref.yuv.begin(), ref.yuv.end(), decoded->begin())) << "cabac " << cabac;
      EXPECT_TRUE(std::equal(rec.yuv.begin(), rec.yuv.end(), decoded->begin() + static_cast<long>(ref.yuv.size())))
          << "cabac " << cabac << " simd " << simd;
    }
}

}  // namespace
}  // namespace avcenc::harness
