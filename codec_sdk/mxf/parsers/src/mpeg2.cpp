// MPEG video headers, the stream detector and the picture parser.
#include "mxf/parsers/mpeg2.h"

#include <new>

#include "spl/bitstream.h"

namespace QRT_COMMON {
namespace PARSERS {
namespace SPL_VES {
namespace {

// The reader placed after the start code 00 00 01 `code`; false when it is not there.
bool Open(SPL::BitstreamReader& br, const uint8_t* data, uint32_t size, uint8_t code) {
  // The code byte must be present, but nothing after it need be; parsers that read fields find
  // that out through HasRunOut.
  if (!data || size < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != code) return false;
  br.Init(data + 4, size - 4);
  return true;
}

// Extension start code with the given identifier.
bool OpenExtension(SPL::BitstreamReader& br, const uint8_t* data, uint32_t size, uint32_t id) {
  if (!Open(br, data, size, 0xB5)) return false;
  // The identifier's four bits are consumed here, so callers go on with the first field of the
  // extension.
  return br.Read(4) == id;
}

constexpr double kFrameRates[8] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
// Units of 100 ns, in the order of kFrameRates: code 3 is 25 frames per second, 10000000 / 25 =
// 400000.
constexpr int64_t kFrameDurations[8] = {417083, 416666, 400000, 333667, 333333, 200000, 166833, 166666};
constexpr double kPelAspect[14] = {1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                   0.9157, 0.9815, 1.0255, 1.0695, 1.095,  1.1575, 1.2015};

}  // namespace

// Reads as far as the constrained flag; quantiser matrices are left unread. The fields take 62
// bits, so with the start code 12 bytes are enough.
int VESSeqHdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader br;
  if (!Open(br, data, size, 0xB3)) return 0;
  horizontalSize = br.Read(12);
  verticalSize = br.Read(12);
  aspectRatioInformation = br.Read(4);
  frameRateCode = br.Read(4);
  bitRateValue = br.Read(18);
  const uint32_t marker = br.Read(1);
  vbvBufferSize = br.Read(10);
  constrainedParameters = br.Read(1);
  // A frame rate code outside the table has no rate to time pictures by.
  if (br.HasRunOut() || marker != 1 || aspectRatioInformation < 1 || aspectRatioInformation > 14 ||
      frameRateCode < 1 || frameRateCode > 8)
    return 0;
  // Codes start at 1 and the tables at 0. The range test above keeps both indexes inside.
  frameRate = kFrameRates[frameRateCode - 1];
  frameDuration = kFrameDurations[frameRateCode - 1];
  pelAspectRatio = kPelAspect[aspectRatioInformation - 1];
  // The unit is 400 bits per second: a coded 20000 is 8000000. The largest 18-bit value still fits
  // 32 bits.
  bitRate = bitRateValue * 400;
  reserved = 0;
  width = horizontalSize;
  height = verticalSize;
  valid = 1;
  return 1;
}

// Profile and level codes fall as capability rises, so they are mapped to numbers that rise with
// it. The byte 0x48 splits into profile code 4 and level code 8, giving profile 6 - 4 = 2 and
// level 2. Codes not listed leave the fields as Reset left them.
int VESSeqExt::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader br;
  if (!OpenExtension(br, data, size, 1)) return 0;
  profileAndLevel = br.Read(8);
  progressiveSequence = br.Read(1);
  chromaFormat = br.Read(2);
  horizontalSizeExtension = br.Read(2);
  verticalSizeExtension = br.Read(2);
  br.Skip(12);
  const uint32_t marker = br.Read(1);
  vbvBufferSizeExtension = br.Read(8);
  lowDelay = br.Read(1);
  frameRateExtensionN = br.Read(2);
  frameRateExtensionD = br.Read(5);
  if (br.HasRunOut() || marker != 1) return 0;
  const uint32_t escape = profileAndLevel >> 7, p = (profileAndLevel >> 4) & 7, l = profileAndLevel & 15;
  if (escape && p == 0) profile = 6;
  else if (p >= 1 && p <= 5) profile = 6 - p;
  switch (l) {
    case 4: level = 4; break;
    // This level code also replaces the profile worked out above.
    case 5: level = 5; profile = 2; break;
    case 6: level = 3; break;
    case 8: level = 2; break;
    case 10: level = 1; break;
    default: break;
  }
  valid = 1;
  return 1;
}

// The temporal reference is the picture's display position within its group; the stream parser
// queues pictures by it. Coding types outside 1 to 4 are refused.
int VESPictureHdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader br;
  if (!Open(br, data, size, 0x00)) return 0;
  temporalReference = br.Read(10);
  pictureCodingType = br.Read(3);
  vbvDelay = br.Read(16);
  if (br.HasRunOut() || pictureCodingType < 1 || pictureCodingType > 4) return 0;
  valid = 1;
  return 1;
}

