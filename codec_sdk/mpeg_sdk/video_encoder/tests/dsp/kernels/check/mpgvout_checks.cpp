// Kernel checks of the MPEG video encoder, registered in the toolkit's harness:
//   mpgvout.pixel      mean plane, field reorder, block statistics and transfers;
//   mpgvout.sad        block-matching costs and half-sample planes
// (the transforms and quantisers are in mpgvout_transform_checks.cpp).
// The plain form of each entry is checked against a scalar model written from the rules,
// the SSE2 form against the plain form; where the SSE2 arithmetic is its own (early exits,
// saturating transforms, the quarter-sampled SAD) against a model of that arithmetic. Each
// AVX2 form is checked against the SSE2 form, early exits included.
#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kernelcheck/kernelcheck.h"
#include "kernels_internal.h"
#include "quant_tables.h"

namespace {

using namespace venc_kernels;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

// Builds random inputs, runs two forms of a kernel on them and compares everything both wrote. For
// the pixel kernels and the block costs, one byte buffer holds pictures, coefficients and result
// words at fixed offsets; it is filled once, copied, and each side works on its own copy, so a
// stray write inside the buffer shows up like a wrong result. compare_runs drives the pixel
// kernels and check_costs the costs, while the mean plane and the half-sample planes have loops of
// their own with separate outputs. The register functions bind kernels, models and fills into
// closures at startup of the registration, and the checks run later through those closures.
bool always() { return true; }
bool simd() { return venc_simd_forms_usable(); }
// The AVX2 checks call the SSE2 form as their reference, so this must hold only where the SSE2
// forms can run too.
bool avx2() { return venc_avx2_forms_usable(); }

// ---- Pictures ---------------------------------------------------------------------------

// A picture area of `rows` lines of `stride` bytes filled by one of several shapes.
void fill_pixels(random_source& rng, int shape, uint8_t* p, size_t n) {
  switch (shape % 6) {
    case 0: for (size_t i = 0; i < n; ++i) p[i] = rng.byte(); break;
    case 1: std::fill(p, p + n, static_cast<uint8_t>(rng.chance(50) ? 0 : 255)); break;
    case 2: for (size_t i = 0; i < n; ++i) p[i] = rng.chance(50) ? 0 : 255; break;
    case 3: {  // smooth
      const int base = rng.range(0, 240);
      // The base is at most 240 and the addition at most 15, so the sum stays within 255 and the
      // cast never wraps a smooth area into a jump.
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(base + rng.range(0, 15));
      break;
    }
    case 4: std::fill(p, p + n, rng.byte()); break;
    default: for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng.chance(50) ? 254 : 1); break;
  }
}

// Writes exactly 64 values. The bounds lo and hi apply to every shape but case 3, which keeps to
// small values around zero whatever the caller asked for.
void fill_coefficients(random_source& rng, int shape, int16_t* b, int lo, int hi) {
  switch (shape % 5) {
    case 0: for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(rng.range(lo, hi)); break;
    case 1: for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(rng.chance(50) ? lo : hi); break;
    case 2:
      std::fill(b, b + 64, int16_t{0});
      // Up to six values land on a zeroed block. Positions may repeat, in which case the later
      // value replaces the earlier one and the block ends up with fewer.
      for (int k = rng.range(1, 6); k > 0; --k) b[rng.range(0, 63)] = static_cast<int16_t>(rng.range(lo, hi));
      break;
    case 3: for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(rng.range(-8, 8)); break;
    default: std::fill(b, b + 64, static_cast<int16_t>(rng.range(lo, hi))); break;
  }
}

std::string at(const char* what, int i) { return std::string(what) + " case " + std::to_string(i); }

// Runs `expected` and `actual` on copies of one randomly filled area and compares the areas
// (outputs written into them) and the values they return, stored into the last 16 bytes.
using area_fn = std::function<void(random_source&, uint8_t*, size_t)>;
using run_fn = std::function<void(uint8_t*)>;

// The number of cases grows with the context's scale, and the loop stops at the first mismatch so
// that one broken kernel gives one report. The whole area is compared, inputs included: a kernel
// that alters its source or writes beside its destination fails even if its result is right.
void compare_runs(check_context& ctx, size_t size, int cases, const area_fn& fill, const run_fn& expected,
                  const run_fn& actual, const char* what, size_t offset = 0) {
  for (int i = 0; i < cases * ctx.scale(); ++i) {
    guarded_buffer e(size, 16, offset), a(size, 16, offset);
    fill(ctx.rng, e.data(), size);
    // The copy must be made before either side runs, since many kernels write into the same area
    // they read.
    a.copy_from(e);
    expected(e.data());
    actual(a.data());
    if (!ctx.compare(e, a, at(what, i))) return;
  }
}

// Copies bytes rather than storing through an int32_t pointer, because the cost checks shift their
// buffers by any offset from 0 to 15 and the result words then need not be aligned.
void put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// ---- Pixel kernels ------------------------------------------------------------------------

// Picture area for the 16-wide and 8x8 kernels: 24 rows of stride 48, results at the end.
constexpr int32_t kStride = 48;
// 24 * 48 = 1152 bytes. The results follow at 1152, the coefficient block at 1216, and the area
// ends at 1344. The furthest pixel kernel reads, 16 rows or 8 rows at double stride, stay inside
// the 1152.
constexpr size_t kArea = 24 * kStride;
constexpr size_t kResult = kArea;  // 64 bytes of results after the picture area
constexpr size_t kAreaSize = kArea + 64 + 128;  // then a coefficient block
constexpr size_t kBlock = kArea + 64;

