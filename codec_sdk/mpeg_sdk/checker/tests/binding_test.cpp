// The deliverable as callers meet it: a copy of zandumpgcheck.so in a test folder, beside the
// real siblings or stand-ins of them, called with a capturing lookup.
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>

#include "check_fixture.h"
#include "siblings.h"

using namespace mpgcheck_test;

namespace {

using strings = std::vector<std::string>;

const char* const kDvdFail = "C001:Video (9800000) and audio (224000) bitrates are too high for the User mux rate (10080000)";

// One folder with the checker beside the four real siblings, shared by the suite.
class MpgcheckExports : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new checker_folder;
    folder_->add_all_real();
    ASSERT_TRUE(folder_->load());
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override { captured_messages().clear(); }

  static int32_t all(const mpeg_all_settings& b, uint32_t flags) { return folder_->all(capture_lookup, &b, flags, 0); }
  static int32_t cross(const mpeg_all_settings& b, uint32_t flags) {
    return folder_->cross(capture_lookup, &b, flags, 0);
  }

  static checker_folder* folder_;
};

checker_folder* MpgcheckExports::folder_ = nullptr;

struct block_row {
  const char* name;
  std::function<mpeg_all_settings()> block;
  uint32_t flags;
  bool whole;  // mpegChkAllSettings; else mpegChkAllCrossCheck
  int32_t code;
  strings texts;
};

mpeg_all_settings with(mpeg_all_settings b, const std::function<void(mpeg_all_settings&)>& f) {
  f(b);
  return b;
}
mpeg_all_settings with_mux(mpeg_all_settings b, const std::function<void(mpeg_m_settings&)>& f) {
  edit_mux(b, f);
  return b;
}
mpeg_all_settings with_mux_rate(mpeg_all_settings b, int32_t rate) {
  edit_mux(b, [&](mpeg_m_settings& m) { m.userMuxRate = rate; });
  return b;
}
// The DVD block with other types and a mux rate (2.5 MB/s) that covers its budget in any type.
mpeg_all_settings types(int32_t video, int32_t mux) {
  mpeg_all_settings b = dvd_block();
  b.video.mpeg_type = video;
  edit_mux(b, [&](mpeg_m_settings& m) {
    m.programStreamType = mux;
    m.userMuxRate = 50000;
  });
  return b;
}

const std::string kC000 = "C000:Invalid multiplex type for MPEG2 video, must be MPEG2";
std::string c001(int video, int audio, int mux) {
  char text[160];
  std::snprintf(text, sizeof(text), "C001:Video (%d) and audio (%d) bitrates are too high for the User mux rate (%d)",
                video, audio, mux);
  return text;
}

