// Kernel checks of the AVC decoder, registered in the toolkit's harness. Every SIMD form is
// compared byte for byte with its tier's plain form on guarded buffers:
//   avcdec.transform  the MMX tier's transforms and adds (16-bit wrap-around), the
//                     integer-SSE DC-only forms and the two fused into one pass (SSE2 and
//                     AVX2), over the whole 16-bit range;
//   avcdec.luma       the integer-SSE luma put and average tables (SSE2, AVX2 16 wide), every
//                     position and height;
//   avcdec.chroma     the integer-SSE chroma tables (SSE2 and AVX2), every dx, dy and height;
//   avcdec.weighted   the integer-SSE weighting (16-bit saturation; SSE2 and AVX2), weights
//                     within and far beyond the standard's limits;
//   avcdec.deblock    the integer-SSE edge-filter table and the MMX transposition copies;
//   avcdec.writeback  the integer-SSE write-back members;
//   avcdec.intra      Intra 8x8, 16x16 and chroma prediction with reconstruction (SSE2),
//                     every mode code under random availability, reading only the
//                     neighbours the masks allow.
// Sample windows: the bytes around the samples a kernel's formula uses are filled differently
// for the form under test than for the plain form, so a form that reads anything else gives
// other bytes.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "avcdec_kernels.h"
#include "kernelcheck/kernelcheck.h"
#include "avcdec_internal.h"
#include "avcdec_luma_positions.h"
#include "win32/cpu_features.h"

namespace {

using namespace zandu::avcdec;
namespace detail = zandu::avcdec::detail;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

// These predicates go into the registrations as the condition under which a form can run on this
// machine; plain and C forms use always.
bool has_sse2() { return (zandu::cpu::processor_features() & zandu::cpu::cpu_sse2) != 0; }
bool has_avx2() { return has_sse2() && zandu::cpu::processor_has_avx2(); }
bool always() { return true; }

// A sample plane inside a guarded buffer with room on every side, and the mask of the
// samples a kernel may read (relative to the origin).
struct plane {
  // The padding serves two ends: kernels may read neighbours at negative coordinates or past the
  // block, and bytes no kernel should touch sit there to show stray writes when whole buffers are
  // compared.
  static constexpr int kPad = 16;
  plane(int w, int h) : width(w + 2 * kPad), rows(h + 2 * kPad), buf(static_cast<size_t>(width * rows)) {}
  // width and rows must stay declared before buf: members are initialised in this order, and the
  // size of buf is computed from both.
  int width, rows;
  guarded_buffer buf;
  uint8_t* origin() { return buf.data() + kPad * width + kPad; }
  // The stride is the padded width, so a 4 wide plane has a stride of 4 + 2 * 16 = 36 bytes and
  // rows follow each other without gaps.
  int32_t stride() const { return width; }
};

// Sample contents: random, extremes only, smooth (small differences, where filters act), and
// the 6-tap extreme rows (255, 0, 255, 255, 0, 255 and its complement, rows P Q P P Q P).
void fill_plane(plane& p, random_source& rng, int kind) {
  uint8_t* d = p.buf.data();
  // The phases and the base are drawn once per fill, so the 6-sample pattern falls on the block at
  // a different offset each time while it stays regular within one plane.
  const int phase_x = rng.range(0, 5), phase_y = rng.range(0, 5), base = rng.range(0, 255);
  for (int y = 0; y < p.rows; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint8_t v;
      switch (kind % 4) {
        case 0: v = rng.byte(); break;
        case 1: v = rng.chance(50) ? 255 : 0; break;
        case 2: v = static_cast<uint8_t>(std::clamp(base + rng.range(-12, 12), 0, 255)); break;
        default: {
          // The row puts 255 under the positive taps of the filter (1, -5, 20, 20, -5, 1) and 0
          // under the negative ones: the sum is 42 * 255 = 10710, its maximum. The complement
          // gives -10 * 255 = -2550, the minimum.
          static constexpr uint8_t kRow[6] = {255, 0, 255, 255, 0, 255};
          // Complementing rows 1 and 4 of six does the same vertically for the two-pass centre
          // position: 42 * 10710 + 10 * 2550 = 475320, the largest intermediate sum it can meet.
          static constexpr bool kSecond[6] = {false, true, false, false, true, false};
          const uint8_t s = kRow[(x + phase_x) % 6];
          v = kSecond[(y + phase_y) % 6] ? static_cast<uint8_t>(255 - s) : s;
          break;
        }
      }
      d[y * p.width + x] = v;
    }
  }
}

// Copies `from` into `to` and overwrites every byte outside the window with other values.
void copy_poisoned(plane& to, const plane& from, const std::vector<bool>& used, random_source& rng) {
  to.buf.copy_from(from.buf);
  uint8_t* d = to.buf.data();
  // The value XORed in runs from 1 to 255 and so is not 0, which means each byte outside the
  // window really differs from the original. The mask is indexed like the buffer itself, padding
  // included.
  for (size_t i = 0; i < used.size(); ++i)
    if (!used[i]) d[i] = static_cast<uint8_t>(d[i] ^ (1 + rng.range(0, 254)));
}

// Marks the rectangle of columns x0..x1 - 1 and rows y0..y1 - 1 (relative to the origin).
void mark(std::vector<bool>& used, const plane& p, int x0, int x1, int y0, int y1) {
  // Coordinates may go down to -16, where the padding begins; there is no clipping, so the
  // rectangle has to stay inside the padded plane. The ends are exclusive: -1, 0, -1, 0 marks just
  // the upper left corner sample.
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) used[static_cast<size_t>((y + plane::kPad) * p.width + x + plane::kPad)] = true;
}

template <class F>
std::function<void()> bench_of(F body) {
  return [body]() mutable { body(); };
}

// ---- Transforms and adds ------------------------------------------------------------------

void fill_coefficients(random_source& rng, int shape, int16_t* c, int n) {
  // Shapes 2 and 3 write only a few coefficients, so the rest must be zeroed first or values of
  // the preceding block would remain.
  std::fill(c, c + n, 0);
  switch (shape % 5) {
    case 0: for (int i = 0; i < n; ++i) c[i] = static_cast<int16_t>(rng.range(-32768, 32767)); break;  // wraps
    case 1: for (int i = 0; i < n; ++i) c[i] = static_cast<int16_t>(rng.range(-2000, 2000)); break;
    // One to five coefficients at random places; a place may be drawn twice, so fewer can be left.
    case 2: for (int k = rng.range(1, 5); k > 0; --k) c[rng.range(0, n - 1)] = static_cast<int16_t>(rng.range(-4000, 4000)); break;
    // A block with DC only. Half of the draws lie around the point where adding the rounding term
    // 32 leaves 16 bits: 32735 + 32 = 32767 still fits, 32736 + 32 wraps to -32768.
    case 3: c[0] = static_cast<int16_t>(rng.chance(50) ? rng.range(32700, 32767) : rng.range(-32768, 32767)); break;
    default: for (int i = 0; i < n; ++i) c[i] = rng.chance(50) ? 32767 : -32768; break;
  }
}

void check_transform(check_context& ctx, transform_fn reference, transform_fn tested, int n) {
  // The transforms work in place on n 16-bit coefficients, hence 2 * n bytes and one buffer per
  // form. Both start from the same block, and the guards of the buffers stand right behind the
  // last coefficient.
  guarded_buffer expected(static_cast<size_t>(2 * n)), actual(static_cast<size_t>(2 * n));
  for (int i = 0; i < 3000 * ctx.scale(); ++i) {
    fill_coefficients(ctx.rng, i, expected.as<int16_t>(), n);
    actual.copy_from(expected);
    reference(expected.as<int16_t>());
    tested(actual.as<int16_t>());
    // The first mismatch ends the check, as each further block would mostly repeat the same
    // failure.
    if (!ctx.compare(expected, actual, "block " + std::to_string(i))) return;
  }
}