// Returns a fill that captures its settings by value, so it stays valid inside the registered
// checks. The bounds matter only when with_block is true.
area_fn picture_fill(bool with_block = false, int lo = -32768, int hi = 32767) {
  return [=](random_source& rng, uint8_t* p, size_t) {
    fill_pixels(rng, static_cast<int>(rng.next() % 6), p, kArea);
    // Kernels write between 4 and 16 bytes of results here; the rest of the 64 stays zero on both
    // sides, so writing too many words is noticed.
    std::fill(p + kResult, p + kResult + 64, uint8_t{0});
    auto* b = reinterpret_cast<int16_t*>(p + kBlock);
    if (with_block) fill_coefficients(rng, static_cast<int>(rng.next() % 5), b, lo, hi);
    else std::fill(b, b + 64, int16_t{0});
  };
}

int16_t* block_of(uint8_t* p) { return reinterpret_cast<int16_t*>(p + kBlock); }

// Mean plane model: every window sum, directly.
void frame_average_model(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t width, int32_t height) {
  for (int32_t y = 0; y + 8 <= height; ++y)
    for (int32_t x = 0; x + 16 <= width; ++x) {
      int32_t s = 0;
      for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 16; ++c) s += src[(y + r) * stride + x + c];
      // There are 128 samples, and adding 63 instead of 64 rounds an exact half down: a sum of 64
      // gives 127 >> 7 = 0, while 65 gives 128 >> 7 = 1. The largest sum, 32640, gives 255, so the
      // cast loses nothing.
      dst[y * stride + x] = static_cast<uint8_t>((s + 63) >> 7);
    }
}

// With against_model the reference is the direct window sum, otherwise the plain form. The plain
// form needs the scratch memory as well, so both sides use the same buffer one after the other.
void check_frame_average(check_context& ctx, frame_average_8x16_fn fn, bool against_model) {
  // Width multiple of 8 from 16; heights from 8; both picture shapes and a doubled stride.
  const int32_t sizes[][2] = {{16, 8}, {24, 9}, {32, 16}, {64, 17}, {80, 24}, {720 / 8, 12}, {48, 40}};
  for (const auto& wh : sizes) {
    const int32_t width = wh[0], height = wh[1];
    for (int32_t stride_factor : {1, 2}) {
      // At factor 2 half of each line is padding, which a kernel that takes the width for the
      // stride would disturb.
      const int32_t stride = width * stride_factor;
      const size_t picture = static_cast<size_t>(stride) * height;
      // At least six cases per size, and the case number is the shape, so each size and stride
      // meets every pixel pattern.
      for (int i = 0; i < 6 * ctx.scale(); ++i) {
        guarded_buffer src(picture), e(picture), a(picture), scratch(20 * static_cast<size_t>(width));
        fill_pixels(ctx.rng, i, src.data(), picture);
        // Both outputs start from the same marker value. Positions without a full window and the
        // line padding must keep it, so writes there make the comparison fail.
        e.fill(0x5A);
        a.fill(0x5A);
        if (against_model) frame_average_model(e.data(), src.data(), stride, width, height);
        else frame_average_8x16_plain(e.data(), src.data(), stride, width, height, scratch.as<uint16_t>());
        // Random bytes replace whatever the plain form left behind, so a kernel that counts on
        // cleared or previously prepared scratch memory gives wrong means here.
        scratch.fill_random(ctx.rng);
        if (fn(a.data(), src.data(), stride, width, height, scratch.as<uint16_t>()) != a.data())
          ctx.fail("frame_average_8x16 did not return the destination");
        if (!ctx.compare(e, a, "mean plane " + std::to_string(width) + "x" + std::to_string(height))) return;
        // The scratch contents are free for the kernel to use and are never compared; only the
        // bounds of the 20 * width bytes are enforced.
        if (!scratch.guards_intact()) return ctx.fail("scratch overrun");
      }
    }
  }
}

// One row of the pixel table. All the functions take the same area and must agree on its offsets,
// since the results are compared byte by byte. The chain is model to plain, plain to sse2, sse2 to
// avx2. An empty avx2 means that no AVX2 check is registered.
struct pixel_forms {
  const char* name;
  run_fn plain, sse2, model;
  area_fn fill;
  run_fn avx2 = nullptr;  // the AVX2 form, where the kernel has one
};

