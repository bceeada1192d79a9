// Kernel checks of the MPEG video encoder's transforms and quantisers:
//   mpgvout.transform  forward and inverse DCT: the SSE2 forms against the plain forms where
//                      the two agree and against a model of their saturating lanes everywhere;
//                      the two-block transform of residuals against that model per block
//                      (SSE2), and the AVX2 form against the SSE2 form;
//   mpgvout.quant      forward and inverse quantisers, MPEG-1 and MPEG-2 members: the plain
//                      forms against scalar models of the rules, the SSE2 forms against them.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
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

// Each check makes a random case, writes it into one buffer, copies that to a second, runs an
// expected and a tested form on the two copies and compares the whole buffers. Three registration
// functions feed the harness, and each entry pairs a predicate that gates it with a check, a
// benchmark factory or both. Scalar models anchor a chain: a plain or SSE2 form is held to a
// model, and a wider form to the one before it. Because the kernels work in place or write beside
// their input, the copy must be taken before either form runs.
bool always() { return true; }
bool simd() { return venc_simd_forms_usable(); }
bool avx2() { return venc_avx2_forms_usable(); }

// Labels a failure with the case number, which also selects the input shape in several of the
// loops below.
std::string at(const char* what, int i) { return std::string(what) + " case " + std::to_string(i); }

// Pixel blocks (intra) or residual blocks of several shapes.
void fill_samples(random_source& rng, int shape, int16_t* b, bool residual) {
  // Pixels span 0..255 and residuals -255..255, so the extremes in the shapes below depend on the
  // kind of block.
  const int lo = residual ? -255 : 0, hi = 255;
  // The remainder lets callers pass a running case number: case 8 gives shape 2, a constant block.
  switch (shape % 6) {
    case 0: for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(rng.range(lo, hi)); break;
    case 1: for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(rng.chance(50) ? lo : hi); break;
    case 2: std::fill(b, b + 64, static_cast<int16_t>(rng.range(lo, hi))); break;
    case 3: {
      // The base stops 20 short of hi, so that adding up to 20 below cannot pass 255.
      const int base = rng.range(lo, hi - 20);
      for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(base + rng.range(0, 20));
      break;
    }
    case 4:  // the sign pattern of one basis function at full swing
    {
      const int u = rng.range(0, 7), v = rng.range(0, 7);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          // Each term counts steps along one axis and the parity of their sum picks the sign. With
          // u = v = 0 a term turns from 0 to 1 at index 4, so two opposite quadrants get hi and
          // the other two lo.
          const bool neg = (((x * (2 * u + 1) + 4) / 8) + ((y * (2 * v + 1) + 4) / 8)) & 1;
          b[8 * y + x] = static_cast<int16_t>(neg ? lo : hi);
        }
      break;
    }
    default: for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(rng.range(lo / 2, hi / 2)); break;
  }
}

using block_fn = void (*)(int16_t*);

// Runs both forms on copies of blocks made by `fill`.
template <class Fill>
void compare_blocks(check_context& ctx, int cases, Fill fill, block_fn expected, block_fn actual, const char* what) {
  // 128 bytes hold the 64 coefficients of 16 bits. Both buffers are reused by every case, so a
  // fill has to write the whole block or clear it first.
  guarded_buffer e(128, 16, 8), a(128, 16, 8);
  for (int i = 0; i < cases * ctx.scale(); ++i) {
    // The case number goes in as the shape, so consecutive cases cycle through the shapes of the
    // fill.
    fill(ctx.rng, i, e.as<int16_t>());
    a.copy_from(e);
    expected(e.as<int16_t>());
    actual(a.as<int16_t>());
    // Stops at the first mismatch, so one broken kernel gives one report and not thousands.
    if (!ctx.compare(e, a, at(what, i))) return;
  }
}