std::function<void()> bench_transform(transform_fn f, int n) {
  return [f, n] {
    // The block is built anew in each call because the transform overwrites it; otherwise later
    // calls would time other input.
    alignas(16) int16_t c[64] = {};
    c[0] = 100;
    c[1] = -37;
    c[n / 4] = 12;  // a second coefficient of the first column
    f(c);
    // The empty assembly tells the compiler that the memory behind c is read, so it cannot drop
    // the transform of a local array whose result is otherwise unused.
    asm volatile("" : : "r"(c) : "memory");
  };
}

// Adds: destination samples and residuals over the 16-bit range; the residual buffer must be
// cleared exactly where consumed (it is compared as well).
void check_add(check_context& ctx, residual_add_fn reference, residual_add_fn tested, int w, int h, int values) {
  plane de(w, h), da(w, h);
  // The extra 32 bytes hold 16 more values behind the residual that the kernel has no business
  // with. They are compared too, so clearing too far shows up.
  guarded_buffer re(static_cast<size_t>(2 * values + 32)), ra(static_cast<size_t>(2 * values + 32));
  for (int i = 0; i < 1500 * ctx.scale(); ++i) {
    fill_plane(de, ctx.rng, i);
    da.buf.copy_from(de.buf);
    // Random bytes go in first and the coefficients then overwrite only the first values entries,
    // so the 32 bytes at the end keep nonzero noise. In the other order the residual would be
    // lost.
    re.fill_random(ctx.rng);
    fill_coefficients(ctx.rng, i, re.as<int16_t>(), values);
    ra.copy_from(re);
    reference(de.origin(), re.as<int16_t>(), de.stride());
    tested(da.origin(), ra.as<int16_t>(), da.stride());
    // Both outputs count: the samples show whether the sum and its clipping agree, the residual
    // whether the same entries were cleared.
    if (!ctx.compare(de.buf, da.buf, "samples " + std::to_string(i)) || !ctx.compare(re, ra, "residual " + std::to_string(i))) return;
  }
}

std::function<void()> bench_add(residual_add_fn f) {
  auto p = std::make_shared<plane>(16, 16);
  random_source rng(3);
  fill_plane(*p, rng, 0);
  return [f, p] {
    alignas(16) int16_t r[256];
    // The add clears the residual it consumes, so it is refilled before each call, with values
    // from -30 to 30. The fill is part of the measured time, equally for each form.
    for (int i = 0; i < 256; ++i) r[i] = static_cast<int16_t>((i * 37) % 61 - 30);
    f(p->origin(), r, p->stride());
  };
}

void register_transforms() {
  struct transform_case {
    const char* name;
    // The C model of the tier, whose 16-bit wrap-around the SIMD form has to reproduce. Comparison
    // runs against this one and not against plain.
    transform_fn reference;
    // A function that fetches the form rather than the form itself, so avcdec_tier_forms() is
    // called when a check or a timing runs and not while the table is being registered.
    transform_fn (*tested)();
    // Timed for comparison only; its registration passes no check function.
    transform_fn plain;
    int n;
  };
  const transform_case transforms[] = {
      {"idct4x4_mmx", detail::idct4x4_mmx_c, [] { return avcdec_tier_forms().idct4x4_mmx; }, avcdec_idct4x4, 16},
      {"idct8x8_mmx", detail::idct8x8_mmx_c, [] { return avcdec_tier_forms().idct8x8_mmx; }, avcdec_idct8x8, 64},
      {"idct4x4_dc_isse", detail::idct4x4_dc_isse_c, [] { return avcdec_tier_forms().idct4x4_dc_isse; },
       avcdec_idct4x4_dc, 16},
      {"idct8x8_dc_isse", detail::idct8x8_dc_isse_c, [] { return avcdec_tier_forms().idct8x8_dc_isse; },
       avcdec_idct8x8_dc, 64},
  };
  for (const transform_case& t : transforms) {
    // The lambdas copy t, because the transforms array is local and gone once registration
    // returns.
    register_check({"avcdec.transform", t.name, "plain", always, nullptr, [t] { return bench_transform(t.plain, t.n); }});
    register_check({"avcdec.transform", t.name, "c", always, nullptr, [t] { return bench_transform(t.reference, t.n); }});
    register_check({"avcdec.transform", t.name, "sse2", has_sse2,
                    [t](check_context& ctx) { check_transform(ctx, t.reference, t.tested(), t.n); },
                    [t] { return bench_transform(t.tested(), t.n); }});
  }
  struct add_case {
    const char* name;
    // A pointer to member picks the same operation out of three tables: avcdec_residual_plain for
    // timing, residual_mmx_c as reference and residual_mmx_sse2 as the form under test.
    residual_add_fn avcdec_residual_kernels::*member;
    int w, h, values;
  };
  const add_case adds[] = {
      {"add_residual4x4_mmx", &avcdec_residual_kernels::add4x4, 4, 4, 16},
      {"add_residual8x8_mmx", &avcdec_residual_kernels::add8x8, 8, 8, 64},
      {"add_residual16x16_mmx", &avcdec_residual_kernels::add16x16, 16, 16, 256},
      {"add_residual_chroma8x8_mmx", &avcdec_residual_kernels::add_chroma8x8, 8, 8, 64},
  };
  for (const add_case& a : adds) {
    register_check({"avcdec.transform", a.name, "plain", always, nullptr,
                    [a] { return bench_add(avcdec_residual_plain().*a.member); }});
    register_check({"avcdec.transform", a.name, "sse2", has_sse2,
                    [a](check_context& ctx) {
                      // The reference is the C model of the MMX tier, which shares its 16-bit
                      // behaviour; the plain kernels are only timed above.
                      check_add(ctx, detail::residual_mmx_c.*a.member, detail::residual_mmx_sse2.*a.member, a.w, a.h,
                                a.values);
                    },
                    [a] { return bench_add(detail::residual_mmx_sse2.*a.member); }});
  }
}

// The transforms fused with the adds: coefficient blocks of every shape (full 16-bit range,
// wrapping sums, zero blocks riding along, DC-only blocks) over samples of every kind; the
// coefficients must be cleared as the plain form clears them.
void fill_blocks(random_source& rng, int16_t* c, int blocks, int block_size, bool dc_only) {
  for (int b = 0; b < blocks; ++b) {
    int16_t* blk = c + block_size * b;
    // The shape is drawn per block, so one call mixes full, sparse, DC-only and empty blocks. A
    // form that picks a shortcut from one block and applies it to its neighbours is caught this
    // way.
    const int shape = rng.range(0, 5);
    if (dc_only) {
      std::fill(blk, blk + block_size, 0);
      // With DC only, shape 0 lands near 32767, where rounding overflows 16 bits, shape 1 gives an
      // empty block among the coded ones, and the others spread over the whole range.
      blk[0] = static_cast<int16_t>(shape == 0 ? rng.range(32700, 32767) : shape == 1 ? 0 : rng.range(-32768, 32767));
    } else if (shape == 5) {
      // Shape 5 lies outside what fill_coefficients is asked for here and stands for a block
      // without coefficients.
      std::fill(blk, blk + block_size, 0);
    } else {
      fill_coefficients(rng, shape, blk, block_size);
    }
  }
}

