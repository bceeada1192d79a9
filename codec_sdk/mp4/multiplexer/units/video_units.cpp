// MPEG-2 video access units: each sample holds one coded picture with the sequence, group and
// user-data headers before it; I pictures are sync samples; presentation times are
// (pictures before the group's I picture + temporal_reference) x the sequence's frame duration.
#include "video_units.h"

namespace mp4mux {

namespace {

// The next 00 00 01 at or after `from`, or `size`.
uint32_t NextStartCode(const uint8_t* d, uint32_t size, uint32_t from) {
  for (uint32_t i = from; i + 3 <= size; ++i) {
    if (d[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
  }
  return size;
}

// Bytes a header may take, so a block end never cuts one away from the end of the stream:
// a sequence header with both matrices.
constexpr uint32_t kLongestHeader = 140;

}  // namespace

int64_t Mpeg2FrameDuration(uint32_t code) {
  static const int64_t kDurations[9] = {0, 417083, 416666, 400000, 333667, 333333, 200000, 166833, 166666};
  return code >= 1 && code <= 8 ? kDurations[code] : 0;
}

void CMP4StreamParserVMPEG2::Reset() {
  // The group base, the picture count and the sequence header carry over.
  records_.clear();
  CMP4StreamParserVideo::Reset();
}

int CMP4StreamParserVMPEG2::OrderAndFlush() {
  sequence.Order();
  return sequence.Flush();
}

int CMP4StreamParserVMPEG2::Parse(bool flush) {
  for (;;) {
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    records_.clear();
    bool havePicture = false;
    bool restart = false;
    for (uint32_t pos = NextStartCode(data, size, 0); pos < size && !restart; pos = NextStartCode(data, size, pos + 1)) {
      const uint8_t* p = data + pos;
      const uint32_t left = size - pos;
      if (!flush && left < kLongestHeader) break;  // read again, whole, with the next block
      if (left < 4) break;
      const uint8_t code = p[3];
      int r = 0;
      if (code == 0xB7) {
        // The end code closes the last picture's sample.
        if ((r = EmitUpTo(p, true)) < 0) return r;
        if ((r = OrderAndFlush()) < 0) return r;
        restart = true;
      } else if (code >= 0xB9) {
        continue;  // system start codes
      } else if (code == 0xB3) {
        if (!records_.empty()) {
          if ((r = EmitUpTo(p, false)) < 0) return r;
          restart = true;
        } else {
          SPL_VES::VESSeqHdr h;
          if (h.Parse(p, left, false)) {
            seqHdr_ = h;
            haveSequence_ = true;
            records_.push_back({p, 1, 0, 0});
          }
        }
      } else if (code == 0xB5 && left >= 5 && (p[4] >> 4) == 1) {
        records_.push_back({p, 2, 0, 0});
      } else if (code == 0xB8) {
        records_.push_back({p, 3, 0, 0});
      } else if (code == 0xB2) {
        records_.push_back({p, 5, 0, 0});
      } else if (code == 0x00) {
        if (havePicture) {
          if ((r = EmitUpTo(p, false)) < 0) return r;
          restart = true;
          continue;
        }
        SPL_VES::VESPictureHdr h;
        if (h.Parse(p, left)) {
          records_.push_back({p, 4, h.pictureType, h.temporal_reference});
          havePicture = true;
        }
      }
    }
    if (restart) continue;
    if (flush) {
      const int r = EmitPicture(data, size, true);
      if (r >= 0) input.Consume(size);
      records_.clear();
      return r;
    }
    records_.clear();
    return 0;
  }
}

int CMP4StreamParserVMPEG2::EmitUpTo(const uint8_t* p, bool includeEndCode) {
  const uint8_t* data = input.GetData();
  const uint8_t* first = records_.empty() ? p : records_.front().position;
  const uint8_t* end = p + (includeEndCode ? 4 : 0);
  const int r = EmitPicture(first, uint32_t(end - first), false);
  if (r < 0) return r;
  input.Consume(uint32_t(end - data));
  records_.clear();
  return r;
}

int CMP4StreamParserVMPEG2::EmitPicture(const uint8_t* data, uint32_t size, bool last) {
  const int64_t duration = haveSequence_ ? Mpeg2FrameDuration(seqHdr_.frame_rate_code) : 0;
  bool picture = false;
  for (const HeaderRecord& rec : records_) picture |= rec.kind == 4;
  if (picture && !duration) return -27;
  int r = 0;
  for (const HeaderRecord& rec : records_) {
    if (rec.kind != 4) continue;
    auto sample = CMP4BufferedSample::Create(data, int32_t(size), 0, 0);
    if (!sample) return kNoMemory;
    if (rec.pictureType == 1) {
      sample->frameType = 1;
      sample->sync = 1;
      // The previous group goes to the buffer in decode order.
      if ((r = OrderAndFlush()) < 0) return r;
      groupBase_ = picturesEmitted_;
    } else {
      sample->frameType = rec.pictureType == 2 ? 2 : 3;
    }
    const int64_t start = (groupBase_ + int64_t(rec.temporalReference)) * duration;
    sample->start = start;
    sample->end = start + duration;
    sample->duration = duration;
    if ((r = sequence.Add(std::move(sample), rec.temporalReference, start, duration)) < 0) return r;
    ++picturesEmitted_;
    break;  // one picture per unit
  }
  if (last && (r = OrderAndFlush()) < 0) return r;
  return 0;
}

}  // namespace mp4mux
