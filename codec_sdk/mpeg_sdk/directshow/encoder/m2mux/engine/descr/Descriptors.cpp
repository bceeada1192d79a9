/*
 * Turns descriptor objects into the bytes of descriptor loops. Descriptors and subdescriptors
 * write into fixed arrays of their own and CDescriptorList copies from them, so a descriptor must
 * have its bytes ready before Add, and the list is serialised after its last Add. The DMB side
 * stands apart: Setup makes a generator and reference-counted SL entries, and Generate writes the
 * IOD on request.
 */
#include "Descriptors.h"

#include <cmath>
#include <cstring>
#include <new>

namespace NS_DESCR {

// Profiles 0 and 1 halve the level, so profile 1 with level 4 gives 0x53; an unlisted profile
// gives 0.
uint8_t CVC1_SD_profile_level::ProfileLevel(int profile, int level) {
  switch (profile) {
    case 0: return uint8_t(0x11 + (level >> 1));
    case 1: return uint8_t(0x51 + (level >> 1));
    // The mask wraps the negative difference: level 0 gives -111, kept as 0x91, and level 3 gives
    // 0x94.
    case 3: return uint8_t((level - 111) & 0xFF);
    default: return 0;
  }
}

void CVC1_SD_profile_level::Serialise() {
  Begin();
  writer.PutByte(tag);
  writer.PutByte(value);
  End();
}

void CVC1_SD_buffer_size::Serialise() {
  Begin();
  writer.PutByte(tag);
  // The upper four bits are ones, so an exponent of 5 makes the byte 0xF5.
  writer.PutBits(0xF, 4);
  writer.PutBits(exponent, 4);
  writer.PutWord16(size);
  End();
}

void CDescriptorBase::Serialise() {
  writer.Init(bytes, kCapacity);
  writer.PutByte(tag);
  writer.PutByte(length);
  WriteContents(writer);
  // The size comes from length, not from the writer's position, so WriteContents must write
  // exactly length bytes.
  serialisedSize = uint8_t(length + 2);
}

CRegistration_descriptor::CRegistration_descriptor(uint8_t t, const char formatIdentifier[4]) : CDescriptorBase(t, 4) {
  std::memcpy(format, formatIdentifier, 4);
}

bool CRegistration_descriptor::AddSubdescriptor(std::unique_ptr<CSubdescriptorBase> sub) {
  if (!sub) return false;
  // Count() is 0 until the subdescriptor is serialised, so this has to precede the size check.
  sub->Serialise();
  if (length + 2u + sub->Count() > kCapacity) return false;
  length = uint8_t(length + sub->Count());
  subs.push_back(std::move(sub));
  return true;
}

void CRegistration_descriptor::WriteContents(SPL::BitstreamWriter& w) {
  w.PutBytes(format, 4);
  for (auto& s : subs) w.PutBytes(s->Bytes(), s->Count());
}

void CHDMV_CC_Descriptor::WriteContents(SPL::BitstreamWriter& w) {
  w.PutByte(0x0F);
  w.PutByte(0xFF);
}

uint32_t CPartial_transport_stream_descriptor::PeakRate(double t) {
  // Written as a negation so that NaN also gives 0.
  if (!(t > 0)) return 0;
  // A packet has 1504 bits and a unit is 400 bit/s: t = 1504 means 27 Mbit/s, hence 67500. The cap
  // below is the largest value the 22-bit field holds.
  const double rate = std::trunc(1504.0 * 27000000.0 / (400.0 * t));
  return rate >= 0x3FFFFF ? 0x3FFFFF : uint32_t(rate);
}

// The fields add up to 64 bits, matching the length of 8 given to the constructor.
void CPartial_transport_stream_descriptor::WriteContents(SPL::BitstreamWriter& w) {
  w.PutBits(3, 2);
  w.PutBits(peakRate, 22);
  w.PutBits(3, 2);
  w.PutBits(0x3FFFFF, 22);
  w.PutBits(3, 2);
  w.PutBits(0x3FFF, 14);
}

bool CRaw_descriptor::Assign(const uint8_t* data, uint32_t count) {
  if (!data || count > kMaxBytes) return false;
  std::memcpy(bytes, data, count);
  tag = count > 0 ? data[0] : 0;
  length = count > 1 ? data[1] : 0;
  // The size follows count, not the length byte in the data. Serialise does nothing here, so the
  // bytes are ready for a list at once.
  serialisedSize = uint8_t(count);
  return true;
}

bool CDescriptorList::Add(const CDescriptorBase& d) {
  // A descriptor not yet serialised has size 0 and would add an empty member.
  if (total + d.SerialisedSize() > kCapacity) return false;
  members.emplace_back(d.Bytes(), d.Bytes() + d.SerialisedSize());
  total += d.SerialisedSize();
  return true;
}

void CDescriptorList::Serialise() {
  bytes.clear();
  bytes.reserve(total);
  for (auto& m : members) bytes.insert(bytes.end(), m.begin(), m.end());
}

void CDescriptorList::Clear() {
  members.clear();
  bytes.clear();
  total = 0;
}

// ES id 0x0011 gives the bytes 1E 02 00 11, high byte first, which ESID() reads back.
CSLDesc::CSLDesc(uint16_t esId, uint16_t p) : CUnknown("SLDesc", nullptr), bytes{0x1E, 2, uint8_t(esId >> 8), uint8_t(esId)}, pid(p) {}

MPEG4DescriptorGenerator::MPEG4DescriptorGenerator() {
  iod.Scope_of_IOD_label = 0x11;
  iod.IOD_label = 0;
  iod.id = 1;
  iod.URL_Flag = 0;
  iod.includeInlineProfileLevelFlag = 0;
  iod.ODProfileLevelIndication = 0x01;
  iod.sceneProfileLevelIndication = 0x0C;
  iod.audioProfileLevelIndication = 0x23;
  iod.visualProfileLevelIndication = 0x41;
  iod.graphicsProfileLevelIndication = 0x04;
  iod.valid = 1;
  struct Row {
    uint16_t esId;
    uint8_t objectType, streamType;
    uint32_t bufferSize;
  };
  for (const Row& r : {Row{1, 0x01, 0x01, 250}, Row{2, 0x02, 0x03, 22}}) {
    SPL_MPEG4::MPEG4DescriptorES es;
    es.ES_ID = r.esId;
    es.decoderConfig.objectTypeIndication = r.objectType;
    es.decoderConfig.streamType = r.streamType;
    es.decoderConfig.bufferSizeDB = r.bufferSize;
    es.decoderConfig.valid = 1;
    es.valid = 1;
    SPL_MPEG4::MPEG4DescriptorSLConfig& sl = es.slConfig;
    sl.predefined = 0;
    sl.useAccessUnitStartFlag = sl.useAccessUnitEndFlag = sl.useTimeStampsFlag = sl.useIdleFlag = 1;
    sl.timeStampResolution = sl.OCRResolution = 90000;
    sl.timeStampLength = sl.OCRLength = 33;
    sl.valid = 1;
    iod.esDescriptors.Append(es);
  }
}

uint32_t MPEG4DescriptorGenerator::Generate() {
  SPL::BitstreamWriter w;
  w.Init(buffer, kCapacity);
  // A failed write sets the length to 0, so the length of an earlier result is not reported again.
  length = iod.Write(w) && w.GetPosition() <= kCapacity ? w.GetPosition() : 0;
  return length;
}

bool CDMBContext::AddEntry(uint16_t esId, uint16_t pid) {
  CSLDesc* d = new (std::nothrow) CSLDesc(esId, pid);
  if (!d) return false;
  // This is the reference that Clear releases.
  d->NonDelegatingAddRef();
  entries.push_back(d);
  return true;
}

bool CDMBContext::Setup(const std::vector<Stream>& streams) {
  // A fresh generator restarts the ids, so the first AAC stream gets 101 and the first H264 stream
  // 201, after the two fixed entries.
  Clear();
  generator.reset(new (std::nothrow) MPEG4DescriptorGenerator);
  bool ok = generator && AddEntry(0x0011, 0x0111) && AddEntry(0x0012, 0x0112);
  for (const Stream& s : streams) {
    if (!ok) break;
    if (s.streamType == 11)
      ok = AddEntry(generator->NextAACESID(), s.pid);
    else if (s.streamType == 10)
      ok = AddEntry(generator->NextH264ESID(), s.pid);
    else if (s.streamType != 0)
      ok = false;
  }
  // A partial set is dropped whole, generator included, so Generator() may be used only after
  // success.
  if (!ok) Clear();
  return ok;
}

void CDMBContext::Clear() {
  for (CSLDesc* d : entries) d->NonDelegatingRelease();
  entries.clear();
  generator.reset();
}

}  // namespace NS_DESCR
