// Kernel checks of the AVC encoder, registered in the toolkit's harness. Every integer-SSE,
// SSE2 and AVX2 member of every table slot is compared with its plain member on guarded buffers,
// with random and extreme samples, for every row count, width and alignment its callers may
// pass; the plain members carry the benchmark bodies beside them.
//   h264vout.sad / .satd / .ssd   the nine distortion entries
//   h264vout.satd_fixed           the refinement's SATD and candidate loop at the partition sizes
//   h264vout.activity, .sub8, .rows   activity, sub-8 SAD (one block and the average of two) and
//                                 the search's sum bounds, the constant SAD and row weighting
//   h264vout.pixel                copies, averages, block weighting
//   h264vout.mc                   luma classes with both steps, chroma widths, every fraction, the
//                                 half-sample planes' rows
//   h264vout.halfpel              the half-sample window, every width and height
//   h264vout.resid                the six residual routines at every QP
//   h264vout.copy                 the block copies
//   h264vout.satd w4/w8_many      one 4x4 or 8x8 block against several
//   h264vout.intra                the AVX2 table's Intra 16x16 modes, chroma plane and nine
//                                 Intra 4x4 and 8x8 predictions at once; benchmark bodies of the others
//                                 (one member at every tier)
//   h264vout.dct8                 benchmark body
//   h264vout.start_search         the start-point search of the coder's four forms, its SADs
//                                 inlined: vector, SAD, cost and the caller's minima
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/pixel_kernels.h"
#include "dsp/quant.h"
#include "dsp/residual.h"
#include "dsp/x86/kernels_simd.h"
#include "dsp/x86/residual_sse2.h"
#include "kernelcheck/kernelcheck.h"
#include "motion/search_args.h"
#include "win32/cpu_features.h"

