/*
 * Decodes the fixed-layout headers of uncompressed audio (LPCM, AES3 and WAV) into fields, and
 * raises an event for each LPCM packet start whose header parses. The header parsers clear the
 * object first and set valid last, so after a failure some fields may be filled while valid is not
 * set. LPCMStream::Process builds header and event on its own stack and passes them to OnLPCMHdr.
 */
#include "spl/pcm.h"

#include <cstring>

#include "spl/bitstream.h"

namespace SPL_LPCM {

bool LPCMHdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!data || size < kSize) return false;
  SPL::BitstreamReader r;
  r.Init(data, kSize);
  numberOfFrameHeaders = uint8_t(r.Read(8));
  firstAccessUnitPointer = uint16_t(r.Read(16));
  emphasis = uint8_t(r.Read(1));
  mute = uint8_t(r.Read(1));
  // The fields read so far stay filled, but valid is not set.
  if (r.ReadFlag()) return false;
  frameNumber = uint8_t(r.Read(5));
  quantizationWordLength = uint8_t(r.Read(2));
  samplingFrequency = uint8_t(r.Read(2));
  r.Skip(1);
  numberOfChannelsMinus1 = uint8_t(r.Read(3));
  dynamicRangeControl = uint8_t(r.Read(8));
  static const uint32_t kRates[4] = {48000, 96000, 44100, 32000};
  static const uint32_t kBits[4] = {16, 20, 24, 24};
  channels = uint8_t(numberOfChannelsMinus1 + 1);
  // Both codes are two bits wide, so they cannot index past the four entries.
  samplingRate = kRates[samplingFrequency];
  bitsPerSample = kBits[quantizationWordLength];
  // In units of 100 ns, 1/600 s is 16666 rounded down; four frame headers give 66664, about 6.7
  // ms.
  duration = uint32_t(numberOfFrameHeaders) * 16666u;
  valid = 1;
  return true;
}

bool LPCMHdr::ParseStreamHeader(const uint8_t* data, uint32_t size) {
  *this = LPCMHdr();
  if (!data || size < kStreamHeaderSize || std::memcmp(data, "LPCM", 4) != 0) return false;
  // For example 0x45 has bit 0 set for 96 kHz, 1 in bits 2-4 for two channels and 2 in bits 5-6
  // for 16 + 4 * 2 = 24 bits.
  const uint8_t b = data[4];
  quantizationWordLength = uint8_t((b >> 5) & 3);
  if (quantizationWordLength == 3) return false;
  samplingFrequency = uint8_t(b & 1);
  emphasis = uint8_t((b >> 1) & 1);
  numberOfChannelsMinus1 = uint8_t((b >> 2) & 7);
  mute = uint8_t(b >> 7);
  dynamicRangeControl = data[5];
  channels = uint8_t(numberOfChannelsMinus1 + 1);
  samplingRate = samplingFrequency ? 96000 : 48000;
  bitsPerSample = 16u + 4u * quantizationWordLength;
  valid = 1;
  return true;
}

bool LPCMStream::OnLPCMHdr(SPL::BaseEvent* event, SPL::ConsumeResult*) {
  Signal(LPCM_HEADER, event);
  return true;
}

bool LPCMStream::OnEvent(SPL::BaseEvent* event, SPL::ConsumeResult* result) {
  auto* e = SPL::EventAs<LPCMHdr>(event);
  if (!e || !e->header) return false;
  return OnLPCMHdr(event, result);
}

bool LPCMStream::Process(int64_t position, const uint8_t* data, uint32_t size, uint8_t firstEventFlag,
                         uint8_t packetStart) {
  // Seven bytes at least: the sub-stream id, which the header parser must not see, and the six of
  // the header.
  if (!packetStart || !data || size < 1 + LPCMHdr::kSize) return false;
  LPCMHdr header;
  if (!header.Parse(data + 1, size - 1)) return false;
  SPL::BaseEventParser<LPCMHdr> raised;
  // The event covers the whole block, id included. It points at locals, so a consumer must copy
  // what it wants to keep before the notification returns.
  raised.Set(&header, position, data, size, firstEventFlag);
  SPL::ConsumeResult result;
  OnLPCMHdr(&raised, &result);
  event = nullptr;  // the event lived only for the notification
  return true;
}

}  // namespace SPL_LPCM

namespace SPL_AES3 {

bool AES3Hdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!data || size < kSize) return false;
  SPL::BitstreamReader r;
  r.Init(data, kSize);
  audio_packet_size = uint16_t(r.Read(16));
  number_channels = uint8_t(r.Read(2));
  channel_identification = uint8_t(r.Read(8));
  bits_per_sample = uint8_t(r.Read(2));
  alignment_bits = uint8_t(r.Read(4));
  if (alignment_bits != 0) return false;
  // Code 0 means two channels and code 3 eight; sample-size codes 0, 1 and 2 below give 16, 20 and
  // 24 bits.
  channels = uint8_t(2 + 2 * number_channels);
  if (bits_per_sample == 3) return false;
  bitsPerSample = uint8_t(16 + 4 * bits_per_sample);
  valid = 1;
  return true;
}

bool AES3Hdr::IsChanged(const AES3Hdr& other) const {
  // Two invalid headers also count as changed, so a first valid header compared with an empty one
  // is reported.
  if (!IsValid() || !other.IsValid()) return true;
  // A new packet size or channel identification alone is no change of format.
  return number_channels != other.number_channels || bits_per_sample != other.bits_per_sample;
}

}  // namespace SPL_AES3

bool WAVHdr::Parse(const uint8_t* d, uint32_t size) {
  Reset();
  if (!d || size < kSize) return false;
  // The data tag at 36 implies a 16-byte format chunk (12 + 8 + 16), so a file with a longer one
  // or another chunk in between is refused.
  if (std::memcmp(d, "RIFF", 4) || std::memcmp(d + 8, "WAVE", 4) || std::memcmp(d + 12, "fmt ", 4) ||
      std::memcmp(d + 36, "data", 4))
    return false;
  // WAV numbers are little-endian: bytes 0x44 0xAC give 0xAC44, which is 44100.
  auto le16 = [&](uint32_t i) { return uint16_t(d[i] | d[i + 1] << 8); };
  auto le32 = [&](uint32_t i) { return uint32_t(le16(i)) | uint32_t(le16(i + 2)) << 16; };
  channels = le16(22);
  samplingRate = le32(24);
  byteRate = le32(28);
  bitsPerSample = le16(34);
  dataSize = le32(40);
  valid = 1;
  return true;
}
