// The playing time of an MPEG audio elementary-stream file (MP1, MP2, MP3) from its frame
// headers alone: nothing is decoded and nothing is copied (the file is read through a
// read-only mapping).
#pragma once

#include <cstdint>

#include "com/types.h"

// The 32-bit frame header, its thirteen fields as unsigned numbers (big-endian word: bit 31
// is the first bit of the first byte).
struct MPEGAudioHeader {
  uint32_t sync = 0, version = 0, layer = 0, protection = 0, bitrateIndex = 0, sampleRateIndex = 0, padding = 0,
           privateBit = 0, channelMode = 0, modeExtension = 0, copyright = 0, original = 0, emphasis = 0;

  void Parse(uint32_t word);
  // Eleven sync bits, a known version and layer, a bit-rate index other than 0 (free format)
  // and 15, a sample-rate index other than 3 and an emphasis other than 2.
  bool IsValid() const;
  int32_t GetSampleRate() const;     // Hz; 0 for the reserved codes
  uint32_t GetBitrate() const;       // bits per second; 0 for free format and reserved codes
  int32_t GetSamplesPerFrame() const;  // 384 (Layer I), 1152 (Layer II), 1152 or 576 (Layer III)
  int32_t GetFrameLength() const;    // bytes, padding slot included; 0 when the rates are unknown
};

// What one scan found: the frames counted (a leading Xing, Info or VBRI frame not among
// them), the locked sample rate and samples per frame, and whether the lock was reached
// (twenty agreeing headers since the last change).
struct MPEGAudioScan {
  uint64_t frames = 0;
  int32_t sampleRate = 0;
  int32_t samplesPerFrame = 0;
  bool locked = false;
  // Seconds, or 0.0 when no steady frame sequence was found.
  float Seconds() const;
};

// The scan over bytes in memory (a leading ID3v2 tag is passed over by its size).
MPEGAudioScan ScanMPEGAudioData(const uint8_t* data, uint64_t size);

// The playing time in seconds of the file `path` (the caller keeps the string); 0.0 when no
// steady frame sequence was found, -1.0 when the file cannot be opened (reported as the
// assertion "fileH != INVALID_HANDLE_VALUE") or mapped.
float ScanMPEGAudioFile(BSTR path);
