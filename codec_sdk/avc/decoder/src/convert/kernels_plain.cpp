// Plain forms of the row kernels: each kernel's formula pixel by pixel, the reference of its
// tier; the plane copy; the coefficient sets; the choice of form by processor.
#include <atomic>
#include <cstring>

#include "avcdec_internal.h"
#include "kernel_model.h"

namespace zandu::avcdec {
namespace {

// Each tap is repeated across eight 16-bit lanes, so the SIMD filters can load tap[k] as one
// 128-bit register and multiply eight chroma samples at once.
constexpr avcdec_chroma_coef coef_of(const uint16_t (&taps)[6]) {
  avcdec_chroma_coef c{};
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 8; ++i) c.tap[k][i] = taps[k];
  return c;
}

}  // namespace

const avcdec_chroma_coef avcdec_chroma_coef_frame = coef_of(kChromaTapsFrame);
const avcdec_chroma_coef avcdec_chroma_coef_field_a = coef_of(kChromaTapsFieldA);
const avcdec_chroma_coef avcdec_chroma_coef_field_b = coef_of(kChromaTapsFieldB);

void avcdec_copy_row(const avcdec_copy_row_args* a) {
  // A zero or negative length copies nothing; without the test, a negative one would turn into a
  // huge size_t.
  if (a->length > 0) std::memcpy(a->dst, a->src, size_t(a->length));
}

namespace cvt_plain {
namespace {

// Starting at 0 makes the model compute the whole row. The SSE2 kernels call the same model from
// the column where their steps end: at width 50 they do 32 and then 16 pixels, and the model does
// the last 2 from 48.
template <int F>
void row1(const avcdec_row1_args& a) {
  cvt_model::row1_pixels<F>(a, 0);
}
template <int F, int R>
void row2(const avcdec_row2_args& a) {
  cvt_model::row2_pixels<F, R>(a, 0);
}
template <int F>
void row4(const avcdec_row4_args& a) {
  cvt_model::row4_pixels<F>(a, 0);
}
template <int F>
void row6(const avcdec_row6_args& a) {
  cvt_model::row6_pixels<F>(a, 0);
}
template <int R>
void copy2(const avcdec_copy_row2_args& a) {
  cvt_model::copy2_bytes<R>(a, 0);
}
void copy4(const avcdec_copy_row4_args& a) { cvt_model::copy4_bytes(a, 0); }
template <int R>
void chroma422(const avcdec_copy_row2_args& a) {
  cvt_model::copy2_bytes<R>(a, 0);
}

}  // namespace

ZANDU_AVCDEC_CVT_DEFS(mmx, 0)
ZANDU_AVCDEC_CVT_DEFS(isse, 1)
ZANDU_AVCDEC_CVT_DEFS(sse2, 2)

const avcdec_cvt_row_table tables[3] = {ZANDU_AVCDEC_CVT_TABLE(mmx), ZANDU_AVCDEC_CVT_TABLE(isse),
                                        ZANDU_AVCDEC_CVT_TABLE(sse2)};
}  // namespace cvt_plain

bool avcdec_cvt_form_available(cvt_form form) {
  switch (form) {
    case cvt_form::plain: return true;
    case cvt_form::sse2: return detail::use_sse2();
    case cvt_form::avx2: return detail::use_avx2();
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer.
  return false;
}

// Steps down from the requested form to the best one the processor runs: avx2, then sse2, then
// plain. Any tier other than 1 or 2 gets tier 0's table.
const avcdec_cvt_row_table& avcdec_cvt_row_kernels_form(int tier, cvt_form form) {
  const size_t t = tier == 1 || tier == 2 ? size_t(tier) : 0;
  if (form == cvt_form::avx2 && detail::use_avx2()) return cvt_avx2::table(int(t));
  if (form != cvt_form::plain && detail::use_sse2()) return cvt_sse2::tables[t];
  return cvt_plain::tables[t];
}

namespace {
// -1: the processor's choice; else a forced form.
std::atomic<int> forced_form{-1};
// Points to the first of three tables indexed by tier, or null for none; only the pointer is kept,
// so the tables must outlive their use.
std::atomic<const avcdec_cvt_row_table*> override_tables{nullptr};
}  // namespace

cvt_form avcdec_cvt_active_form() {
  const int forced = forced_form.load(std::memory_order_relaxed);
  const cvt_form f = forced >= 0                     ? cvt_form(forced)
                     : detail::use_avx2() ? cvt_form::avx2
                     : detail::use_sse2() ? cvt_form::sse2
                                          : cvt_form::plain;
  // A forced form the processor lacks becomes plain here, not the next best: avx2 forced on an
  // SSE2-only processor gives plain.
  return avcdec_cvt_form_available(f) ? f : cvt_form::plain;
}

// Null returns the choice to the processor.
void avcdec_cvt_force_form(const cvt_form* form) {
  forced_form.store(form ? int(*form) : -1, std::memory_order_relaxed);
}

void avcdec_cvt_override_kernels(const avcdec_cvt_row_table* tables) {
  override_tables.store(tables, std::memory_order_relaxed);
}

const avcdec_cvt_row_table& avcdec_cvt_row_kernels(int tier) {
  // The override wins even over a forced form.
  if (const avcdec_cvt_row_table* o = override_tables.load(std::memory_order_relaxed))
    return o[tier == 1 || tier == 2 ? tier : 0];
  return avcdec_cvt_row_kernels_form(tier, avcdec_cvt_active_form());
}

}  // namespace zandu::avcdec
