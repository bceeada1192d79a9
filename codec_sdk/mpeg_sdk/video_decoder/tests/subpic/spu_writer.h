// A small writer of DVD sub-picture units for the tests and the fuzz corpus: run-length coded
// 2-bit pixels split into the two fields, and control sequences with their commands; and the
// owning handle of a sub-picture stream.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "mpgvdec_subpic.h"

namespace spu_test {

// A sub-picture stream that is freed with its owner.
struct StreamDeleter {
  void operator()(bufstream* s) const {
    if (s) s->free(s);
  }
};
using Stream = std::unique_ptr<bufstream, StreamDeleter>;

// Pixel codes 0..3, one byte each, row after row.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> codes;
  Bitmap() = default;
  Bitmap(int w, int h, uint8_t fill = 0) : width(w), height(h), codes(static_cast<size_t>(w) * h, fill) {}
  uint8_t& at(int x, int y) { return codes[static_cast<size_t>(y) * width + x]; }
  uint8_t at(int x, int y) const { return codes[static_cast<size_t>(y) * width + x]; }
};

class NibbleWriter {
 public:
  void put(uint32_t nibble) {
    if (half_) {
      bytes_.back() |= static_cast<uint8_t>(nibble & 15);
    } else {
      bytes_.push_back(static_cast<uint8_t>((nibble & 15) << 4));
    }
    half_ = !half_;
  }
  void put_bits(uint32_t value, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) put(value >> (4 * i));
  }
  void align() { half_ = false; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  bool half_ = false;
};

// One run of 1..255 pixels in its shortest code.
inline void put_run(NibbleWriter& w, uint32_t run, uint32_t code) {
  const uint32_t v = (run << 2) | code;
  if (run < 4) {
    w.put_bits(v, 1);
  } else if (run < 16) {
    w.put_bits(v, 2);
  } else if (run < 64) {
    w.put_bits(v, 3);
  } else {
    w.put_bits(v, 4);
  }
}

// One line; with `line_end_code` a run that reaches the end of the line (and is longer than
// three pixels) is written as the 16-bit fill-to-end code.
inline void put_line(NibbleWriter& w, const Bitmap& b, int y, bool line_end_code) {
  int x = 0;
  while (x < b.width) {
    const uint8_t c = b.at(x, y);
    int n = 1;
    while (x + n < b.width && b.at(x + n, y) == c) ++n;
    if (line_end_code && x + n == b.width && n > 3) {
      w.put_bits(c, 4);
    } else {
      for (int left = n; left > 0;) {
        const int chunk = left > 255 ? 255 : left;
        put_run(w, static_cast<uint32_t>(chunk), c);
        left -= chunk;
      }
    }
    x += n;
  }
  w.align();
}

// ---- control commands ---------------------------------------------------------------------
using Bytes = std::vector<uint8_t>;
inline Bytes cmd_forced_start() { return {0x00}; }
inline Bytes cmd_start() { return {0x01}; }
inline Bytes cmd_stop() { return {0x02}; }
// Palette index (or contrast) for pixel codes 0, 1, 2, 3.
inline Bytes cmd_colour(const uint8_t c[4]) {
  return {0x03, static_cast<uint8_t>((c[3] << 4) | c[2]), static_cast<uint8_t>((c[1] << 4) | c[0])};
}
inline Bytes cmd_contrast(const uint8_t k[4]) {
  return {0x04, static_cast<uint8_t>((k[3] << 4) | k[2]), static_cast<uint8_t>((k[1] << 4) | k[0])};
}
inline Bytes cmd_area(int x0, int x1, int y0, int y1) {
  return {0x05,
          static_cast<uint8_t>(x0 >> 4),
          static_cast<uint8_t>(((x0 & 15) << 4) | (x1 >> 8)),
          static_cast<uint8_t>(x1),
          static_cast<uint8_t>(y0 >> 4),
          static_cast<uint8_t>(((y0 & 15) << 4) | (y1 >> 8)),
          static_cast<uint8_t>(y1)};
}
inline Bytes cmd_offsets(int top, int bottom) {
  return {0x06, static_cast<uint8_t>(top >> 8), static_cast<uint8_t>(top), static_cast<uint8_t>(bottom >> 8),
          static_cast<uint8_t>(bottom)};
}
inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A unit: header, pixel data (top field, then bottom field), control sequences in order,
// each ended with 0xFF and pointing to the next (the last to itself).
class UnitBuilder {
 public:
  // Encodes the pixel data at offset 4; top_offset() and bottom_offset() then tell where.
  void set_pixels(const Bitmap& b, bool line_end_code = false) {
    NibbleWriter top, bottom;
    for (int y = 0; y < b.height; ++y) put_line((y & 1) ? bottom : top, b, y, line_end_code);
    pixels_ = top.bytes();
    top_ = 4;
    bottom_ = 4 + static_cast<int>(top.bytes().size());
    pixels_.insert(pixels_.end(), bottom.bytes().begin(), bottom.bytes().end());
  }
  int top_offset() const { return top_; }
  int bottom_offset() const { return bottom_; }
  void add_sequence(uint16_t delay, const Bytes& commands) { sequences_.push_back({delay, commands}); }

