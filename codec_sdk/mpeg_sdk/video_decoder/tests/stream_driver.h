// Drives a video decoder stream as its callers do: feeds bytes in chunks, reads the state word
// after every call, fetches the information records and every decoded picture, and drains
// at the end. Shared by the stream tests and the stream fuzz target.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder_core.h"
#include "mpgvdec.h"
#include "picture_output.h"
#include "slice_workers.h"

namespace zandu::mpgvdec::test {

constexpr uint32_t kExtp = mpeg_fourcc('E', 'X', 'T', 'P');

// The output format that gives the peer's raw format: "I420" for 4:2:0; 4:2:2 planes are
// copied as they are by an "EXTP" callback (copy_planes_extp).
inline uint32_t fourcc_of(const char* pix_fmt) {
  return std::string(pix_fmt) == "yuv422p" ? kExtp : mpeg_fourcc('I', '4', '2', '0');
}

// "EXTP" callback that copies the picture's planes into the descriptor's three planes:
// width x height luma samples and (width + 1) / 2 chroma samples of each chroma row (4:2:0:
// (height + 1) / 2 rows).
inline int32_t copy_planes_extp(const mpeg_output_frame* d, const mpeg_output_planes* planes, const int32_t* pitches,
                                int32_t chroma_format, int32_t, uint32_t) {
  const uint8_t* src[3] = {planes->y, planes->cb, planes->cr};
  const int32_t cw = (d->width + 1) / 2, ch = chroma_format == 1 ? (d->height + 1) / 2 : d->height;
  for (int p = 0; p < 3; ++p) {
    const int32_t w = p ? cw : d->width, h = p ? ch : d->height;
    for (int32_t r = 0; r < h; ++r)
      std::memcpy(d->plane[p] + ptrdiff_t(r) * d->pitch[p], src[p] + ptrdiff_t(r) * pitches[p], size_t(w));
  }
  return 0;
}
inline const mpeg_extp_holder kCopyPlanes{copy_planes_extp};

struct DeliveredPicture {
  uint32_t state = 0;  // the state bits of the delivery
  mpeg_picture_info info{};
  bool decoded = false;
  bool damaged = false;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // planar Y, Cb, Cr in the requested chroma format
  std::vector<uint8_t> tag;     // 32 bytes when the picture carries a tag
};

struct DecodeRun {
  std::vector<DeliveredPicture> pictures;
  std::vector<mpeg_gop_info> gops;
  std::vector<mpeg_sequence_info> sequences;
  int64_t zero_calls = 0;  // feed calls that took nothing
  bool stuck = false;      // the stream stopped taking bytes
};

// Chunk sizes: fixed, or random from 1 to `max_chunk` with the seed.
struct Chunking {
  size_t max_chunk = 65536;
  uint32_t seed = 0;  // 0: every chunk is max_chunk bytes
};

class StreamDriver {
 public:
  // Small test pictures would stay on one thread under the decoder's own slice plan: the
  // driver lets every picture of two or more rows go to the workers a stream was opened with.
  StreamDriver(bufstream* bs, uint32_t output_fourcc, int32_t max_size = 4096)
      : bs_(bs), fourcc_(output_fourcc), max_size_(max_size) {
    mpeg_set_slice_batch_minimum(1);
  }
  ~StreamDriver() {
    if (bs_) bs_->free(bs_);
  }
  StreamDriver(const StreamDriver&) = delete;
  StreamDriver& operator=(const StreamDriver&) = delete;

  bufstream* stream() const { return bs_; }
  int32_t command(uint32_t code, uint32_t argument = 0, void* ptr = nullptr, uint32_t size = 0) {
    return bs_->auxinfo(bs_, argument, code, ptr, size);
  }
  // Pictures of a stream decoded at reduced resolution come out at half width and half
  // height: fetch them at that size.
  void set_reduced_output(bool on) { reduced_ = on; }
  void start(uint32_t flags, uint32_t mode = 0) {
    command(MPEGIN_CMD_SET_FLAGS, flags);
    command(MPEGIN_CMD_START, mode);
  }

