// Kernel checks of the MPEG video decoder, registered in the toolkit's harness:
//   mpgvdec.idct   the SSE2 and AVX2 forms of every inverse DCT member against its plain form;
//   mpgvdec.mc     every entry of every motion-compensation table: the plain form against a
//                  per-sample model of the tier's formula, the SSE2 and AVX2 forms against the
//                  plain form;
//   mpgvdec.block  the block output kernels, likewise.
// Inputs: random values over the whole range, sparse blocks, extremes, every source
// alignment, 4, 8 and 16 rows, frame and field strides.
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "kernelcheck/kernelcheck.h"
#include "vdec_kernels.h"

namespace {

using namespace zandu::mpgvdec;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::check_entry;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

bool has_sse2() { return (processor_features() & cpu_sse2) != 0; }
// Also requires the SSE2 bit of the feature word, so a word without SSE2 rules out the AVX2 checks
// as well.
bool has_avx2() { return has_sse2() && ::zandu::cpu::processor_has_avx2(); }
bool always() { return true; }

// ---- Inverse DCT ------------------------------------------------------------------------

// One block of input: 64 coefficients in -2048..2047 by one of several shapes.
void fill_coefficients(random_source& rng, int shape, int16_t* b) {
  // Several shapes below set only some positions, so the rest must already be zero. Without this,
  // values of the previous case would remain in the reused buffer.
  std::fill(b, b + 64, 0);
  // Callers pass a running case number, and the modulo makes the eight shapes take turns.
  switch (shape % 8) {
    case 0:  // full range
      for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(rng.range(-2048, 2047));
      break;
    case 1:  // small values
      for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(rng.range(-8, 8));
      break;
    case 2:  // sparse: a few coefficients, as coded blocks are
      // The same position can be drawn twice, so n draws give at most n nonzero coefficients.
      for (int n = rng.range(1, 6); n > 0; --n) b[rng.range(0, 63)] = static_cast<int16_t>(rng.range(-2048, 2047));
      break;
    case 3:  // DC only
      b[0] = static_cast<int16_t>(rng.range(-2048, 2047));
      break;
    case 4:  // extremes
      for (int i = 0; i < 64; ++i) b[i] = rng.chance(50) ? 2047 : -2048;
      break;
    case 5:  // extremes, sparse
      for (int n = rng.range(1, 10); n > 0; --n) b[rng.range(0, 63)] = rng.chance(50) ? 2047 : -2048;
      break;
    case 6:  // one row or one column of large values
      for (int i = 0; i < 8; ++i) {
        const int16_t v = static_cast<int16_t>(rng.range(-2048, 2047));
        // The choice is made anew for each i, so one block can hold values in both row 0 and
        // column 0. For i = 0 both choices mean b[0].
        if (rng.chance(50)) b[i] = v; else b[8 * i] = v;
      }
      break;
    default:  // medium values, low frequencies
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) b[8 * r + c] = static_cast<int16_t>(rng.range(-300, 300));
      break;
  }
}

// Runs the reference and the tested transform on equal copies of a block and compares the results
// exactly, with no tolerance for rounding differences.
void check_idct(check_context& ctx, idct_fn plain, idct_fn tested) {
  // The size is in bytes: 64 coefficients of two bytes each.
  guarded_buffer expected(128), actual(128);
  const int cases = 4000 * ctx.scale();
  for (int i = 0; i < cases; ++i) {
    fill_coefficients(ctx.rng, i, expected.as<int16_t>());
    // The copy must come before either transform runs, because both work in place and overwrite
    // their input.
    actual.copy_from(expected);
    plain(expected.as<int16_t>());
    tested(actual.as<int16_t>());
    // Stops at the first difference. The case number alone gives the shape, as i % 8: case 19 is
    // shape 3.
    if (!ctx.compare(expected, actual, "block " + std::to_string(i) + " shape " + std::to_string(i % 8))) return;
  }
  // Fixed edges: all zero, all 2047, all -2048.
  for (int16_t v : {int16_t{0}, int16_t{2047}, int16_t{-2048}}) {
    std::fill(expected.as<int16_t>(), expected.as<int16_t>() + 64, v);
    actual.copy_from(expected);
    plain(expected.as<int16_t>());
    tested(actual.as<int16_t>());
    // There is no early return here, so a mismatch on one constant does not hide the result of the
    // next.
    ctx.compare(expected, actual, "constant block " + std::to_string(v));
  }
}