  Bytes bytes() const {
    Bytes out(4);
    out.insert(out.end(), pixels_.begin(), pixels_.end());
    const size_t first = out.size();
    for (size_t i = 0; i < sequences_.size(); ++i) {
      const size_t start = out.size();
      const size_t next = i + 1 < sequences_.size() ? start + 4 + sequences_[i].commands.size() + 1 : start;
      out.push_back(static_cast<uint8_t>(sequences_[i].delay >> 8));
      out.push_back(static_cast<uint8_t>(sequences_[i].delay));
      out.push_back(static_cast<uint8_t>(next >> 8));
      out.push_back(static_cast<uint8_t>(next));
      out.insert(out.end(), sequences_[i].commands.begin(), sequences_[i].commands.end());
      out.push_back(0xFF);
    }
    out[0] = static_cast<uint8_t>(out.size() >> 8);
    out[1] = static_cast<uint8_t>(out.size());
    out[2] = static_cast<uint8_t>(first >> 8);
    out[3] = static_cast<uint8_t>(first);
    return out;
  }

 private:
  struct Sequence {
    uint16_t delay;
    Bytes commands;
  };
  Bytes pixels_;
  int top_ = 4, bottom_ = 4;
  std::vector<Sequence> sequences_;
};

// The usual unit: shown from its time stamp (delay 0) to `stop_delay`, with one colour and
// contrast set for the whole area at (x, y).
struct SimpleUnit {
  Bitmap bitmap;
  int x = 0, y = 0;
  uint8_t colour[4] = {0, 1, 2, 3};
  uint8_t contrast[4] = {0, 15, 15, 15};
  uint16_t stop_delay = 100;
  bool line_end_code = false;

  Bytes bytes() const {
    UnitBuilder u;
    u.set_pixels(bitmap, line_end_code);
    u.add_sequence(0, join({cmd_colour(colour), cmd_contrast(contrast),
                            cmd_area(x, x + bitmap.width - 1, y, y + bitmap.height - 1),
                            cmd_offsets(u.top_offset(), u.bottom_offset()), cmd_start()}));
    u.add_sequence(stop_delay, cmd_stop());
    return u.bytes();
  }
  // What the decoder's bitmap holds for this unit: palette index low, contrast high.
  std::vector<uint8_t> expected() const {
    std::vector<uint8_t> out(bitmap.codes.size());
    for (size_t i = 0; i < out.size(); ++i) {
      const uint8_t c = bitmap.codes[i];
      out[i] = static_cast<uint8_t>((contrast[c] << 4) | colour[c]);
    }
    return out;
  }
};

inline Bitmap random_bitmap(int w, int h, uint32_t seed, int max_run = 40) {
  std::mt19937 rng(seed);
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y) {
    int x = 0;
    while (x < w) {
      const uint8_t c = static_cast<uint8_t>(rng() & 3);
      int n = 1 + static_cast<int>(rng() % static_cast<uint32_t>(max_run));
      for (; n > 0 && x < w; --n) b.at(x++, y) = c;
    }
  }
  return b;
}

// ---- driving the decoder ----------------------------------------------------------------------
inline int32_t command(bufstream* s, uint32_t id, void* ptr = nullptr, uint32_t size = 0, uint32_t arg = 0) {
  return s->auxinfo(s, arg, id, ptr, size);
}
inline void set_time(bufstream* s, uint32_t id, int64_t t) { command(s, id, &t, 8); }

// Feeds a whole unit with its time stamp; returns the state word after the last feed.
inline uint32_t feed_unit(bufstream* s, const Bytes& unit, int64_t pts) {
  set_time(s, SUBPIC_CMD_SET_PTS, pts);
  size_t pos = 0;
  uint32_t state = 0;
  while (pos < unit.size()) {
    const uint32_t n = s->copy_bytes(s, const_cast<uint8_t*>(unit.data() + pos), static_cast<uint32_t>(unit.size() - pos));
    state = static_cast<uint32_t>(command(s, SUBPIC_CMD_GET_STATE));
    if (n == 0) break;
    pos += n;
  }
  return state;
}

// 27 MHz ticks at which a sequence with this delay takes effect after the time stamp.
inline int64_t delay_ticks(uint32_t delay, bool pal) {
  const int64_t frames = static_cast<int64_t>(delay * 1024u / (pal ? 3600u : 3003u)) + 1;
  return frames * (pal ? 1080000 : 900900);
}

}  // namespace spu_test
