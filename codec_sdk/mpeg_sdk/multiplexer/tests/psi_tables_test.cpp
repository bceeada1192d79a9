// The sections of every transport type, built from a multiplexer with real inputs: byte for byte
// where the values are fixed, lengths and CRCs everywhere, and the time and date section from
// the settable wall clock.
#include <cstdlib>

#include "ps_reader.h"
#include "psi_descriptors.h"
#include "psi_tables.h"
#include "ts_reader.h"
#include "win32/system.h"

using namespace mux_test;

namespace {

// Three very short elementary streams, long enough for the section builder to work from real
// inputs: three MPEG-2 pictures and 0.2 s each of MP2 and AC-3.
struct table_inputs {
  zandu_test::TempDir dir;
  std::string m2v, mp2, ac3;
  table_inputs() {
    m2v = dir.file("v.m2v"), mp2 = dir.file("a.mp2"), ac3 = dir.file("a.ac3");
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001", "-frames:v", "3", "-c:v", "mpeg2video", "-b:v",
                      "4000k", "-maxrate", "4000k", "-bufsize", "1835008", m2v});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.2", "-c:a", "mp2", "-b:a", "192k", mp2});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.2", "-c:a", "ac3", "-b:a", "192k", ac3});
  }
};

// Built on first use, so ffmpeg runs once for all tests and only after a test's peer check has
// passed. The streams are shared, so a test must not change them.
table_inputs& inputs() {
  static table_inputs in;
  return in;
}

// The sections of a preset's multiplexer with the given inputs.
psi_tables tables_of(int32_t preset_code, const std::vector<std::pair<std::string, uint32_t>>& files, int32_t mux_rate = 0) {
  psi_tables t{};
  mpeg_m_settings s = preset(preset_code);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  EXPECT_NE(m, nullptr);
  if (!m) return t;
  EXPECT_EQ(mpegOutMuxInitFile(m, nullptr, (inputs().dir.file("t.ts")).c_str()), 0);
  for (const auto& [file, kind] : files) {
    stream_settings ss{};
    ss.flags = kind;
    EXPECT_EQ(mpegOutMuxAddFile(m, &ss, file.c_str(), 0), 0) << file;
  }
  // Set after the inputs are added and before the build, replacing any rate already in the plan,
  // so the descriptors carry a known value: 0x1234 comes back as the bytes 0x12, 0x34. mpegOutMux
  // is not called, as the sections need no multiplexed output.
  m->plan.mux_rate = mux_rate;
  EXPECT_EQ(psi_build_tables(m, &t), 0);
  mpegOutMuxDone(m, 1);
  mpegOutMuxFree(m);
  return t;
}

// Checks what holds for each section and returns it without its 4 CRC bytes, so callers can
// compare fixed bytes.
std::vector<uint8_t> body(const psi_section& s) {
  EXPECT_GE(s.length, 8);
  // Running the CRC over a section together with its stored CRC leaves 0 when they agree.
  EXPECT_EQ(section_crc(s.bytes, size_t(s.length)), 0u);
  // The 12-bit length counts the bytes after itself. The DVB PAT has 0x011 = 17, so 3 + 17 = 20
  // bytes: 16 of body and 4 of CRC.
  EXPECT_EQ(3 + (((s.bytes[1] & 0x0F) << 8) | s.bytes[2]), s.length);
  return std::vector<uint8_t>(s.bytes, s.bytes + s.length - 4);
}