struct transform_add_case {
  const char* name;
  // A function instead of a pointer to member, since the operations sit at different depths of the
  // table: add4x4 is inside blocks, dc_quad directly in the kernels.
  residual_add_fn (*member)(const avcdec_transform_add_kernels&);
  // size is the side of the sample square, and blocks * block_size the number of coefficients: 16
  // * 16 = 256 for a 16x16 square of 4x4 blocks, 1 * 64 for a single 8x8 block.
  int size, blocks, block_size;
  bool dc_only;
};

void check_transform_add(check_context& ctx, const transform_add_case& t, residual_add_fn tested) {
  // The same C table entry serves as reference for the SSE2 and the AVX2 form, so both are held to
  // identical results.
  const residual_add_fn reference = t.member(detail::transform_add_c[3]);
  const int values = t.blocks * t.block_size;
  plane de(t.size, t.size), da(t.size, t.size);
  guarded_buffer ce(static_cast<size_t>(2 * values)), ca(static_cast<size_t>(2 * values));
  for (int i = 0; i < 1500 * ctx.scale(); ++i) {
    fill_plane(de, ctx.rng, i);
    da.buf.copy_from(de.buf);
    fill_blocks(ctx.rng, ce.as<int16_t>(), t.blocks, t.block_size, t.dc_only);
    ca.copy_from(ce);
    reference(de.origin(), ce.as<int16_t>(), de.stride());
    tested(da.origin(), ca.as<int16_t>(), da.stride());
    // The coefficient buffers have no slack behind them, so here it is the guards that stand after
    // the last block.
    if (!ctx.compare(de.buf, da.buf, "samples " + std::to_string(i)) ||
        !ctx.compare(ce, ca, "coefficients " + std::to_string(i)))
      return;
  }
}

std::function<void()> bench_transform_add(residual_add_fn f, const transform_add_case& t) {
  auto p = std::make_shared<plane>(t.size, t.size);
  random_source rng(5);
  fill_plane(*p, rng, 2);
  // The sizes are copied out of t, so the returned function keeps no reference to the case.
  const int values = t.blocks * t.block_size, step = t.block_size;
  return [f, p, values, step] {
    // The kernel clears what it consumes, so the blocks are set up in each call. The 32-byte
    // alignment suits the widest form timed here, AVX2.
    alignas(32) int16_t c[256] = {};
    // Each block gets a DC and two further coefficients, so none is empty or DC only and no
    // shortcut distorts the timing. For sixteen 4x4 blocks the DC runs from 100 to 340 in steps of
    // 16.
    for (int i = 0; i < values; i += step) {
      c[i] = static_cast<int16_t>(100 + i);
      c[i + 1] = -37;
      c[i + 4] = 12;
    }
    f(p->origin(), c, p->stride());
  };
}

void register_transform_adds() {
  using K = const avcdec_transform_add_kernels&;
  // The array has to be static: the registered lambdas keep a pointer to their case and use it
  // after this function has returned.
  static const transform_add_case cases[] = {
      {"transform_add4x4_mmx_isse", [](K k) { return k.blocks.add4x4; }, 4, 1, 16, false},
      {"transform_add8x8_mmx_isse", [](K k) { return k.blocks.add8x8; }, 8, 1, 64, false},
      {"transform_add16x16_mmx_isse", [](K k) { return k.blocks.add16x16; }, 16, 16, 16, false},
      {"transform_add_quad_mmx_isse", [](K k) { return k.blocks.add_chroma8x8; }, 8, 4, 16, false},
      {"transform_add_dc_quad_mmx_isse", [](K k) { return k.dc_quad; }, 8, 4, 16, true},
  };
  for (const transform_add_case& t : cases) {
    const transform_add_case* tc = &t;
    register_check({"avcdec.transform", t.name, "c", always, nullptr,
                    [tc] { return bench_transform_add(tc->member(detail::transform_add_c[3]), *tc); }});
    register_check({"avcdec.transform", t.name, "sse2", has_sse2,
                    [tc](check_context& ctx) { check_transform_add(ctx, *tc, tc->member(detail::transform_add_sse2)); },
                    [tc] { return bench_transform_add(tc->member(detail::transform_add_sse2), *tc); }});
    register_check({"avcdec.transform", t.name, "avx2", has_avx2,
                    [tc](check_context& ctx) { check_transform_add(ctx, *tc, tc->member(detail::transform_add_avx2)); },
                    [tc] { return bench_transform_add(tc->member(detail::transform_add_avx2), *tc); }});
  }
}

// ---- Luma interpolation -------------------------------------------------------------------

constexpr int kGroupWidth[3] = {16, 8, 4};

// Computes the samples a quarter-sample position may read, as the union of one or two primitives,
// each with its own whole-sample shift. Whatever remains unmarked is poisoned for the form under
// test.
std::vector<bool> luma_window(const plane& p, int w, int h, int pos) {
  std::vector<bool> used(p.buf.size(), false);
  const luma_position lp = kLumaPositions[pos];
  auto add = [&](int prim, int dx, int dy) {
    // The 6-tap filter reaches 2 samples before and 3 after. A 16 wide horizontal half-sample
    // block therefore covers columns -2 to 18, 21 in all; the centre position widens rows and
    // columns alike.
    const bool hx = prim == kHalfH || prim == kCentre, vy = prim == kHalfV || prim == kCentre;
    mark(used, p, dx - (hx ? 2 : 0), dx + w + (hx ? 3 : 0), dy - (vy ? 2 : 0), dy + h + (vy ? 3 : 0));
  };
  add(lp.first, lp.first_dx, lp.first_dy);
  // A negative second primitive means that the position is made from the first alone; otherwise
  // the two are averaged.
  if (lp.second >= 0) add(lp.second, lp.second_dx, lp.second_dy);
  return used;
}

void check_luma(check_context& ctx, const luma_mc_fn* reference, const luma_mc_fn* tested, int w) {
  for (int pos = 0; pos < 16; ++pos) {
    for (int h : {4, 8, 16}) {
      plane src(w, h), poisoned(w, h), de(w, h), da(w, h);
      // The window depends on position, width and height, so it is rebuilt for each combination
      // but shared by the cases within it.
      const std::vector<bool> used = luma_window(src, w, h, pos);
      for (int i = 0; i < 40 * ctx.scale(); ++i) {
        fill_plane(src, ctx.rng, i);
        // The reference reads the clean source and the tested form the poisoned copy. They agree
        // inside the window, so a difference in the output can also mean that a sample outside it
        // was used.
        copy_poisoned(poisoned, src, used, ctx.rng);
        // Both destinations start with the same random samples: the averaging tables read them,
        // and bytes outside the block must keep them.
        fill_plane(de, ctx.rng, 0);
        da.buf.copy_from(de.buf);
        reference[pos](de.origin(), src.origin(), de.stride(), src.stride(), h);
        tested[pos](da.origin(), poisoned.origin(), da.stride(), poisoned.stride(), h);
        if (!ctx.compare(de.buf, da.buf, "position " + std::to_string(pos) + " height " + std::to_string(h) +
                                             " case " + std::to_string(i)))
          return;
      }
    }
  }
}

