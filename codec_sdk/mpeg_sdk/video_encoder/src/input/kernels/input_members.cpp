// The member table of the input kernels and the walk of each picture structure: which source
// rows feed which luma and chroma rows. The row routines come from the chosen form.
#include <cstring>

#include "input_rows.h"
#include "win32/system.h"

namespace zandu::mpgv_input {
namespace {

// Widening the row to intptr_t before multiplying lets the offset exceed 32 bits in a 64-bit
// build. A negative stride steps backwards: row 3 at stride -640 is base - 1920.
inline const uint8_t* row_at(const uint8_t* base, int32_t row, int32_t stride) {
  return base + static_cast<intptr_t>(row) * stride;
}
inline uint8_t* row_at(uint8_t* base, int32_t row, int32_t pitch) {
  return base + static_cast<intptr_t>(row) * pitch;
}

// Row routines receive pixel pairs, not pixels, and the structure alone decides which rows they
// get. Each call handles its rows completely, so no state passes from one call to the next.
void walk(input_structure s, input_format f, const input_row_kit& kit, const uint8_t* src, int32_t stride,
          int32_t pitch, const yuv_planes& planes, int32_t width, int32_t height) {
  // Width 7 gives 3 pairs, so columns 0 to 5 convert.
  const int32_t pairs = width >> 1;
  if (pairs <= 0 || height <= 0) return;
  const int32_t cpitch = pitch >> 1;
  switch (s) {
    case input_structure::progressive: {
      const pair_rows_fn pair = kit.pair[static_cast<int>(f)];
      // Height 5 gives j = 0 and 1; row 4 has no partner and stays unwritten.
      for (int32_t j = 0; j < height >> 1; ++j)
        pair(row_at(src, 2 * j, stride), row_at(src, 2 * j + 1, stride), row_at(planes.y, 2 * j, pitch),
             row_at(planes.y, 2 * j + 1, pitch), row_at(planes.cb, j, cpitch), row_at(planes.cr, j, cpitch), pairs);
      break;
    }
    case input_structure::interlaced: {
      // Each field's rows 4g + f and 4g + f + 2 form chroma row 2g + f.
      const pair_rows_fn pair = kit.pair[static_cast<int>(f)];
      // Height 10 gives two groups, rows 0 to 7 and chroma rows 0 to 3. Rows 8 and 9 are left out,
      // although the progressive walk would convert them.
      for (int32_t g = 0; g < height >> 2; ++g)
        for (int32_t field = 0; field < 2; ++field) {
          // With g = 1 and field = 1, rows 5 and 7 share chroma row 3, so samples of opposite
          // fields never mix.
          const int32_t r = 4 * g + field;
          pair(row_at(src, r, stride), row_at(src, r + 2, stride), row_at(planes.y, r, pitch),
               row_at(planes.y, r + 2, pitch), row_at(planes.cb, 2 * g + field, cpitch),
               row_at(planes.cr, 2 * g + field, cpitch), pairs);
        }
      break;
    }
    // Each row has its own chroma row, so an odd height converts in full.
    case input_structure::yuv422: {
      const single_row_fn single = kit.single[static_cast<int>(f)];
      for (int32_t r = 0; r < height; ++r)
        single(row_at(src, r, stride), row_at(planes.y, r, pitch), row_at(planes.cb, r, cpitch),
               row_at(planes.cr, r, cpitch), pairs);
      break;
    }
  }
}

// Fixes format, structure and form at compile time, leaving a function with the plain kernel
// signature that the table can point to. `planes` is dereferenced before the size check, so it
// must be valid even for an empty frame.
template <input_format F, input_structure S, bool Sse2>
void member(const uint8_t* src, int32_t src_stride, int32_t dst_pitch, const yuv_planes* planes, int32_t width,
            int32_t height) {
  walk(S, F, Sse2 ? sse2_input_rows() : plain_input_rows(), src, src_stride, dst_pitch, *planes, width, height);
}

#define IK_MEMBER(F, S, NAME) \
  {NAME, input_format::F, input_structure::S, member<input_format::F, input_structure::S, false>, \
   member<input_format::F, input_structure::S, true>}
// WORD must be a string literal, because the suffix is joined to it by literal concatenation.
#define IK_FAMILY(F, WORD)                                               \
  IK_MEMBER(F, progressive, WORD "_to_yuv420_progressive_mmx"),          \
  IK_MEMBER(F, interlaced, WORD "_to_yuv420_interlaced_mmx"),            \
  IK_MEMBER(F, yuv422, WORD "_to_yuv422_mmx")

// Nine formats by three structures; both lookups find only what is listed here.
const input_kernel_entry kEntries[] = {
    IK_FAMILY(bgr4, "bgr4"), IK_FAMILY(r32c, "r32c"), IK_FAMILY(bgr3, "bgr3"),
    IK_FAMILY(r24c, "r24c"), IK_FAMILY(vuya, "vuya"), IK_FAMILY(yuy2, "yuy2"),
    IK_FAMILY(yuy2raw, "yuy2raw"), IK_FAMILY(uyvy, "uyvy"), IK_FAMILY(uyvyraw, "uyvyraw"),
};

#undef IK_FAMILY
#undef IK_MEMBER

}  // namespace

int input_format_bytes(input_format f) {
  switch (f) {
    case input_format::bgr3:
    case input_format::r24c:
      return 3;
    case input_format::bgr4:
    case input_format::r32c:
    case input_format::vuya:
      return 4;
    // The four packed 4:2:2 formats land here.
    default:
      return 2;
  }
}

const input_kernel_entry* input_kernel_entries(int* count) {
  if (count) *count = static_cast<int>(sizeof(kEntries) / sizeof(kEntries[0]));
  return kEntries;
}

// The match is exact and case-sensitive; a null or unknown name gives null.
const input_kernel_entry* find_input_kernel(const char* name) {
  if (!name) return nullptr;
  for (const auto& e : kEntries)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

const input_kernel_entry* find_input_kernel(input_format f, input_structure s) {
  for (const auto& e : kEntries)
    if (e.format == f && e.structure == s) return &e;
  return nullptr;
}

bool input_kernels_sse2_available() {
  // Queried on the first call only; later calls reuse the answer.
  static const bool sse2 = (platform_cpu_features() & CPU_FEATURE_SSE2) != 0;
  return sse2;
}

// The processor is not checked here, so a caller passing true must know that SSE2 is present.
input_kernel_fn input_kernel_form(const input_kernel_entry& e, bool sse2) { return sse2 ? e.sse2 : e.plain; }

input_kernel_fn input_kernel_for(const input_kernel_entry& e) {
  return input_kernel_form(e, input_kernels_sse2_available());
}

}  // namespace zandu::mpgv_input
