// Choice of the kernel tiers from the feature word, and of their implementations from what
// the processor runs.
#include "vdec_kernels.h"

#include "kernels_internal.h"

namespace zandu::mpgvdec {
namespace {

// Needs both the compiled code and the processor's bit; the word is the caller's, so a simulated
// processor without SSE2 gets the plain forms.
bool runs_sse2(uint32_t processor) { return detail::sse2_built() && (processor & cpu_sse2) != 0; }

// Asks the running machine and not a feature word. Callers pair it with runs_sse2, so a word
// without SSE2 keeps the AVX2 forms out even where the machine has them.
bool runs_avx2() { return detail::avx2_built() && ::zandu::cpu::processor_has_avx2(); }

// Index 0: plain forms, 1: the SSE2 forms over the plain ones, 2: the AVX2 forms over those.
struct mc_tables {
  // The first index follows the numbers of mc_code and the second those of mc_tier;
  // mc_kernels_code casts both straight to indices, so neither order may change alone.
  mc_kernel_table t[3][mc_tier_count];
  mc_tables() {
    for (int i = 0; i < mc_tier_count; ++i) {
      detail::mc_fill_plain(static_cast<mc_tier>(i), &t[0][i]);
      // Copying the lower set before filling lets a faster set replace just the entries it has;
      // the rest keep the lower form. Where SSE2 is not built, set 1 simply equals set 0.
      t[1][i] = t[0][i];
      if (detail::sse2_built()) detail::mc_fill_sse2(static_cast<mc_tier>(i), &t[1][i]);
      t[2][i] = t[1][i];
      if (detail::avx2_built()) detail::mc_fill_avx2(static_cast<mc_tier>(i), &t[2][i]);
    }
  }
};
const mc_tables& all_mc_tables() {
  // Built on the first call, with initialisation that the language makes safe between threads. The
  // references handed out stay valid from then on.
  static const mc_tables tables;
  return tables;
}

struct block_tables {
  block_kernels k[2];
  block_tables() {
    detail::block_fill_plain(&k[0]);
    // Same layering as the motion tables: plain first, then the SSE2 forms on top.
    k[1] = k[0];
    if (detail::sse2_built()) detail::block_fill_sse2(&k[1]);
  }
};
const block_tables& all_block_tables() {
  static const block_tables tables;
  return tables;
}

}  // namespace

const char* idct_member_name(idct_member m) {
  switch (m) {
    case idct_member::mmx: return "idct_8x8_mmx";
    case idct_member::isse: return "idct_8x8_isse";
    case idct_member::threednow: return "idct_8x8_3dnow";
    case idct_member::sse2: return "idct_8x8_sse2";
    case idct_member::half_width: return "idct_half_width";
  }
  return "?";
}

// The first matching bit wins, so a word with both SSE2 and 3DNow gives the SSE2 member.
// half_width is not among the results; vdec_select_kernels_for sets it itself.
idct_member choose_idct(uint32_t features) {
  if (features & cpu_sse2) return idct_member::sse2;
  if (features & cpu_3dnow) return idct_member::threednow;
  if (features & cpu_mmx_ext) return idct_member::isse;
  return idct_member::mmx;
}

idct_fn idct_code(idct_member m, mc_code c) {
  if (c == mc_code::avx2 && detail::avx2_built()) {
    // A null result means the member has no such form, and control drops to the next test. An AVX2
    // request also passes the SSE2 test below, so the fallback runs AVX2, SSE2, plain.
    if (idct_fn f = detail::idct_simd_avx2(m)) return f;
  }
  if (c != mc_code::plain && detail::sse2_built()) {
    if (idct_fn f = detail::idct_simd_sse2(m)) return f;
  }
  return idct_plain(m);
}

idct_fn idct_plain(idct_member m) {
  switch (m) {
    case idct_member::mmx:
    case idct_member::isse: return detail::idct_8x8_mmx_c;
    case idct_member::threednow: return detail::idct_8x8_3dnow_c;
    case idct_member::sse2: return detail::idct_8x8_sse2_c;
    case idct_member::half_width: return detail::idct_half_width_c;
  }
  return detail::idct_8x8_mmx_c;
}

idct_fn idct_kernel(idct_member m, uint32_t processor) {
  // The same descent as idct_code, but steered by what the processor runs instead of by a
  // requested code.
  if (runs_sse2(processor) && runs_avx2()) {
    if (idct_fn f = detail::idct_simd_avx2(m)) return f;
  }
  if (runs_sse2(processor)) {
    if (idct_fn f = detail::idct_simd_sse2(m)) return f;
  }
  return idct_plain(m);
}

const char* mc_tier_name(mc_tier t) {
  switch (t) {
    case mc_tier::mmx: return "mc_kernels_mmx";
    case mc_tier::sse: return "mc_kernels_sse";
    case mc_tier::sse2: return "mc_kernels_sse2";
    case mc_tier::threednow: return "mc_kernels_3dnow";
    case mc_tier::reduced: return "mc_kernels_reduced";
  }
  return "?";
}

mc_tier choose_mc(uint32_t features, bool reduced) {
  // Tested before any feature bit, because a reduced picture needs the narrower block widths
  // whatever the processor offers.
  if (reduced) return mc_tier::reduced;
  if (features & cpu_sse2) return mc_tier::sse2;
  // Chosen for 3DNow even without the MMX extensions: its values are computed by code
  // that every processor here runs.
  if (features & cpu_3dnow) return mc_tier::threednow;
  // Both bits are required; MMX extensions without SSE stay on the MMX tier.
  if ((features & cpu_mmx_ext) && (features & cpu_sse)) return mc_tier::sse;
  return mc_tier::mmx;
}

const mc_kernel_table& mc_kernels_plain(mc_tier t) { return all_mc_tables().t[0][static_cast<int>(t)]; }

const mc_kernel_table& mc_kernels(mc_tier t, uint32_t processor) {
  const int code = runs_sse2(processor) ? (runs_avx2() ? 2 : 1) : 0;
  return all_mc_tables().t[code][static_cast<int>(t)];
}

const mc_kernel_table& mc_kernels_code(mc_tier t, mc_code c) {
  // Does not ask the processor, so the caller must know that the requested code can run here.
  return all_mc_tables().t[static_cast<int>(c)][static_cast<int>(t)];
}

const block_kernels& block_kernels_plain() { return all_block_tables().k[0]; }

const block_kernels& block_kernels_for(uint32_t processor) {
  return all_block_tables().k[runs_sse2(processor) ? 1 : 0];
}

// The two words have separate jobs: features decides which values are computed, processor decides
// which instructions compute them. Swapping them would change decoded pictures.
void vdec_select_kernels_for(uint32_t features, uint32_t processor, bool reduced, vdec_kernel_set* out) {
  const block_kernels& b = block_kernels_for(processor);
  // The same reduced flag also steers choose_mc below, so the 4-wide transform and the reduced
  // motion table are installed together.
  out->idct_choice = reduced ? idct_member::half_width : choose_idct(features);
  out->idct = idct_kernel(out->idct_choice, processor);
  out->block_store_8x8 = b.store_8x8;
  out->block_add_8x8 = b.add_8x8;
  out->block_clear = b.clear;
  out->block_store_pair_4x8 = b.store_pair_4x8;
  out->block_store_4x8 = b.store_4x8;
  out->block_add_4x8 = b.add_4x8;
  out->mc_choice = choose_mc(features, reduced);
  out->mc = mc_kernels(out->mc_choice, processor);
}

void vdec_select_kernels(uint32_t features, bool reduced, vdec_kernel_set* out) {
  vdec_select_kernels_for(features, processor_features(), reduced, out);
}

}  // namespace zandu::mpgvdec