// The fixed seed and shape give every form the same sparse block, which keeps the timings
// comparable between forms.
std::function<void()> bench_idct(idct_fn f) {
  std::array<int16_t, 64> input;
  random_source rng(7);
  fill_coefficients(rng, 2, input.data());
  // Captures the input by value, since the callable runs after this function has returned.
  return [f, input] {
    alignas(16) int16_t block[64];
    // Each call needs a fresh copy: the transform overwrites the block, and later calls would
    // otherwise time it on its own output. The copy is therefore part of the measured time.
    std::copy(input.begin(), input.end(), block);
    f(block);
    // Tells the compiler that the block's memory may be read here, so it cannot drop the transform
    // as work without a result.
    asm volatile("" : : "r"(block) : "memory");
  };
}

void register_idct() {
  for (int m = 0; m < idct_member_count; ++m) {
    const auto member = static_cast<idct_member>(m);
    const std::string name = idct_member_name(member);
    idct_fn plain = idct_plain(member);
    // A null check function registers the plain form for timing only. It serves as the reference
    // for the other forms and is not compared with anything here.
    register_check({"mpgvdec.idct", name, "plain", always, nullptr, [plain] { return bench_idct(plain); }});
    const idct_fn sse2 = idct_code(member, mc_code::sse2), avx2 = idct_code(member, mc_code::avx2);
    register_check({"mpgvdec.idct", name, "sse2", has_sse2,
                    [sse2, plain](check_context& ctx) { check_idct(ctx, plain, sse2); },
                    [sse2] { return bench_idct(sse2); }});
    // The lookup can return the SSE2 function for AVX2 too. Equal pointers mean there is no
    // separate AVX2 form, and a second entry would only repeat the first.
    if (avx2 != sse2)
      register_check({"mpgvdec.idct", name, "avx2", has_avx2,
                      [avx2, plain](check_context& ctx) { check_idct(ctx, plain, avx2); },
                      [avx2] { return bench_idct(avx2); }});
  }
}

// ---- Motion compensation ------------------------------------------------------------------

enum class hv_form { exact, columns, rows };

// Chooses how a sample that is halfway in both directions is rounded; mc_model uses the result for
// no other case. The deciding bit depends on the tier: for sse, entry 3 gives columns and entry 7
// rows, while for sse2, entry 3 gives exact and entry 11 rows.
hv_form form_of(mc_tier t, int index) {
  switch (t) {
    case mc_tier::mmx:
    case mc_tier::reduced: return hv_form::exact;
    case mc_tier::sse:
    case mc_tier::threednow: return (index & 4) ? hv_form::rows : hv_form::columns;
    case mc_tier::sse2: return (index & 8) ? hv_form::rows : hv_form::exact;
  }
  return hv_form::exact;
}

// Bit 2 of the entry number halves the width. Entry 5 is 4 samples wide in the reduced tier and 8
// in the others; entry 1 is 8 and 16.
int width_of(mc_tier t, int index) {
  const bool narrow = (index & 4) != 0;
  if (t == mc_tier::reduced) return narrow ? 4 : 8;
  return narrow ? 8 : 16;
}

// The tier's formula, sample by sample.
void mc_model(mc_tier t, int index, int rows, uint8_t* dst, const uint8_t* src, int stride) {
  // The entry number is a set of flags. Entry 11 = 8 + 2 + 1 averages with the destination and
  // interpolates in both directions; bit 2 is left to width_of.
  const bool average = index & 8, half_v = index & 2, half_h = index & 1;
  const int width = width_of(t, index);
  const hv_form form = form_of(t, index);
  // The mean rounds halves up: mean(1, 2) is 2.
  const auto mean = [](int x, int y) { return (x + y + 1) / 2; };
  // Subtracts one but stops at 0, so a mean of 0 stays 0 and cannot go negative. It offsets part
  // of the upward bias that comes from rounding twice.
  const auto down = [](int x) { return x > 0 ? x - 1 : 0; };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      const int a = src[y * stride + x];
      // The neighbour to the right and the row below are read only when the entry interpolates in
      // that direction, so the model reads no more of the source than its formula needs.
      const int b = half_h ? src[y * stride + x + 1] : 0;
      const int c = half_v ? src[(y + 1) * stride + x] : 0;
      const int d = half_h && half_v ? src[(y + 1) * stride + x + 1] : 0;
      int p;
      // The three two-way formulas can differ by one. With a = 0, b = 1, c = 0, d = 1, exact gives
      // (2 + 2) / 4 = 1. Columns gives mean(0, down(1)) = 0. Rows gives 1 on both even and odd
      // rows, where only the row whose mean is lowered changes.
      if (!half_h && !half_v) p = a;
      else if (!half_v) p = mean(a, b);
      else if (!half_h) p = mean(a, c);
      else if (form == hv_form::exact) p = (a + b + c + d + 2) / 4;
      else if (form == hv_form::columns) p = mean(mean(a, c), down(mean(b, d)));
      else if (y % 2 == 0) p = mean(mean(a, b), down(mean(c, d)));
      else p = mean(down(mean(a, b)), mean(c, d));
      uint8_t& out = dst[y * stride + x];
      // Averaging entries round a second time, against what the destination already holds: 10
      // there and a prediction of 13 give 12.
      out = static_cast<uint8_t>(average ? mean(out, p) : p);
    }
  }
}

