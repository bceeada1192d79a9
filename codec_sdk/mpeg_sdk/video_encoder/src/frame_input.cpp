// Frame entry: accepts one caller frame, checks it and converts it into a source buffer.
#include "encoder.h"
#include "input_conversion.h"

namespace {

constexpr int32_t kFailed = 2;

// Alternative colour-matrix forms of the packed input formats.
uint32_t alternative_matrix_fourcc(uint32_t f) {
  switch (f) {
    case MPEG_V_FOURCC('B', 'G', 'R', 'A'):
    case MPEG_V_FOURCC('B', 'G', 'R', '4'): return MPEG_V_FOURCC('R', '3', '2', 'C');
    case MPEG_V_FOURCC('B', 'G', 'R', '3'): return MPEG_V_FOURCC('R', '2', '4', 'C');
    case MPEG_V_FOURCC('Y', 'U', 'Y', 'V'):
    case MPEG_V_FOURCC('Y', 'U', 'Y', '2'): return MPEG_V_FOURCC('Y', 'u', 'Y', 'v');
    case MPEG_V_FOURCC('U', 'Y', 'V', 'Y'): return MPEG_V_FOURCC('U', 'y', 'V', 'y');
    case MPEG_V_FOURCC('A', 'R', 'G', 'B'): return MPEG_V_FOURCC('a', 'r', 'g', 'b');
    default: return f;
  }
}

int32_t chroma_target_of(int32_t chroma_format) {
  switch (chroma_format) {
    case 2: return VENC_CHROMA_422;
    case 3: return VENC_CHROMA_444;
    default: return VENC_CHROMA_420;
  }
}

// Checks the caller's pixel description before anything reads it. 0 when usable.
int32_t check_frame(venc_encoder* e, const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                    uint32_t fourcc) {
  if (pixels == nullptr) {
    e->err("mpegOutVideoPutFrame: Invalid frame pointer.");
    return kFailed;
  }
  if (width <= 0 || height <= 0 || stride < width) {
    e->err("mpegOutVideoPutFrame: Invalid frame size %dx%d (stride %d).", width, height, stride);
    return kFailed;
  }
  if (!venc_input_fourcc_supported(fourcc)) {
    e->err("mpegOutVideoPutFrame: Unsupported frame format 0x%08X.", fourcc);
    return kFailed;
  }
  return 0;
}

}  // namespace

int32_t venc_put_frame(venc_encoder* e, uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                       uint32_t fourcc, uint32_t flags, void** option_list) {
  if (e == nullptr) return kFailed;
  if (!e->initialised || e->finished) {
    e->err("mpegOutVideoPutFrame: The encoder is not initialised.");
    return kFailed;
  }
  if (e->settings.feature_flags & MPEG_V_FEATURE_ALT_MATRIX_INPUT) fourcc = alternative_matrix_fourcc(fourcc);
  if (option_list == nullptr) flags &= 0xFFF;
  // TODO(frame input): field-order shift, preview-only frames, buffer-steering requests
  // and the option entries 3 to 11 (coded frames, user data, times, callbacks).

  // Decimation: one frame in every ignore_frame_interval is dropped.
  if (e->decimation_counter <= 0) e->decimation_counter = e->settings.ignore_frame_interval;
  if (--e->decimation_counter == 0) return 0;

  const int32_t status = e->status.load(std::memory_order_acquire);
  if (e->queue.threaded && status != 0) return status;
  src_buffer* b = encode_reordering_buffer_get_free(&e->queue);
  if (b == nullptr) return kFailed;
  src_buffer_reset(b);

  if (flags & MPEG_V_FRAME_NO_PIXELS) {
    b->state |= SRC_NO_PIXELS;
  } else {
    const int32_t bad = check_frame(e, pixels, stride, width, height, fourcc);
    if (bad != 0) {
      mark_src_buffer_as_empty(&e->queue, b);
      return bad;
    }
    const venc_planes& pic = b->picture;
    const venc_dest_planes dst{{pic.plane[0].data, pic.plane[1].data, pic.plane[2].data},
                               {pic.plane[0].stride, pic.plane[1].stride, pic.plane[2].stride}};
    convert_input_frame(&dst, pic.plane[0].stride, e->params.coded_width, e->params.coded_height, pixels, stride, width,
                        height, fourcc, flags, chroma_target_of(e->settings.chroma_format), e->progressive_frame,
                        e->settings.deinterlacing_mode);
    b->state |= SRC_PIXELS;
  }

  b->display_number = e->queue.frames_queued++;
  b->flags = flags;
  // TODO(picture loop): the frame is queued in display order and released to coding; until
  // coding exists the buffer returns to the pool at once.
  mark_src_buffer_as_empty(&e->queue, b);
  return 0;
}
