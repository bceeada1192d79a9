// Kernel checks of the picture scaler, registered in the toolkit's harness: the SSE2 and AVX2
// forms of the two-row interpolation (every weight edge, random weights, lengths 0 to 300 at
// every alignment), the vertical 1-2-1 and the horizontal two-tap resampling of 4-byte
// pixels (random maps with far-edge entries of weight 65536) and the YUYV to BGRA colour rows
// (every Y, U and V, and rows of every length) give the plain form's bytes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernelcheck/kernelcheck.h"
#include "row_simd.h"
#include "win32/cpu_features.h"

namespace {

using namespace mpegin_scaler;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::register_check;

bool has_sse2() { return (zandu::cpu::processor_features() & zandu::cpu::cpu_sse2) != 0; }
bool has_avx2() { return zandu::cpu::processor_has_avx2(); }

// Mixes uniform weights with edge values. 32767 to 32769 straddle the point where lerp_weight_word
// starts using its high half, and 0 and 65536 take the copy path of the SIMD forms.
int32_t pick_weight(check_context& ctx) {
  static const int32_t kEdges[] = {0, 1, 2, 255, 256, 32767, 32768, 32769, 65279, 65535, 65536};
  if (ctx.rng.chance(40)) return kEdges[ctx.rng.range(0, int32_t(sizeof kEdges / sizeof kEdges[0]) - 1)];
  return ctx.rng.range(0, 65536);
}

// Runs the plain form and the given form on the same rows and weight and compares their outputs.
// Lengths from 0 to 300 reach the empty row, rows shorter than one SIMD step, and whole steps
// followed by a tail: 300 bytes are nine 32-byte steps and 12 bytes over.
void check_lerp_rows(check_context& ctx, const simd_rows& form) {
  for (int round = 0; round < 400 * ctx.scale(); ++round) {
    const int32_t bytes = ctx.rng.range(0, 300);
    const size_t offset = size_t(ctx.rng.range(0, 31));
    guarded_buffer r0(size_t(bytes), 32, offset), r1(size_t(bytes), 32, size_t(ctx.rng.range(0, 31)));
    r0.fill_random(ctx.rng);
    r1.fill_random(ctx.rng);
    // Rows of 0 and 255 give the largest difference in every lane, 255, and so 4d = 1020. At
    // weight 32768 each byte becomes (255 x 32768 + 32768) >> 16 = 128.
    if (ctx.rng.chance(20)) {
      r0.fill(0);
      r1.fill(255);
    }
    const int32_t w = pick_weight(ctx);
    guarded_buffer expected(size_t(bytes), 32, offset), actual(size_t(bytes), 32, offset);
    // Both outputs start with the same filler, so a byte the form leaves unwritten differs from
    // the expected row unless the right value happens to be 0x5A.
    expected.fill(0x5A);
    actual.fill(0x5A);
    kPlainRows.lerp_rows(expected.data(), r0.data(), r1.data(), bytes, w);
    form.lerp_rows(actual.data(), r0.data(), r1.data(), bytes, w);
    ctx.compare(expected, actual, "bytes " + std::to_string(bytes) + " weight " + std::to_string(w));
  }
}

void check_rows_121(check_context& ctx, const simd_rows& form) {
  for (int round = 0; round < 400 * ctx.scale(); ++round) {
    const int32_t n = ctx.rng.range(0, 300);
    guarded_buffer a(size_t(n), 32, size_t(ctx.rng.range(0, 31))), b(size_t(n), 32, size_t(ctx.rng.range(0, 31))),
        c(size_t(n), 32, size_t(ctx.rng.range(0, 31)));
    a.fill_random(ctx.rng);
    b.fill_random(ctx.rng);
    c.fill_random(ctx.rng);
    // All-255 input produces the largest sum the 16-bit lanes must hold, 1022, and must come back
    // as 255.
    if (ctx.rng.chance(20)) {
      a.fill(255);
      b.fill(255);
      c.fill(255);
    }
    const size_t offset = size_t(ctx.rng.range(0, 31));
    guarded_buffer expected(size_t(n), 32, offset), actual(size_t(n), 32, offset);
    kPlainRows.rows_121(expected.data(), a.data(), b.data(), c.data(), n);
    form.rows_121(actual.data(), a.data(), b.data(), c.data(), n);
    ctx.compare(expected, actual, "n " + std::to_string(n));
  }
}

// Compares the 4-byte resampling on random maps. Indices need not ascend, since each entry
// addresses its own source pixel, and an n that is not a multiple of four makes the SSE2 form hand
// its last one to three pixels to the plain form.
void check_hlinear4(check_context& ctx, const simd_rows& form) {
  for (int round = 0; round < 400 * ctx.scale(); ++round) {
    const int32_t width = ctx.rng.range(1, 80), n = ctx.rng.range(0, 120);
    guarded_buffer src(size_t(width) * 4, 16, size_t(ctx.rng.range(0, 15)));
    src.fill_random(ctx.rng);
    std::vector<imgscale_map_entry> map(static_cast<size_t>(n));
    // A nonzero weight reads pixel index + 1, so the last index must carry 0 or the read would
    // leave the source. With width 5, index 4 gets 0 and index 3 may get 65536, which selects
    // pixel 4 entirely. The modulo turns a picked 65536 into 0 for the remaining entries.
    for (imgscale_map_entry& e : map) {
      e.index = ctx.rng.range(0, width - 1);
      // The last sample is read alone; the one before it may carry the far-edge weight.
      if (e.index == width - 1) e.weight = 0;
      else if (e.index == width - 2 && ctx.rng.chance(30)) e.weight = 65536;
      else e.weight = ctx.rng.chance(20) ? 0 : pick_weight(ctx) % 65536;
    }
    const size_t offset = size_t(ctx.rng.range(0, 15));
    guarded_buffer expected(size_t(n) * 4, 16, offset), actual(size_t(n) * 4, 16, offset);
    kPlainRows.hlinear4(map.data(), n, src.data(), expected.data());
    form.hlinear4(map.data(), n, src.data(), actual.data());
    ctx.compare(expected, actual, "width " + std::to_string(width) + " n " + std::to_string(n));
  }
}

// Every (Y, U, V) in rows of 256 pixels (Y 0 to 255 along the row, one U and V a row), then
// random rows of every length with odd ends.
void check_yuyv_to_bgra(check_context& ctx, const simd_rows& form) {
  // 256 pixels take 512 bytes as YUYV and 1024 as BGRA.
  guarded_buffer src(512), expected(1024), actual(1024);
  for (int32_t uv = 0; uv < 65536; ++uv) {
    uint8_t* s = src.data();
    // Each four-byte group holds two pixels sharing one U (low byte of uv) and one V (high byte):
    // p = 5 writes Y 10 and 11.
    for (int32_t p = 0; p < 128; ++p, s += 4) s[0] = uint8_t(2 * p), s[1] = uint8_t(uv), s[2] = uint8_t(2 * p + 1), s[3] = uint8_t(uv >> 8);
    kPlainRows.yuyv_to_bgra(nullptr, expected.data(), src.data(), 256);
    form.yuyv_to_bgra(nullptr, actual.data(), src.data(), 256);
    // Leaving at the first mismatch keeps one wrong formula from being reported for thousands of U
    // and V pairs; the random rows are then skipped too.
    if (!ctx.compare(expected, actual, "U " + std::to_string(uv & 255) + " V " + std::to_string(uv >> 8))) return;
  }
  for (int round = 0; round < 400 * ctx.scale(); ++round) {
    const int32_t n = ctx.rng.range(0, 70);
    // The source is rounded up to whole pairs: n = 5 gives 12 bytes. Odd lengths matter because of
    // the SSE2 tail: for n = 9 it converts eight pixels, then steps back to pixel 6 and redoes 6
    // to 8 in the plain form.
    const size_t bytes = size_t(n + 1) / 2 * 4;
    guarded_buffer in(bytes, 16, size_t(ctx.rng.range(0, 15)));
    in.fill_random(ctx.rng);
    const size_t offset = size_t(ctx.rng.range(0, 15));
    guarded_buffer want(size_t(n) * 4, 16, offset), got(size_t(n) * 4, 16, offset);
    kPlainRows.yuyv_to_bgra(nullptr, want.data(), in.data(), n);
    form.yuyv_to_bgra(nullptr, got.data(), in.data(), n);
    ctx.compare(want, got, "n " + std::to_string(n));
  }
}

// A 704-pixel BGRA row (the DVD-VR width) for timing.
struct bench_rows {
  std::vector<uint8_t> a, b, c, out;
  std::vector<imgscale_map_entry> map;
  bench_rows() : a(704 * 4), b(704 * 4), c(704 * 4), out(704 * 4), map(704) {
    // The multipliers are odd, so each row runs through all 256 byte values before repeating.
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 7), b[i] = uint8_t(i * 13), c[i] = uint8_t(i * 29);
    // The index reaches only 703 x 703 / 704 = 702, so the second tap at index + 1 stays inside
    // the 704-pixel row whatever the weight, which the mask holds below 65536.
    for (int32_t i = 0; i < 704; ++i) map[size_t(i)] = {int32_t(i * 703 / 704), (i * 4793) & 0xFFFF};
  }
};

