// A minimal picture loop for the tests and the fuzz target: splits an elementary stream into
// units, parses the headers, decodes each picture's slices into frame buffers, keeps the
// references and hands the pictures out in display order. It stands in for the decoder core
// so that the syntax stages can be checked against a peer decoder on whole streams.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "mpeg_video_bitreader.h"
#include "headers.h"
#include "layout.h"
#include "slice.h"

namespace zandu::mpgvdec::test {

// Cuts a stream into byte ranges that point into the caller's buffer and runs them in order
// through a small state machine. Sequence, group and picture headers update one shared set of
// header values; a picture header also picks a frame buffer and sets up the slice decoder, and the
// slices after it decode into that buffer. A picture is closed by the next header unit or by the
// end of the data, not by its last slice. Closing a B picture copies it to the output at once,
// while closing a reference releases the reference before it.
struct Unit {
  int32_t code;
  const uint8_t* data;
  size_t size;
};

// Splits at start codes; extension and user-data start codes stay with the unit before them.
inline std::vector<Unit> split_units(const uint8_t* data, size_t size) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const uint8_t c = data[i + 3];
      // The header parser can then read a header and its extensions from one unit: B3, B5, 00
      // gives two units, the first holding B3 and B5.
      if (c != 0xB5 && c != 0xB2) starts.push_back(i);
      i += 3;
    }
  }
  std::vector<Unit> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The last unit runs to the end of the buffer. Bytes before the first start code belong to no
    // unit.
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
    units.push_back({int32_t(0x100 | data[starts[k] + 3]), data + starts[k], end - starts[k]});
  }
  return units;
}

struct Picture {
  int32_t type = 0;
  int32_t temporal_reference = 0;
  bool damaged = false;
  int32_t macroblocks = 0;
  int32_t width[3] = {}, height[3] = {};
  std::vector<uint8_t> plane[3];  // cropped to the display size

