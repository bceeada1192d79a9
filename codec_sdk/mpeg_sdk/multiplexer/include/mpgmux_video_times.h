// Time stamps of an MPEG video picture in 27 MHz ticks, for the library's scanner and for
// producers that rebuild pictures from received bytes and must time them alike. The pulldown
// mode (0-7) is muxPulldownFlag's: 0 and 3 plain (3 until the first picture with
// repeat_first_field), 1 and 2 the 3:2 field cadence starting in one or the other phase, 4 and 5
// the frame-repeat cadence of progressive sequences (5 top field first).
#pragma once

#include <cstdint>

struct mpeg_picture_times {
  int64_t dts, pts;
  int64_t reorder_delay;  // of the first picture of a group: the presentation delay of its temporal reference
  int32_t display_index;
};

// Mode 3's choice at the first picture with repeat_first_field, from the decode count m, its
// temporal reference tr and the pictures since the GOP start g.
inline int32_t mpeg_pulldown_mode(int32_t progressive_sequence, int32_t top_field_first, int32_t m, int32_t tr, int32_t g) {
  const int32_t d = m + tr - g;
  return progressive_sequence ? (4 | top_field_first) : ((d & 1) ? 1 : 2);
}

// The times of the picture with decode count m, temporal reference tr and g pictures since the
// GOP start, in a stream of frame period p.
inline mpeg_picture_times mpeg_video_times(int32_t mode, int32_t progressive_sequence, int64_t p, int32_t m, int32_t tr,
                                           int32_t g) {
  mpeg_picture_times t{};
  const int64_t d = int64_t{m} + tr - g;
  t.display_index = static_cast<int32_t>(d);
  if (mode == 0 || mode == 3) {
    t.dts = m * p;
    t.pts = (d + 1) * p;
    t.reorder_delay = g == 0 ? p * tr : 0;
    return t;
  }
  const int64_t h = p >> 1;
  const bool s = mode == 2 || mode == 5;
  const int64_t two = progressive_sequence ? 2 * p : p;
  const int64_t other = progressive_sequence ? 3 * p : p + h;
  const int64_t x = progressive_sequence ? p : h;
  const int64_t c = two + other;
  t.dts = (m / 2) * c + ((m & 1) ? (s ? two : other) : 0) - ((!s && m > 0) ? x : 0);
  t.pts = (d / 2) * c + two + ((d & 1) ? (s ? other : two) : 0);
  t.reorder_delay = g == 0 ? (tr / 2) * c + ((tr & 1) ? (s ? other : two) : 0) : 0;
  return t;
}