// The odd starting offsets such as p + 3 or p + 13 put the pixels at unaligned addresses. A change
// to an offset or stride has to be made in every form of the entry, the model included, or the
// areas will differ.
std::vector<pixel_forms> pixel_kernels() {
  std::vector<pixel_forms> k;
  // field_permute_blocks: two blocks in the picture area.
  k.push_back({"field_permute_blocks",
               [](uint8_t* p) { field_permute_blocks_plain(reinterpret_cast<int16_t*>(p), reinterpret_cast<int16_t*>(p + 128)); },
               [](uint8_t* p) { field_permute_blocks_sse2(reinterpret_cast<int16_t*>(p), reinterpret_cast<int16_t*>(p + 128)); },
               [](uint8_t* p) {
                 int16_t lines[16][8];
                 std::memcpy(lines, p, 256);
                 for (int i = 0; i < 16; ++i) std::memcpy(p + (i & 1) * 128 + (i >> 1) * 16, lines[i], 16);
               },
               picture_fill()});
  k.push_back({"block_energy", [](uint8_t* p) { put32(p + kResult, block_energy_plain(block_of(p))); },
               [](uint8_t* p) { put32(p + kResult, block_energy_sse2(block_of(p))); },
               [](uint8_t* p) {
                 uint32_t s = 0;
                 // One square fits an int, since 32768 squared is 2^30, but the sum of 64 may not
                 // fit 32 bits. Summing unsigned makes it wrap: a block filled with -32768 totals
                 // 2^36 and gives 0, and the kernels must wrap the same way.
                 for (int i = 0; i < 64; ++i) s += static_cast<uint32_t>(block_of(p)[i] * block_of(p)[i]);
                 put32(p + kResult, static_cast<int32_t>(s));
               },
               picture_fill(true)});
  k.push_back({"block_variance_8x8",
               [](uint8_t* p) { block_variance_8x8_plain(p + 3, kStride, reinterpret_cast<int32_t*>(p + kResult)); },
               [](uint8_t* p) { block_variance_8x8_sse2(p + 3, kStride, reinterpret_cast<int32_t*>(p + kResult)); },
               [](uint8_t* p) {
                 int64_t s = 0, s2 = 0;
                 for (int r = 0; r < 8; ++r)
                   for (int c = 0; c < 8; ++c) s += p[3 + r * kStride + c], s2 += p[3 + r * kStride + c] * p[3 + r * kStride + c];
                 // This is 64 * 64 times the variance, kept whole to avoid a division, and is 0
                 // for a flat block. With half the samples 0 and half 255 it is 133171200 -
                 // 66585600 = 66585600, well within 32 bits. The sample sum follows in the second
                 // word.
                 put32(p + kResult, static_cast<int32_t>(64 * s2 - s * s));
                 put32(p + kResult + 4, static_cast<int32_t>(s));
               },
               picture_fill(),
               [](uint8_t* p) { block_variance_8x8_avx2(p + 3, kStride, reinterpret_cast<int32_t*>(p + kResult)); }});
  // The doubled stride steps over every other line. Eight such rows reach 7 * 96 + 5 + 15 = 692,
  // still inside the picture area.
  for (int32_t stride : {kStride, 2 * kStride}) {
    // Two 8 x 8 blocks side by side, on lines `stride` apart (twice the line for field lines).
    const auto pair = [stride](block_variance_16x8_fn fn) {
      return [stride, fn](uint8_t* p) { fn(p + 5, stride, reinterpret_cast<int32_t(*)[2]>(p + kResult)); };
    };
    k.push_back({stride == kStride ? "block_variance_16x8" : "block_variance_16x8_field",
                 pair(block_variance_16x8_plain), pair(block_variance_16x8_sse2),
                 [stride](uint8_t* p) {
                   // Uses the 8x8 plain form as the model, so this entry relies on
                   // block_variance_8x8 passing its own check. Each block yields a pair of words,
                   // the scaled variance and then the sum, with the right-hand pair 8 bytes after
                   // the left.
                   for (int b = 0; b < 2; ++b) block_variance_8x8_plain(p + 5 + 8 * b, stride, reinterpret_cast<int32_t*>(p + kResult + 8 * b));
                 },
                 picture_fill(), pair(block_variance_16x8_avx2)});
  }
  for (int rows : {8, 16}) {
    const auto dev = [rows](block_deviation_16_fn fn) {
      return [rows, fn](uint8_t* p) {
        // The reference level is the last pixel of the area, beyond the rows being measured, so it
        // follows the fill's pattern without being one of the samples. The model must read the
        // same byte.
        const int v = p[kArea - 1];  // any 0..255
        fn(p + 5, kStride, rows, v, reinterpret_cast<int32_t*>(p + kResult), reinterpret_cast<int32_t*>(p + kResult + 4));
      };
    };
    k.push_back({rows == 8 ? "block_deviation_16_rows8" : "block_deviation_16_rows16", dev(block_deviation_16_plain),
                 dev(block_deviation_16_sse2),
                 [rows](uint8_t* p) {
                   const int v = p[kArea - 1];
                   int mx = 0, s = 0;
                   // The largest absolute difference goes to the first word and the sum of them to
                   // the second, the order in which the kernels receive their two output pointers.
                   for (int r = 0; r < rows; ++r)
                     for (int c = 0; c < 16; ++c) mx = std::max(mx, std::abs(p[5 + r * kStride + c] - v)), s += std::abs(p[5 + r * kStride + c] - v);
                   put32(p + kResult, mx);
                   put32(p + kResult + 4, s);
                 },
                 picture_fill()});
  }
  const auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  // The first range gives values from -301 to 300, around the clamping limits; the second covers
  // all of int16_t, where the arithmetic width matters.
  for (int range : {300, 32767}) {
    k.push_back({range == 300 ? "add_block" : "add_block_extremes",
                 [](uint8_t* p) { add_block_plain(p + 1, kStride, p + 8 * kStride + 9, kStride, block_of(p)); },
                 [](uint8_t* p) { add_block_sse2(p + 1, kStride, p + 8 * kStride + 9, kStride, block_of(p)); },
                 [clamp](uint8_t* p) {
                   // The sum is formed in int before clamping. 255 + 32767 = 33022 must become
                   // 255, whereas a wrapping 16-bit addition would turn it negative and store 0.
                   for (int r = 0; r < 8; ++r)
                     for (int c = 0; c < 8; ++c)
                       p[8 * kStride + 9 + r * kStride + c] = clamp(p[1 + r * kStride + c] + block_of(p)[8 * r + c]);
                 },
                 picture_fill(true, -range - 1, range),
                 [](uint8_t* p) { add_block_avx2(p + 1, kStride, p + 8 * kStride + 9, kStride, block_of(p)); }});
    k.push_back({range == 300 ? "put_block" : "put_block_extremes",
                 [](uint8_t* p) { put_block_plain(p + 7, kStride, block_of(p)); },
                 [](uint8_t* p) { put_block_sse2(p + 7, kStride, block_of(p)); },
                 [clamp](uint8_t* p) {
                   for (int r = 0; r < 8; ++r)
                     for (int c = 0; c < 8; ++c) p[7 + r * kStride + c] = clamp(block_of(p)[8 * r + c]);
                 },
                 picture_fill(true, -range - 1, range)});
  }
  k.push_back({"diff_block", [](uint8_t* p) { diff_block_plain(p + 2, kStride, p + 8 * kStride + 11, kStride, block_of(p)); },
               [](uint8_t* p) { diff_block_sse2(p + 2, kStride, p + 8 * kStride + 11, kStride, block_of(p)); },
               [](uint8_t* p) {
                 // The block is the second picture minus the first, so the order of the pointers
                 // sets the sign. Differences lie between -255 and 255.
                 for (int r = 0; r < 8; ++r)
                   for (int c = 0; c < 8; ++c)
                     block_of(p)[8 * r + c] = static_cast<int16_t>(p[8 * kStride + 11 + r * kStride + c] - p[2 + r * kStride + c]);
               },
               picture_fill(),
               [](uint8_t* p) { diff_block_avx2(p + 2, kStride, p + 8 * kStride + 11, kStride, block_of(p)); }});
  k.push_back({"get_block", [](uint8_t* p) { get_block_plain(p + 13, kStride, block_of(p)); },
               [](uint8_t* p) { get_block_sse2(p + 13, kStride, block_of(p)); },
               [](uint8_t* p) {
                 // Pixels are widened as unsigned values: 200 must arrive as 200, not as -56.
                 for (int r = 0; r < 8; ++r)
                   for (int c = 0; c < 8; ++c) block_of(p)[8 * r + c] = p[13 + r * kStride + c];
               },
               picture_fill()});
  return k;
}

