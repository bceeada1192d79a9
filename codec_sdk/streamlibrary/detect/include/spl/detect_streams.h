// Elementary-stream detection: a container stream's payload is gathered, the probes that fit
// the stream's expected kind run over it, and the result is announced through one
// notification per format. Private stream 1 gets one sub-stream detector per sub-stream id
// (AC-3, LPCM, subpicture).
#pragma once

#include <cstdint>
#include <map>

#include "spl/buffers.h"
#include "spl/descriptors.h"
#include "spl/stream_id.h"

namespace SPL {

// Expected and detected kinds.
enum E_StreamKind : int32_t {
  KIND_UNKNOWN = 0,
  KIND_VIDEO = 1,
  KIND_MPEG_AUDIO = 2,
  KIND_AC3 = 3,
  KIND_AAC_ADTS = 4,
  KIND_AAC_LATM = 5,
  KIND_PRIVATE_STREAM_1 = 6,
  KIND_PRIVATE_STREAM_2 = 7,
  KIND_PADDING = 8,
  KIND_MPEG4_VISUAL = 9,
  KIND_H264 = 10,
  KIND_AES3 = 13,
  KIND_SUBPICTURE = 14,
  KIND_KNOWN_TO_CONTAINER = 16,
  KIND_VC1 = 17,
};

class DetectStreams;

class DetectStreamsSub {
 public:
  enum { TYPE_NONE = 0, TYPE_AC3 = 1, TYPE_LPCM = 2, TYPE_SUBPICTURE = 3 };
  enum { RANGE_AC3_DTS = 1, RANGE_LPCM = 2, RANGE_SUBPICTURE = 3 };

  DetectStreamsSub(DetectStreams* owner, const StreamID& id, int32_t rangeType);
  virtual ~DetectStreamsSub() = default;
  DetectStreamsSub(const DetectStreamsSub&) = delete;
  DetectStreamsSub& operator=(const DetectStreamsSub&) = delete;

  // A packet start's block begins with the sub-stream id byte.
  void AddData(const uint8_t* data, uint32_t size, uint8_t packetStart);
  // Runs the AC-3 probe over the gathered bytes of a still unknown AC-3/DTS sub-stream.
  void CheckSub();

  int32_t GetDetectedType() const { return detectedType; }
  int32_t GetRangeType() const { return rangeType; }
  const StreamID& GetStreamID() const { return streamID; }
  const SPL_AC3::AC3StreamDescriptor& GetAC3() const { return ac3; }
  const SPL_LPCM::LPCMStreamDescriptor& GetLPCM() const { return lpcm; }

 private:
  DetectStreams* owner;
  StreamID streamID;
  int32_t detectedType = TYPE_NONE;
  int32_t rangeType;
  SPL_AC3::AC3StreamDescriptor ac3;
  SPL_LPCM::LPCMStreamDescriptor lpcm;
  BufferSequential buffer;
};

class DetectStreams {
 public:
  static constexpr uint32_t kBufferSize = 131071;
  static constexpr uint32_t kAudioBufferSize = 32767;

  DetectStreams(const StreamID& id, int32_t expectedKind);
  virtual ~DetectStreams();
  DetectStreams(const DetectStreams&) = delete;
  DetectStreams& operator=(const DetectStreams&) = delete;

  // The next payload block; `packetStart` for the first block of a packet.
  void AddData(const uint8_t* data, uint32_t size, uint8_t packetStart);
  // Runs the probes while the kind is unknown; whether it is known (for private stream 1:
  // whether every sub-stream seen so far is recognised). `force` is for the owner.
  virtual bool CheckDetected(uint8_t force);

  // Notifications: empty here, replaced by the owner.
  virtual void OnMPEGVideo(SPL_VES::VESStreamDetector*) {}
  virtual void OnMPEGAudio(SPL_AES::AESStreamDescriptor*) {}
  virtual void OnAAC(SPL_AAC::AACStreamDescriptor*) {}
  virtual void OnAES3(SPL_AES3::AES3StreamDescriptor*) {}
  virtual void OnSubStreamAC3(SPL_AC3::AC3StreamDescriptor*, const StreamID&) {}
  virtual void OnAC3(SPL_AC3::AC3StreamDescriptor*) {}
  virtual void OnSubStreamLPCM(SPL_LPCM::LPCMStreamDescriptor*, const StreamID&) {}
  virtual void OnH264(SPL_H264::H264StreamDescriptor*) {}
  virtual void OnMPEG4(SPL_MPEG4::MPEG4StreamDescriptor*) {}
  virtual void OnVC1(SPL_VC1::VC1StreamDescriptor*) {}
  virtual void OnSubpicture(SPL_SUBP::SUBPStreamDescriptor*, const StreamID&) {}
  virtual void OnKnownKind() {}
  virtual void OnPrivateStream2() {}

  int32_t GetDetectedKind() const { return detectedKind; }
  int32_t GetExpectedKind() const { return expectedKind; }
  const StreamID& GetStreamID() const { return streamID; }
  // The accumulator: its capacity (the most it gathers) and its bytes; its memory grows with
  // what it holds.
  uint32_t GetCapacity() const { return capacity; }
  const BufferSequential& GetBuffer() const { return buffer; }
  const std::map<uint8_t, DetectStreamsSub*>& GetSubStreams() const { return subStreams; }

  SPL_VES::VESStreamDetector& GetVES() { return ves; }
  SPL_AES::AESStreamDescriptor& GetAES() { return aes; }
  SPL_AAC::AACStreamDescriptor& GetAAC() { return aac; }
  SPL_AC3::AC3StreamDescriptor& GetAC3() { return ac3; }
  SPL_H264::H264StreamDescriptor& GetH264() { return h264; }
  SPL_MPEG4::MPEG4StreamDescriptor& GetMPEG4() { return mpeg4; }
  SPL_SUBP::SUBPStreamDescriptor& GetSUBP() { return subp; }
  SPL_AES3::AES3StreamDescriptor& GetAES3() { return aes3; }
  SPL_VC1::VC1StreamDescriptor& GetVC1() { return vc1; }

 private:
  friend class DetectStreamsSub;
  void RunProbes();
  // Drops the gathered bytes before the earliest of the positions (each may be null).
  void Trim(std::initializer_list<const uint8_t*> positions);

  StreamID streamID;
  BufferSequential buffer;
  uint32_t capacity = kBufferSize;
  int32_t detectedKind = KIND_UNKNOWN;
  int32_t expectedKind;
  SPL_VES::VESStreamDetector ves;
  SPL_AES::AESStreamDescriptor aes;
  SPL_AAC::AACStreamDescriptor aac;
  SPL_AC3::AC3StreamDescriptor ac3;
  SPL_H264::H264StreamDescriptor h264;
  SPL_MPEG4::MPEG4StreamDescriptor mpeg4;
  SPL_SUBP::SUBPStreamDescriptor subp;
  SPL_AES3::AES3StreamDescriptor aes3;
  SPL_VC1::VC1StreamDescriptor vc1;
  uint8_t currentSubId = 0xFF;
  std::map<uint8_t, DetectStreamsSub*> subStreams;
  // Changes of the gathered bytes, and their count when the probes last ran on them.
  uint64_t changes = 0, probed = ~uint64_t(0);
};

}  // namespace SPL