std::function<void()> bench_luma(const luma_mc_fn* table, int w) {
  auto src = std::make_shared<plane>(w, 16), dst = std::make_shared<plane>(w, 16);
  random_source rng(5);
  fill_plane(*src, rng, 0);
  return [table, src, dst, w] {
    // One call runs through all 16 positions, so the time stands for the whole table and not for a
    // single position. Width 4 uses height 8, the wider ones 16.
    for (int pos = 0; pos < 16; ++pos) table[pos](dst->origin(), src->origin(), dst->stride(), src->stride(), w == 4 ? 8 : 16);
  };
}

void register_luma() {
  for (int avg = 0; avg < 2; ++avg) {
    for (int g = 0; g < 3; ++g) {
      const std::string name = std::string(avg ? "luma_avg_w" : "luma_put_w") + std::to_string(kGroupWidth[g]);
      // The tables hold 16 positions per width in the order 16, 8, 4, so group g starts at 16 * g:
      // width 8 at 16 and width 4 at 32.
      const luma_mc_fn* plain = (avg ? detail::luma_avg_plain : detail::luma_put_plain).data() + 16 * g;
      const luma_mc_fn* sse2 = (avg ? detail::luma_avg_sse2 : detail::luma_put_sse2).data() + 16 * g;
      const int w = kGroupWidth[g];
      register_check({"avcdec.luma", name, "plain", always, nullptr, [plain, w] { return bench_luma(plain, w); }});
      register_check({"avcdec.luma", name, "sse2", has_sse2,
                      [plain, sse2, w](check_context& ctx) { check_luma(ctx, plain, sse2, w); },
                      [sse2, w] { return bench_luma(sse2, w); }});
      if (w == 16) {
        // The AVX2 tables cover width 16 alone, so they need no group offset and are registered
        // for that width only.
        const luma_mc_fn* avx2 = (avg ? detail::luma_avg16_avx2 : detail::luma_put16_avx2).data();
        register_check({"avcdec.luma", name, "avx2", has_avx2,
                        [plain, avx2, w](check_context& ctx) { check_luma(ctx, plain, avx2, w); },
                        [avx2, w] { return bench_luma(avx2, w); }});
      }
    }
  }
}

// ---- Chroma interpolation -----------------------------------------------------------------

void check_chroma(check_context& ctx, chroma_mc_fn reference, chroma_mc_fn tested, int w) {
  // Only the heights that occur with each width are run; width 8 has no height 2, and width 2 no
  // height 8.
  const std::vector<int> heights = w == 8 ? std::vector<int>{8, 4} : (w == 4 ? std::vector<int>{8, 4, 2} : std::vector<int>{4, 2});
  for (int h : heights) {
    plane cb(w, h), cr(w, h), pcb(w, h), pcr(w, h), ecb(w, h), ecr(w, h), acb(w, h), acr(w, h);
    std::vector<bool> used(cb.buf.size(), false);
    // Bilinear interpolation uses one more column and one more row than the block. The window is
    // marked once for all 64 positions, so these count as readable when dx or dy is 0 as well.
    mark(used, cb, 0, w + 1, 0, h + 1);
    // d packs both fractions, dx in the low three bits and dy above them: d = 43 is dx 3 and dy 5.
    for (int d = 0; d < 64; ++d) {
      for (int i = 0; i < 6 * ctx.scale(); ++i) {
        fill_plane(cb, ctx.rng, i);
        // Cr gets the next kind of contents, so the two components differ in character, and
        // swapping them or using one twice changes the result.
        fill_plane(cr, ctx.rng, i + 1);
        copy_poisoned(pcb, cb, used, ctx.rng);
        copy_poisoned(pcr, cr, used, ctx.rng);
        fill_plane(ecb, ctx.rng, 0);
        fill_plane(ecr, ctx.rng, 0);
        acb.buf.copy_from(ecb.buf);
        acr.buf.copy_from(ecr.buf);
        reference(ecb.origin(), ecr.origin(), cb.origin(), cr.origin(), ecb.stride(), cb.stride(), h, d & 7, d >> 3);
        tested(acb.origin(), acr.origin(), pcb.origin(), pcr.origin(), acb.stride(), pcb.stride(), h, d & 7, d >> 3);
        const std::string what = "dx " + std::to_string(d & 7) + " dy " + std::to_string(d >> 3) + " height " + std::to_string(h);
        // Each component has its own destination plane, so the message tells which of the two went
        // wrong.
        if (!ctx.compare(ecb.buf, acb.buf, "Cb " + what) || !ctx.compare(ecr.buf, acr.buf, "Cr " + what)) return;
      }
    }
  }
}

std::function<void()> bench_chroma(chroma_mc_fn f, int w) {
  auto src = std::make_shared<plane>(8, 8), dst = std::make_shared<plane>(8, 8);
  random_source rng(5);
  fill_plane(*src, rng, 0);
  return [f, src, dst, w] {
    // Both components share one plane: the second destination starts 8 columns on, the second
    // source 9, since the first source block needs its ninth column for interpolation. Both still
    // fit into the padding.
    f(dst->origin(), dst->origin() + 8, src->origin(), src->origin() + 9, dst->stride(), src->stride(), w == 2 ? 4 : 8, 3, 5);
  };
}

void register_chroma() {
  for (int avg = 0; avg < 2; ++avg) {
    for (int e = 0; e < 3; ++e) {
      const int w = 8 >> e;
      const std::string name = std::string(avg ? "chroma_avg_w" : "chroma_put_w") + std::to_string(w);
      const chroma_mc_fn plain = (avg ? detail::chroma_avg_plain : detail::chroma_put_plain)[e];
      const chroma_mc_fn sse2 = (avg ? detail::chroma_avg_sse2 : detail::chroma_put_sse2)[e];
      register_check({"avcdec.chroma", name, "plain", always, nullptr, [plain, w] { return bench_chroma(plain, w); }});
      register_check({"avcdec.chroma", name, "sse2", has_sse2,
                      [plain, sse2, w](check_context& ctx) { check_chroma(ctx, plain, sse2, w); },
                      [sse2, w] { return bench_chroma(sse2, w); }});
      const chroma_mc_fn avx2 = (avg ? detail::chroma_avg_avx2 : detail::chroma_put_avx2)[e];
      register_check({"avcdec.chroma", name, "avx2", has_avx2,
                      [plain, avx2, w](check_context& ctx) { check_chroma(ctx, plain, avx2, w); },
                      [avx2, w] { return bench_chroma(avx2, w); }});
    }
  }
}

// ---- Weighted prediction ------------------------------------------------------------------

// Weights and offsets: the standard's ranges, implicit mode, far beyond (16-bit saturation
// and wrap-around of the tier), and pairs whose sums just reach or just pass 16 bits with
// extreme samples.
void draw_weights(random_source& rng, int i, int32_t& w0, int32_t& w1, int32_t& o) {
  // With both samples at 255, weights summing to 127 give 32385, and the largest rounding term,
  // 128 at logWD 7, still fits. A sum of 128 gives 32640, and adding 128 makes 32768, one past the
  // 16-bit range. At the other end -128 gives -32640, which fits, and -129 gives -32895, which
  // does not.
  static constexpr int32_t kEdgePairs[][2] = {{127, 0},  {0, 127},   {-128, 127}, {127, -128}, {64, 63},
                                              {-64, -64}, {-1, -127}, {63, 65},    {128, -1},   {-129, 0},
                                              {-64, 128}, {128, -64}, {-65, -64},  {127, 1}};
  // Every fifth case takes an edge pair. check_weighted tests the same i % 5 == 4 to choose
  // matching samples and logWD, so the two conditions have to change together.
  if (i % 5 == 4) {
    const auto& pair = kEdgePairs[rng.range(0, static_cast<int>(std::size(kEdgePairs)) - 1)];
    w0 = pair[0];
    w1 = pair[1];
    o = rng.range(-256, 254);
    return;
  }
  switch (i % 4) {
    case 0: w0 = rng.range(-128, 127); w1 = rng.range(-128, 127); o = rng.range(-256, 254); break;
    // Implicit weights sum to 64 and have no offset: w1 = 128 goes with w0 = -64.
    case 1: w1 = rng.range(-64, 128); w0 = 64 - w1; o = 0; break;
    // Here weights and offset exceed 16 bits, so the forms must also agree on how they narrow
    // their arguments.
    case 2: w0 = rng.range(-40000, 40000); w1 = rng.range(-40000, 40000); o = rng.range(-70000, 70000); break;
    // The corners of the standard's ranges, each drawn independently of the others.
    default: w0 = rng.chance(50) ? 127 : -128; w1 = rng.chance(50) ? 127 : -128; o = rng.chance(50) ? 254 : -256; break;
  }
}

