// The filter's stages that need no graph: the input type analysis, the NAL rewriting of
// length-prefixed units into start-code form, picture properties and time stamps, the quality
// levels, the output types and the caption pairs. The filter (H264DecFilter.cpp) puts them
// together.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dshow/base.h"

// --- Input type ---------------------------------------------------------------------------------
// The subtypes {8D2D71CB-243F-45E3-B2D8-5FD7967EC09B} and {F038FB38-36B4-4CE0-AD08-8EA7CB60110F}.
inline constexpr GUID MEDIASUBTYPE_H264_8D2D = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
inline constexpr GUID MEDIASUBTYPE_H264_F038 = {0xF038FB38, 0x36B4, 0x4CE0, {0xAD, 0x08, 0x8E, 0xA7, 0xCB, 0x60, 0x11, 0x0F}};

// The input pin's type table: eleven subtypes of the video major type, three of them twice.
extern const GUID* const kH264DecInputSubtypes[11];
// How many rows of the table the type's major type and subtype match (0: refused).
int H264DecInputRows(const AM_MEDIA_TYPE& mt);

struct H264DecInputFormat {
  int32_t width = 0, height = 0;
  int32_t aspect_x = 0, aspect_y = 0;
  int32_t ppm_x = 0, ppm_y = 0;
  int64_t frame_duration = 0;
  bool length_prefixed = false;    // "AVC1": units carry big-endian lengths
  int32_t nal_length_size = 4;     // from an MPEG-2 video block's dwFlags when it is 1 to 4
  bool has_sequence_block = false; // MPEG-1 or MPEG-2 video format: parameter sets may follow
  std::vector<uint8_t> parameter_sets;
};
// Reads the format block; VFW_E_TYPE_NOT_ACCEPTED for another format type, a block too short
// for its header or parameter-set bytes, or a bitmap header that does not fit the block.
HRESULT H264DecAnalyseInput(const AM_MEDIA_TYPE& mt, H264DecInputFormat* out);

// --- NAL rewriting ----------------------------------------------------------------------------
// Feeds a byte stream to the decoder: start-code input as it comes, length-prefixed input as
// start codes and units. The state lives across blocks, so lengths and units may be split
// anywhere. `copy` hands bytes to the decoder and answers how many it took; `drain` empties what
// the decoder made ready and answers whether there was anything.
class H264DecNalRewriter {
 public:
  using Copy = std::function<uint32_t(const uint8_t*, uint32_t)>;
  using Drain = std::function<bool()>;

  // Length-prefixed input with `length_size` bytes (1 to 4) a length, or start-code input.
  void Reset(bool length_prefixed, int length_size);
  void Feed(const uint8_t* data, uint32_t n, const Copy& copy, const Drain& drain);
  bool LengthPrefixed() const { return prefixed_; }
  int LengthSize() const { return length_size_; }

 private:
  // Hands the bytes over, draining after each call; answers the bytes taken (all unless the
  // decoder took nothing and made nothing ready, which ends the attempt).
  static uint32_t FeedAll(const uint8_t* data, uint32_t n, const Copy& copy, const Drain& drain);

  bool prefixed_ = false;
  int length_size_ = 4;
  int length_left_ = 4;    // length bytes still to read
  uint32_t length_ = 0;    // the length being read
  uint32_t remaining_ = 0; // bytes of the current unit still to feed
  uint32_t fed_ = 0;       // bytes of the current unit fed
  bool start_fed_ = false; // the current unit's start code went out
};

// --- Picture properties and times ---------------------------------------------------------------
struct H264DecPictureFlags {
  DWORD interlace = 0;      // dwInterlaceFlags of a VIDEOINFOHEADER2 output
  DWORD type_specific = 0;  // the sample's type-specific flags
};
// By the effective deinterlacing mode (0 weave, 1 smoothing, 2 interpolation, 3 renderer).
H264DecPictureFlags H264DecInterlaceFlags(bool progressive, bool top_field_first, bool repeat_field, int mode);

// Sums and differences of stream times that stay at the ends of the range instead of wrapping:
// a damaged stream's times must not overflow.
inline int64_t H264DecSatAdd(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}
inline int64_t H264DecSatSub(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}

// The time-stamp state: base and elapsed time and the last stop.
struct H264DecClock {
  static constexpr int64_t kNoTime = static_cast<int64_t>(0xFF80000000000001ull);
  int64_t base = kNoTime, elapsed = 0, last_stop = kNoTime;
  void Reset(bool synchronizing_off) {
    base = synchronizing_off ? 0 : kNoTime;
    elapsed = 0;
    last_stop = base;
  }
  // A picture of duration `d` (100 ns) at segment rate `rate`: its start and stop; answers the
  // stream time it adds beyond the last stop (by which the lateness ages).
  int64_t Stamp(int64_t d, double rate, int64_t* start, int64_t* stop);
};

// The skip level for a lateness `late` and frame duration `t`: above 100, 50 and 10 frame
// durations 3, 2 and 1, else 0.
int32_t H264DecLatenessLevel(int64_t late, int64_t t);

// --- Output types -----------------------------------------------------------------------------
struct H264DecStreamInfo {
  int32_t width = 0, height = 0;
  int32_t aspect_x = 0, aspect_y = 0;
  int32_t ppm_x = 0, ppm_y = 0;
  int64_t frame_duration = 0;
};
// The video pin's type at `position` for the "Format type" setting (0 VideoInfo, 1 VideoInfo2,
// 2 Both); VFW_S_NO_MORE_ITEMS past the end.
HRESULT H264DecOutputType(int position, int format_type, int effective_mode, const H264DecStreamInfo& info,
                          CMediaType* mt);
// The same subtype in the given family (VideoInfo2 or VideoInfo): the type of a format change.
HRESULT H264DecOutputTypeFor(const GUID& subtype, bool info2, int effective_mode, const H264DecStreamInfo& info,
                             CMediaType* mt);
// The decoder's FourCC for an output subtype (0 for none).
uint32_t H264DecOutputFourCC(const GUID& subtype);
// Bits per pixel of an output subtype (0 for none).
int H264DecOutputBits(const GUID& subtype);
// A YV12 picture of `rows` rows of `pitch` bytes: its chroma planes (V, then U) of
// (pitch + 1) / 2 bytes by (rows + 1) / 2 rows, which hold an odd width's last column and an odd
// height's last row, and the bytes of the three planes.
struct H264DecYv12Layout {
  int64_t chroma_pitch, chroma_rows, bytes;
};
H264DecYv12Layout H264DecYv12LayoutOf(int64_t pitch, int64_t rows);

// --- Captions -----------------------------------------------------------------------------------
// The byte pairs of one user-data entry ("GA94" cc_data, or the bit-string form), at most
// `max_pairs` into `pairs` (two bytes each); the pair count.
int H264DecCaptionPairs(const uint8_t* data, uint32_t size, uint8_t* pairs, int max_pairs);
