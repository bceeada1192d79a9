// Presets and the settings checker of the PCM encoder (P### messages).
#include "audio_services.h"
#include "pcmaout.h"
#include "win32/types.h"

namespace {

// Both ends are included.
bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The single rule set behind New and the exported checks, which differ in printer, type and flags.
// General rules come first because the packet code depends on them, and the rules of the target
// format follow.
int32_t check(audio_printer print, const pcm_a_settings* s, int32_t type, int32_t rate, uint32_t flags) {
  if (!s) {
    print("P012:Invalid pcm_a_settings parameter");
    // This code lies below 0x20000, so a caller testing for general errors by that limit has to
    // handle a null record itself.
    return 2;
  }
  audio_rule_check c{print, flags, 0};
  const int32_t layer = s->layer, ch = s->channels, q = s->quantization;

  // General rules.
  AUDIO_RULE(c, layer == 4 || (layer >= 10 && layer <= 13), 0x40001, "P023:Invalid audio layer (%d), must be %d or %d",
             layer, 4, 10);
  AUDIO_RULE(c, rate == 48000 || rate == 96000, 0x100000,
             "P006:Invalid PCM audio sample rate (%d), should be 48000 or 96000", rate);
  // The field is the count minus one. The packers depend on this range: the 331M layout has eight
  // slots, and the info block keeps three bits for the value.
  AUDIO_RULE(c, in_range(ch, 0, 7), 0x100001, "P007:Invalid number of PCM audio channels (%d), range is %d .. %d", ch, 0,
             7);
  // An odd field means an even number of channels. pack_302m works on whole pairs, and hdmv_header
  // has assignments for the values 1, 3, 5 and 7.
  if (layer == 10 || layer == 13)
    AUDIO_RULE(c, (ch & 1) == 1, 0x100001,
               "P026:Invalid number of PCM audio channels (%d) for 302M, must be %d, %d, %d or %d", ch, 1, 3, 5, 7);
  if (layer == 4) {
    // The DVD path sizes and swaps samples as two bytes each, so wider samples must not pass.
    AUDIO_RULE(c, q == 0, 0x100003, "P009:Invalid PCM audio quantization (%d), must be %d", q, 0);
    AUDIO_RULE(c, in_range(ch, 0, 1), 0x100001, "P007:Invalid number of PCM audio channels (%d), range is %d .. %d", ch,
               0, 1);
    AUDIO_RULE(c, in_range(s->muteFlag, 0, 1), 0x100002, "P008:Invalid PCM audio mute flag (%d), range is %d .. %d",
               s->muteFlag, 0, 1);
    AUDIO_RULE(c, in_range(s->emphasis, 0, 1), 0x100004, "P010:Invalid PCM audio emphasis (%d), range is %d .. %d",
               s->emphasis, 0, 1);
    // Emphasis is accepted at 48 kHz only. A record with emphasis 1 passes at 48000 and breaks
    // this rule at 96000.
    AUDIO_RULE(c, s->emphasis == 0 || rate == 48000, 0x100004,
               "P011:Invalid PCM audio emphasis for 96kHz audio, must be off");
  }
  // pack_331m reads three bytes per sample, so 16-bit input is excluded for this layer alone.
  if (layer == 11)
    AUDIO_RULE(c, in_range(q, 1, 2), 0x100003, "P022:Invalid AES3 audio quantization (%d), must be %d .. %d", q, 1, 2);
  else
    AUDIO_RULE(c, in_range(q, 0, 2), 0x100003, "P022:Invalid AES3 audio quantization (%d), must be %d .. %d", q, 0, 2);
  // New stops here, so it can accept a record that breaks a rule of some target format.
  if (c.general_only()) return c.code;

  // Format rules.
  switch (type) {
    case 1:
      // The constant false makes the rule fail for every record, since no PCM setting suits this
      // type. Types 3, 18 and 19 are handled alike.
      AUDIO_RULE(c, false, 0x200, "P004:Invalid audio type (PCM) for VCD, should be MPEG");
      return c.code;
    case 3:
      AUDIO_RULE(c, false, 0x1000, "P005:Invalid audio type (PCM) for SVCD, should be MPEG");
      return c.code;
    case 4:
    case 13:
      // Types 4 and 13 add nothing but the layer. Channel count, quantization, mute and emphasis
      // were covered by the layer 4 rules above.
      AUDIO_RULE(c, layer == 4, 0x8000, "P024:Invalid audio type (AES3) for DVD, should be PCM");
      return c.code;
    case 10:
      // The base values set by pcmOutAudioDefaults meet all five rules of this type at 48000,
      // although it has no named preset.
      AUDIO_RULE(c, layer == 10, 0x14100, "P025:Invalid audio type (PCM) for DVHS, should be AES3");
      // The count is printed in 64 bits: the channels field may hold any value here.
      AUDIO_RULE(c, ch == 1, 0x14104, "P013:Invalid number of PCM audio channels (%lld) for DVHS, should be 2",
                 static_cast<long long>(ch) + 1);
      AUDIO_RULE(c, s->emphasis == 0, 0x14105, "P014:Invalid PCM emphasis for DVHS, should be off");
      AUDIO_RULE(c, q == 0, 0x14106, "P015:Invalid PCM bit depth for DVHS, should be 16 bits");
      AUDIO_RULE(c, rate == 48000, 0x14107, "P016:Invalid PCM frequency for DVHS, should be 48 kHz");
      return c.code;
    case 14:
    case 15:
      AUDIO_RULE(c, layer == 4, 0x8000, "P024:Invalid audio type (AES3) for DVD, should be PCM");
      // Stricter than types 4 and 13, which also accept 96000.
      AUDIO_RULE(c, rate == 48000, 0x8009, "P017:Invalid PCM frequency for DVD-VR, should be 48 kHz");
      AUDIO_RULE(c, in_range(ch, 0, 1), 0x8007,
                 "P018:Invalid number of PCM audio channels (%d) for DVD-VR, range is %d .. %d", ch, 0, 1);
      AUDIO_RULE(c, q == 0, 0x8008, "P019:Invalid PCM audio quantization (%d) for DVD-VR, must be %d", q, 0);
      return c.code;
    case 18:
    case 19:
      AUDIO_RULE(c, false, 0x16105, "P020:Invalid PCM audio for HDV, should be MPEG-1 audio");
      return c.code;
    // Types without a case of their own, 0 among them, are held to the general rules alone.
    default:
      return c.code;
  }
}

}  // namespace

