/*
 * Turns a tag 5 descriptor into one of three configurations and back. Parse checks the framing,
 * clears all three, then fills the one chosen by stream and object type; Write puts out those that
 * are filled and patches the length in afterwards. BaseConfig owns a heap copy of bytes, used by
 * the raw configuration and by the AVC one for its trailer, while the audio one keeps its bytes in
 * a fixed array.
 */
#include "spl/mpeg4_dsi.h"

#include <cstring>
#include <new>

#include "spl/aac_latm.h"

namespace SPL_MPEG4 {

using DSI = MPEG4DescriptorDecoderSpecificInfo;

DSI::BaseConfig& DSI::BaseConfig::operator=(const BaseConfig& other) {
  // SetBytes frees the old array before it copies, so self-assignment would read freed memory. The
  // copy constructor comes through here too and relies on bytes starting as null.
  if (this == &other) return *this;
  valid = other.valid;
  SetBytes(other.bytes, other.length);
  return *this;
}

bool DSI::BaseConfig::SetBytes(const uint8_t* data, uint32_t size) {
  delete[] bytes;
  bytes = nullptr;
  length = 0;
  // Null or empty input counts as success with nothing kept; Clear uses this to free the array.
  if (!data || size == 0) return true;
  bytes = new (std::nothrow) uint8_t[size];
  if (!bytes) return false;
  std::memcpy(bytes, data, size);
  length = size;
  return true;
}

void DSI::BaseConfig::Clear() {
  SetBytes(nullptr, 0);
  valid = 0;
}

uint32_t DSI::MPEG4ConfigAudioSpecific::Parse(const uint8_t* data, uint32_t size) {
  valid = 0;
  configLength = 0;
  if (!data || size < 2) return 0;
  SPL::BitstreamReader r;
  r.Init(data, size);
  audioObjectType = uint8_t(r.Read(5));
  samplingFrequencyIndex = uint8_t(r.Read(4));
  // With index 15 the fields take 5 + 4 + 24 + 4 = 37 bits, so five bytes are needed and the
  // HasRunOut test below turns shorter input down.
  samplingFrequency = samplingFrequencyIndex == 15
                          ? r.Read(24)
                          : SPL_AAC::AACAudioSpecificConfig::SamplingFrequencyFromIndex(samplingFrequencyIndex);
  channelConfiguration = uint8_t(r.Read(4));
  if (r.HasRunOut()) return 0;
  configLength = size < kMaxBytes ? size : kMaxBytes;
  std::memcpy(config, data, configLength);
  valid = 1;
  return configLength;
}

// Writes the bytes as they were read, so a change to audioObjectType or another parsed field does
// not reach the output.
bool DSI::MPEG4ConfigAudioSpecific::Write(SPL::BitstreamWriter& w) const {
  return w.PutBytes(config, configLength) == 0;
}

bool DSI::MPEG4ConfigAVCSpecific::Parse(const uint8_t* data, uint32_t size) {
  valid = 0;
  numOfSequenceParameterSets = numOfPictureParameterSets = 0;
  trailerOffset = 0;
  for (Entry& e : sequenceParameterSets) e.length = 0;
  for (Entry& e : pictureParameterSets) e.length = 0;
  // The whole record is copied up front because Write later takes the trailer from this copy, not
  // from the caller's buffer.
  if (!SetBytes(data, size) || size < 6) return false;
  configurationVersion = data[0];
  AVCProfileIndication = data[1];
  profile_compatibility = data[2];
  AVCLevelIndication = data[3];
  if ((data[4] & 0xFC) != 0xFC || (data[5] & 0xE0) != 0xE0) return false;
  lengthSizeMinusOne = data[4] & 3;
  // One kind of set: `count` entries from `*pos`; the first three that fit are kept.
  auto readSets = [&](uint32_t count, Entry* table, uint8_t* kept, uint32_t* pos) {
    *kept = 0;
    for (uint32_t n = 0; n < count; ++n) {
      // *pos never exceeds size: it starts at 6 with size at least 6 and moves on just by checked
      // amounts. The unsigned subtractions here therefore cannot wrap.
      if (size - *pos < 2) return false;
      const uint32_t len = uint32_t(data[*pos]) << 8 | data[*pos + 1];
      if (len > size - *pos - 2) return false;
      // Sets that are not kept are still stepped over, so the next length is read from the right
      // place. Kept ones are packed without gaps.
      if (*kept < kMaxSets && len <= kEntryBytes) {
        table[*kept].length = len;
        std::memcpy(table[*kept].data, data + *pos + 2, len);
        ++*kept;
      }
      *pos += 2 + len;
    }
    return true;
  };
  uint32_t pos = 6;
  if (!readSets(data[5] & 0x1F, sequenceParameterSets, &numOfSequenceParameterSets, &pos)) return false;
  if (pos >= size) return false;
  const uint32_t ppsCount = data[pos++];
  if (!readSets(ppsCount, pictureParameterSets, &numOfPictureParameterSets, &pos)) return false;
  // Equals size when nothing follows the last set, and Write then adds no trailer.
  trailerOffset = pos;
  valid = 1;
  return true;
}

bool DSI::MPEG4ConfigAVCSpecific::Write(SPL::BitstreamWriter& w) const {
  int status = 0;
  status |= w.PutByte(configurationVersion);
  status |= w.PutByte(AVCProfileIndication);
  status |= w.PutByte(profile_compatibility);
  status |= w.PutByte(AVCLevelIndication);
  status |= w.PutByte(uint8_t(0xFC | (lengthSizeMinusOne & 3)));
  status |= w.PutByte(uint8_t(0xE0 | (numOfSequenceParameterSets & 0x1F)));
  for (uint32_t i = 0; i < numOfSequenceParameterSets && i < 32; ++i) {
    status |= w.PutWord16(uint16_t(sequenceParameterSets[i].length));
    status |= w.PutBytes(sequenceParameterSets[i].data, sequenceParameterSets[i].length);
  }
  status |= w.PutByte(numOfPictureParameterSets);
  for (uint32_t i = 0; i < numOfPictureParameterSets && i < 32; ++i) {
    status |= w.PutWord16(uint16_t(pictureParameterSets[i].length));
    status |= w.PutBytes(pictureParameterSets[i].data, pictureParameterSets[i].length);
  }
  if (GetBytes() && trailerOffset < GetLength())
    status |= w.PutBytes(GetBytes() + trailerOffset, GetLength() - trailerOffset);
  return status == 0;
}

bool DSI::Parse(const uint8_t* data, uint32_t size, uint32_t* consumed, uint8_t objectTypeIndication,
                uint8_t streamType) {
  if (!data || size < 4 || data[0] != 5) return false;
  const uint32_t length = data[1];
  if (length > size - 2) return false;
  // Set before the configuration is looked at, so a caller can step over a descriptor whose
  // content is bad. Check IsValid on the configuration as well as the result.
  if (consumed) *consumed = length + 2;
  tag = data[0];
  // Write puts out each configuration that is filled, so one left from an earlier Parse would end
  // up in the same descriptor.
  audio.Clear();
  audio.configLength = 0;
  avc.Clear();
  raw.Clear();
  const uint8_t* body = data + 2;
  if (streamType == 5 && objectTypeIndication == 0x40) {
    audio.Parse(body, length);
  } else if (streamType == 4 && objectTypeIndication == 0x21) {
    avc.Parse(body, length);
  } else {
    raw.SetBytes(body, length);
    raw.valid = 1;
  }
  present = 1;
  return true;
}

bool DSI::Write(SPL::BitstreamWriter& w) const {
  const uint32_t start = w.GetPosition();
  int status = w.PutByte(tag);
  // The length is not known yet, so a 0 holds its place. For a two-byte audio configuration
  // written from position 0, end is 4, length 2 goes to position 1, and the position returns to 4
  // for whatever is written next.
  status |= w.PutByte(0);
  bool ok = status == 0;
  if (audio.IsValid()) ok &= audio.Write(w);
  if (avc.IsValid()) ok &= avc.Write(w);
  if (raw.GetLength()) ok &= w.PutBytes(raw.GetBytes(), raw.GetLength()) == 0;
  const uint32_t end = w.GetPosition();
  const uint32_t length = end - start - 2;
  if (length > 255) return false;
  w.SetPosition(start + 1);
  ok &= w.PutByte(uint8_t(length)) == 0;
  w.SetPosition(end);
  return ok;
}

}  // namespace SPL_MPEG4
