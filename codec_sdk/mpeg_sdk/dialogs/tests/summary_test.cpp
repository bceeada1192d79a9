// The settings summary through a host's list services that capture every line with its kind.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "block_access.h"
#include "defaults.h"
#include "dialog_strings.h"
#include "settings_ini.h"
#include "settings_summary.h"
#include "sibling_folder.h"

using namespace mpgdlg_test;

namespace {

using line = std::pair<std::string, int32_t>;

// The list is a function-local static, so every test in the program writes into the same one. A
// test that reads it directly has to clear it first.
std::vector<line>& captured() {
  static std::vector<line> lines;
  return lines;
}
// The count runs on from test to test, so a test that checks it sets it to zero beforehand.
int resets = 0;
void reset_lines() {
  ++resets;
  captured().clear();
}
void add_line(const char* text, int32_t kind) { captured().emplace_back(text, kind); }
// Services are found by name and handed over as untyped pointers, so the compiler can't check that
// reset_lines and add_line have the signatures the summary calls them with. A change to either
// signature has to be matched by hand. Unknown names give null.
void* host_hooks(const char* name) {
  if (std::strcmp(name, "resetLBContent") == 0) return reinterpret_cast<void*>(&reset_lines);
  if (std::strcmp(name, "addLBString") == 0) return reinterpret_cast<void*>(&add_line);
  return nullptr;
}
// Offers the line service but not the reset, so a summary that needs both finds one missing.
void* only_add(const char* name) {
  return std::strcmp(name, "addLBString") == 0 ? reinterpret_cast<void*>(&add_line) : nullptr;
}

// The caller's services: no localisation, or one that rewrites the video checker's frame-rate
// message.
void* plain_services(const char*) { return nullptr; }
// Matches any format that starts with V, which is how the video checker's messages begin (V039).
// The replacement keeps one %d because it receives the same argument as the original: a frame rate
// code of 0 comes out as "checker says 0".
const char* rewrite(const char* format) { return std::strncmp(format, "V", 1) == 0 ? "checker says %d" : nullptr; }
void* localizing_services(const char* name) {
  return std::strcmp(name, "localizeConvertStr") == 0 ? reinterpret_cast<void*>(&rewrite) : nullptr;
}

// A caller's record and a settings block filled with the defaults of one type. Tests change single
// fields and then call run(), as often as they like. The lookup must be set even when nothing is
// localised, because a record without one gets no summary at all.
struct summary_case {
  mpeg_dialog_params record{};
  mpeg_all_settings block;

  summary_case(int32_t type, int32_t pal, uint32_t flags = 0x1F) {
    record.flags = flags;
    record.lookup = &plain_services;
    // The block has no initialiser, so it is zeroed before the defaults are laid over it; bytes
    // they don't set are then the same in every run.
    std::memset(&block, 0, sizeof(block));
    InitSettingsForType(all_siblings(), &record, &block, type, pal);
    // Cleared after the defaults are in, so that no preset name is left and the heading starts out
    // as "Custom Settings".
    record.preset_name[0] = 0;
  }
  // Clears the list itself, so lines from an earlier run can't pass for new ones when the summary
  // writes nothing. The result is a copy and stays valid after the next run.
  std::vector<line> run() {
    captured().clear();
    BuildSettingsSummary(&host_hooks, all_siblings(), &record, &block);
    return captured();
  }
};

// The lines from the one that equals `first` up to (not including) the next heading.
std::vector<line> part(const std::vector<line>& all, const std::string& first) {
  auto it = std::find_if(all.begin(), all.end(), [&](const line& l) { return l.first == first; });
  std::vector<line> out;
  // A missing heading gives an empty result, which is why tests check the size before they index
  // from the end.
  if (it == all.end()) return out;
  out.push_back(*it++);
  for (; it != all.end(); ++it) {
    // A heading is a normal line with exactly one leading space and more text after it. Detail
    // lines start with three spaces, the separator is a single space, and " Error: ..." looks like
    // a heading but has another kind, so all of these stay in the part.
    if (it->first.size() > 1 && it->first[0] == ' ' && it->first[1] != ' ' && it->second == SUMMARY_NORMAL) break;
    out.push_back(*it);
  }
  return out;
}

std::vector<line> normal(std::initializer_list<const char*> texts) {
  std::vector<line> out;
  for (const char* t : texts) out.emplace_back(t, SUMMARY_NORMAL);
  return out;
}

// The brackets make leading spaces and the one-space separator lines visible in a failure message.
std::string dump(const std::vector<line>& lines) {
  std::string s;
  for (const line& l : lines) s += "[" + l.first + "] " + std::to_string(l.second) + "\n";
  return s;
}

TEST(MpgdlgSummary, DvdPalLines) {
  summary_case c(4, 1);
  c.block.video.bit_rate_mode = 1;
  c.block.video.bit_rate = 6000000;
  c.block.video.fixed_vbv_delay = 0;
  c.block.video.aspect_ratio = 2;
  const std::vector<line> all = c.run();
  SCOPED_TRACE(dump(all));
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], line(" Preset: Custom Settings", 0));
  EXPECT_EQ(all[1], line(" ", 0));
  // The size is bytes per minute in units of 1048576: 6000000 * 60 / 8 = 45000000, or 42.9, shown
  // as 43.
  EXPECT_EQ(part(all, " Video settings:"),
            normal({" Video settings:", "   video stream type: DVD", "   frame size: 720 x 576", "   frame rate: 25.000",
                    "   aspect ratio: 4:3 Display", "   bitrate: constant, 6.00 Mbps",
                    "   estimated size: 43 MB / minute", " "}));
  // With a duration the size is the whole file's.
  c.record.duration = 60;
  // Index 6 is the size line, after the heading and five details. A duration of 60 gives the same
  // 43 MB as one minute did, so only the "/ minute" disappears.
  EXPECT_EQ(part(c.run(), " Video settings:")[6], line("   estimated size: 43 MB", 0));
}

