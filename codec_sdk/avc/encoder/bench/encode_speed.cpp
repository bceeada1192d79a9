// Pictures per second of the picture coder (an intra picture, a P picture predicted from it
// and a B picture between the two with spatial direct prediction, constant QP 26, the engine's
// vector cost tables, every partition and intra in inter pictures) at 352x288, 720x576 and
// 1920x1088, on 1, 2, 4 and all processors (the caller plus pool workers); beside them, when
// ffmpeg with libx264 is installed, its frames per second over 30 frames of the same content
// (I, then P and B pictures, constant QP 26, one reference, on 1 and all threads), as the
// peer's whole run including its start.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "dsp/x86/kernel_table.h"
#include "dsp/x86/kernels_simd.h"
#include "dsp/x86/residual_sse2.h"
#include "motion/cost_tables.h"
#include "picture/picture_coder.h"
#include "zandu_test/peers.h"

using namespace avcenc;

namespace {

// The noise generator starts from the same seed on every call, so two textures of one size carry
// identical noise at each position while the pattern beneath moves by (dx, dy). The result is
// planar 4:2:0: full-size luma, then two quarter-size chroma planes.
std::vector<uint8_t> texture(int w, int h, int dx, int dy) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3 / 2);
  std::mt19937 rng(9);
  size_t o = 0;
  for (int c = 0; c < 3; ++c) {
    // Chroma coordinates are doubled before the shift, so dx and dy count luma samples in every
    // plane; dx = 3 moves chroma by one and a half of its own samples.
    const int pw = c ? w / 2 : w, ph = c ? h / 2 : h, s = c ? 2 : 1;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const int X = x * s + dx, Y = y * s + dy;
        // The sum peaks at 80 + 95 + 15 = 190, so the cast never wraps. At X = 24, Y = 0 it is 80
        // + 24 plus noise of 0 to 15.
        f[o++] = static_cast<uint8_t>(((X / 24 + Y / 16) & 1) * 80 + (X + 2 * Y) % 96 + rng() % 16);
      }
  }
  return f;
}

}  // namespace