// The table of blocks: worked budgets, C000, C001, every pair rule, the flags, the unchecked mux
// types, the mended rows; whole checks through the real siblings and the cross-check alone.
TEST_F(MpgcheckExports, TableOfBlocks) {
  const block_row rows[] = {
      // Worked budgets, through every sibling's checker.
      {"dvd 8M passes", [] { return dvd_defaults(); }, 0, true, 0, {}},
      {"dvd 8M worked", [] { return dvd_block(); }, 0, false, 0, {}},
      {"dvd 9.8M", [] { return dvd_defaults(9800000); }, 0, true, MPGCHECK_MUX_RATE_TOO_LOW, {kDvdFail}},
      {"dvd 9.8M worked", [] { return dvd_block(9800000); }, 0, false, MPGCHECK_MUX_RATE_TOO_LOW, {kDvdFail}},
      {"vcd passes", [] { return vcd_block(); }, 0, true, 0, {}},
      // The budgets' edges: R = 50 x userMuxRate against 1,044,267, 173,802 and 1,066,547.
      {"dvd edge passes", [] { return with_mux_rate(dvd_block(), 20886); }, 0, false, 0, {}},
      {"dvd edge fails", [] { return with_mux_rate(dvd_block(), 20885); }, 0, false, MPGCHECK_MUX_RATE_TOO_LOW,
       {c001(8000000, 224000, 8354000)}},
      {"vcd edge passes", [] { return with_mux_rate(vcd_block(), 3477); }, 0, false, 0, {}},
      {"vcd edge fails", [] { return with_mux_rate(vcd_block(), 3476); }, 0, false, MPGCHECK_MUX_RATE_TOO_LOW,
       {c001(1150000, 224000, 1390400)}},
      {"ts edge passes", [] { return with_mux_rate(ts_block(), 21331); }, 0, false, 0, {}},
      {"ts edge fails", [] { return with_mux_rate(ts_block(), 21330); }, 0, false, MPGCHECK_MUX_RATE_TOO_LOW,
       {c001(8000000, 224000, 8532000)}},
      // userMuxRate 0 (or below): no budget at all.
      {"mux rate 0", [] { return with(with_mux_rate(dvd_block(), 0), [](auto& b) { b.video.bit_rate = 2e9; }); }, 0,
       false, 0, {}},
      {"mux rate -5", [] { return with_mux_rate(dvd_block(9800000), -5); }, 0, false, 0, {}},
      // C000, and with flag bit 1 a later C001 while 0x8001A stays the result.
      {"c000", [] { return types(2, 1); }, 0, false, MPGCHECK_MPEG1_MUX_FOR_MPEG2, {kC000}},
      {"c000 type 0 mux", [] { return types(8, 0); }, 0, false, MPGCHECK_MPEG1_MUX_FOR_MPEG2, {kC000}},
      {"c000 then c001", [] { return with_mux_rate(types(2, 1), 100); }, MPGCHECK_CONTINUE, false,
       MPGCHECK_MPEG1_MUX_FOR_MPEG2, {kC000, c001(8000000, 224000, 40000)}},
      {"c000 skip pairs still", [] { return types(2, 1); }, MPGCHECK_SKIP_PAIR_RULES, false,
       MPGCHECK_MPEG1_MUX_FOR_MPEG2, {kC000}},
      {"mpeg1 types in system streams", [] { return types(0, 1); }, 0, false, 0, {}},
      {"dvd mpeg1 in system stream", [] { return types(13, 0); }, 0, false, MPGCHECK_DVD_MUX,
       {"C005:Invalid multiplex type for DVD, should be DVD"}},
      // Each pair rule: the allowed types pass, another type fails with its message and code.
      {"vcd in svcd", [] { return types(1, 3); }, 0, false, MPGCHECK_VCD_MUX,
       {"C002:Invalid multiplex type for VCD video, should be VCD"}},
      {"vcd in svcd, flag 1", [] { return types(1, 3); }, MPGCHECK_CONTINUE, false, MPGCHECK_VCD_MUX,
       {"C002:Invalid multiplex type for VCD video, should be VCD"}},
      {"vcd in vcd", [] { return types(1, 1); }, 0, false, 0, {}},
      {"svcd", [] { return types(3, 2); }, 0, false, MPGCHECK_SVCD_MUX,
       {"C003:Invalid multiplex type for SVCD video, should be SVCD"}},
      {"svcd ok", [] { return types(3, 3); }, 0, false, 0, {}},
      {"dvd", [] { return types(4, 14); }, 0, false, MPGCHECK_DVD_MUX,
       {"C005:Invalid multiplex type for DVD, should be DVD"}},
      {"dvd in 13", [] { return types(4, 13); }, 0, false, 0, {}},
      {"dvd mpeg1 in 4", [] { return types(13, 4); }, 0, false, 0, {}},
      {"dvb", [] { return types(8, 4); }, 0, false, MPGCHECK_DVB_MUX,
       {"C007:Invalid multiplex type for DVB, should be DVB"}},
      {"dvb ok", [] { return types(8, 8); }, 0, false, 0, {}},
      {"mmv", [] { return types(9, 5); }, 0, false, MPGCHECK_MMV_MUX,
       {"C008:Invalid multiplex type for MMV, should be MMV"}},
      {"dvhs", [] { return types(10, 9); }, 0, false, MPGCHECK_DVHS_MUX,
       {"C009:Invalid multiplex type for DVHS, should be DVHS"}},
      {"atsc", [] { return types(11, 10); }, 0, false, MPGCHECK_ATSC_MUX,
       {"C014:Invalid multiplex type for ATSC, should be ATSC"}},
      {"atsc hi in 11", [] { return types(12, 11); }, 0, false, 0, {}},
      {"dvd-vr", [] { return types(14, 4); }, 0, false, MPGCHECK_DVD_VR_MUX,
       {"C011:Invalid multiplex type for DVD-VR, should be DVD-VR"}},
      {"dvd-vr mpeg1 in 14", [] { return types(15, 14); }, 0, false, 0, {}},
      {"hdv", [] { return types(18, 5); }, 0, false, MPGCHECK_HDV_MUX,
       {"C013:Invalid multiplex type for HDV, should be HDV"}},
      {"hdv2 in 18", [] { return types(19, 18); }, 0, false, 0, {}},
      {"no rule for mpeg2", [] { return types(2, 24); }, 0, false, 0, {}},
      // Flag bit 0: the DVB video in a DVD mux whose rate covers the budget passes.
      {"dvb in dvd, flag 0", [] { return types(8, 4); }, MPGCHECK_SKIP_PAIR_RULES, false, 0, {}},
      // Flags 0 to 3 over a block failing C001 and C002.
      {"flags 0", [] { return with_mux_rate(types(1, 3), 100); }, 0, false, MPGCHECK_MUX_RATE_TOO_LOW,
       {c001(8000000, 224000, 40000)}},
      {"flags 1", [] { return with_mux_rate(types(1, 3), 100); }, 1, false, MPGCHECK_MUX_RATE_TOO_LOW,
       {c001(8000000, 224000, 40000)}},
      {"flags 2", [] { return with_mux_rate(types(1, 3), 100); }, 2, false, MPGCHECK_MUX_RATE_TOO_LOW,
       {c001(8000000, 224000, 40000), "C002:Invalid multiplex type for VCD video, should be VCD"}},
      {"flags 3", [] { return with_mux_rate(types(1, 3), 100); }, 3, false, MPGCHECK_MUX_RATE_TOO_LOW,
       {c001(8000000, 224000, 40000)}},
      // Mux types 7, 28 and 32 are not checked at all.
      {"mux 7", [] { return with_mux_rate(types(2, 7), 1); }, 2, false, 0, {}},
      {"mux 28", [] { return with_mux_rate(types(4, 28), 1); }, 2, false, 0, {}},
      {"mux 32", [] { return with_mux_rate(types(2, 32), 1); }, 0, false, 0, {}},
      // Mended rows: no division by zero, no overflow, no read past a table.
      {"packets per pack 0", [] { return with_mux(dvd_block(9800000), [](auto& m) { m.packetsPerPack = 0; }); }, 0,
       false, 0, {}},
      {"frame rate code 9",
       [] { return with(with_mux_rate(dvd_block(), 20879), [](auto& b) { b.video.frame_rate_code = 9; }); }, 0, false,
       0, {}},
      {"frame rate code 9 fails",
       [] { return with(with_mux_rate(dvd_block(), 20878), [](auto& b) { b.video.frame_rate_code = 9; }); }, 0, false,
       MPGCHECK_MUX_RATE_TOO_LOW, {c001(8000000, 224000, 8351200)}},
      {"bit-rate index 15",
       [] {
         mpeg_all_settings b = with_mux_rate(dvd_block(), 100);
         edit_audio(b, [](auto& a) { a.audioBitrate = 15; });
         return b;
       },
       0, false, MPGCHECK_MUX_RATE_TOO_LOW, {c001(8000000, 0, 40000)}},
      {"layer I index 14",
       [] {
         mpeg_all_settings b = with_mux_rate(dvd_block(), 100);
         edit_audio(b, [](auto& a) {
           a.audioLayer = 1;
           a.audioBitrate = 14;
         });
         return b;
       },
       0, false, MPGCHECK_MUX_RATE_TOO_LOW, {c001(8000000, 448000, 40000)}},
      {"pcm rate near 2^31",
       [] {
         mpeg_all_settings b = dvd_block();
         edit_audio(b, [](auto& a) {
           a.audioMode = 1;
           a.audioLayer = 4;
         });
         b.audio_sample_rate = INT_MAX - 1;
         return b;
       },
       0, false, MPGCHECK_MUX_RATE_TOO_LOW, {c001(8000000, INT_MAX, 10080000)}},
      {"mux rate near 2^31", [] { return with(with_mux_rate(dvd_block(), INT_MAX), [](auto& b) { b.video.bit_rate = 2e18; }); },
       0, false, 0, {}},
      {"mux rate near 2^31 fails",
       [] {
         mpeg_all_settings b = with_mux_rate(dvd_block(), INT_MAX / 100);
         b.video.bit_rate = 1e300;
         edit_mux(b, [](auto& m) { m.sectorSize = INT_MAX; });
         return b;
       },
       0, false, MPGCHECK_MUX_RATE_TOO_LOW, {c001(INT_MAX, 224000, INT_MAX)}},
  };
  for (const block_row& row : rows) {
    SCOPED_TRACE(row.name);
    captured_messages().clear();
    const mpeg_all_settings b = row.block();
    EXPECT_EQ(row.whole ? all(b, row.flags) : cross(b, row.flags), row.code);
    EXPECT_EQ(captured_messages(), row.texts);
    // The cross-check alone agrees with the whole check wherever the siblings pass.
    if (row.whole && row.code != 0) {
      captured_messages().clear();
      EXPECT_EQ(cross(b, row.flags), row.code);
    }
  }
}