namespace {

using namespace avcenc;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

bool has_sse2() { return (zandu::cpu::processor_features() & zandu::cpu::cpu_sse2) != 0; }
// Needs both features, so an entry gated by this may also rely on SSE2.
bool has_avx2() { return has_sse2() && zandu::cpu::processor_has_avx2(); }
bool always() { return true; }

// Indexed by the wc argument used throughout: 0, 1 and 2 stand for widths 4, 8 and 16.
constexpr int kWidths[3] = {4, 8, 16};
const char* const kForms[3] = {"packed", "strided", "averaged"};

// Samples: random, extremes, near a random level, or a copy of `like` with small changes.
void fill_samples(uint8_t* p, size_t n, random_source& rng, int kind) {
  // Drawn once per call, so one area has a single level for the two kinds that use it.
  const int base = rng.range(0, 255);
  for (size_t i = 0; i < n; ++i) {
    // Callers pass their repetition number, and the remainder walks through the four
    // distributions. Kind 2 stays within 3 of the level and is clamped, so a level of 254 yields
    // 251 to 255. Kind 3 repeats the level about nine times in ten with random outliers.
    switch (kind % 4) {
      case 0: p[i] = rng.byte(); break;
      case 1: p[i] = rng.chance(50) ? 255 : 0; break;
      case 2: p[i] = static_cast<uint8_t>(std::clamp(base + rng.range(-3, 3), 0, 255)); break;
      default: p[i] = static_cast<uint8_t>(rng.chance(90) ? base : rng.byte()); break;
    }
  }
}

// Three sample areas for one case (a, b1, b2) at random alignment offsets.
struct areas {
  // The three buffers draw their offsets separately, so an unaligned case usually has different
  // misalignments for the source and the two references. With aligned set, all three offsets are
  // 0, for members whose callers pass aligned blocks.
  explicit areas(random_source& rng, size_t size, int kind, bool aligned)
      : a(size, 16, aligned ? 0 : rng.range(0, 15)), b1(size, 16, aligned ? 0 : rng.range(0, 15)),
        b2(size, 16, aligned ? 0 : rng.range(0, 15)) {
    fill_samples(a.data(), size, rng, kind);
    // May take the next kind, so that a source and a reference of different character also meet.
    fill_samples(b1.data(), size, rng, kind + rng.range(0, 1));
    fill_samples(b2.data(), size, rng, kind);
    // Makes the first reference identical to the source, the case where a distortion must come out
    // as zero. The second reference keeps its own samples, so an averaged form still has a
    // difference to measure.
    if (kind % 4 == 3) std::memcpy(b1.data(), a.data(), size);  // equal blocks
  }
  guarded_buffer a, b1, b2;
};

// The benchmark body of a tier's sum-bound kernel.
std::function<void()> sum_bounds_body(const avcenc_sub8_kernels& k) {
  // Holds the sums for the timed call. The lambda shares ownership of them but keeps just a
  // reference to the kernel table, which must therefore outlive it.
  auto b = std::make_shared<std::vector<uint16_t>>(64 * 16, 300);
  return [b, &k] {
    const uint16_t src[16] = {};
    const avcenc_sum_limits limits{{100, 100, 100, 100}, 400, 5000};
    const int32_t cost[8] = {};
    // The volatile store keeps the result in use, so the timed call cannot be dropped as dead
    // code. The other benchmark bodies that return a value do the same.
    volatile uint32_t s = k.bounds(b->data(), 64, src, &limits, cost);
    (void)s;
  };
}

// ---- Distortion ----------------------------------------------------------------------------

void check_cost(check_context& ctx, const avcenc_cost_kernels& plain, const avcenc_cost_kernels& form, int wc, int f,
                int group) {
  // f selects the entry: 0 is packed, 1 strided and 2 the average of two references. A packed case
  // has no pitch or row arguments, so for it rows and both pitches are fixed to the block width
  // and group has no effect.
  const int w = kWidths[wc];
  // Blocks of width 4 go up to 8 rows, the wider ones up to 16.
  const int max_rows = w == 4 ? 8 : 16;
  for (int rep = 0; rep < 60 * ctx.scale(); ++rep) {
    const int kind = rep;
    // Rows come in whole groups, because a member may handle several rows at once and its callers
    // keep to that multiple. A group of 4 at width 4 gives 4 or 8 rows; a group of 1 gives any
    // count up to the maximum.
    const int rows = f == 0 ? w : group * ctx.rng.range(1, max_rows / group);
    // The source pitch is a multiple of 16 from 16 to 64, while the reference pitch may be any
    // value from the width to 72.
    const int sa = f == 0 ? w : 16 * ctx.rng.range(1, 4), sb = f == 0 ? w : ctx.rng.range(w, 72);
    // Large enough for 16 rows at the widest pitch, 72, with 64 bytes over. Packed cases are kept
    // aligned; the others are aligned about half the time.
    areas m(ctx.rng, 72 * 16 + 64, kind, f == 0 || ctx.rng.chance(50));
    if (rep % 8 == 7) {
      // Every 4x4 block at the largest transformed difference (255 against 0 in the sign
      // pattern whose SATD is 27030), or its transposition.
      static constexpr int kSigns[4][4] = {{1, 0, 1, 0}, {0, 1, 1, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}};
      // The transposed pattern exercises the same extreme through the other order of row and
      // column passes.
      const bool t = ctx.rng.chance(50);
      auto sign = [&](size_t i, int stride) {
        // The position within a 4x4 block is worked out with the pitch that the kernel will use
        // for that area. Source and references may have different pitches, so the pattern is laid
        // out separately for each and still lines up block by block.
        const int y = static_cast<int>(i) / stride % 4, x = static_cast<int>(i) % stride % 4;
        return t ? kSigns[x][y] : kSigns[y][x];
      };
      for (size_t i = 0; i < m.a.size(); ++i) {
        m.a.data()[i] = sign(i, sa) ? 255 : 0;
        // The references are the inverse of the source, so each difference is +255 or -255. Both
        // references hold the same samples, which makes their average equal to either and gives
        // the averaged form the same extreme.
        m.b1.data()[i] = m.b2.data()[i] = sign(i, sb) ? 0 : 255;
      }
    }
    int32_t want, got;
    if (f == 0) {
      want = plain.w[wc].packed(m.a.data(), m.b1.data());
      got = form.w[wc].packed(m.a.data(), m.b1.data());
    } else if (f == 1) {
      want = plain.w[wc].strided(m.a.data(), m.b1.data(), sa, sb, rows);
      got = form.w[wc].strided(m.a.data(), m.b1.data(), sa, sb, rows);
    } else {
      want = plain.w[wc].averaged(m.a.data(), m.b1.data(), m.b2.data(), sa, sb, rows);
      got = form.w[wc].averaged(m.a.data(), m.b1.data(), m.b2.data(), sa, sb, rows);
    }
    if (want != got)
      ctx.fail("width " + std::to_string(w) + " rows " + std::to_string(rows) + ": " + std::to_string(got) +
               " instead of " + std::to_string(want));
    // Neither form should write to its inputs; this catches writes just outside them.
    if (!m.a.guards_intact() || !m.b1.guards_intact() || !m.b2.guards_intact()) ctx.fail("guard bytes changed");
  }
}

std::function<void()> bench_cost(const avcenc_cost_kernels& k, int wc, int f) {
  // Three areas of 1024 bytes, one for the source and one for each reference. The longest
  // benchmark call reads 16 rows at pitch 32, which is 512 bytes, so each area is large enough.
  auto m = std::make_shared<std::vector<uint8_t>>(3 * 1024);
  // A fixed seed gives all tiers the same samples, so their timings can be compared.
  random_source rng(5);
  for (auto& v : *m) v = rng.byte();
  const int w = kWidths[wc];
  return [&k, wc, f, m, w] {
    uint8_t* p = m->data();
    volatile int32_t sink;
    if (f == 0) sink = k.w[wc].packed(p, p + 1024);
    else if (f == 1) sink = k.w[wc].strided(p, p + 1024, 16, 32, w == 4 ? 8 : 16);
    else sink = k.w[wc].averaged(p, p + 1024, p + 2048, 16, 32, w == 4 ? 8 : 16);
    (void)sink;
  };
}

void register_costs() {
  // One distortion measure with its tables. A null tier pointer means the measure has no such
  // form, as with the SSE2 table of SSD, and the loop below then registers nothing for it. The
  // group numbers are the row multiples for strided calls, averaged calls and the AVX2 table.
  struct family {
    const char* name;
    const avcenc_cost_kernels& plain;
    const avcenc_cost_kernels* isse;
    const avcenc_cost_kernels* sse2;
    const avcenc_cost_kernels* avx2;
    int group_strided, group_avg, group_avx2;
  };
  const family families[] = {
      {"h264vout.sad", avcenc_sad_plain(), &avcenc_sad_isse(), &avcenc_sad_sse2(), &avcenc_sad_avx2(), 4, 2, 1},
      {"h264vout.satd", avcenc_satd_plain(), &avcenc_satd_isse(), &avcenc_satd_sse2(), &avcenc_satd_avx2(), 4, 4, 4},
      {"h264vout.ssd", avcenc_ssd_plain(), &avcenc_ssd_isse(), nullptr, &avcenc_ssd_avx2(), 2, 2, 1}};
  for (const family& fam : families)
    for (int wc = 0; wc < 3; ++wc)
      for (int f = 0; f < 3; ++f) {
        const std::string kernel = "w" + std::to_string(kWidths[wc]) + "_" + kForms[f];
        // Packed entries fall into the second branch too, but check_cost does not use the group
        // for them.
        const int group = f == 1 ? fam.group_strided : fam.group_avg;
        // Taken as a pointer to the table itself, so that the lambdas below do not refer to the
        // local families array, which is gone by the time they run.
        const avcenc_cost_kernels* plain = &fam.plain;
        register_check({fam.name, kernel, "plain", always, nullptr, [plain, wc, f] { return bench_cost(*plain, wc, f); }});
        // Pairs a table with the test for its processor feature and its row group, so that the
        // three tiers can go through one registration loop.
        struct tier {
          const char* name;
          const avcenc_cost_kernels* members;
          bool (*available)();
          int group;  // the row groups the callers keep for the tier
        };
        // The AVX2 members take any row count (SATD: any multiple of 4).
        const tier forms[] = {{"isse", fam.isse, has_sse2, group}, {"sse2", fam.sse2, has_sse2, group},
                              {"avx2", fam.avx2, has_avx2, fam.group_avx2}};
        for (const auto& [form_name, form, available, rows_group] : forms) {
          if (!form) continue;
          // Checks compare against the plain table, while the benchmark runs the tier alone. Both
          // lambdas capture by value, as they are called long after this loop has ended.
          register_check({fam.name, kernel, form_name, available,
                          [plain, form, wc, f, rows_group](check_context& ctx) {
                            check_cost(ctx, *plain, *form, wc, f, rows_group);
                          },
                          [form, wc, f] { return bench_cost(*form, wc, f); }});
        }
      }
}

// SATD of one 4x4 or 8x8 block against 1..9 packed blocks (the Intra 4x4 and 8x8 decisions'
// nine predictions), each tier against the plain member, the blocks at the end of their buffer.
void register_satd_many() {
  // Both sizes share the code below: size is the number of samples in a packed block, 16 or 64,
  // and member picks the matching table entry.
  for (const int n : {4, 8}) {
    const int size = n * n;
    auto member = [n](const avcenc_cost_kernels& k) { return n == 4 ? k.packed4_many : k.packed8_many; };
    auto bench = [=](const avcenc_cost_kernels* k) {
      // One source block followed by the nine blocks it is compared with.
      auto m = std::make_shared<std::vector<uint8_t>>(size * 10);
      random_source rng(9);
      for (auto& v : *m) v = rng.byte();
      return std::function<void()>([=] {
        int32_t out[9];
        member(*k)(m->data(), m->data() + size, 9, out);
        volatile int32_t sink = out[8];
        (void)sink;
      });
    };
    const std::string kernel = "w" + std::to_string(n) + "_many";
    register_check({"h264vout.satd", kernel, "plain", always, nullptr, [=] { return bench(&avcenc_satd_plain()); }});
    const std::pair<const char*, const avcenc_cost_kernels*> tiers[] = {
        {"isse", &avcenc_satd_isse()}, {"sse2", &avcenc_satd_sse2()}, {"avx2", &avcenc_satd_avx2()}};
    for (const auto& [name, form] : tiers)
      register_check({"h264vout.satd", kernel, name, std::string(name) == "avx2" ? has_avx2 : has_sse2,
                      [=](check_context& ctx) {
                        for (int rep = 0; rep < 200 * ctx.scale(); ++rep) {
                          // Cycles through all counts from 1 to 9, so a member's handling of
                          // leftover blocks after a full vector is covered along with full sets.
                          const int count = 1 + rep % 9;
                          areas m(ctx.rng, size * 9, rep, ctx.rng.chance(50));
                          // Blocks of large transformed differences now and then.
                          if (rep % 8 == 7)
                            for (int i = 0; i < size * 9; ++i) {
                              // A checkerboard in the source against checkerboards in the
                              // references. The i / 64 term flips the phase every 64 samples: at
                              // 8x8, block 0 is the exact inverse of the source with differences
                              // of 255, block 1 is equal to it and costs nothing. Neighbouring
                              // results thus differ widely, which shows up any mix-up between
                              // blocks.
                              m.a.data()[i] = (i % n + i / n) & 1 ? 0 : 255;
                              m.b1.data()[i] = (i % n + i / n + i / 64) & 1 ? 255 : 0;
                            }
                          // Right-aligns the blocks in the buffer: with a count of 2 they start
                          // seven blocks in, and the last one ends at the buffer's last byte. A
                          // read past the requested count would leave the buffer.
                          const uint8_t* blocks = m.b1.data() + size * (9 - count);
                          int32_t want[9], got[9];
                          member(avcenc_satd_plain())(m.a.data(), blocks, count, want);
                          member(*form)(m.a.data(), blocks, count, got);
                          // Only the first count results are compared, as the remaining entries of
                          // the two arrays are uninitialised.
                          for (int k = 0; k < count; ++k)
                            if (want[k] != got[k])
                              ctx.fail("count " + std::to_string(count) + " block " + std::to_string(k) + ": " +
                                       std::to_string(got[k]) + " instead of " + std::to_string(want[k]));
                        }
                      },
                      [=] { return bench(form); }});
  }
}

// ---- Activity, sub-8 SAD, row kernels ------------------------------------------------------

void register_activity_and_rows() {
  // The three entries are named after 4 << e, giving sub4, sub8 and sub16.
  for (int e = 0; e < 3; ++e) {
    const std::string kernel = "sub" + std::to_string(4 << e);
    const std::pair<const char*, const avcenc_activity_fn*> tiers[] = {
        {"isse", avcenc_activity_isse}, {"sse2", avcenc_activity_sse2}, {"avx2", avcenc_activity_avx2}};
    for (const auto& [name, form] : tiers) {
      register_check({"h264vout.activity", kernel, name, form == avcenc_activity_avx2 ? has_avx2 : has_sse2,
                      [form, e](check_context& ctx) {
                        for (int rep = 0; rep < 80 * ctx.scale(); ++rep) {
                          // A packed 16x16 block at offset 0, so the members see 16-byte
                          // alignment.
                          guarded_buffer b(256, 16, 0);
                          fill_samples(b.data(), 256, ctx.rng, rep);
                          if (rep % 5 == 4)  // flat within each 4x4 sub-block
                            for (int i = 0; i < 256; ++i) b.data()[i] = static_cast<uint8_t>(37 * ((i >> 2) & 3) + 51 * (i >> 6));
                          if (rep % 7 == 6) {  // the largest sums, a mean just below 255
                            std::memset(b.data(), 255, 256);
                            // One sample of 254 among 255s brings the sum to 65279, one below the
                            // largest a 16x16 block can have and close to the limit of 16-bit
                            // arithmetic.
                            b.data()[ctx.rng.range(0, 255)] = 254;
                          }
                          const int32_t want = avcenc_activity_plain[e](b.data()), got = form[e](b.data());
                          if (want != got) ctx.fail(std::to_string(got) + " instead of " + std::to_string(want));
                          if (!b.guards_intact()) ctx.fail("guard bytes changed");
                        }
                      },
                      [form, e] {
                        auto b = std::make_shared<std::vector<uint8_t>>(256, 9);
                        return std::function<void()>([b, form, e] { volatile int32_t s = form[e](b->data()); (void)s; });
                      }});
    }
    register_check({"h264vout.activity", kernel, "plain", always, nullptr, [e] {
                      auto b = std::make_shared<std::vector<uint8_t>>(256, 9);
                      return std::function<void()>([b, e] { volatile int32_t s = avcenc_activity_plain[e](b->data()); (void)s; });
                    }});
  }

  static const char* const kSub8[8] = {"8x8",          "8x16",          "16x8",          "16x16_quarters",
                                       "8x8_averaged", "8x16_averaged", "16x8_averaged", "16x16_averaged"};
  for (int e = 0; e < 8; ++e) {
    // Gives the eight entries one signature: 0 to 2 are the single-reference partitions, 3 is the
    // whole block that also fills four quarter SADs, and 4 to 7 are the averaged forms. Just entry
    // 3 receives q.
    auto run = [e](const avcenc_sub8_kernels& k, const uint8_t* src, const uint8_t* ref, const uint8_t* ref2, int32_t stride,
                   uint16_t* q) {
      return e < 3 ? k.part[e](src, ref, stride) : e == 3 ? k.whole(src, ref, stride, q) : k.averaged[e - 4](src, ref, ref2, stride);
    };
    const std::pair<const char*, const avcenc_sub8_kernels*> tiers[] = {{"isse", &avcenc_sub8_isse()},
                                                                         {"avx2", &avcenc_sub8_avx2()}};
    for (const auto& [name, form] : tiers)
      register_check({"h264vout.sub8", kSub8[e], name, form == &avcenc_sub8_isse() ? has_sse2 : has_avx2,
                      [run, form](check_context& ctx) {
                        for (int rep = 0; rep < 80 * ctx.scale(); ++rep) {
                          // Applies to the references alone; the kernels take no pitch for the
                          // source.
                          const int stride = ctx.rng.range(16, 80);
                          areas m(ctx.rng, static_cast<size_t>(16 * stride + 16), rep, false);
                          // Cleared on both sides because seven of the eight entries are not given
                          // q. Their arrays stay zero and compare equal, so one comparison serves
                          // all entries.
                          uint16_t q0[4] = {}, q1[4] = {};
                          const int32_t want = run(avcenc_sub8_plain(), m.a.data(), m.b1.data(), m.b2.data(), stride, q0);
                          const int32_t got = run(*form, m.a.data(), m.b1.data(), m.b2.data(), stride, q1);
                          if (want != got || std::memcmp(q0, q1, sizeof q0) != 0) ctx.fail("sub-8 SAD differs");
                          if (!m.a.guards_intact() || !m.b1.guards_intact() || !m.b2.guards_intact())
                            ctx.fail("guard bytes changed");
                        }
                      },
                      [run, form] {
                        // The three areas overlap, which is harmless for reading. The last starts
                        // at 1024 and its sixteenth row ends at 1024 + 15 * 64 + 16 = 2000, inside
                        // the 2048 bytes.
                        auto b = std::make_shared<std::vector<uint8_t>>(2048, 3);
                        return std::function<void()>([b, run, form] {
                          uint16_t q[4];
                          volatile int32_t s = run(*form, b->data(), b->data() + 512, b->data() + 1024, 64, q);
                          (void)s;
                        });
                      }});
    register_check({"h264vout.sub8", kSub8[e], "plain", always, nullptr, [run] {
                      auto b = std::make_shared<std::vector<uint8_t>>(2048, 3);
                      return std::function<void()>([b, run] {
                        uint16_t q[4];
                        volatile int32_t s = run(avcenc_sub8_plain(), b->data(), b->data() + 512, b->data() + 1024, 64, q);
                        (void)s;
                      });
                    }});
  }

  // The refinement's SATD at the partition sizes, against one block and the average of two; the
  // extreme sign pattern of the distortion checks among the cases.
  static const char* const kFixed[8] = {"8x8",          "8x16",          "16x8",          "16x16",
                                        "8x8_averaged", "8x16_averaged", "16x8_averaged", "16x16_averaged"};
  for (int e = 0; e < 8; ++e) {
    // Same mapping as for the sub-8 SAD but without quarters: 0 to 3 take one reference and 4 to 7
    // average two.
    auto run = [e](const avcenc_satd_fixed_kernels& k, const uint8_t* src, const uint8_t* ref, const uint8_t* ref2,
                   int32_t stride) { return e < 4 ? k.strided[e](src, ref, stride) : k.averaged[e - 4](src, ref, ref2, stride); };
    const std::pair<const char*, const avcenc_satd_fixed_kernels*> tiers[] = {{"sse2", &avcenc_satd_fixed_sse2()},
                                                                                {"avx2", &avcenc_satd_fixed_avx2()}};
    for (const auto& [name, form] : tiers)
      register_check({"h264vout.satd_fixed", kFixed[e], name, form == &avcenc_satd_fixed_sse2() ? has_sse2 : has_avx2,
                      [run, form](check_context& ctx) {
                        for (int rep = 0; rep < 80 * ctx.scale(); ++rep) {
                          const int stride = ctx.rng.range(16, 80);
                          areas m(ctx.rng, static_cast<size_t>(16 * stride + 16), rep, false);
                          if (rep % 8 == 7) {
                            // 255 against 0 in the sign pattern of the largest transformed difference.
                            static constexpr int kSigns[4][4] = {{1, 0, 1, 0}, {0, 1, 1, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}};
                            for (size_t i = 0; i < m.a.size(); ++i) {
                              // The source has a fixed pitch of 16 while the references use
                              // stride, so the sign pattern is placed separately in each to make
                              // the 4x4 blocks coincide.
                              const int y = static_cast<int>(i) / 16 % 4, x = static_cast<int>(i) % 16 % 4;
                              const int yr = static_cast<int>(i) / stride % 4, xr = static_cast<int>(i) % stride % 4;
                              m.a.data()[i] = kSigns[y][x] ? 255 : 0;
                              m.b1.data()[i] = m.b2.data()[i] = kSigns[yr][xr] ? 0 : 255;
                            }
                          }
                          const int32_t want = run(avcenc_satd_fixed_plain(), m.a.data(), m.b1.data(), m.b2.data(), stride);
                          const int32_t got = run(*form, m.a.data(), m.b1.data(), m.b2.data(), stride);
                          if (want != got)
                            ctx.fail("SATD " + std::to_string(got) + " instead of " + std::to_string(want));
                          if (!m.a.guards_intact() || !m.b1.guards_intact() || !m.b2.guards_intact())
                            ctx.fail("guard bytes changed");
                        }
                      },
                      [run, form] {
                        auto b = std::make_shared<std::vector<uint8_t>>(2048, 3);
                        return std::function<void()>([b, run, form] {
                          volatile int32_t s = run(*form, b->data(), b->data() + 512, b->data() + 1024, 64);
                          (void)s;
                        });
                      }});
    register_check({"h264vout.satd_fixed", kFixed[e], "plain", always, nullptr, [run] {
                      auto b = std::make_shared<std::vector<uint8_t>>(2048, 3);
                      return std::function<void()>([b, run] {
                        volatile int32_t s = run(avcenc_satd_fixed_plain(), b->data(), b->data() + 512, b->data() + 1024, 64);
                        (void)s;
                      });
                    }});
  }

  // The refinement's candidate loop at the partition sizes: random planes and phase sources,
  // pre-test factors and limits that pass everything, nothing or some, random allowed offsets.
  static const char* const kRefine[4] = {"refine_8x8", "refine_8x16", "refine_16x8", "refine_16x16"};
  for (int e = 0; e < 4; ++e) {
    // Four planes of 26 rows at pitch 48. The size follows from how far a candidate can reach:
    // starts of up to 9 quarter samples plus offsets of up to 3 are at most 12, or 3 whole samples
    // either way.
    constexpr int kPitch = 48, kPlane = 26 * kPitch;
    // Draws a job whose candidates all stay inside the planes. kind steers the starting SAD, so
    // that the pre-test refuses nearly everything, some candidates or practically none.
    auto make_job = [](random_source& rng, const uint8_t* src, const uint8_t* planes, int kind) {
      avcenc_refine_job j{};
      j.src = src;
      j.pitch = kPitch;
      for (int f = 0; f < 16; ++f) {
        // The base is row 4, column 4 of one of the planes, moved by up to one sample. With 3
        // samples of motion, columns run from 4 - 1 - 3 = 0 to 4 + 1 + 3 + 15 = 23, and rows from
        // 1 to 22, all within the 48 by 26 plane. Widening any of these ranges needs a larger
        // plane.
        j.phase_p[f] = planes + kPlane * rng.range(0, 3) + 4 * kPitch + 4 + rng.range(-1, 1);
        // A null second source marks a phase that is a single plane; otherwise the prediction is
        // the average of the two.
        j.phase_q[f] = rng.chance(50) ? planes + kPlane * rng.range(0, 3) + 4 * kPitch + 4 : nullptr;
      }
      j.start_x = rng.range(-9, 9);
      j.start_y = rng.range(-9, 9);
      j.start_sad = kind % 3 == 0 ? rng.range(0, 300) : kind % 3 == 1 ? rng.range(0, 70000) : INT32_MAX / 2;
      j.pretest = rng.chance(20) ? 1 : rng.range(1, 160);
      j.steps = rng.range(0, 2);
      // One bit for each offset of a 7x7 square, from -3 to 3 on both axes, at 7 * (y + 3) + x +
      // 3. Half the jobs allow all 49 and the others a random subset.
      j.allowed = rng.chance(50) ? (uint64_t{1} << 49) - 1 : (uint64_t{rng.next()} << 32 | rng.next()) & ((uint64_t{1} << 49) - 1);
      j.lambda = rng.chance(20) ? 0 : rng.range(0, 20000);
      // Indexed by offset + 3, so entry 3 is the cost of staying at the start.
      for (int k = 0; k < 7; ++k) j.bits_x[k] = rng.range(1, 25), j.bits_y[k] = rng.range(1, 25);
      return j;
    };
    // The loop's rule candidate by candidate through the plain kernels: the start, then each
    // round's allowed neighbours of the best in raster order, a neighbour measured while
    // SAD · pretest < 64 · (lowest SAD so far), which its SAD then lowers.
    auto rule = [e](const avcenc_refine_job& j) {
      // An independent restatement of the search in plain steps. The check holds it against the
      // plain loop first, so a mistake shared by the plain and SIMD loops would still show.
      const avcenc_sub8_kernels& k8 = avcenc_sub8_plain();
      const avcenc_satd_fixed_kernels& kf = avcenc_satd_fixed_plain();
      auto sources = [&](int32_t x, int32_t y, const uint8_t** p, const uint8_t** q) {
        // Splits a quarter-sample position into whole samples and a phase from 0 to 15. The
        // arithmetic shift rounds down, which fits the mask for negative positions too: -5 becomes
        // -2 whole samples and fraction 3, since -2 * 4 + 3 = -5.
        const ptrdiff_t at = static_cast<ptrdiff_t>(y >> 2) * j.pitch + (x >> 2);
        const int f = (y & 3) * 4 + (x & 3);
        *p = j.phase_p[f] + at;
        *q = j.phase_q[f] ? j.phase_q[f] + at : nullptr;
      };
      auto sad = [&](int32_t x, int32_t y) {
        const uint8_t *p, *q;
        sources(x, y, &p, &q);
        uint16_t quarters[4];
        // Averages when the phase has a second source; otherwise 16x16 goes through the whole
        // entry, whose quarter SADs are not needed here.
        return q ? k8.averaged[e](j.src, p, q, j.pitch) : e < 3 ? k8.part[e](j.src, p, j.pitch) : k8.whole(j.src, p, j.pitch, quarters);
      };
      auto satd = [&](int32_t x, int32_t y) {
        const uint8_t *p, *q;
        sources(x, y, &p, &q);
        return q ? kf.averaged[e](j.src, p, q, j.pitch) : kf.strided[e](j.src, p, j.pitch);
      };
      int64_t lowest = j.start_sad;
      // The start is measured without the pre-test and without consulting allowed, so there is a
      // result even when all neighbours are refused. x and y hold offsets from the start until the
      // end of the function.
      avcenc_refine_result r{0, 0, satd(j.start_x, j.start_y), 0};
      r.cost = 16 * int64_t{r.distortion} + j.lambda * (j.bits_x[3] + j.bits_y[3]);
      for (int k = 0; k < j.steps; ++k) {
        // The first round steps by 2, half a sample, and the second by 1, a quarter sample, so
        // offsets reach 2 + 1 = 3 at most and stay within the 7x7 mask. The centre is fixed here;
        // a better candidate found during the round does not move it until the next one.
        const int step = k ? 1 : 2, cx = r.x, cy = r.y;
        for (int oy = cy - step; oy <= cy + step; oy += step)
          for (int ox = cx - step; ox <= cx + step; ox += step) {
            // Leaves out the centre, which has already been measured, and neighbours whose bit is
            // clear.
            if ((ox == cx && oy == cy) || !(j.allowed >> (7 * (oy + 3) + ox + 3) & 1)) continue;
            const int32_t s = sad(j.start_x + ox, j.start_y + oy);
            // With pretest 80 and a lowest SAD of 100, a candidate needs 80 * s < 6400, that is a
            // SAD below 80. At 64 it simply has to be lower. A negative start is treated as 0 and
            // then nothing passes. The product is taken in 64 bits.
            if (int64_t{s} * j.pretest >= 64 * std::max<int64_t>(lowest, 0)) continue;
            // Lowered as soon as the pre-test is passed, even if the candidate then loses on cost,
            // so the order of the candidates affects which ones are measured.
            lowest = std::min<int64_t>(lowest, s);
            const int32_t d = satd(j.start_x + ox, j.start_y + oy);
            const int64_t c = 16 * int64_t{d} + j.lambda * (j.bits_x[ox + 3] + j.bits_y[oy + 3]);
            // A strict comparison, so of two equal costs the one met first in raster order stays.
            if (c < r.cost) r = avcenc_refine_result{ox, oy, d, c};
          }
      }
      // Turns the winning offset into an absolute quarter-sample position.
      r.x += j.start_x;
      r.y += j.start_y;
      return r;
    };
    const std::pair<const char*, const avcenc_satd_fixed_kernels*> tiers[] = {{"sse2", &avcenc_satd_fixed_sse2()},
                                                                                {"avx2", &avcenc_satd_fixed_avx2()}};
    for (const auto& [name, form] : tiers)
      register_check({"h264vout.satd_fixed", kRefine[e], name, form == &avcenc_satd_fixed_sse2() ? has_sse2 : has_avx2,
                      [e, form, make_job, rule](check_context& ctx) {
                        for (int rep = 0; rep < 200 * ctx.scale(); ++rep) {
                          guarded_buffer src(256, 16, ctx.rng.range(0, 15));
                          guarded_buffer planes(4 * kPlane, 16, ctx.rng.range(0, 15));
                          fill_samples(src.data(), 256, ctx.rng, rep);
                          fill_samples(planes.data(), 4 * kPlane, ctx.rng, rep + ctx.rng.range(0, 1));
                          if (rep % 4 == 3)  // the source itself in every plane at the block
                            for (int p = 0; p < 4; ++p)
                              for (int y = 0; y < 16; ++y)
                                std::memcpy(planes.data() + kPlane * p + (4 + y) * kPitch + 4, src.data() + 16 * y, 16);
                          avcenc_refine_job j = make_job(ctx.rng, src.data(), planes.data(), rep);
                          if (rep % 4 == 1) {
                            // The pre-test's limit at a first-round candidate's SAD, or one above it.
                            const int32_t vx = j.start_x + 2, vy = j.start_y, f = (vy & 3) * 4 + (vx & 3);
                            const ptrdiff_t at = static_cast<ptrdiff_t>(vy >> 2) * j.pitch + (vx >> 2);
                            const avcenc_sub8_kernels& k = avcenc_sub8_plain();
                            uint16_t quarters[4];
                            const int32_t sad =
                                j.phase_q[f] ? k.averaged[e](j.src, j.phase_p[f] + at, j.phase_q[f] + at, j.pitch)
                                : e < 3      ? k.part[e](j.src, j.phase_p[f] + at, j.pitch)
                                             : k.whole(j.src, j.phase_p[f] + at, j.pitch, quarters);
                            // With a factor of 64 the pre-test is a plain comparison of SADs. A
                            // start equal to the candidate's SAD refuses it, and one higher lets
                            // it through unless an earlier neighbour has lowered the limit. This
                            // pins down the strictness of the comparison.
                            j.pretest = 64;
                            j.start_sad = sad + ctx.rng.range(0, 1);
                            j.allowed = (uint64_t{1} << 49) - 1;
                          }
                          avcenc_refine_result want{}, got{};
                          avcenc_satd_fixed_plain().refine.size[e](&j, &want);
                          form->refine.size[e](&j, &got);
                          // Two comparisons follow: the plain loop against the rule, then the tier
                          // against the plain loop. A failure message tells which of the two
                          // disagreed.
                          const avcenc_refine_result ruled = rule(j);
                          if (want.x != ruled.x || want.y != ruled.y || want.distortion != ruled.distortion ||
                              want.cost != ruled.cost)
                            ctx.fail("the plain loop's (" + std::to_string(want.x) + ", " + std::to_string(want.y) +
                                     ") cost " + std::to_string(want.cost) + " against the rule's (" +
                                     std::to_string(ruled.x) + ", " + std::to_string(ruled.y) + ") cost " +
                                     std::to_string(ruled.cost));
                          if (want.x != got.x || want.y != got.y || want.distortion != got.distortion || want.cost != got.cost)
                            ctx.fail("(" + std::to_string(got.x) + ", " + std::to_string(got.y) + ") SATD " +
                                     std::to_string(got.distortion) + " cost " + std::to_string(got.cost) + " instead of (" +
                                     std::to_string(want.x) + ", " + std::to_string(want.y) + ") SATD " +
                                     std::to_string(want.distortion) + " cost " + std::to_string(want.cost));
                          if (!src.guards_intact() || !planes.guards_intact()) ctx.fail("guard bytes changed");
                        }
                      },
                      [e, form, make_job] {
                        auto b = std::make_shared<std::vector<uint8_t>>(256 + 4 * kPlane);
                        random_source rng(7);
                        for (auto& v : *b) v = rng.byte();
                        auto j = std::make_shared<avcenc_refine_job>(make_job(rng, b->data(), b->data() + 256, 1));
                        // Both rounds with all neighbours allowed, for a timing that covers the
                        // longest path the job can ask for.
                        j->steps = 2;
                        j->allowed = (uint64_t{1} << 49) - 1;
                        return std::function<void()>([b, j, e, form] {
                          avcenc_refine_result r;
                          form->refine.size[e](j.get(), &r);
                          volatile int64_t c = r.cost;
                          (void)c;
                        });
                      }});
  }

  // The search's choice of positions to measure from 4x4 sums: sums of any size a 4x4 block
  // has (0..4080, the extremes among them), any row pitch, limits from none to all, vector costs
  // up to the search's cap.
  register_check({"h264vout.sub8", "sum_bounds", "isse", has_sse2,
                  [](check_context& ctx) {
                    for (int rep = 0; rep < 200 * ctx.scale(); ++rep) {
                      const int pitch = ctx.rng.range(20, 90);
                      std::vector<uint16_t> sums(static_cast<size_t>(13 * pitch + 20));
                      uint16_t src[16];
                      auto value = [&] {
                        // Zero and 4080, the sum of sixteen samples of 255, each take about a
                        // quarter of the draws, so differences at both ends of the range are
                        // common.
                        const int k = ctx.rng.range(0, 3);
                        return static_cast<uint16_t>(k == 0 ? 0 : k == 1 ? 4080 : ctx.rng.range(0, 4080));
                      };
                      for (auto& v : sums) v = value();
                      for (auto& v : src) v = value();
                      avcenc_sum_limits limits{};
                      const int scale = ctx.rng.range(0, 3);  // limits of none, small, mid and any size
                      // scale chooses the size of the limits: 0 makes them all zero, 1 and 2 draw
                      // up to 4096 and 8192, and 3 uses the whole 16-bit range. Limits beyond
                      // 32767 show whether a member treats them as unsigned.
                      for (auto& q : limits.quarter) q = static_cast<uint16_t>(scale == 0 ? 0 : ctx.rng.range(0, scale == 3 ? 0xFFFF : 4096 * scale));
                      limits.lowest = static_cast<uint16_t>(scale == 0 ? 0 : ctx.rng.range(0, 0xFFFF));
                      // INT32_MAX in about one case in ten checks that adding costs to the bounds
                      // does not upset the comparison against the largest limit.
                      limits.limit = ctx.rng.chance(10) ? INT32_MAX : ctx.rng.range(0, 1 << 20);
                      int32_t cost[8];
                      for (auto& c : cost) c = ctx.rng.chance(10) ? (1 << 30) : ctx.rng.range(0, 9000);
                      // The result is one integer that tells which positions are left to measure,
                      // so a single comparison covers them all.
                      const uint32_t want = avcenc_sub8_plain().bounds(sums.data(), pitch, src, &limits, cost);
                      const uint32_t got = avcenc_sub8_isse().bounds(sums.data(), pitch, src, &limits, cost);
                      if (want != got) ctx.fail("positions to measure differ");
                    }
                  },
                  [] { return sum_bounds_body(avcenc_sub8_isse()); }});
  register_check({"h264vout.sub8", "sum_bounds", "plain", always, nullptr, [] { return sum_bounds_body(avcenc_sub8_plain()); }});

  for (auto [name, form] : {std::pair{"isse", &avcenc_sad_const_isse}, std::pair{"sse2", &avcenc_sad_const_sse2}}) {
    register_check({"h264vout.rows", "sad_const", name, has_sse2,
                    [form](check_context& ctx) {
                      for (int rep = 0; rep < 100 * ctx.scale(); ++rep) {
                        // Counts are multiples of 8, from 8 to 320, so a 16-byte member also meets
                        // a remaining half vector.
                        const int count = 8 * ctx.rng.range(1, 40);
                        guarded_buffer b(static_cast<size_t>(count), 16, ctx.rng.range(0, 15));
                        fill_samples(b.data(), b.size(), ctx.rng, rep);
                        // A constant of 0 turns the result into the plain sum of the samples; it
                        // is used in every third case.
                        const int value = rep % 3 == 0 ? 0 : ctx.rng.range(0, 255);
                        if (form(b.data(), value, count) != avcenc_sad_const_plain(b.data(), value, count))
                          ctx.fail("count " + std::to_string(count));
                        if (!b.guards_intact()) ctx.fail("guard bytes changed");
                      }
                    },
                    [form] {
                      auto b = std::make_shared<std::vector<uint8_t>>(1920, 7);
                      return std::function<void()>([b, form] { volatile int32_t s = form(b->data(), 100, 1920); (void)s; });
                    }});
  }
  register_check({"h264vout.rows", "sad_const", "plain", always, nullptr, [] {
                    auto b = std::make_shared<std::vector<uint8_t>>(1920, 7);
                    return std::function<void()>([b] { volatile int32_t s = avcenc_sad_const_plain(b->data(), 100, 1920); (void)s; });
                  }});
  for (auto [name, form] : {std::pair{"isse", &avcenc_weight_row_isse}, std::pair{"sse2", &avcenc_weight_row_sse2}}) {
    register_check({"h264vout.rows", "weight_row", name, has_sse2,
                    [form](check_context& ctx) {
                      for (int rep = 0; rep < 100 * ctx.scale(); ++rep) {
                        const int count = 8 * ctx.rng.range(1, 40);
                        guarded_buffer src(static_cast<size_t>(count), 16, ctx.rng.range(0, 15));
                        guarded_buffer d0(static_cast<size_t>(count), 16, ctx.rng.range(0, 15));
                        guarded_buffer d1(static_cast<size_t>(count), 16, ctx.rng.range(0, 15));
                        fill_samples(src.data(), src.size(), ctx.rng, rep);
                        d0.fill_random(ctx.rng);
                        // Both destinations start with the same random bytes, so a sample that one
                        // form leaves unwritten shows up as a difference.
                        d1.copy_from(d0);
                        // Every fourth case draws the weight from the whole signed 16-bit range
                        // instead of the signed byte range, where products of weight and sample no
                        // longer fit in 16 bits.
                        const bool wide = rep % 4 == 3;
                        const int32_t weight = wide ? ctx.rng.range(-32768, 32767) : ctx.rng.range(-128, 127);
                        const int32_t offset = ctx.rng.range(-128, 127);
                        const int32_t shift = rep % 2 ? 5 : ctx.rng.range(0, 7);
                        // Odd repetitions use shift 5 with rounding 16, which is half of 1 << 5.
                        // Even ones draw the two independently, so a member may not assume that
                        // the rounding follows from the shift.
                        const int32_t rounding = rep % 2 ? 16 : ctx.rng.range(0, 64);
                        avcenc_weight_row_plain(src.data(), d0.data(), weight, offset, rounding, shift, count);
                        form(src.data(), d1.data(), weight, offset, rounding, shift, count);
                        ctx.compare(d0, d1, "weight " + std::to_string(weight) + " count " + std::to_string(count));
                      }
                    },
                    [form] {
                      auto b = std::make_shared<std::vector<uint8_t>>(2 * 1920, 7);
                      return std::function<void()>([b, form] { form(b->data(), b->data() + 1920, 40, -3, 16, 5, 1920); });
                    }});
  }
  register_check({"h264vout.rows", "weight_row", "plain", always, nullptr, [] {
                    auto b = std::make_shared<std::vector<uint8_t>>(2 * 1920, 7);
                    return std::function<void()>([b] { avcenc_weight_row_plain(b->data(), b->data() + 1920, 40, -3, 16, 5, 1920); });
                  }});
}

// ---- Pixel blocks --------------------------------------------------------------------------

void check_pixel(check_context& ctx, const avcenc_pixel_kernels& form, int wc, int f) {
  // f selects packed copy, strided copy or average. Packed blocks have no pitch or row arguments,
  // so theirs are fixed to the block width.
  const int w = kWidths[wc];
  const int max_rows = w == 4 ? 8 : 16;
  for (int rep = 0; rep < 60 * ctx.scale(); ++rep) {
    const int rows = f == 0 ? w : 4 * ctx.rng.range(1, max_rows / 4);
    // Destination pitches are 16, 32 or 48, while the source pitch may be any value from the width
    // to 64.
    const int ds = f == 0 ? w : 16 * ctx.rng.range(1, 3), ss = f == 0 ? w : ctx.rng.range(w, 64);
    areas m(ctx.rng, 64 * 16 + 64, rep, true);
    guarded_buffer d0(64 * 16, 16, 0), d1(64 * 16, 16, 0);
    // Both destinations begin with equal random bytes. Since the whole buffers are compared
    // afterwards, the gaps between rows are covered too, not only the block.
    d0.fill_random(ctx.rng);
    d1.copy_from(d0);
    const avcenc_pixel_kernels& plain = avcenc_pixel_plain();
    // A third of the average cases write over their first source. Destination and source are then
    // one buffer and have to share a pitch, so ss is passed for both; 16 rows at the largest
    // value, 64, still fit in the 1024 bytes.
    const bool in_place = f == 2 && rep % 3 == 0;
    if (f == 0) {
      plain.w[wc].packed(d0.data(), m.a.data());
      form.w[wc].packed(d1.data(), m.a.data());
    } else if (f == 1) {
      plain.w[wc].strided(d0.data(), m.a.data(), ds, ss, rows);
      form.w[wc].strided(d1.data(), m.a.data(), ds, ss, rows);
    } else if (in_place) {  // the destination is the first source
      plain.w[wc].average(d0.data(), d0.data(), m.b1.data(), ss, ss, rows);
      form.w[wc].average(d1.data(), d1.data(), m.b1.data(), ss, ss, rows);
    } else {
      plain.w[wc].average(d0.data(), m.a.data(), m.b1.data(), ds, ss, rows);
      form.w[wc].average(d1.data(), m.a.data(), m.b1.data(), ds, ss, rows);
    }
    ctx.compare(d0, d1, "width " + std::to_string(w) + " rows " + std::to_string(rows));
  }
}

void check_weight_block(check_context& ctx, int wc) {
  const int w = kWidths[wc];
  for (int rep = 0; rep < 80 * ctx.scale(); ++rep) {
    // Width 4 gets 4 or 8 rows, the others 4 to 16.
    const int rows = 4 * ctx.rng.range(1, w == 4 ? 2 : 4), stride = ctx.rng.range(w, 48);
    guarded_buffer b0(static_cast<size_t>(16 * 48), 16, 0), b1(static_cast<size_t>(16 * 48), 16, 0);
    fill_samples(b0.data(), b0.size(), ctx.rng, rep);
    b1.copy_from(b0);
    const int32_t weight = ctx.rng.range(-128, 127), offset = ctx.rng.range(-128, 127);
    const int32_t shift = rep % 3 ? 5 : ctx.rng.range(0, 7);
    // Usually half of the divisor: shift 5 gives 16. Shift 0 gives 0, which also avoids shifting
    // by -1. One case in five takes an unrelated rounding instead.
    const int32_t rounding = rep % 5 == 4 ? ctx.rng.range(0, 64) : shift ? 1 << (shift - 1) : 0;
    // Works in place, so each form has its own copy of the same block and the results are compared
    // as whole buffers.
    avcenc_weight_block_plain().w[wc](b0.data(), rows, stride, weight, offset, rounding, shift);
    avcenc_weight_block_isse().w[wc](b1.data(), rows, stride, weight, offset, rounding, shift);
    ctx.compare(b0, b1, "weight " + std::to_string(weight) + " rows " + std::to_string(rows));
  }
}

void register_pixels() {
  static const char* const kPixelForms[3] = {"packed_copy", "strided_copy", "average"};
  for (int wc = 0; wc < 3; ++wc)
    for (int f = 0; f < 3; ++f) {
      const std::string kernel = "w" + std::to_string(kWidths[wc]) + "_" + kPixelForms[f];
      // Returns the timed callable for one table. The lambda keeps a reference to the table, which
      // has to outlive it, and shares the buffer of three 512-byte areas; 16 rows at pitch 32 fill
      // one area exactly.
      auto bench = [wc, f](const avcenc_pixel_kernels& k) {
        auto b = std::make_shared<std::vector<uint8_t>>(3 * 512, 7);
        return std::function<void()>([b, &k, wc, f] {
          uint8_t* p = b->data();
          if (f == 0) k.w[wc].packed(p, p + 512);
          else if (f == 1) k.w[wc].strided(p, p + 512, 16, 32, kWidths[wc] == 4 ? 8 : 16);
          else k.w[wc].average(p, p + 512, p + 1024, 16, 32, kWidths[wc] == 4 ? 8 : 16);
        });
      };
      register_check({"h264vout.pixel", kernel, "plain", always, nullptr, [bench] { return bench(avcenc_pixel_plain()); }});
      register_check({"h264vout.pixel", kernel, "isse", has_sse2,
                      [wc, f](check_context& ctx) { check_pixel(ctx, avcenc_pixel_isse(), wc, f); },
                      [bench] { return bench(avcenc_pixel_isse()); }});
      register_check({"h264vout.pixel", kernel, "sse2", has_sse2,
                      [wc, f](check_context& ctx) { check_pixel(ctx, avcenc_pixel_sse2(), wc, f); },
                      [bench] { return bench(avcenc_pixel_sse2()); }});
    }
  // Starts at index 1, so the block weighting is registered for widths 8 and 16 only.
  for (int wc = 1; wc < 3; ++wc) {
    const std::string kernel = "weight_block_w" + std::to_string(kWidths[wc]);
    auto bench = [wc](const avcenc_weight_block_kernels& k) {
      auto b = std::make_shared<std::vector<uint8_t>>(16 * 16, 90);
      return std::function<void()>([b, &k, wc] { k.w[wc](b->data(), 16, 16, 40, -5, 16, 5); });
    };
    register_check({"h264vout.pixel", kernel, "plain", always, nullptr, [bench] { return bench(avcenc_weight_block_plain()); }});
    register_check({"h264vout.pixel", kernel, "isse", has_sse2, [wc](check_context& ctx) { check_weight_block(ctx, wc); },
                    [bench] { return bench(avcenc_weight_block_isse()); }});
  }
}

// ---- Interpolation -------------------------------------------------------------------------

constexpr int kPad = 24;

void check_luma(check_context& ctx, const avcenc_mc_kernels& form, int cls) {
  for (int rep = 0; rep < 48 * ctx.scale(); ++rep) {
    const int h = 4 * ctx.rng.range(1, 4), stride = ctx.rng.range(32, 64);
    // Leaves kPad rows above and below a 16-row block, so filters that reach past the block read
    // drawn samples and not guard bytes.
    guarded_buffer plane(static_cast<size_t>(stride * (16 + 2 * kPad)), 16, ctx.rng.range(0, 15));
    fill_samples(plane.data(), plane.size(), ctx.rng, rep);
    // The block starts 24 rows down and 8 columns in. At the narrowest stride, 32, this leaves 8
    // columns on either side of a 16-wide block.
    const uint8_t* src = plane.data() + kPad * stride + 8;
    guarded_buffer o0(16 * 16, 16, 0), o1(16 * 16, 16, 0);
    o0.fill_random(ctx.rng);
    o1.copy_from(o0);
    // Working memory that both forms get in turn. It is not compared, so the forms are free to use
    // it differently.
    alignas(64) uint8_t scratch[256];
    // Taken from the two lowest bits of rep, so any four successive cases cover all combinations
    // of the two steps.
    const int cs = rep & 1, rs = (rep >> 1) & 1;
    avcenc_mc_plain().luma[cls](o0.data(), src, scratch, h, stride, cs, rs);
    form.luma[cls](o1.data(), src, scratch, h, stride, cs, rs);
    ctx.compare(o0, o1, "class " + std::to_string(cls) + " height " + std::to_string(h));
  }
}

void check_chroma(check_context& ctx, const avcenc_mc_kernels& form, int entry) {
  // Goes through all 64 fractions, including 0 on either axis, where one of the two interpolations
  // drops out. Height, stride and alignment are drawn anew for each.
  for (int dx = 0; dx < 8; ++dx)
    for (int dy = 0; dy < 8; ++dy) {
      const int h = ctx.rng.range(1, 8), stride = ctx.rng.range(16, 40);
      // Twelve rows cover the greatest height of 8 plus the extra row that vertical interpolation
      // reads.
      guarded_buffer plane(static_cast<size_t>(stride * 12), 16, ctx.rng.range(0, 15));
      fill_samples(plane.data(), plane.size(), ctx.rng, dx + dy);
      // The output is compared as a whole 64-byte buffer, so a narrow entry that writes past its
      // own width is noticed.
      guarded_buffer o0(64, 16, 0), o1(64, 16, 0);
      o0.fill_random(ctx.rng);
      o1.copy_from(o0);
      avcenc_mc_plain().chroma[entry](o0.data(), plane.data(), h, stride, dx, dy);
      form.chroma[entry](o1.data(), plane.data(), h, stride, dx, dy);
      ctx.compare(o0, o1, "dx " + std::to_string(dx) + " dy " + std::to_string(dy));
    }
}

// The half-sample planes of rows of any width from 32 and any count, at any stride and
// alignment, over random and extreme samples (the widest sums of the centre filter).
void check_half_rows(check_context& ctx, avcenc_half_rows_fn form) {
  for (int rep = 0; rep < 40 * ctx.scale(); ++rep) {
    // The stride exceeds the width by at least 5, the two columns to the left and three to the
    // right that a six-tap filter reads beyond the row.
    const int width = ctx.rng.range(32, 100), rows = ctx.rng.range(1, 20), stride = width + ctx.rng.range(5, 40);
    guarded_buffer plane(static_cast<size_t>(stride * (rows + 5) + 8), 16, ctx.rng.range(0, 15));
    fill_samples(plane.data(), plane.size(), ctx.rng, rep);
    if (rep % 5 == 4)  // columns and rows alternating 0 and 255: the centre filter's extremes
      for (size_t i = 0; i < plane.size(); ++i) plane.data()[i] = ((i % static_cast<size_t>(stride)) + i / static_cast<size_t>(stride)) % 2 ? 255 : 0;
    // Two rows down and two columns in, matching the same filter reach upwards and to the left.
    // The five extra rows of the plane leave three below the last row.
    const uint8_t* src = plane.data() + 2 * stride + 2;
    // One buffer for the three half-sample planes, each of stride * rows bytes. Comparing it whole
    // also covers the bytes between the end of the width and the stride.
    guarded_buffer out0(static_cast<size_t>(3 * stride * rows), 16, 0), out1(static_cast<size_t>(3 * stride * rows), 16, 0);
    out0.fill_random(ctx.rng);
    out1.copy_from(out0);
    const size_t part = static_cast<size_t>(stride * rows);
    avcenc_half_rows_plain(src, stride, out0.data(), out0.data() + part, out0.data() + 2 * part, width, rows);
    form(src, stride, out1.data(), out1.data() + part, out1.data() + 2 * part, width, rows);
    ctx.compare(out0, out1, "width " + std::to_string(width) + " rows " + std::to_string(rows));
    if (!plane.guards_intact()) ctx.fail("guard bytes changed");
  }
}

void register_mc() {
  auto bench_half_rows = [](avcenc_half_rows_fn form) {
    // Four parts of 21 rows at pitch 128: the source, then the three outputs. The source needs 16
    // rows plus 5 for the filter.
    auto b = std::make_shared<std::vector<uint8_t>>(4 * 128 * 21, 7);
    random_source rng(5);
    for (auto& v : *b) v = rng.byte();
    return std::function<void()>([b, form] {
      uint8_t* p = b->data();
      form(p + 2 * 128 + 8, 128, p + 128 * 21, p + 2 * 128 * 21, p + 3 * 128 * 21, 96, 16);
    });
  };
  register_check({"h264vout.mc", "half_rows", "plain", always, nullptr, [=] { return bench_half_rows(avcenc_half_rows_plain); }});
  register_check({"h264vout.mc", "half_rows", "avx2", has_avx2,
                  [](check_context& ctx) { check_half_rows(ctx, avcenc_mc_avx2().half_rows); },
                  [=] { return bench_half_rows(avcenc_mc_avx2().half_rows); }});

  auto bench_luma = [](const avcenc_mc_kernels& k, int cls) {
    auto b = std::make_shared<std::vector<uint8_t>>(64 * 48 + 256, 7);
    random_source rng(3);
    for (auto& v : *b) v = rng.byte();
    // The output block lies right behind the 48-row plane in the same buffer, so one shared
    // allocation serves both.
    return std::function<void()>([b, &k, cls] {
      alignas(64) uint8_t scratch[256];
      k.luma[cls](b->data() + 64 * 48, b->data() + 64 * 8 + 8, scratch, 16, 64, 0, 0);
    });
  };
  for (int cls = 0; cls < 9; ++cls) {
    const std::string kernel = "luma_class" + std::to_string(cls);
    register_check({"h264vout.mc", kernel, "plain", always, nullptr, [=] { return bench_luma(avcenc_mc_plain(), cls); }});
    register_check({"h264vout.mc", kernel, "isse", has_sse2, [cls](check_context& ctx) { check_luma(ctx, avcenc_mc_isse(), cls); },
                    [=] { return bench_luma(avcenc_mc_isse(), cls); }});
    register_check({"h264vout.mc", kernel, "sse2", has_sse2, [cls](check_context& ctx) { check_luma(ctx, avcenc_mc_sse2(), cls); },
                    [=] { return bench_luma(avcenc_mc_sse2(), cls); }});
  }
  auto bench_chroma = [](const avcenc_mc_kernels& k) {
    auto b = std::make_shared<std::vector<uint8_t>>(32 * 12 + 64, 7);
    return std::function<void()>([b, &k] { k.chroma[2](b->data() + 32 * 12, b->data(), 8, 32, 3, 5); });
  };
  // The plain chroma entry is timed at width 8 only; the narrower widths are registered below with
  // checks and without benchmarks.
  register_check({"h264vout.mc", "chroma_w8", "plain", always, nullptr, [=] { return bench_chroma(avcenc_mc_plain()); }});
  for (int entry = 0; entry < 3; ++entry) {
    const std::string kernel = "chroma_w" + std::to_string(2 << entry);
    register_check({"h264vout.mc", kernel, "isse", has_sse2,
                    [entry](check_context& ctx) { check_chroma(ctx, avcenc_mc_isse(), entry); },
                    entry == 2 ? std::function<std::function<void()>()>([=] { return bench_chroma(avcenc_mc_isse()); }) : nullptr});
    register_check({"h264vout.mc", kernel, "sse2", has_sse2,
                    [entry](check_context& ctx) { check_chroma(ctx, avcenc_mc_sse2(), entry); },
                    entry == 2 ? std::function<std::function<void()>()>([=] { return bench_chroma(avcenc_mc_sse2()); }) : nullptr});
    register_check({"h264vout.mc", kernel, "avx2", has_avx2,
                    [entry](check_context& ctx) { check_chroma(ctx, avcenc_mc_avx2(), entry); },
                    entry == 2 ? std::function<std::function<void()>()>([=] { return bench_chroma(avcenc_mc_avx2()); }) : nullptr});
  }
}

// ---- Half-sample window --------------------------------------------------------------------

void check_halfpel(check_context& ctx, avcenc_halfpel_fn form) {
  // Visits all widths from 1 to 18. The step between heights is 1 to 3 depending on the width:
  // width 3 tries all 16 heights, width 1 the odd ones.
  for (int w = 1; w <= 18; ++w)
    for (int h = 1; h <= 16; h += (w % 3) + 1) {
      const int stride = ctx.rng.range(48, 64);
      guarded_buffer plane(static_cast<size_t>(stride * 28), 16, ctx.rng.range(0, 15));
      fill_samples(plane.data(), plane.size(), ctx.rng, w + h);
      // Checkerboards push the filters to their largest intermediate values, where 16-bit
      // arithmetic is closest to its limits.
      if ((w + h) % 5 == 0)  // alternating rows and columns of 0 and 255
        for (int i = 0; i < static_cast<int>(plane.size()); ++i)
          plane.data()[i] = (((i / stride) ^ (i % stride)) & 1) ? 255 : 0;
      const uint8_t* src = plane.data() + 4 * stride + 8;
      // The window has six rows more than the block.
      const size_t size = static_cast<size_t>(kHalfpelPitch * (h + 6));
      guarded_buffer w0(size, 16, 0), w1(size, 16, 0), init(size, 16, 0);
      init.fill_random(ctx.rng);
      // Both windows begin as copies of init, which is kept so that columns past the permitted
      // range can be checked for being untouched.
      w0.copy_from(init);
      w1.copy_from(init);
      alignas(16) int16_t s0[384], s1[384];
      avcenc_halfpel_plain(src, w0.data(), s0, w, h, stride);
      form(src, w1.data(), s1, w, h, stride);
      // Columns 0..w + 1 hold the window in both; the SIMD member may fill more columns of a
      // segment up to 8·floor((w + 1) / 8) + 7 and writes nothing past them.
      const int simd_last = 8 * ((w + 1) / 8) + 7;
      for (int r = 0; r < h + 6; ++r)
        for (int seg = 0; seg < 4; ++seg)
          for (int c = 0; c < 32; ++c) {
            // Each row consists of four segments of 32 columns, one beside the other; a failure
            // names the segment and the column within it.
            const size_t i = static_cast<size_t>(r * kHalfpelPitch + 32 * seg + c);
            const bool ok = c <= w + 1 ? w0.data()[i] == w1.data()[i] : c > simd_last ? w1.data()[i] == init.data()[i] : true;
            if (!ok) {
              ctx.fail("w " + std::to_string(w) + " h " + std::to_string(h) + " row " + std::to_string(r) + " segment " +
                       std::to_string(seg) + " column " + std::to_string(c));
              // Stops at the first difference, since one faulty filter would otherwise report a
              // long list of samples.
              return;
            }
          }
      if (!w1.guards_intact() || !plane.guards_intact()) ctx.fail("guard bytes changed");
    }
}

void register_halfpel() {
  auto bench = [](avcenc_halfpel_fn f) {
    // A plane of 28 rows at pitch 64, followed by the output window of 16 + 6 = 22 rows.
    auto b = std::make_shared<std::vector<uint8_t>>(64 * 28 + kHalfpelPitch * 22, 7);
    random_source rng(3);
    for (auto& v : *b) v = rng.byte();
    return std::function<void()>([b, f] {
      alignas(16) int16_t scratch[384];
      f(b->data() + 4 * 64 + 8, b->data() + 64 * 28, scratch, 18, 16, 64);
    });
  };
  register_check({"h264vout.halfpel", "window", "plain", always, nullptr, [=] { return bench(avcenc_halfpel_plain); }});
  register_check({"h264vout.halfpel", "window", "isse", has_sse2, [](check_context& ctx) { check_halfpel(ctx, avcenc_halfpel_isse); },
                  [=] { return bench(avcenc_halfpel_isse); }});
  register_check({"h264vout.halfpel", "window", "sse2", has_sse2, [](check_context& ctx) { check_halfpel(ctx, avcenc_halfpel_sse2); },
                  [=] { return bench(avcenc_halfpel_sse2); }});
}

// ---- Residual routines ---------------------------------------------------------------------

struct resid_setup {
  // Owns the quantiser tables through a pointer that releases them with their matching free
  // function. The tables are filled after allocation and before the offsets, and the static
  // instances below then share them across all cases.
  resid_setup() : tables(avcenc_quant_tables_alloc(), avcenc_quant_tables_free) {
    avcenc_quant_tables_fill(tables.get(), true, true);
    avcenc_quant_offsets_fill(tables.get(), 2);
  }
  std::unique_ptr<avcenc_quant_tables, void (*)(avcenc_quant_tables*)> tables;
};

// One routine of both tiers on the same inputs; the outputs that writers read must agree.
void check_resid(check_context& ctx, const avcenc_resid_kernels& form, int kind) {
  // Built on the first call and kept for all later ones, so the tables are not recomputed for each
  // kind and tier.
  static const resid_setup setup;
  for (int rep = 0; rep < 52 * ctx.scale(); ++rep) {
    // The 52 repetitions per unit of scale take each QP from 0 to 51 once.
    const int qp = rep % 52, slice_type = ctx.rng.range(0, 2);
    alignas(16) uint8_t src[2][256], pred[2][256];
    // Writes 512 bytes from the first row on, which fills both 256-byte rows at once.
    fill_samples(src[0], 512, ctx.rng, rep);
    fill_samples(pred[0], 512, ctx.rng, rep + ctx.rng.range(0, 2));
    avcenc_quant_ctx q;
    // Kinds 0 and 3 are the routines with an 8x8 transform, and they need the context set up for
    // that size. Kind 1 is the chroma routine and uses the Cb tables.
    const bool eight = kind == 0 || kind == 3;
    avcenc_quant_ctx_set(&q, setup.tables.get(), kind == 1 ? kQuantCb : kQuantLuma, eight, qp, slice_type,
                         ctx.rng.chance(50), ctx.rng.chance(50));
    guarded_buffer r0(256, 16, 0), r1(256, 16, 0);
    std::vector<int16_t> l0(640), l1(640), d0(16), d1(16);
    int32_t a = 0, b = 0;
    uint32_t m0 = 0, m1 = 0;
    const avcenc_resid_kernels& plain = avcenc_resid_plain();
    const std::string what = "qp " + std::to_string(qp);
    switch (kind) {
      case 0:
      case 4: {
        // The two jobs share their inputs and differ in the reconstruction and level arrays. The
        // same holds for the jobs of the other cases.
        avcenc_job_inter j0{src[0], pred[0], r0.data(), 0, l0.data()}, j1{src[0], pred[0], r1.data(), 0, l1.data()};
        a = kind == 0 ? plain.inter8x8(&j0, &q) : plain.inter4x4(&j0, &q);
        b = kind == 0 ? form.inter8x8(&j1, &q) : form.inter4x4(&j1, &q);
        m0 = j0.mask, m1 = j1.mask;
        for (int blk = 0; blk < (kind == 0 ? 4 : 16); ++blk) {
          const int n = kind == 0 ? 64 : 16;
          // The 8x8 routine reports coded blocks in its return value with block 0 at bit 0; the
          // 4x4 routine uses the job's mask with block 0 at bit 15. Levels of a block that is not
          // coded are left out of the comparison, as they carry no agreed value.
          const bool coded = kind == 0 ? ((a >> blk) & 1) : ((m0 >> (15 - blk)) & 1);
          if (coded && std::memcmp(&l0[n * blk], &l1[n * blk], 2 * n) != 0) ctx.fail("levels differ, " + what);
        }
        if (std::memcmp(j0.stats.count, j1.stats.count, 16) != 0 || std::memcmp(j0.stats.length, j1.stats.length, 16) != 0 ||
            j0.stats.half_bits != j1.stats.half_bits)
          ctx.fail("level statistics differ, " + what);
        break;
      }
      case 1: {
        avcenc_job_chroma j0, j1;
        for (int c = 0; c < 2; ++c) {
          j0.src[c] = j1.src[c] = src[c];
          j0.pred[c] = j1.pred[c] = pred[c];
          // Each component has its own region: 4 DC levels and 64 AC levels. Both are set up,
          // although the calls below process component 0 alone.
          j0.dc[c] = d0.data() + 4 * c, j1.dc[c] = d1.data() + 4 * c;
          j0.ac[c] = l0.data() + 64 * c, j1.ac[c] = l1.data() + 64 * c;
        }
        j0.recon[0] = r0.data(), j1.recon[0] = r1.data();
        a = plain.chroma(&j0, &q, 0);
        b = form.chroma(&j1, &q, 0);
        // Packs the AC mask and the DC flag into one number, with the flag at bit 8 above the four
        // block bits, so that the common comparison at the end covers both.
        m0 = j0.ac_mask[0] | (j0.dc_nonzero[0] ? 0x100u : 0u);
        m1 = j1.ac_mask[0] | (j1.dc_nonzero[0] ? 0x100u : 0u);
        if ((a & 1) && std::memcmp(d0.data(), d1.data(), 8) != 0) ctx.fail("DC levels differ, " + what);
        // Block 0 is at bit 3 of the mask. The comparison starts at level 1 and covers 30 bytes,
        // the 15 AC levels, because the DC level is kept in the separate array.
        for (int blk = 0; blk < 4; ++blk)
          if (((m0 >> (3 - blk)) & 1) && std::memcmp(&l0[16 * blk + 1], &l1[16 * blk + 1], 30) != 0) ctx.fail("AC levels differ, " + what);
        if (std::memcmp(j0.stats[0].count, j1.stats[0].count, 5) != 0 || std::memcmp(j0.stats[0].length, j1.stats[0].length, 5) != 0 ||
            j0.stats[0].half_bits != j1.stats[0].half_bits)
          ctx.fail("level statistics differ, " + what);
        break;
      }
      case 2: {
        avcenc_job_i16x16 j0{src[0], pred[0], r0.data(), d0.data(), l0.data()}, j1{src[0], pred[0], r1.data(), d1.data(), l1.data()};
        a = plain.i16x16(&j0, &q);
        b = form.i16x16(&j1, &q);
        // The AC mask has 16 bits here, so the DC flag is placed at bit 16.
        m0 = j0.ac_mask | (j0.dc_nonzero ? 0x10000u : 0u);
        m1 = j1.ac_mask | (j1.dc_nonzero ? 0x10000u : 0u);
        // Sixteen DC levels of two bytes, compared only when the plain routine found one that is
        // not zero.
        if (j0.dc_nonzero && std::memcmp(d0.data(), d1.data(), 32) != 0) ctx.fail("DC levels differ, " + what);
        for (int blk = 0; blk < 16; ++blk)
          if (((m0 >> (15 - blk)) & 1) && std::memcmp(&l0[16 * blk + 1], &l1[16 * blk + 1], 30) != 0) ctx.fail("AC levels differ, " + what);
        break;
      }
      default: {
        avcenc_job_block j0{src[0], pred[0], r0.data(), 0, l0.data()}, j1{src[0], pred[0], r1.data(), 0, l1.data()};
        a = kind == 3 ? plain.i8x8(&j0, &q) : plain.i4x4(&j0, &q);
        b = kind == 3 ? form.i8x8(&j1, &q) : form.i4x4(&j1, &q);
        // The levels count only if the routine reports a coded block: 64 of them for 8x8, 16 for
        // 4x4.
        if (a && std::memcmp(l0.data(), l1.data(), kind == 3 ? 128 : 32) != 0) ctx.fail("levels differ, " + what);
        // Only the block's rows of the reconstruction are written.
        const int n = kind == 3 ? 8 : 4;
        // The job writes an n by n corner of a buffer laid out at pitch 16. The columns to the
        // right and the rows below are set to zero on both sides, so the comparison at the end
        // concerns the corner and the guards.
        for (int y = 0; y < 16; ++y)
          for (int x = n; x < 16; ++x) r0.data()[16 * y + x] = r1.data()[16 * y + x] = 0;
        for (int y = n; y < 16; ++y)
          for (int x = 0; x < 16; ++x) r0.data()[16 * y + x] = r1.data()[16 * y + x] = 0;
        break;
      }
    }
    // Runs for all kinds: return values and masks first, then the reconstruction as a whole.
    if (a != b || m0 != m1) ctx.fail("results differ, " + what);
    ctx.compare(r0, r1, "reconstruction, " + what);
  }
}

void register_resid() {
  static const char* const kKinds[6] = {"inter8x8", "chroma", "i16x16", "i8x8", "inter4x4", "i4x4"};
  for (int kind = 0; kind < 6; ++kind) {
    auto bench = [kind](const avcenc_resid_kernels& k) {
      // A separate static instance for the benchmarks. The quantiser context set up from it is
      // shared by the timed calls, so the tables have to stay alive after bench returns.
      static const resid_setup setup;
      auto state = std::make_shared<std::vector<uint8_t>>(3 * 256);
      auto levels = std::make_shared<std::vector<int16_t>>(640);
      random_source rng(11);
      for (auto& v : *state) v = rng.byte();
      auto q = std::make_shared<avcenc_quant_ctx>();
      // QP 28 throughout, so the timings of the tiers refer to the same amount of work.
      avcenc_quant_ctx_set(q.get(), setup.tables.get(), kind == 1 ? kQuantCb : kQuantLuma, kind == 0 || kind == 3, 28, 0,
                           true, false);
      // Takes shared ownership of the samples, levels and context. The job is built again inside
      // each call because the routines write their masks and statistics into it.
      return std::function<void()>([&k, kind, state, levels, q] {
        uint8_t* s = state->data();
        int16_t* l = levels->data();
        switch (kind) {
          case 0: { avcenc_job_inter j{s, s + 256, s + 512, 0, l}; k.inter8x8(&j, q.get()); break; }
          case 4: { avcenc_job_inter j{s, s + 256, s + 512, 0, l}; k.inter4x4(&j, q.get()); break; }
          case 1: {
            avcenc_job_chroma j;
            // Fills in component 0 alone, which is enough because the call passes 0 as its
            // component.
            j.src[0] = s, j.pred[0] = s + 256, j.recon[0] = s + 512, j.dc[0] = l, j.ac[0] = l + 16;
            k.chroma(&j, q.get(), 0);
            break;
          }
          case 2: { avcenc_job_i16x16 j{s, s + 256, s + 512, l, l + 16}; k.i16x16(&j, q.get()); break; }
          case 3: { avcenc_job_block j{s, s + 256, s + 512, 0, l}; k.i8x8(&j, q.get()); break; }
          default: { avcenc_job_block j{s, s + 256, s + 512, 0, l}; k.i4x4(&j, q.get()); break; }
        }
      });
    };
    register_check({"h264vout.resid", kKinds[kind], "plain", always, nullptr, [bench] { return bench(avcenc_resid_plain()); }});
    register_check({"h264vout.resid", kKinds[kind], "isse", has_sse2,
                    [kind](check_context& ctx) { check_resid(ctx, avcenc_resid_isse(), kind); },
                    [bench] { return bench(avcenc_resid_isse()); }});
    register_check({"h264vout.resid", kKinds[kind], "sse2", has_sse2,
                    [kind](check_context& ctx) { check_resid(ctx, avcenc_resid_sse2(), kind); },
                    [bench] { return bench(avcenc_resid_sse2()); }});
    register_check({"h264vout.resid", kKinds[kind], "avx2", has_avx2,
                    [kind](check_context& ctx) { check_resid(ctx, avcenc_resid_avx2(), kind); },
                    [bench] { return bench(avcenc_resid_avx2()); }});
  }
}

// ---- Block copy, intra prediction, the private transform pair -----------------------------

void register_copies_and_plain() {
  auto bench_copy = [](avcenc_block_copy_fn f) {
    auto b = std::make_shared<std::vector<uint8_t>>(2 * 1920);
    return std::function<void()>([b, f] { f(b->data() + 1920, b->data(), 1920); });
  };
  register_check({"h264vout.copy", "block_copy", "plain", always, nullptr, [=] { return bench_copy(avcenc_block_copy_plain); }});
  for (auto [name, form] : {std::pair{"mmx", &avcenc_block_copy_mmx}, std::pair{"sse", &avcenc_block_copy_sse}}) {
    register_check({"h264vout.copy", "block_copy", name, has_sse2,
                    [form](check_context& ctx) {
                      for (int rep = 0; rep < 100 * ctx.scale(); ++rep) {
                        // The first three cases are the counts 0, 1 and 2, so an empty copy is
                        // certain to be tried. Later ones go up to 700 and cover the leftovers
                        // after whole vectors.
                        const size_t n = static_cast<size_t>(rep < 3 ? rep : ctx.rng.range(0, 700));
                        // The buffers have at least one byte even for a count of 0, which should
                        // then stay unchanged in both destinations.
                        guarded_buffer src(std::max<size_t>(n, 1), 16, ctx.rng.range(0, 15));
                        // The two destinations have different random offsets, so a difference may
                        // also come from a member's treatment of alignment. Both have the same
                        // size, as the comparison needs.
                        guarded_buffer d0(std::max<size_t>(n, 1), 16, ctx.rng.range(0, 15)), d1(d0.size(), 16, ctx.rng.range(0, 15));
                        src.fill_random(ctx.rng);
                        d0.fill_random(ctx.rng);
                        d1.copy_from(d0);
                        avcenc_block_copy_plain(d0.data(), src.data(), n);
                        form(d1.data(), src.data(), n);
                        ctx.compare(d0, d1, "count " + std::to_string(n));
                      }
                    },
                    [=] { return bench_copy(form); }});
  }
  // Intra prediction and the transform pair have one member at every tier: timed only.
  static const char* const kIntra[4] = {"intra16", "chroma", "intra8x8", "intra4x4"};
  for (int t = 0; t < 4; ++t)
    for (int mode = 0; mode < (t < 2 ? 4 : 9); ++mode) {
      register_check({"h264vout.intra", std::string(kIntra[t]) + "_mode" + std::to_string(mode), "plain", always, nullptr,
                      [t, mode] {
                        // The prediction takes the first 256 bytes and the neighbours lie in the
                        // 64 behind it: the top row from 264, the left column from 296. Each has
                        // bytes in front, so index -1 can be read as the corner.
                        auto b = std::make_shared<std::vector<uint8_t>>(256 + 64, 77);
                        return std::function<void()>([b, t, mode] {
                          const avcenc_intra_kernels& k = avcenc_intra_plain();
                          const avcenc_intra_fn* row = t == 0 ? k.intra16 : t == 1 ? k.chroma : t == 2 ? k.intra8x8 : k.intra4x4;
                          row[mode](b->data(), b->data() + 256 + 8, b->data() + 256 + 40);
                        });
                      }});
    }
  // The nine Intra 4x4 and the nine Intra 8x8 predictions at once: the AVX2 members against the
  // plain ones (the decoder's nine predictors) over random, extreme and flat neighbours.
  for (const int n : {4, 8}) {
    const std::string name = n == 4 ? "intra4x4_all" : "intra8x8_all";
    // Nine predictions one after the other, n * n samples each: 144 bytes for 4x4 and 576 for 8x8.
    const size_t out = 9 * n * n;
    auto member = [n](const avcenc_intra_kernels& k) { return n == 4 ? k.intra4x4_all : k.intra8x8_all; };
    auto bench_all = [=](const avcenc_intra_kernels* k) {
      auto b = std::make_shared<std::vector<uint8_t>>(out + 64, 77);
      return std::function<void()>([=] { member(*k)(b->data(), b->data() + out + 1, b->data() + out + 40); });
    };
    register_check({"h264vout.intra", name, "plain", always, nullptr, [=] { return bench_all(&avcenc_intra_plain()); }});
    register_check({"h264vout.intra", name, "avx2", has_avx2,
                    [=](check_context& ctx) {
                      // The top row holds the corner, n samples above the block and n more to the
                      // right of them; the left column holds the corner and n samples.
                      const size_t tops = 2 * n + 1, lefts = n + 1;  // with the corner in front
                      for (int rep = 0; rep < 400 * ctx.scale(); ++rep) {
                        guarded_buffer top(tops, 16, ctx.rng.range(0, 15)), left(lefts, 16, ctx.rng.range(0, 15));
                        fill_samples(top.data(), tops, ctx.rng, rep);
                        fill_samples(left.data(), lefts, ctx.rng, rep + ctx.rng.range(0, 1));
                        // The corner is reachable from both edges as index -1. Random fills would
                        // give it two values, and forms that read it from different edges would
                        // then disagree.
                        left.data()[0] = top.data()[0];  // the corner, as the callers pass it
                        guarded_buffer d0(out, 16, ctx.rng.range(0, 15)), d1(out, 16, ctx.rng.range(0, 15));
                        // The pointers are moved past the corner, so index 0 is the first
                        // neighbour.
                        member(avcenc_intra_plain())(d0.data(), top.data() + 1, left.data() + 1);
                        member(avcenc_intra_avx2())(d1.data(), top.data() + 1, left.data() + 1);
                        ctx.compare(d0, d1, "case " + std::to_string(rep));
                      }
                    },
                    [=] { return bench_all(&avcenc_intra_avx2()); }});
  }
  // The AVX2 table's Intra 16x16 modes and chroma plane against the plain ones.
  for (int t = 0; t < 2; ++t)
    for (int mode = t == 0 ? 0 : 3; mode < 4; ++mode) {
      const int n = t == 0 ? 16 : 8;
      register_check({"h264vout.intra", std::string(kIntra[t]) + "_mode" + std::to_string(mode), "avx2", has_avx2,
                      [t, mode, n](check_context& ctx) {
                        for (int rep = 0; rep < 300 * ctx.scale(); ++rep) {
                          // Just n neighbours and the corner on each edge, since these modes do
                          // not read samples above and to the right of the block.
                          guarded_buffer top(n + 1, 16, ctx.rng.range(0, 15)), left(n + 1, 16, ctx.rng.range(0, 15));
                          fill_samples(top.data(), n + 1, ctx.rng, rep);
                          fill_samples(left.data(), n + 1, ctx.rng, rep + ctx.rng.range(0, 1));
                          left.data()[0] = top.data()[0];
                          guarded_buffer d0(n * n, 16, ctx.rng.range(0, 15)), d1(n * n, 16, ctx.rng.range(0, 15));
                          const avcenc_intra_kernels &p = avcenc_intra_plain(), &a = avcenc_intra_avx2();
                          (t == 0 ? p.intra16 : p.chroma)[mode](d0.data(), top.data() + 1, left.data() + 1);
                          (t == 0 ? a.intra16 : a.chroma)[mode](d1.data(), top.data() + 1, left.data() + 1);
                          ctx.compare(d0, d1, "case " + std::to_string(rep));
                        }
                      },
                      [t, mode] {
                        auto b = std::make_shared<std::vector<uint8_t>>(256 + 64, 77);
                        return std::function<void()>([b, t, mode] {
                          const avcenc_intra_kernels& k = avcenc_intra_avx2();
                          (t == 0 ? k.intra16 : k.chroma)[mode](b->data(), b->data() + 256 + 8, b->data() + 256 + 40);
                        });
                      }});
    }
  register_check({"h264vout.intra", "intra8x8_ref_filter", "plain", always, nullptr, [] {
                    auto b = std::make_shared<std::vector<uint8_t>>(32, 77);
                    return std::function<void()>([b] { avcenc_intra_plain().ref_filter(b->data() + 1, b->data() + 20, -1, -1, -1); });
                  }});
  register_check({"h264vout.dct8", "fdct8_idct8", "plain", always, nullptr, [] {
                    auto b = std::make_shared<std::vector<uint8_t>>(64, 90);
                    return std::function<void()>([b] {
                      int16_t c[64];
                      avcenc_fdct8(b->data(), c, 8);
                      avcenc_idct8(b->data(), c, 8);
                    });
                  }});
}

// ---- The start-point search --------------------------------------------------------------

// One search's inputs: a padded plane, a cost row and grid, the packed source and the caller's
// minima; everything the search reads is drawn at random, with the cases that steer it (window
// and picture borders, predictors and starts outside the window, flat planes and cost rows that
// tie every point, sources copied from the plane that exit early) among them.
struct search_case {
  // The vectors and arrays of this object back the pointers stored in ref, tables and args. A
  // plain copy still points into the original, so whoever copies a case has to redirect them, as
  // register_start_search does.
  std::vector<uint8_t> store;
  avcenc_ref_plane ref;
  std::vector<uint8_t> costs;
  avcenc_mv_cost_tables tables;
  alignas(32) uint8_t src[256];
  avcenc_mv starts[6];
  int32_t window[4];
  avcenc_search_args args;
  uint16_t minima[8], quarter_best[4];
  int32_t lowest16 = 0;
  bool wide = false;

