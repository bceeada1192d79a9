// PutFrame's refusals and options, and the lifecycle around them, through the exports.
#include <cstring>

#include "api_fixture.h"
#include "mpegvout.h"

namespace {

using namespace avcapi;

// Drives the encoder through its exported calls and checks return codes, printed lines and the
// records its output stream collects. Most tests go through a session, which creates an instance
// from its own copy of the settings, normally starts it on its own capture, and releases it at
// scope end. Frames go in with put, done ends the coding, and the assertions then read the capture
// and the shared print log. Creating a session clears that log, so a check that follows sees the
// lines of that session. The library is held by reference and must outlive the session.
struct session {
  library& lib;
  avc_v_settings s;
  capture out;
  avcenc_instance* e = nullptr;
  session(library& l, const avc_v_settings& settings, bool start = true) : lib(l), s(settings) {
    prints().clear();
    e = lib.create(lookup, &s);
    // With start false the instance stays uninitialised, for tests that pass their own options to
    // init or check an instance that has not been started.
    if (start && e && e != AVC_V_NEW_REFUSED) lib.init(e, &out.bs, 0, nullptr);
  }
  ~session() {
    // AVC_V_NEW_REFUSED is a non-null marker, not an instance, so a null check alone would release
    // it. This body runs before the members are destroyed, so the capture still exists during the
    // release.
    if (e && e != AVC_V_NEW_REFUSED) lib.release(e);
  }
  int put(int t, uint32_t flags = 0, void** list = nullptr) {
    // The frame has the full configured size with no padding, so the line size equals the width.
    // Its buffer is gone when put returns.
    auto f = pattern_frame(s.def_horizontal_size, s.def_vertical_size, t);
    return lib.put(e, f.data(), s.def_horizontal_size, s.def_horizontal_size, s.def_vertical_size, avc_v_fourcc("I420"),
                   flags, list);
  }
  int32_t frames_put() const {
    auto st = out.of(AVC_V_AUX_STATS);
    // Answers the count in the latest statistics record, or -1 when none arrived, which keeps "no
    // record" apart from a count of 0.
    return st.empty() ? -1 : st.back().as<avc_v_stats_info>().frames_put;
  }
};

struct refusal {
  const char* name;
  int data;  // 0 null, 1 a frame
  // The line size is signed: the RGB rows of the table pass negative values, and their magnitude
  // is what has to cover a row.
  int32_t line, width, height;
  uint32_t fourcc;
  const char* message;
};

TEST(AvcPutFrame, RefusesWhatCannotBeCoded) {
  library lib;
  ASSERT_TRUE(lib.complete());
  const avc_v_settings s = small_settings(lib);  // 64x48: planes of 64x48
  {
    session before(lib, s, false);
    ASSERT_NE(before.e, nullptr);
    EXPECT_EQ(before.put(0), 1) << "before Init";
  }
  session run(lib, s);
  // 32768 bytes, more than the largest layout passed here (256 x 48 = 12288), so a refusal comes
  // from the arguments and not from a short buffer.
  std::vector<uint8_t> big(64 * 4 * 64 * 2, 100);
  // The short lines miss by one byte: 64 I420 pixels need 64, YUY2 needs 64 x 2 = 128 against 127,
  // BGR3 needs 64 x 3 = 192 against a magnitude of 191. INT32_MIN has no positive counterpart in
  // 32 bits, so a plain negation would overflow.
  const refusal cases[] = {
      {"NV12", 1, 64, 64, 48, avc_v_fourcc("NV12"), "NV12 color space isn't supported"},
      {"VUYA has no conversion", 1, 256, 64, 48, avc_v_fourcc("VUYA"), "VUYA color space isn't supported"},
      {"no data", 0, 64, 64, 48, avc_v_fourcc("I420"), "has no data"},
      {"width 0", 1, 64, 0, 48, avc_v_fourcc("I420"), "does not fit"},
      {"negative height", 1, 64, 64, -48, avc_v_fourcc("I420"), "does not fit"},
      {"wider than the planes", 1, 80, 80, 48, avc_v_fourcc("I420"), "does not fit"},
      {"higher than the planes", 1, 64, 64, 64, avc_v_fourcc("I420"), "does not fit"},
      {"planar line too short", 1, 63, 64, 48, avc_v_fourcc("I420"), "too small"},
      {"packed line too short", 1, 127, 64, 48, avc_v_fourcc("YUY2"), "too small"},
      {"RGB line too short", 1, -191, 64, 48, avc_v_fourcc("BGR3"), "too small"},
      {"lowest line size", 1, INT32_MIN, 64, 48, avc_v_fourcc("BGR4"), "too small"},
  };
  for (const refusal& c : cases) {
    prints().clear();
    EXPECT_EQ(lib.put(run.e, c.data ? big.data() : nullptr, c.line, c.width, c.height, c.fourcc, 0, nullptr), 1) << c.name;
    EXPECT_TRUE(prints().has("err", c.message)) << c.name;
  }
  // Nothing of them was queued; smaller frames and wider line sizes are taken.
  EXPECT_EQ(run.put(1), 0);
  // A row of 62 BGR4 pixels takes 248 bytes and the line size is 260, so the padding is accepted;
  // 62x46 also lies inside the 64x48 planes.
  EXPECT_EQ(lib.put(run.e, big.data(), 4 * 64 + 4, 62, 46, avc_v_fourcc("BGR4"), 0, nullptr), 0);
  EXPECT_EQ(lib.done(run.e, 0), 0);
  // Eleven refused calls and two accepted ones leave a count of 2, so refusals are not counted as
  // frames put.
  EXPECT_EQ(run.frames_put(), 2);
  EXPECT_EQ(lib.put(run.e, big.data(), 64, 64, 48, avc_v_fourcc("I420"), 0, nullptr), 1) << "after Done";
}

// The option list is read by position. If stream type 0 skipped the user data without stepping
// over its entry, the time record would be taken from the wrong pointer and the start time below
// would not match.
TEST(AvcPutFrame, UserDataNeedsStreamTypeButItsEntryIsConsumed) {
  library lib;
  const char text[] = "0123456789abcdef user data payload";
  for (int32_t type : {0, 1}) {
    avc_v_settings s = small_settings(lib);
    s.stream_type = type;
    session run(lib, s);
    ASSERT_NE(run.e, nullptr);
    avc_v_seq_user_data ud{AVC_V_USER_DATA_UNREGISTERED, static_cast<int32_t>(sizeof text), text, 0};
    avc_v_time_record t{4'000'000, 4'400'000, 0, 0};
    void* list[] = {&ud, &t};
    // The entries stand in the order user data, then time, matching the two option bits.
    ASSERT_EQ(run.put(0, AVC_V_OPT_SEQ_USER_DATA | AVC_V_OPT_TIME, list), 0);
    ASSERT_EQ(run.put(1), 0);  // the time record stays
    ASSERT_EQ(lib.done(run.e, 0), 0);
    const auto times = run.out.of(AVC_V_AUX_TIMES);
    ASSERT_EQ(times.size(), 2u) << type;
    EXPECT_EQ(times[0].as<avc_v_time_record>().start, t.start) << type;
    // The first picture's presentation time is the record's start (100 ns as 27 MHz) and the
    // reordering delay of two field periods (a frame at 25 frames per second).
    const auto first = run.out.of(AVC_V_AUX_FRAME_DONE)[0].as<avc_v_frame_done>();
    // One 100 ns unit is 2.7 ticks of 27 MHz: 4,000,000 x 27 / 10 = 10,800,000, and the delay
    // makes 11,880,000. Multiplying first keeps the integer division exact.
    EXPECT_EQ(first.presentation_time, t.start * 27 / 10 + 1'080'000);
    EXPECT_EQ(first.decode_time, t.start * 27 / 10);
    // The search skips the leading 16 bytes, which are the identifier in unregistered user data,
    // and the terminating zero. The remaining text has no zero bytes, so emulation prevention
    // cannot split it.
    const bool in_stream = std::search(run.out.bytes.begin(), run.out.bytes.end(), text + 16, text + sizeof text - 1) !=
                           run.out.bytes.end();
    EXPECT_EQ(in_stream, type == 1) << type;
    // The encoder reports back through the caller's record: state becomes 1 when the payload was
    // written and stays 0 otherwise.
    EXPECT_EQ(ud.state, type == 1 ? 1 : 0);
  }
}

TEST(AvcPutFrame, ChapterListStartsOneChapter) {
  library lib;
  avc_v_settings s = small_settings(lib, 32, 32);
  session run(lib, s, false);
  ASSERT_NE(run.e, nullptr);
  // The entry with -1 ends the list; the other names frame 30, which the 36 frames below pass.
  avc_v_chapter chapters[] = {{30, 0}, {-1, 0}};
  void* list[] = {chapters};
  ASSERT_EQ(lib.init(run.e, &run.out.bs, AVC_V_INIT_CHAPTERS, list), 0);
  for (int t = 0; t < 36; ++t) ASSERT_EQ(run.put(t), 0);
  ASSERT_EQ(lib.done(run.e, 0), 0);
  int chapter_lines = 0;
  for (auto& l : prints().lines) chapter_lines += l.second.find("New chapter started") != std::string::npos;
  EXPECT_EQ(chapter_lines, 1);
  // The chapter's picture is an I picture.
  const auto pics = run.out.of(AVC_V_AUX_PICTURE);
  ASSERT_EQ(pics.size(), 36u);
  int intra = 0;
  for (auto& p : pics) intra += p.as<avc_v_picture_info>().type == 1;
  EXPECT_GE(intra, 2);
}

TEST(AvcPutFrame, PreviewDestinationIsKeptAndAnUnknownLayoutWarns) {
  library lib;
  session run(lib, small_settings(lib));
  ASSERT_NE(run.e, nullptr);
  std::vector<uint8_t> plane(64 * 48 * 2, 0);
  // R565 takes two bytes per pixel, so 64 pixels give the pitch of 128 and the plane holds 128 x
  // 48 bytes.
  avc_v_preview d{64, 48, avc_v_fourcc("R565"), 0, {plane.data(), nullptr, nullptr}, 0, 128};
  void* list[] = {&d};
  ASSERT_EQ(run.put(0), 0);  // before any destination: nothing
  ASSERT_EQ(run.put(1), 0);
  ASSERT_EQ(run.put(2, AVC_V_OPT_PREVIEW, list), 0);
  ASSERT_EQ(run.put(3), 0);  // the destination stays
  ASSERT_EQ(run.put(4), 0);
  ASSERT_EQ(lib.done(run.e, 0), 0);
  int warnings = 0;
  for (auto& l : prints().lines) warnings += l.second == "No encoder preview possible for R565 colorspace";
  // Frames 2, 3 and 4 have a destination and warn once each; frames 0 and 1 came before it was
  // set.
  EXPECT_EQ(warnings, 3);
  // The plane pointer was set on entry, so null here shows that the encoder cleared it in the
  // caller's record.
  EXPECT_EQ(d.planes[0], nullptr);
}

TEST(AvcPutFrame, FrameDescriptorIsReleasedOnceWhateverTheResult) {
  library lib;
  session run(lib, small_settings(lib));
  ASSERT_NE(run.e, nullptr);
  // A lambda converts to a plain function pointer only without captures, so the counter is static.
  // It is reset separately because a static initialiser runs once per process, even if the test is
  // repeated.
  static int released = 0;
  released = 0;
  auto f = pattern_frame(64, 48, 0);
  video_frame_descriptor v{f.data(), 64, 64, 48, avc_v_fourcc("I420"), 0, 0, [](video_frame_descriptor*) { ++released; }};
  EXPECT_EQ(lib.put_v(run.e, &v, 0, nullptr), 0);
  v.fourcc = avc_v_fourcc("NV12");
  EXPECT_EQ(lib.put_v(run.e, &v, 0, nullptr), 1);
  // One release for the accepted frame and one for the refused NV12 frame.
  EXPECT_EQ(released, 2);
  EXPECT_EQ(lib.put_v(run.e, nullptr, 0, nullptr), 1);
  // With a null instance the release function is not called, so the descriptor remains the
  // caller's.
  EXPECT_EQ(lib.put_v(nullptr, &v, 0, nullptr), 1);
  EXPECT_EQ(released, 2);
}

TEST(AvcLifecycle, NullInstancesAndFailedSettings) {
  library lib;
  EXPECT_EQ(lib.init(nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(lib.put(nullptr, nullptr, 0, 0, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(lib.flush(nullptr, 0), 1);
  EXPECT_EQ(lib.done(nullptr, 0), 1);
  // The buffer query answers -1 here where the other calls answer 1, because a valid fullness can
  // be 0 or more.
  EXPECT_EQ(lib.vbv(nullptr), -1);
  lib.release(nullptr);
  EXPECT_EQ(lib.create(lookup, nullptr), nullptr);
  avc_v_settings bad = small_settings(lib);
  bad.profile_id = 7;
  prints().clear();
  EXPECT_EQ(lib.create(lookup, &bad), nullptr);
  EXPECT_TRUE(prints().has("dbg", "H.264/AVC: \t \t check settings failed."));
  EXPECT_EQ(bad.profile_id, 7) << "the caller's record is never changed";
  avc_v_settings no_rate = small_settings(lib);
  // Guards the premise: the average rate is what this case sets to 0, so the default mode has to
  // be VBR.
  ASSERT_EQ(no_rate.bit_rate_mode, AVC_V_VBR);
  no_rate.bit_rate = 0;
  prints().clear();
  EXPECT_EQ(lib.create(lookup, &no_rate), nullptr) << "a VBR average of 0 is refused";
  EXPECT_TRUE(prints().has("err", "C043:"));
  session run(lib, small_settings(lib), false);
  EXPECT_EQ(lib.init(run.e, nullptr, 0, nullptr), 1);
}

// Every preset the header lists, the redundant HD-DVD / BD-MV one (64) included, opens
// without a line on the warning or error printer.
TEST(AvcLifecycle, EveryPresetOpensWithoutWarnings) {
  library lib;
  ASSERT_TRUE(lib.complete());
  for (int32_t preset : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 64})
    for (int32_t pal : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "preset " << preset << " pal " << pal);
      avc_v_settings s;
      lib.defaults(&s, preset, pal);
      // The session is created but not started, so this covers the settings check in create. Its
      // constructor clears the log, which keeps lines of one preset from being blamed on the next.
      session run(lib, s, false);
      ASSERT_NE(run.e, nullptr);
      EXPECT_NE(run.e, AVC_V_NEW_REFUSED);
      EXPECT_FALSE(prints().has("wrn", "")) << "a warning";
      EXPECT_FALSE(prints().has("err", "")) << "an error";
    }
}

TEST(AvcLifecycle, FlushThenDoneAndFreeWithoutDone) {
  library lib;
  avc_v_settings s = small_settings(lib);
  s.stream_type = 2;
  s.write_seq_end_code = 1;
  {
    session run(lib, s);
    ASSERT_NE(run.e, nullptr);
    for (int t = 0; t < 4; ++t) ASSERT_EQ(run.put(t), 0);
    ASSERT_EQ(lib.flush(run.e, 0), 0);
    // Taken after flush so that the count can show that done adds no record.
    const size_t after_flush = run.out.records.size();
    EXPECT_TRUE(prints().has("inf", "H.264/AVC: Flush"));
    ASSERT_EQ(lib.done(run.e, 0), 0);
    // Done after Flush codes and finishes nothing again: only the summary follows.
    EXPECT_EQ(run.out.records.size(), after_flush);
    EXPECT_EQ(run.out.of(AVC_V_AUX_FRAME_DONE).back().as<avc_v_frame_done>().type, 3) << "end of sequence";
    EXPECT_TRUE(prints().has("inf", "H.264 Encoding Done."));
    EXPECT_TRUE(prints().has("inf", "Frames: 4 incoming, 4 encoded"));
    EXPECT_GE(lib.vbv(run.e), 0);
    // The instance takes another session.
    ASSERT_EQ(lib.init(run.e, &run.out.bs, 0, nullptr), 0);
    ASSERT_EQ(run.put(0), 0);
    ASSERT_EQ(lib.done(run.e, 1), 0);
  }
  {
    // Free with a session open ends it without touching the output again.
    session run(lib, s);
    for (int t = 0; t < 3; ++t) ASSERT_EQ(run.put(t), 0);
    lib.release(run.e);
    // Stops the destructor from releasing the instance a second time.
    run.e = nullptr;
  }
}

}  // namespace

namespace {

using namespace avcapi;

// With "DisplaySettings" the copy is repaired and offered to the dialog library (the stand-in
// beside the deliverable) before the strict check, so a record with a repairable fault makes
// an instance; without it New refuses that record.
TEST(AvcLifecycle, DisplaySettingsRepairsTheCopyAndOffersTheDialog) {
  library lib;
  avc_v_settings s = small_settings(lib);
  // The repairable fault. The first block proves that it is refused without the option, so the
  // later success must come from the repair.
  s.idr_interval = 0;
  {
    zandu_test::ScopedWinIni ini;
    ASSERT_TRUE(ini.write("[H264VOUT]\nDisplaySettings=0\n"));
    EXPECT_EQ(lib.create(lookup, &s), nullptr);
  }
  zandu_test::ScopedWinIni ini;
  ASSERT_TRUE(ini.write("[H264VOUT]\nDisplaySettings=1\n"));
  avcenc_instance* e = lib.create(lookup, &s);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e, AVC_V_NEW_REFUSED);
  EXPECT_EQ(s.idr_interval, 0) << "the caller's record stays as it was";
  lib.release(e);
}

}  // namespace

namespace {

using namespace avcapi;

// Each sequence record after the first gives the rate of the sequence just ended: its bytes
// (not all since Init) x 8 x the frame rate / MaxIntraPeriod.
TEST(AvcRecords, SequenceRateCountsTheSequenceJustEnded) {
  library lib;
  avc_v_settings s = small_settings(lib);
  // Twelve frames at an interval of 4 give at least three sequences, hence at least two records
  // that report a finished one.
  s.idr_interval = 4;
  s.min_idr_interval = 1;
  s.idr_frequency = 1;
  capture out;
  avcenc_instance* e = lib.create(lookup, &s);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(lib.init(e, &out.bs, 0, nullptr), 0);
  for (int t = 0; t < 12; ++t) {
    auto f = pattern_frame(64, 48, t);
    ASSERT_EQ(lib.put(e, f.data(), 64, 64, 48, avc_v_fourcc("I420"), 0, nullptr), 0);
  }
  ASSERT_EQ(lib.done(e, 0), 0);
  lib.release(e);
  // Walk the records: bytes of each sequence from the completions between sequence records.
  std::vector<int64_t> sequence_bytes;
  std::vector<avc_v_sequence_info> sequences;
  for (const record& r : out.records) {
    if (r.id == AVC_V_AUX_SEQUENCE) {
      sequences.push_back(r.as<avc_v_sequence_info>());
      // Each sequence record opens a new sum, and completions up to the next record add to it. The
      // last sum has no later record to be compared with.
      sequence_bytes.push_back(0);
    } else if (r.id == AVC_V_AUX_FRAME_DONE && !sequence_bytes.empty()) {
      sequence_bytes.back() += r.as<avc_v_frame_done>().bytes;
    }
  }
  ASSERT_GE(sequences.size(), 3u);
  const auto gop = out.of(AVC_V_AUX_GOP)[0].as<avc_v_gop_info>();
  // No sequence has ended at the first record, so it carries the configured rate.
  EXPECT_EQ(sequences[0].bit_rate, s.bit_rate);
  // For example, 1000 bytes with a period of 4 give 1000 x 8 x 25 / 4 = 50,000 bits per second.
  // The product is formed in double and then truncated.
  for (size_t i = 1; i < sequences.size(); ++i)
    EXPECT_EQ(sequences[i].bit_rate, static_cast<int32_t>(sequence_bytes[i - 1] * 8.0 * 25 / gop.max_intra_period)) << i;
}

}  // namespace
