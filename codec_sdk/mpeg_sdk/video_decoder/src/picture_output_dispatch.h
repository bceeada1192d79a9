// Where a get-frame request goes: the band converter, one frame kernel of the frame
// conversion library, the planar copy, the caller's "EXTP" callback, or nowhere. The plan
// is a pure function of the request, so tests can read the whole table.
#pragma once

#include <cstdint>

namespace zandu::mpgvdec {

enum class frame_route : int32_t { nothing, band, member, plane_copy, extp };

// The frame kernels' three builds (they write the same bytes; the plan names the build).
enum class kernel_build : int32_t { mmx, amd3dnow, integer_sse };

struct frame_route_plan {
  frame_route route = frame_route::nothing;
  int32_t band_format = -1;  // band converter: band_format index
  int32_t band_tier = 0;     // band converter: row_tier from the feature word
  const char* member = nullptr;  // frame kernel: name of its member; half-size planar: the "VUYA" member read
  kernel_build build = kernel_build::mmx;
};

// Kernel build from the stream's feature word: 0x300 integer SSE, else 0x80 3DNow, else MMX.
kernel_build kernel_build_of(uint32_t cpu_flags);
// Band tier from the feature word: 0x2000 SSE2, else 0x200 MMXext, else MMX.
int32_t band_tier_of(uint32_t cpu_flags);

// The plan for a FourCC, chroma format (1, 2, 3), picture kind (0 progressive frame,
// 1 interlaced frame, 2 deinterlaced output) and size. 4:4:4 plans nothing at full size,
// "EXTP" included; at half size only "EXTP" reaches it. Half-size deinterlaced 4:2:0 uses
// the progressive half-size member, which reads the top field: a true half-size picture.
// Full-size "I420" is the plane copy; half-size "I420" and "YV12" are planes taken from the
// "VUYA" half-size member of the same request.
frame_route_plan plan_frame_output(uint32_t fourcc, int32_t chroma_format, int32_t kind, bool half,
                                   uint32_t cpu_flags);

}  // namespace zandu::mpgvdec