// ---- Block-matching costs ------------------------------------------------------------------

// Area: reference picture (24 rows of kStride), current block at row 0 of a second picture,
// packed block, results.
constexpr size_t kRef = 0;
constexpr size_t kCur = 24 * kStride;
constexpr size_t kPacked = 2 * 24 * kStride;
constexpr size_t kCostResult = kPacked + 256;
constexpr size_t kCostSize = kCostResult + 64;
// Four planes of 544 bytes, each made of 17 lines of 32 bytes.
constexpr size_t kPlanes = 2176;

// The reference picture, the current picture and the packed block are filled in a single pass and
// so share a pattern. The result words are cleared last.
void cost_fill(random_source& rng, uint8_t* p, size_t) {
  const int shape = static_cast<int>(rng.next() % 6);
  fill_pixels(rng, shape, p, kPacked + 256);
  // A close match keeps sums low, so that an early exit comes late or not at all. With the
  // reference at offset 0 and no half-sample step, a row then costs at most 16 * 2 = 32.
  if (rng.chance(30)) {  // current block close to the reference
    for (size_t i = 0; i < 24 * kStride; ++i)
      p[kCur + i] = static_cast<uint8_t>(std::clamp(p[kRef + i] + rng.range(-2, 2), 0, 255));
  }
  std::fill(p + kCostResult, p + kCostSize, uint8_t{0});
}

// Interpolated reference sample, the rule as stated.
int interp(const uint8_t* r, int s, int hx, int hy) {
  const int a = r[0], b = r[hx], c = r[hy * s], d = r[hx + hy * s];
  if (hx && hy) return (a + b + c + d + 2) >> 2;
  if (hx || hy) return (a + (hx ? b : c) + 1) >> 1;
  return a;
}

// Costs over rows x 16 with an early exit after rows whose running sum reaches `limit`
// (limit <= 0 ... INT_MAX: none when `exit` is false).
int cost_model(const uint8_t* ref, const uint8_t* cur, int stride, int hx, int hy, int rows, bool squares, int limit,
               bool exit) {
  int sum = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 16; ++c) {
      const int d = interp(ref + r * stride + c, stride, hx, hy) - cur[r * stride + c];
      sum += squares ? d * d : std::abs(d);
    }
    // The test comes after a full row, so the value returned at an exit is a sum of whole rows and
    // may lie above the limit. A limit of 0 stops after the first row even when that row matches
    // perfectly.
    if (exit && sum >= limit) break;
  }
  return sum;
}

