// The plain settings blocks the engine reads: the filter's (ConfigBrMux) and each stream's
// (ConfigStream). The filter's and the pins' parameter sets point at these fields; the engine
// reads them directly, without locks, so a change takes effect at the next read.
#pragma once

#include <cstdint>

#include "win32/types.h"

namespace BrMuxer {
enum OutputStreamType : int32_t { kProgramStream = 1, kTransportStream = 2, kTimestampedTransportStream = 3 };
enum PS_Compatibility : int32_t { kCompatibilityNone = 0, kCompatibilityDVD = 1, kCompatibilitySVCD = 2 };
enum DMB_Compatibility : int32_t { kDMBNone = 0, kDMB = 1 };
enum TimingMode : int32_t { kCaptureMode = 0, kReconstructionMode = 1 };
enum PinType : int32_t {
  kFree = 0, kMpeg2Video = 1, kMpeg2Audio = 2, kAC3 = 3, kMpeg4v4 = 5, kMpeg4v5 = 6, kMpeg1Audio = 7,
  kMpeg1Video = 8, kMpeg2Program = 9, kH264Video = 10, kAAC = 11, kH264DedarAdoz = 12, kPCM = 13,
  kMpeg4 = 14, kDVDSubtitles = 15, kPrivateData = 16, kVC1 = 17, kIGPES = 18, kPCROnly = 19,
  kPESMpegAudio = 20, kPESDVDSubtitles = 32, kByteStream = 55,
};
enum FrameRate : int32_t { kRateUnknown = 0, kRate2397, kRate24, kRate25, kRate2997, kRate30, kRate50, kRate5994, kRate60 };
}  // namespace BrMuxer

namespace m2mux {

struct ConfigBrMux {
  int32_t output = BrMuxer::kTransportStream;  // "Output"
  int32_t realOutputBitrate = 0;               // "Real Output Bitrate"
  int32_t compatibility = 0;                   // "Compatibility"
  int32_t dmbCompatibility = 0;                // "DMB Compatibility"
  int32_t transportStreamId = 0;               // "Transport Stream ID"
  int32_t outputBufferSize = 100000;           // "Output Buffer Size(Byte)"
  int64_t muxerTime = 0;                       // "Muxer time"
  int32_t filterState = 0;                     // "Filter State"
  int32_t overheadPercent = 0;                 // "Overhead %"
  int64_t paddingPackets = 0;                  // "Padding, packets"
  int32_t patInterval = 100;                   // working fields: table intervals, ms
  int32_t pmtInterval = 100;
  int32_t pcrInterval = 50;                    // "PCR Interval (ms)"
  int32_t requiredBitrate = 0;                 // "Required Bitrate, bit/s"
  int32_t createPinsAutomatically = 1;         // "Need To Create Pins Automatically"
  int32_t usePadding = 0;                      // "Use Padding"
  int32_t tsPacketsToDeliver = 5;              // "Number of TS Packets to Deliver"
  int32_t timingMode = 0;                      // "Timing Mode"
  int32_t initialDataWaiting = 500;            // "Initial data waiting mode"
  int32_t allowMissingInputs = 0;              // "Allow missing Input Streams"
};

struct ConfigStream {
  int32_t initialTimeShift = 0;   // "Initial time shift(ms)"
  int32_t pesPacketSize = 0;      // "PES packet size in Bytes"
  int32_t frequency = 0;          // "Frequency (Hz)"
  int32_t putPCR = 1;             // "Put PCR"
  int32_t announcedBitrate = 0;   // "Announced Bitrate"
  int32_t realBitrate = 0;        // "Real Bitrate"
  int32_t correctBitrate = 0;     // "Correct Bitrate"
  int32_t correctEBSize = 0;      // "Correct EB size"
  int32_t streamId = 0;           // "Stream ID": the PID in transport output
  int32_t pmtStreamType = 0;      // the PMT's stream_type byte
  int32_t pesId = 0;              // "Stream PES ID"
  int32_t subId = 0;              // "Stream Sub ID"
  int32_t streamType = 0;         // "Stream Type" (BrMuxer::PinType)
  int32_t announcedFrameRate = 0; // "Announced frame rate"
  int32_t unitsPerSecond = 0;
  int32_t inputBufferSize = 4194304;  // "Input Buffer Size(Byte)"
  int32_t paddingInSmallPackets = 0;  // "Padding in small packets"
  const char16_t* streamName = nullptr;  // "Stream Name"
  int32_t isConnected = 0;        // "Is Connected"
  int64_t currentPinPTS = 0;      // "Current Pin PTS"
  int32_t autoCreated = 0;        // "Auto created"
  int32_t streamEnded = 0;
  int32_t streamNumber = 0;       // "Stream Number"
  int32_t changingType = 0;       // "Changing Type"
  void* mediaType = nullptr;      // "mediatype filled internally" (owned by the pin)
  int32_t dvdLpcmInput = 0;       // PCM that arrives as DVD LPCM (big-endian already)
  int32_t esInfoLength = 0;       // bytes at esInfo
  const uint8_t* esInfo = nullptr;  // the stream's PMT descriptors (the pin's list)
  // The parameters' own fields of "ES Info Length" and "Pointer to ES info": the pin takes
  // the pair at once, so these stay 0 (nothing of it is persisted).
  int32_t esInfoLengthParam = 0;
  unsigned char* esInfoParam = nullptr;
};

// Stream classes by stream type, as the schedulers test them.
inline bool IsVideoClass(int32_t t) {
  return t == 1 || t == 5 || t == 6 || t == 8 || t == 10 || t == 12 || t == 14 || t == 17;
}
inline bool IsAudioClass(int32_t t) { return t == 2 || t == 3 || t == 7 || t == 11 || t == 20; }
inline bool IsPrivateClass(int32_t t) { return t == 13 || t == 16 || t == 55; }
inline bool IsSubtitleClass(int32_t t) { return t == 15 || t == 32; }

}  // namespace m2mux