void register_transforms() {
  // Forward DCT: pixel blocks and moderate residuals stay inside 16 bits (both forms agree);
  // full-swing residuals may overflow, where the SSE2 lanes saturate.
  const auto pixels = [](random_source& rng, int i, int16_t* b) { fill_samples(rng, i, b, false); };
  // Halving brings residuals from -255..255 down to -127..127, which is the range where the plain
  // form can serve as the reference.
  const auto moderate = [](random_source& rng, int i, int16_t* b) {
    fill_samples(rng, i, b, true);
    for (int k = 0; k < 64; ++k) b[k] = static_cast<int16_t>(b[k] / 2);
  };
  const auto residuals = [](random_source& rng, int i, int16_t* b) { fill_samples(rng, i, b, true); };
  // The captures are by value: the check holds its own copies of the fill lambdas and does not
  // depend on this function's locals.
  register_check({"mpgvout.transform", "fdct", "sse2", simd,
                  [=](check_context& ctx) {
                    compare_blocks(ctx, 3000, pixels, fdct_plain, fdct_sse2, "fdct pixels");
                    compare_blocks(ctx, 3000, moderate, fdct_plain, fdct_sse2, "fdct residuals");
                    // Full-swing residuals are compared with the saturating model, because the
                    // plain form need not agree with the SSE2 lanes once a sum leaves 16 bits.
                    compare_blocks(ctx, 3000, residuals, fdct_saturating_model, fdct_sse2, "fdct saturating");
                  },
                  [] {
                    auto b = std::make_shared<std::array<int16_t, 64>>();
                    return std::function<void()>([b] {
                      // The transform overwrites its input, so the block is refilled on each run.
                      // Otherwise every run after the first would transform the previous output.
                      for (int i = 0; i < 64; ++i) (*b)[i] = static_cast<int16_t>(i * 3);
                      fdct_sse2(b->data());
                    });
                  }});
  // The check slot is empty here and the entry carries a benchmark. The plain form is exercised as
  // the expected side of the SSE2 entry above.
  register_check({"mpgvout.transform", "fdct", "plain", always, {}, [] {
                    auto b = std::make_shared<std::array<int16_t, 64>>();
                    return std::function<void()>([b] {
                      for (int i = 0; i < 64; ++i) (*b)[i] = static_cast<int16_t>(i * 3);
                      fdct_plain(b->data());
                    });
                  }});

  // Inverse DCT: coefficients of the IEEE 1180 ranges keep the row results in 16 bits; the
  // full range -2048..2047 may leave them, where the SSE2 pack saturates.
  const auto coefficients = [](int lo, int hi) {
    // The limits are captured by value because the returned fill outlives the call that made it.
    return [lo, hi](random_source& rng, int i, int16_t* b) {
      // Three of the five shapes write just part of the block, and the buffer still holds the
      // previous case's output, so it is cleared first.
      std::fill(b, b + 64, int16_t{0});
      switch (i % 5) {
        case 0: for (int k = 0; k < 64; ++k) b[k] = static_cast<int16_t>(rng.range(lo, hi)); break;
        case 1: for (int k = 0; k < 64; ++k) b[k] = static_cast<int16_t>(rng.chance(50) ? lo : hi); break;
        // Positions may repeat, so a draw of six can leave fewer than six nonzero coefficients.
        case 2: for (int n = rng.range(1, 6); n > 0; --n) b[rng.range(0, 63)] = static_cast<int16_t>(rng.range(lo, hi)); break;
        case 3: b[0] = static_cast<int16_t>(rng.range(lo, hi)); break;
        // Fills the 4x4 corner of lowest frequencies: k = 13 gives row 3, column 1, which is index
        // 25.
        default: for (int k = 0; k < 16; ++k) b[8 * (k / 4) + k % 4] = static_cast<int16_t>(rng.range(lo, hi)); break;
      }
    };
  };
  register_check({"mpgvout.transform", "idct", "sse2", simd,
                  [=](check_context& ctx) {
                    compare_blocks(ctx, 3000, coefficients(-300, 300), idct_plain, idct_sse2, "idct");
                    // The same SSE2 form is run again over the wide range, now against the model
                    // that saturates the row results as its pack does.
                    compare_blocks(ctx, 3000, coefficients(-2048, 2047), idct_saturating_model, idct_sse2, "idct saturating");
                  },
                  [] {
                    auto b = std::make_shared<std::array<int16_t, 64>>();
                    return std::function<void()>([b] {
                      // Gives values from -100 to 99, rewritten on each run because the inverse
                      // transform also works in place.
                      for (int i = 0; i < 64; ++i) (*b)[i] = static_cast<int16_t>((i * 37) % 200 - 100);
                      idct_sse2(b->data());
                    });
                  }});
  register_check({"mpgvout.transform", "idct", "plain", always, {}, [] {
                    auto b = std::make_shared<std::array<int16_t, 64>>();
                    return std::function<void()>([b] {
                      for (int i = 0; i < 64; ++i) (*b)[i] = static_cast<int16_t>((i * 37) % 200 - 100);
                      idct_plain(b->data());
                    });
                  }});
}

