// The block-matching slot entries, the level-to-member mapping and the mean-plane builders.
#include "me_kernels.h"

#include <array>
#include <cstddef>
#include <utility>

#include "allocator.h"
#include "kernels_internal.h"
#include "me_kernels_internal.h"
#include "status.h"

namespace venc_me_kernels {
namespace {

// Form of a slot entry: 0 plain, 1 SSE2, 2 AVX2.
template <bm_member M, bool HalfPel, int Form>
int32_t slot_entry(const bm_env& env, const me_reference_set* ref, int32_t plane_offset, const uint8_t* cur,
                   int32_t stride, int32_t rows, int32_t block_sum, int32_t start_x, int32_t start_y, int32_t range_x,
                   int32_t range_y, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, int32_t* out_x,
                   int32_t* out_y) {
  // Filled by position, so the order must match the fields of bm_call; most are int32_t, and a
  // swapped pair would still compile.
  const bm_call c{ref, plane_offset, cur, stride, rows, block_sum, start_x, start_y, range_x, range_y,
                  xmin, xmax, ymin, ymax};
  bm_result r;
  if constexpr (HalfPel) {
    // M and Form are template constants, so each instantiation is tied to one member and one
    // instruction set, and only the searches' results vary at run time.
    r = Form == 2 ? bm_search_half_pel_avx2(env, M, c)
        : Form == 1 ? bm_search_half_pel_sse2(env, M, c) : bm_search_half_pel_plain(env, M, c);
  } else {
    r = Form == 2 ? bm_search_avx2(env, M, c) : Form == 1 ? bm_search_sse2(env, M, c) : bm_search_plain(env, M, c);
  }
  *out_x = r.x2;
  *out_y = r.y2;
  // Both search kinds report positions already doubled, so a full-pel result passes through
  // without scaling.
  return r.cost;
}

// First index is half-pel (0 or 1), second is the form (0 plain, 1 SSE2, 2 AVX2).
template <bm_member M>
constexpr bm_search_fn kForms[2][3] = {
    {slot_entry<M, false, 0>, slot_entry<M, false, 1>, slot_entry<M, false, 2>},
    {slot_entry<M, true, 0>, slot_entry<M, true, 1>, slot_entry<M, true, 2>}};

template <size_t... I>
constexpr auto all_forms(std::index_sequence<I...>) {
  return std::array<const bm_search_fn (*)[2][3], sizeof...(I)>{&kForms<static_cast<bm_member>(I)>...};
}

}  // namespace

// Scratch of the mean-plane filter on the stack up to this luma width (1920, every MPEG-2
// level); wider pictures take it from the caller's allocator.
constexpr int32_t kStackScratchWidth = 1920;

int32_t me_mean_plane_fill(frame_average_8x16_fn average, const venc_allocator* a, uint8_t* dst, const uint8_t* luma,
                           int32_t width, int32_t height) {
  // The size comes to 38,448 bytes (38,454 rounded down to a multiple of 16), which covers the 20
  // x 1920 = 38,400 bytes the filter needs at the widest stack case.
  alignas(16) uint16_t stack[((20 * kStackScratchWidth + 54) & ~15) / 2];
  void* owned = nullptr;
  uint16_t* scratch = stack;
  if (width > kStackScratchWidth) {
    // The 16 extra bytes leave room to move the start up to a 16-byte boundary, a shift of at most
    // 15.
    owned = a != nullptr ? a->alloc(frame_average_scratch_bytes(width) + 16) : nullptr;
    // Leaves before the filter has run, so a failure, including a null allocator for a wide
    // picture, does not touch `dst`.
    if (owned == nullptr) return VENC_FAILED;
    scratch = reinterpret_cast<uint16_t*>((reinterpret_cast<uintptr_t>(owned) + 15) & ~uintptr_t{15});
  }
  // Each pass handles one field: it starts `field` lines down and steps two lines at a time over
  // height / 2 rows. For 1,080 lines that is 540 rows per field, and the scratch is reused.
  for (int32_t field = 0; field < 2; ++field)
    average(dst + static_cast<ptrdiff_t>(field) * width, luma + static_cast<ptrdiff_t>(field) * width, 2 * width,
            width, height / 2, scratch);
  // Frees the pointer the allocator returned, not the aligned `scratch`.
  if (owned != nullptr) a->free(owned);
  return 0;
}

}  // namespace venc_me_kernels

bm_member bm_member_for_level(int32_t level) {
  // Indexed directly by level, so entry 17 is the last one and holds no member.
  static constexpr bm_member kLevels[18] = {
      BM_NO_MEMBER,       BM_NO_MEMBER,           BM_SPARSE,          BM_SPARSE,        BM_SPARSE,
      BM_DC_QUINCUNX,     BM_DC_QUINCUNX,         BM_DC_QUINCUNX_SRC, BM_DC_QUINCUNX_SRC_LOOSE,
      BM_DC_CHECKER,      BM_DC_CHECKER_SRC,      BM_DC_CHECKER_SRC,  BM_DC_FULL_SRC,   BM_DC_FULL_SRC,
      BM_FULL_SRC_FINE,   BM_FULL_SRC_FINE,       BM_FULL_SRC,        BM_NO_MEMBER};
  if (level < 0) return BM_NO_MEMBER;
  // Level 17 gives no member, yet 18 and up give the full search.
  return level > 17 ? BM_FULL_SRC : kLevels[level];
}

bool bm_member_uses_mean_plane(bm_member m) {
  // The range test comes first because BM_NO_MEMBER is -1 and must not reach bm_describe.
  return m >= 0 && m < BM_MEMBER_COUNT && venc_me_kernels::bm_describe(m).dc_screen != 0;
}

bm_search_fn bm_search_member(bm_member m, bool half_pel, bool simd) {
  if (m < 0 || m >= BM_MEMBER_COUNT) return nullptr;
  static constexpr auto kAll = venc_me_kernels::all_forms(std::make_index_sequence<BM_MEMBER_COUNT>{});
  // AVX2 is considered only once SIMD was requested and the SSE2 forms are usable; otherwise the
  // plain form is taken.
  const int form = !simd || !venc_kernels::venc_simd_forms_usable() ? 0 : venc_kernels::venc_avx2_forms_usable() ? 2 : 1;
  return (*kAll[m])[half_pel ? 1 : 0][form];
}

int32_t me_mean_plane_build(const kernel_table& k, const venc_allocator& a, uint8_t* dst, const uint8_t* luma,
                            int32_t width, int32_t height) {
  return venc_me_kernels::me_mean_plane_fill(k.frame_average_8x16, &a, dst, luma, width, height);
}

int32_t me_mean_plane_none(const kernel_table&, const venc_allocator&, uint8_t*, const uint8_t*, int32_t, int32_t) {
  // Reports success with `dst` unwritten, so callers can use either builder through the same
  // function type.
  return 0;
}