TEST(MuxPsiTables, DvbSections) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const psi_tables t = tables_of(0x1020, {{inputs().m2v, MPGMUX_STREAM_VIDEO}, {inputs().ac3, MPGMUX_STREAM_AUDIO}});
  // Program 0 points at the NIT (0x10), program 1 at the PMT (0x81).
  EXPECT_EQ(body(t.pat), (std::vector<uint8_t>{0x00, 0xB0, 0x11, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x10, 0x00,
                                                0x01, 0xE0, 0x81}));
  const std::vector<uint8_t> pmt = body(t.pmt);
  // AC-3 in DVB: private data (0x06) with the AC-3 descriptor and the language.
  const std::vector<uint8_t> audio = {0x06, 0xE8, 0x14, 0xF0, 0x09, 0x6A, 0x01, 0x00, 0x0A, 0x04, 'e', 'n', 'g', 0x00};
  // Audio was added last, so its entry ends the PMT and can be compared from the back. Its
  // descriptor length 0x09 covers 3 bytes of AC-3 descriptor and 6 of language.
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), pmt.end() - std::ptrdiff_t(audio.size())));
  // The 9 descriptor bytes are tag 0x40, length 7 and the seven letters of the name; the closing
  // 0xF0, 0x00 is an empty transport stream loop.
  const std::vector<uint8_t> nit = {0x40, 0xF0, 0x16, 0x00, 0x00, 0xC1, 0x00, 0x00, 0xF0, 0x09, 0x40, 0x07,
                                    'K',  'o',  'r',  'v',  'a',  'n',  'e',  0xF0, 0x00};
  EXPECT_EQ(body(t.nit), nit);
  EXPECT_EQ(body(t.sdt), (std::vector<uint8_t>{0x42, 0xF0, 0x0C, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(body(t.eit), (std::vector<uint8_t>{0x4E, 0xF0, 0x0F, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(MuxPsiTables, TimeAndDateFromTheWallClock) {
  // 1993-10-13 12:45:00 UTC is MJD 49273 (EN 300 468 Annex C); 2024-02-29 23:59:59 is 60369.
  struct when {
    // UTC milliseconds since 1970. The expected MJD is 40587 plus the whole days: 750516300 s is
    // 8686 days and 45900 s, giving 49273 and 12:45:00.
    int64_t ms;
    uint16_t mjd;
    // BCD, so the hex digits read as the decimal time: 0x23 is 23 hours.
    uint8_t h, m, s;
  };
  for (const when w : {when{750516300000, 49273, 0x12, 0x45, 0x00}, when{1709251199000, 60369, 0x23, 0x59, 0x59}}) {
    uint8_t out[12];
    platform_set_wall_clock(w.ms);
    ASSERT_EQ(psi_build_tdt(out, platform_wall_clock_ms()), 12);
    platform_clear_wall_clock();
    EXPECT_EQ(out[0], 0x70);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(out[3] << 8 | out[4], w.mjd);
    EXPECT_EQ(out[5], w.h);
    EXPECT_EQ(out[6], w.m);
    EXPECT_EQ(out[7], w.s);
    EXPECT_EQ(section_crc(out, 12), 0u);
  }
}

TEST(MuxPsiTables, PartialTransportSelectionInformation) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct sit_case {
    int32_t preset;
    uint8_t high;
    // Two reserved bits and a 22-bit peak rate in units of 400 bit/s: 0xC83D60 holds 540000, which
    // is 216 Mbit/s. It differs by preset although every case sets the same mux rate.
    std::vector<uint8_t> peak;
    std::vector<uint8_t> program;
  };
  const sit_case cases[] = {
      {0x1021, 0xB0, {0xC8, 0x3D, 0x60}, {0x05, 0x05, 'T', 'S', 'M', 'V', 0x08}},
      {0x1031, 0xB0, {0xC1, 0x42, 0x44}, {0x05, 0x0B, 'T', 'S', 'H', 'V', 0xFF, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0E, 0x03, 0xC0, 0x12, 0x34}},
      {0x1022, 0xB0, {0xC0, 0xC0, 0x7B}, {0x05, 0x0A, 'M', 'T', 'R', 'M', 0xFF, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x0E, 0x03, 0xC0, 0x12, 0x34}},
  };
  for (const sit_case& c : cases) {
    SCOPED_TRACE(c.preset);
    const psi_tables t = tables_of(c.preset, {{inputs().m2v, MPGMUX_STREAM_VIDEO}, {inputs().mp2, MPGMUX_STREAM_AUDIO}}, 0x1234);
    const int pn = c.preset == 0x1031 ? 100 : 1;
    // Length 25 is the 21 bytes that follow it here plus the CRC. The 0x0A covers one descriptor:
    // tag 0x63, length 8, then 3 bytes of peak rate and the five 0xFF added below.
    std::vector<uint8_t> sit = {0x7F, c.high, 25, 0xFF, 0xFF, 0xC1, 0x00, 0x00, 0xF0, 0x0A, 0x63, 0x08};
    sit.insert(sit.end(), c.peak.begin(), c.peak.end());
    sit.insert(sit.end(), 5, 0xFF);
    for (uint8_t b : {uint8_t(pn >> 8), uint8_t(pn), uint8_t(0x80), uint8_t(0x00)}) sit.push_back(b);
    // For these presets the nit member holds the selection information table, table id 0x7F.
    EXPECT_EQ(body(t.nit), sit);
    const std::vector<uint8_t> pmt = body(t.pmt);
    // Program descriptors start at byte 12, after the program info length. Only this prefix is
    // compared.
    EXPECT_TRUE(std::equal(c.program.begin(), c.program.end(), pmt.begin() + 12)) << "program descriptors";
  }
}

TEST(MuxPsiTables, AtscPsip) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // Two builds that differ only in the audio input, so the difference in TVCT length below comes
  // from the audio alone.
  const psi_tables both = tables_of(0x1023, {{inputs().m2v, MPGMUX_STREAM_VIDEO}, {inputs().ac3, MPGMUX_STREAM_AUDIO}});
  const psi_tables video = tables_of(0x1023, {{inputs().m2v, MPGMUX_STREAM_VIDEO}});
  // A generic PAT without the network entry; the PMT names AC-3 0x81 with its ATSC descriptors.
  EXPECT_EQ(body(both.pat).size(), 12u);
  const std::vector<uint8_t> pmt = body(both.pmt);
  // Compared from byte 10 to include the length: 0x0E = 14 is 6 bytes of registration descriptor
  // and 8 of the 0x10 descriptor.
  const std::vector<uint8_t> program = {0xF0, 0x0E, 0x05, 0x04, 'G', 'A', '9', '4', 0x10, 0x06, 0xC0, 0xAF, 0xC8, 0xC0, 0x02, 0x00};
  EXPECT_TRUE(std::equal(program.begin(), program.end(), pmt.begin() + 10));
  const std::vector<uint8_t> audio_head = {0x81, 0xE0, 0x14, 0xF0, 0x14, 0x0A, 0x04, 'e', 'n', 'g', 0x00, 0x05, 0x04, 'A', 'C', '-', '3', 0x81, 0x03};
  auto at = std::search(pmt.begin(), pmt.end(), audio_head.begin(), audio_head.end());
  ASSERT_NE(at, pmt.end());
  // Audio is the last entry, so its last descriptor ends the PMT. The three data bytes of the 0x81
  // descriptor before it are not compared.
  EXPECT_EQ(std::vector<uint8_t>(pmt.end() - 3, pmt.end()), (std::vector<uint8_t>{0x06, 0x01, 0x01}));
  // TVCT: one channel; video only has one service-location element, 6 bytes fewer.
  EXPECT_EQ(both.tvct.length - video.tvct.length, 6);
  const std::vector<uint8_t> tvct = body(both.tvct);
  EXPECT_EQ(tvct[0], 0xC8);
  // Four reserved bits, then 10 bits each of major and minor channel number: 0xF00401 is channel
  // 1-1. They follow 10 header bytes and a 14-byte short name.
  EXPECT_EQ(std::vector<uint8_t>(tvct.begin() + 24, tvct.begin() + 27), (std::vector<uint8_t>{0xF0, 0x04, 0x01}));
  // The long name is a descriptor text: descriptors start at 42, with 2 bytes of tag and length
  // and 8 of string header before the letters.
  const std::string name(tvct.begin() + 52, tvct.begin() + 64);
  EXPECT_EQ(name, "KORVANE HDTV");
  EXPECT_EQ(both.rrt.length, 83);
  body(both.rrt);
  // The time field is zero in the built section, so no pinned clock is needed; 0x0D is the GPS to
  // UTC offset of 13 seconds.
  EXPECT_EQ(body(both.stt), (std::vector<uint8_t>{0xCD, 0xF0, 0x11, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0x0D, 0x00, 0x00}));
  for (int k = 0; k < 4; ++k) {
    const std::vector<uint8_t> eit = body(both.atsc_eit[k]);
    EXPECT_EQ(eit[0], 0xCB);
    // The top two bits are reserved and set; the event ids run from 1 to 4.
    EXPECT_EQ(eit[10] << 8 | eit[11], 0xC000 | (k + 1));
    // Start times are 14400 s apart, so the four tables begin at 0, 4, 8 and 12 hours.
    EXPECT_EQ(uint32_t(eit[12]) << 24 | eit[13] << 16 | eit[14] << 8 | eit[15], uint32_t(k) * 14400);
    EXPECT_EQ(std::string(eit.begin() + 28, eit.begin() + 37), "Program " + std::to_string(k + 1));
  }
  // MGT: six tables with their PIDs and the byte sizes of their sections.
  const std::vector<uint8_t> mgt = body(both.mgt);
  // 11 header bytes, six 11-byte entries, 2 bytes of descriptor length and 4 of CRC make 83.
  EXPECT_EQ(both.mgt.length, 83);
  EXPECT_EQ(mgt[9] << 8 | mgt[10], 6);
  // Taken from the built sections, in the order the MGT lists them, so a change in a table's size
  // must show up in the MGT too.
  const int sizes[6] = {both.tvct.length, both.rrt.length, both.atsc_eit[0].length, both.atsc_eit[1].length,
                        both.atsc_eit[2].length, both.atsc_eit[3].length};
  const int types[6] = {0x0000, 0x0301, 0x0100, 0x0101, 0x0102, 0x0103};
  const int pids[6] = {0x1FFB, 0x1FFB, 0x1D00, 0x1D01, 0x1D02, 0x1D03};
  for (int k = 0; k < 6; ++k) {
    // The fixed stride of 11 holds only while no entry carries descriptors.
    const uint8_t* e = &mgt[11 + 11 * size_t(k)];
    EXPECT_EQ(e[0] << 8 | e[1], types[k]);
    // The mask drops the three reserved bits above the 13-bit PID.
    EXPECT_EQ((e[2] & 0x1F) << 8 | e[3], pids[k]);
    EXPECT_EQ(int(uint32_t(e[5]) << 24 | e[6] << 16 | e[7] << 8 | e[8]), sizes[k]);
  }
}

}  // namespace
