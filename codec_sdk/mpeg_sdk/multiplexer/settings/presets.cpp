/*
 * Turns preset codes into mux types and fills a settings record from a constant table that has one
 * row per type. mux_preset_type yields the number that mux_fill_preset looks up, so a code goes
 * through the first before the second. Both are linear searches over tables that are not modified,
 * and neither keeps state between calls. An unknown number passes through mux_preset_type
 * unchanged and is turned down by mux_fill_preset, which returns null.
 */
#include "presets.h"

#include <cstring>

namespace {

// Several codes may share a type: 0x10000 to 0x10003 all give 5.
struct code_row {
  int32_t code;
  int32_t type;
};
const code_row kCodes[] = {
    {0x1000, 1},  {0x1001, 3},  {0x1010, 4},  {0x1011, 13}, {0x1012, 14}, {0x1013, 15},
    {0x10000, 5}, {0x10001, 5}, {0x10002, 5}, {0x10003, 5}, {0x1020, 8},  {0x1021, 9},
    {0x1022, 10}, {0x1030, 18}, {0x1031, 19}, {0x1023, 11}, {0x1024, 12}, {0x1025, 24},
    {0x2800, 38}, {0x10100, 32}, {0x10101, 33}, {0x10102, 34}, {0x10103, 35}, {0x10104, 36},
    {0x10105, 37},
};

// One row per mux type: the fields that differ from zero, beside packetsPerPack 1 and
// writeProgramEndCode 1 (unless the row says 0).
struct preset_row {
  // The search key, unique in kPresets, so the order of the rows has no effect on the result.
  int32_t type;
  const char* name;
  int32_t sectorDelay, videoDelay, audioDelay, audio1Delay, sectorSize, videoBufferSize;
  int32_t userMuxRate, userMuxRateBPS, muxPulldownFlag, padVCDAudio, alignSequenceHeaders;
  int32_t usePrivateStream2, frameTimestamps, vbrMultiplex, writeProgramEndCode, muxSVCDScanOffsets;
  int32_t MuxFeatureFlags, clocks;  // clocks: resetClocks, writeEndCodes and setBrokenLink 1
};

constexpr const char* kTs = "MPEG-2 Transport, MPEG Muxer";
// Shared by types 4, 13, 14 and 15, so the returned name does not tell these four apart.
constexpr const char* kDvd = "DVD, MPEG Muxer";
//  type name                           sD   vD   aD   a1D  size vbuf rate  bps       pull pad align ps2 fts vbr end svcd feat clk
const preset_row kPresets[] = {
    {0, "MPEG-1 System, MPEG Muxer", 0, 0, 0, 0, 2048, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1},
    {1, "VCD, MPEG Muxer", 400, 344, 344, 344, 2324, 46, 3528, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1},
    {2, "MPEG-2 Program, MPEG Muxer", 0, 0, 0, 0, 2048, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0, 0, 1},
    {3, "SVCD, MPEG Muxer", 0, 0, 0, 0, 2324, 230, 6972, 0, 3, 0, 1, 0, 0, 1, 1, 1, 0, 1},
    {4, kDvd, 0, 0, 0, 0, 2048, 232, 25200, 0, 3, 0, 1, 1, 2, 1, 0, 0, 0, 0},
    {13, kDvd, 0, 0, 0, 0, 2048, 46, 25200, 0, 3, 0, 1, 1, 2, 1, 0, 0, 0, 0},
    {14, kDvd, 0, 0, 0, 0, 2048, 232, 25200, 0, 3, 0, 1, 1, 2, 1, 0, 0, 0, 0},
    {15, kDvd, 0, 0, 0, 0, 2048, 46, 25200, 0, 3, 0, 1, 1, 2, 1, 0, 0, 0, 0},
    {5, kTs, 0, 0, 0, 0, 188, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 1},
    {8, "DVB, MPEG Muxer", 0, 0, 0, 0, 188, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 4, 1},
    {9, "MMV, MPEG Muxer", 0, 0, 0, 0, 188, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 1},
    {10, "DVHS, MPEG Muxer", 0, 0, 0, 0, 188, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 1},
    {24, "CableLabs, MPEG Muxer", 0, 0, 0, 0, 188, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 16, 1},
    {38, "AVCHD, MPEG Muxer", 0, 0, 0, 0, 188, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 1, 1},
    {18, "HDV HD1, MPEG Muxer", 0, 0, 0, 0, 188, 0, 49250, 19700000, 3, 0, 0, 0, 0, 0, 1, 0, 0, 1},
    {19, "HDV HD2, MPEG Muxer", 0, 400, 400, 400, 188, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 1},
    {11, "ATSC, MPEG Muxer", 0, 0, 0, 0, 188, 0, 48481, 19392658, 3, 0, 0, 0, 0, 0, 1, 0, 0, 1},
    {12, "ATSCHI, MPEG Muxer", 0, 0, 0, 0, 188, 0, 96963, 38785316, 3, 0, 0, 0, 0, 0, 1, 0, 0, 1},
};

}  // namespace

int32_t mux_preset_type(int32_t preset) {
  // The listed codes are tried first. A code such as 2 matches no row and comes back as type 2.
  for (const code_row& r : kCodes)
    if (r.code == preset) return r.type;
  if (preset >= 28 && preset <= 31) return 5;
  return preset;
}

const char* mux_fill_preset(mpeg_m_settings* s, int32_t type) {
  // Clearing comes before the search, so fields without a column are zero and an unknown type
  // leaves no old values behind.
  std::memset(s, 0, sizeof(*s));
  for (const preset_row& r : kPresets) {
    if (r.type != type) continue;
    s->programStreamType = type;
    s->packetsPerPack = 1;
    s->sectorDelay = r.sectorDelay;
    s->videoDelay = r.videoDelay;
    s->audioDelay = r.audioDelay;
    s->audio1Delay = r.audio1Delay;
    s->sectorSize = r.sectorSize;
    s->videoBufferSize = r.videoBufferSize;
    // Where a row gives both rates, this one counts units of 400 bit/s, rounded down: 19700000 /
    // 400 = 49250 and 19392658 / 400 = 48481.
    s->userMuxRate = r.userMuxRate;
    s->userMuxRateBPS = r.userMuxRateBPS;
    s->muxPulldownFlag = r.muxPulldownFlag;
    s->padVCDAudio = r.padVCDAudio;
    s->alignSequenceHeaders = r.alignSequenceHeaders;
    s->usePrivateStream2 = r.usePrivateStream2;
    s->frameTimestamps = r.frameTimestamps;
    s->vbrMultiplex = r.vbrMultiplex;
    s->writeProgramEndCode = r.writeProgramEndCode;
    s->muxSVCDScanOffsets = r.muxSVCDScanOffsets;
    s->MuxFeatureFlags = r.MuxFeatureFlags;
    // One column drives three flags, which are therefore equal after a fill: 0 for the four DVD
    // rows, 1 for the others.
    s->resetClocks = s->writeEndCodes = s->setBrokenLink = r.clocks;
    return r.name;
  }
  // The cleared record would otherwise read as type 0, which is a real preset.
  s->programStreamType = MPGMUX_TYPE_UNFILLED;
  return nullptr;
}
