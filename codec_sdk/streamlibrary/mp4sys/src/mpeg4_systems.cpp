/*
 * Reads and writes MPEG-4 systems descriptors, and reads the sync-layer packet header whose layout
 * an SL configuration sets. A Parse method has Span match the tag and bound the bytes, then
 * decodes its fixed fields; the IOD, OD and ES pass what follows to the inherited
 * ParseDescriptors. That walk builds each descriptor it knows, parses it and reports it through a
 * callback on the containing object, which copies it into a member or a list. Writing nests the
 * same way, with Sized filling in each length once the contents are out. Parse and Write have to
 * agree on field order and widths.
 */
#include "spl/mpeg4_systems.h"

#include <memory>
#include <new>

namespace SPL_MPEG4 {

namespace {

// A field of up to 255 bits, read 32 bits at a time; the low 64 bits are kept.
uint64_t ReadWide(SPL::BitstreamReader& r, uint32_t bits) {
  uint64_t v = 0;
  while (bits > 0) {
    const uint32_t k = bits < 32 ? bits : 32;
    // Bits shifted past the top are lost, which is how only the low 64 survive: 72 bits are read
    // as 32, 32 and 8, and the last shift pushes the first 8 out. A width of 0 reads nothing and
    // gives 0.
    v = (v << k) | r.Read(k);
    bits -= k;
  }
  return v;
}

// The bytes of a descriptor at `d` when the tag matches: its length + 2, cut to what is
// available; 0 otherwise. Tag and length are all a descriptor needs (an SL configuration of
// a predefined kind is 3 bytes, often the last of its loop); the fields read stay inside.
uint32_t Span(const uint8_t* d, uint32_t n, uint8_t tag, uint32_t* taken) {
  if (!d || n < 2 || d[0] != tag) return 0;
  const uint32_t whole = uint32_t(d[1]) + 2;
  if (taken) *taken = whole;
  // The declared size goes to `taken` even when fewer bytes are there: a length byte of 20 with 10
  // bytes available sets `taken` to 22 and returns 10. A matching tag gives at least 2, so `n - 2`
  // in the callers cannot wrap once 0 is ruled out.
  return whole < n ? whole : n;
}

// Writes the tag and a size byte, runs `body`, then puts the count of bytes after the size
// byte into it; false when the body failed, did not fit one byte or the writer's buffer.
template <class F>
bool Sized(SPL::BitstreamWriter& w, uint8_t tag, F&& body) {
  int status = w.PutByte(tag);
  const uint32_t at = w.GetPosition();
  status |= w.PutByte(0);
  const bool ok = body();
  const uint32_t end = w.GetPosition();
  // The extra 1 is the size byte itself. In an empty writer the tag leaves `at` at 1, a 20-byte
  // body ends at 22, and 22 - 1 - 1 gives 20.
  const uint32_t count = end - at - 1;
  if (!ok || count > 255) return false;
  w.SetPosition(at);
  status |= w.PutByte(uint8_t(count));
  // Without this step back to the end, whatever is written next would overwrite the body.
  w.SetPosition(end);
  return status == 0;
}

template <class T>
std::unique_ptr<T> Make() {
  // An allocation failure gives null instead of throwing; ParseDescriptors then steps over that
  // descriptor as if it had not parsed.
  return std::unique_ptr<T>(new (std::nothrow) T());
}

}  // namespace

void MPEG4DescriptorParser::ParseDescriptors(const uint8_t* d, uint32_t n, uint32_t depth) {
  // A nested Parse gets `depth + 1` and hands it unchanged to its own walk, so walks run at depths
  // 0 to 5 and one at 6 returns at once. This bounds the recursion when input nests descriptors
  // deeply.
  if (!d || depth >= kMaxDepth) return;
  while (n > 1) {
    uint32_t taken = 0;
    bool parsed = false;
    switch (d[0]) {
      case MPEG4DescriptorIOD::kTag:
        if (auto t = Make<MPEG4DescriptorIOD>(); t && t->Parse(d, n, &taken, depth + 1)) {
          OnIOD(*t);
          parsed = true;
        }
        break;
      case MPEG4DescriptorOD::kTag:
        if (auto t = Make<MPEG4DescriptorOD>(); t && t->Parse(d, n, &taken, depth + 1)) {
          OnOD(*t);
          parsed = true;
        }
        break;
      case MPEG4DescriptorES::kTag:
        if (auto t = Make<MPEG4DescriptorES>(); t && t->Parse(d, n, &taken, depth + 1)) {
          OnES(*t);
          parsed = true;
        }
        break;
      case MPEG4DescriptorSLConfig::kTag:
        if (auto t = Make<MPEG4DescriptorSLConfig>(); t && t->Parse(d, n, &taken, depth + 1)) {
          OnSLConfig(*t);
          parsed = true;
        }
        break;
      case MPEG4DescriptorDecoderConfig::kTag:
        if (auto t = Make<MPEG4DescriptorDecoderConfig>(); t && t->Parse(d, n, &taken, depth + 1)) {
          OnDecoderConfig(*t);
          parsed = true;
        }
        break;
      default:
        break;
    }
    // Also covers a known tag whose Parse failed or was never called, where `taken` may still be
    // 0. The step is then at least 2, and the cut to `n` below keeps the subtraction from
    // wrapping, so the loop always ends. A single leftover byte is ignored.
    if (!parsed) taken = uint32_t(d[1]) + 2;
    if (taken > n) taken = n;
    d += taken;
    n -= taken;
  }
}

bool MPEG4DescriptorSLConfig::Parse(const uint8_t* d, uint32_t size, uint32_t* taken, uint32_t) {
  Reset();
  const uint32_t n = Span(d, size, kTag, taken);
  if (n == 0) return false;
  SPL::BitstreamReader r;
  r.Init(d + 2, n - 2);
  predefined = uint8_t(r.Read(8));
  if (predefined == 0) {
    useAccessUnitStartFlag = uint8_t(r.Read(1));
    useAccessUnitEndFlag = uint8_t(r.Read(1));
    useRandomAccessPointFlag = uint8_t(r.Read(1));
    hasRandomAccessUnitsOnlyFlag = uint8_t(r.Read(1));
    usePaddingFlag = uint8_t(r.Read(1));
    useTimeStampsFlag = uint8_t(r.Read(1));
    useIdleFlag = uint8_t(r.Read(1));
    durationFlag = uint8_t(r.Read(1));
    timeStampResolution = r.Read(32);
    OCRResolution = r.Read(32);
    timeStampLength = uint8_t(r.Read(8));
    OCRLength = uint8_t(r.Read(8));
    AU_Length = uint8_t(r.Read(8));
    instantBitrateLength = uint8_t(r.Read(8));
    degradationPriorityLength = uint8_t(r.Read(4));
    AU_seqNumLength = uint8_t(r.Read(5));
    packetSeqNumLength = uint8_t(r.Read(5));
    r.Skip(2);
  } else if (predefined == 1) {
    timeStampResolution = 1000;
    timeStampLength = 32;
  } else if (predefined == 2) {
    // This kind needs no more bytes: 06 01 02 gives Span 3 and the reader one byte, and with the
    // flag set the start stamps below are not read.
    useTimeStampsFlag = 1;
  }
  if (durationFlag) {
    timeScale = r.Read(32);
    accessUnitDuration = uint16_t(r.Read(16));
    compositionUnitDuration = uint16_t(r.Read(16));
  }
  // The start stamps are present only when packets do not carry their own. With `timeStampLength`
  // still 0, as for a predefined value above 2, both reads take no bits.
  if (!useTimeStampsFlag) {
    startDecodingTimeStamp = ReadWide(r, timeStampLength);
    startCompositionTimeStamp = ReadWide(r, timeStampLength);
  }
  // One check after all the reads is enough, but the fields may then hold partial values, so
  // `valid` is set only past this point.
  if (r.HasRunOut()) return false;
  valid = 1;
  return true;
}

bool MPEG4DescriptorSLConfig::Write(SPL::BitstreamWriter& w) const {
  return Sized(w, kTag, [&] {
    int s = w.PutByte(predefined);
    if (predefined == 0) {
      const uint8_t f[8] = {useAccessUnitStartFlag, useAccessUnitEndFlag, useRandomAccessPointFlag,
                            hasRandomAccessUnitsOnlyFlag, usePaddingFlag, useTimeStampsFlag, useIdleFlag,
                            durationFlag};
      for (uint8_t b : f) s |= w.PutBits(b ? 1 : 0, 1);
      s |= w.PutBits(timeStampResolution, 32);
      s |= w.PutBits(OCRResolution, 32);
      s |= w.PutBits(timeStampLength, 8);
      s |= w.PutBits(OCRLength, 8);
      s |= w.PutBits(AU_Length, 8);
      s |= w.PutBits(instantBitrateLength, 8);
      s |= w.PutBits(degradationPriorityLength, 4);
      s |= w.PutBits(AU_seqNumLength, 5);
      s |= w.PutBits(packetSeqNumLength, 5);
      s |= w.PutBits(0, 2);
    }
    if (durationFlag) {
      s |= w.PutBits(timeScale, 32);
      s |= w.PutBits(accessUnitDuration, 16);
      s |= w.PutBits(compositionUnitDuration, 16);
    }
    if (!useTimeStampsFlag) {
      s |= w.PutBits(startDecodingTimeStamp, timeStampLength);
      s |= w.PutBits(startCompositionTimeStamp, timeStampLength);
    }
    // Pad to a whole byte.
    const uint32_t bits = 2u * (useTimeStampsFlag ? 0 : timeStampLength);
    // Only the two stamps can end off a byte boundary: the fields of kind 0 fill 120 bits and the
    // durations 64. Two 33-bit stamps make 66 bits, 2 over a byte, so 6 zero bits follow. Sized
    // counts whole bytes and needs this.
    if (bits % 8) s |= w.PutBits(0, uint8_t(8 - bits % 8));
    return s == 0;
  });
}

bool MPEG4DescriptorDecoderConfig::Parse(const uint8_t* d, uint32_t size, uint32_t* taken, uint32_t) {
  Reset();
  const uint32_t n = Span(d, size, kTag, taken);
  if (n == 0) return false;
  SPL::BitstreamReader r;
  r.Init(d + 2, n - 2);
  objectTypeIndication = uint8_t(r.Read(8));
  streamType = uint8_t(r.Read(6));
  upStream = uint8_t(r.Read(1));
  r.Skip(1);
  bufferSizeDB = r.Read(24);
  maxBitrate = r.Read(32);
  avgBitrate = r.Read(32);
  if (r.HasRunOut()) return false;
  // The 13 fixed bytes follow tag and length, so nested information starts at offset 15. It is
  // read only if it has a byte beyond its own tag and length: `n` of 17 skips it, 18 parses it.
  if (n > 2 + 13 + 2) {
    uint32_t used = 0;
    decoderSpecificInfo.Parse(d + 15, n - 15, &used, objectTypeIndication, streamType);
  }
  valid = 1;
  return true;
}

bool MPEG4DescriptorDecoderConfig::Write(SPL::BitstreamWriter& w) const {
  return Sized(w, kTag, [&] {
    int s = w.PutByte(objectTypeIndication);
    s |= w.PutBits(streamType, 6);
    s |= w.PutBits(upStream, 1);
    s |= w.PutBits(0, 1);
    s |= w.PutBits(bufferSizeDB, 24);
    s |= w.PutBits(maxBitrate, 32);
    s |= w.PutBits(avgBitrate, 32);
    bool ok = s == 0;
    // The write stands before `&& ok` so that it runs even after an earlier failure, which still
    // reaches the result.
    if (decoderSpecificInfo.IsPresent()) ok = decoderSpecificInfo.Write(w) && ok;
    return ok;
  });
}

void MPEG4DescriptorES::Reset() {
  ES_ID = 0;
  streamDependenceFlag = URL_Flag = OCRstreamFlag = streamPriority = 0;
  OCR_ES_Id = 0;
  slConfig.Reset();
  decoderConfig.Reset();
  // decoderConfig.Reset() leaves the decoder specific information alone, so it is cleared here;
  // otherwise a reused object could show that of the previous ES.
  MPEG4DescriptorDecoderSpecificInfo& dsi = decoderConfig.decoderSpecificInfo;
  dsi.Reset();
  dsi.audio.valid = 0;
  dsi.avc.valid = 0;
  dsi.raw.Clear();
  valid = 0;
}

bool MPEG4DescriptorES::Parse(const uint8_t* d, uint32_t size, uint32_t* taken, uint32_t depth) {
  Reset();
  const uint32_t n = Span(d, size, kTag, taken);
  if (n == 0) return false;
  SPL::BitstreamReader r;
  r.Init(d + 2, n - 2);
  ES_ID = uint16_t(r.Read(16));
  streamDependenceFlag = uint8_t(r.Read(1));
  URL_Flag = uint8_t(r.Read(1));
  OCRstreamFlag = uint8_t(r.Read(1));
  streamPriority = uint8_t(r.Read(5));
  // Counts the bytes read after tag and length, 2 for the ES id and 1 for the flags and priority.
  // It must grow with each optional field, since the nested walk starts from it: with both
  // optional ids present it reaches 7.
  uint32_t at = 3;
  if (streamDependenceFlag) {
    r.Skip(16);
    at += 2;
  }
  if (OCRstreamFlag) {
    OCR_ES_Id = uint16_t(r.Read(16));
    at += 2;
  }
  if (r.HasRunOut()) return false;
  valid = 1;
  // A nested descriptor that fails to parse does not fail the ES; its configuration just stays
  // invalid, and Write leaves it out.
  if (n - 2 > at) ParseDescriptors(d + 2 + at, n - 2 - at, depth);
  return true;
}

bool MPEG4DescriptorES::Write(SPL::BitstreamWriter& w) const {
  return Sized(w, kTag, [&] {
    int s = w.PutWord16(ES_ID);
    s |= w.PutBits(streamDependenceFlag ? 1 : 0, 1);
    s |= w.PutBits(URL_Flag ? 1 : 0, 1);
    s |= w.PutBits(OCRstreamFlag ? 1 : 0, 1);
    s |= w.PutBits(streamPriority, 5);
    if (streamDependenceFlag) s |= w.PutWord16(0);  // dependsOn_ES_ID is not kept
    if (OCRstreamFlag) s |= w.PutWord16(OCR_ES_Id);
    bool ok = s == 0;
    if (decoderConfig.IsValid()) ok = decoderConfig.Write(w) && ok;
    if (slConfig.IsValid()) ok = slConfig.Write(w) && ok;
    return ok;
  });
}

ESDescriptorList& ESDescriptorList::operator=(const ESDescriptorList& other) {
  // Clear() would delete the very items about to be copied.
  if (this == &other) return *this;
  Clear();
  for (const MPEG4DescriptorES* e : other.items) Append(*e);
  return *this;
}

void ESDescriptorList::Clear() {
  for (MPEG4DescriptorES* e : items) delete e;
  items.clear();
}

bool ESDescriptorList::Append(const MPEG4DescriptorES& es) {
  MPEG4DescriptorES* copy = new (std::nothrow) MPEG4DescriptorES(es);
  if (!copy) return false;
  // The vector holds pointers, so growing it does not move the descriptors: a result of Find stays
  // usable until the list is cleared, assigned to or destroyed. Equal ES ids are not rejected
  // here, and Find returns the first.
  items.push_back(copy);
  return true;
}

MPEG4DescriptorES* ESDescriptorList::Find(uint16_t esId) const {
  for (MPEG4DescriptorES* e : items)
    if (e->ES_ID == esId) return e;
  return nullptr;
}

bool ESDescriptorList::Write(SPL::BitstreamWriter& w) const {
  bool ok = true;
  for (const MPEG4DescriptorES* e : items) ok = e->Write(w) && ok;
  return ok;
}

bool MPEG4DescriptorOD::Parse(const uint8_t* d, uint32_t size, uint32_t* taken, uint32_t depth) {
  Reset();
  const uint32_t n = Span(d, size, kTag, taken);
  // Two bytes after tag and length hold the 10-bit id, the URL flag and five more bits. Span's 0
  // for a wrong tag fails here too.
  if (n < 4) return false;
  // The id's top two bits are masked off: for 0x105 the bytes begin 0x41 and 01 in binary, giving
  // (1 << 2) | 1 = 5.
  id = uint8_t(((d[2] & 0x3F) << 2) | (d[3] >> 6));
  URL_Flag = (d[3] >> 5) & 1;
  if (n > 4) ParseDescriptors(d + 4, n - 4, depth);
  valid = 1;
  return true;
}

bool MPEG4DescriptorOD::Write(SPL::BitstreamWriter& w) const {
  return Sized(w, kTag, [&] {
    int s = w.PutBits(id, 10);
    s |= w.PutBits(URL_Flag ? 1 : 0, 1);
    s |= w.PutBits(0x1F, 5);
    return esDescriptors.Write(w) && s == 0;
  });
}

void MPEG4DescriptorOD::Merge(const MPEG4DescriptorOD& other) {
  for (size_t i = 0; i < other.esDescriptors.size(); ++i) {
    const MPEG4DescriptorES& e = other.esDescriptors[i];
    // Overwrites in place, keeping the position in the list: ids 1, 2 merged with 2, 3 become 1,
    // the new 2, and 3.
    if (MPEG4DescriptorES* mine = esDescriptors.Find(e.ES_ID)) *mine = e;
    else OnES(e);
  }
}

bool MPEG4DescriptorIOD::Parse(const uint8_t* d, uint32_t size, uint32_t* taken, uint32_t depth) {
  Reset();
  const uint32_t n = Span(d, size, kTag, taken);
  // The 13 bytes are the outer tag and length, two label bytes, the inner tag 0x02 and its length,
  // two bytes of id and flags, and five profile levels.
  if (n < 13 || d[4] != 0x02) return false;
  Scope_of_IOD_label = d[2];
  IOD_label = d[3];
  id = uint8_t(((d[6] & 0x3F) << 2) | (d[7] >> 6));
  URL_Flag = (d[7] >> 5) & 1;
  includeInlineProfileLevelFlag = (d[7] >> 4) & 1;
  ODProfileLevelIndication = d[8];
  sceneProfileLevelIndication = d[9];
  audioProfileLevelIndication = d[10];
  visualProfileLevelIndication = d[11];
  graphicsProfileLevelIndication = d[12];
  // Reset() only drops the validity, so without this a reused object would add the new ES
  // descriptors to the old ones.
  esDescriptors.Clear();
  if (n > 13) ParseDescriptors(d + 13, n - 13, depth);
  valid = 1;
  return true;
}

bool MPEG4DescriptorIOD::Write(SPL::BitstreamWriter& w) const {
  return Sized(w, kTag, [&] {
    int s = w.PutByte(Scope_of_IOD_label);
    s |= w.PutByte(IOD_label);
    // The inner size byte is filled in before the outer one, which counts it. Without ES
    // descriptors the inner body is 7 bytes and the outer 2 + 2 + 7 = 11, in all the 13 bytes
    // Parse requires.
    return Sized(w, 0x02, [&] {
             s |= w.PutBits(id, 10);
             s |= w.PutBits(URL_Flag ? 1 : 0, 1);
             s |= w.PutBits(includeInlineProfileLevelFlag ? 1 : 0, 1);
             s |= w.PutBits(0xF, 4);
             const uint8_t levels[5] = {ODProfileLevelIndication, sceneProfileLevelIndication,
                                        audioProfileLevelIndication, visualProfileLevelIndication,
                                        graphicsProfileLevelIndication};
             s |= w.PutBytes(levels, 5);
             return esDescriptors.Write(w) && s == 0;
           }) &&
           s == 0;
  });
}

bool MPEG4HdrSyncLayer::ParseWithConfig(const uint8_t* d, uint32_t size, const MPEG4DescriptorSLConfig& c) {
  Reset();
  if (!d) return false;
  SPL::BitstreamReader r;
  r.Init(d, size);
  if (c.useAccessUnitStartFlag) accessUnitStartFlag = uint8_t(r.Read(1));
  if (c.useAccessUnitEndFlag) accessUnitEndFlag = uint8_t(r.Read(1));
  if (c.OCRLength > 0) OCRflag = uint8_t(r.Read(1));
  if (c.useIdleFlag) idleFlag = uint8_t(r.Read(1));
  if (c.usePaddingFlag) paddingFlag = uint8_t(r.Read(1));
  if (paddingFlag) paddingBits = uint8_t(r.Read(3));
  // An idle packet, or one with the padding flag and zero padding bits, ends its header here;
  // reading on would take payload bits for header fields.
  if (!idleFlag && !(paddingFlag && paddingBits == 0)) {
    if (c.packetSeqNumLength > 0) packetSequenceNumber = uint16_t(ReadWide(r, c.packetSeqNumLength));
    if (c.degradationPriorityLength > 0) {
      DegPrioflag = uint8_t(r.Read(1));
      if (DegPrioflag) degradationPriority = uint16_t(r.Read(c.degradationPriorityLength));
    }
    if (OCRflag) objectClockReference = ReadWide(r, c.OCRLength);
    // Sequence number, time stamps, length and bitrate come only with the start of an access unit.
    // The flags are all read before the values they announce, so this order must match the bit
    // layout.
    if (accessUnitStartFlag) {
      if (c.useRandomAccessPointFlag) randomAccessPointFlag = uint8_t(r.Read(1));
      if (c.AU_seqNumLength > 0) AU_sequenceNumber = uint16_t(ReadWide(r, c.AU_seqNumLength));
      if (c.useTimeStampsFlag) {
        decodingTimeStampFlag = uint8_t(r.Read(1));
        compositionTimeStampFlag = uint8_t(r.Read(1));
      }
      if (c.instantBitrateLength > 0) instantBitrateFlag = uint8_t(r.Read(1));
      if (decodingTimeStampFlag) decodingTimeStamp = ReadWide(r, c.timeStampLength);
      if (compositionTimeStampFlag) compositionTimeStamp = ReadWide(r, c.timeStampLength);
      if (c.AU_Length > 0) accessUnitLength = uint8_t(ReadWide(r, c.AU_Length));
      if (instantBitrateFlag) instantBitrate = uint32_t(ReadWide(r, c.instantBitrateLength));
    }
  }
  if (r.HasRunOut()) return false;
  // The payload starts on the next whole byte: two access-unit flags, two stamp flags and one
  // 33-bit stamp make 37 bits, and (37 + 7) / 8 gives 5.
  headerSize = uint32_t((r.GetBitsConsumed() + 7) / 8);
  valid = 1;
  return true;
}

}  // namespace SPL_MPEG4
