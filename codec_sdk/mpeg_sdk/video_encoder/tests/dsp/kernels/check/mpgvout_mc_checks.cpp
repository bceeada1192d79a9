// Kernel checks of the MPEG video encoder's motion-compensated prediction, registered in the
// toolkit's harness as mpgvout.mc: the eight put/average kernels of an 8-sample-wide block
// (copy or average into the destination, with or without horizontal and vertical
// half-sample interpolation). The plain form of each is checked against a scalar model of
// its rounding rule, the SSE2 form against the plain form, at heights 4, 8 and 16 with
// random strides, source positions and destination contents.
#include <memory>
#include <string>

#include "kernelcheck/kernelcheck.h"
#include "kernels_internal.h"
#include "prediction.h"

namespace {

using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

struct mc_kernel {
  const char* name;
  int index;  // average + 2 x vertical half + 4 x horizontal half
  pred_kernel_fn plain;
  pred_kernel_fn sse2;
};

// The rule of each table index, sample by sample.
void model(int index, const uint8_t* s, uint8_t* d, int32_t height, int32_t ss, int32_t ds) {
  const bool average = index & 1, vertical = index & 2, horizontal = index & 4;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const uint8_t* p = s + y * ss + x;
      int32_t v;
      if (horizontal && vertical) v = (p[0] + p[1] + p[ss] + p[ss + 1] + 2) >> 2;
      else if (horizontal) v = (p[0] + p[1] + 1) >> 1;
      else if (vertical) v = (p[0] + p[ss] + 1) >> 1;
      else v = p[0];
      uint8_t& out = d[y * ds + x];
      out = static_cast<uint8_t>(average ? (out + v + 1) >> 1 : v);
    }
}

void fill(random_source& rng, uint8_t* p, size_t n, int shape) {
  switch (shape % 4) {
    case 0: for (size_t i = 0; i < n; ++i) p[i] = rng.byte(); break;
    case 1: for (size_t i = 0; i < n; ++i) p[i] = rng.chance(50) ? 0 : 255; break;
    case 2: for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng.chance(50) ? 254 : 255); break;
    default: for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng.chance(50) ? 0 : 1); break;
  }
}

// Runs the expected form (or the model) and the form under test on copies of one
// destination, from one source area that holds exactly the samples the kernel may read.
void check_kernel(check_context& ctx, const mc_kernel& k, pred_kernel_fn expected, pred_kernel_fn actual) {
  const bool vertical = k.index & 2, horizontal = k.index & 4;
  for (int i = 0; i < 300 * ctx.scale(); ++i) {
    const int32_t height = 4 << ctx.rng.range(0, 2);
    const int32_t ss = ctx.rng.range(9, 80), ds = ctx.rng.range(8, 48);
    const size_t src_size = static_cast<size_t>(ss) * (height - 1 + (vertical ? 1 : 0)) + 8 + (horizontal ? 1 : 0);
    const size_t dst_size = static_cast<size_t>(ds) * (height - 1) + 8;
    guarded_buffer src(src_size, 16, static_cast<size_t>(ctx.rng.range(0, 15)));
    const size_t dst_offset = static_cast<size_t>(ctx.rng.range(0, 15));
    guarded_buffer e(dst_size, 16, dst_offset), a(dst_size, 16, dst_offset);
    fill(ctx.rng, src.data(), src_size, i);
    fill(ctx.rng, e.data(), dst_size, i + 1);
    a.copy_from(e);
    if (expected != nullptr) expected(src.data(), e.data(), 8, height, ss, ds);
    else model(k.index, src.data(), e.data(), height, ss, ds);
    actual(src.data(), a.data(), 8, height, ss, ds);
    const std::string what = std::string(k.name) + " case " + std::to_string(i) + " height " +
                             std::to_string(height) + " strides " + std::to_string(ss) + "/" + std::to_string(ds);
    if (!ctx.compare(e, a, what)) return;
  }
}

// One 16-row block of a 720-sample-wide picture, as the prediction driver calls it.
std::function<void()> bench_body(pred_kernel_fn fn) {
  auto src = std::make_shared<guarded_buffer>(720 * 20);
  auto dst = std::make_shared<guarded_buffer>(16 * 16);
  random_source rng(11);
  src->fill_random(rng);
  dst->fill_random(rng);
  return [src, dst, fn] { fn(src->data() + 3 * 720 + 5, dst->data(), 8, 16, 720, 16); };
}

void register_mc() {
#if defined(__x86_64__) || defined(__i386__)
  const mc_kernel kernels[] = {
      {"pred_copy", 0, pred_copy, pred_copy_simd},       {"pred_avg", 1, pred_avg, pred_avg_simd},
      {"pred_copy_v", 2, pred_copy_v, pred_copy_v_simd}, {"pred_avg_v", 3, pred_avg_v, pred_avg_v_simd},
      {"pred_copy_h", 4, pred_copy_h, pred_copy_h_simd}, {"pred_avg_h", 5, pred_avg_h, pred_avg_h_simd},
      {"pred_copy_hv", 6, pred_copy_hv, pred_copy_hv_simd}, {"pred_avg_hv", 7, pred_avg_hv, pred_avg_hv_simd},
  };
#else
  const mc_kernel kernels[] = {
      {"pred_copy", 0, pred_copy, nullptr},       {"pred_avg", 1, pred_avg, nullptr},
      {"pred_copy_v", 2, pred_copy_v, nullptr},   {"pred_avg_v", 3, pred_avg_v, nullptr},
      {"pred_copy_h", 4, pred_copy_h, nullptr},   {"pred_avg_h", 5, pred_avg_h, nullptr},
      {"pred_copy_hv", 6, pred_copy_hv, nullptr}, {"pred_avg_hv", 7, pred_avg_hv, nullptr},
  };
#endif
  for (const mc_kernel& k : kernels) {
    // Each table hands out the kernel at its index.
    register_check({"mpgvout.mc", k.name, "plain", [] { return true; },
                    [k](check_context& ctx) {
                      if (prediction_kernels_plain().k[k.index] != k.plain)
                        return ctx.fail(std::string(k.name) + ": not at its index in the plain table");
                      check_kernel(ctx, k, nullptr, k.plain);
                    },
                    [k] { return bench_body(k.plain); }});
    if (k.sse2 == nullptr) continue;
    register_check({"mpgvout.mc", k.name, "sse2", [] { return venc_kernels::venc_simd_forms_usable(); },
                    [k](check_context& ctx) {
                      if (prediction_kernels_simd().k[k.index] != k.sse2)
                        return ctx.fail(std::string(k.name) + ": not at its index in the SIMD table");
                      check_kernel(ctx, k, k.plain, k.sse2);
                    },
                    [k] { return bench_body(k.sse2); }});
  }
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_mc);
