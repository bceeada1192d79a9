// The instance behind the C interface, its input and output records, and the steps the file
// mode and the stream mode share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "mxf/engine/muxer.h"
#include "mxfmux.h"

namespace mxfmux {

constexpr int kMaxStreams = 32;
constexpr int kMaxChannels = 8;
constexpr uint32_t kSampleBytes = 65536;
constexpr uint32_t kFileBuffer = 262144;
constexpr uint32_t kAnnounceVideo = 0xF0001, kAnnounceAudio = 0xF0002;

using printer = void (*)(const char*, ...);
using progress_printer = void (*)(int32_t, const char*, ...);
using allocator = void* (*)(size_t);
using releaser = void (*)(void*);
using yielder = int32_t (*)(void);

// Stream mode: `pending` counts announced bytes not yet handed to the muxer, `given` tells that
// the stream's first sample was handed over. A channel's change under the muxer's section only.
struct channel {
  fifo_bufstream* fifo = nullptr;
  bufstream* write_end = nullptr;
  bufstream* read_end = nullptr;
  uint64_t pending = 0;
  int given = 0;
  uint32_t stream_id = 0;
};

struct input {
  uint32_t stream_id = 0;
  int caller_owned = 0;
  int finished = 0;
  bufstream* stream = nullptr;
  mxf_mux_instance* owner = nullptr;
  // The producer adds what it announces; the feeder, under the section, takes off what it hands over.
  std::atomic<uint64_t> pending{0};
  int given = 0;
  std::atomic<int> announced{0};
  uint8_t aes3_header[8] = {};
  channel channels[kMaxChannels];
  int fifo_count = 0;
  int channel_count = 0;
  // The pushed stream's own auxinfo slot and aux context, given back by Done.
  int32_t (*saved_auxinfo)(bufstream*, uint32_t, uint32_t, void*, uint32_t) = nullptr;
  void* saved_context = nullptr;
  int pushed = 0;
};

struct output {
  int caller_owned = 0;
  bufstream* stream = nullptr;
  bufstream* seekable = nullptr;
  mxf_mux_instance* owner = nullptr;
};

}  // namespace mxfmux

struct mxf_mux_instance {
  int32_t words[3];  // format_type, reserved_1, mplex_type
  uint16_t file_number;
  QRT_MUXER::muxer_settings settings;
  QRT_MXF_MUXER::CMuxer* muxer;
  int stream_output;
  std::atomic<int> started;
  int registered;
  int output_count;
  mxfmux::output* outputs[mxfmux::kMaxStreams];
  int input_count;
  mxfmux::input* inputs[mxfmux::kMaxStreams];
  uint32_t ids_issued;
  mxfmux::printer err_printf, wrn_printf, inf_printf;
  mxfmux::progress_printer prg_printf;
  mxfmux::allocator malloc_fn;
  mxfmux::releaser free_fn;
  mxfmux::yielder yield;
  std::atomic<int> abort;
  std::atomic<int> feed_again;  // stream mode: an announcement found the feeding busy
  int write_failed;  // an output sample was not written, or finishing failed
};

namespace mxfmux {

// Writes one output sample to its output: appended, or given as a patch. Failures are
// printed and remembered in the instance's write_failed.
void write_output_sample(mxf_mux_instance* m);
// Writes output samples while one is waiting.
void drain_outputs(mxf_mux_instance* m);
// Registers the streams with the muxer once (0), or sets the abort flag (1).
int register_streams(mxf_mux_instance* m);
// The output index of a stream in the instance's profile.
uint32_t output_index_of(const mxf_mux_instance* m, uint32_t stream_id, int table_position);

// Stream mode.
int32_t stream_input_auxinfo(bufstream* bs, uint32_t offset, uint32_t id, void* ptr, uint32_t size);
void drain_stream_inputs(mxf_mux_instance* m);

}  // namespace mxfmux