// The block is read and never written, also at an odd address.
TEST_F(MpgcheckExports, ReadsTheBlockAtAnyAddress) {
  std::vector<uint8_t> bytes(sizeof(mpeg_all_settings) + 1);
  const mpeg_all_settings b = dvd_defaults(9800000);
  std::memcpy(bytes.data() + 1, &b, sizeof(b));
  const std::vector<uint8_t> before = bytes;
  auto* odd = reinterpret_cast<const mpeg_all_settings*>(bytes.data() + 1);
  EXPECT_EQ(folder_->all(capture_lookup, odd, MPGCHECK_CONTINUE, 0), MPGCHECK_MUX_RATE_TOO_LOW);
  EXPECT_EQ(captured_messages(), strings{kDvdFail});
  EXPECT_EQ(bytes, before);
}

// A video part its checker refuses: without flag bit 1 only its checker speaks; with it every
// check runs and prints, and the video checker's code is returned, also where the cross-check
// alone would pass.
TEST_F(MpgcheckExports, RefusedVideoPart) {
  mpeg_all_settings b = dvd_defaults(9800000);
  b.video.horizontal_size = 100;
  edit_mux(b, [](mpeg_m_settings& m) { m.sectorSize = 2000; });  // the mux checker refuses it too
  const int32_t alone = all(b, 0);
  ASSERT_NE(alone, 0);
  ASSERT_EQ(captured_messages().size(), 1u);
  EXPECT_EQ(captured_messages()[0][0], 'V');

  captured_messages().clear();
  EXPECT_EQ(all(b, MPGCHECK_CONTINUE), alone);
  bool video = false, mux = false, cross_message = false;
  for (const std::string& m : captured_messages()) {
    video |= m[0] == 'V';
    mux |= m[0] == 'M';
    cross_message |= m.rfind("C001:", 0) == 0;
  }
  EXPECT_TRUE(video && mux && cross_message) << testing::PrintToString(captured_messages());

  // Passing cross-check: the refused video still decides.
  mpeg_all_settings passing = dvd_defaults();
  passing.video.horizontal_size = 100;
  captured_messages().clear();
  EXPECT_EQ(all(passing, MPGCHECK_CONTINUE), alone);
  EXPECT_EQ(cross(passing, MPGCHECK_CONTINUE), 0);
}