// Whole summaries of default blocks: every part's lines, the multiplexer's rate and pack overhead.
TEST(MpgdlgSummary, DefaultBlocks) {
  struct row {
    int32_t type, pal;
    std::vector<line> lines;
  };
  // With a variable bitrate the video size follows the average: DVD's 6.00 gives 43 MB, where the
  // 9.50 maximum would give 68. The XDCAM HD audio is 48000 * 2 channels * 2 bytes * 60 = 11520000
  // bytes, shown as 11 MB.
  const row rows[] = {
      {4, 1,
       normal({" Preset: Custom Settings", " ", " Video settings:", "   video stream type: DVD", "   frame size: 720 x 576",
               "   frame rate: 25.000", "   aspect ratio: 4:3 Display", "   bitrate: variable, avg 6.00, max 9.50",
               "   estimated size: 43 MB / minute", " ", " Audio settings (MPEG):", "   layer: 2", "   bitrate: 224 kbps",
               "   frequency: 48.0 kHz", "   mode: stereo", "   CRC: on", "   estimated size: 2 MB / minute", " ",
               " Multiplexer settings:", "   program stream type: DVD", "   bitrate: variable, 10.08 Mbps maximum",
               "   max file size: off", "   estimated size: 74 MB / minute", " "})},
      {1, 1,
       normal({" Preset: Custom Settings", " ", " Video settings:", "   video stream type: VCD", "   frame size: 352 x 288",
               "   frame rate: 25.000", "   aspect ratio: 0.9157 - CCIR601 625 lines (PAL)",
               "   bitrate: constant, 1.15 Mbps", "   estimated size: 8 MB / minute", " ", " Audio settings (MPEG):",
               "   layer: 2", "   bitrate: 224 kbps", "   frequency: 44.1 kHz", "   mode: stereo", "   CRC: on",
               "   estimated size: 2 MB / minute", " ", " Multiplexer settings:", "   program stream type: VCD",
               "   bitrate: constant, 1.41 Mbps", "   max file size: off", "   estimated size: 10 MB / minute", " "})},
      // XDCAM HD: the MXF stream rate, no bit-rate and no file-size lines.
      {33, 1,
       normal({" Preset: Custom Settings", " ", " Video settings:", "   video stream type: XDCAM HD",
               "   frame size: 1440 x 1080", "   frame rate: 25.000", "   aspect ratio: 16:9 Display",
               "   bitrate: variable, avg 13.12, max 17.50", "   estimated size: 94 MB / minute", " ",
               " Audio settings (AES3 SMPTE 382M):", "   frequency: 48.0 kHz", "   Channels: 2", "   Bits per sample: 16",
               "   estimated size: 11 MB / minute", " ", " Multiplexer settings:", "   program stream type: XDCAM HD",
               "   estimated size: 108 MB / minute", " "})},
      {8, 1,
       normal({" Preset: Custom Settings", " ", " Video settings:", "   video stream type: DVB", "   frame size: 720 x 576",
               "   frame rate: 25.000", "   aspect ratio: 4:3 Display", "   bitrate: variable, avg 6.00, max 8.00",
               "   estimated size: 43 MB / minute", " ", " Audio settings (MPEG):", "   layer: 2", "   bitrate: 224 kbps",
               "   frequency: 48.0 kHz", "   mode: stereo", "   CRC: on", "   estimated size: 2 MB / minute", " ",
               " Multiplexer settings:", "   program stream type: DVB", "   bitrate: constant, computed",
               "   max file size: off", "   estimated size: 45 MB / minute", " "})},
  };
  for (const row& r : rows) {
    summary_case c(r.type, r.pal);
    const std::vector<line> all = c.run();
    EXPECT_EQ(all, r.lines) << "type " << r.type << "\n" << dump(all);
  }
}

