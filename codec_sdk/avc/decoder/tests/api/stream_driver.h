// Drives the stream object as a caller does: init, settings, copy_bytes in chunks, every ready
// picture's information, side data and pixels fetched into guarded YV12 buffers, the drain.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "avcdec.h"

namespace avcdec_test {

struct FetchedPicture {
  std::vector<uint8_t> yuv;  // Y, U, V rows as fetched (yuv420p order; a packed format's rows), empty when not fetched
  uint32_t status = 0;
  avcdec_pic_info info{};
  avcdec_seq_info seq{};
  std::vector<std::vector<uint8_t>> captions;
  std::vector<uint8_t> sample_info;  // empty when the picture carries none
  int32_t fetch_result = 0;
};

struct DriveOptions {
  uint32_t stream_flags = 0;
  int32_t thread_mode = 0;
  int32_t workers = 1;
  int32_t skip_mode = 0;
  int32_t deblocking = 1;        // the request's value: 1 all pictures
  uint32_t seed = 0;             // 0: fixed chunks of max_chunk bytes; else random 1..max_chunk
  size_t max_chunk = 65536;
  bool negative_pitch = false;
  int32_t frame_width = 0;       // the descriptor's size; 0 the picture's
  int32_t frame_height = 0;
  uint32_t fetch_flags = 0;      // offs of the fetch
  // The frame's FourCC: 0 YV12 (three planes); a packed format fills one plane, its rows in
  // `yuv`.
  uint32_t fourcc = 0;
  // Called before each chunk with the stream and the chunk's offset (sample information).
  std::function<void(h264in_video_stream*, size_t)> before_chunk;
  // Chunk boundaries to use instead of sizes (offsets where a chunk starts).
  std::vector<size_t> boundaries;
};

// Decodes the whole stream; every guard byte around the fetched planes is checked (a failure
// is reported through GoogleTest).
std::vector<FetchedPicture> drive_stream(const std::vector<uint8_t>& stream, const DriveOptions& options = {});

// Bytes a pixel of a packed FourCC (2 for YUY2, UYVY, R565, R555, 3 BGR3, 4 BGR4), else 0.
int packed_bytes_per_pixel(uint32_t fourcc);
constexpr uint32_t fourcc_of(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// MD5 of the fetched planes (what ffmpeg's framemd5 hashes for yuv420p).
std::string md5_of(const FetchedPicture& p);

// A libx264 stream of testsrc2 pictures (or of the lavfi `source`) written by ffmpeg, or empty
// when it failed; `file` receives its path. `params` goes to -x264-params; `extra` are more
// arguments before the output (blank-separated).
std::vector<uint8_t> libx264_stream(const std::string& dir, const std::string& name, const std::string& size,
                                    int frames, const std::string& params, const std::string& extra,
                                    std::string* file, const std::string& source = "");

}  // namespace avcdec_test
