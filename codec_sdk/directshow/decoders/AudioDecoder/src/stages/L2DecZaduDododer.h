// The MPEG audio decoder wrapper: the library's stream object (zandumpgadec, through its
// exported interface), whether decoding has started, and the header record it found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpgadec.h"

class L2DecZaduDododer {
 public:
  L2DecZaduDododer() = default;
  ~L2DecZaduDododer() { Release(); }
  L2DecZaduDododer(const L2DecZaduDododer&) = delete;
  L2DecZaduDododer& operator=(const L2DecZaduDododer&) = delete;

  // Opens the library's decoder and resets it; false when the library gives no object.
  bool Create();
  void Release();
  bool Exists() const { return stream_ != nullptr; }
  // An input discontinuity: the library's reset; the next feed searches a header again.
  void Reset();
  bool Started() const { return started_; }

  // Header search over the data: true (header record copied) when a header was found.
  bool Search(const uint8_t* data, size_t size);
  // Switches the library to decoding; the data of the search is then fed again.
  void Start();
  // Feeds while input remains and the output has room; stops when a call takes and writes
  // nothing. Returns the bytes written into `out`; *consumed the input bytes taken.
  size_t Decode(const uint8_t* data, size_t size, uint8_t* out, size_t cap, size_t* consumed);
  // End of the data: flushes until the output is full or a flush writes nothing (the
  // library holds no more). Returns the bytes written into `out`.
  size_t Flush(uint8_t* out, size_t cap);

  const mpegin_audio_header& Header() const { return header_; }

 private:
  bufstream* stream_ = nullptr;
  bool started_ = false;
  // One feed (null data: a flush) into out[0, cap); returns the bytes accepted and adds
  // the bytes written to *written.
  uint32_t Feed(const uint8_t* data, size_t size, uint8_t* out, size_t cap, size_t* written);
  void ForgetRequest();

  mpegin_audio_header header_{};
  audio_sample_request request_{};
};
