/*
 * Checks a multiplexer settings block in two passes: rules that hold for every stream type, then
 * the fixed values or rate limits of the format that the type selects. Both passes feed one
 * rule_check, which prints the message of a broken rule, remembers the first code and turns the
 * remaining rules into no-ops once it has stopped. The order of the rules therefore decides which
 * code the caller gets.
 */
#include "checker.h"

namespace {

// One check run: prints a broken rule's message, keeps the first broken code, and tells the
// caller whether to stop.
struct rule_check {
  // Called without a null test as soon as a rule is broken, so a caller that wants no output must
  // pass a silent printer instead of null.
  mux_printer print;
  uint32_t flags;
  // 0 means that no rule has been broken so far, so no rule may use 0 as its code.
  int32_t code = 0;
  bool stop = false;

  // The arguments go on to a C variadic printer, so their number and types must match the format
  // exactly. They are evaluated at the call even when the rule holds or the run has stopped.
  template <typename... Args>
  void rule(bool broken, int32_t rule_code, const char* format, Args... args) {
    if (!broken || stop) return;
    print(format, args...);
    // Only the first broken rule sets the code. With padVCDAudio 2 and type 3, 0x80004 and 0x80005
    // are both broken: printing all shows both messages, but 0x80004 is returned.
    if (code == 0) code = rule_code;
    if ((flags & MUX_CHECK_ALL_BROKEN) == 0) stop = true;
  }
};

bool not01(int32_t v) { return v != 0 && v != 1; }

// Runs straight through without looking at stop, because rule() ignores calls after a stop. When
// all broken rules are printed, later rules also see values that earlier ones refused, so the
// arithmetic here must cope with any 32-bit input.
void general_rules(rule_check& c, const mpeg_m_settings* s) {
  const int32_t type = s->programStreamType;
  // A type outside 0 .. 38 is not a program stream. When all rules are printed, type -1 therefore
  // gets the MPEG-1 pack size range below but the transport rule for packets per pack.
  const bool ps = mux_is_program_stream(type);
  c.rule(type < 0 || type > 38, 0x80000, "M057:Invalid mux type setting (%d), range is %d .. %d", type, 0, 38);
  c.rule(s->muxPulldownFlag < 0 || s->muxPulldownFlag > 7, 0x80001,
         "M058:Invalid mux pulldown setting (%d), range is %d .. %d", s->muxPulldownFlag, 0, 7);
  c.rule(type < 2 && s->muxPulldownFlag > 0, 0x80002, "M059:Invalid mux pulldown setting (%d) for MPEG1, should be %d",
         s->muxPulldownFlag, 0);
  c.rule(not01(s->padVCDAudio), 0x80004, "M061:Invalid mux VCD audio pad setting (%d), range is 0 .. 1", s->padVCDAudio);
  c.rule(type != 1 && s->padVCDAudio != 0, 0x80005, "M062:Invalid mux VCD audio pad setting (%d) for non-VCD, should be 0",
         s->padVCDAudio);
  c.rule(not01(s->alignSequenceHeaders), 0x80006, "M063:Invalid mux align sequence header setting (%d), range is 0 .. 1",
         s->alignSequenceHeaders);
  c.rule(s->userMuxRate < 0, 0x80007, "M064:Invalid mux rate (%d), should be >= 0", s->userMuxRate);
  // Shares code and message with the rule above, so only the printed value tells which of the two
  // rate fields is negative.
  c.rule(s->userMuxRateBPS < 0, 0x80007, "M064:Invalid mux rate (%d), should be >= 0", s->userMuxRateBPS);
  // Three cases: transport types need exactly 188, program streams from type 2 up take 303 ..
  // 4096, and types below 2 take 297 .. 4096.
  if (type >= 2 && !ps) {
    c.rule(s->sectorSize != 188, 0x80008, "M093:Invalid mux pack size (%d) for MPEG2 transport streams, should be %d",
           s->sectorSize, 188);
  } else if (type >= 2) {
    c.rule(s->sectorSize < 303 || s->sectorSize > 4096, 0x80008, "M066:Invalid mux pack size (%d) for MPEG2, range is %d .. %d",
           s->sectorSize, 303, 4096);
  } else {
    c.rule(s->sectorSize < 297 || s->sectorSize > 4096, 0x80008, "M065:Invalid mux pack size (%d) for MPEG1, range is %d .. %d",
           s->sectorSize, 297, 4096);
  }
  if (!ps) {
    c.rule(s->packetsPerPack != 1, 0x80009, "M094:Invalid mux packets per pack setting (%d) for transport streams, should be 1",
           s->packetsPerPack);
  } else {
    // In 64 bits: a pack size near the ends of its range must not overflow (the quotient fits).
    const int64_t size = s->sectorSize;
    // The limit grows with the pack size. Type 4 with 2048 gives 2034 / 22 = 92, plus 255 = 347;
    // type 1 with 2324 gives 2312 / 18 = 128, plus 255 = 383.
    const int32_t limit = static_cast<int32_t>(type < 2 ? (size - 12) / 18 + 255 : (size - 14) / 22 + 255);
    c.rule(s->packetsPerPack < 1 || s->packetsPerPack > limit, 0x80009,
           "M067:Invalid mux packets per pack setting (%d), range is 1 .. %d", s->packetsPerPack, limit);
  }
  // Widened before the addition, since a sectorDelay near the 32-bit maximum would overflow.
  const int64_t pack_limit = int64_t{s->sectorDelay} + 1000;
  // Broken only when all three delays lie above the limit. With a sectorDelay of 200 the limit is
  // 1200, so delays of 1300, 1300 and 1100 pass.
  c.rule(s->videoDelay > pack_limit && s->audioDelay > pack_limit && s->audio1Delay > pack_limit, 0x8000A,
         "M068:Invalid mux audio/video/pack delay settings (v%d, a1%d, a2%d, p%d), one of the audio or video delays should "
         "be <= pack delay + 1000",
         s->videoDelay, s->audioDelay, s->audio1Delay, s->sectorDelay);
  // Uses the same code as the rule above, so the code alone does not tell the two apart; the
  // message does.
  c.rule(type == 19 && (s->videoDelay < 400 || s->audioDelay < 400), 0x8000A,
         "M068:Mux audio/video settings (v%d, a1%d) to low fo HD2, should be >= 400ms to avoid illegal timing ", s->videoDelay,
         s->audioDelay);
  // Negative sizes are refused by the same range rules.
  c.rule(s->audioBufferSize < 0 || s->audioBufferSize > 8191, 0x8000B,
         "M069:Invalid mux audio1 buffer size (%d), range is 0 .. 8191", s->audioBufferSize);
  c.rule(s->audio1BufferSize < 0 || s->audio1BufferSize > 8191, 0x8000C,
         "M070:Invalid mux audio2 buffer size (%d), range is 0 .. 8191", s->audio1BufferSize);
  c.rule(s->videoBufferSize < 0 || s->videoBufferSize > 8191, 0x8000D,
         "M071:Invalid mux video buffer size (%d), range is 0 .. 8191", s->videoBufferSize);
  c.rule(not01(s->vbrMultiplex), 0x8000E, "M072:Invalid VBR/CBR mux type (%d), should be 0 or 1", s->vbrMultiplex);
  c.rule(s->vbrMultiplex == 1 && !ps, 0x8001C, "M102:Invalid VBR mux type (%d) for transport stream, should be 0", 1);
  c.rule(not01(s->writeProgramEndCode), 0x8000F, "M073:Invalid mux write program end codes setting (%d), range is 0 .. 1",
         s->writeProgramEndCode);
  c.rule(not01(s->muxSVCDScanOffsets), 0x80010, "M074:Invalid mux SVCD scan offsets setting (%d), range is 0 .. 1)",
         s->muxSVCDScanOffsets);
  // Together with the SVCD rule that demands scan offsets, this makes aligned sequence headers a
  // requirement for type 3 as well.
  c.rule(s->muxSVCDScanOffsets != 0 && s->alignSequenceHeaders == 0, 0x80011,
         "M075:Invalid mux SVCD scan offsets (%d) and align sequence header (%d) combination, the SVCD scan offsets setting "
         "requires the align sequence header setting to be set",
         s->muxSVCDScanOffsets, 0);
  c.rule(not01(s->usePrivateStream2), 0x80012, "M076:Invalid mux private stream 2 setting (%d), range is 0 .. 1",
         s->usePrivateStream2);
  // These four types are the ones format_rules treats as DVD, where the setting must be 1. The two
  // lists have to change together, or a type could be required to set what is refused here.
  c.rule(s->usePrivateStream2 != 0 && type != 4 && type != 13 && type != 14 && type != 15, 0x80013,
         "M077:Invalid mux private stream 2 (%d) and multiplex type (%d) combination, private stream 2 should only be used "
         "for DVD muxing",
         s->usePrivateStream2, type);
  c.rule(s->frameTimestamps < 0 || s->frameTimestamps > 2, 0x80014, "M078:Invalid mux frame timestamp setting (%d), range is %d .. %d",
         s->frameTimestamps, 0, 2);
  c.rule(s->maxFileSize < 0 || s->maxFileSize > 4096, 0x80015, "M079:Invalid mux maximum file size (%d), range is 0 .. 4096",
         s->maxFileSize);
  c.rule(not01(s->resetClocks), 0x80017, "M081:Invalid mux reset clocks setting (%d), range is 0 .. 1", s->resetClocks);
  c.rule(not01(s->writeEndCodes), 0x80018, "M082:Invalid mux write end codes setting (%d), range is 0 .. 1", s->writeEndCodes);
  c.rule(not01(s->setBrokenLink), 0x80019, "M083:Invalid mux set broken link setting (%d), range is 0 .. 1", s->setBrokenLink);
}

// Callers pass 0 as one of the two values, so a buffer size of 0 is accepted beside the size the
// message names.
bool not_of(int32_t v, int32_t a, int32_t b) { return v != a && v != b; }

// Exactly one branch runs: type 1, type 3, the four DVD types, or the rate table for the remaining
// types.
void format_rules(rule_check& c, const mpeg_m_settings* s) {
  const int32_t type = s->programStreamType;
  if (type == 1) {
    c.rule(s->sectorSize != 2324, 0x400, "M035:Invalid mux pack size (%d) for VCD, should be %d", s->sectorSize, 2324);
    c.rule(s->packetsPerPack != 1, 0x401, "M036:Invalid mux packets per pack setting (%d) for VCD, should be 1", s->packetsPerPack);
    c.rule(not_of(s->audioBufferSize, 0, 4), 0x402, "M037:Invalid mux audio1 buffer size (%d) for VCD, should be 4",
           s->audioBufferSize);
    c.rule(not_of(s->videoBufferSize, 0, 46), 0x403, "M038:Invalid mux video buffer size (%d) for VCD, should be 46",
           s->videoBufferSize);
    // The same rate in two units: 3528 * 400 = 1411200 bits per second. The rule is broken only
    // when neither field matches, so setting one of them correctly is enough.
    c.rule(s->userMuxRate != 3528 && s->userMuxRateBPS != 1411200, 0x404, "M039:Invalid mux rate (%d) for VCD, should be %d",
           s->userMuxRate, 3528);
    c.rule(s->frameTimestamps != 0, 0x405, "M040:Invalid mux frame timestamps for VCD, should be all frames");
    c.rule(s->vbrMultiplex != 0, 0x406, "M041:Invalid mux VBR multiplex (enabled) for VCD, should be CBR (disabled)");
  } else if (type == 3) {
    c.rule(s->sectorSize != 2324, 0x2000, "M042:Invalid mux pack size (%d) for SVCD, should be %d", s->sectorSize, 2324);
    c.rule(s->packetsPerPack != 1, 0x2001, "M043:Invalid mux packets per pack setting (%d) for SVCD, should be 1",
           s->packetsPerPack);
    c.rule(not_of(s->audioBufferSize, 0, 4), 0x2002, "M044:Invalid mux audio1 buffer size (%d) for SVCD, should be 4",
           s->audioBufferSize);
    c.rule(not_of(s->audio1BufferSize, 0, 4), 0x2003, "M045:Invalid mux audio2 buffer size (%d) for SVCD, should be 4",
           s->audio1BufferSize);
    c.rule(not_of(s->videoBufferSize, 0, 230), 0x2004, "M046:Invalid mux video buffer size (%d) for SVCD, should be 230",
           s->videoBufferSize);
    // A ceiling instead of a fixed rate: 6972 * 400 = 2788800. Both fields must exceed their limit
    // to break it, so a field left at 0 makes the rule hold.
    c.rule(s->userMuxRate > 6972 && s->userMuxRateBPS > 2788800, 0x2005, "M047:Invalid mux rate (%d) for SVCD, should be <= %d",
           s->userMuxRate, 6972);
    c.rule(s->muxSVCDScanOffsets != 1, 0x2006,
           "M048:Invalid mux SVCD scan offsets setting (disabled) for SVCD, should be enabled");
  } else if (type == 4 || type == 13 || type == 14 || type == 15) {
    // True means the size is refused; 0, 4 and 58 are accepted.
    auto dvd_audio = [](int32_t v) { return v != 0 && v != 4 && v != 58; };
    c.rule(s->sectorSize != 2048, 0x10000, "M049:Invalid mux pack size (%d) for DVD, should be %d", s->sectorSize, 2048);
    c.rule(s->packetsPerPack != 1, 0x10001, "M050:Invalid mux packets per pack setting (%d) for DVD, should be 1",
           s->packetsPerPack);
    c.rule(dvd_audio(s->audioBufferSize), 0x10002,
           "M051:Invalid mux audio1 buffer size (%d) for DVD, should be 4 for MPEG audio or 58 for AC3 audio", s->audioBufferSize);
    c.rule(dvd_audio(s->audio1BufferSize), 0x10003,
           "M052:Invalid mux audio2 buffer size (%d) for DVD, should be 4 for MPEG audio or 58 for AC3 audio",
           s->audio1BufferSize);
    // The DVD types split here: 4 and 14 take a video buffer of 232, while 13 and 15 take 46.
    if (type == 4 || type == 14)
      c.rule(not_of(s->videoBufferSize, 0, 232), 0x10004, "M053:Invalid mux video buffer size (%d) for DVD, should be 232",
             s->videoBufferSize);
    else
      c.rule(not_of(s->videoBufferSize, 0, 46), 0x10009, "M095:Invalid mux video buffer size (%d) for MPEG-1 DVD, should be 46",
             s->videoBufferSize);
    c.rule(s->userMuxRate != 25200 && s->userMuxRateBPS != 10080000, 0x10005, "M054:Invalid mux rate (%d) for DVD, should be %d",
           s->userMuxRate, 25200);
    c.rule(s->alignSequenceHeaders != 1, 0x10006,
           "M055:Invalid mux align sequence headers setting (disabled) for DVD, should be enabled");
    c.rule(s->usePrivateStream2 != 1, 0x10007, "M056:Invalid mux private 2 setting (disabled) for DVD, should be enabled");
  } else {
    struct rate_row {
      int32_t type, rate, bps, code;
      const char* message;
    };
    // Here rate is bps / 400 rounded down, for example 19392658 / 400 = 48481 for type 11. A
    // changed limit needs both columns updated.
    static const rate_row kRates[] = {
        {8, 70000, 28000000, 0x12201, "M096:Mux rate (%d) may be too high for DVB, should be <= %d"},
        {10, 96963, 38785200, 0x14201, "M097:Mux rate (%d) may be too high for DVHS, should be <= %d"},
        {11, 48481, 19392658, 0x15201, "M100:Mux rate (%d) may be too high for ATSC, should be <= %d"},
        {12, 96963, 38785316, 0x15202, "M101:Mux rate (%d) may be too high for ATSC-HI, should be <= %d"},
        {18, 49625, 19850000, 0x16201, "M098:Mux rate (%d) may be too high for HDV HD1, should be <= %d"},
        {19, 82500, 33000000, 0x16202, "M099:Mux rate (%d) may be too high for HDV HD2, should be <= %d"},
        {24, 47500, 19000000, 0x17200, "M103:Mux rate (%d) may be too high for CableLabs, should be <= %d"},
    };
    // A type without a row has no format rules and passes. Each message must take two integers,
    // the user's rate and the limit, in that order.
    for (const rate_row& r : kRates)
      if (r.type == type)
        c.rule(s->userMuxRate > r.rate && s->userMuxRateBPS > r.bps, r.code, r.message, s->userMuxRate, r.rate);
  }
}

}  // namespace

// The unfilled type returns 0 before any rule runs, so 0 does not prove that the other fields were
// checked.
int32_t mux_check_rules(mux_printer print, const mpeg_m_settings* s, uint32_t flags) {
  if (s->programStreamType == MPGMUX_TYPE_UNFILLED) return 0;
  rule_check c{print, flags};
  general_rules(c, s);
  // The general rules come first, so their code wins even when the format rules run too. A result
  // below 0x80000 other than 0 thus means that every general rule held.
  if ((flags & MUX_CHECK_GENERAL_ONLY) == 0 && !c.stop) format_rules(c, s);
  return c.code;
}