// The stream parser takes from here the three flags that can lengthen a picture: repeatFirstField,
// topFieldFirst and progressiveFrame.
int VESPictureCodingExt::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader br;
  if (!OpenExtension(br, data, size, 8)) return 0;
  // Four motion vector range codes of four bits each.
  br.Skip(16);
  intraDcPrecision = br.Read(2);
  pictureStructure = br.Read(2);
  topFieldFirst = br.Read(1);
  framePredFrameDct = br.Read(1);
  concealmentMotionVectors = br.Read(1);
  qScaleType = br.Read(1);
  intraVlcFormat = br.Read(1);
  alternateScan = br.Read(1);
  repeatFirstField = br.Read(1);
  chroma420Type = br.Read(1);
  progressiveFrame = br.Read(1);
  compositeDisplay = br.Read(1);
  if (br.HasRunOut()) return 0;
  valid = 1;
  return 1;
}

int VESGop::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader br;
  if (!Open(br, data, size, 0xB8)) return 0;
  dropFrame = br.Read(1);
  hours = br.Read(5);
  minutes = br.Read(6);
  const uint32_t marker = br.Read(1);
  seconds = br.Read(6);
  pictures = br.Read(6);
  closedGop = br.Read(1);
  brokenLink = br.Read(1);
  // The time code must be a possible one, which also weeds out chance matches.
  if (br.HasRunOut() || marker != 1 || hours >= 24 || minutes >= 60 || seconds >= 60 || pictures >= 60) return 0;
  valid = 1;
  return 1;
}

// Only recognises the start code, so that the detector can step over the block; the content is not
// read.
int VESHdrUserData::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader br;
  if (!Open(br, data, size, 0xB2)) return 0;
  valid = 1;
  return 1;
}

int VESHdrSeqDisplayExt::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader br;
  if (!OpenExtension(br, data, size, 2)) return 0;
  valid = 1;
  return 1;
}

int VESStreamDetector::Detect(const uint8_t* data, uint32_t size) {
  resume = size > 100 ? data + size - 100 : data;
  seqHdr.Reset();
  seqExt.Reset();
  pictureCodingExt.Reset();
  if (!data || size == 0) return 0;
  const uint8_t* end = data + size;
  VESParser scan;
  scan.SetData(data, size);
  auto next = [&]() { return scan.FindNext(); };
  const uint8_t* p = next();
  while (p) {
    // A sequence header first.
    if (!seqHdr.Parse(p, uint32_t(end - p))) {
      p = next();
      continue;
    }
    // From here a return for lack of data lets the caller retry from this header.
    resume = p;
    const uint8_t* config = p;
    const uint8_t* q = next();
    if (!q) return 0;
    if (seqExt.Parse(q, uint32_t(end - q))) {
      q = next();
      if (!q) return 0;
    }
    // The configuration runs from the sequence header up to the next start code, including the
    // extension if there is one.
    SetConfigData(config, uint32_t(q - config));
    // Step over the headers a sequence may carry before its first picture.
    VESSeqHdr h;
    VESSeqExt x;
    VESGop g;
    VESHdrUserData u;
    VESHdrSeqDisplayExt d;
    while (q) {
      const uint32_t r = uint32_t(end - q);
      if (h.Parse(q, r) || x.Parse(q, r) || g.Parse(q, r) || u.Parse(q, r) || d.Parse(q, r)) {
        q = next();
        continue;
      }
      break;
    }
    if (!q) return 0;
    VESPictureHdr pic;
    // A stream cannot be entered at a B picture, so such a candidate is dropped and the search
    // goes on.
    if (pic.Parse(q, uint32_t(end - q)) && (pic.pictureCodingType == 1 || pic.pictureCodingType == 2)) {
      temporalReference = pic.temporalReference;
      pictureType = pic.pictureCodingType;
      vbvDelay = pic.vbvDelay;
      SetDetectedFlag();
      // The coding extension is a bonus: detection succeeds even if the data ends before one is
      // found.
      for (const uint8_t* e = next(); e; e = next())
        if (pictureCodingExt.Parse(e, uint32_t(end - e))) break;
      return 1;
    }
    seqHdr.Reset();
    seqExt.Reset();
    // The start code that ended the run is looked at again instead of being skipped.
    p = q == p ? next() : q;
  }
  return 0;
}

}  // namespace SPL_VES

// The entries and scanned are offsets into the buffered data, so they mean nothing once it is
// dropped.
void CStreamParserMPEG2::Reset() {
  entries.clear();
  scanned = 0;
  CStreamParserVideo::Reset();
}