// Audio goes to the sibling of its layer: 1 and 2 to mpgaout, 4 and 10 to 12 to pcmaout; 0, 3,
// 13 and the others are not checked. The record is one its checker would refuse.
TEST_F(MpgcheckExports, AudioRouting) {
  struct route {
    int32_t layer;
    char checker;  // 0: not checked
  };
  for (const route& r : {route{0, 0}, route{1, 'A'}, route{2, 'A'}, route{3, 0}, route{4, 'P'}, route{5, 0},
                         route{9, 0}, route{10, 'P'}, route{11, 'P'}, route{12, 'P'}, route{13, 0}, route{14, 0},
                         route{-2, 0}}) {
    SCOPED_TRACE(r.layer);
    mpeg_all_settings b = mpeg2_block();
    std::memset(b.audio.bytes, 0, sizeof(b.audio.bytes));
    mpeg_a_settings a{};
    a.audioMode = 99;  // channel code / audio mode out of every range
    a.audioLayer = r.layer;
    a.psychModel = 99;
    a.audioBitrate = 99;
    set_audio(b, a);
    captured_messages().clear();
    const int32_t code = all(b, 0);
    if (r.checker) {
      EXPECT_NE(code, 0);
      ASSERT_FALSE(captured_messages().empty());
      EXPECT_EQ(captured_messages()[0][0], r.checker) << captured_messages()[0];
    } else {
      EXPECT_EQ(code, 0) << testing::PrintToString(captured_messages());
      EXPECT_TRUE(captured_messages().empty()) << testing::PrintToString(captured_messages());
    }
  }
}

