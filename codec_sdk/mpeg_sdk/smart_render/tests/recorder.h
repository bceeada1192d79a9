// A recording table of the wrapper's encoder, audio and reader calls, with a scripted source:
// frames of given picture types, broken and padding marks and coded sizes. Each call is kept as
// a short line, so tests compare whole call sequences:
//   "seek 5 decode"        a seek of source frame 5 with the decode flag ("locate" without)
//   "coded 5 0x80000010"   a coded frame handed over (the frame the bytes came from, control word)
//   "picture S5 0x0"       a picture encoded: S<n> decoded source frame n, R<n> rendered frame n,
//                          with its PutFrame flags; " new-gop" when a new-GOP record came with it
//   "done 0", "open", "close", "init 0x10000000", "free"
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sr_wrapper.h"

namespace sr_test {

struct ScriptFrame {
  int32_t type = 1;  // 1 I, 2 P, 3 B
  bool broken = false;
  bool padding = false;
  uint32_t size = 64;  // coded bytes
};

// Picture types from a display-order pattern such as "IBBPBBP" (repeated to `count` frames).
std::vector<ScriptFrame> frames_of(const std::string& pattern, int32_t count = 0);

struct Recorder {
  Recorder();
  ~Recorder();

  // The scripted source.
  std::vector<ScriptFrame> frames;
  std::map<int32_t, int32_t> failing_seeks;  // frame -> seeks of it that fail
  bool quiet_seeks = false;  // failed seeks leave the last-error text empty (the host printed them)
  bool open_fails = false;
  mpegInInfo source{};  // the primary reader's record the tests attach (fields of a matching source)

  // Encoder answers: the answer of the n-th PutFrame (counted from 0), 0 otherwise.
  std::map<int32_t, int32_t> put_answers;
  bool new_fails = false;

  std::vector<std::string> calls;
  std::vector<std::string> errors, infos;
  // Raw records of the last pictures: the frame-information record passed with each PutFrame
  // (when one came), by call number.
  std::map<int32_t, mpeg_v_frame_info> frame_infos;
  std::map<int32_t, std::vector<void*>> lists;  // option-list entries as passed, by PutFrame number
  int32_t put_calls = 0;
  int32_t live_blocks = 0;  // blocks of the lookup's allocator not yet released
  int32_t fail_allocations_of = -1;  // a "malloc" of this many bytes fails

  // Output settings matching `source`: 720x576 MPEG-2, N 12, M 3, CBR 8 Mbit/s, 25 Hz,
  // interlaced top field first.
  mpeg_v_settings settings{};

  const sr_calls* table() const;
  resource_lookup lookup() const;

  // A wrapper made over the table with the recorder's lookup, initialised with `options`.
  srwrapper_tt* make(uint32_t options = MPEG_V_INIT_PASS_THROUGH);
  // Attaches `source` and clears the calls and messages recorded so far.
  int32_t attach(srwrapper_tt* w);
  // Lines recorded since the last call of take(), then cleared.
  std::vector<std::string> take();
};

// Rendered picture n as the tests pass it: its first bytes tell its number.
struct RenderedPicture {
  explicit RenderedPicture(int32_t n);
  uint8_t bytes[64] = {};
};

}  // namespace sr_test
