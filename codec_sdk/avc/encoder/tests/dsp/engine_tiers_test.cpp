// Two engines with CpuOpt 1 (plain) and CpuOpt 0 (every detected tier) set up and code at
// once, each through its own kernel table: neither set-up changes the other's tier, and both
// code the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "dsp/x86/kernel_table.h"
#include "dsp/x86/kernels_simd.h"
#include "dsp/x86/residual_sse2.h"

namespace {

using namespace avcenc;

// Codes the same blocks on several threads, each rebuilding its own kernel table, and compares
// every result with one made beforehand by the plain kernels. code() turns a `work` into an
// `outcome` through whatever table it is given. The inputs, quantiser context and reference
// results are complete before the threads start and are only read afterwards, so the failure
// counter is the only test data the threads write in common.
struct work {
  alignas(16) uint8_t src[256], pred[256];
};

struct outcome {
  std::vector<uint8_t> recon;
  std::vector<int16_t> levels;
  int32_t pattern = 0, sad = 0, satd = 0, ssd = 0;
};

outcome code(const avcenc_kernels& k, const avcenc_quant_ctx& q, const work& w) {
  outcome o;
  o.recon.resize(256);
  o.levels.resize(256);
  avcenc_job_inter job{w.src, w.pred, o.recon.data(), 0, o.levels.data()};
  o.pattern = k.resid->inter4x4(&job, &q);
  // Bit 15 - b of the mask stands for block b. Where it is clear the 16 levels are zeroed, so
  // leftovers in an uncoded block cannot make two tiers look different.
  for (int b = 0; b < 16; ++b)
    if (!((job.mask >> (15 - b)) & 1)) std::memset(o.levels.data() + 16 * b, 0, 32);
  o.sad = k.sad->w[2].packed(w.src, w.pred);
  o.satd = k.satd->w[2].packed(w.src, w.pred);
  o.ssd = k.ssd->w[2].strided(w.src, w.pred, 16, 16, 16);
  return o;
}

TEST(EngineTiers, EnginesInDifferentTiersCodeAtOnce) {
  std::unique_ptr<avcenc_quant_tables, void (*)(avcenc_quant_tables*)> tables(avcenc_quant_tables_alloc(),
                                                                            avcenc_quant_tables_free);
  avcenc_quant_tables_fill(tables.get(), true, false);
  avcenc_quant_offsets_fill(tables.get(), 0);
  avcenc_quant_ctx q;
  avcenc_quant_ctx_set(&q, tables.get(), kQuantLuma, false, 24, 0, false, false);
  std::vector<work> inputs(32);
  std::mt19937 rng(2);
  for (work& w : inputs)
    for (int i = 0; i < 256; ++i) {
      w.pred[i] = static_cast<uint8_t>(rng());
      // The source stays within 20 of the prediction, clamped to a byte, so residuals are small.
      w.src[i] = static_cast<uint8_t>(std::clamp(w.pred[i] + static_cast<int>(rng() % 41) - 20, 0, 255));
    }
  avcenc_kernels reference;
  avcenc_init_kernels(&reference, 1);
  std::vector<outcome> want;
  for (const work& w : inputs) want.push_back(code(reference, q, w));

  std::atomic<int> failures{0};
  auto engine = [&](int cpu_opt) {
    // Setting up again in each round lets one thread's set-up overlap the others' coding.
    for (int round = 0; round < 40; ++round) {
      avcenc_kernels k;  // each set-up writes only its own table
      avcenc_init_kernels(&k, cpu_opt);
      const bool plain = cpu_opt == 1;
      // The pointers are checked too, since equal output alone would not reveal a wrong tier.
      if ((k.resid == &avcenc_resid_plain()) != plain || (k.sad == &avcenc_sad_plain()) != plain) ++failures;
      for (size_t i = 0; i < inputs.size(); ++i) {
        const outcome o = code(k, q, inputs[i]);
        if (o.recon != want[i].recon || o.levels != want[i].levels || o.pattern != want[i].pattern ||
            o.sad != want[i].sad || o.satd != want[i].satd || o.ssd != want[i].ssd)
          ++failures;
      }
    }
  };
  std::thread a(engine, 1), b(engine, 0), c(engine, 1), d(engine, 0);
  a.join();
  b.join();
  c.join();
  d.join();
  // Read only after all four joins, when the count is final.
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