int bidir_model(const uint8_t* f, const uint8_t* b, const uint8_t* cur, int stride, int fhx, int fhy, int bhx, int bhy,
                int rows, bool squares) {
  int sum = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 16; ++c) {
      const int o = r * stride + c;
      // Each direction is interpolated and rounded first, then the two are averaged with rounding
      // up. Merging these steps would change results: predictions of 1 and 2 must give 2.
      const int d = ((interp(f + o, stride, fhx, fhy) + interp(b + o, stride, bhx, bhy) + 1) >> 1) - cur[o];
      sum += squares ? d * d : std::abs(d);
    }
  return sum;
}

int sparse_model(const uint8_t* ref, const uint8_t* cur, int stride, int rows, int limit) {
  // Rounds limit / 4 up, so comparing the unscaled sum with it is the same as comparing 4 * sum
  // with the limit. For a limit of 5 the threshold is 2: a sum of 1 (4 scaled) goes on, a sum of 2
  // (8 scaled) stops.
  const int t = (limit + 3) >> 2;
  int sum = 0;
  // Out of every four rows, the left 8 samples come from the first and the right 8 from the
  // second: 16 samples out of 64. The exit is tested once per group, and the final multiplication
  // by 4 brings the sum back to the scale of a full SAD.
  for (int r = 0; r < rows; r += 4) {
    for (int c = 0; c < 8; ++c) sum += std::abs(ref[r * stride + c] - cur[r * stride + c]);
    for (int c = 8; c < 16; ++c) sum += std::abs(ref[(r + 1) * stride + c] - cur[(r + 1) * stride + c]);
    if (sum >= t) break;
  }
  return 4 * sum;
}

// Mixes a limit that is never reached, one that stops at the first test, small ones that tend to
// stop part way, and arbitrary ones.
int32_t random_limit(random_source& rng) {
  switch (rng.next() % 4) {
    case 0: return 65535;
    case 1: return 0;
    case 2: return rng.range(1, 600);
    default: return rng.range(0, 65535);
  }
}

// One drawn set of parameters, shared by both sides of a comparison. Kernels take what they need
// from it: bhx and bhy serve only the two-reference costs, and the packed SADs derive their row
// count from ref_offset.
struct cost_case {
  int32_t rows, hx, hy, bhx, bhy, limit, ref_offset;
};

cost_case random_cost_case(random_source& rng, bool limit) {
  cost_case c{};
  c.rows = rng.chance(50) ? 16 : 8;
  c.hx = rng.range(0, 1), c.hy = rng.range(0, 1), c.bhx = rng.range(0, 1), c.bhy = rng.range(0, 1);
  // The largest SAD over 16 x 16 samples is 256 * 255 = 65280, so 65535 can never trigger an exit
  // and every form returns the full sum.
  c.limit = limit ? random_limit(rng) : 65535;
  // At offset 20, the 16 columns and the extra one for half-sample positions end at column 36,
  // inside the 48 of a line.
  c.ref_offset = rng.range(0, 20);  // any alignment
  return c;
}

// A cost kernel under test: returns its values into the result words.
using cost_fn = std::function<void(uint8_t*, const cost_case&)>;

// The limit flag decides whether random limits are drawn. It may be true only when both sides
// follow the same exit rule, because partial sums from different rules differ.
void check_costs(check_context& ctx, const cost_fn& expected, const cost_fn& actual, const char* what, bool limit) {
  for (int i = 0; i < 3000 * ctx.scale(); ++i) {
    const cost_case c = random_cost_case(ctx.rng, limit);
    // Both buffers get the same placement, which runs through sixteen offsets. Together with
    // ref_offset this varies the alignment of the reference, while the current block moves with
    // the buffer.
    guarded_buffer e(kCostSize, 16, static_cast<size_t>(i % 16)), a(kCostSize, 16, static_cast<size_t>(i % 16));
    cost_fill(ctx.rng, e.data(), kCostSize);
    a.copy_from(e);
    expected(e.data(), c);
    actual(a.data(), c);
    if (!ctx.compare(e, a, at(what, i) + " rows " + std::to_string(c.rows) + " h " + std::to_string(c.hx) +
                               std::to_string(c.hy) + " limit " + std::to_string(c.limit)))
      return;
  }
}

block_cost_args args_of(uint8_t* p, const cost_case& c, size_t block) {
  return block_cost_args{p + block, kStride, c.rows, c.limit};
}