TEST_F(MpgcheckExports, NullBlockAndNoLookup) {
  EXPECT_EQ(folder_->all(capture_lookup, nullptr, 0, 0), MPGCHECK_NULL_BLOCK);
  EXPECT_EQ(folder_->cross(capture_lookup, nullptr, 3, 0), MPGCHECK_NULL_BLOCK);
  EXPECT_EQ(captured_messages(), (strings{"Invalid mpeg_all_settings structure", "C006:Invalid mpeg_all_settings parameter"}));
  captured_messages().clear();
  // Without a lookup, or one without "err_printf", nothing is printed; the results stand.
  EXPECT_EQ(folder_->all(nullptr, nullptr, 0, 0), MPGCHECK_NULL_BLOCK);
  EXPECT_EQ(folder_->cross(empty_lookup, nullptr, 0, 0), MPGCHECK_NULL_BLOCK);
  const mpeg_all_settings b = dvd_defaults(9800000);
  EXPECT_EQ(folder_->all(nullptr, &b, 0, 0), MPGCHECK_MUX_RATE_TOO_LOW);
  EXPECT_EQ(folder_->all(empty_lookup, &b, 2, 0), MPGCHECK_MUX_RATE_TOO_LOW);
  EXPECT_TRUE(captured_messages().empty());
}

TEST_F(MpgcheckExports, InertExports) {
  for (const char* name : {"mpegCheckSettings", "mpegCheckAllSettings", "mpegCheckCrossCheck", "mpegCheckAllCrossCheck",
                           "mpegCheckAllCrossCheckFirst"}) {
    auto f = folder_->sym<int32_t (*)()>(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f(), 2) << name;
  }
  auto next = folder_->sym<int32_t (*)()>("mpegCheckAllCrossCheckNext");
  auto text = folder_->sym<const char* (*)()>("mpegCheckGetLastErrString");
  ASSERT_TRUE(next && text);
  EXPECT_EQ(next(), 0);
  EXPECT_EQ(text(), nullptr);
  EXPECT_TRUE(captured_messages().empty());
}

// ---- binding: removed siblings, stand-ins without their entry, unload order -------------------

const char* const kShortNames[] = {"mpgvout", "mpgaout", "pcmaout", "mpgmux"};