// Registers four operations of one form, each with a check and a factory that builds the timing
// function. The lambdas keep the `rows` pointer, not a copy of the table, so it must outlive the
// registrations; the callers pass namespace-scope constants.
void register_form(const char* form, const simd_rows* rows, std::function<bool()> available) {
  register_check({"mpegin_scaler.rows", "lerp_rows", form, available, [rows](check_context& c) { check_lerp_rows(c, *rows); },
                  [rows] {
                    // The buffers are built when the factory runs, outside the timed function.
                    // Shared ownership keeps them alive as long as that function exists and lets
                    // its copies use the same rows.
                    auto d = std::make_shared<bench_rows>();
                    return std::function<void()>([d, rows] {
                      // An interior weight, so the timing covers the interpolation and not the
                      // copy taken at 0 and 65536. The 2816 bytes are exactly 88 steps of 32,
                      // leaving no tail.
                      rows->lerp_rows(d->out.data(), d->a.data(), d->b.data(), int32_t(d->out.size()), 21845);
                    });
                  }});
  register_check({"mpegin_scaler.rows", "rows_121", form, available, [rows](check_context& c) { check_rows_121(c, *rows); },
                  [rows] {
                    auto d = std::make_shared<bench_rows>();
                    return std::function<void()>([d, rows] {
                      rows->rows_121(d->out.data(), d->a.data(), d->b.data(), d->c.data(), int32_t(d->out.size()));
                    });
                  }});
  register_check({"mpegin_scaler.rows", "yuyv_to_bgra", form, available,
                  [rows](check_context& c) { check_yuyv_to_bgra(c, *rows); },
                  [rows] {
                    auto d = std::make_shared<bench_rows>();
                    return std::function<void()>(
                        [d, rows] { rows->yuyv_to_bgra(nullptr, d->out.data(), d->a.data(), 704); });
                  }});
  register_check({"mpegin_scaler.rows", "hlinear_bgra", form, available,
                  [rows](check_context& c) { check_hlinear4(c, *rows); },
                  [rows] {
                    auto d = std::make_shared<bench_rows>();
                    return std::function<void()>(
                        [d, rows] { rows->hlinear4(d->map.data(), 704, d->a.data(), d->out.data()); });
                  }});
}

void register_scaler_checks() {
  // The plain form is compared with itself, so its entry chiefly gives a timing baseline for the
  // others.
  register_form("plain", &kPlainRows, [] { return true; });
  register_form("sse2", &kSse2Rows, has_sse2);
  // The AVX2 table borrows hlinear4 and yuyv_to_bgra from SSE2, so those two entries run the same
  // code as the "sse2" ones; only lerp_rows and rows_121 exercise AVX2 code.
  register_form("avx2", &kAvx2Rows, has_avx2);
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_scaler_checks);