  // Feeds everything, then drains.
  DecodeRun decode(const uint8_t* data, size_t size, const Chunking& chunking) {
    DecodeRun run;
    std::mt19937 rng(chunking.seed);
    size_t pos = 0;
    while (pos < size) {
      size_t chunk = chunking.max_chunk;
      if (chunking.seed) chunk = std::uniform_int_distribution<size_t>(1, chunking.max_chunk)(rng);
      chunk = std::min(chunk, size - pos);
      int32_t zero_in_a_row = 0;
      while (chunk > 0) {
        const uint32_t taken = bs_->copy_bytes(bs_, const_cast<uint8_t*>(data + pos), uint32_t(chunk));
        poll(run);
        if (taken == 0) {
          ++run.zero_calls;
          // A call that takes nothing decodes a unit again; a stream needs only a few.
          if (++zero_in_a_row > 64) {
            run.stuck = true;
            return run;
          }
          continue;
        }
        zero_in_a_row = 0;
        pos += taken;
        chunk -= std::min<size_t>(taken, chunk);
      }
    }
    drain(run);
    return run;
  }

  void drain(DecodeRun& run) {
    for (int i = 0; i < 1000; ++i) {
      bs_->copy_bytes(bs_, nullptr, 0);
      if (!poll(run)) return;
    }
    run.stuck = true;
  }

  // Reads and clears the state word and fetches what it announces; the state bits read.
  uint32_t poll(DecodeRun& run) {
    const uint32_t s = uint32_t(command(MPEGIN_CMD_TAKE_STATE));
    if (s & MPEGIN_STATE_SEQUENCE) {
      const mpeg_sequence_info* si = nullptr;
      command(MPEGIN_CMD_SEQUENCE_INFO, 0, &si, sizeof(si));
      if (si) run.sequences.push_back(*si);
    }
    if (s & MPEGIN_STATE_GOP) {
      const mpeg_gop_info* gi = nullptr;
      command(MPEGIN_CMD_GOP_INFO, 0, &gi, sizeof(gi));
      if (gi) run.gops.push_back(*gi);
    }
    if (s & MPEGIN_STATE_PICTURE) {
      DeliveredPicture p;
      p.state = s;
      const mpeg_picture_info* pi = nullptr;
      command(MPEGIN_CMD_PICTURE_INFO, 0, &pi, sizeof(pi));
      if (pi) p.info = *pi;
      p.decoded = (s & MPEGIN_STATE_DECODED) == MPEGIN_STATE_DECODED;
      p.damaged = (s & MPEGIN_STATE_DAMAGED) != 0;
      const uint8_t* tag = nullptr;
      command(MPEGIN_CMD_GET_TAG, 0, &tag, sizeof(tag));
      if (tag) p.tag.assign(tag, tag + 32);
      if (p.decoded && !run.sequences.empty()) fetch(run.sequences.back(), p);
      run.pictures.push_back(std::move(p));
    }
    return s;
  }

 private:
  void fetch(const mpeg_sequence_info& si, DeliveredPicture& p) {
    const int32_t sw = reduced_ ? (si.horizontal_size + 1) / 2 : si.horizontal_size;
    const int32_t sh = reduced_ ? (si.vertical_size + 1) / 2 : si.vertical_size;
    const int32_t w = std::min(sw, max_size_), h = std::min(sh, max_size_);
    const bool c422 = fourcc_ == kExtp;
    const int32_t cw = (w + 1) / 2, ch = c422 ? h : (h + 1) / 2;
    p.width = w;
    p.height = h;
    p.pixels.assign(size_t(w) * size_t(h) + 2 * size_t(cw) * size_t(ch), 0xEE);
    mpeg_output_frame d{};
    d.width = w;
    d.height = h;
    d.fourcc = fourcc_;
    d.plane[0] = p.pixels.data();
    d.plane[1] = d.plane[0] + size_t(w) * size_t(h);
    d.plane[2] = d.plane[1] + size_t(cw) * size_t(ch);
    d.pitch[0] = w;
    d.pitch[1] = d.pitch[2] = cw;
    d.extp_callback = const_cast<mpeg_extp_holder*>(&kCopyPlanes);
    command(MPEGIN_CMD_GET_FRAME, 0, &d, sizeof(d));
  }

  bufstream* bs_;
  uint32_t fourcc_;
  int32_t max_size_;
  bool reduced_ = false;
};

}  // namespace zandu::mpgvdec::test