// Gives New in interface.cpp access to the file-local check, with a printer of its choice.
int32_t pcm_check_settings(audio_printer print, const pcm_a_settings* s, int32_t type, int32_t rate, uint32_t flags) {
  return check(print, s, type, rate, flags);
}

ZANDU_EXPORT const char* pcmOutAudioDefaults(pcm_a_settings* s, int32_t type) {
  if (!s) return nullptr;
  *s = pcm_a_settings{1, PCM_LAYER_SMPTE_302M, 0, 0, 0, 128};
  auto in = [type](int32_t lo, int32_t hi) { return type >= lo && type <= hi; };
  if (type == 0) {
    s->layer = PCM_LAYER_SMPTE_302M;
    return "Default, PCM Audio";
  }
  // The ranges are inclusive, so 13 to 17 takes in types 14 and 15, whose rules also demand this
  // layer. Just the layer changes; the stereo 16-bit base values stay.
  if (type == 4 || in(13, 17) || in(0x1010, 0x1015)) {
    s->layer = PCM_LAYER_DVD_LPCM;
    return "DVD, PCM Audio";
  }
  if (in(28, 31) || in(0x10000, 0x10003)) {
    s->layer = PCM_LAYER_SMPTE_302M;
    return "XDCAM IMX, PCM Audio";
  }
  // The planar layer gets no format rules in check, so records for these types are judged by the
  // general rules.
  if (in(32, 37) || in(0x10100, 0x10105)) {
    s->layer = PCM_LAYER_PLANAR;
    return "XDCAM, PCM Audio";
  }
  if (type == 38 || type == 0x2800) {
    s->layer = PCM_LAYER_HDMV_LPCM;
    return "HDMV, LPCM Audio";
  }
  // The record is already filled at this point, so a null result for a non-null record still
  // leaves usable base values, as with type 10.
  return nullptr;
}

ZANDU_EXPORT int32_t pcmOutAudioChkSettings(resource_lookup lookup, const pcm_a_settings* s, int32_t type,
                                            int32_t rate, uint32_t flags, int32_t) {
  return check(audio_lookup_err_printer(lookup), s, type, rate, flags);
}

ZANDU_EXPORT int32_t pcmOutAudioCheckFirst(resource_lookup lookup, const pcm_a_settings* s, int32_t type,
                                           int32_t rate) {
  // Flags of 0 keep the format rules in, unlike the check made by New.
  return check(audio_lookup_err_printer(lookup), s, type, rate, 0);
}

ZANDU_EXPORT int32_t pcmOutAudioCheckSettings(const pcm_a_settings* s, int32_t type, int32_t rate) {
  // Runs the same rules with the same flags as pcmOutAudioCheckFirst, so both return the same
  // code. The silent printer removes the need for a lookup.
  return check(audio_silent_printer, s, type, rate, 0);
}

// The checker keeps no state between calls, so there is no further result to step to.
ZANDU_EXPORT int32_t pcmOutAudioCheckNext(void) { return 0; }

ZANDU_EXPORT const char* pcmOutAudioGetLastErrString(void) { return ""; }