// Source bytes: random, or drawn from a few values that reach the rounding corners.
void fill_samples(random_source& rng, int shape, guarded_buffer& buf) {
  static constexpr uint8_t kCorners[] = {0, 1, 2, 3, 127, 128, 253, 254, 255};
  for (size_t i = 0; i < buf.size(); ++i) {
    switch (shape % 3) {
      case 0: buf.data()[i] = rng.byte(); break;
      // Nine values, so the index runs from 0 to 8.
      case 1: buf.data()[i] = kCorners[rng.range(0, 8)]; break;
      // About half of the samples are 0 and a quarter each 1 and 255, which makes neighbours that
      // differ by exactly one frequent.
      default: buf.data()[i] = rng.chance(50) ? 0 : (rng.chance(50) ? 1 : 255); break;
    }
  }
}

using mc_reference = std::function<void(int rows, uint8_t* dst, const uint8_t* src, int stride)>;

// Runs the reference and the tested kernel on one source and on two equal destinations. The
// reference is a callable so that either mc_model or a plain kernel can take that place. Any
// difference ends the check, since later cases would mostly repeat it.
void check_mc(check_context& ctx, mc_tier t, int index, const mc_reference& reference, mc_kernel tested) {
  static constexpr int kRows[] = {4, 8, 16};
  const int width = width_of(t, index);
  const int cases = 300 * ctx.scale();
  for (int i = 0; i < cases; ++i) {
    const int rows = kRows[i % 3];
    // Frame strides and field strides (twice a pitch), at least width + 1.
    int stride = 16 * ctx.rng.range(1, 4) + ctx.rng.range(0, 1) * 8;
    // Horizontal interpolation reads one sample past the width, so a row must hold width + 1. For
    // width 16, a stride of 16 becomes 32, while 24 is already enough.
    if (stride < width + 1) stride += 16;
    if (ctx.rng.chance(30)) stride *= 2;
    // Row counts repeat every 3 cases and offsets every 16, so any 48 cases in a row pair each row
    // count with each source offset.
    const size_t src_offset = static_cast<size_t>(i % 16);
    // One row more than the block has, because vertical interpolation reads the row below the last
    // one.
    guarded_buffer src(static_cast<size_t>((rows + 1) * stride), 16, src_offset);
    // Every form writes the destination without alignment needs, so check unaligned ones too.
    const size_t dst_offset = static_cast<size_t>(ctx.rng.range(0, 15));
    // The buffer spans whole strides, so the comparison also covers the bytes between the block's
    // width and the next row, which a kernel must leave as the reference does.
    guarded_buffer expected(static_cast<size_t>(rows * stride), 16, dst_offset);
    guarded_buffer actual(expected.size(), 16, dst_offset);
    fill_samples(ctx.rng, i, src);
    // The shape is one step ahead of the source's, so the two buffers are never filled by the same
    // pattern in one case.
    fill_samples(ctx.rng, i + 1, expected);
    // Both destinations must start out equal: averaging entries read them, and bytes outside the
    // block are compared as well.
    actual.copy_from(expected);
    // Keeps a copy of the source, so that a kernel that writes to its input is caught even when
    // its output is right.
    guarded_buffer src_before(src.size());
    src_before.copy_from(src);
    reference(rows, expected.data(), src.data(), stride);
    tested(rows, actual.data(), src.data(), stride);
    const std::string what = std::string("rows ") + std::to_string(rows) + " stride " + std::to_string(stride) +
                             " source offset " + std::to_string(src_offset) + " case " + std::to_string(i);
    if (!ctx.compare(expected, actual, what)) return;
    if (!ctx.compare(src_before, src, what + " (source changed)")) return;
  }
}

std::function<void()> bench_mc(mc_kernel f) {
  // Seventeen rows of 64 bytes, since a 16-row block with vertical interpolation reads one more.
  // The shared pointers keep both buffers alive as long as the returned callable.
  auto src = std::make_shared<guarded_buffer>(17 * 64, 16, 3);
  auto dst = std::make_shared<guarded_buffer>(16 * 64, 16, 0);
  random_source rng(11);
  src->fill_random(rng);
  dst->fill_random(rng);
  return [f, src, dst] { f(16, dst->data(), src->data(), 64); };
}

