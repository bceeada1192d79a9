// The calls the wrapper makes of the video encoder, the audio encoder and the reader, as one
// table: the deliverable fills it with the linked libraries' exports, the tests with a recorder.
#pragma once

#include "srwrap.h"

struct sr_calls {
  // Video encoder (zandumpgvout).
  venc_encoder* (*video_new)(resource_lookup lookup, mpeg_v_settings* settings, int32_t reserved, int32_t cpu_level,
                             int32_t frame_offset, int32_t reserved2);
  int32_t (*video_init)(venc_encoder* encoder, bufstream* stream, uint32_t options, void** option_list);
  int32_t (*video_put_frame)(venc_encoder* encoder, uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                             uint32_t fourcc, uint32_t flags, void** option_list);
  int32_t (*video_put_frame_v)(venc_encoder* encoder, video_frame_descriptor* frame, void** option_list);
  int32_t (*video_put)(venc_encoder* encoder, uint8_t* pixels);
  int32_t (*video_done)(venc_encoder* encoder, int32_t abort);
  void (*video_free)(venc_encoder* encoder);
  uint32_t (*video_get_max_bitrate)(venc_encoder* encoder);
  const char* (*video_defaults)(mpeg_v_settings* settings, int32_t preset, int32_t pal);
  int32_t (*video_chk_settings)(resource_lookup lookup, const mpeg_v_settings* settings, uint32_t options,
                                int32_t reserved);
  void (*video_performance)(mpeg_v_settings* settings, int32_t mode, int32_t level);
  // Audio encoder (zandumpgaout).
  const char* (*audio_defaults)(mpeg_a_settings* settings, int32_t type);
  int32_t (*audio_chk_settings)(resource_lookup lookup, const mpeg_a_settings* settings, int32_t type,
                                int32_t sample_rate, uint32_t flags, int32_t reserved);
  // Reader (zandumpegin).
  int32_t (*open_secondary)(mpegInInfo* reader, mpegInInfo* source);
  int32_t (*seek_frame)(mpegInInfo* reader, int32_t frame);
  void (*close_secondary)(mpegInInfo* reader);
  const char* (*last_error)(void);
};