// For each size and thread count the order is fixed by the data: the intra reconstruction becomes
// the P picture's reference, then both reconstructions and the P picture's macroblock records feed
// the B picture.
int main() {
  std::unique_ptr<avcenc_quant_tables, void (*)(avcenc_quant_tables*)> tables(avcenc_quant_tables_alloc(),
                                                                            avcenc_quant_tables_free);
  avcenc_quant_tables_fill(tables.get(), true, true);
  avcenc_quant_offsets_fill(tables.get(), 2);
  // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the thread
  // count valid.
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  struct Size { int w, h; };
  std::printf("%-10s %8s %12s %12s %12s\n", "size", "threads", "I pics/s", "P pics/s", "B pics/s");
  // All dimensions are multiples of 16, hence 1088 rather than 1080, so the divisions into
  // macroblocks below drop nothing (1088 / 16 = 68).
  for (const Size sz : {Size{352, 288}, Size{720, 576}, Size{1920, 1088}}) {
    const int w = sz.w, h = sz.h;
    // The B source sits at (1, 1), about halfway along the P picture's shift of (3, 2).
    std::vector<uint8_t> s0 = texture(w, h, 0, 0), s1 = texture(w, h, 3, 2), sb = texture(w, h, 1, 1);
    std::vector<uint8_t> r0(s0.size()), r1(s0.size()), rb(s0.size());
    avcenc_mv_cost_tables costs;
    avcenc_mv_cost_tables_create(&costs, w, w + 2 * kRefPad, 16);
    // Start of plane c within one contiguous buffer; at 352x288 the offsets are 0, 101376 and
    // 126720.
    auto planes = [&](std::vector<uint8_t>& v, int c) { return v.data() + (c == 0 ? 0 : w * h + (c - 1) * (w / 2) * (h / 2)); };
    // When the processor count is itself 1, 2 or 4, that row is printed twice.
    for (int n : {1, 2, 4, all}) {
      // The calling thread counts as one, so n = 1 asks for a pool of zero workers.
      std::unique_ptr<avcenc_pool, void (*)(avcenc_pool*)> pool(avcenc_pool_create(n - 1), avcenc_pool_destroy);
      // The returned struct points into src and rec, so neither vector may be resized while it is
      // in use.
      auto base = [&](std::vector<uint8_t>& src, std::vector<uint8_t>& rec) {
        avcenc_intra_picture ip;
        ip.width_mbs = w / 16;
        ip.height_mbs = h / 16;
        for (int k = 0; k < 3; ++k) {
          ip.src[k] = planes(src, k);
          ip.src_pitch[k] = k ? w / 2 : w;
          ip.recon[k] = planes(rec, k);
          ip.recon_pitch[k] = k ? w / 2 : w;
        }
        ip.qp = 26;
        ip.intra = &avcenc_intra_plain();
        ip.satd = &avcenc_satd_sse2();
        ip.resid = &avcenc_resid_sse2();
        ip.quant = tables.get();
        return ip;
      };
      std::vector<avcenc_coded_mb> mbs;
      const avcenc_intra_picture ip = base(s0, r0);
      const int reps = w >= 1920 ? 3 : 10;
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < reps; ++i) avcenc_picture_code_intra(pool.get(), &ip, &mbs);
      auto t1 = std::chrono::steady_clock::now();
      avcenc_ref_plane refs[3];
      // Padding has to follow the coding, since it reads the finished reconstruction, and it falls
      // between t1 and t2, so neither rate includes it. Chroma gets half the border, matching its
      // half-size planes.
      for (int k = 0; k < 3; ++k)
        avcenc_pad_plane(planes(r0, k), k ? w / 2 : w, k ? w / 2 : w, k ? h / 2 : h, k ? kRefPad / 2 : kRefPad, &refs[k]);
      avcenc_inter_picture p;
      p.base = base(s1, r1);
      for (int k = 0; k < 3; ++k) p.ref[k] = &refs[k];
      p.sad = &avcenc_sad_sse2();
      p.mc = &avcenc_mc_sse2();
      p.range = 16;
      p.costs = &costs;
      auto t2 = std::chrono::steady_clock::now();
      for (int i = 0; i < reps; ++i) avcenc_picture_code_inter(pool.get(), &p, &mbs);
      auto t3 = std::chrono::steady_clock::now();
      // The B picture: list 0 the intra picture, list 1 the P picture (its motion co-located).
      avcenc_ref_plane refs1[3];
      for (int k = 0; k < 3; ++k)
        avcenc_pad_plane(planes(r1, k), k ? w / 2 : w, k ? w / 2 : w, k ? h / 2 : h, k ? kRefPad / 2 : kRefPad, &refs1[k]);
      avcenc_ref_frame f0, f1;
      for (int k = 0; k < 3; ++k) {
        f0.plane[k] = &refs[k];
        f1.plane[k] = &refs1[k];
      }
      f1.poc = 4;
      // Taken after the P runs, which reuse the vector the intra runs filled, so the records are
      // the P picture's.
      f1.mbs = mbs.data();
      // Copying p keeps its kernels, range and cost tables; only the source, reconstruction and
      // B-specific fields are replaced.
      avcenc_inter_picture b = p;
      b.base = base(sb, rb);
      b.slice_type = 1;
      b.poc = 2;
      b.list[0][0] = &f0;
      b.list[1][0] = &f1;
      b.list_size[0] = b.list_size[1] = 1;
      // A separate vector, because f1.mbs still points into mbs while the B picture is coded.
      std::vector<avcenc_coded_mb> bmbs;
      auto t4 = std::chrono::steady_clock::now();
      for (int i = 0; i < reps; ++i) avcenc_picture_code_inter(pool.get(), &b, &bmbs);
      auto t5 = std::chrono::steady_clock::now();
      // Mean seconds per picture, printed as its reciprocal: 10 repetitions in 0.5 s give 0.05 s,
      // or 20.0 pictures/s.
      const double ti = std::chrono::duration<double>(t1 - t0).count() / reps;
      const double tp = std::chrono::duration<double>(t3 - t2).count() / reps;
      const double tb = std::chrono::duration<double>(t5 - t4).count() / reps;
      std::printf("%4dx%-5d %8d %12.1f %12.1f %12.1f\n", w, h, n, 1 / ti, 1 / tp, 1 / tb);
    }
  }
  // The peer: libx264 through ffmpeg over 30 frames of the moving texture.
  if (zandu_test::peer_available("ffmpeg")) {
    std::printf("\nlibx264 (ffmpeg, QP 26, one B picture between references, one reference)\n");
    std::printf("%-10s %8s %10s %14s\n", "size", "threads", "preset", "frames/s");
    zandu_test::TempDir dir;
    for (const Size sz : {Size{352, 288}, Size{720, 576}, Size{1920, 1088}}) {
      std::vector<uint8_t> raw;
      for (int t = 0; t < 30; ++t) {
        // Each frame moves on by (3, 2), the same step as from the intra to the P source above; t
        // = 1 reproduces s1 exactly.
        const std::vector<uint8_t> f = texture(sz.w, sz.h, 3 * t, 2 * t);
        raw.insert(raw.end(), f.begin(), f.end());
      }
      const std::string file = dir.file("frames.yuv");
      zandu_test::write_file(file, raw);
      for (int n : {1, all}) {
        for (const char* preset : {"veryfast", "medium"}) {
          const auto t0 = std::chrono::steady_clock::now();
          // The raw file has no header, so its format and size must precede -i. The null output
          // discards the coded stream, leaving no output file to write within the timed span.
          const auto r = zandu_test::ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                             std::to_string(sz.w) + "x" + std::to_string(sz.h), "-i", file, "-c:v",
                                             "libx264", "-preset", preset, "-qp", "26", "-bf", "1", "-refs", "1",
                                             "-threads", std::to_string(n), "-f", "null", "-"});
          const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          if (!r.ok()) {
            // A failed run gets its own row and the remaining combinations still run; the exit
            // status stays 0.
            std::printf("%4dx%-5d %8d %10s %14s\n", sz.w, sz.h, n, preset, "failed");
            continue;
          }
          std::printf("%4dx%-5d %8d %10s %14.1f\n", sz.w, sz.h, n, preset, 30 / sec);
        }
      }
    }
  }
  return 0;
}
