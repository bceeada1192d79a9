// MPEG-4 Part 2 layer and plane headers and the plane parser.
#include "mxf/parsers/mpeg4.h"

#include <new>
#include <vector>

#include "spl/bitstream.h"

namespace QRT_COMMON {
namespace PARSERS {
namespace SPL_MPEG4 {

int MPEG4HdrVidObjLayer::Parse(const uint8_t* d, uint32_t size) {
  Reset();
  if (!d || size < 8 || d[0] || d[1] || d[2] != 1 || d[3] < 0x20 || d[3] > 0x2F) return 0;
  SPL::BitstreamReader br;
  br.Init(d + 4, size - 4);
  br.Skip(1);
  br.Skip(8);
  verid = 1;
  if (br.Read(1)) {
    verid = br.Read(4);
    br.Skip(3);
  }
  const uint32_t aspect = br.Read(4);
  static const uint32_t kPar[6][2] = {{1, 1}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};
  if (aspect == 15) {
    parWidth = br.Read(8);
    parHeight = br.Read(8);
  } else {
    // Codes without a table entry fall back to square pixels.
    parWidth = aspect < 6 ? kPar[aspect][0] : 1;
    parHeight = aspect < 6 ? kPar[aspect][1] : 1;
  }
  if (br.Read(1)) {
    br.Skip(3);
    if (br.Read(1)) br.Skip(79);  // vbv parameters with their markers
  }
  shape = br.Read(2);
  if (shape == 3 && verid != 1) br.Skip(4);
  br.Skip(1);
  resolution = br.Read(16);
  // Finds the fewest bits, at least one, that hold the values below resolution: for 25 it stops at
  // 5, as 32 is the first power of two not below 25. The plane parse reads its increment with this
  // width.
  incrementBits = 1;
  while (resolution > 1 && (1u << incrementBits) < resolution) ++incrementBits;
  br.Skip(1);
  fixedRate = br.Read(1);
  if (fixedRate) fixedIncrement = br.Read(incrementBits);
  // The size fields read next belong to rectangular layers only.
  if (shape != 0) return 0;
  br.Skip(1);
  width = br.Read(13);
  br.Skip(1);
  height = br.Read(13);
  br.Skip(1);
  interlaced = br.Read(1);
  br.Skip(1);
  const uint32_t sprite = br.Read(verid == 1 ? 1 : 2);
  if (sprite) return 0;  // sprite layers carry fields this parse does not read
  quantPrecision = 5;
  if (br.Read(1)) {
    quantPrecision = br.Read(4);
    br.Skip(4);
  }
  // The resolution is a divisor in DeliverPlane, so zero is refused.
  if (br.HasRunOut() || resolution == 0) return 0;
  valid = 1;
  return 1;
}

// Without a valid layer only the coding type is read, because the width of the time field is
// unknown.
int MPEG4HdrVidObjPlane::Parse(const uint8_t* d, uint32_t size, const MPEG4HdrVidObjLayer* layer) {
  Reset();
  if (!d || size < 5 || d[0] || d[1] || d[2] != 1 || d[3] != 0xB6) return 0;
  SPL::BitstreamReader br;
  br.Init(d + 4, size - 4);
  codingType = br.Read(2);
  if (layer && layer->IsValid()) {
    moduloTimeBase = 0;
    while (br.Read(1) && !br.HasRunOut() && moduloTimeBase < 64) ++moduloTimeBase;
    br.Skip(1);
    increment = br.Read(layer->incrementBits);
    br.Skip(1);
    // A plane marked as not coded gets type 4, a value the two-bit field cannot hold; DeliverPlane
    // gives it kind 0.
    if (!br.Read(1)) codingType = 4;
  }
  if (br.HasRunOut()) return 0;
  valid = 1;
  return 1;
}

// Unfolds an increment that wraps at r into a running count. A jump of more than half of r is a
// wrap, forward or back. With r 25, increment 24 then 1 gives 26, and a following 23, a plane
// shown earlier, steps back to 23.
int64_t MPEG4TimeState::Update(int64_t i, int64_t r) {
  if (last == kNoTime) last = i;
  const int64_t diff = i > last ? i - last : last - i;
  if (diff > r / 2) base += i < last ? r : -r;
  result = base + i;
  last = i;
  return result;
}

}  // namespace SPL_MPEG4

void CStreamParserMPEG4::Reset() {
  time = SPL_MPEG4::MPEG4TimeState();
  timeBase = 0;
  groupStart = earliest = kNoTime;
  quiet = 0;
  previous.Clear();
  CStreamParserVideo::Reset();
}

// Rescans from the buffer's front after each erase or delivery, since both make the offsets stale.
int32_t CStreamParserMPEG4::Parse(bool final) {
  if (!final && NothingNew(quiet)) return 0;
  quiet = 0;
  struct Entry {
    int type;  // 1 plane, 3 group, 4 user data
    uint32_t offset;
    SPL_MPEG4::MPEG4HdrVidObjPlane plane;
  };
  for (;;) {
    const uint8_t* base = shifted.GetReadPtr();
    const uint32_t avail = shifted.GetAvailable();
    if (avail == 0) return 0;
    std::vector<uint32_t> starts;
    SPL_MPEG4::MPEG4Parser scan;
    scan.SetEndOfData(final);
    scan.SetData(base, avail);
    for (const uint8_t* p; (p = scan.FindNext()) != nullptr;) starts.push_back(uint32_t(p - base));
    std::vector<Entry> entries;
    bool again = false;
    for (size_t k = 0; k < starts.size() && !again; ++k) {
      const uint32_t o = starts[k], r = avail - o;
      const uint8_t code = base[o + 3];
      // Configuration blocks are removed from the stream, so samples hold none of them.
      const bool config = code <= 0x2F || code == 0xB0 || code == 0xB5;
      if (config) {
        if (k + 1 == starts.size() && !final) {
          quiet = avail;
          return 0;  // its end is not known yet
        }
        const uint32_t end = k + 1 < starts.size() ? starts[k + 1] : avail;
        SPL_MPEG4::MPEG4HdrVidObjLayer l;
        // Codes 0xB0 and 0xB5 pass the comparison too, but Parse refuses them and the layer stays.
        if (code >= 0x20 && l.Parse(base + o, end - o)) layer = l;
        shifted.EraseRange(base + o, end - o);
        again = true;
        break;
      }
      Entry e{0, o, {}};
      if (code == 0xB3) e.type = 3;
      else if (code == 0xB2) e.type = 4;
      else if (code == 0xB6 && e.plane.Parse(base + o, r, &layer)) e.type = 1;
      else continue;
      entries.push_back(e);
      if (e.type != 1) continue;
      // Groups and user data between two planes go with the second. For plane, group, plane the
      // walk stops at index 1, so the unit ends at the group.
      size_t prev = entries.size() - 1;
      while (prev > 0 && entries[prev - 1].type != 1) --prev;
      if (prev == 0) continue;
      // The unit runs to the entry after the previous plane.
      const uint32_t to = entries[prev].offset;
      const int32_t res = DeliverPlane(base, to, entries[prev - 1].plane, false);
      // Returns before Consume, so the unit stays buffered.
      if (res < 0) return res;
      shifted.Consume(to);
      again = true;
    }
    if (again) continue;
    if (!final) {
      quiet = avail;
      return 0;
    }
    int32_t res = 0;
    for (const Entry& e : entries)
      if (e.type == 1) {
        res = DeliverPlane(base, avail, e.plane, true);
        break;
      }
    shifted.Consume(avail);
    return res < 0 ? res : 0;
  }
}

int32_t CStreamParserMPEG4::DeliverPlane(const uint8_t* data, uint32_t size, const SPL_MPEG4::MPEG4HdrVidObjPlane& plane,
                                         bool final) {
  if (!layer.IsValid() || layer.resolution == 0) return -30;
  int64_t start, stop;
  shifted.CollectTimes(data, data + size, &start, &stop);
  const int64_t r = layer.resolution;
  const int64_t t = time.Update(plane.increment, r);
  // In units of 100 ns: count 26 at resolution 25 is 10400000.
  const int64_t T = t * 10000000 / r;
  if (profile != kProfileCameraFormat) {
    // A known start time anchors timeBase; planes without one are placed from the last anchor.
    if (start == kNoTime) start = timeBase + T;
    else timeBase = start - T;
  }
  auto sample = NewSample(data, int32_t(size), start, stop);
  if (!sample || (size && !sample->data)) return -29;
  sample->kind = plane.codingType == 0 ? 1 : plane.codingType == 1 ? 2 : plane.codingType == 2 ? 3 : 0;
  if (plane.codingType == 0) sample->flag = 1;
  int32_t result = 0;
  // Keeps the first error but lets the remaining work go on.
  auto keep = [&](int32_t v) {
    if (result == 0 && v < 0) result = v;
  };
  // The last plane joins its group before the groups are timed, so it is delivered too.
  if (final) sequence.AddFrame(std::move(sample), T, start, kNoTime);
  if (plane.codingType == 0 || final) {
    groupStart = start;
    previous.TimeFromDisplayOrder(earliest);
    keep(previous.DeliverAll());
    previous.Copy(sequence);
    sequence.Clear();
    if (final) {
      previous.TimeFromDisplayOrder(kNoTime);
      keep(previous.DeliverAll());
      previous.Clear();
      return result;
    }
    earliest = start;
  }
  if (start != kNoTime && (earliest == kNoTime || start < earliest)) earliest = start;
  sequence.AddFrame(std::move(sample), T, start, kNoTime);
  return result;
}

}  // namespace PARSERS
}  // namespace QRT_COMMON