void check_weighted(check_context& ctx, int entry, const detail::weighted_table& weighted,
                    const detail::bipred_table& bipred) {
  const int w = detail::kWeightedWidth[entry], h = detail::kWeightedHeight[entry];
  plane de(w, h), da(w, h), src(w, h);
  for (int i = 0; i < 400 * ctx.scale(); ++i) {
    int32_t w0, w1, o;
    draw_weights(ctx.rng, i, w0, w1, o);
    // Edge pairs meet extreme samples and, half the time, the largest rounding term.
    const bool edge = i % 5 == 4;
    const int32_t log_wd = edge && (i & 2) ? 7 : ctx.rng.range(0, 7);
    // Kind 1 fills with 0 and 255 only, which the edge pairs need to reach the limits of 16 bits.
    // Otherwise the kinds rotate, with source and destination one kind apart.
    fill_plane(de, ctx.rng, edge ? 1 : i);
    fill_plane(src, ctx.rng, edge ? 1 : i + 1);
    // The destination is also an input, the first prediction, so both forms need the same contents
    // in it before they run.
    da.buf.copy_from(de.buf);
    const std::string what = "entry " + std::to_string(entry) + " logWD " + std::to_string(log_wd) + " w0 " +
                             std::to_string(w0) + " w1 " + std::to_string(w1) + " o " + std::to_string(o);
    // Odd cases weight two lists, even ones a single list in place.
    if (i & 1) {
      detail::bipred_isse_c[entry](de.origin(), src.origin(), de.stride(), src.stride(), log_wd, w0, w1, o);
      bipred[entry](da.origin(), src.origin(), da.stride(), src.stride(), log_wd, w0, w1, o);
    } else {
      // o is drawn as the sum of two offsets, -256 to 254. Halving it brings it back to the range
      // of a single one: -256 / 2 = -128 and 254 / 2 = 127.
      detail::weighted_isse_c[entry](de.origin(), de.stride(), log_wd, w0, o / 2);
      weighted[entry](da.origin(), da.stride(), log_wd, w0, o / 2);
    }
    if (!ctx.compare(de.buf, da.buf, (i & 1 ? "two lists, " : "one list, ") + what)) return;
  }
}

void register_weighted() {
  for (int e = 0; e < 10; ++e) {
    const std::string name = "weighted_" + std::to_string(detail::kWeightedWidth[e]) + "x" +
                             std::to_string(detail::kWeightedHeight[e]) + "_isse";
    // Builds the timing for any of the tables from their two-list entry; the single-list form is
    // covered by the check but not timed.
    auto bench = [e](const bipred_fn* table) {
      auto d = std::make_shared<plane>(16, 16), s = std::make_shared<plane>(16, 16);
      random_source rng(9);
      fill_plane(*d, rng, 0);
      fill_plane(*s, rng, 0);
      // The entry is read here and copied into the returned function together with the shared
      // planes, which keeps them alive as long as it is.
      const bipred_fn f = table[e];
      return std::function<void()>([=] { f(d->origin(), s->origin(), d->stride(), s->stride(), 5, 40, 24, 3); });
    };
    register_check({"avcdec.weighted", name, "plain", always, nullptr,
                    [bench] { return bench(detail::bipred_plain.data()); }});
    register_check({"avcdec.weighted", name, "c", always, nullptr,
                    [bench] { return bench(detail::bipred_isse_c.data()); }});
    register_check({"avcdec.weighted", name, "sse2", has_sse2,
                    [e](check_context& ctx) {
                      check_weighted(ctx, e, detail::weighted_isse_sse2, detail::bipred_isse_sse2);
                    },
                    [bench] { return bench(detail::bipred_isse_sse2.data()); }});
    register_check({"avcdec.weighted", name, "avx2", has_avx2,
                    [e](check_context& ctx) {
                      check_weighted(ctx, e, detail::weighted_isse_avx2, detail::bipred_isse_avx2);
                    },
                    [bench] { return bench(detail::bipred_isse_avx2.data()); }});
  }
}

// ---- Deblocking ---------------------------------------------------------------------------

constexpr const char* kFilterNames[8] = {"luma_vedge", "luma_hedge", "chroma_vedge", "chroma_hedge",
                                         "luma_vedge_strong", "luma_hedge_strong", "chroma_vedge_strong",
                                         "chroma_hedge_strong"};

void check_filter(check_context& ctx, int slot, edge_filter_fn under_test) {
  // The slot number encodes the filter: bit 0 is a horizontal edge, bit 1 chroma, and 4 to 7 are
  // the strong forms. Slot 6 is thus the strong chroma filter for a vertical edge, in line with
  // kFilterNames.
  const bool strong = slot >= 4, chroma = (slot & 2) != 0, horizontal = (slot & 1) != 0;
  const int lines = chroma ? 8 : 16;
  const int reach = chroma ? 2 : (strong ? 4 : 3);  // samples read on each side
  // The edge lies in the middle of 8 samples, between 3 and 4, and runs along the other dimension.
  const int w = horizontal ? lines : 8, h = horizontal ? 8 : lines;
  plane src(w, h), poisoned(w, h), de(w, h), da(w, h);
  std::vector<bool> used(src.buf.size(), false);
  if (horizontal) mark(used, src, 0, lines, 4 - reach, 4 + reach);
  else mark(used, src, 4 - reach, 4 + reach, 0, lines);
  for (int i = 0; i < 2000 * ctx.scale(); ++i) {
    // Two cases in three use smooth samples: the filter acts only where differences stay below
    // alpha and beta, which random samples seldom do.
    fill_plane(src, ctx.rng, i % 3 == 0 ? 0 : 2);
    int8_t tc0[16];
    for (int8_t& t : tc0) t = static_cast<int8_t>(ctx.rng.chance(20) ? -1 : ctx.rng.range(0, 25));
    // Now and then the first eight entries are all -1, so a form that skips a whole group of
    // unfiltered lines at once takes that path too.
    if (ctx.rng.chance(10)) std::fill(tc0, tc0 + 8, int8_t{-1});
    // A single entry from the full signed byte range makes the forms agree beyond the values drawn
    // above.
    if (ctx.rng.chance(5)) tc0[ctx.rng.range(0, 15)] = static_cast<int8_t>(ctx.rng.range(-128, 127));
    const int32_t alpha = ctx.rng.chance(5) ? 0 : ctx.rng.range(1, 255);
    // 18 is the largest beta in the standard's table; one draw in ten may go beyond it, up to 300,
    // which no longer fits a byte. Zero for alpha or beta switches the filter off.
    const int32_t beta = ctx.rng.chance(5) ? 0 : (ctx.rng.chance(10) ? ctx.rng.range(19, 300) : ctx.rng.range(1, 18));
    copy_poisoned(poisoned, src, used, ctx.rng);
    de.buf.copy_from(src.buf);
    // The filter works in place, so the poisoned copy is both its input and the place where its
    // result is checked.
    da.buf.copy_from(poisoned.buf);
    // The kernels take the first sample behind the edge, so the pointer moves 4 rows down for a
    // horizontal edge and 4 columns right for a vertical one.
    uint8_t* qe = de.origin() + (horizontal ? 4 * de.stride() : 4);
    uint8_t* qa = da.origin() + (horizontal ? 4 * da.stride() : 4);
    detail::edge_filter_plain[slot](qe, de.stride(), alpha, beta, tc0);
    under_test(qa, da.stride(), alpha, beta, tc0);
    // Inside the window both forms give the same samples; outside it nothing changes.
    const std::string what = std::string(kFilterNames[slot]) + " alpha " + std::to_string(alpha) + " beta " +
                             std::to_string(beta) + " case " + std::to_string(i);
    for (size_t k = 0; k < used.size(); ++k) {
      // The buffers differ outside the window by design, so a plain comparison would fail. Inside,
      // the plain form's result counts; outside, the tested form must have left its own poison as
      // it was.
      const uint8_t want = used[k] ? de.buf.data()[k] : poisoned.buf.data()[k];
      if (da.buf.data()[k] != want) {
        ctx.fail(what + ": first difference at byte " + std::to_string(k));
        return;
      }
    }
    // This check does not go through ctx.compare, so it asks for the guards itself.
    if (!de.buf.guards_intact() || !da.buf.guards_intact()) {
      ctx.fail(what + ": guard bytes changed");
      return;
    }
  }
}

