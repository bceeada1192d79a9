// The plain and integer-SSE kernel sets and the filling of a decoding context's slots from
// its feature word. Tiers come from the word; the code computing a tier from the processor.
#include <algorithm>

#include "avcdec_internal.h"
#include "win32/cpu_features.h"

namespace zandu::avcdec {

namespace detail {
// The processor is queried once, on the first call, and the answer is kept in a function-local
// static, so the choices built on it stay the same for the whole run.
bool use_sse2() {
  static const bool sse2 = (cpu::processor_features() & cpu::cpu_sse2) != 0;
  return sse2;
}
bool use_avx2() {
  // Requiring SSE2 as well lets AVX2 code paths mix in SSE2 kernels without a second test.
  static const bool avx2 = use_sse2() && cpu::processor_has_avx2();
  return avx2;
}
}  // namespace detail

namespace {

// N is deduced from both arguments, so a table whose length differs from its slot array fails to
// compile.
template <class T, size_t N>
void copy_table(T (&dst)[N], const std::array<T, N>& src) {
  std::copy(src.begin(), src.end(), dst);
}

avcdec_kernel_set make_set(const detail::luma_table& put, const detail::luma_table& avg,
                           const detail::chroma_table& cput, const detail::chroma_table& cavg,
                           const detail::weighted_table& w, const detail::bipred_table& bi,
                           const detail::edge_table& edges) {
  avcdec_kernel_set s{};
  copy_table(s.luma_put, put);
  copy_table(s.luma_avg, avg);
  copy_table(s.chroma_put, cput);
  copy_table(s.chroma_avg, cavg);
  copy_table(s.weighted, w);
  copy_table(s.bipred, bi);
  copy_table(s.edge_filter, edges);
  return s;
}

}  // namespace

uint32_t avcdec_cpu_features() { return cpu::cpu_features_detect(kFeatureSection); }

const avcdec_chroma_plane_kernels& avcdec_chroma_plane_plain() { return detail::chroma_plane_plain; }
const avcdec_chroma_plane_kernels& avcdec_chroma_plane_isse() {
  return detail::use_sse2() ? detail::chroma_plane_sse2 : detail::chroma_plane_plain;
}

const avcdec_kernel_set& avcdec_plain_set() {
  using namespace detail;
  // Built on the first call and alive until exit, which is why slots may keep pointers into it.
  static const avcdec_kernel_set set = make_set(luma_put_plain, luma_avg_plain, chroma_put_plain, chroma_avg_plain,
                                                weighted_plain, bipred_plain, edge_filter_plain);
  return set;
}

// The integer-SSE set: its luma, chroma and edge-filter kernels give the plain bytes (their
// formula is the plain kernel); its weighting saturates in 16 bits.
const avcdec_kernel_set& avcdec_isse_set() {
  using namespace detail;
  static const avcdec_kernel_set set = [] {
    // Weighting and bi-prediction take the tier's own C forms even here: their 16-bit saturation
    // is part of the tier's result, so the plain forms can't stand in for them.
    if (!use_sse2())
      return make_set(luma_put_plain, luma_avg_plain, chroma_put_plain, chroma_avg_plain, weighted_isse_c,
                      bipred_isse_c, edge_filter_plain);
    if (!use_avx2())
      return make_set(luma_put_sse2, luma_avg_sse2, chroma_put_sse2, chroma_avg_sse2, weighted_isse_sse2,
                      bipred_isse_sse2, edge_filter_sse2);
    avcdec_kernel_set s = make_set(luma_put_sse2, luma_avg_sse2, chroma_put_avx2, chroma_avg_avx2,
                                   weighted_isse_avx2, bipred_isse_avx2, edge_filter_sse2);
    // Replaces entries 0..15 of the 48; entries 16..31 (8 wide) and 32..47 (4 wide) keep their
    // SSE2 kernels.
    std::copy(luma_put16_avx2.begin(), luma_put16_avx2.end(), s.luma_put);  // the 16-wide group
    std::copy(luma_avg16_avx2.begin(), luma_avg16_avx2.end(), s.luma_avg);
    for (int i = 0; i < 4; ++i) s.edge_filter[kLumaEdgeSlots[i]] = edge_filter_luma_avx2[i];
    return s;
  }();
  return set;
}

const avcdec_tier_kernels& avcdec_tier_forms() {
  using namespace detail;
  // The processor only selects vector or C code; both sides are forms of the same tier, so callers
  // must still test the flag before using them.
  static const avcdec_tier_kernels forms =
      use_sse2() ? avcdec_tier_kernels{idct4x4_mmx_sse2, idct8x8_mmx_sse2, idct4x4_dc_isse_sse2,
                                       idct8x8_dc_isse_sse2, residual_mmx_sse2}
                 : avcdec_tier_kernels{idct4x4_mmx_c, idct8x8_mmx_c, idct4x4_dc_isse_c, idct8x8_dc_isse_c,
                                       residual_mmx_c};
  return forms;
}

const avcdec_transpose_kernels& avcdec_transpose_mmx() {
  return detail::use_sse2() ? detail::transpose_sse2 : avcdec_transpose_plain();
}

const avcdec_writeback_kernels& avcdec_writeback_isse() {
  return detail::use_sse2() ? detail::writeback_sse2() : avcdec_writeback_plain();
}

void avcdec_set_kernels(avcdec_kernel_slots* slots, uint32_t cpu_flags) {
  // The two flags are independent, and all four combinations are handled. They choose the
  // arithmetic, while the processor checks choose the code that runs it.
  const bool isse = (cpu_flags & kTierIsse) != 0, mmx = (cpu_flags & kTierMmx) != 0;
  const avcdec_kernel_set* set = isse ? &avcdec_isse_set() : &avcdec_plain_set();
  slots->set = set;
  for (int i = 0; i < 7; ++i) {
    // i = 0..1 gives 0, 2..4 gives 1 and 5..6 gives 2. For i = 5, f = 1 + 1 = 2, so the luma
    // pointers start at entry 32, the 4-wide group of 16 positions.
    const int f = (i > 1) + (i > 4);  // width class: 16, 8, 4
    // Luma and chroma depend on width alone and use f; weighting and bi-prediction have an entry
    // per partition and use i. The pointers refer into the static set, not to copies.
    slots->partition[i] = {set->luma_put + 16 * f, set->luma_avg + 16 * f, set->chroma_put[f],
                           set->chroma_avg[f],   set->weighted + i,     set->bipred + i};
  }
  // The MMX forms wrap the sum to 16 bits before clamping: sample 255 plus residual 32767 is
  // 33022, which wraps to -32514 and stores 0, where the plain form stores 255.
  slots->residual = mmx ? avcdec_tier_forms().residual_mmx : avcdec_residual_plain();
  std::copy(std::begin(set->edge_filter), std::end(set->edge_filter), slots->edge_filter);
  const avcdec_writeback_kernels& wb = isse ? avcdec_writeback_isse() : avcdec_writeback_plain();
  std::copy(std::begin(wb.luma), std::end(wb.luma), slots->writeback_luma);
  std::copy(std::begin(wb.chroma), std::end(wb.chroma), slots->writeback_chroma);
  std::copy(std::begin(wb.luma_border), std::end(wb.luma_border), slots->writeback_luma_border);
  std::copy(std::begin(wb.chroma_border), std::end(wb.chroma_border), slots->writeback_chroma_border);
  // transpose_luma_out stands for all four transposes: if it is already set, none is touched. It
  // must therefore be null in a fresh context, and a caller installing its own must fill all four.
  if (slots->transpose_luma_out == nullptr) {
    const avcdec_transpose_kernels& t = mmx ? avcdec_transpose_mmx() : avcdec_transpose_plain();
    slots->transpose_luma_out = t.luma_out;
    slots->transpose_luma_in = t.luma_in;
    slots->transpose_chroma_out = t.chroma_out;
    slots->transpose_chroma_in = t.chroma_in;
  }
  slots->intra4x4 = avcdec_intra4x4_mb;
  // These intra kernels ignore cpu_flags; the processor alone decides.
  slots->intra8x8 = detail::use_sse2() ? detail::intra8x8_mb_sse2 : avcdec_intra8x8_mb;
  slots->intra16x16 = detail::use_sse2() ? detail::intra16x16_mb_sse2 : avcdec_intra16x16_mb;
  slots->intra_chroma = detail::use_sse2() ? detail::intra_chroma_mb_sse2 : avcdec_intra_chroma_mb;
}

const avcdec_transform_add_kernels& avcdec_transform_add_forms(uint32_t cpu_flags) {
  using namespace detail;
  // Bit 0 is MMX and bit 1 integer SSE, matching the order of transform_add_c: 0 plain, 1 wrapped
  // full transforms and adds, 2 wrapped DC-only forms, 3 both.
  const int index = ((cpu_flags & kTierMmx) ? 1 : 0) | ((cpu_flags & kTierIsse) ? 2 : 0);
  // The vector tables implement only the arithmetic of both tiers together, so the other three
  // combinations stay on C code even on a processor with AVX2.
  if (index == 3 && use_sse2()) return use_avx2() ? transform_add_avx2 : transform_add_sse2;
  return transform_add_c[index];
}

// Fills slots that avcdec_set_kernels neither reads nor writes, so the two calls may come in
// either order; both need the same cpu_flags for the tiers to agree.
void avcdec_set_transform_kernels(avcdec_kernel_slots* slots, uint32_t cpu_flags) {
  const avcdec_tier_kernels& tier = avcdec_tier_forms();
  const bool mmx = (cpu_flags & kTierMmx) != 0, isse = (cpu_flags & kTierIsse) != 0;
  slots->idct4x4 = slots->chroma_idct4x4 = mmx ? tier.idct4x4_mmx : avcdec_idct4x4;
  slots->idct8x8 = mmx ? tier.idct8x8_mmx : avcdec_idct8x8;
  // The tiers differ only when adding the rounding 32 overflows 16 bits: a DC of 32767 gives 32799
  // >> 6 = 512 in the plain form, but wraps to -32737 and gives -512 in the integer-SSE one.
  slots->idct4x4_dc = slots->chroma_idct4x4_dc = isse ? tier.idct4x4_dc_isse : avcdec_idct4x4_dc;
  slots->idct8x8_dc = isse ? tier.idct8x8_dc_isse : avcdec_idct8x8_dc;
  // Chosen from the same flags as the separate transforms above, so the fused path keeps their
  // arithmetic.
  slots->transform_add = avcdec_transform_add_forms(cpu_flags);
}

}  // namespace zandu::avcdec
