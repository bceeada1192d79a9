// The AudioSpecificConfig builder and the filter's use of the engine: its settings words, its
// printer, the format probe and the capability probe.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "AACSettings.h"

namespace {

// Lower bounds of the sampling-frequency index ranges 0 to 10 (below the last: 11).
constexpr int kRateFloor[11] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};

// Returns the first index whose floor the rate reaches, so the floors must stay in descending
// order. 44100 misses 46009 but reaches 37566, giving 4; 8000 misses all eleven and gives 11.
int RateIndex(int rate) {
  for (int i = 0; i < 11; ++i)
    if (rate >= kRateFloor[i]) return i;
  return 11;
}

// One buffer per thread: AACEngineMessage returns text printed on the calling thread, and the next
// ErrPrintf there overwrites it.
thread_local char t_message[300];

void ErrPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(t_message, sizeof t_message, format, ap);
  va_end(ap);
}

}  // namespace

int BuildAudioSpecificConfig(uint8_t* b, int len, int object_type, int sample_rate, int channels, bool sbr, bool ps) {
  if (!b) return 0;
  if (len > 0) std::memset(b, 0, static_cast<size_t>(len));
  // Five bytes are demanded even when the plain form writes two; a refused call leaves the buffer
  // zeroed.
  if (len <= 4 || object_type >= 32 || object_type < 0 || sample_rate <= 0 || channels <= 0 || channels >= 15) return 0;
  const int i = RateIndex(sample_rate);
  const int c = ps ? 1 : channels;
  // Three indices on is half the rate: 44100 is index 4 and 22050 is index 7. With type 2 and
  // stereo the bytes are 13 90 56 E5 A0. Rates from index 9 up have no such entry and take the
  // plain form.
  if (sbr && i + 3 <= 11) {
    const int core = i + 3;
    b[0] = static_cast<uint8_t>((object_type << 3) | (core >> 1));
    b[1] = static_cast<uint8_t>(((core & 1) << 7) | (c << 3));
    b[2] = 0x56;  // sync extension 0x2B7 ...
    b[3] = 0xE5;  // ... and extension object type 5
    b[4] = static_cast<uint8_t>(0x80 | (i << 3));  // SBR present, extension rate index
    return 5;
  }
  // Type 2, 44100 Hz and stereo give 12 10.
  b[0] = static_cast<uint8_t>((object_type << 3) | (i >> 1));
  b[1] = static_cast<uint8_t>(((i & 1) << 7) | (c << 3));
  return 2;
}

AACSnapshot AACSnapshotOf(const AACEncSettings& s, int channels, int sample_rate) {
  return {s.bitrate_index, s.version == 0 ? 1 : 0, s.object_type, s.output_format, s.vbr, s.vbr_mode, s.cutoff,
          s.sbr, s.ps, channels, sample_rate};
}

// The object type word is 2 whatever the snapshot holds, and a channel count outside 1 to 6
// becomes 0. CheckWithEngine undoes the bit rate's offset of one when it reads the words back.
void AACEngineWords(const AACSnapshot& s, int32_t* w) {
  aacOutAudioDefaults(w, 0);
  w[AACAENC_CHANNELS] = s.channels >= 1 && s.channels <= 6 ? s.channels : 0;
  w[AACAENC_MPEG_ID] = s.mpeg4 ? 7 : 6;
  w[AACAENC_OBJECT_TYPE] = 2;
  w[AACAENC_BITRATE] = s.bitrate_index + 1;
  w[AACAENC_FORMAT] = s.output_format;
  w[AACAENC_NO_CUTOFF] = s.cutoff ? 0 : 1;
  w[AACAENC_VBR_MODE] = s.vbr ? s.vbr_mode : 0;
  w[AACAENC_SBR_PS] = s.sbr ? (s.ps ? 2 : 1) : 0;
}

void* AACEngineLookup(const char* name) {
  return name && std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&ErrPrintf) : nullptr;
}

const char* AACEngineMessage() { return t_message; }

bool AACEngineTakesFormat(int channels, int sample_rate) {
  int32_t w[AACAENC_SETTINGS_WORDS];
  aacOutAudioDefaults(w, 0);
  w[AACAENC_CHANNELS] = channels >= 1 && channels <= 6 ? channels : 0;
  const int32_t r = aacOutAudioChkSettings(AACEngineLookup, w, AACAENC_MODE_FORMAT_ONLY, sample_rate, 1, 0);
  // Just these two results refuse the format; a complaint about another setting still counts as
  // taken.
  return r != AACAENC_ERR_CHANNELS && r != AACAENC_ERR_SAMPLE_RATE;
}

void AACEngineCapabilities(bool* sbr, bool* ps) {
  *sbr = *ps = false;
  int32_t w[AACAENC_SETTINGS_WORDS];
  aacOutAudioDefaults(w, 0);
  w[AACAENC_CHANNELS] = 2;
  w[AACAENC_MPEG_ID] = 7;
  w[AACAENC_OBJECT_TYPE] = 2;
  w[AACAENC_BITRATE] = 13;
  w[AACAENC_VBR_MODE] = 0;
  w[AACAENC_SBR_PS] = 1;
  // PS is tried only once SBR has passed, so *ps is never true without *sbr.
  if (aacOutAudioChkSettings(AACEngineLookup, w, 0, 44100, 0, 0) != 0) return;
  *sbr = true;
  w[AACAENC_SBR_PS] = 2;
  *ps = aacOutAudioChkSettings(AACEngineLookup, w, 0, 44100, 3, 0) == 0;
}
