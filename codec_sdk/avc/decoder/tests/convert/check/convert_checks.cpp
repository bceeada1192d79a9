// Kernel checks of the output conversion's row kernels (family avcdec.convert): for every tier,
// the SIMD code of each kernel (SSE2, and AVX2 where the kernel has its own) against its plain
// form byte for byte, at widths 1 to 80, 350,
// 720, 1,366, 1,920 and 4,096 (and random widths, more under ZANDU_KERNELCHECK_SCALE), every
// row at a random alignment, rows of a record aliased, samples random, at the edges (0, 16,
// 235, 240, 255), near each other (ties) and in video range; the destination's guard bytes
// must stay intact. Benchmark bodies at 720 and 1,920 pixels for the plain form and the SIMD
// code.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernelcheck/kernelcheck.h"
#include "kernel_model.h"  // and the conversion's kernels.h beside it

namespace {

using namespace zandu::avcdec;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

bool always() { return true; }
bool has_sse2() { return avcdec_cvt_form_available(cvt_form::sse2); }
bool has_avx2() { return avcdec_cvt_form_available(cvt_form::avx2); }

enum kind : int { row1, row2, row4, row6, copy, copy2, copy4, chroma422 };
const char* const kTier[3] = {"mmx", "isse", "sse2"};
const char* const kFormat[8] = {"", "", "uyvy", "yuy2", "bgr4", "bgr3", "r565", "r555"};

struct kernel_id {
  int tier, kind, format;  // format: a destination format index of the colour kinds
};

std::string name_of(const kernel_id& k) {
  const std::string t = kTier[k.tier];
  switch (k.kind) {
    case row1: return std::string("avcdec_row1_") + kFormat[k.format] + "_" + t;
    case row2: return std::string("avcdec_row2_") + kFormat[k.format] + "_" + t;
    case row4: return std::string("avcdec_row4_") + kFormat[k.format] + "_" + t;
    case row6: return std::string("avcdec_row6_") + kFormat[k.format] + "_" + t;
    case copy: return "avcdec_copy_row";
    case copy2: return "avcdec_copy_row2_" + t;
    case copy4: return "avcdec_copy_row4_" + t;
    default: return "avcdec_chroma422_to_420_" + t;
  }
}

bool colour(const kernel_id& k) { return k.kind <= row6; }
// The kernels with AVX2 code of their own.
bool has_avx2_code(const kernel_id& k) { return colour(k); }
size_t dst_bytes(const kernel_id& k, uint32_t width) {
  return colour(k) ? size_t(width) * size_t(cvt_bytes_per_pixel(k.format)) : width;
}

const avcdec_chroma_coef* const kSets[3] = {&avcdec_chroma_coef_frame, &avcdec_chroma_coef_field_a,
                                            &avcdec_chroma_coef_field_b};

// Source rows of one case: four luma (or plane) rows and six rows of each chroma plane, each in
// its own guarded buffer at its own alignment; `aliased` makes some rows of a record one row.
struct row_sources {
  std::vector<std::unique_ptr<guarded_buffer>> rows;  // y0..y3, u0..u5, v0..v5
  const uint8_t* y[4];
  const uint8_t* u[6];
  const uint8_t* v[6];
  const avcdec_chroma_coef* coef;

  row_sources(uint32_t width, random_source& rng, int shape, bool aliased) {
    static const uint8_t kEdges[5] = {0, 16, 235, 240, 255};
    const uint32_t chroma = (width + 1) / 2;
    for (int i = 0; i < 16; ++i) {
      rows.push_back(std::make_unique<guarded_buffer>(i < 4 ? width : chroma, 16, size_t(rng.range(0, 15))));
      guarded_buffer& b = *rows.back();
      for (size_t j = 0; j < b.size(); ++j) {
        switch (shape % 4) {
          case 0: b.data()[j] = rng.byte(); break;
          case 1: b.data()[j] = kEdges[rng.range(0, 4)]; break;
          case 2: b.data()[j] = uint8_t(100 + rng.range(0, 3)); break;  // ties are frequent
          default: b.data()[j] = uint8_t(rng.range(16, 240)); break;
        }
      }
    }
    for (int k = 0; k < 4; ++k) y[k] = rows[size_t(k)]->data();
    for (int k = 0; k < 6; ++k) u[k] = rows[size_t(4 + k)]->data(), v[k] = rows[size_t(10 + k)]->data();
    if (aliased) {
      y[1] = y[0], y[3] = y[2], u[1] = u[0], u[4] = u[0], v[2] = v[1], v[5] = v[3];
    }
    coef = kSets[rng.range(0, 2)];
  }
};

void run(const avcdec_cvt_row_table& t, const kernel_id& k, const row_sources& s, uint8_t* dst, uint32_t width) {
  const size_t f = size_t(k.format - kCvtUYVY);
  switch (k.kind) {
    case row1: {
      const avcdec_row1_args a{s.y[0], s.u[0], s.v[0], dst, width};
      t.row1[f](&a);
      break;
    }
    case row2: {
      const avcdec_row2_args a{{s.y[0], s.y[1]}, {s.u[0], s.u[1]}, {s.v[0], s.v[1]}, dst, width};
      t.row2[f](&a);
      break;
    }
    case row4: {
      const avcdec_row4_args a{{s.y[0], s.y[1], s.y[2], s.y[3]}, {s.u[0], s.u[1], s.u[2], s.u[3]},
                               {s.v[0], s.v[1], s.v[2], s.v[3]}, dst, width};
      t.row4[f](&a);
      break;
    }
    case row6: {
      const avcdec_row6_args a{{s.u[0], s.u[1], s.u[2], s.u[3], s.u[4], s.u[5]},
                               {s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]}, s.y[0], s.coef, dst, width};
      t.row6[f](&a);
      break;
    }
    case copy: {
      const avcdec_copy_row_args a{s.y[0], dst, int32_t(width)};
      t.copy_row(&a);
      break;
    }
    case copy4: {
      const avcdec_copy_row4_args a{s.y[0], s.y[1], s.y[2], s.y[3], dst, int32_t(width)};
      t.copy_row4(&a);
      break;
    }
    default: {
      const avcdec_copy_row2_args a{s.y[0], s.y[1], dst, int32_t(width)};
      (k.kind == copy2 ? t.copy_row2 : t.chroma422_to_420)(&a);
      break;
    }
  }
}

