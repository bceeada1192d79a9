// The private state behind the stream object: the engine, the held picture, the settings the
// requests remember, and the records handed to the caller by pointer.
#pragma once

#include <cstdint>
#include <mutex>

#include "avcdec.h"
#include "avcdec_kernels.h"
#include "convert.h"
#include "engine.h"

namespace zandu::avcdec {

// The two glyph kinds drawn on output pictures and the picture rectangle they cover.
struct avcdec_osd_rect {
  int32_t x, y, width, height;  // in luma samples
};

struct avcdec_stream_state {
  avcdec_engine* engine = nullptr;
  avcdec_picture* held_picture = nullptr;
  uint32_t stream_flags = 0;
  avcdec_seq_info seq_info{};
  avcdec_pic_info pic_info{};
  int32_t thread_mode_setting = -1;
  int32_t thread_count_setting = 0;
  int32_t deblock_setting = 1;
  const void* settings_block = nullptr;  // remembered, not interpreted
  uint32_t status = 0;
  bool osd_enabled = false;
  // Turns the held picture into the caller's format (its scratch rows stay with it).
  avcdec_converter converter{avcdec_cpu_features()};
  // Records handed out by pointer: the SPS copy of 0x10086 and the caption list of 0x101B2.
  avcdec_sps sps_copy{};
  avcdec_caption_block caption_blocks[32]{};
  avcdec_caption_list caption_list{};
  // Serialises the stream's calls against each other (the caller drives it from one thread at
  // a time; workers never take it).
  std::mutex lock;
};

// Releases the held picture (its reference is dropped).
void avcdec_release_held(avcdec_stream_state& st);
// The cropped display size of an SPS (the standard's crop units).
void avcdec_cropped_size(const avcdec_sps& sps, int32_t* left, int32_t* top, int32_t* width, int32_t* height);
// Fills pic_info from the held picture: words 0 to 7, and with `full` every listed word.
void avcdec_fill_pic_info(avcdec_stream_state& st, bool full);
// The stream object over an engine that decodes pictures of at most `max_picture_mbs`
// macroblocks (the open functions allow the standard's largest).
h264in_video_stream* avcdec_open_stream(int64_t max_picture_mbs);
// Request 0x10007: converts the held picture into the caller's frame; 0, or -1 when nothing
// was converted.
int32_t avcdec_fetch_picture(avcdec_stream_state& st, uint32_t flags, avcdec_frame_descriptor* frame);

}  // namespace zandu::avcdec
