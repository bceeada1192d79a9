// Picture output: delivers a decoded frame into the caller's descriptor in the caller's pixel
// format. At full size "UYVY", "YUY2", "YV12", "BGR4", "BGR3", "R565" and "R555" go through
// the band converter (frame_converter); "YUYV", "BGRA", "VUYA", "R32C" and "YuYv" through one
// frame kernel; "I420" through the plane copy. At half size every packed format goes through
// its half-size frame kernel, and "I420" and "YV12" are the planes of the "VUYA" half-size
// picture. "EXTP" calls the caller's function. Other FourCCs and 4:4:4 frames (but for
// "EXTP" at half size) are left alone (the call reports false).
#pragma once

#include <cstdint>
#include <vector>

#include "mpgvdec.h"
#include "picture_output_drivers.h"
#include "win32/types.h"

namespace zandu::mpgvdec {

struct band_worker;

// The picture output's state inside a stream: the band converter. It converts one picture
// (a band_job) into UYVY, YUY2, YV12, BGR4, BGR3, R565 or R555 with the row drivers of its
// three slots, cutting progressive and interlaced jobs into bands of a multiple of 4 rows
// that a pool of worker threads converts while the calling thread converts the rest.
// One conversion at a time per converter; the calling thread returns only after every
// worker it started has signalled done.
struct frame_converter {
  row_driver_fn drivers[3] = {};  // progressive, interlaced, deinterlaced
  int32_t chroma_index = 0;       // of the installed drivers: 0 4:2:0, 1 4:2:2
  int32_t format = 0;             // band_format of the installed drivers
  int32_t tier = 0;               // row_tier of the installed drivers
  uint8_t multithreaded = 0;      // lets the banded slots use the workers
  band_job job = {};              // working copy during a banded run
  band_worker** workers = nullptr;
  HANDLE* done_events = nullptr;  // each worker's done event, in pool order
  int32_t processor_count = 1;
  int32_t worker_count = 0;
  int32_t planned_rows = 0;   // rows the pool and bands were last planned for
  int32_t planned_width = 0;  // and the width
  // Output pixels a band holds at least: waking a worker and waiting for it costs tens of
  // microseconds, about what the fastest formats take for this many pixels, so smaller bands
  // would make a picture slower with more workers than with fewer (the byte-moving formats
  // need 16 times as many). Tests lower it.
  int32_t min_band_pixels = 128 * 1024;
  int32_t band_rows = 0;     // rows of each worker's band, a multiple of 4
  int32_t remainder_rows = 0;
  bool simd = false;  // the processor runs the SSE2 code of the kernels
  std::vector<uint8_t> half_picture;  // the half-size "VUYA" picture that half-size planar output reads
  int32_t fail_pool_build_at = -1;  // test hook: the next pool build fails at this worker
};

// No pool and no drivers; counts the processors and picks the kernels' code by processor.
void frame_converter_init(frame_converter* c);
// Stops and frees every worker.
void frame_converter_release(frame_converter* c);
// Installs the drivers for a chroma index, format and tier; false for a format outside 0..6.
bool frame_converter_setup(frame_converter* c, int32_t chroma_index, int32_t format, int32_t tier,
                           bool multithreaded);
bool frame_converter_select_drivers(frame_converter* c, int32_t chroma_index, int32_t format, int32_t tier);
// Lowers the installed tier for this job when its output pointers, width or pitches do not
// suit it: SSE2 needs 16-byte output pointers and width, src_pitch_y and dst_pitch multiples
// of 32, MMXext the pointers and multiples of 16.
bool frame_converter_fit_alignment(frame_converter* c, const band_job& job);
// Converts one picture. Jobs without rows or width do nothing.
void frame_converter_convert(frame_converter* c, const band_job& job);
// Test hook: the processor count the pool is sized from (the next banded run plans again).
void frame_converter_set_processor_count(frame_converter* c, int32_t processors);

// A decoded frame as the output reads it.
struct mpeg_output_source {
  const uint8_t* plane[3];  // Y, Cb, Cr
  int32_t pitch[3];
  int32_t rows[3];     // rows of each plane in memory
  int32_t width;       // the decoded picture's size: nothing outside it is read
  int32_t height;
  int32_t chroma_format;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t kind;           // 0 progressive frame, 1 interlaced frame, 2 as the stream flags ask
  bool interlaced_frame;  // the frame is read as interlaced (kind 1, or kind 2 of such a frame)
};

// Converts at full size into the descriptor (its width and height cut to the picture).
// False when the format or the descriptor cannot be served.
// `cpu_flags` is the stream's feature word: it picks the band tier and names the kernel build.
bool get_frame_full_size(frame_converter& c, const mpeg_output_source& src, const mpeg_output_frame& dst,
                         uint32_t cpu_flags = 0);
// Converts at half width and height: the descriptor's width and height give the output size
// (cut to half the picture).
bool get_frame_half_size(frame_converter& c, const mpeg_output_source& src, const mpeg_output_frame& dst,
                         uint32_t request_flags, uint32_t cpu_flags = 0);

constexpr uint32_t mpeg_fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}

}  // namespace zandu::mpgvdec