// ---- Two-block forward DCT of residuals ------------------------------------------------------

// Area: a prediction and a source picture of 24 rows, then the two output blocks. Each case
// places the two blocks anywhere (apart, side by side or overlapping) at random strides; a
// prediction stride of 0 reads one row of zeros, as intra blocks do.
constexpr int32_t kPairPicture = 24 * 96;
// The layout in bytes is prediction at 0..2303, source at 2304..4607 and outputs at 4608..4863.
// The last 256 bytes are two blocks of 64 16-bit coefficients.
constexpr size_t kPairOut = 2 * kPairPicture;
constexpr size_t kPairSize = kPairOut + 256;

// Offsets count bytes from the start of their own picture, and the two blocks of a pair share one
// stride per picture.
struct pair_case {
  int32_t pred_a, pred_b, pred_stride, src_a, src_b, src_stride;
};

pair_case random_pair_case(random_source& rng) {
  const int32_t strides[] = {0, 8, 16, 32, 48, 96};
  pair_case c{};
  c.pred_stride = strides[rng.range(0, 5)];
  c.src_stride = rng.chance(50) ? 48 : 96;
  // With stride 0 all eight rows read the same 8 bytes, the last ones of the prediction picture
  // (2296..2303), and both blocks share them. Otherwise the offsets stay small: the furthest
  // source read is 48 + 7 x 96 + 7 = 727, well inside the 2304 bytes.
  c.pred_a = c.pred_stride == 0 ? kPairPicture - 8 : rng.range(0, 40);
  c.pred_b = c.pred_stride == 0 ? c.pred_a : rng.range(0, 40);
  c.src_a = rng.range(0, 40);
  // Half of the cases put the second block directly to the right of the first, and the others may
  // make them overlap.
  c.src_b = rng.chance(50) ? c.src_a + 8 : rng.range(0, 40);
  return c;
}

using pair_fn = void (*)(const uint8_t*, const uint8_t*, int32_t, const uint8_t*, const uint8_t*, int32_t, int16_t*,
                         int16_t*);

// Turns a case into pointers in one area of kPairSize bytes. The outputs are written as int16_t,
// so the area has to start at an even address.
void run_pair(pair_fn fn, uint8_t* p, const pair_case& c) {
  const uint8_t* src = p + kPairPicture;
  auto* out = reinterpret_cast<int16_t*>(p + kPairOut);
  fn(p + c.pred_a, p + c.pred_b, c.pred_stride, src + c.src_a, src + c.src_b, c.src_stride, out, out + 64);
}

// The SSE2 lanes' arithmetic on each block: the residual, then the saturating transform.
void diff_fdct_pair_model(const uint8_t* pa, const uint8_t* pb, int32_t ps, const uint8_t* sa, const uint8_t* sb,
                          int32_t ss, int16_t* oa, int16_t* ob) {
  // The residual goes straight into the output block, and the transform then works on it in place,
  // so the two differences must come before the transforms.
  diff_block_plain(pa, ps, sa, ss, oa);
  diff_block_plain(pb, ps, sb, ss, ob);
  fdct_saturating_model(oa);
  fdct_saturating_model(ob);
}

