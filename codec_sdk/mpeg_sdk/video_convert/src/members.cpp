// The member table: every frame kernel under its name, with its plain and SSE2 forms.
#include <cstring>

#include "structures.h"
#include "win32/system.h"

namespace zandu::video_convert {
namespace {

// Binds pairs of source structure and output format to callable kernels and answers lookups by
// name or by pair. A caller finds an entry, frame_kernel_for picks its plain or SSE2 form from a
// CPU check, and the call lands in run_structure, which walks the picture with the matching row
// kit. The table is constant with static storage, so entry pointers stay valid while the program
// runs.
template <frame_structure S, frame_format F, bool Sse2>
void member(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const frame_planes* planes, int32_t width,
            int32_t height, uint32_t /*reserved*/, uint32_t request_flags) {
  run_structure(S, F, Sse2 ? sse2_rows() : plain_rows(), dst, dst_pitch, src_pitch, *planes, width, height,
                request_flags);
}

#define VC_MEMBER(S, F, NAME) \
  {NAME, frame_structure::S, frame_format::F, member<frame_structure::S, frame_format::F, false>, \
   member<frame_structure::S, frame_format::F, true>}

#define VC_FULL_FAMILY(F, WORD)                                          \
  VC_MEMBER(progressive, F, "yuv420_progressive_to_" WORD "_mmx"),       \
  VC_MEMBER(progressive_half, F, "yuv420_progressive_to_" WORD "_half_mmx"), \
  VC_MEMBER(field_half, F, "yuv420_field_to_" WORD "_half_mmx"),         \
  VC_MEMBER(interlaced, F, "yuv420_interlaced_to_" WORD "_mmx"),         \
  VC_MEMBER(deinterlaced, F, "yuv420_deinterlaced_to_" WORD "_mmx"),     \
  VC_MEMBER(yuv422, F, "yuv422_to_" WORD "_mmx"),                        \
  VC_MEMBER(yuv422_half, F, "yuv422_to_" WORD "_half_mmx")

const frame_kernel_entry kEntries[] = {
    VC_FULL_FAMILY(r32c, "r32c"),
    VC_FULL_FAMILY(bgr4, "bgr4"),
    VC_FULL_FAMILY(bgr3, "bgr3"),
    VC_FULL_FAMILY(r565, "r565"),
    VC_FULL_FAMILY(r555, "r555"),
    VC_FULL_FAMILY(vuya, "vuya"),
    VC_FULL_FAMILY(yuy2, "yuy2"),
    VC_FULL_FAMILY(yuy2raw, "yuy2raw"),
    // The decoder sends full-size UYVY requests to its band converter; the full-size members
    // serve the encoders' previews.
    VC_FULL_FAMILY(uyvy, "uyvy"),
};

#undef VC_FULL_FAMILY
#undef VC_MEMBER

}  // namespace

// Must agree with rules::bytes_per_pixel: run_structure places strips with this value, while the
// row converters step pixels with the other.
int frame_format_bytes(frame_format f) {
  switch (f) {
    case frame_format::r32c:
    case frame_format::bgr4:
    case frame_format::vuya:
      return 4;
    case frame_format::bgr3:
      return 3;
    default:
      return 2;
  }
}

// Sizes are for the source planes, given the output size. A progressive_half output of 5 x 3 needs
// luma 10 x 6 and chroma 5 x 3; a progressive one of the same size needs luma 5 x 3 and chroma 3 x
// 2, odd sizes rounding up.
frame_source_size frame_source_needs(frame_structure s, int32_t width, int32_t height) {
  const bool half = s == frame_structure::progressive_half || s == frame_structure::field_half ||
                    s == frame_structure::yuv422_half;
  const bool chroma_422 = s == frame_structure::yuv422 || s == frame_structure::yuv422_half;
  width = width > 0 ? width : 0;
  height = height > 0 ? height : 0;
  frame_source_size n;
  n.luma_width = half ? 2 * width : width;
  // Half-size kernels halve chroma across once more while converting, so they read a full output
  // width of samples.
  n.chroma_width = half ? width : (width + 1) / 2;
  n.luma_rows = half ? 2 * height : height;
  n.chroma_rows = chroma_422 ? n.luma_rows : (n.luma_rows + 1) / 2;
  return n;
}

const frame_kernel_entry* frame_kernel_entries(int* count) {
  if (count) *count = static_cast<int>(sizeof(kEntries) / sizeof(kEntries[0]));
  return kEntries;
}

const frame_kernel_entry* find_frame_kernel(const char* name) {
  // strcmp has no defined result for a null pointer, so null counts as not found.
  if (!name) return nullptr;
  for (const auto& e : kEntries)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

const frame_kernel_entry* find_frame_kernel(frame_structure s, frame_format f) {
  for (const auto& e : kEntries)
    if (e.structure == s && e.format == f) return &e;
  return nullptr;
}

bool frame_kernels_sse2_available() {
  // The static local makes the CPU query run once, on the first call; later calls reuse the
  // answer.
  static const bool sse2 = (platform_cpu_features() & CPU_FEATURE_SSE2) != 0;
  return sse2;
}

// Makes no CPU check, so a caller that passes true must know that SSE2 is present.
frame_kernel_fn frame_kernel_form(const frame_kernel_entry& e, bool sse2) { return sse2 ? e.sse2 : e.plain; }

frame_kernel_fn frame_kernel_for(const frame_kernel_entry& e) {
  return frame_kernel_form(e, frame_kernels_sse2_available());
}

average_rows_fn average_rows_rounded_form(bool sse2) { return (sse2 ? sse2_rows() : plain_rows()).average; }

average_rows_fn average_rows_rounded_for() { return average_rows_rounded_form(frame_kernels_sse2_available()); }

}  // namespace zandu::video_convert