void register_costs() {
  struct limit_kernel {
    const char* name;
    sad_limit_fn plain, sse2, wide;
    int32_t rows;
  };
  // The table lives only as long as this loop. The checks capture by value, which copies the whole
  // entry and not the reference to it, so they can run after registration has finished.
  for (const limit_kernel& k : {limit_kernel{"sad_16x8", sad_16x8_plain, sad_16x8_sse2, sad_16x8_avx2, 8},
                                limit_kernel{"sad_16x16", sad_16x16_plain, sad_16x16_sse2, sad_16x16_avx2, 16}}) {
    const int32_t rows = k.rows;
    const auto run = [rows](sad_limit_fn fn) {
      return [rows, fn](uint8_t* p, const cost_case& c0) {
        cost_case c = c0;
        // These kernels have a fixed height, so the drawn row count is replaced to keep the
        // arguments in line with the function and the model.
        c.rows = rows;
        const block_cost_args args = args_of(p, c, kCur);
        put32(p + kCostResult, fn(p + kRef + c.ref_offset, &args));
      };
    };
    const cost_fn model = [rows](uint8_t* p, const cost_case& c) {
      put32(p + kCostResult, cost_model(p + kRef + c.ref_offset, p + kCur, kStride, 0, 0, rows, false, c.limit, true));
    };
    register_check({"mpgvout.sad", k.name, "plain", always,
                    [=](check_context& ctx) { check_costs(ctx, model, run(k.plain), k.name, true); }, {}});
    register_check({"mpgvout.sad", k.name, "sse2", simd,
                    [=](check_context& ctx) { check_costs(ctx, run(k.plain), run(k.sse2), k.name, true); }, {}});
    register_check({"mpgvout.sad", k.name, "avx2", avx2,
                    [=](check_context& ctx) { check_costs(ctx, run(k.sse2), run(k.wide), k.name, true); }, {}});
  }
  // Quarter-sampled SADs exist in the SSE2 set only: checked against a model of their rule.
  for (int32_t rows : {8, 16}) {
    const sad_limit_fn fn = rows == 8 ? sad_sparse_16x8_sse2 : sad_sparse_16x16_sse2;
    const cost_fn run = [rows, fn](uint8_t* p, const cost_case& c0) {
      cost_case c = c0;
      c.rows = rows;
      const block_cost_args args = args_of(p, c, kCur);
      put32(p + kCostResult, fn(p + kRef + c.ref_offset, &args));
    };
    const cost_fn model = [rows](uint8_t* p, const cost_case& c) {
      put32(p + kCostResult, sparse_model(p + kRef + c.ref_offset, p + kCur, kStride, rows, c.limit));
    };
    const char* name = rows == 8 ? "sad_sparse_16x8" : "sad_sparse_16x16";
    register_check({"mpgvout.sad", name, "sse2", simd,
                    [=](check_context& ctx) { check_costs(ctx, model, run, name, true); }, {}});
  }
  {
    // sad_halfpel_16: the plain form exits early only at (0, 0); the SSE2 form at every
    // offset. Each against a model of its own rule; and both give the full SAD below the limit.
    const auto run = [](sad_halfpel_16_fn fn) {
      return [fn](uint8_t* p, const cost_case& c) {
        const block_cost_args args = args_of(p, c, kCur);
        put32(p + kCostResult, fn(p + kRef + c.ref_offset, c.hx, c.hy, &args));
      };
    };
    const auto model = [](bool exit_everywhere) {
      return [exit_everywhere](uint8_t* p, const cost_case& c) {
        const bool exit = exit_everywhere || (c.hx == 0 && c.hy == 0);
        put32(p + kCostResult,
              cost_model(p + kRef + c.ref_offset, p + kCur, kStride, c.hx, c.hy, c.rows, false, c.limit, exit));
      };
    };
    register_check({"mpgvout.sad", "sad_halfpel_16", "plain", always,
                    [=](check_context& ctx) { check_costs(ctx, model(false), run(sad_halfpel_16_plain), "sad_halfpel_16", true); },
                    {}});
    register_check({"mpgvout.sad", "sad_halfpel_16", "sse2", simd,
                    [=](check_context& ctx) {
                      // Two passes are needed. With limits, the plain and SSE2 forms may stop at
                      // different rows when an offset is set, so the SSE2 form is held to the
                      // model of its own exits; without them, it has to match the plain form
                      // exactly.
                      check_costs(ctx, model(true), run(sad_halfpel_16_sse2), "sad_halfpel_16 (own exit)", true);
                      check_costs(ctx, run(sad_halfpel_16_plain), run(sad_halfpel_16_sse2), "sad_halfpel_16 (no exit)", false);
                    },
                    {}});
    register_check({"mpgvout.sad", "sad_halfpel_16", "avx2", avx2,
                    [=](check_context& ctx) {
                      // Limits can be used here because the two forms share one exit rule, which
                      // makes the partial sums comparable too.
                      check_costs(ctx, run(sad_halfpel_16_sse2), run(sad_halfpel_16_avx2), "sad_halfpel_16", true);
                    },
                    {}});
  }
  {
    const auto run = [](sse_halfpel_16_fn fn) {
      return [fn](uint8_t* p, const cost_case& c) {
        put32(p + kCostResult, fn(p + kRef + c.ref_offset, p + kCur, kStride, c.hx, c.hy, c.rows));
      };
    };
    const cost_fn model = [](uint8_t* p, const cost_case& c) {
      // The limit of 0 is ignored because the exit is switched off; with it on, the sum would end
      // after one row.
      put32(p + kCostResult, cost_model(p + kRef + c.ref_offset, p + kCur, kStride, c.hx, c.hy, c.rows, true, 0, false));
    };
    register_check({"mpgvout.sad", "sse_halfpel_16", "plain", always,
                    [=](check_context& ctx) { check_costs(ctx, model, run(sse_halfpel_16_plain), "sse_halfpel_16", false); }, {}});
    register_check({"mpgvout.sad", "sse_halfpel_16", "sse2", simd,
                    [=](check_context& ctx) {
                      check_costs(ctx, run(sse_halfpel_16_plain), run(sse_halfpel_16_sse2), "sse_halfpel_16", false);
                    },
                    {}});
    register_check({"mpgvout.sad", "sse_halfpel_16", "avx2", avx2,
                    [=](check_context& ctx) {
                      check_costs(ctx, run(sse_halfpel_16_sse2), run(sse_halfpel_16_avx2), "sse_halfpel_16", false);
                    },
                    {}});
  }
  for (bool squares : {false, true}) {
    const bidir_16_fn plain = squares ? sse_bidir_16_plain : sad_bidir_16_plain;
    const bidir_16_fn sse2 = squares ? sse_bidir_16_sse2 : sad_bidir_16_sse2;
    const bidir_16_fn wide = squares ? sse_bidir_16_avx2 : sad_bidir_16_avx2;
    const char* name = squares ? "sse_bidir_16" : "sad_bidir_16";
    // Forward reference at the start of the reference picture, backward one 8 rows down.
    const auto run = [](bidir_16_fn fn) {
      return [fn](uint8_t* p, const cost_case& c) {
        // The backward block starts 7 rows down: 16 rows plus the extra line for a vertical
        // half-sample step end on row 23, the last of the picture. Its column offset runs opposite
        // to the forward one, so the two references take different alignments.
        put32(p + kCostResult, fn(p + kRef + c.ref_offset, p + kRef + 7 * kStride + (20 - c.ref_offset), p + kCur,
                                  kStride, c.hx, c.hy, c.bhx, c.bhy, c.rows));
      };
    };
    const cost_fn model = [squares](uint8_t* p, const cost_case& c) {
      put32(p + kCostResult, bidir_model(p + kRef + c.ref_offset, p + kRef + 7 * kStride + (20 - c.ref_offset), p + kCur,
                                         kStride, c.hx, c.hy, c.bhx, c.bhy, c.rows, squares));
    };
    register_check({"mpgvout.sad", name, "plain", always,
                    [=](check_context& ctx) { check_costs(ctx, model, run(plain), name, false); }, {}});
    register_check({"mpgvout.sad", name, "sse2", simd,
                    [=](check_context& ctx) { check_costs(ctx, run(plain), run(sse2), name, false); }, {}});
    register_check({"mpgvout.sad", name, "avx2", avx2,
                    [=](check_context& ctx) { check_costs(ctx, run(sse2), run(wide), name, false); }, {}});
  }
  {
    // Packed-block SADs: rows 4, 8, 12, 16.
    const auto run_packed = [](sad_packed_16_fn fn) {
      return [fn](uint8_t* p, const cost_case& c) {
        // An offset of 0 to 20 modulo 4 gives 4, 8, 12 or 16 rows. The stride in the arguments
        // belongs to the reference, as the packed block's own lines lie 16 bytes apart. The limit
        // is 0 while the model always sums every row, so a kernel that acted on the limit would
        // fail.
        block_cost_args args{p + kPacked, kStride, 4 * (1 + c.ref_offset % 4), 0};
        put32(p + kCostResult, fn(p + kRef + c.ref_offset, &args));
      };
    };
    const cost_fn packed_model = [](uint8_t* p, const cost_case& c) {
      int s = 0;
      for (int r = 0; r < 4 * (1 + c.ref_offset % 4); ++r)
        for (int x = 0; x < 16; ++x) s += std::abs(p[kRef + c.ref_offset + r * kStride + x] - p[kPacked + 16 * r + x]);
      put32(p + kCostResult, s);
    };
    register_check({"mpgvout.sad", "sad_packed_16", "plain", always,
                    [=](check_context& ctx) { check_costs(ctx, packed_model, run_packed(sad_packed_16_plain), "sad_packed_16", false); },
                    {}});
    register_check({"mpgvout.sad", "sad_packed_16", "sse2", simd,
                    [=](check_context& ctx) {
                      check_costs(ctx, run_packed(sad_packed_16_plain), run_packed(sad_packed_16_sse2), "sad_packed_16", false);
                    },
                    {}});
    register_check({"mpgvout.sad", "sad_packed_16", "avx2", avx2,
                    [=](check_context& ctx) {
                      check_costs(ctx, run_packed(sad_packed_16_sse2), run_packed(sad_packed_16_avx2), "sad_packed_16", false);
                    },
                    {}});
    const auto run_four = [](sad_four_positions_fn fn) {
      return [fn](uint8_t* p, const cost_case& c) {
        block_cost_args args{p + kPacked, kStride, c.rows, 0};
        // The kernel writes to a properly aligned local array, which is then copied as bytes to
        // the result words, whose address may have any alignment.
        int32_t out[4];
        fn(p + kRef + c.ref_offset, &args, out);
        std::memcpy(p + kCostResult, out, sizeof out);
      };
    };
    const cost_fn four_model = [](uint8_t* p, const cost_case& c) {
      // The whole-sample position itself, one to the right, one line down, and both: byte offsets
      // 0, 1, 48 and 49. The order fixes which result word each cost goes to.
      const int offsets[4] = {0, 1, kStride, kStride + 1};
      for (int k = 0; k < 4; ++k) {
        int s = 0;
        for (int r = 0; r < c.rows; ++r)
          for (int x = 0; x < 16; ++x)
            s += std::abs(p[kRef + c.ref_offset + offsets[k] + r * kStride + x] - p[kPacked + 16 * r + x]);
        put32(p + kCostResult + 4 * k, s);
      }
    };
    register_check({"mpgvout.sad", "sad_four_positions", "plain", always,
                    [=](check_context& ctx) { check_costs(ctx, four_model, run_four(sad_four_positions_plain), "sad_four_positions", false); },
                    {}});
    register_check({"mpgvout.sad", "sad_four_positions", "sse2", simd,
                    [=](check_context& ctx) {
                      check_costs(ctx, run_four(sad_four_positions_plain), run_four(sad_four_positions_sse2),
                                  "sad_four_positions", false);
                    },
                    {}});
    register_check({"mpgvout.sad", "sad_four_positions", "avx2", avx2,
                    [=](check_context& ctx) {
                      check_costs(ctx, run_four(sad_four_positions_sse2), run_four(sad_four_positions_avx2),
                                  "sad_four_positions", false);
                    },
                    {}});
  }
  {
    // Half-sample planes: reference in the picture, planes in a buffer of their own.
    const auto check_planes = [](check_context& ctx, halfpel_planes_fn expected_fn, halfpel_planes_fn actual_fn,
                                 bool model) {
      for (int i = 0; i < 400 * ctx.scale(); ++i) {
        const int rows = ctx.rng.chance(50) ? 16 : 8;
        const int offset = ctx.rng.range(0, 20);
        guarded_buffer ref(24 * kStride), e(kPlanes), a(kPlanes);
        fill_pixels(ctx.rng, i, ref.data(), 24 * kStride);
        // The marker stays in columns 17 to 31 of each line and, for 8 rows, in the unused lines
        // below, so a form that writes wider than the expected one fails.
        e.fill(0x33);
        a.fill(0x33);
        if (model) {
          const uint8_t* s = ref.data() + offset;
          // Each plane has one row and one column more than the block, 17 x 17 for 16 rows. Bit 0
          // of k is the horizontal half step and bit 1 the vertical: plane 0 is a plain copy and
          // plane 3 the four-sample average, starting at byte 1632.
          for (int r = 0; r <= rows; ++r)
            for (int c = 0; c <= 16; ++c)
              for (int k = 0; k < 4; ++k) e.data()[544 * k + 32 * r + c] = static_cast<uint8_t>(interp(s + r * kStride + c, kStride, k & 1, k >> 1));
        } else {
          expected_fn(ref.data() + offset, kStride, e.data(), rows);
        }
        actual_fn(ref.data() + offset, kStride, a.data(), rows);
        if (!ctx.compare(e, a, at("halfpel_planes", i))) return;
      }
    };
    register_check({"mpgvout.sad", "halfpel_planes", "plain", always,
                    [=](check_context& ctx) { check_planes(ctx, nullptr, halfpel_planes_plain, true); }, {}});
    register_check({"mpgvout.sad", "halfpel_planes", "sse2", simd,
                    [=](check_context& ctx) { check_planes(ctx, halfpel_planes_plain, halfpel_planes_sse2, false); }, {}});
    register_check({"mpgvout.sad", "halfpel_planes", "avx2", avx2,
                    [=](check_context& ctx) { check_planes(ctx, halfpel_planes_sse2, halfpel_planes_avx2, false); }, {}});
  }
}

