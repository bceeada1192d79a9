// MPEG-2 video access units: each sample holds one coded picture with the sequence, group and
// user-data headers before it; I pictures are sync samples; presentation times are
// (pictures before the group's I picture + temporal_reference) x the sequence's frame duration.
#include "video_units.h"

#include <cstring>

#include "mxf/parsers/dv.h"

namespace mp4mux {

namespace {

// The next 00 00 01 at or after `from`, or `size`.
uint32_t NextStartCode(const uint8_t* d, uint32_t size, uint32_t from) {
  // A third byte above 1 rules out a start code at this and the next two positions, so the scan
  // moves on by three: two here and one from the loop.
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

// Durations are in units of 100 ns: code 3 gives 400,000, which is 40 ms or 25 pictures a second.
// Codes outside 1 to 8 give 0, which EmitPicture refuses when there is a picture to time.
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
  // Order has to come first, because Flush empties the list whose times it sets.
  sequence.Order();
  return sequence.Flush();
}

// Each pass scans from the start of the input and collects headers until something closes the
// unit. Emitting consumes input, which invalidates the record positions, so the scan then starts
// over. Without a closing header the bytes stay in the buffer and the records are rebuilt on the
// next call.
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
        // A sequence header behind other records first closes their unit and is parsed on the next
        // pass, when it leads the input. The earlier picture is thus still timed with the old
        // frame rate.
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
        // A second picture header ends the unit at its own first byte and becomes the first
        // picture of the next pass.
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
      // The last unit takes the whole input, including bytes before the first record. Without a
      // picture record no sample is made, but the queued group is still delivered.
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
  // Bytes before the first record are left out of the sample and disappear with the Consume below.
  // The end code adds its four bytes to the unit.
  const uint8_t* first = records_.empty() ? p : records_.front().position;
  const uint8_t* end = p + (includeEndCode ? 4 : 0);
  const int r = EmitPicture(first, uint32_t(end - first), false);
  if (r < 0) return r;
  // Only after EmitPicture has copied the bytes may they be consumed; on failure both the input
  // and the records stay as they were.
  input.Consume(uint32_t(end - data));
  records_.clear();
  return r;
}

int CMP4StreamParserVMPEG2::EmitPicture(const uint8_t* data, uint32_t size, bool last) {
  const int64_t duration = haveSequence_ ? Mpeg2FrameDuration(seqHdr_.frame_rate_code) : 0;
  bool picture = false;
  for (const HeaderRecord& rec : records_) picture |= rec.kind == 4;
  // A picture cannot be timed without a frame duration, while a unit of headers alone passes.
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

// --- MPEG-4 visual ------------------------------------------------------------------------------

void CMP4StreamParserVMPEG4::Reset() {
  // The layer stays.
  time_.Reset();
  duration_ = 0;
  CMP4StreamParserVideo::Reset();
}

// A VOP is complete only when the next VOP header has been read, so one is held back until more
// data or the flush arrives. Configuration headers are cut out of the input one at a time, and
// each cut moves the bytes behind it, so the scan restarts with fresh pointers.
int CMP4StreamParserVMPEG4::Parse(bool flush) {
  for (;;) {
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    struct VopRecord {
      const uint8_t* position;
      SPL_MPEG4::MPEG4HdrVidObjPlane header;
    };
    std::vector<VopRecord> vops;
    bool restart = false;
    uint32_t pos = NextStartCode(data, size, 0);
    while (pos < size && !restart) {
      const uint8_t* p = data + pos;
      const uint32_t left = size - pos;
      if (!flush && left < SPL_MPEG4::MPEG4Parser::kMinHeaderSize) break;
      if (left < 4) break;
      const uint8_t code = p[3];
      const uint32_t next = NextStartCode(data, size, pos + 4);
      const bool layer = code >= 0x20 && code <= 0x2F;
      const bool configuration = code <= 0x1F || code == 0xB3 || code == 0xB2 || code == 0xB5 || code == 0xB0;
      if (layer || configuration) {
        // Configuration headers stay out of the samples (the track has the layer).
        if (next >= size && !flush) return 0;
        if (layer) {
          SPL_MPEG4::MPEG4HdrVidObjLayer v;
          // A layer that fails to parse leaves the previous one in force, though its bytes are
          // still cut out.
          if (v.Parse(p, next - pos)) vol_ = v;
        }
        // Restarting after a failed cut would find the same header again and loop forever.
        if (!input.EraseRange(p, next - pos)) return kBadState;
        restart = true;
        continue;
      }
      // The VOP header is parsed with the layer's fields, so a VOP ahead of any valid layer gets
      // no record.
      if (code == 0xB6 && vol_.IsValid()) {
        VopRecord rec{p, {}};
        if (rec.header.ParseWithVOL(p, left, vol_)) {
          vops.push_back(rec);
          latest_ = rec.header;
          if (vops.size() == 2) {
            // The unit starts at the beginning of the input, so bytes in front of the first VOP
            // belong to its sample.
            const int r = EmitVop(data, uint32_t(vops[1].position - data), vops[0].header, false);
            if (r < 0) return r;
            input.Consume(uint32_t(vops[1].position - data));
            restart = true;
            continue;
          }
        }
      }
      pos = next;
    }
    if (restart) continue;
    if (!flush) return 0;
    if (!size) return 0;
    // Remaining bytes without a readable VOP still go out as one sample, described by a default
    // header.
    const int r = EmitVop(data, size, vops.empty() ? SPL_MPEG4::MPEG4HdrVidObjPlane() : vops[0].header, true);
    if (r >= 0) input.Consume(size);
    return r;
  }
}

int CMP4StreamParserVMPEG4::EmitVop(const uint8_t* data, uint32_t size, const SPL_MPEG4::MPEG4HdrVidObjPlane& h,
                                    bool last) {
  const uint32_t R = vol_.IsValid() ? vol_.vop_time_increment_resolution : 0;
  // R is a divisor in the time calculations below, so zero has to stop here.
  if (!R) return -27;
  if (vol_.fixed_vop_rate && vol_.fixed_vop_time_increment) {
    // Rounded to the nearest 100 ns: a resolution of 30,000 with an increment of 1,001 gives
    // 333,667.
    duration_ = int64_t(10000000.0 / (double(R) / vol_.fixed_vop_time_increment) + 0.5);
  } else {
    // Without a fixed rate every VOP lasts the layer's nominal frame time (the track's rate).
    // Gaps to the neighbouring VOP in decode order go to zero or below with B-VOPs, and the
    // decode times would stop increasing.
    const double rate = R == 15 ? 15.0 : R == 30000 ? 29.97 : R == 60000 ? 59.94 : double(R);
    duration_ = int64_t(10000000.0 / rate);
  }
  // The unwrapping keeps state from VOP to VOP, so it has to run once per VOP, in decode order.
  const int64_t ticks = time_.Unwrap(h.vop_time_increment, R);
  // Ticks become 100 ns units: 50 ticks at a resolution of 25 give 20,000,000, or two seconds.
  int64_t start = int64_t(double(ticks) * 10000000.0 / R + 0.5);
  // Live mode: the block's own start and length.
  int64_t duration = duration_;
  // The duration changes only in live mode; otherwise the block's start is ignored as well.
  const int64_t blockStart = BlockTimes(data, data + size, &duration);
  if (timesFromSamples && blockStart != kNoTime) start = blockStart;
  auto sample = CMP4BufferedSample::Create(data, int32_t(size), start, start + duration);
  if (!sample) return kNoMemory;
  int r = 0;
  // Only an intra VOP is a sync sample, also the last one of a stream.
  if (h.codingType == 0 && h.IsValid()) {
    sample->frameType = 1;
    sample->sync = 1;
    // Order is not called for this codec, so samples keep the times set above. The queue is
    // emptied before the intra VOP joins it, which holds later VOPs until the next intra VOP or
    // the end.
    if ((r = sequence.Flush()) < 0) return r;
  } else {
    sample->frameType = h.codingType == 1 ? 2 : h.codingType == 2 ? 3 : 0;
  }
  if ((r = sequence.Add(std::move(sample), ticks, start, duration)) < 0) return r;
  if (last && (r = sequence.Flush()) < 0) return r;
  return 0;
}

// --- H.263 ---------------------------------------------------------------------------------------

int CMP4StreamParserVH263::Parse(bool flush) {
  const uint8_t* data = input.GetData();
  const uint32_t size = input.GetSize();
  // A start code is tested only where at least 11 bytes remain, so one closer to the end waits for
  // more data.
  auto nextStart = [&](uint32_t from) {
    for (uint32_t i = from; i + 10 < size; ++i)
      if (SPL_H263::H263HdrPicture::IsStartCode(data + i)) return i;
    return size;
  };
  uint32_t current = nextStart(0);
  uint32_t consumed = 0;
  int r = 0;
  while (current < size) {
    const uint32_t next = nextStart(current + 4);
    // The last picture has no known end until another start code follows or the stream is flushed.
    if (next >= size && !flush) break;
    SPL_H263::H263HdrPicture h;
    // A picture whose header does not parse is skipped, yet still consumed. If delivery fails, the
    // loop stops before counting that picture, so its bytes stay in the input.
    if (h.Parse(data + current, next - current) && (r = DeliverPicture(data + current, next - current, h)) < 0) break;
    consumed = next;
    current = next;
  }
  // Consumed once, after the loop, because the positions above count from the old start of the
  // input.
  input.Consume(consumed);
  return r < 0 ? r : 0;
}

int CMP4StreamParserVH263::DeliverPicture(const uint8_t* data, uint32_t size, const SPL_H263::H263HdrPicture& h) {
  auto sample = TimedUnit(data, size, frameDuration_, &runningTime_);
  if (!sample) return kNoMemory;
  // Intra and EI pictures are sync samples.
  sample->sync = h.pictureType == 1 || h.pictureType == 5;
  return owner ? owner->AddSample(std::move(sample)) : 0;
}

// --- JPEG 2000 -------------------------------------------------------------------------------------

namespace {

// The next 0xFF byte at or after `from`, or `size`.
uint32_t NextMarker(const uint8_t* d, uint32_t size, uint32_t from) {
  // Callers step past a marker by adding to its position, which can land beyond the end.
  if (from >= size) return size;
  const void* p = std::memchr(d + from, 0xFF, size - from);
  return p ? uint32_t(static_cast<const uint8_t*>(p) - d) : size;
}

}  // namespace

bool JPEG2000HdrSIZ::Parse(const uint8_t* m, uint32_t available) {
  *this = JPEG2000HdrSIZ();
  // The fields used here end at byte 14, and multi-byte values are big-endian: 00 00 07 80 reads
  // as a width of 1,920.
  if (available < 14 || m[0] != 0xFF || m[1] != 0x51) return false;
  length = uint16_t(m[2] << 8 | m[3]);
  capabilities = uint16_t(m[4] << 8 | m[5]);
  width = uint32_t(m[6]) << 24 | uint32_t(m[7]) << 16 | uint32_t(m[8]) << 8 | m[9];
  height = uint32_t(m[10]) << 24 | uint32_t(m[11]) << 16 | uint32_t(m[12]) << 8 | m[13];
  valid = true;
  return true;
}

// The first 0xFF byte must begin the 0x4F start marker, and the next one found must begin a
// readable SIZ header. After that, two codes out of 0x90, 0x93 and 0xD9 are needed. With fewer the
// result is false, although the header may already be filled in.
bool CMP4StreamParserJPEG2000::Probe(JPEG2000HdrSIZ* header, const uint8_t* data, uint32_t size) {
  *header = JPEG2000HdrSIZ();
  uint32_t p = NextMarker(data, size, 0);
  if (p + 1 >= size || data[p + 1] != 0x4F) return false;
  int count = 0;
  for (p = NextMarker(data, size, p + 2); p + 1 < size; p = NextMarker(data, size, p + 2)) {
    if (!header->valid) {
      if (!header->Parse(data + p, size - p)) return false;
      continue;
    }
    const uint8_t code = data[p + 1];
    if (code == 0x90 || code == 0x93 || code == 0xD9) ++count;
    if (count == 2) return true;
  }
  return false;
}

// The flush flag is ignored, so a codestream still without its end marker is never delivered.
int CMP4StreamParserJPEG2000::Parse(bool) {
  for (;;) {
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    uint32_t s = NextMarker(data, size, 0);
    while (s + 1 < size && data[s + 1] != 0x4F) s = NextMarker(data, size, s + 1);
    if (s + 1 >= size) return 0;
    uint32_t e = NextMarker(data, size, s + 2);
    while (e + 1 < size && data[e + 1] != 0xD9) e = NextMarker(data, size, e + 1);
    if (e + 1 >= size) return 0;  // the codestream waits for its end
    // Both bytes of the end marker are included: a start at 10 and an end marker at 100 make 92
    // bytes, and 102 are consumed together with whatever came before the start.
    const int r = AddCodestream(data + s, e - s + 2);
    if (r < 0) return r;
    input.Consume(e + 2);
  }
}

int CMP4StreamParserJPEG2000::AddCodestream(const uint8_t* data, uint32_t size) {
  auto sample = TimedUnit(data, size, frameDuration_, &runningTime_);
  if (!sample) return kNoMemory;
  sample->sync = 1;
  sample->frameType = 1;
  return owner ? owner->AddSample(std::move(sample)) : 0;
}


// --- DV ----------------------------------------------------------------------------------------------

int CMP4StreamParserDV::Parse(bool flush) {
  // The header section, subcode and VAUX blocks the descriptor reads come first in a frame.
  constexpr uint32_t kHeaderBytes = 480;
  for (;;) {
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    // The size is detected once from the stream, and the input is then cut into pieces of that
    // length.
    if (!frameSize_) {
      if (size < kHeaderBytes) return 0;
      QRT_COMMON::PARSERS::SPL_DV::DVStreamDescriptor dv;
      // A zero size would keep the loop from advancing, and a larger one would not fit the signed
      // size of a sample.
      if (!dv.Detect(data, size) || !dv.video[13] || dv.video[13] > 0x7FFFFFFFu) return -27;  // no DV here
      frameSize_ = dv.video[13];
    }
    if (size < frameSize_) {
      // An incomplete frame at the end of the stream is dropped.
      if (flush) input.Consume(size);
      return 0;
    }
    // The copy comes before Consume, which removes both the bytes and the time stamps read here.
    auto sample = TimedUnit(data, frameSize_, frameDuration_, &runningTime_);
    if (!sample) return kNoMemory;
    sample->sync = 1;
    sample->frameType = 1;
    // The frame leaves the input before the sink sees it, so a failing sink does not get it again.
    input.Consume(frameSize_);
    if (owner) {
      const int r = owner->AddSample(std::move(sample));
      if (r < 0) return r;
    }
  }
}

}  // namespace mp4mux