// A built-in preset file in the presets folder: its display name while the block equals it,
// "Custom Settings" after any change.
TEST(MpgdlgSummary, PresetHeadingBothWays) {
  zandu_test::TempDir dir;
  // The record keeps only a pointer to this text, so the string must outlive every run below. The
  // closing slash is needed because the file name is appended directly.
  const std::string folder = dir.path() + "/";
  summary_case c(4, 1);
  c.record.presets_folder = folder.c_str();
  ASSERT_EQ(save_settings_ini(nullptr, all_siblings(), &c.record, &c.block,
                              (folder + "DVD PAL 4x3 High Bitrate.ini").c_str()),
            0);
  // The name must equal the saved file's name without ".ini", since that is how the preset is
  // found again.
  std::strcpy(c.record.preset_name, "DVD PAL 4x3 High Bitrate");
  EXPECT_EQ(c.run()[0], line(" Preset: DVD PAL 4x3 High Bitrate", 0));
  // The preset name stays set, so the heading can change only because the block no longer equals
  // the file.
  c.block.video.bit_rate += 1000;
  EXPECT_EQ(c.run()[0], line(" Preset: Custom Settings", 0));
}

// A video error is an error line, and no warning pass follows it; the PCM lines and the PCM
// checker's error (24 bits are not DVD LPCM); the checker's format through the caller's
// localisation, which is removed again after the run.
TEST(MpgdlgSummary, CheckerLinesAndPcm) {
  summary_case c(4, 1);
  // Code 0 lies outside 1 .. 8, so the rate prints as 0.000 and the checker reports it.
  c.block.video.frame_rate_code = 0;
  pcm_a_settings p;
  all_siblings().pcm_defaults()(&p, 4);
  // Both fields hold codes, not amounts: channels 1 is printed as 2 channels, and quantization 2
  // as 24 bits.
  p.channels = 1;
  p.quantization = 2;
  copy_in(&c.block, kAudioSlot, p);
  const std::vector<line> all = c.run();
  SCOPED_TRACE(dump(all));
  const std::vector<line> video = part(all, " Video settings:");
  // Heading, six details, blank, error, blank: the exact count of ten shows that no warning came
  // after the error.
  ASSERT_EQ(video.size(), 10u);
  EXPECT_EQ(video[3], line("   frame rate: 0.000", 0));
  EXPECT_EQ(video[8], line(" Error: V039:Invalid video frame rate code (0), range is 1 .. 8.", SUMMARY_ERROR));
  EXPECT_EQ(video[9], line(" ", 0));
  EXPECT_EQ(part(all, " Audio settings (PCM):"),
            (std::vector<line>{{" Audio settings (PCM):", 0}, {"   frequency: 48.0 kHz", 0}, {"   Channels: 2", 0},
                               {"   Bits per sample: 24", 0}, {"   estimated size: 11 MB / minute", 0}, {" ", 0},
                               {" Error: P009:Invalid PCM audio quantization (2), must be 0.", SUMMARY_ERROR}, {" ", 0}}));

  c.record.lookup = &localizing_services;
  const std::vector<line> localized = part(c.run(), " Video settings:");
  ASSERT_EQ(localized.size(), 10u);
  EXPECT_EQ(localized[8], line(" Error: checker says 0.", SUMMARY_ERROR));
  // The hook is read without a record or block, so one left behind would outlast this run and
  // reach later callers.
  EXPECT_EQ(dialog_localisation_hook(), nullptr);
}