void register_pixels() {
  register_check({"mpgvout.pixel", "frame_average_8x16", "plain", always,
                  [](check_context& ctx) { check_frame_average(ctx, frame_average_8x16_plain, true); }, {}});
  register_check({"mpgvout.pixel", "frame_average_8x16", "sse2", simd,
                  [](check_context& ctx) { check_frame_average(ctx, frame_average_8x16_sse2, false); }, {}});
  register_check({"mpgvout.pixel", "frame_average_8x16", "avx2", avx2,
                  [](check_context& ctx) { check_frame_average(ctx, frame_average_8x16_avx2, false); }, {}});
  for (const pixel_forms& k : pixel_kernels()) {
    register_check({"mpgvout.pixel", k.name, "plain", always,
                    [k](check_context& ctx) { compare_runs(ctx, kAreaSize, 600, k.fill, k.model, k.plain, k.name); }, {}});
    // The SSE2 form against the plain one, the AVX2 form (where there is one) against the SSE2 one.
    const auto wider = [&k](const char* form, bool (*usable)(), const run_fn& expected, const run_fn& actual) {
      register_check({"mpgvout.pixel", k.name, form, usable,
                      [k, expected, actual](check_context& ctx) {
                        // Unlike the plain check, this passes 8 as the buffer offset, to both
                        // areas alike.
                        compare_runs(ctx, kAreaSize, 600, k.fill, expected, actual, k.name, 8);
                      },
                      [k, actual]() -> std::function<void()> {
                        // The returned closure shares ownership of the buffer, so the area lives
                        // as long as any copy of it. The constant seed gives the forms of a kernel
                        // the same starting area, and repeated calls work on whatever the previous
                        // call left there.
                        auto buf = std::make_shared<guarded_buffer>(kAreaSize);
                        random_source rng(7);
                        k.fill(rng, buf->data(), kAreaSize);
                        return [buf, actual] { actual(buf->data()); };
                      }});
    };
    wider("sse2", simd, k.plain, k.sse2);
    // An empty function compares equal to nullptr, so kernels without an AVX2 form skip the second
    // registration.
    if (k.avx2 != nullptr) wider("avx2", avx2, k.sse2, k.avx2);
  }
}

void register_all() {
  register_pixels();
  register_costs();
}

}  // namespace

// register_all has internal linkage and is named nowhere else here, so a new group of checks must
// be called from it to be registered.
ZANDU_KERNELCHECK_REGISTER(register_all);