void register_mc() {
  for (int ti = 0; ti < mc_tier_count; ++ti) {
    const auto tier = static_cast<mc_tier>(ti);
    for (int index = 0; index < 16; ++index) {
      const std::string name = std::string(mc_tier_name(tier)) + ".entry" + std::to_string(index);
      const mc_kernel plain = mc_kernels_plain(tier).entry[index];
      register_check({"mpgvdec.mc", name, "plain", always,
                      [tier, index, plain](check_context& ctx) {
                        // Binds the tier and entry number, so the model gets the same parameters
                        // as a kernel. With the plain form checked against this model and the SIMD
                        // forms against the plain one, every form is tied back to the formula.
                        const mc_reference model = [tier, index](int rows, uint8_t* d, const uint8_t* s, int stride) {
                          mc_model(tier, index, rows, d, s, stride);
                        };
                        check_mc(ctx, tier, index, model, plain);
                      },
                      [plain] { return bench_mc(plain); }});
      for (const mc_code code : {mc_code::sse2, mc_code::avx2}) {
        const mc_kernel tested = mc_kernels_code(tier, code).entry[index];
        // The AVX2 table holds the SSE2 form where an entry has no AVX2 form: checked once.
        if (code == mc_code::avx2 && tested == mc_kernels_code(tier, mc_code::sse2).entry[index]) continue;
        register_check({"mpgvdec.mc", name, code == mc_code::sse2 ? "sse2" : "avx2",
                        code == mc_code::sse2 ? has_sse2 : has_avx2,
                        [tier, index, plain, tested](check_context& ctx) { check_mc(ctx, tier, index, plain, tested); },
                        [tested] { return bench_mc(tested); }});
      }
    }
  }
}

// ---- Block output -------------------------------------------------------------------------

enum class block_kind { store8, add8, clear, pair, store4, add4 };
struct block_kernel_info {
  block_kind kind;
  const char* name;
};
constexpr block_kernel_info kBlockKernels[] = {
    {block_kind::store8, "block_store_8x8"}, {block_kind::add8, "block_add_8x8"},
    {block_kind::clear, "block_clear"},      {block_kind::pair, "block_store_pair_4x8"},
    {block_kind::store4, "block_store_4x8"}, {block_kind::add4, "block_add_4x8"},
};

using block_runner = std::function<void(int16_t* block, uint8_t* dst, int stride)>;

// Gives all six kernels one signature, so check_block and bench_block need no case per kind. Each
// lambda copies only the function pointer and does not refer to k afterwards.
block_runner runner(const block_kernels& k, block_kind kind) {
  switch (kind) {
    case block_kind::store8: return [f = k.store_8x8](int16_t* b, uint8_t* d, int s) { f(b, d, s); };
    case block_kind::add8: return [f = k.add_8x8](int16_t* b, uint8_t* d, int s) { f(b, d, s); };
    // Clearing touches coefficients only; the destination and stride are accepted and ignored.
    case block_kind::clear: return [f = k.clear](int16_t* b, uint8_t*, int) { f(b); };
    case block_kind::pair: return [f = k.store_pair_4x8](int16_t* b, uint8_t* d, int s) { f(b, d, s); };
    case block_kind::store4: return [f = k.store_4x8](int16_t* b, uint8_t* d, int s) { f(b, d, s); };
    case block_kind::add4: return [f = k.add_4x8](int16_t* b, uint8_t* d, int s) { f(b, d, s); };
  }
  // Reached only with a value outside the enumeration; the result is then an empty function that
  // must not be called.
  return nullptr;
}

// Each kernel's formula.
void block_model(block_kind kind, int16_t* b, uint8_t* d, int s) {
  // Takes an int, so the sum of a pixel and a residual is formed without 16-bit overflow before it
  // is limited: 200 + 32767 becomes 255.
  const auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  if (kind == block_kind::clear) {
    // Only the first of the two blocks is cleared. check_block compares all 256 coefficient bytes,
    // so a kernel that clears further is caught.
    std::fill(b, b + 64, 0);
    return;
  }
  // The pair store writes 8 columns, four from each block, so only the two single four-column
  // kernels are narrow.
  const int width = (kind == block_kind::store4 || kind == block_kind::add4) ? 4 : 8;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < width; ++c) {
      uint8_t& px = d[r * s + c];
      switch (kind) {
        case block_kind::store8:
        case block_kind::store4: px = clamp(b[8 * r + c]); break;
        case block_kind::add8:
        case block_kind::add4: px = clamp(px + b[8 * r + c]); break;
        // Columns 4 to 7 come from columns 0 to 3 of the second block: row 1, column 6 reads b[64
        // + 8 + 2].
        case block_kind::pair: px = clamp(c < 4 ? b[8 * r + c] : b[64 + 8 * r + c - 4]); break;
        // Clearing has already returned above and does not reach this switch.
        default: break;
      }
    }
  }
}