// The combined check's lines follow the multiplexer's own: DVD (MPEG-2) video in a VCD multiplex.
TEST(MpgdlgSummary, CrossCheckLines) {
  summary_case c(4, 1);
  mpeg_m_settings m;
  // Only the multiplexer record is replaced by type 1 defaults; the video keeps those of type 4,
  // and the mismatch is what the combined check reports.
  all_siblings().mux_defaults()(&m, 1);
  copy_in(&c.block, kMuxRecord, m);
  const std::vector<line> mux = part(c.run(), " Multiplexer settings:");
  SCOPED_TRACE(dump(mux));
  ASSERT_GE(mux.size(), 3u);
  // Counted from the end, because the number of lines the multiplexer's own check adds before it
  // is not fixed here.
  EXPECT_EQ(mux[mux.size() - 2], line(" Error: C000:Invalid multiplex type for MPEG2 video, must be MPEG2.", SUMMARY_ERROR));
  EXPECT_EQ(mux.back(), line(" ", 0));
}

// A pack geometry without payload (312 bytes, 13 packets) has no rate, so no size line.
TEST(MpgdlgSummary, NoPayloadNoSizeLine) {
  summary_case c(2, 1);
  // 312 bytes over 13 packets leave 24 bytes for each, headers included.
  set_block_i32(&c.block, DLG_MUX(sectorSize), 312);
  set_block_i32(&c.block, DLG_MUX(packetsPerPack), 13);
  const std::vector<line> mux = part(c.run(), " Multiplexer settings:");
  SCOPED_TRACE(dump(mux));
  ASSERT_GE(mux.size(), 4u);
  EXPECT_EQ(mux[3], line("   max file size: off", 0));
  for (const line& l : mux) EXPECT_EQ(l.first.find("estimated size"), std::string::npos);
}

// Frame-rate texts: the NTSC drop-frame pair, pulldown notes; AVC video and the parts left out.
TEST(MpgdlgSummary, RatesPulldownAndAbsentParts) {
  summary_case c(4, 0);
  c.block.video.drop_frame_timecode = 1;
  EXPECT_EQ(part(c.run(), " Video settings:")[3], line("   frame rate: 29.970 (drop frame)", 0));
  c.block.video.drop_frame_timecode = 0;
  EXPECT_EQ(part(c.run(), " Video settings:")[3], line("   frame rate: 29.970 (non drop frame)", 0));
  // The note gives the rate after pulldown, 5/4 of the coded one: 23.976 becomes 29.97, and 24
  // becomes 30.
  c.block.video.frame_rate_code = 1;
  c.block.video.pulldown_flag = 2;
  EXPECT_EQ(part(c.run(), " Video settings:")[3], line("   frame rate: 23.976, (29.97 fps with 3:2 pulldown)", 0));
  c.block.video.frame_rate_code = 2;
  c.block.video.pulldown_flag = 1;
  EXPECT_EQ(part(c.run(), " Video settings:")[3], line("   frame rate: 24.000, (30.0 fps with 2:3 pulldown)", 0));

  summary_case avc(38, 1);
  // For AVC the part has just the stream type, with no frame size, rate or bitrate lines.
  EXPECT_EQ(part(avc.run(), " Video settings:"), normal({" Video settings:", "   video stream type: AVCHD", " "}));

  // Without the video page in the flags the part shrinks to "Video: none", while the audio part
  // leaves no line at all.
  summary_case bare(4, 1, MPGDLG_PAGE_BASIC | MPGDLG_PAGE_MUX);
  set_block_i32(&bare.block, DLG_MUX(programStreamType), 7);
  EXPECT_EQ(bare.run(), normal({" Preset: Custom Settings", " ", " Video: none", " ", " Multiplexing: none"}));
}

// Nothing is written without the caller's services or either list service.
TEST(MpgdlgSummary, NeedsEveryService) {
  summary_case c(4, 1);
  resets = 0;
  captured().clear();
  BuildSettingsSummary(&only_add, all_siblings(), &c.record, &c.block);
  BuildSettingsSummary(nullptr, all_siblings(), &c.record, &c.block);
  c.record.lookup = nullptr;
  BuildSettingsSummary(&host_hooks, all_siblings(), &c.record, &c.block);
  // An empty list alone would prove little, since a reset also empties it; the count shows that
  // the reset was not called either.
  EXPECT_EQ(resets, 0);
  EXPECT_TRUE(captured().empty());
}

// Halves round up, negative values give 0, and values too large stop at 4294967295. The limit
// matters because converting an out-of-range double to an integer is undefined in C++.
TEST(MpgdlgSummary, NearestUnsigned) {
  const std::pair<double, uint32_t> rows[] = {{0.0, 0u}, {0.49, 0u}, {0.5, 1u}, {42.91, 43u}, {-3.0, 0u},
                                              {4294967294.6, 4294967295u}, {1e300, 4294967295u}};
  for (const auto& r : rows) EXPECT_EQ(NearestUnsigned(r.first), r.second) << r.first;
}

}  // namespace