std::function<void()> bench_filter(edge_filter_fn f, int slot) {
  // A gentle step across the edge with small noise: every line passes the thresholds.
  auto p = std::make_shared<plane>(16, 16);
  random_source rng(11);
  // Neighbouring samples start at most 4 apart, below both beta 8 and alpha 40 used in the call.
  for (size_t i = 0; i < p->buf.size(); ++i) p->buf.data()[i] = static_cast<uint8_t>(100 + rng.range(-2, 2));
  const bool horizontal = slot & 1;
  return [f, p, horizontal] {
    static const int8_t tc0[16] = {1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 3, 3, 3, 3};
    f(p->origin() + (horizontal ? 4 * p->stride() : 4), p->stride(), 40, 8, tc0);
  };
}

void check_transposes(check_context& ctx) {
  const avcdec_transpose_kernels& plain = avcdec_transpose_plain();
  const avcdec_transpose_kernels& t = detail::transpose_sse2;
  // Each pass tests one of the four copies in turn, so the message needs only i % 4 to name it.
  for (int i = 0; i < 200 * ctx.scale(); ++i) {
    plane src(24, 24), de(32, 24), da(32, 24);
    fill_plane(src, ctx.rng, 0);
    fill_plane(de, ctx.rng, 0);
    da.buf.copy_from(de.buf);
    const uint8_t* s = src.origin();
    const int32_t ss = src.stride();
    switch (i % 4) {
      case 0:
        // The destination here is a compact block with 32 bytes per row, not the plane's own
        // stride. It merely borrows the plane's memory, and comparing the whole buffer still shows
        // any stray byte.
        plain.luma_in(de.origin(), s + 4, s, 32, ss, ss);
        t.luma_in(da.origin(), s + 4, s, 32, ss, ss);
        break;
      case 1:
        plain.luma_out(de.origin(), s, de.stride(), ss);
        t.luma_out(da.origin(), s, da.stride(), ss);
        break;
      case 2:
        // The two chroma destinations lie side by side in the same 32-byte rows, 16 bytes apart,
        // while the sources are four pointers into one plane.
        plain.chroma_in(de.origin(), de.origin() + 16, s + 4, s + 12, s, s + 8, 32, ss, ss);
        t.chroma_in(da.origin(), da.origin() + 16, s + 4, s + 12, s, s + 8, 32, ss, ss);
        break;
      default:
        // The two outputs are 12 rows apart in the same plane, so one comparison covers both.
        plain.chroma_out(de.origin(), de.origin() + 12 * de.stride(), s, s + 16, de.stride(), ss);
        t.chroma_out(da.origin(), da.origin() + 12 * da.stride(), s, s + 16, da.stride(), ss);
        break;
    }
    if (!ctx.compare(de.buf, da.buf, "copy " + std::to_string(i % 4))) return;
  }
}

void register_deblock() {
  for (int slot = 0; slot < 8; ++slot) {
    const std::string name = std::string(kFilterNames[slot]) + "_isse";
    register_check({"avcdec.deblock", name, "plain", always, nullptr,
                    [slot] { return bench_filter(detail::edge_filter_plain[slot], slot); }});
    register_check({"avcdec.deblock", name, "sse2", has_sse2,
                    [slot](check_context& ctx) { check_filter(ctx, slot, detail::edge_filter_sse2[slot]); },
                    [slot] { return bench_filter(detail::edge_filter_sse2[slot], slot); }});
  }
  // AVX2 forms exist for the luma edges only. kLumaEdgeSlots translates their table index to the
  // general slot, which check_filter needs for the geometry and the name lookup for the label.
  for (int i = 0; i < 4; ++i) {
    const int slot = detail::kLumaEdgeSlots[i];
    const edge_filter_fn f = detail::edge_filter_luma_avx2[i];
    register_check({"avcdec.deblock", std::string(kFilterNames[slot]) + "_isse", "avx2", has_avx2,
                    [slot, f](check_context& ctx) { check_filter(ctx, slot, f); },
                    [slot, f] { return bench_filter(f, slot); }});
  }
  auto bench = [](const avcdec_transpose_kernels& t) {
    auto src = std::make_shared<plane>(24, 24), dst = std::make_shared<plane>(32, 24);
    // The table is held by reference, so whatever is passed to bench must live as long as the
    // returned function.
    return std::function<void()>([&t, src, dst] {
      t.luma_in(dst->origin(), src->origin() + 4, src->origin(), 32, src->stride(), src->stride());
      // The second copy goes back into the source plane, so one call times a round trip.
      t.luma_out(src->origin(), dst->origin(), src->stride(), 32);
    });
  };
  register_check({"avcdec.deblock", "transpose_luma_mmx", "plain", always, nullptr,
                  [bench] { return bench(avcdec_transpose_plain()); }});
  register_check({"avcdec.deblock", "transpose_mmx", "sse2", has_sse2, check_transposes,
                  [bench] { return bench(detail::transpose_sse2); }});
}

// ---- Write-back ---------------------------------------------------------------------------