void check_kernel(check_context& ctx, const kernel_id& k, cvt_form form) {
  const avcdec_cvt_row_table& plain = avcdec_cvt_row_kernels_form(k.tier, cvt_form::plain);
  const avcdec_cvt_row_table& simd = avcdec_cvt_row_kernels_form(k.tier, form);
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 80; ++w) widths.push_back(w);
  widths.insert(widths.end(), {350, 720, 1366, 1920, 4096});
  for (int i = 0; i < 4 * ctx.scale(); ++i) widths.push_back(uint32_t(ctx.rng.range(81, 2100)));
  int n = 0;
  for (uint32_t w : widths) {
    for (int shape = 0; shape < 4; ++shape, ++n) {
      const bool aliased = n % 3 == 1;
      row_sources s(w, ctx.rng, shape, aliased);
      const size_t off = size_t(ctx.rng.range(0, 15));
      guarded_buffer expected(dst_bytes(k, w), 16, off), actual(dst_bytes(k, w), 16, off);
      expected.fill_random(ctx.rng);
      actual.copy_from(expected);
      run(plain, k, s, expected.data(), w);
      run(simd, k, s, actual.data(), w);
      if (!ctx.compare(expected, actual,
                       "width " + std::to_string(w) + " shape " + std::to_string(shape) + (aliased ? " aliased" : "")))
        return;
    }
  }
}

// A benchmark body over noisy rows.
std::function<void()> bench(const avcdec_cvt_row_table* t, kernel_id k, uint32_t width) {
  random_source rng(7);
  auto s = std::make_shared<row_sources>(width, rng, 0, false);
  auto dst = std::make_shared<guarded_buffer>(dst_bytes(k, width));
  return [t, k, s, dst, width] { run(*t, k, *s, dst->data(), width); };
}

void register_all() {
  std::vector<kernel_id> ids;
  for (int tier = 0; tier < 3; ++tier) {
    for (int kd = row1; kd <= row6; ++kd)
      for (int f = kCvtUYVY; f <= kCvtR555; ++f) ids.push_back({tier, kd, f});
    if (tier == 0) ids.push_back({0, copy, 0});
    for (int kd : {copy2, copy4, chroma422}) ids.push_back({tier, kd, 0});
  }
  for (const kernel_id& k : ids) {
    const std::string name = name_of(k);
    register_check({"avcdec.convert", name, "sse2", has_sse2,
                    [k](check_context& ctx) { check_kernel(ctx, k, cvt_form::sse2); }, nullptr});
    if (has_avx2_code(k))
      register_check({"avcdec.convert", name, "avx2", has_avx2,
                      [k](check_context& ctx) { check_kernel(ctx, k, cvt_form::avx2); }, nullptr});
    for (uint32_t w : {720u, 1920u}) {
      const std::string at = name + "." + std::to_string(w);
      register_check({"avcdec.convert", at, "plain", always, nullptr, [k, w] {
                        return bench(&avcdec_cvt_row_kernels_form(k.tier, cvt_form::plain), k, w);
                      }});
      register_check({"avcdec.convert", at, "sse2", has_sse2, nullptr, [k, w] {
                        return bench(&avcdec_cvt_row_kernels_form(k.tier, cvt_form::sse2), k, w);
                      }});
      if (has_avx2_code(k))
        register_check({"avcdec.convert", at, "avx2", has_avx2, nullptr, [k, w] {
                          return bench(&avcdec_cvt_row_kernels_form(k.tier, cvt_form::avx2), k, w);
                        }});
    }
  }
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_all);