// Entries and the scan position survive between calls, so data already searched is not searched
// again. A picture is delivered when the next picture header turns up, or at the end. Entry types
// are 0 picture, 1 picture coding extension, 2 sequence extension, 3 group, 4 sequence header;
// other start codes get no entry and simply stay in the unit around them.
int32_t CStreamParserMPEG2::Parse(bool final) {
  // Headers are read from at most this many bytes; a start code closer to the end of a
  // block than that waits for more data.
  constexpr uint32_t kHeaderBytes = 16;
  for (;;) {
    const uint8_t* base = shifted.GetReadPtr();
    const uint32_t avail = shifted.GetAvailable();
    if (avail == 0) break;
    SPL_VES::VESParser scan;
    scan.SetData(base + scanned, avail - scanned);
    bool restart = false;
    const uint8_t* p;
    uint32_t stopAt = 0;
    bool waiting = false;
    while ((p = scan.FindNext()) != nullptr) {
      const uint32_t o = uint32_t(p - base), r = avail - o;
      // A header cut short would fail its parse and be passed over for good. Stopping here makes
      // the next call find it again.
      if (!final && r < kHeaderBytes) {
        waiting = true;
        stopAt = o;
        break;
      }
      SPL_VES::VESPictureCodingExt pce;
      SPL_VES::VESGop gop;
      SPL_VES::VESSeqHdr sh;
      SPL_VES::VESSeqExt se;
      SPL_VES::VESPictureHdr ph;
      if (sh.Parse(p, r)) {
        seqHdr = sh;
        entries.push_back({4, o, 0, 0, 0});
      } else if (se.Parse(p, r)) {
        seqExt = se;
        entries.push_back({2, o, 0, 0, 0});
      } else if (pce.Parse(p, r)) {
        entries.push_back({1, o, pce.repeatFirstField, pce.topFieldFirst, pce.progressiveFrame});
      } else if (gop.Parse(p, r)) {
        entries.push_back({3, o, 0, 0, 0});
      } else if (ph.Parse(p, r)) {
        bool earlier = false;
        // Worked out before the new entry is added, which would otherwise count itself.
        for (const Entry& e : entries) earlier |= e.type == 0;
        entries.push_back({0, o, 0, 0, 0});
        if (!earlier) {
          pendingPicture = ph;
          pictureHdr = ph;
          continue;
        }
        // The unit is the earlier picture: it ends after its last picture-level header.
        auto it = std::prev(entries.end());
        auto endEntry = it;
        // Walks back over sequence and group headers, which belong to the new picture. For
        // picture, extension, sequence header, group, picture the unit ends at the sequence
        // header.
        while (it != entries.begin()) {
          --it;
          if (it->type == 0 || it->type == 1) break;
          endEntry = it;
        }
        if (it == entries.begin() && it->type != 0 && it->type != 1) endEntry = it;
        const uint32_t startOffset = entries.front().offset, endOffset = endEntry->offset;
        int64_t duration = seqHdr.frameDuration;
        for (const Entry& e : entries) {
          if (e.offset >= endOffset) break;
          if (e.type != 1 || !e.progressiveFrame || !e.repeatFirstField) continue;
          // A repeated field makes three fields of two, so 333667 becomes 500500. In a progressive
          // sequence whole frames repeat instead, two or three times.
          if (!seqExt.progressiveSequence) duration = duration * 3 / 2;
          else duration *= e.topFieldFirst ? 3 : 2;
        }
        const int32_t res = DeliverPicture(base + startOffset, endOffset - startOffset, pendingPicture, duration, false);
        if (res < 0) {
          // Restores the state from before this header, so that the next call meets it again and
          // retries the delivery.
          entries.pop_back();
          scanned = o;
          return res;
        }
        pendingPicture = ph;
        pictureHdr = ph;
        // Offsets change with the front of the buffer. The headers kept for the new picture are
        // therefore scanned and entered again from 0.
        shifted.Consume(endOffset);
        entries.clear();
        scanned = 0;
        restart = true;
        break;
      }
    }
    if (restart) continue;
    scanned = waiting ? stopAt : scanned + scan.GetOffset();
    break;
  }
  // Also reached with an empty buffer, so queued frames are flushed at the end in any case.
  if (final) {
    const uint8_t* base = shifted.GetReadPtr();
    const uint32_t avail = shifted.GetAvailable();
    bool picture = false;
    for (const Entry& e : entries) picture |= e.type == 0;
    int32_t res = 0;
    if (picture && avail) {
      const uint32_t startOffset = entries.front().offset;
      res = DeliverPicture(base + startOffset, avail - startOffset, pendingPicture, seqHdr.frameDuration, true);
    } else {
      res = FlushSequence();
    }
    shifted.Consume(avail);
    entries.clear();
    scanned = 0;
    return res < 0 ? res : 0;
  }
  return 0;
}

// The picture must still lie in the buffer, because CollectTimes looks up its times by address.
int32_t CStreamParserMPEG2::DeliverPicture(const uint8_t* data, uint32_t size, const SPL_VES::VESPictureHdr& picture,
                                           int64_t duration, bool final) {
  int64_t start, stop;
  shifted.CollectTimes(data, data + size, &start, &stop);
  auto sample = NewSample(data, int32_t(size), start, stop);
  if (!sample || (size && !sample->data)) return -29;
  const uint32_t type = picture.pictureCodingType;
  // Type 4 keeps the kind NewSample gave.
  if (type >= 1 && type <= 3) sample->kind = type;
  int32_t result = 0;
  if (type == 1) {
    sample->flag = 1;
    result = FlushSequence();
  }
  if (final) sample->flag = 1;
  sequence.AddFrame(std::move(sample), picture.temporalReference, start, duration);
  if (final) {
    // Runs after AddFrame so the last picture is included, and keeps an earlier nonzero result.
    const int32_t r = FlushSequence();
    if (result == 0) result = r;
  }
  return result;
}

}  // namespace PARSERS
}  // namespace QRT_COMMON
