// H.264 access units: Annex B NAL units gathered into pictures, written as length-prefixed
// samples without parameter sets, with sync flags, frame types and presentation times from
// the picture order count.
#include <cstring>

#include "avc_units.h"

namespace mp4mux {

uint32_t FindStartCode(const uint8_t* data, uint32_t size, uint32_t from) {
  if (size < 3) return size;
  for (uint32_t i = from; i + 2 < size;) {
    const void* z = std::memchr(data + i, 0, size - 2 - i);
    if (!z) return size;
    i = uint32_t(static_cast<const uint8_t*>(z) - data);
    if (data[i + 1] != 0) {
      i += 2;
      continue;
    }
    if (data[i + 2] == 1) return (i > from && data[i - 1] == 0) ? i - 1 : i;
    ++i;
  }
  return size;
}

namespace {

uint32_t FrameTypeOf(const SPL_H264::H264HdrSlice& s) {
  if (s.IsIntra()) return 1;
  if (s.IsPredicted()) return 2;
  if (s.IsBidirectional()) return 3;
  return 0;
}

}  // namespace

void CMP4StreamParserVH264::Reset() {
  pictureOrder.Reset();
  CMP4StreamParserVideo::Reset();
}

bool CMP4StreamParserVH264::ParseSlice(const uint8_t* p, uint32_t left, bool flush, NalUnitRecord* rec) {
  // Away from the end of the stream the header needs 72 bytes, so a block end never cuts it;
  // the last slices of a stream are read however short they are.
  if (!flush && left < 72) return false;
  return rec->slice.ParseWithParamSets(p, left, sps, pps);
}

int CMP4StreamParserVH264::Parse(bool flush) {
  for (;;) {
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    pending.clear();
    bool restart = false;
    uint32_t pos = FindStartCode(data, size, 0);
    while (pos < size && !restart) {
      const uint32_t sc = SPL_H264::H264HdrNU::StartCodeLength(data + pos, size - pos);
      const uint32_t next = FindStartCode(data, size, pos + (sc ? sc : 3));
      if (!sc) {
        pos = next;
        continue;
      }
      const uint8_t* p = data + pos;
      const uint32_t left = size - pos;
      const uint8_t type = p[sc] & 31;
      NalUnitRecord rec;
      rec.position = p;
      rec.startCode = sc;
      if (type == 9) {
        rec.kind = 2;
        pending.push_back(rec);
      } else if (type == 7 || type == 8) {
        if (next >= size && !flush) return 0;  // taken again, whole, with the next data
        const uint32_t end = next < size ? next : size;
        bool parsed = false;
        if (type == 7) {
          SPL_H264::H264HdrSeqParSet set;
          if ((parsed = set.Parse(p, end - pos))) sps.Assign(set);
        } else {
          SPL_H264::H264HdrPictParSet set;
          if ((parsed = set.Parse(p, end - pos))) pps = set;
        }
        if (parsed && input.EraseRange(p, end - pos)) {
          restart = true;
          continue;
        }
      } else if (type == 6 && sps.IsValid()) {
        if (rec.sei.ParseWithSeqParSet(p, left, sps)) {
          rec.kind = 1;
          pending.push_back(rec);
        }
      } else if ((type == 1 || type == 5) && ParseSlice(p, left, flush, &rec)) {
        rec.kind = 0;
        pending.push_back(rec);
        size_t boundary = 0;
        if (FindBoundary(&boundary)) {
          const uint8_t* first = pending.front().position;
          const uint8_t* cut = pending[boundary].position;
          std::vector<NalUnitRecord> unit(pending.begin(), pending.begin() + long(boundary));
          const int r = EmitAccessUnit(first, uint32_t(cut - first), unit, false);
          if (r < 0) return r;
          input.Consume(uint32_t(cut - data));
          restart = true;
          continue;
        }
      }
      pos = next;
    }
    if (restart) continue;
    if (flush && !pending.empty()) {
      // The last unit: everything from its first recognised NAL unit to the end of the input.
      std::vector<NalUnitRecord> unit = pending;
      pending.clear();
      const uint8_t* first = unit.front().position;
      return EmitAccessUnit(first, uint32_t(data + size - first), unit, true);
    }
    pending.clear();
    return 0;
  }
}

bool CMP4StreamParserVH264::FindBoundary(size_t* boundary) {
  SPL_H264::H264StateSlices state;
  bool first = true;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].kind != 0) continue;
    state.ProcessSlice(pending[i].slice, sps);
    if (first) {
      first = false;
      continue;
    }
    if (!state.IsNewPicture()) continue;
    size_t b = i;
    while (b > 0 && pending[b - 1].kind != 0) --b;
    if (b == 0) return false;
    *boundary = b;
    return true;
  }
  return false;
}

