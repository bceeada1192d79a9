// Settings record: presets and the checker (general rules, then the rules of a format).
#include "settings.h"

#include <cstring>

#include "mpga_tables.h"

namespace mpga {

namespace {

// Fills an audio settings record with a format's preset, and judges a record against broad limits
// and then against the narrower ones of a format. check_settings drives the judging: general_rules
// runs first, and format_rules follows when the flags and the first result allow it. The sample
// rate travels as a separate argument, so a preset from apply_defaults still needs the right rate
// to pass. Each pass collects its result in its own audio_rule_check, which starts with code 0.
int32_t general_rules(audio_rule_check& chk, const mpeg_a_settings& s, int32_t rate) {
  AUDIO_RULE(chk, rate == 32000 || rate == 44100 || rate == 48000, 0x40009,
             "A021:Invalid audio sample rate (%d), should be 32000, 44100 or 48000", rate);
  AUDIO_RULE(chk, s.audioMode >= 0 && s.audioMode <= 3, 0x40000, "A022:Invalid audio mode (%d), range is %d .. %d",
             s.audioMode, 0, 3);
  AUDIO_RULE(chk, s.audioLayer >= 1 && s.audioLayer <= 2, 0x40001, "A023:Invalid audio layer (%d), range is 1 .. 2",
             s.audioLayer);
  AUDIO_RULE(chk, s.psychModel >= 1 && s.psychModel <= 2, 0x40002,
             "A024:Invalid audio psychoacoustic model (%d), range is 1 .. 2", s.psychModel);
  const char* kBitrateMsg = "A025:Invalid audio bitrate code (%d), range is %d .. %d";
  AUDIO_RULE(chk, s.audioBitrate >= 1 && s.audioBitrate <= 14, 0x40003, kBitrateMsg, s.audioBitrate, 1, 14);
  const bool mono = s.audioMode == 3;
  if (s.audioLayer == 1) {
    if (mono) AUDIO_RULE(chk, s.audioBitrate >= 3, 0x40003, kBitrateMsg, s.audioBitrate, 3, 14);
    else AUDIO_RULE(chk, s.audioBitrate >= 4, 0x40003, kBitrateMsg, s.audioBitrate, 4, 14);
  } else if (!mono) {
    AUDIO_RULE(chk, s.audioBitrate >= 4, 0x40003, kBitrateMsg, s.audioBitrate, 4, 14);
    // Code 5 (80 kbps) lies inside the range but is refused with two channels, so 4 and 6 to 14
    // remain. A range test cannot leave such a hole, hence the separate rule.
    AUDIO_RULE(chk, s.audioBitrate != 5, 0x40003, kBitrateMsg, 5, 6, 14);
  }
  // Value 2 is reserved in the MPEG-1 header, so the rule lists values instead of testing a range.
  AUDIO_RULE(chk, s.deEmphasis == 0 || s.deEmphasis == 1 || s.deEmphasis == 3, 0x40004,
             "A026:Invalid audio emphasis (%d), should be 0, 1 or 3", s.deEmphasis);
  AUDIO_RULE(chk, s.privateBit >= 0 && s.privateBit <= 1, 0x40005, "A027:Invalid audio private bit (%d), range is 0 .. 1",
             s.privateBit);
  AUDIO_RULE(chk, s.errorProtection >= 0 && s.errorProtection <= 1, 0x40006,
             "A028:Invalid audio CRC state (%d), range is 0 .. 1", s.errorProtection);
  AUDIO_RULE(chk, s.copyrightBit >= 0 && s.copyrightBit <= 1, 0x40007,
             "A029:Invalid audio copyright setting (%d), range is 0 .. 1", s.copyrightBit);
  AUDIO_RULE(chk, s.originalBit >= 0 && s.originalBit <= 1, 0x40008,
             "A030:Invalid audio original setting (%d), range is 0 .. 1", s.originalBit);
  return chk.code;
}

// Adds the limits of one format and leaves the basic ranges to general_rules; the SVCD and DVD
// two-channel rules, for example, test only the lower bitrate limit and rely on the general
// maximum of 14. With AUDIO_CHECK_ALL_BROKEN it may see values that general_rules has already
// refused. A type without a case adds no limits and gives 0.
int32_t format_rules(audio_rule_check& chk, const mpeg_a_settings& s, int32_t type, int32_t rate) {
  const int kbps = bitrate_kbps(s.audioLayer, s.audioBitrate);
  const int kbps2 = bitrate_kbps(2, s.audioBitrate);
  const bool mono = s.audioMode == 3;
  switch (type) {
    case 1:  // VCD
      AUDIO_RULE(chk, s.audioLayer == 2, 0x200, "A003:Invalid audio layer (%d) for VCD, should be 2", s.audioLayer);
      AUDIO_RULE(chk, s.audioMode == 0 || mono, 0x201, "A004:Invalid audio mode for VCD, should be stereo or mono");
      AUDIO_RULE(chk, s.audioBitrate == 11, 0x202, "A005:Invalid audio bitrate (%d kbps) for VCD, should be 224 kbps", kbps);
      AUDIO_RULE(chk, rate == 44100, 0x203, "A006:Invalid audio sample rate (%d) for VCD, should be 44100", rate);
      break;
    case 3:  // SVCD
      AUDIO_RULE(chk, s.audioLayer == 2, 0x1000, "A007:Invalid audio layer (%d) for SVCD, should be 2", s.audioLayer);
      AUDIO_RULE(chk, s.errorProtection == 1, 0x1001, "A008:Invalid audio CRC state (disabled) for SVCD, should be enabled");
      AUDIO_RULE(chk, s.deEmphasis == 0, 0x1002, "A009:Invalid audio emphasis for SVCD, should be none");
      // In Layer II, codes 1 to 10 are 32 to 192 kbps and code 4 is 64 kbps, which is how the
      // tested codes and the rates in the messages correspond.
      if (mono)
        AUDIO_RULE(chk, s.audioBitrate >= 1 && s.audioBitrate <= 10, 0x1003,
                   "A010:Invalid mono audio bitrate (%d kbps) for SVCD, range is 32 kbps .. 192 kbps", kbps);
      else
        AUDIO_RULE(chk, s.audioBitrate >= 4, 0x1003,
                   "A011:Invalid audio bitrate (%d kbps) for SVCD, range is 64 kbps .. 384 kbps", kbps);
      AUDIO_RULE(chk, rate == 44100, 0x1004, "A012:Invalid audio sample rate (%d) for SVCD, should be 44100", rate);
      break;
    case 4:
    case 13:
    case 14:
    case 15:  // DVD
      AUDIO_RULE(chk, s.audioLayer == 2, 0x8000, "A013:Invalid audio layer (%d) for DVD, should be 2", s.audioLayer);
      AUDIO_RULE(chk, s.errorProtection == 1, 0x8001, "A014:Invalid audio CRC state (disabled) for DVD, should be enabled");
      AUDIO_RULE(chk, s.deEmphasis == 0, 0x8002, "A015:Invalid audio emphasis for DVD, should be none");
      AUDIO_RULE(chk, s.privateBit == 0, 0x8003, "A016:Invalid private bit setting (%d) for DVD, should be 0", s.privateBit);
      // The branches exclude each other. Dual channel breaks the mode rule for types 4 and 13 and
      // gets no bitrate test; for types 14 and 15 it is accepted and falls to the last branch with
      // its 64 kbps minimum.
      if ((type == 4 || type == 13) && s.audioMode == 2)
        AUDIO_RULE(chk, false, 0x8005,
                   "A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint stereo or mono");
      else if (mono)
        AUDIO_RULE(chk, s.audioBitrate >= 4 && s.audioBitrate <= 10, 0x8004,
                   "A017:Invalid mono audio bitrate (%d kbps) for DVD, range is 64 kbps .. 192 kbps", kbps);
      else
        AUDIO_RULE(chk, s.audioBitrate >= 4, 0x8004,
                   "A019:Invalid audio bitrate (%d kbps) for DVD, range is 64 kbps .. 384 kbps", kbps);
      AUDIO_RULE(chk, rate == 48000, 0x8006, "A020:Invalid audio sample rate (%d) for DVD, should be 48000", rate);
      break;
    case 8:  // DVB
      AUDIO_RULE(chk, s.audioLayer == 1 || s.audioLayer == 2, 0x12100,
                 "A032:Invalid audio layer (%d) for DVB, should be 1 or 2", s.audioLayer);
      AUDIO_RULE(chk, s.errorProtection == 1, 0x12101, "A033:Invalid audio CRC state (disabled) for DVB, should be enabled");
      AUDIO_RULE(chk, s.deEmphasis == 0, 0x12102, "A034:Invalid audio emphasis for DVB, should be none");
      break;
    case 9:  // MicroMV
      AUDIO_RULE(chk, s.audioLayer == 2, 0x13100, "A035:Invalid audio layer (%d) for MicroMV, should be 2", s.audioLayer);
      AUDIO_RULE(chk, s.errorProtection == 1, 0x13101,
                 "A036:Invalid audio CRC state (disabled) for MicroMV, should be enabled");
      AUDIO_RULE(chk, s.deEmphasis == 0, 0x13102, "A037:Invalid audio emphasis for MicroMV, should be none");
      AUDIO_RULE(chk, rate == 48000, 0x13103, "A038:Invalid audio sample rate (%d) for MicroMV, should be 48000", rate);
      AUDIO_RULE(chk, s.audioBitrate == 12, 0x13104, "A039:Invalid audio bitrate (%d kbps) for MicroMV, should be 256 kbps",
                 kbps);
      break;
    case 10:  // DVHS
      AUDIO_RULE(chk, s.audioLayer == 1 || s.audioLayer == 2, 0x14100,
                 "A040:Invalid audio layer (%d) for DVHS, should be 1 or 2", s.audioLayer);
      AUDIO_RULE(chk, s.errorProtection == 1, 0x14101, "A041:Invalid audio CRC state (disabled) for DVHS, should be enabled");
      AUDIO_RULE(chk, s.deEmphasis == 0, 0x14102, "A042:Invalid audio emphasis for DVHS, should be none");
      if (s.audioLayer == 2)
        AUDIO_RULE(chk, s.audioBitrate != 2 && s.audioBitrate != 3 && s.audioBitrate != 5 && s.audioBitrate != 7, 0x14103,
                   "A043:Invalid audio bitrate (%d kbps) for DVHS, must not be 48, 56, 80 or 112 kbps", kbps2);
      break;
    case 18:
    case 19:  // HDV
      AUDIO_RULE(chk, s.audioLayer == 2, 0x16100, "A044:Invalid audio layer (%d) for HDV, should be 2", s.audioLayer);
      AUDIO_RULE(chk, s.errorProtection == 1, 0x16101, "A045:Invalid audio CRC state (disabled) for HDV, should be enabled");
      AUDIO_RULE(chk, s.deEmphasis == 0, 0x16102, "A046:Invalid audio emphasis for HDV, should be none");
      AUDIO_RULE(chk, rate == 48000, 0x16103, "A047:Invalid audio sample rate (%d) for HDV, should be 48000", rate);
      AUDIO_RULE(chk, s.audioBitrate == 14, 0x16104, "A048:Invalid audio bitrate (%d kbps) for HDV, should be 384 kbps", kbps);
      break;
    default: break;
  }
  return chk.code;
}

}  // namespace

// A broken general rule takes precedence in the result even when both passes run. Rate 22050 with
// type 1 breaks 0x40009 and also 0x203, and the caller gets 0x40009 with or without
// AUDIO_CHECK_ALL_BROKEN.
int32_t check_settings(audio_printer print, const mpeg_a_settings* s, int32_t type, int32_t rate, uint32_t flags) {
  if (!s) {
    print("A031:Invalid mpeg_a_settings parameter");
    return 2;
  }
  audio_rule_check chk{print, flags, 0};
  int32_t general = general_rules(chk, *s, rate);
  if (general != 0) {
    if (!(flags & AUDIO_CHECK_ALL_BROKEN)) return general;
  }
  // The general code can be non-zero here when all broken rules are wanted, so it is returned
  // instead of a plain 0.
  if (chk.general_only()) return general;
  audio_rule_check fmt{print, flags, 0};
  int32_t format = format_rules(fmt, *s, type, rate);
  return general != 0 ? general : format;
}

// Null has two meanings: a null record, or an unknown type, whose record has by then been
// overwritten with the base values. Type 5 gets stereo, Layer II and code 11, but no name.
const char* apply_defaults(mpeg_a_settings* s, int32_t type) {
  if (!s) return nullptr;
  // Clears old contents, so fields that no preset sets, such as deEmphasis and privateBit, hold
  // the 0 that the DVD rules demand.
  std::memset(s, 0, sizeof(*s));
  s->audioMode = 0;
  s->audioLayer = 2;
  s->psychModel = 2;
  // Code 11 is 224 kbps in Layer II, the one bitrate the VCD rules accept. The VCD preset does not
  // set it again, so another base value here would make that preset fail its own check.
  s->audioBitrate = 11;
  switch (type) {
    case 0:
    case 2: return "Default, MPEG-1 Audio";
    case 1:
    // The types from 0x1000 up share these presets but have no case in format_rules, so
    // check_settings holds them to the general rules alone.
    case 0x1000: s->errorProtection = 1; return "VCD, MPEG-1 Audio";
    case 3:
    case 0x1001: s->errorProtection = 1; return "SVCD, MPEG-1 Audio";
    case 4:
    case 13:
    case 14:
    case 15:
    case 0x1010:
    case 0x1011:
    case 0x1012:
    case 0x1013: s->errorProtection = 1; return "DVD, MPEG-1 Audio";
    case 8:
    case 0x1020: s->errorProtection = 1; return "DVB, MPEG-1 Audio";
    case 9:
    case 0x1021:
      // The base code 11 would break rule 0x13104, which demands 256 kbps; HDV replaces it for the
      // same reason.
      s->audioBitrate = 12;
      s->errorProtection = 1;
      return "MMV, MPEG-1 Audio";
    case 10:
    case 0x1022: s->errorProtection = 1; return "DVHS, MPEG-1 Audio";
    case 18:
    case 19:
    case 0x1030:
    case 0x1031:
      s->audioBitrate = 14;
      s->errorProtection = 1;
      return "HDV, MPEG-1 Audio";
    default: return nullptr;
  }
}

}  // namespace mpga