void check_writeback(check_context& ctx, int member, bool bordered) {
  const avcdec_writeback_kernels& plain = avcdec_writeback_plain();
  const avcdec_writeback_kernels& t = detail::writeback_sse2();
  for (int i = 0; i < 100 * ctx.scale(); ++i) {
    // The destination is wide enough to hold all parts of a macroblock at once, so a single
    // comparison at the end checks luma and both chroma components.
    plane src(24, 24), de(64, 24), da(64, 24);
    fill_plane(src, ctx.rng, 0);
    fill_plane(de, ctx.rng, 0);
    da.buf.copy_from(de.buf);
    // Starting at column 24 leaves room on the left, in addition to the padding, for members that
    // write a border beyond the block.
    uint8_t* e = de.origin() + 24;
    uint8_t* a = da.origin() + 24;
    const uint8_t* s = src.origin();
    const int32_t ds = de.stride(), ss = src.stride();
    if (bordered) {
      plain.luma_border[member](e, s, ds, ss);
      t.luma_border[member](a, s, ds, ss);
      // Chroma goes below the 16 luma rows, with the second component 32 columns to the right of
      // the first. In the bordered form its source starts 12 columns on, in the other 8.
      plain.chroma_border[member](e + 16 * ds, e + 16 * ds + 32, s, s + 12, ds, ss);
      t.chroma_border[member](a + 16 * ds, a + 16 * ds + 32, s, s + 12, ds, ss);
    } else {
      plain.luma[member](e, s, ds, ss);
      t.luma[member](a, s, ds, ss);
      plain.chroma[member](e + 16 * ds, e + 16 * ds + 32, s, s + 8, ds, ss);
      t.chroma[member](a + 16 * ds, a + 16 * ds + 32, s, s + 8, ds, ss);
    }
    if (!ctx.compare(de.buf, da.buf, "member " + std::to_string(member))) return;
  }
}

void register_writeback() {
  for (int bordered = 0; bordered < 2; ++bordered) {
    for (int member = 0; member < 3; ++member) {
      const std::string name = std::string(bordered ? "writeback_border" : "writeback") + std::to_string(member) + "_isse";
      // As with the transpositions, the kernel table is captured by reference and has to outlive
      // the timing function, while the planes are shared and kept alive by it.
      auto bench = [member, bordered](const avcdec_writeback_kernels& k) {
        auto src = std::make_shared<plane>(24, 24), dst = std::make_shared<plane>(64, 24);
        return std::function<void()>([&k, member, bordered, src, dst] {
          if (bordered) k.luma_border[member](dst->origin() + 24, src->origin(), dst->stride(), src->stride());
          else k.luma[member](dst->origin() + 24, src->origin(), dst->stride(), src->stride());
        });
      };
      register_check({"avcdec.writeback", name, "plain", always, nullptr,
                      [bench] { return bench(avcdec_writeback_plain()); }});
      register_check({"avcdec.writeback", name, "sse2", has_sse2,
                      [member, bordered](check_context& ctx) { check_writeback(ctx, member, bordered); },
                      [bench] { return bench(detail::writeback_sse2()); }});
    }
  }
}

// ---- Intra 8x8 prediction with reconstruction -----------------------------------------------
// Random availability masks (consistent or not), every mode code (outside 0..8 too), coded
// quadrants with residuals. The tested form runs on a copy whose samples outside what the
// masks let it read are poisoned: they must come back untouched and change nothing else.
void check_intra8x8(check_context& ctx) {
  plane de(16, 16), da(16, 16);
  // One stride serves both planes, as they have the same size.
  const int32_t stride = de.stride();
  for (int i = 0; i < 4000 * ctx.scale(); ++i) {
    fill_plane(de, ctx.rng, i);
    avcdec_intra_masks m;
    // Half of the masks are fully set, so that modes needing several neighbours still meet them
    // together often enough; the rest are arbitrary bits.
    const auto mask = [&] { return static_cast<uint16_t>(ctx.rng.chance(50) ? 0xFFFF : ctx.rng.range(0, 0xFFFF)); };
    m.left = mask();
    m.top = mask();
    m.top_right = mask();
    m.top_left = mask();
    uint8_t modes[4];
    for (uint8_t& mode : modes) mode = static_cast<uint8_t>(ctx.rng.chance(90) ? ctx.rng.range(0, 8) : ctx.rng.range(9, 255));
    const uint32_t coded = static_cast<uint32_t>(ctx.rng.range(0, 15));
    alignas(16) int16_t re[256], ra[256];
    for (int16_t& v : re) v = static_cast<int16_t>(ctx.rng.range(-300, 300));
    // Both forms consume a residual of their own, so that the leftovers can be compared after the
    // call.
    std::copy(re, re + 256, ra);
    // What the kernel may read and write: the macroblock and the neighbours its masks allow.
    std::vector<bool> used(de.buf.size(), false);
    mark(used, de, 0, 16, 0, 16);
    for (int q = 0; q < 4; ++q) {
      // Each quadrant owns four mask bits: quadrant 3 starts at bit 12 and at sample (8, 8).
      const int k = 4 * q, x = 8 * (q & 1), y = 8 * (q >> 1);
      // A neighbour counts as available to an 8x8 block only when the two lowest of its four bits
      // are both set, one for each 4x4 step along the edge.
      const auto both = [k](uint16_t v) { return ((v >> k) & 3) == 3; };
      if (both(m.top)) mark(used, de, x, x + 8, y - 1, y);
      // The upper right samples extend the upper row, so they are readable only where that row is
      // available as well.
      if (both(m.top) && both(m.top_right)) mark(used, de, x + 8, x + 16, y - 1, y);
      if (both(m.top_left)) mark(used, de, x - 1, x, y - 1, y);
      if (both(m.left)) mark(used, de, x - 1, x, y, y + 8);
    }
    copy_poisoned(da, de, used, ctx.rng);
    guarded_buffer want(de.buf.size());
    // The expected picture starts as the poisoned copy and must be taken before the tested form
    // writes to it. That way everything outside the window is expected to come back unchanged.
    want.copy_from(da.buf);
    avcdec_intra8x8_mb(de.origin(), stride, modes, m, coded, re, &avcdec_residual_plain());
    // Both forms get the same plain residual adds, so a difference comes from the prediction or
    // from how the adds are called.
    detail::intra8x8_mb_sse2(da.origin(), stride, modes, m, coded, ra, &avcdec_residual_plain());
    // Inside the window the reference's result replaces the copy; together the two parts make up
    // the full expected buffer.
    for (size_t j = 0; j < used.size(); ++j)
      if (used[j]) want.data()[j] = de.buf.data()[j];
    if (!ctx.compare(want, da.buf, "case " + std::to_string(i))) return;
    // The residual is a plain array without guards, so it is compared separately: both forms must
    // have cleared the same coefficients.
    if (!std::equal(re, re + 256, ra)) {
      ctx.fail("residual of case " + std::to_string(i));
      return;
    }
  }
}