// A block each real sibling refuses in its own part (the cross-check alone passes): video size,
// MPEG audio index, multiplexer pack size. `pcm` puts a refused PCM record in the slot instead.
mpeg_all_settings refused_everywhere(bool pcm) {
  mpeg_all_settings b = mpeg2_block();
  b.video.horizontal_size = 1;
  if (pcm) {
    pcm_a_settings p{};
    p.channels = 99;
    p.layer = 4;
    set_pcm(b, p);
  } else {
    edit_audio(b, [](mpeg_a_settings& a) { a.audioBitrate = 99; });
  }
  edit_mux(b, [](mpeg_m_settings& m) {
    m.sectorSize = 100;
    m.userMuxRate = 0;
  });
  return b;
}

// The first letters of the messages, once for each run of messages of one library.
std::string speakers() {
  std::string s;
  for (const std::string& m : captured_messages())
    if (s.empty() || s.back() != m[0]) s += m[0];
  return s;
}

// A sibling missing from the folder leaves its part unchecked; the others still check theirs.
TEST(MpgcheckBinding, RemovedSiblingIsUnchecked) {
  struct removed_case {
    const char* missing;  // null: all present; "all": none present
    const char* speakers_mpeg;
    const char* speakers_pcm;
  };
  for (const removed_case& c :
       {removed_case{nullptr, "VAM", "VPM"}, removed_case{"mpgvout", "AM", "PM"}, removed_case{"mpgaout", "VM", "VPM"},
        removed_case{"pcmaout", "VAM", "VM"}, removed_case{"mpgmux", "VA", "VP"}, removed_case{"all", "", ""}}) {
    SCOPED_TRACE(c.missing ? c.missing : "none");
    checker_folder folder;
    for (const char* s : kShortNames)
      if (!c.missing || (std::strcmp(c.missing, "all") != 0 && std::strcmp(c.missing, s) != 0)) folder.add_real(s);
    ASSERT_TRUE(folder.load());
    for (bool pcm : {false, true}) {
      captured_messages().clear();
      const mpeg_all_settings b = refused_everywhere(pcm);
      const int32_t code = folder.all(capture_lookup, &b, MPGCHECK_CONTINUE, 0);
      const std::string expected = pcm ? c.speakers_pcm : c.speakers_mpeg;
      EXPECT_EQ(speakers(), expected) << testing::PrintToString(captured_messages());
      EXPECT_EQ(code != 0, !expected.empty());
    }
    // No sibling: the cross-check's result alone.
    if (c.missing && std::strcmp(c.missing, "all") == 0) {
      const mpeg_all_settings b = dvd_defaults(9800000);
      captured_messages().clear();
      EXPECT_EQ(folder.all(capture_lookup, &b, 0, 0), MPGCHECK_MUX_RATE_TOO_LOW);
      EXPECT_EQ(captured_messages(), strings{kDvdFail});
    }
  }
}

