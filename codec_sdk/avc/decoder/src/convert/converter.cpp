// The converter: formats by FourCC, the structure code from the flag word, the tier, and the
// one driver call.
#include "convert.h"
#include "kernels.h"

namespace zandu::avcdec {
namespace {

// Turns a conversion request into one parameter block and one table lookup, rejecting what cannot
// be converted before a driver runs. The structure code also writes the block's field choice, and
// the tier is judged from the pointers and pitches already stored in the block, so the block is
// filled first.
constexpr uint32_t kFeatureIsse = 0x200, kFeatureSse2 = 0x2000;

bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
// Negative pitches pass as well: -32 & 15 is 0, while -8 & 15 is 8.
bool aligned16(int32_t pitch) { return (pitch & 15) == 0; }

thread_local avcdec_cvt_run last_run{-1, -1};

}  // namespace

int avcdec_cvt_format_index(uint32_t code) {
  static constexpr uint32_t kCodes[8] = {avcdec_fourcc("YV12"), avcdec_fourcc("YV16"), avcdec_fourcc("UYVY"),
                                         avcdec_fourcc("YUY2"), avcdec_fourcc("BGR4"), avcdec_fourcc("BGR3"),
                                         avcdec_fourcc("R565"), avcdec_fourcc("R555")};
  for (int i = 0; i < 8; ++i)
    if (kCodes[i] == code) return i;
  return -1;
}

int avcdec_cvt_structure(uint32_t flags, int32_t* field_select) {
  *field_select = 0;
  // The low byte is compared as a whole and outranks the higher bits: 0x701 is single field,
  // bottom, despite 0x200.
  if ((flags & 0xFF) == 1) {
    *field_select = (flags & 0x400) ? 1 : 0;
    return kCodeSingleField;
  }
  if ((flags & 0xFF) == 2) return kCodeBlend;
  // 0x200 outranks 0x800, so 0xA00 gives code 4; 0x900 gives field exchange and ignores 0x100.
  if (flags & 0x200) return (flags & 0x100) ? kCodeChromaFilterFields : kCodeChromaFilter;
  if (flags & 0x800) return kCodeFieldExchange;
  return (flags & 0x100) ? kCodeInterlaced : kCodeFrame;
}

int avcdec_cvt_tier(uint32_t features, const avcdec_cvt_params& p, int dst_format) {
  // A width of 720 leaves 16 over 32, so it drops to tier 1 even when every plane is aligned.
  if ((features & kFeatureSse2) && p.width >= 32 && p.width % 32 == 0) {
    bool aligned = aligned16(p.src_y) && aligned16(p.src_u) && aligned16(p.src_v) && aligned16(p.dst_plane0) &&
                   aligned16(p.src_y_pitch) && aligned16(p.src_u_pitch) && aligned16(p.src_v_pitch) &&
                   aligned16(p.dst_pitch0);
    if (dst_format == kCvtYV12)
      aligned = aligned && aligned16(p.dst_plane1) && aligned16(p.dst_plane2) && aligned16(p.dst_pitch1) &&
                aligned16(p.dst_pitch2);
    if (aligned) return 2;
  }
  if ((features & kFeatureIsse) && p.width % 16 == 0) return 1;
  return 0;
}

int avcdec_converter::convert(const avcdec_cvt_frame& dst, const avcdec_cvt_frame& src, uint32_t flags) {
  const int s = avcdec_cvt_format_index(src.fourcc), d = avcdec_cvt_format_index(dst.fourcc);
  // The bound on s keeps the table's source index in range: a UYVY source (2) stops here.
  if (s < 0 || s >= kCvtSources || d < 0 || src.width <= 0 || src.height <= 0) return -1;
  const int planes = d == kCvtYV12 || d == kCvtYV16 ? 3 : 1;
  for (int i = 0; i < planes; ++i)
    if (!dst.plane[i]) return -1;
  for (int i = 0; i < 3; ++i)
    if (!src.plane[i]) return -1;
  // Value initialisation leaves scratch null and the reserved words zero.
  avcdec_cvt_params p{};
  p.src_y = src.plane[0], p.src_u = src.plane[1], p.src_v = src.plane[2];
  p.dst_plane0 = dst.plane[0];
  p.dst_plane1 = planes == 3 ? dst.plane[1] : nullptr;
  p.dst_plane2 = planes == 3 ? dst.plane[2] : nullptr;
  // The destination's own size is never read, so its planes must hold the source's size.
  p.width = src.width;
  p.height = src.height;
  p.src_y_pitch = src.pitch[0], p.src_u_pitch = src.pitch[1], p.src_v_pitch = src.pitch[2];
  p.dst_pitch0 = dst.pitch[0];
  p.dst_pitch1 = planes == 3 ? dst.pitch[1] : 0;
  p.dst_pitch2 = planes == 3 ? dst.pitch[2] : 0;
  const int code = avcdec_cvt_structure(flags, &p.field_select);
  const int tier = avcdec_cvt_tier(features_, p, d);
  const avcdec_cvt_driver driver = avcdec_convert_table[size_t(tier)][size_t(s)][size_t(d)][size_t(code)];
  // A YV16 destination passes the checks above and ends here.
  if (!driver) return -1;
  // Stored only when a driver runs; a -1 return keeps the earlier values.
  last_run = {tier, int(avcdec_cvt_active_form())};
  driver(&p);
  return 1;
}

avcdec_cvt_run avcdec_cvt_last_run() { return last_run; }

}  // namespace zandu::avcdec
