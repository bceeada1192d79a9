// The get-frame request table: FourCC x chroma format x picture kind x size -> route.
#include "picture_output_dispatch.h"

#include "picture_output.h"
#include "row_kernels.h"

namespace zandu::mpgvdec {

kernel_build kernel_build_of(uint32_t cpu_flags) {
  if (cpu_flags & 0x300) return kernel_build::integer_sse;
  if (cpu_flags & 0x80) return kernel_build::amd3dnow;
  return kernel_build::mmx;
}

int32_t band_tier_of(uint32_t cpu_flags) {
  if (cpu_flags & 0x2000) return row_tier_sse2;
  if (cpu_flags & 0x200) return row_tier_mmxext;
  return row_tier_mmx;
}

namespace {

// The member names of one output format: full size by structure, half size by structure.
struct member_row {
  uint32_t fourcc;
  const char* full[4];  // 4:2:0 kinds 0, 1, 2; 4:2:2
  const char* half[3];  // 4:2:0 progressive, field; 4:2:2
};

#define ZANDU_MEMBERS(word)                                                                     \
  {"yuv420_progressive_to_" word "_mmx", "yuv420_interlaced_to_" word "_mmx",                  \
   "yuv420_deinterlaced_to_" word "_mmx", "yuv422_to_" word "_mmx"},                            \
  {                                                                                             \
    "yuv420_progressive_to_" word "_half_mmx", "yuv420_field_to_" word "_half_mmx",            \
        "yuv422_to_" word "_half_mmx"                                                           \
  }
#define ZANDU_HALF_ONLY(word)                                                                   \
  {nullptr, nullptr, nullptr, nullptr},                                                         \
  {                                                                                             \
    "yuv420_progressive_to_" word "_half_mmx", "yuv420_field_to_" word "_half_mmx",            \
        "yuv422_to_" word "_half_mmx"                                                           \
  }

// Full-size members exist for the frame-dispatcher formats; the band formats have half-size
// members only (their full size goes to the band converter).
const member_row kMembers[] = {
    {mpeg_fourcc('Y', 'U', 'Y', 'V'), ZANDU_MEMBERS("yuy2")},
    {mpeg_fourcc('B', 'G', 'R', 'A'), ZANDU_MEMBERS("bgr4")},
    {mpeg_fourcc('V', 'U', 'Y', 'A'), ZANDU_MEMBERS("vuya")},
    {mpeg_fourcc('R', '3', '2', 'C'), ZANDU_MEMBERS("r32c")},
    {mpeg_fourcc('Y', 'u', 'Y', 'v'), ZANDU_MEMBERS("yuy2raw")},
    {mpeg_fourcc('Y', 'U', 'Y', '2'), ZANDU_HALF_ONLY("yuy2")},
    {mpeg_fourcc('U', 'Y', 'V', 'Y'), ZANDU_HALF_ONLY("uyvy")},
    {mpeg_fourcc('B', 'G', 'R', '4'), ZANDU_HALF_ONLY("bgr4")},
    {mpeg_fourcc('B', 'G', 'R', '3'), ZANDU_HALF_ONLY("bgr3")},
    {mpeg_fourcc('R', '5', '6', '5'), ZANDU_HALF_ONLY("r565")},
    {mpeg_fourcc('R', '5', '5', '5'), ZANDU_HALF_ONLY("r555")},
};
#undef ZANDU_MEMBERS
#undef ZANDU_HALF_ONLY

// The seven band formats in band_format order.
const uint32_t kBandFourcc[band_format_count] = {
    mpeg_fourcc('U', 'Y', 'V', 'Y'), mpeg_fourcc('Y', 'U', 'Y', '2'), mpeg_fourcc('Y', 'V', '1', '2'),
    mpeg_fourcc('B', 'G', 'R', '4'), mpeg_fourcc('B', 'G', 'R', '3'), mpeg_fourcc('R', '5', '6', '5'),
    mpeg_fourcc('R', '5', '5', '5'),
};

}  // namespace

frame_route_plan plan_frame_output(uint32_t fourcc, int32_t chroma_format, int32_t kind, bool half,
                                   uint32_t cpu_flags) {
  frame_route_plan p;
  p.build = kernel_build_of(cpu_flags);
  p.band_tier = band_tier_of(cpu_flags);
  if (kind < 0 || kind > 2) return p;
  if (!half && chroma_format != 1 && chroma_format != 2) return p;  // 4:4:4: nothing, EXTP included
  if (fourcc == mpeg_fourcc('E', 'X', 'T', 'P')) {
    p.route = frame_route::extp;
    return p;
  }
  if (chroma_format != 1 && chroma_format != 2) return p;
  if (fourcc == mpeg_fourcc('I', '4', '2', '0') || (half && fourcc == mpeg_fourcc('Y', 'V', '1', '2'))) {
    // Full size copies the planes; half size takes the planes of the "VUYA" half-size picture.
    p.route = frame_route::plane_copy;
    if (half) p.member = plan_frame_output(mpeg_fourcc('V', 'U', 'Y', 'A'), chroma_format, kind, true, cpu_flags).member;
    return p;
  }
  if (!half) {
    for (int32_t f = 0; f < band_format_count; ++f) {
      if (kBandFourcc[f] == fourcc) {
        p.route = frame_route::band;
        p.band_format = f;
        return p;
      }
    }
  }
  for (const member_row& m : kMembers) {
    if (m.fourcc != fourcc) continue;
    const char* name;
    if (half) {
      // Deinterlaced 4:2:0 at half size reads the top field, which the progressive member does.
      name = chroma_format == 2 ? m.half[2] : m.half[kind == 1 ? 1 : 0];
    } else {
      name = chroma_format == 2 ? m.full[3] : m.full[kind];
    }
    if (!name) return p;
    p.route = frame_route::member;
    p.member = name;
    return p;
  }
  return p;
}

}  // namespace zandu::mpgvdec