  // Joins the planes without row padding, so 176x144 in 4:2:0 gives 25344 + 2 * 6336 = 38016
  // bytes.
  std::vector<uint8_t> joined() const {
    std::vector<uint8_t> all;
    for (const auto& p : plane) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

class PictureLoop : public mpeg_user_data_sink {
 public:
  // `reduced`: decode at reduced resolution (pictures half as wide).
  explicit PictureLoop(uint32_t features, int32_t max_size = 16384, bool reduced = false)
      : features_(features), max_size_(max_size), reduced_(reduced) {}

  std::vector<Picture> decode(const uint8_t* data, size_t size) {
    output_.clear();
    for (const Unit& u : split_units(data, size)) decode_unit(u);
    // No header follows the last picture, so it is closed here. This must come before flush(), or
    // the newest reference would go out ahead of pictures shown before it.
    end_picture();
    flush();
    return std::move(output_);
  }

  void on_user_data(int32_t unit_start_code, const uint8_t* bytes, int32_t count) override {
    user_data.add(unit_start_code, bytes, count);
  }

  mpeg_header_values headers;
  mpeg_picture_layout layout;
  mpeg_user_data_list user_data;
  std::vector<mpeg_slice_header> slice_headers;  // of every slice, in stream order
  int32_t slice_failures = 0;
  int32_t header_failures = 0;

 private:
  struct Frame {
    std::vector<uint8_t> memory;
    uint8_t* plane[3] = {};
    uint8_t damaged = 0;
    int32_t type = 0;
    int32_t temporal_reference = 0;
    int32_t macroblocks = 0;
    bool output = false;
    // Kept per frame because a held-back reference may be copied out after a later header has
    // changed the current sizes.
    int32_t width[3] = {}, height[3] = {}, pitch[3] = {};  // of the picture it holds
  };

  void decode_unit(const Unit& u) {
    mpeg_bit_reader r;
    r.init(u.data, u.size);
    headers.unit_start_code = r.next_start_code();
    const int32_t code = headers.unit_start_code;
    if (code == 0x1B3) {
      end_picture();
      r.skip_start_code();
      if (!parse_sequence_header(headers, r, this)) {
        ++header_failures;
        return;
      }
      // MPEG-1 headers carry no chroma format, but start_picture() reads this value to size the
      // chroma planes.
      if (!headers.mpeg2) headers.chroma_format = 1;
      sequence_ = true;
    } else if (code == 0x1B8) {
      end_picture();
      r.skip_start_code();
      if (!parse_gop_header(headers, r, this)) ++header_failures;
      // A first field still waiting for its partner must not pair with a field of the new group.
      second_field_pending_ = false;
    } else if (code == 0x1B7) {
      end_picture();
      flush();
    } else if (code == 0x100) {
      end_picture();
      r.skip_start_code();
      if (!sequence_ || !parse_picture_header(headers, r, this)) {
        ++header_failures;
        return;
      }
      start_picture();
    } else if (code >= 0x101 && code <= 0x1AF) {
      if (!in_picture_) return;
      r.skip_start_code();
      mpeg_slice_header sh;
      // Parsing from a copy leaves r right after the start code, where decode_slice() takes over.
      mpeg_bit_reader copy = r;
      parse_slice_header(headers, copy, sh);
      slice_headers.push_back(sh);
      if (!decoder_->decode_slice(r, code & 0xFF, &current_->macroblocks)) {
        current_->damaged = 1;
        ++slice_failures;
      }
    }
  }

  void start_picture() {
    const int32_t type = headers.picture_coding_type;
    if (type < kPictureI || type > kPictureB) return;
    const bool second_field = second_field_pending_ && headers.picture_structure != kFramePicture;
    if (headers.horizontal_size > max_size_ || headers.vertical_size > max_size_) return;
    mpeg_picture_layout l;
    if (!build_picture_layout(headers, reduced_, l)) return;
    // A second field goes into the frame that holds the first. Another plane size would reallocate
    // the frames and lose that first field.
    if (second_field && l.plane_bytes() != layout.plane_bytes()) return;
    layout = std::move(l);
    if (layout.plane_bytes() != frame_plane_bytes_) {
      allocate_frames();
    }
    // The kind is 1 for MPEG-1 and 2 for MPEG-2, plus 4 when reduced, so reduced MPEG-2 is 6. The
    // decoder is kept while the kind stays the same.
    if (!decoder_ || decoder_->kind() != ((headers.mpeg2 ? 2 : 1) | (reduced_ ? 4 : 0))) {
      decoder_ = create_slice_decoder(headers.mpeg2 != 0, reduced_, features_);
    }
    if (!second_field) {
      Frame* f = free_frame();
      if (!f) return;
      f->damaged = 0;
      f->macroblocks = 0;
      f->output = false;
      f->type = type;
      f->temporal_reference = headers.temporal_reference;
      // Odd sizes round up: a reduced width of 721 gives 361 luma samples and, unless the stream
      // is 4:4:4, 181 chroma samples.
      const int32_t w = reduced_ ? (headers.horizontal_size + 1) / 2 : headers.horizontal_size;
      const int32_t h = headers.vertical_size;
      const int32_t cw = headers.chroma_format == 3 ? w : (w + 1) / 2;
      const int32_t ch = headers.chroma_format == 1 ? (h + 1) / 2 : h;
      for (int k = 0; k < 3; ++k) {
        f->width[k] = k ? cw : w;
        f->height[k] = k ? ch : h;
        f->pitch[k] = layout.plane[k].pitch;
      }
      current_ = f;
      if (type != kPictureB) {
        older_ = newest_;
        newest_ = current_;
      } else if (!older_) {
        older_ = newest_;  // a B picture after a closed GOP's first reference
      }
    }
    if (!current_) return;
    if (type == kPictureB && !newest_) return;
    mpeg_picture_setup s;
    s.headers = &headers;
    s.layout = &layout;
    for (int p = 0; p < 3; ++p) {
      s.current[p] = current_->plane[p];
      s.older[p] = older_ ? older_->plane[p] : nullptr;
      s.newest[p] = newest_ ? newest_->plane[p] : nullptr;
    }
    if (type == kPictureB && older_ == newest_) {
      for (int p = 0; p < 3; ++p) s.older[p] = newest_->plane[p];
    }
    s.second_field = second_field ? 1 : 0;
    s.damaged = &current_->damaged;
    if (!decoder_->begin_picture(s)) return;
    second_field_pending_ = headers.picture_structure != kFramePicture && !second_field;
    in_picture_ = true;
  }

  void end_picture() {
    if (!in_picture_) return;
    in_picture_ = false;
    // Only the first field is in; current_ stays set so that the second field lands in the same
    // frame.
    if (second_field_pending_) return;
    // Decode order I0 P3 B1 B2 P6 comes out as I0 when P3 closes, then B1 and B2, then P3 when P6
    // closes, and P6 from flush().
    if (current_->type == kPictureB) {
      deliver(current_);
    } else if (older_ && older_ != current_) {
      deliver(older_);
    }
    if (current_->type == kPictureB) current_ = nullptr;
  }

  void flush() {
    if (newest_) deliver(newest_);
  }

  void deliver(Frame* f) {
    // A reference can be reached twice, for example by a sequence end and then by the end of the
    // data; the flag lets it out once.
    if (f->output) return;
    f->output = true;
    Picture p;
    p.type = f->type;
    p.temporal_reference = f->temporal_reference;
    p.damaged = f->damaged != 0;
    p.macroblocks = f->macroblocks;
    for (int k = 0; k < 3; ++k) {
      p.width[k] = f->width[k];
      p.height[k] = f->height[k];
      for (int32_t y = 0; y < p.height[k]; ++y)
        p.plane[k].insert(p.plane[k].end(), f->plane[k] + size_t(y) * f->pitch[k],
                          f->plane[k] + size_t(y) * f->pitch[k] + p.width[k]);
    }
    output_.push_back(std::move(p));
  }

  void allocate_frames() {
    frame_plane_bytes_ = layout.plane_bytes();
    older_ = newest_ = current_ = nullptr;
    for (Frame& f : frames_) {
      // 64 guard bytes before and after the planes, 16-byte aligned planes.
      f.memory.assign(3 * frame_plane_bytes_ + 128 + 16, 0);
      uint8_t* base = f.memory.data() + 64;
      // Moves up to the next multiple of 16: an address ending in 4 gains 12, an aligned one gains
      // (16 - 0) & 15 = 0. The 16 spare bytes in the allocation cover this shift.
      base += (16 - (reinterpret_cast<uintptr_t>(base) & 15)) & 15;
      for (int p = 0; p < 3; ++p) {
        f.plane[p] = base + p * frame_plane_bytes_;
        std::memset(f.plane[p], p ? 128 : 0, frame_plane_bytes_);
      }
    }
  }

  Frame* free_frame() {
    // At most three of the four frames are held at a time, so one is left for the new picture.
    for (Frame& f : frames_)
      if (&f != older_ && &f != newest_ && &f != current_) return &f;
    return nullptr;
  }

  uint32_t features_;
  int32_t max_size_;
  bool reduced_;
  std::unique_ptr<mpeg_slice_decoder> decoder_;
  std::array<Frame, 4> frames_;
  size_t frame_plane_bytes_ = 0;
  Frame* older_ = nullptr;
  Frame* newest_ = nullptr;
  Frame* current_ = nullptr;
  bool sequence_ = false;
  bool in_picture_ = false;
  bool second_field_pending_ = false;
  std::vector<Picture> output_;
};

}  // namespace zandu::mpgvdec::test