// Intra 16x16 and chroma (both components, in planes of their own): every mode code under
// every availability, sample kinds that drive the plane fill to both clips; only the upper
// row, the left column and (for the plane fill) the corner may be read.
void check_intra_smooth(check_context& ctx, bool chroma) {
  const int n = chroma ? 8 : 16;
  plane de[2] = {plane(n, n), plane(n, n)}, da[2] = {plane(n, n), plane(n, n)};
  const int32_t stride = de[0].stride();
  for (int i = 0; i < 3000 * ctx.scale(); ++i) {
    const bool left = ctx.rng.chance(75), top = ctx.rng.chance(75);
    // The fourth value is drawn independently and does not enter the window below, where the
    // corner is readable exactly when both left and top are available.
    const avcdec_intra_masks m = {uint16_t(left), uint16_t(top), 0, uint16_t(ctx.rng.chance(50))};
    const int mode = ctx.rng.chance(90) ? ctx.rng.range(0, 3) : ctx.rng.range(4, 255);
    // Chroma draws ten coded bits, luma sixteen, one for each of its 4x4 blocks.
    const uint32_t coded = static_cast<uint32_t>(ctx.rng.range(0, chroma ? 0x3FF : 0xFFFF));
    const bool dc_coded = ctx.rng.chance(30);
    alignas(16) int16_t re[256], ra[256];
    for (int16_t& v : re) v = static_cast<int16_t>(ctx.rng.range(-300, 300));
    std::copy(re, re + 256, ra);
    std::vector<bool> used(de[0].buf.size(), false);
    mark(used, de[0], 0, n, 0, n);
    if (top) mark(used, de[0], 0, n, -1, 0);
    if (left) mark(used, de[0], -1, 0, 0, n);
    if (top && left) mark(used, de[0], -1, 0, -1, 0);
    for (int c = 0; c < 2; ++c) {
      fill_plane(de[c], ctx.rng, i + c);
      copy_poisoned(da[c], de[c], used, ctx.rng);
    }
    guarded_buffer want[2] = {guarded_buffer(de[0].buf.size()), guarded_buffer(de[0].buf.size())};
    // Taken before the kernels run, so that poison outside the window is part of the expected
    // result.
    for (int c = 0; c < 2; ++c) want[c].copy_from(da[c].buf);
    const avcdec_residual_kernels* adds = &avcdec_residual_plain();
    if (chroma) {
      avcdec_intra_chroma_mb(de[0].origin(), de[1].origin(), stride, mode, m, coded, re, adds);
      detail::intra_chroma_mb_sse2(da[0].origin(), da[1].origin(), stride, mode, m, coded, ra, adds);
    } else {
      avcdec_intra16x16_mb(de[0].origin(), stride, mode, m, dc_coded, coded, re, adds);
      detail::intra16x16_mb_sse2(da[0].origin(), stride, mode, m, dc_coded, coded, ra, adds);
    }
    // Intra 16x16 uses only the first plane, so the second is compared for chroma alone.
    for (int c = 0; c < (chroma ? 2 : 1); ++c) {
      for (size_t j = 0; j < used.size(); ++j)
        if (used[j]) want[c].data()[j] = de[c].buf.data()[j];
      if (!ctx.compare(want[c], da[c].buf, "case " + std::to_string(i) + " mode " + std::to_string(mode))) return;
    }
    if (!std::equal(re, re + 256, ra)) {
      ctx.fail("residual of case " + std::to_string(i));
      return;
    }
  }
}

std::function<void()> bench_intra(int which, bool sse2) {
  auto p = std::make_shared<plane>(16, 16);
  random_source rng(13);
  fill_plane(*p, rng, 0);
  return std::function<void()>([p, which, sse2] {
    // The residual is zeroed for each call, because the adds may change it and later calls should
    // time the same work.
    alignas(16) int16_t res[256] = {};
    const uint8_t modes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6};
    const avcdec_intra_masks m = {0xFFFF, 0xFFFF, 0x5777, 0xFFFF};
    const avcdec_residual_kernels* adds = &avcdec_residual_plain();
    switch (which) {
      // The 4x4 prediction has just the plain form here, so the sse2 flag has no effect on it.
      case 0: avcdec_intra4x4_mb(p->origin(), p->stride(), modes, m, 0x5555, res, adds); break;
      case 1:
        (sse2 ? detail::intra8x8_mb_sse2 : avcdec_intra8x8_mb)(p->origin(), p->stride(), modes + 4, m, 0x5, res, adds);
        break;
      // Mode 3 is plane prediction, for 16x16 and for chroma alike, which computes a value for
      // each sample and needs all neighbours.
      case 2: (sse2 ? detail::intra16x16_mb_sse2 : avcdec_intra16x16_mb)(p->origin(), p->stride(), 3, m, true, 0, res, adds); break;
      default:
        (sse2 ? detail::intra_chroma_mb_sse2 : avcdec_intra_chroma_mb)(p->origin(), p->origin() + 8, p->stride(), 3, m,
                                                                      0x300, res, adds);
        break;
    }
  });
}

// ---- Plain-only families: intra prediction, DC transforms, line-step filters (timed) ----

void register_plain_only() {
  const char* names[4] = {"intra4x4_mb", "intra8x8_mb", "intra16x16_mb", "intra_chroma_mb"};
  // The index serves twice, for the name and for the choice of kernel in bench_intra, so the order
  // of the names has to follow its switch.
  for (int i = 0; i < 4; ++i)
    register_check({"avcdec.intra", names[i], "plain", always, nullptr, [i] { return bench_intra(i, false); }});
  register_check({"avcdec.intra", "intra8x8_mb", "sse2", has_sse2, check_intra8x8, [] { return bench_intra(1, true); }});
  register_check({"avcdec.intra", "intra16x16_mb", "sse2", has_sse2,
                  [](check_context& ctx) { check_intra_smooth(ctx, false); }, [] { return bench_intra(2, true); }});
  register_check({"avcdec.intra", "intra_chroma_mb", "sse2", has_sse2,
                  [](check_context& ctx) { check_intra_smooth(ctx, true); }, [] { return bench_intra(3, true); }});
  register_check({"avcdec.dc", "luma_dc_transform", "plain", always, nullptr, [] {
                    return std::function<void()>([] {
                      alignas(16) int16_t c[256] = {};
                      // The DC values sit at the start of each group of 16 coefficients; they run
                      // from -20 to 25 here and the transform collects them with a step of 16.
                      for (int k = 0; k < 16; ++k) c[16 * k] = static_cast<int16_t>(k * 3 - 20);
                      avcdec_luma_dc_transform(c, 4, 16);
                      asm volatile("" : : "r"(c) : "memory");
                    });
                  }});
  register_check({"avcdec.dc", "chroma_dc_transform", "plain", always, nullptr, [] {
                    return std::function<void()>([] {
                      alignas(16) int16_t c[64] = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3};
                      avcdec_chroma_dc_transform(c, 4, 16);
                      asm volatile("" : : "r"(c) : "memory");
                    });
                  }});
  // These filters take the step across the edge and the step along it as arguments, so one
  // function serves both directions. The call below passes the stride and 1, a horizontal edge at
  // row 4.
  const edge_step_fn steps[4] = {avcdec_filter_luma_edge, avcdec_filter_luma_edge_strong, avcdec_filter_chroma_edge,
                                 avcdec_filter_chroma_edge_strong};
  const char* step_names[4] = {"luma_edge", "luma_edge_strong", "chroma_edge", "chroma_edge_strong"};
  for (int i = 0; i < 4; ++i) {
    // The function pointer is copied into the lambda, since the steps array is local to this
    // function.
    register_check({"avcdec.deblock", step_names[i], "plain", always, nullptr, [f = steps[i]] {
                      auto p = std::make_shared<plane>(32, 20);
                      random_source rng(17);
                      for (size_t k = 0; k < p->buf.size(); ++k) p->buf.data()[k] = static_cast<uint8_t>(100 + rng.range(-2, 2));
                      return std::function<void()>([f, p] {
                        static const int8_t tc0[16] = {1, 1, 2, 2, 0, 0, 3, 3, 1, 1, 2, 2, 0, 0, 3, 3};
                        f(p->origin() + 4 * p->stride(), p->stride(), 1, 40, 8, tc0);
                      });
                    }});
  }
}

// The groups are independent of each other; a new family of kernels has to be added here to be
// checked or timed.
void register_all() {
  register_plain_only();
  register_transforms();
  register_transform_adds();
  register_luma();
  register_chroma();
  register_weighted();
  register_deblock();
  register_writeback();
}

}  // namespace

// Hands register_all to the harness, the one link between it and the code above, which is
// otherwise local to this unnamed namespace.
ZANDU_KERNELCHECK_REGISTER(register_all);
