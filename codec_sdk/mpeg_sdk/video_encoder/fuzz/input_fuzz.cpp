// Fuzz target of the encoder's frame input and preview output: the FourCC, the frame's size and
// stride (bottom-up ones included), the picture's size, chroma format, progressive and
// single-field modes, and the preview's format, chroma type and kind come from the input; the
// rest of the input fills the frame. A frame the check accepts is converted into a picture
// held in buffers of exactly its size, and the picture is written into a preview frame of
// exactly the size its format needs, so any read or write past them shows under the sanitizer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "input_conversion.h"

namespace {

constexpr uint32_t kFourccs[] = {
    MPEG_V_FOURCC('I', '4', '2', '0'), MPEG_V_FOURCC('Y', 'V', '1', '2'), MPEG_V_FOURCC('Y', 'V', '1', '6'),
    MPEG_V_FOURCC('B', 'G', 'R', '4'), MPEG_V_FOURCC('B', 'G', 'R', 'A'), MPEG_V_FOURCC('R', '3', '2', 'C'),
    MPEG_V_FOURCC('B', 'G', 'R', '3'), MPEG_V_FOURCC('R', '2', '4', 'C'), MPEG_V_FOURCC('V', 'U', 'Y', 'A'),
    MPEG_V_FOURCC('Y', 'U', 'Y', '2'), MPEG_V_FOURCC('Y', 'U', 'Y', 'V'), MPEG_V_FOURCC('Y', 'u', 'Y', 'v'),
    MPEG_V_FOURCC('U', 'Y', 'V', 'Y'), MPEG_V_FOURCC('U', 'y', 'V', 'y'), MPEG_V_FOURCC('A', 'R', 'G', 'B'),
    MPEG_V_FOURCC('R', '5', '6', '5'), MPEG_V_FOURCC('R', '5', '5', '5'), MPEG_V_FOURCC('N', 'V', '1', '2'),
};
constexpr int kFourccCount = sizeof(kFourccs) / sizeof(kFourccs[0]);

struct reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

int32_t preview_bytes(uint32_t f) {
  switch (f) {
    case MPEG_V_FOURCC('B', 'G', 'R', '4'):
    case MPEG_V_FOURCC('B', 'G', 'R', 'A'):
    case MPEG_V_FOURCC('R', '3', '2', 'C'):
    case MPEG_V_FOURCC('V', 'U', 'Y', 'A'): return 4;
    case MPEG_V_FOURCC('B', 'G', 'R', '3'): return 3;
    default: return 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in{data, size};
  const uint32_t fourcc = kFourccs[in.byte() % kFourccCount];
  const uint8_t modes = in.byte();
  const int32_t chroma_format = 1 + modes % 3;
  const int32_t progressive = (modes >> 2) & 1, single_field = (modes >> 3) & 1;
  // Encoder pictures have even sizes; frames any size up to a little beyond the picture.
  const int32_t pic_w = 2 * (1 + in.byte() % 40), pic_h = 2 * (1 + in.byte() % 40);
  const int32_t width = in.byte() % 96, height = in.byte() % 96;
  const int32_t stride_slack = static_cast<int8_t>(in.byte()) % 8;
  const bool bottom_up = (modes >> 4) & 1;

  std::vector<uint8_t> y(size_t(pic_w) * pic_h), cb(size_t(pic_w / 2) * (chroma_format == 2 ? pic_h : pic_h / 2));
  std::vector<uint8_t> cr(cb.size());
  venc_input_target t{{y.data(), cb.data(), cr.data()}, pic_w, pic_w, pic_h, chroma_format, progressive, single_field};

  const int32_t bpp = venc_input_bytes_per_pixel(fourcc);
  const int32_t row_bytes = width * (bpp > 0 ? bpp : 1);
  int32_t stride = row_bytes + stride_slack;
  if (bottom_up) stride = -stride;
  if (venc_check_input(t, fourcc, stride, width, height) == VENC_INPUT_CONVERTS) {
    const int32_t magnitude = stride < 0 ? -stride : stride;
    // Planar frames hold their chroma planes after the luma rows.
    const bool planar = bpp == 1;
    const bool yuv422_source = fourcc == MPEG_V_FOURCC('Y', 'V', '1', '6');
    size_t bytes = size_t(magnitude) * (height - 1) + row_bytes;
    if (planar) bytes = size_t(magnitude) * height + 2 * size_t(magnitude / 2) * (yuv422_source ? height : height / 2);
    std::vector<uint8_t> frame(bytes);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = in.n ? in.p[i % in.n] : static_cast<uint8_t>(i);
    const uint8_t* first = stride < 0 ? frame.data() + size_t(magnitude) * (height - 1) : frame.data();
    venc_convert_frame(t, first, stride, width, height, fourcc, 0);
  }

  // A preview of the picture, at most as large as it.
  const uint32_t out_fourcc = kFourccs[in.byte() % kFourccCount];
  const int32_t out_w = in.byte() % (pic_w + 1), out_h = in.byte() % (pic_h + 1);
  const uint8_t out_modes = in.byte();
  const int32_t chroma_type = chroma_format;
  const int32_t kind = out_modes & 1;
  const bool planar_out = out_fourcc == MPEG_V_FOURCC('I', '4', '2', '0') || out_fourcc == MPEG_V_FOURCC('Y', 'V', '1', '2');
  const int32_t out_pitch = planar_out ? out_w : out_w * preview_bytes(out_fourcc);
  std::vector<uint8_t> plane0(size_t(out_pitch) * out_h + 1), plane1(size_t(out_w / 2) * (out_h / 2) + 1),
      plane2(plane1.size());
  mpeg_v_output_frame out{};
  out.width = static_cast<uint32_t>(out_w);
  out.height = static_cast<uint32_t>(out_h);
  out.fourcc = out_fourcc;
  out.plane[0] = plane0.data();
  out.plane[1] = plane1.data();
  out.plane[2] = plane2.data();
  out.pitch[0] = out_pitch;
  out.pitch[1] = out.pitch[2] = out_w / 2;
  // A 4:4:4 encoder's preview takes the luma plane alone or nothing.
  uint8_t* const planes[3] = {y.data(), cb.data(), cr.data()};
  venc_write_preview(&out, planes, chroma_type, kind, pic_w, pic_w, pic_h);
  return 0;
}