// The lines of an unload log, sorted.
strings sorted_lines(const std::string& log) {
  strings lines;
  size_t start = 0;
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(log.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Stand-ins with their entries are called in order; a stand-in lacking its entry is released at
// once and its part goes unchecked; unloading the checker releases every one it bound.
TEST(MpgcheckBinding, StubsCalledAndReleased) {
  for (int lacking = -1; lacking < 4; ++lacking) {
    SCOPED_TRACE(lacking < 0 ? "every entry" : kShortNames[lacking]);
    checker_folder folder;
    for (int i = 0; i < 4; ++i) folder.add_stub(kShortNames[i], i != lacking);
    ASSERT_TRUE(folder.load());
    EXPECT_EQ(folder.unload_log(), "");  // nothing is loaded before the first call

    std::string called;
    for (int32_t layer : {2, 4}) {
      mpeg_all_settings b = dvd_defaults();
      edit_audio(b, [&](mpeg_a_settings& a) { a.audioLayer = layer; });
      captured_messages().clear();
      EXPECT_EQ(folder.all(capture_lookup, &b, 0, 0), 0);
      for (const std::string& m : captured_messages()) called += m + ";";
    }
    std::string expected_calls;
    for (int32_t layer : {2, 4}) {
      for (int i : {0, layer == 2 ? 1 : 2, 3})
        if (i != lacking) expected_calls += std::string("stub ") + kShortNames[i] + ";";
    }
    EXPECT_EQ(called, expected_calls);

    const std::string at_bind = lacking < 0 ? "" : std::string(kShortNames[lacking]) + "\n";
    EXPECT_EQ(folder.unload_log(), at_bind);
    // The checker's unload releases the others. The dynamic loader collects the unloads that a
    // library's destructor asks for and finalises them in its own order, so only the set is
    // fixed here; the release order itself is the next test's.
    folder.unload();
    EXPECT_FALSE(folder.loaded_in_process());
    const std::string log = folder.unload_log();
    ASSERT_EQ(log.substr(0, at_bind.size()), at_bind);
    std::string rest;
    for (int i = 0; i < 4; ++i)
      if (i != lacking) rest += std::string(kShortNames[i]) + "\n";
    EXPECT_EQ(sorted_lines(log.substr(at_bind.size())), sorted_lines(rest));
  }
}

// The release unloads the bound siblings one at a time in the reverse order of binding: seen
// by stand-ins bound from a folder into a table of this program's own.
TEST(MpgcheckBinding, ReleaseInReverseOrder) {
  for (int lacking = -1; lacking < 4; ++lacking) {
    SCOPED_TRACE(lacking < 0 ? "every entry" : kShortNames[lacking]);
    zandu_test::TempDir dir;
    for (int i = 0; i < 4; ++i)
      fs::copy_file(stub_file(kShortNames[i], i != lacking), dir.file(std::string("zandu") + kShortNames[i] + ".so"));
    auto table = std::make_unique<sibling_checker_table>();
    bind_sibling_checkers_in(table.get(), dir.path() + "/");
    std::string expected;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(table->siblings[i].bound, i != lacking ? 1 : 0) << kShortNames[i];
      EXPECT_EQ(table->entry(i) != nullptr, i != lacking) << kShortNames[i];
      // A library without its entry is not kept: its record is reset.
      if (i == lacking) {
        EXPECT_EQ(table->siblings[i].library.module, nullptr);
        EXPECT_EQ(table->siblings[i].library.path[0], '\0');
        expected += std::string(kShortNames[i]) + "\n";
      }
    }
    EXPECT_EQ(table->video() != nullptr, lacking != 0);
    EXPECT_EQ(table->mux() != nullptr, lacking != 3);
    const std::vector<uint8_t> at_bind = zandu_test::read_file(dir.file("unload.log"));
    EXPECT_EQ(std::string(at_bind.begin(), at_bind.end()), expected);

    release_sibling_checkers(table.get());
    for (int i = 3; i >= 0; --i)
      if (i != lacking) expected += std::string(kShortNames[i]) + "\n";
    const std::vector<uint8_t> log = zandu_test::read_file(dir.file("unload.log"));
    EXPECT_EQ(std::string(log.begin(), log.end()), expected);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(table->siblings[i].bound, 0);
      EXPECT_EQ(table->siblings[i].library.module, nullptr);
    }
  }
}

// The binding happens once, at the first call: siblings that appear later stay unbound for
// the life of the library in the process.
TEST(MpgcheckBinding, BoundOncePerProcess) {
  checker_folder folder;
  ASSERT_TRUE(folder.load());
  const mpeg_all_settings b = dvd_defaults();
  EXPECT_EQ(folder.all(capture_lookup, &b, 0, 0), 0);
  for (const char* s : kShortNames) folder.add_stub(s, true);
  captured_messages().clear();
  EXPECT_EQ(folder.all(capture_lookup, &b, 0, 0), 0);
  EXPECT_TRUE(captured_messages().empty()) << testing::PrintToString(captured_messages());
  folder.unload();
  EXPECT_EQ(folder.unload_log(), "");
}

}  // namespace