// The whole area is compared, pictures included, so a form that writes outside its two output
// blocks is caught as well.
void check_pairs(check_context& ctx, pair_fn expected, pair_fn actual, const char* what) {
  for (int i = 0; i < 2000 * ctx.scale(); ++i) {
    const pair_case c = random_pair_case(ctx.rng);
    // Both buffers get the same offset, which steps through 0, 2, ..., 14. It varies the alignment
    // while keeping the 16-bit outputs on even addresses.
    guarded_buffer e(kPairSize, 16, static_cast<size_t>(2 * (i % 8))), a(kPairSize, 16, static_cast<size_t>(2 * (i % 8)));
    uint8_t* p = e.data();
    switch (i % 4) {
      case 0: for (int32_t k = 0; k < 2 * kPairPicture; ++k) p[k] = ctx.rng.byte(); break;
      case 1:  // full swing: residuals of +-255 that overflow the transform's sums
        for (int32_t k = 0; k < 2 * kPairPicture; ++k) p[k] = ctx.rng.chance(50) ? 0 : 255;
        break;
      case 2:  // smooth areas
        for (int32_t k = 0; k < 2 * kPairPicture; ++k) p[k] = static_cast<uint8_t>(100 + ctx.rng.range(0, 40));
        break;
      default:  // the sign pattern of one basis function at full swing, over a flat prediction
      {
        const int u = ctx.rng.range(0, 7), v = ctx.rng.range(0, 7);
        // Against a flat 128 the source values 0 and 255 differ by 128 and 127. With stride 0 the
        // shared row is zeroed further down, and the differences become 0 and 255.
        for (int32_t k = 0; k < kPairPicture; ++k) p[k] = 128;
        for (int32_t k = 0; k < kPairPicture; ++k) {
          // The pattern is laid out for rows of 96 samples. At a source stride of 96 successive
          // block rows step through y, while at 48 two block rows fall into one picture row.
          const int x = k % 8, y = (k / 96) % 8;
          const bool neg = (((x * (2 * u + 1) + 4) / 8) + ((y * (2 * v + 1) + 4) / 8)) & 1;
          p[kPairPicture + k] = neg ? 0 : 255;
        }
        break;
      }
    }
    // This has to follow the switch, whose fills cover the whole prediction picture and would
    // overwrite the zero row.
    if (c.pred_stride == 0) std::fill(p + c.pred_a, p + c.pred_a + 8, uint8_t{0});
    // A known value in both outputs makes a coefficient that one form leaves unwritten stand out
    // from the one the other form wrote.
    std::fill(p + kPairOut, p + kPairSize, uint8_t{0x5A});
    a.copy_from(e);
    run_pair(expected, e.data(), c);
    run_pair(actual, a.data(), c);
    if (!ctx.compare(e, a, at(what, i) + " strides " + std::to_string(c.pred_stride) + "/" + std::to_string(c.src_stride)))
      return;
  }
}

void register_pairs() {
  register_check({"mpgvout.transform", "diff_fdct_pair", "plain", always,
                  [](check_context& ctx) {
                    // Residuals of half swing keep the plain sums inside 16 bits, where wrapping
                    // and saturating agree.
                    for (int i = 0; i < 1000 * ctx.scale(); ++i) {
                      guarded_buffer e(kPairSize), a(kPairSize);
                      // Samples lie in 64..191, so a difference is at most 127 in size.
                      for (int32_t k = 0; k < 2 * kPairPicture; ++k)
                        e.data()[k] = static_cast<uint8_t>(64 + ctx.rng.range(0, 127));
                      a.copy_from(e);
                      const pair_case c = random_pair_case(ctx.rng);
                      // The shared row takes 64 here instead of 0: against zeros the differences
                      // would reach 191 and leave the half swing. The copy was already taken, so
                      // both buffers need the change.
                      if (c.pred_stride == 0) {
                        std::fill(e.data() + c.pred_a, e.data() + c.pred_a + 8, uint8_t{64});
                        std::fill(a.data() + c.pred_a, a.data() + c.pred_a + 8, uint8_t{64});
                      }
                      run_pair(diff_fdct_pair_model, e.data(), c);
                      run_pair(diff_fdct_pair_plain, a.data(), c);
                      if (!ctx.compare(e, a, at("diff_fdct_pair plain", i))) return;
                    }
                  },
                  {}});
  register_check({"mpgvout.transform", "diff_fdct_pair", "sse2", simd,
                  [](check_context& ctx) { check_pairs(ctx, diff_fdct_pair_model, diff_fdct_pair_sse2, "diff_fdct_pair"); },
                  {}});
  // The AVX2 form is held to the SSE2 form, which the entry above holds to the model, so a failure
  // here points at the wide form alone if that entry passes.
  register_check({"mpgvout.transform", "diff_fdct_pair", "avx2", avx2,
                  [](check_context& ctx) { check_pairs(ctx, diff_fdct_pair_sse2, diff_fdct_pair_avx2, "diff_fdct_pair"); },
                  [] {
                    auto buf = std::make_shared<std::vector<uint8_t>>(kPairSize);
                    for (size_t k = 0; k < buf->size(); ++k) (*buf)[k] = static_cast<uint8_t>(k * 7);
                    return std::function<void()>([buf] {
                      // Describes two side-by-side blocks at strides 16 and 48. The pictures lie
                      // apart from the outputs, so unlike the in-place transforms this needs no
                      // refill between runs.
                      run_pair(diff_fdct_pair_avx2, buf->data(), pair_case{0, 8, 16, 0, 8, 48});
                    });
                  }});
}

