// Kernel checks of the AC-3 decoder, registered in the toolkit's harness: the SSE2 and AVX2
// long-block transforms of one to six channels (every count, so each form's spare-lane and
// remainder paths run), the AVX2 channel-step sums, the SSE2 and AVX2 16-bit conversions and
// the SSE2 interleaving give the plain form's bytes, on random coefficients of every exponent,
// gains, delays, mixing matrices and samples at the rounding and clipping edges.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../src/ac3/ac3_kernels.h"
#include "kernelcheck/kernelcheck.h"
#include "win32/cpu_features.h"

namespace {

using namespace l2dec_ac3;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

[[maybe_unused]] bool has_sse2() { return (zandu::cpu::processor_features() & zandu::cpu::cpu_sse2) != 0; }
[[maybe_unused]] bool has_avx2() { return zandu::cpu::processor_has_avx2(); }

double unit(random_source& rng) { return (static_cast<double>(rng.next()) / 4294967296.0) * 2.0 - 1.0; }

// A coefficient as the parser makes them: a mantissa in -1..1 below an exponent of 0..24
// (zero for a fifth of them).
double coefficient(random_source& rng) {
  if (rng.chance(20)) return 0.0;
  return std::ldexp(unit(rng), -rng.range(0, 24));
}

double gain(random_source& rng) {
  static const double kEdges[] = {1.0, 0.0, 0.5, 2.0, 1.0 / 16.0, 16.0, 0.0625 * 1.0905077326652577};
  if (rng.chance(50)) return kEdges[rng.range(0, 6)];
  return std::exp2(8.0 * unit(rng));
}

// `count` channels of coefficients, delays and outputs, the delay and output areas guarded
// and placed at a random offset of whole doubles.
struct LongCase {
  int count;
  std::vector<double> coef, gains;
  guarded_buffer delay, out;
  LongCase(int n, size_t offset) : count(n), coef(size_t(n) * 256), gains(size_t(n)),
                                   delay(size_t(n) * 256 * 8, 32, offset), out(size_t(n) * 256 * 8, 32, offset) {}
  void run(LongBlocksFn f) {
    const double* c[6];
    double* d[6];
    double* o[6];
    for (int i = 0; i < count; ++i) {
      c[i] = coef.data() + 256 * i;
      d[i] = delay.as<double>() + 256 * i;
      o[i] = out.as<double>() + 256 * i;
    }
    f(c, d, o, gains.data(), count);
  }
};

void check_long_blocks(check_context& ctx, LongBlocksFn form) {
  for (int round = 0; round < 60 * ctx.scale(); ++round) {
    const int count = round % 6 + 1;
    const size_t offset = 8 * size_t(ctx.rng.range(0, 3));
    LongCase plain(count, offset), simd(count, offset);
    for (int c = 0; c < count; ++c) {
      const bool silent = ctx.rng.chance(10);
      for (int k = 0; k < 256; ++k) plain.coef[256 * c + k] = silent ? 0.0 : coefficient(ctx.rng);
      plain.gains[c] = gain(ctx.rng);
    }
    for (int i = 0; i < count * 256; ++i) plain.delay.as<double>()[i] = ctx.rng.chance(10) ? 0.0 : unit(ctx.rng);
    plain.out.fill(0x5A);
    simd.coef = plain.coef;
    simd.gains = plain.gains;
    simd.delay.copy_from(plain.delay);
    simd.out.copy_from(plain.out);
    // Three blocks in a row, so the delays each form carries meet the next block.
    for (int b = 0; b < 3; ++b) {
      plain.run(long_blocks_plain);
      simd.run(form);
      const std::string what = "channels " + std::to_string(count) + " block " + std::to_string(b);
      if (!ctx.compare(plain.out, simd.out, what + " output") || !ctx.compare(plain.delay, simd.delay, what + " delay"))
        return;
      for (double& v : plain.coef) v = coefficient(ctx.rng);
      simd.coef = plain.coef;
    }
  }
}

// Samples around every rounding edge (k / 32768 and half-way), beyond full scale, infinities.
double sample(random_source& rng) {
  switch (rng.range(0, 4)) {
    case 0: return (rng.range(-32770, 32770) + 0.5 * rng.range(-1, 1)) / 32768.0;
    case 1: return std::nextafter(rng.range(-32768, 32768) / 32768.0 - 0.5 / 32768.0, rng.chance(50) ? 2.0 : -2.0);
    case 2: return 4.0 * unit(rng);
    case 3: return rng.chance(50) ? INFINITY : -INFINITY;
    default: return unit(rng);
  }
}

void check_convert16(check_context& ctx, Convert16Fn form) {
  for (int round = 0; round < 400 * ctx.scale(); ++round) {
    std::vector<double> src(256);
    for (double& v : src) v = sample(ctx.rng);
    const double scale = ctx.rng.chance(50) ? 1.0 : (static_cast<double>(ctx.rng.next()) / 4294967296.0);
    const size_t offset = 2 * size_t(ctx.rng.range(0, 15));
    guarded_buffer plain(512, 32, offset), simd(512, 32, offset);
    plain.fill_random(ctx.rng);
    simd.copy_from(plain);
    convert16_plain(src.data(), scale, plain.as<int16_t>());
    form(src.data(), scale, simd.as<int16_t>());
    if (!ctx.compare(plain, simd, "scale " + std::to_string(scale))) return;
  }
}

// Random mixing matrices (each entry zero half the time, whole rows of zeros among them, and
// the usual levels), random channels with zeros and signed zeros, every slot or some of them.
[[maybe_unused]] void check_mix_rows(check_context& ctx, MixRowsFn form) {
  static const double kLevels[] = {1.0, 0.7071067811865476, 0.5, 0.5946035575013605, -0.7071067811865476, 0.25};
  for (int round = 0; round < 200 * ctx.scale(); ++round) {
    double m[6][6];
    for (auto& row : m) {
      const bool empty = ctx.rng.chance(20);
      for (double& v : row) {
        if (empty || ctx.rng.chance(50)) v = 0.0;
        else v = ctx.rng.chance(50) ? kLevels[ctx.rng.range(0, 5)] : unit(ctx.rng);
      }
    }
    std::vector<double> in(6 * 256);
    for (double& v : in) v = ctx.rng.chance(5) ? (ctx.rng.chance(50) ? 0.0 : -0.0) : unit(ctx.rng);
    guarded_buffer plain(6 * 256 * 8, 32, 0), simd(6 * 256 * 8, 32, 0);
    plain.fill_random(ctx.rng);
    simd.copy_from(plain);
    const auto* src = reinterpret_cast<const double(*)[256]>(in.data());
    // Every slot, or a random set of them (the others keep the buffer's bytes).
    const unsigned slots = ctx.rng.chance(50) ? 0x3fu : static_cast<unsigned>(ctx.rng.range(0, 63));
    mix_rows_plain(m, src, reinterpret_cast<double(*)[256]>(plain.data()), slots);
    form(m, src, reinterpret_cast<double(*)[256]>(simd.data()), slots);
    if (!ctx.compare(plain, simd, "round " + std::to_string(round))) return;
  }
}

// Every position count, positions sharing one source among them (as silent ones share the
// silence), random samples with the extremes.
void check_interleave16(check_context& ctx, Interleave16Fn form) {
  std::vector<int16_t> src(6 * 1536);
  for (int round = 0; round < 24 * ctx.scale(); ++round) {
    const int nout = round % 6 + 1;
    for (int16_t& v : src) {
      const int pick = ctx.rng.range(0, 9);
      v = static_cast<int16_t>(pick == 0 ? 32767 : pick == 1 ? -32768 : ctx.rng.range(-32768, 32767));
    }
    const int16_t* pos[6];
    for (int p = 0; p < nout; ++p) pos[p] = src.data() + 1536 * (ctx.rng.chance(20) ? 0 : p);
    const size_t offset = size_t(ctx.rng.range(0, 15));
    guarded_buffer plain(size_t(nout) * 1536 * 2, 16, offset), simd(size_t(nout) * 1536 * 2, 16, offset);
    plain.fill_random(ctx.rng);
    simd.copy_from(plain);
    interleave16_plain(pos, nout, plain.data());
    form(pos, nout, simd.data());
    if (!ctx.compare(plain, simd, "positions " + std::to_string(nout))) return;
  }
}

// Timing bodies: a 5.1 block's six long transforms, and one channel of a block at 16 bits.
std::function<void()> bench_long(LongBlocksFn f) {
  auto c = std::make_shared<LongCase>(6, 0);
  random_source rng(7);
  for (double& v : c->coef) v = coefficient(rng);
  for (double& g : c->gains) g = 1.0;
  c->delay.fill(0);
  return [c, f] { c->run(f); };
}
std::function<void()> bench_convert16(Convert16Fn f) {
  auto src = std::make_shared<std::vector<double>>(256);
  auto dst = std::make_shared<std::vector<int16_t>>(256);
  random_source rng(9);
  for (double& v : *src) v = unit(rng);
  return [src, dst, f] { f(src->data(), 1.0, dst->data()); };
}

std::function<void()> bench_mix_rows(MixRowsFn f) {
  struct Data {
    double m[6][6] = {};
    double in[6][256], out[6][256];
  };
  auto d = std::make_shared<Data>();
  random_source rng(11);
  for (auto& ch : d->in)
    for (double& v : ch) v = unit(rng);
  // 5.1 to stereo, Lo/Ro.
  d->m[0][0] = d->m[2][2] = 1.0;
  d->m[0][1] = d->m[2][1] = d->m[0][3] = d->m[2][4] = 0.7071067811865476;
  return [d, f] { f(d->m, d->in, d->out, 0x3f); };
}

std::function<void()> bench_interleave16(Interleave16Fn f) {
  auto src = std::make_shared<std::vector<int16_t>>(6 * 1536);
  auto dst = std::make_shared<std::vector<uint8_t>>(6 * 1536 * 2);
  random_source rng(13);
  for (int16_t& v : *src) v = static_cast<int16_t>(rng.next());
  return [src, dst, f] {
    const int16_t* pos[6];
    for (int p = 0; p < 6; ++p) pos[p] = src->data() + 1536 * p;
    f(pos, 6, dst->data());
  };
}

void register_ac3_checks() {
  register_check({"l2ad_ac3.transform", "long_blocks", "plain", [] { return true; }, {},
                  [] { return bench_long(long_blocks_plain); }});
  register_check({"l2ad_ac3.mix", "mix_rows", "plain", [] { return true; }, {},
                  [] { return bench_mix_rows(mix_rows_plain); }});
  register_check({"l2ad_ac3.convert", "interleave16", "plain", [] { return true; }, {},
                  [] { return bench_interleave16(interleave16_plain); }});
  register_check({"l2ad_ac3.convert", "convert16", "plain", [] { return true; }, {},
                  [] { return bench_convert16(convert16_plain); }});
#if defined(__SSE2__)
  register_check({"l2ad_ac3.transform", "long_blocks", "sse2", has_sse2,
                  [](check_context& c) { check_long_blocks(c, long_blocks_sse2); },
                  [] { return bench_long(long_blocks_sse2); }});
  register_check({"l2ad_ac3.convert", "interleave16", "sse2", has_sse2,
                  [](check_context& c) { check_interleave16(c, interleave16_sse2); },
                  [] { return bench_interleave16(interleave16_sse2); }});
  register_check({"l2ad_ac3.convert", "convert16", "sse2", has_sse2,
                  [](check_context& c) { check_convert16(c, convert16_sse2); },
                  [] { return bench_convert16(convert16_sse2); }});
#endif
#if defined(ZANDU_L2AD_AVX2)
  register_check({"l2ad_ac3.transform", "long_blocks", "avx2", has_avx2,
                  [](check_context& c) { check_long_blocks(c, long_blocks_avx2); },
                  [] { return bench_long(long_blocks_avx2); }});
  register_check({"l2ad_ac3.mix", "mix_rows", "avx2", has_avx2,
                  [](check_context& c) { check_mix_rows(c, mix_rows_avx2); },
                  [] { return bench_mix_rows(mix_rows_avx2); }});
  register_check({"l2ad_ac3.convert", "convert16", "avx2", has_avx2,
                  [](check_context& c) { check_convert16(c, convert16_avx2); },
                  [] { return bench_convert16(convert16_avx2); }});
#endif
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_ac3_checks);