  search_case(random_source& rng, int entry, int rep) {
    // entry chooses the partition: 8x8, 8x16, 16x8 or 16x16, in the order of the start_search
    // table.
    static constexpr int kBw[4] = {8, 8, 16, 16}, kBh[4] = {8, 16, 8, 16};
    const int bw = kBw[entry], bh = kBh[entry], pad = kRefPad;
    // At least 16 by 16, so the largest block fits in the picture and the ranges for its position
    // are not negative.
    ref.w = rng.range(16, 80);
    ref.h = rng.range(16, 64);
    ref.pad = pad;
    ref.pitch = ref.w + 2 * pad;
    store.resize(static_cast<size_t>(ref.pitch) * (ref.h + 2 * pad));
    // Equal samples everywhere tie the distortion of all points, which leaves the choice to the
    // vector costs and the order of visiting.
    const bool flat = rep % 7 == 6;
    // The largest SADs: a black plane under a white source (every 16x16 SAD 65280).
    const bool extreme = !flat && rep % 11 == 10;
    if (flat)
      std::fill(store.begin(), store.end(), uint8_t{90});
    else if (extreme)
      std::fill(store.begin(), store.end(), uint8_t{0});
    else
      fill_samples(store.data(), store.size(), rng, rep);
    ref.origin = store.data() + static_cast<size_t>(pad) * ref.pitch + pad;
    // A window wider than the cost row reaches (unless the plane cuts it) in some cases: the
    // coder's forms refuse those, leaving the minima as they were.
    wide = rep % 9 == 8;
    // A wide case needs a range of at least 2, so that a shorter cost row of 1 to range - 1
    // exists. In the others the row reaches at least as far as the window.
    const int range = rng.range(wide ? 2 : 1, 20);
    tables.range = wide ? rng.range(1, range - 1) : rng.range(range, 24);
    // The row covers differences from -2 * range to 2 * range, hence 4 * range + 1 entries. The
    // table pointer is set to the middle one below, so that negative differences can index it
    // directly.
    costs.resize(static_cast<size_t>(4 * tables.range + 1));
    const int cost_kind = rng.range(0, 3);  // flat, small, any, growing with the distance
    // A constant 4 gives ties between points, 0 to 3 near ties, and random bytes a row without
    // order. The last kind grows by 3 per step and is capped at 255, from a distance of 85 on.
    for (size_t i = 0; i < costs.size(); ++i) {
      const int d = std::abs(static_cast<int>(i) - 2 * tables.range);
      costs[i] = static_cast<uint8_t>(cost_kind == 0 ? 4 : cost_kind == 1 ? rng.range(0, 3) : cost_kind == 2 ? rng.byte() : std::min(255, 3 * d));
    }
    args.qp = rng.range(0, 51);
    args.weight = rng.range(0, 3);
    tables.table[args.qp][args.weight] = costs.data() + 2 * tables.range;
    tables.grid_count = rng.range(0, 24);
    const int reach = rng.range(1, 24);
    // x and y alternate, so grid_count points take twice as many entries. A count of 0 leaves the
    // grid empty.
    for (int i = 0; i < 2 * tables.grid_count; ++i) tables.grid.push_back(static_cast<int16_t>(rng.range(-reach, reach)));
    if (rng.chance(70)) {
      // The grid's box, as the engine's tables carry it (else none: every point checked).
      tables.grid_box[0] = tables.grid_box[2] = INT16_MAX;
      tables.grid_box[1] = tables.grid_box[3] = INT16_MIN;
      for (int i = 0; i < 2 * tables.grid_count; ++i) {
        // Even entries are x and update elements 0 and 1; odd entries are y and update 2 and 3.
        // The points (3, -2) and (-1, 5) give the box -1, 3, -2, 5.
        int16_t* box = tables.grid_box + 2 * (i & 1);
        box[0] = std::min(box[0], tables.grid[i]);
        box[1] = std::max(box[1], tables.grid[i]);
      }
    }
    // Puts the block on the near border in about a quarter of the cases, on the far border in
    // another quarter and anywhere in between otherwise, as the borders are where the window gets
    // cut.
    auto edge = [&](int hi) { const int k = rng.range(0, 3); return k == 0 ? 0 : k == 1 ? hi : rng.range(0, hi); };
    args.block_x = edge(ref.w - bw);
    args.block_y = edge(ref.h - bh);
    if (flat)
      std::fill(std::begin(src), std::end(src), static_cast<uint8_t>(rng.chance(50) ? 90 : 100));
    else if (extreme)
      std::fill(std::begin(src), std::end(src), uint8_t{255});
    else if (rep % 3 == 0) {
      // The plane's own block a few samples away (clamped into the padded store), with noise.
      const int dx = std::clamp(args.block_x + rng.range(-6, 6), -pad, ref.w + pad - bw) - args.block_x;
      const int dy = std::clamp(args.block_y + rng.range(-6, 6), -pad, ref.h + pad - bh) - args.block_y;
      for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
          src[16 * y + x] = static_cast<uint8_t>(std::clamp(
              ref.origin[(args.block_y + dy + y) * ref.pitch + args.block_x + dx + x] + (rng.chance(20) ? rng.range(-9, 9) : 0), 0, 255));
    } else {
      fill_samples(src, sizeof src, rng, rep + 1);
    }
    args.src = src;
    args.src_pitch = 16;
    args.ref = &ref;
    args.bw = bw;
    args.bh = bh;
    args.range = range;
    args.costs = &tables;
    args.out_of_picture = rng.chance(70);
    // Predictors go up to 40 units beyond four times the range on both axes, so some lie outside
    // the window and have to be brought back or left out in the same way by all tiers.
    args.predicted = {static_cast<int16_t>(rng.range(-4 * range - 40, 4 * range + 40)),
                      static_cast<int16_t>(rng.range(-4 * range - 40, 4 * range + 40))};
    static constexpr int kModes[3] = {0, 2, 3};
    args.me_mode = kModes[rng.range(0, 2)];
    args.start_count = rng.range(0, 6);
    // All six entries are filled whatever start_count says, and they exceed the range by up to 6,
    // so some starts fall outside the window.
    for (auto& m : starts)
      m = {static_cast<int16_t>(rng.range(-range - 6, range + 6)), static_cast<int16_t>(rng.range(-range - 6, range + 6))};
    args.starts = starts;
    const int t = rng.range(0, 3);
    // The early-exit threshold is zero, small, middling or so high that nearly any result
    // satisfies it. INT32_MAX / 32 leaves room for a member to scale it without overflow.
    args.threshold = t == 0 ? 0 : t == 1 ? rng.range(0, 300) : t == 2 ? rng.range(0, 40000) : INT32_MAX / 32;
    args.grid = rng.chance(50);
    if (!wide && rng.chance(30)) {
      // A window of its own, inside the row's reach (or none at all on an axis).
      for (int k = 0; k < 2; ++k) {
        window[2 * k] = rng.range(-range, range);
        // The upper end may fall one below the lower one, which makes that axis empty; otherwise
        // the span stays under twice the reach of the cost row.
        window[2 * k + 1] = window[2 * k] + rng.range(-1, 2 * tables.range - 1);
        window[2 * k + 1] = std::min(window[2 * k + 1], window[2 * k] + 2 * tables.range);
      }
      args.window = window;
    }
    args.quarter_best = quarter_best;
    args.lowest16 = &lowest16;
    // Left out in one case out of five, as the search has to run without an array of minima too.
    args.minima = rng.chance(80) ? minima : nullptr;
    // Half of these start at 0xFFFF, the state before anything was measured. The others start low
    // enough that the search may fail to improve them, in which case they must keep their value.
    for (auto& m : minima) m = static_cast<uint16_t>(rng.chance(50) ? 0xFFFF : rng.range(0, 3000));
    for (auto& q : quarter_best) q = static_cast<uint16_t>(rng.chance(50) ? 0xFFFF : rng.range(0, 3000));
    lowest16 = rng.chance(50) ? INT32_MAX : rng.range(0, 12000);
  }
};

void register_start_search() {
  static const char* const kForms4[4] = {"8x8", "8x16", "16x8", "16x16"};
  for (int e = 0; e < 4; ++e) {
    const std::pair<const char*, const avcenc_sub8_kernels*> tiers[] = {{"isse", &avcenc_sub8_isse()},
                                                                         {"avx2", &avcenc_sub8_avx2()}};
    auto bench = [e](const avcenc_sub8_kernels* k) {
      // The same seed and entry for each tier, so all of them time the same search. A threshold of
      // zero is set below to discourage an early exit.
      random_source rng(77);
      auto c = std::make_shared<search_case>(rng, e, 1);
      c->args.me_mode = 3;
      c->args.threshold = 0;
      return std::function<void()>([c, k, e] {
        avcenc_search_result r;
        volatile bool s = k->start_search[e](&c->args, &r);
        (void)s;
      });
    };
    for (const auto& [name, form] : tiers)
      register_check({"h264vout.start_search", kForms4[e], name, form == &avcenc_sub8_isse() ? has_sse2 : has_avx2,
                      [form, e](check_context& ctx) {
                        for (int rep = 0; rep < 150 * ctx.scale(); ++rep) {
                          // Drawn once and copied before either search runs, so both tiers start
                          // from the same minima.
                          search_case want(ctx.rng, e, rep);
                          // The same case for the tier under test, its pointers its own.
                          search_case got = want;
                          // Moves the origin by its offset within the store rather than repeating
                          // the padding arithmetic. The lines after it redirect the remaining
                          // pointers in the same way, so the tier under test reads and writes its
                          // own copy alone.
                          got.ref.origin = got.store.data() + (want.ref.origin - want.store.data());
                          got.tables.table[want.args.qp][want.args.weight] = got.costs.data() + 2 * want.tables.range;
                          got.args.src = got.src;
                          got.args.ref = &got.ref;
                          got.args.costs = &got.tables;
                          got.args.starts = got.starts;
                          // Whether the window and the minima are present is carried over, but the
                          // addresses are the copy's own.
                          got.args.window = want.args.window ? got.window : nullptr;
                          got.args.quarter_best = got.quarter_best;
                          got.args.lowest16 = &got.lowest16;
                          got.args.minima = want.args.minima ? got.minima : nullptr;
                          avcenc_search_result r0, r1;
                          const bool ok0 = avcenc_sub8_plain().start_search[e](&want.args, &r0);
                          const bool ok1 = form->start_search[e](&got.args, &r1);
                          // Both tiers must agree on accepting or refusing. A case with a cost row
                          // that reaches far enough must also be accepted; a wide one may go
                          // either way, since the plane can cut its window down to what the row
                          // covers.
                          if (ok0 != ok1 || (!want.wide && !ok0)) ctx.fail("refusal differs");
                          // The results are compared only after both searches accepted, as a
                          // refused search need not have filled them in.
                          if (ok0 && ok1 && (!(r0.mv == r1.mv) || r0.distortion != r1.distortion || r0.cost != r1.cost))
                            ctx.fail("vector (" + std::to_string(r1.mv.x) + ", " + std::to_string(r1.mv.y) + ") cost " +
                                     std::to_string(r1.cost) + " instead of (" + std::to_string(r0.mv.x) + ", " +
                                     std::to_string(r0.mv.y) + ") cost " + std::to_string(r0.cost));
                          // Runs for refused searches as well, so a tier that changes its minima
                          // before refusing is caught as long as the plain form leaves them alone.
                          if (std::memcmp(want.minima, got.minima, sizeof want.minima) != 0 ||
                              std::memcmp(want.quarter_best, got.quarter_best, sizeof want.quarter_best) != 0 ||
                              want.lowest16 != got.lowest16)
                            ctx.fail("lowest SADs differ");
                        }
                      },
                      [bench, form] { return bench(form); }});
    // The plain form serves as the reference above, so it is registered for timing without a check
    // of its own.
    register_check({"h264vout.start_search", kForms4[e], "plain", always, nullptr, [bench] { return bench(&avcenc_sub8_plain()); }});
  }
}

void register_all() {
  register_costs();
  register_satd_many();
  register_activity_and_rows();
  register_pixels();
  register_mc();
  register_halfpel();
  register_resid();
  register_copies_and_plain();
  register_start_search();
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_all);