void fill_residuals(random_source& rng, int shape, int16_t* b) {
  // Values on both sides of the clamp limits 0 and 255, of the point where a negative residual
  // cancels a full pixel, and the ends of the int16_t range.
  static constexpr int16_t kEdges[] = {-32768, -256, -255, -1, 0, 1, 254, 255, 256, 32767};
  for (int i = 0; i < 128; ++i) {
    switch (shape % 3) {
      case 0: b[i] = static_cast<int16_t>(rng.range(-32768, 32767)); break;
      case 1: b[i] = static_cast<int16_t>(rng.range(-300, 300)); break;
      default: b[i] = kEdges[rng.range(0, 9)]; break;
    }
  }
}

// Runs both forms on equal coefficients and equal pixels, then compares the two buffers
// separately. Comparing the coefficients verifies the clear kernel and also shows whether a store
// or add changed its input.
void check_block(check_context& ctx, const block_runner& reference, const block_runner& tested) {
  // One region: the two-block coefficient buffer (256 bytes, 16-byte aligned) then pixels.
  const int cases = 500 * ctx.scale();
  for (int i = 0; i < cases; ++i) {
    // Gives strides from 8 to 55. Half of the cases may add 0 to 7 bytes, so rows also start at
    // uneven distances.
    const int stride = 8 * ctx.rng.range(1, 6) + (ctx.rng.chance(50) ? 0 : ctx.rng.range(0, 7));
    const size_t dst_offset = static_cast<size_t>(ctx.rng.range(0, 15));
    guarded_buffer coef_expected(256), coef_actual(256);
    guarded_buffer pix_expected(static_cast<size_t>(8 * std::max(stride, 8)), 16, dst_offset);
    guarded_buffer pix_actual(pix_expected.size(), 16, dst_offset);
    fill_residuals(ctx.rng, i, coef_expected.as<int16_t>());
    coef_actual.copy_from(coef_expected);
    // Random pixels matter to the add kernels, which read them, and they reveal writes beyond the
    // columns a kernel owns.
    pix_expected.fill_random(ctx.rng);
    pix_actual.copy_from(pix_expected);
    const int s = std::max(stride, 8);
    reference(coef_expected.as<int16_t>(), pix_expected.data(), s);
    tested(coef_actual.as<int16_t>(), pix_actual.data(), s);
    const std::string what = "case " + std::to_string(i) + " stride " + std::to_string(s);
    if (!ctx.compare(coef_expected, coef_actual, what + " (coefficients)")) return;
    if (!ctx.compare(pix_expected, pix_actual, what + " (pixels)")) return;
  }
}

// The buffers are filled once and reused by every call, so an add kernel goes on from its own
// earlier output, and clear finds zeros from the second call on.
std::function<void()> bench_block(block_runner f) {
  auto coef = std::make_shared<guarded_buffer>(256);
  auto pix = std::make_shared<guarded_buffer>(8 * 64);
  random_source rng(5);
  fill_residuals(rng, 1, coef->as<int16_t>());
  return [f, coef, pix] { f(coef->as<int16_t>(), pix->data(), 64); };
}

void register_block() {
  for (const block_kernel_info& info : kBlockKernels) {
    const block_kind kind = info.kind;
    const block_runner plain = runner(block_kernels_plain(), kind);
    register_check({"mpgvdec.block", info.name, "plain", always,
                    [kind, plain](check_context& ctx) {
                      // The plain form is held against block_model; the SSE2 entry below then uses
                      // the plain form as its reference.
                      check_block(ctx, [kind](int16_t* b, uint8_t* d, int s) { block_model(kind, b, d, s); }, plain);
                    },
                    [plain] { return bench_block(plain); }});
    register_check({"mpgvdec.block", info.name, "sse2", has_sse2,
                    [kind, plain](check_context& ctx) { check_block(ctx, plain, runner(block_kernels_for(), kind)); },
                    [kind] { return bench_block(runner(block_kernels_for(), kind)); }});
  }
}

void register_all() {
  register_idct();
  register_mc();
  register_block();
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_all);