// ---- Quantisers ---------------------------------------------------------------------------

constexpr uint16_t kDefaultIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                        19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                        22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                        26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// A matrix by kind: 0 default intra, 1 flat 16, 2 all 1, 3 all 255, 4 random 1..255.
std::array<uint16_t, 64> make_matrix(random_source& rng, int kind) {
  std::array<uint16_t, 64> m{};
  for (int j = 0; j < 64; ++j) {
    switch (kind) {
      case 0: m[j] = kDefaultIntra[j]; break;
      case 1: m[j] = 16; break;
      case 2: m[j] = 1; break;
      case 3: m[j] = 255; break;
      // Random entries start at 1, so no kind of matrix holds a zero.
      default: m[j] = static_cast<uint16_t>(rng.range(1, 255)); break;
    }
  }
  return m;
}

// Gives 1, 0 or -1 without a branch.
int sign_of(int v) { return (v > 0) - (v < 0); }

// Non-linear quantiser_scale for each code, and the code of a value by the nearest-below rule
// of the scale-to-code map.
constexpr int kNonLinear[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// Model of the forward quantiser, written from the rules.
int quantise_model(const venc_quant_tables& t, int n, int qst, int p, int16_t* const* blocks, bool intra, int q,
                   bool mpeg2) {
  // The scale is worked out here from q rather than taken from quant_table_index, so an error in
  // that mapping shows up as a mismatch.
  int scale;
  if (qst) {
    scale = kNonLinear[nonlinear_quant_code(q)];
  } else {
    // The linear type drops the low bit and never goes below 2: q = 7 gives 6, and q = 1 gives 2.
    scale = std::max(2, 2 * (q >> 1));
  }
  // Finds the table row for the scale. The search has no end test, so the scale must be present in
  // quant_scale_list.
  int i = 0;
  while (quant_scale_list[i] != scale) ++i;
  const int limit = mpeg2 ? 2047 : 255;
  int cbp = 0;
  for (int k = 0; k < n; ++k) {
    int16_t* b = blocks[k];
    // Saved before the loop, which quantises b[0] like any other coefficient and overwrites it.
    const int dc = b[0];
    bool coded = false;
    for (int j = 0; j < 64; ++j) {
      // The biased value is narrowed to 16 bits and may wrap for inputs near the limits. The
      // magnitude is taken in int, where 32768 fits.
      const int16_t x = static_cast<int16_t>(b[j] + quant_bias[j]);
      const int64_t m = std::abs(int{x});
      // Division by a 16-bit reciprocal. With a flat matrix of 16 and scale 2 the non-intra
      // reciprocal is 2048, so 100 gives 204800 >> 16 = 3, the whole part of 100 / 32. Intra adds
      // a rounding term first.
      int64_t level = intra ? ((m + t.quant_round_intra[i][j]) * t.quant_recip_intra[i][j]) >> 16
                            : (m * t.quant_recip_non_intra[i][j]) >> 16;
      // Limits the magnitude before the sign returns, so the range is symmetric: -255..255 for
      // MPEG-1 and -2047..2047 for MPEG-2.
      level = std::min<int64_t>(level, limit);
      coded |= level != 0;
      b[j] = static_cast<int16_t>(x < 0 ? -level : level);
    }
    // Intra DC replaces the loop's result and depends on neither matrix nor scale. At p = 0 a dc
    // of 16384 gives 128; each step of p shifts one bit less, so at p = 3 it gives 1024.
    if (intra) b[0] = static_cast<int16_t>((dc * 4096 + (4095 << p)) >> (19 - p));
    // The first block takes the highest bit: with n = 6, block 0 sets 0x20 and block 5 sets 1.
    // Intra blocks set no bit, so the result is then 0.
    if (!intra && coded) cbp |= 1 << (n - 1 - k);
  }
  return cbp;
}

struct quant_case {
  int n, qst, p, q;
  bool intra;
  std::array<uint16_t, 64> intra_matrix, non_intra_matrix;
};

quant_case random_quant_case(random_source& rng, int i) {
  quant_case c{};
  const int ns[3] = {6, 8, 12};
  c.n = ns[rng.range(0, 2)];
  c.qst = rng.range(0, 1);
  c.p = rng.range(0, 3);
  c.q = c.qst ? rng.range(1, 112) : rng.range(2, 62);
  // Every seventh case pins q to an end of its range, which random draws would hit rarely.
  if (i % 7 == 0) c.q = c.qst ? (rng.chance(50) ? 1 : 112) : (rng.chance(50) ? 2 : 62);
  c.intra = rng.chance(50);
  // The two kinds run through all 25 pairings in 25 cases: case 7 uses kind 2 for intra and kind 1
  // for non-intra.
  c.intra_matrix = make_matrix(rng, i % 5);
  c.non_intra_matrix = make_matrix(rng, (i / 5) % 5);
  return c;
}

// Twelve blocks: transformed pixel or residual blocks, or random coefficients of any size.
void fill_quant_blocks(random_source& rng, int16_t* blocks, bool intra) {
  // All twelve blocks are filled even when a case uses 6 or 8, so a write past the requested count
  // shows up in the comparison.
  for (int k = 0; k < 12; ++k) {
    int16_t* b = blocks + 64 * k;
    if (rng.chance(70)) {
      fill_samples(rng, static_cast<int>(rng.next() % 6), b, !intra);
      fdct_plain(b);
    } else {
      // The larger range covers every 16-bit value, -32768 included, whose magnitude does not fit
      // in 16 signed bits.
      const int range = rng.chance(50) ? 32767 : 2000;
      for (int j = 0; j < 64; ++j) b[j] = static_cast<int16_t>(rng.range(-range - 1, range));
      // Leaves some blocks empty, so that clear bits in the coded pattern are tested too.
      if (rng.chance(30)) std::fill(b, b + 64, int16_t{0});
    }
  }
}

// `tested` against the model, or against `reference` (null: the plain form).
void check_quantise(check_context& ctx, quantise_fn tested, bool mpeg2, bool against_model,
                    quantise_fn reference = nullptr) {
  if (reference == nullptr) reference = mpeg2 ? venc_quantise_mpeg2 : venc_quantise_mpeg1;
  auto tables = std::make_unique<venc_quant_tables>();
  for (int i = 0; i < 2500 * ctx.scale(); ++i) {
    const quant_case c = random_quant_case(ctx.rng, i);
    // The tables are rebuilt from the case's matrices each time, and both forms then read the same
    // ones.
    build_quant_tables(tables.get(), c.intra_matrix.data(), c.non_intra_matrix.data());
    guarded_buffer e(12 * 128, 16, 8), a(12 * 128, 16, 8), results(8);
    fill_quant_blocks(ctx.rng, e.as<int16_t>(), c.intra);
    a.copy_from(e);
    int16_t* eb[12];
    int16_t* ab[12];
    for (int k = 0; k < 12; ++k) eb[k] = e.as<int16_t>() + 64 * k, ab[k] = a.as<int16_t>() + 64 * k;
    const quantise_context qc{c.n, c.qst, c.p, tables.get()};
    const int expected = against_model ? quantise_model(*tables, c.n, c.qst, c.p, eb, c.intra, c.q, mpeg2)
                                       : reference(&qc, eb, c.intra, c.q);
    const int actual = tested(&qc, ab, c.intra ? 1 : 0, c.q);
    const std::string what = at("quantise", i) + " n " + std::to_string(c.n) + " qst " + std::to_string(c.qst) +
                             " q " + std::to_string(c.q) + (c.intra ? " intra" : " non-intra");
    // The returned pattern is checked apart from the coefficients, because it is not stored in the
    // compared buffers.
    if (expected != actual) return ctx.fail(what + ": pattern " + std::to_string(actual) + ", expected " + std::to_string(expected));
    if (!ctx.compare(e, a, what)) return;
  }
}

// Models of the inverse quantisers, written from the reconstruction rules.
void iquant_model(int16_t* b, const uint16_t* w, int q, bool intra, int p, bool mpeg2) {
  int sum = 0;
  for (int j = 0; j < 64; ++j) {
    const int64_t l = b[j];
    // The product is narrowed to 16 bits. With weights up to 255 and q up to 112 it reaches 28560,
    // so it fits.
    const int64_t m = static_cast<int16_t>(w[j] * q);
    int64_t v;
    if (intra && j == 0) {
      // DC skips the matrix and is scaled by 8 at p = 0 down to 1 at p = 3. It still counts
      // towards the sum used for the parity step.
      b[0] = static_cast<int16_t>(l * (1 << (3 - p)));
      sum += b[0];
      continue;
    }
    if (l == 0) {
      v = 0;
    } else {
      // Division truncates toward zero. Non-intra adds the sign to twice the level: level -1 with
      // m = 32 gives -3 x 32 / 32 = -3.
      v = intra ? (l * m) / 16 : ((2 * l + sign_of(static_cast<int>(l))) * m) / 32;
      // MPEG-1 moves even results one step toward zero: intra level 5 with m = 32 gives 10, then
      // 9. This comes before the clamp, so a saturated -2048 stays even.
      if (!mpeg2 && v != 0 && v % 2 == 0) v -= v > 0 ? 1 : -1;
    }
    b[j] = static_cast<int16_t>(std::clamp<int64_t>(v, -2048, 2047));
    sum += b[j];
  }
  // MPEG-2 flips the lowest bit of the last coefficient when the clamped values add up to an even
  // number. An all-zero block therefore ends with 1 at index 63.
  if (mpeg2 && sum % 2 == 0) b[63] = static_cast<int16_t>(b[63] ^ 1);
}

// Intra and non-intra signatures differ, since intra also takes p, so the two travel as a pair.
struct iquant_forms {
  iquant_intra_fn intra;
  iquant_non_intra_fn non_intra;
};

void check_iquant(check_context& ctx, const iquant_forms& tested, const iquant_forms* reference, bool mpeg2) {
  for (int i = 0; i < 3000 * ctx.scale(); ++i) {
    const bool intra = ctx.rng.chance(50);
    // Blocks beyond the count must come back unchanged, as the comparison covers all twelve.
    const int count = ctx.rng.range(1, 12);
    const int p = mpeg2 ? ctx.rng.range(0, 3) : 0;
    // MPEG-1 streams pass twice quantizer_scale.
    const int q = mpeg2 ? ctx.rng.range(1, 112) : 2 * ctx.rng.range(1, 31);
    const std::array<uint16_t, 64> w = make_matrix(ctx.rng, i % 5);
    guarded_buffer e(12 * 128, 16, 8), a(12 * 128, 16, 8);
    int16_t* levels = e.as<int16_t>();
    // A quarter of the cases use every 16-bit level and another quarter about the 12-bit range.
    // The rest stay small, so that many results escape the clamp.
    const int range = (i % 4 == 0) ? 32767 : (i % 4 == 1 ? 2047 : (mpeg2 ? 300 : 255));
    for (int k = 0; k < 12 * 64; ++k)
      levels[k] = ctx.rng.chance(60) ? 0 : static_cast<int16_t>(ctx.rng.range(-range - 1, range));
    a.copy_from(e);
    int16_t* eb[12];
    int16_t* ab[12];
    for (int k = 0; k < 12; ++k) eb[k] = e.as<int16_t>() + 64 * k, ab[k] = a.as<int16_t>() + 64 * k;
    // Without a reference the model supplies the expected blocks, one at a time.
    if (reference != nullptr) {
      if (intra) reference->intra(eb, count, p, w.data(), q);
      else reference->non_intra(eb, count, w.data(), q);
    } else {
      for (int k = 0; k < count; ++k) iquant_model(eb[k], w.data(), q, intra, p, mpeg2);
    }
    if (intra) tested.intra(ab, count, p, w.data(), q);
    else tested.non_intra(ab, count, w.data(), q);
    if (!ctx.compare(e, a, at(intra ? "iquant_intra" : "iquant_non_intra", i) + " q " + std::to_string(q))) return;
  }
}

void register_quantisers() {
  for (bool mpeg2 : {false, true}) {
    const std::string suffix = mpeg2 ? "_mpeg2" : "_mpeg1";
    const quantise_fn plain = mpeg2 ? venc_quantise_mpeg2 : venc_quantise_mpeg1;
    const quantise_fn sse2 = mpeg2 ? quantise_mpeg2_sse2 : quantise_mpeg1_sse2;
    const quantise_fn wide = mpeg2 ? quantise_mpeg2_avx2 : quantise_mpeg1_avx2;
    // Three layers: the outer call picks the kernel, the middle one builds tables and blocks once,
    // and the innermost is the body run for timing.
    const auto bench = [](quantise_fn fn) {
      return [fn]() -> std::function<void()> {
        auto tables = std::make_shared<venc_quant_tables>();
        // Kind 1 is the flat matrix and draws nothing from the generator. The temporary array
        // lives until the end of this statement, long enough for the build to read it.
        build_quant_tables(tables.get(), kDefaultIntra, make_matrix(*std::make_unique<random_source>(1), 1).data());
        auto blocks = std::make_shared<std::array<int16_t, 6 * 64>>();
        return [fn, tables, blocks] {
          // Quantising works in place, so the coefficients, from -2000 to 1999, are written again
          // on every run.
          for (int k = 0; k < 6 * 64; ++k) (*blocks)[k] = static_cast<int16_t>((k * 131) % 4000 - 2000);
          int16_t* b[6];
          for (int k = 0; k < 6; ++k) b[k] = blocks->data() + 64 * k;
          const quantise_context qc{6, 0, 0, tables.get()};
          fn(&qc, b, 0, 8);
        };
      };
    };
    register_check({"mpgvout.quant", "quantise" + suffix, "plain", always,
                    [=](check_context& ctx) { check_quantise(ctx, plain, mpeg2, true); }, bench(plain)});
    register_check({"mpgvout.quant", "quantise" + suffix, "sse2", simd,
                    [=](check_context& ctx) { check_quantise(ctx, sse2, mpeg2, false); }, bench(sse2)});
    // Passes the SSE2 form as the reference, in place of the default plain form.
    register_check({"mpgvout.quant", "quantise" + suffix, "avx2", avx2,
                    [=](check_context& ctx) { check_quantise(ctx, wide, mpeg2, false, sse2); }, bench(wide)});

    // The pairs are chosen per stream type and captured by value. The plain pair is tested against
    // the model and then serves as the reference for the SSE2 pair.
    const iquant_forms plain_i = mpeg2 ? iquant_forms{iquant_intra_mpeg2_plain, iquant_non_intra_mpeg2_plain}
                                       : iquant_forms{iquant_intra_mpeg1_plain, iquant_non_intra_mpeg1_plain};
    const iquant_forms sse2_i = mpeg2 ? iquant_forms{iquant_intra_mpeg2_sse2, iquant_non_intra_mpeg2_sse2}
                                      : iquant_forms{iquant_intra_mpeg1_sse2, iquant_non_intra_mpeg1_sse2};
    register_check({"mpgvout.quant", "iquant" + suffix, "plain", always,
                    [=](check_context& ctx) { check_iquant(ctx, plain_i, nullptr, mpeg2); }, {}});
    register_check({"mpgvout.quant", "iquant" + suffix, "sse2", simd,
                    [=](check_context& ctx) { check_iquant(ctx, sse2_i, &plain_i, mpeg2); }, {}});
  }
}

void register_all() {
  register_transforms();
  register_pairs();
  register_quantisers();
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_all);