int CMP4StreamParserVH264::EmitAccessUnit(const uint8_t* data, uint32_t size, const std::vector<NalUnitRecord>& records,
                                          bool last) {
  if (records.empty()) return 0;
  // Every unit keeps its bytes behind a 4-byte length in place of its start code.
  uint64_t sampleSize = size;
  for (const NalUnitRecord& r : records) sampleSize = sampleSize - r.startCode + 4;
  if (sampleSize > 0x7FFFFFFF) return kBadState;
  int64_t d = 0;
  if (option) {
    d = (lastStart == kNoTime || lastEnd == kNoTime) ? 0 : lastEnd - lastStart;
  } else {
    d = sps.GetFrameDuration();
  }
  auto sample = CMP4BufferedSample::Create(nullptr, int32_t(sampleSize), 0, 0);
  if (!sample) return kNoMemory;
  uint8_t* out = sample->data;
  bool sawSlice = false;
  bool idr = false;
  int64_t order = 0;
  auto putUnit = [&](const uint8_t* unit, uint32_t n) {
    out[0] = uint8_t(n >> 24);
    out[1] = uint8_t(n >> 16);
    out[2] = uint8_t(n >> 8);
    out[3] = uint8_t(n);
    std::memcpy(out + 4, unit, n);
    out += 4 + n;
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const NalUnitRecord& r = records[i];
    const uint8_t* end = i + 1 < records.size() ? records[i + 1].position : data + size;
    const uint32_t span = uint32_t(end - r.position);
    if (r.kind == 0) {
      sample->frameType = FrameTypeOf(r.slice);
      if (r.slice.IsIDR()) {
        sample->sync = 1;
        if (!idr) {
          sequence.Order();
          const int f = sequence.Flush();
          if (f < 0) return f;
          // A new IDR period starts after everything shown so far (also when every picture
          // so far was an IDR picture from time 0).
          if (lastStart != kNoTime) baseTime = largestEnd;
          // Picture order counts start again at an IDR picture (the state's own unwrapping
          // would count on from the previous period).
          pictureOrder.Reset();
        }
        idr = true;
      }
      pictureOrder.ProcessSlice(r.slice, sps);
      order = pictureOrder.GetPictureOrder();
      sawSlice = true;
    } else if (r.kind == 1 && !option) {
      const SPL_H264::H264PictureTiming& t = r.sei.pictureTiming;
      if (r.sei.HasPayloadType(1) && t.present && t.NumClockTS != 0) d *= int64_t(t.frameFactor);
    }
    putUnit(r.position + r.startCode, span - r.startCode);
  }
  // Picture order counts are signed: the key halves them arithmetically.
  const int64_t k = sawSlice ? (order >> 1) : 0;
  lastStart = baseTime + k * d;
  lastEnd = lastStart + d;
  if (lastEnd > largestEnd) largestEnd = lastEnd;
  std::vector<TimeStampEntry> entries;
  input.ExtractRange(data, data + size, &entries);
  // Live mode: the picture lasts as long as its block says.
  int64_t unit = d;
  for (const TimeStampEntry& e : entries) {
    if (e.first != kNoTime) lastStart = e.first;
    if (e.second != kNoTime) lastEnd = e.second;
    if (timesFromSamples && e.first != kNoTime && e.second != kNoTime && e.second > e.first) unit = e.second - e.first;
  }
  sample->start = lastStart;
  sample->end = lastEnd;
  sample->duration = lastEnd - lastStart;
  const int r = sequence.Add(std::move(sample), k, lastStart, unit);
  if (r < 0) return r;
  if (last) {
    sequence.Order();
    return sequence.Flush();
  }
  return 0;
}

}  // namespace mp4mux
