// The frame path over the recording table and a scripted source, as exact call sequences with
// their control words and PutFrame flags.
#include <gtest/gtest.h>

#include "recorder.h"

using sr_test::Recorder;
using sr_test::RenderedPicture;
using Lines = std::vector<std::string>;

namespace {

int32_t source(srwrapper_tt* w, int32_t d, uint32_t flags = 0, void** list = nullptr) {
  return sr_put_frame(w, d, 0, nullptr, 0, 0, 0, 0, flags, list);
}
int32_t rendered(srwrapper_tt* w, RenderedPicture& p, uint32_t flags = 0, void** list = nullptr) {
  return sr_put_frame(w, -1, 1, p.bytes, 16, 4, 4, MPEG_V_FOURCC('I', '4', '2', '0'), flags, list);
}

// A wrapper attached to the recorder's source (IBBPBBPBBPBB repeated), copying allowed.
struct Attached {
  explicit Attached(uint32_t options = MPEG_V_INIT_PASS_THROUGH, double source_rate = 8e6) {
    r.source.video_bit_rate = source_rate;
    w = r.make(options);
    r.attach(w);
  }
  ~Attached() {
    sr_free(w);
    EXPECT_EQ(r.live_blocks, 0);
  }
  void run(int32_t first, int32_t last) {
    for (int32_t d = first; d <= last; ++d) ASSERT_EQ(source(w, d), 0) << d;
  }
  Recorder r;
  srwrapper_tt* w = nullptr;
};

}  // namespace

TEST(SrFramePath, DisplayOrderAfterAttach) {
  Attached a;
  a.run(0, 6);
  EXPECT_EQ(a.r.take(), (Lines{"seek 0 decode", "coded 0 0x80000010", "seek 1 locate", "seek 2 locate",
                               "seek 3 locate", "coded 1 0x0", "coded 2 0x0", "coded 3 0x0", "seek 4 locate",
                               "seek 5 locate", "seek 6 locate", "coded 4 0x0", "coded 5 0x0", "coded 6 0x0"}));
  EXPECT_TRUE(a.r.errors.empty());
  // The reader's flags are as they were after every seek.
  EXPECT_EQ(a.w->reader.decode_flags & 1, 1u);
  EXPECT_EQ(a.w->reader.redecode_same_frame, 0u);
}

TEST(SrFramePath, EighthBFrameIsRefused) {
  Attached a;
  a.r.frames = sr_test::frames_of("IBBBBBBBBP");
  a.r.attach(a.w);
  a.run(0, 7);
  EXPECT_EQ(a.w->bframe_count, 7);
  EXPECT_EQ(source(a.w, 8), 2);
  EXPECT_EQ(a.r.errors, (Lines{"SRWrapper::buffer_bframe() -> Maximum B frame capability (7) exceeded"}));
  EXPECT_EQ(a.w->bframe_count, 7);
}

TEST(SrFramePath, JumpReencodesUntilTheNextIFrame) {
  struct Case {
    uint32_t options;
    double source_rate;
    const char* i_frame;
  };
  for (const Case& c : {Case{MPEG_V_INIT_PASS_THROUGH, 8e6, "coded 24 0x80000010"}, Case{0, 8e6, "coded 24 0x0"},
                        Case{MPEG_V_INIT_PASS_THROUGH, 6e6, "coded 24 0x80000000"}}) {
    Attached a(c.options, c.source_rate);
    a.r.frames = sr_test::frames_of("IBBPBBPBBPBB", 36);
    a.r.attach(a.w);
    a.run(0, 10);
    a.r.take();
    a.run(20, 25);
    EXPECT_EQ(a.r.take(), (Lines{"seek 10 decode", "picture S10 0x0", "seek 10 decode", "seek 20 decode",
                                 "picture S20 0x0", "seek 21 decode", "picture S21 0x0", "seek 22 decode",
                                 "picture S22 0x0", "seek 23 decode", "picture S23 0x0", "seek 24 decode",
                                 c.i_frame, "seek 25 locate"}))
        << c.i_frame;
  }
}

TEST(SrFramePath, RepeatedFrameCountsAsAJump) {
  Attached a;
  a.run(0, 4);
  a.r.take();
  ASSERT_EQ(source(a.w, 4), 0);
  EXPECT_EQ(a.r.take(), (Lines{"seek 4 decode", "picture S4 0x0", "seek 4 decode", "picture S4 0x0"}));
}

TEST(SrFramePath, RenderedAfterCopiedBeginsANewGop) {
  // The caller's own flags and entries stay with its frame; a held frame before it takes the
  // new-GOP request.
  mpeg_v_user_data user{};
  mpeg_v_statistics_request stats{};
  void* list[2] = {&user, &stats};
  {
    Attached a;
    a.run(0, 4);
    a.r.take();
    RenderedPicture p(100);
    ASSERT_EQ(rendered(a.w, p, MPEG_V_FRAME_USER_DATA | MPEG_V_FRAME_STATS_CALLBACK, list), 0);
    EXPECT_EQ(a.r.take(), (Lines{"seek 4 decode", "picture S4 0x100000 new-gop", "picture R100 0x90000"}));
    EXPECT_EQ(a.r.lists[a.r.put_calls - 1], (std::vector<void*>{&user, &stats}));
    const mpeg_v_frame_info& info = a.r.frame_infos.at(a.r.put_calls - 2);
    EXPECT_EQ(info.flags, 1u);
    EXPECT_EQ(info.type_request, 3u);
    // Rendered frames after it are plain.
    ASSERT_EQ(rendered(a.w, p), 0);
    EXPECT_EQ(a.r.take(), (Lines{"picture R100 0x0"}));
  }
  {
    // Nothing held: the request is merged into the caller's flags at its place in the list.
    Attached a;
    a.run(0, 3);
    a.r.take();
    RenderedPicture p(101);
    ASSERT_EQ(rendered(a.w, p, MPEG_V_FRAME_USER_DATA | MPEG_V_FRAME_STATS_CALLBACK | MPEG_V_FRAME_NO_PIXELS, list),
              0);
    EXPECT_EQ(a.r.take(), (Lines{"picture R101 0x190100 new-gop"}));
    const std::vector<void*>& passed = a.r.lists[a.r.put_calls - 1];
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_EQ(passed[0], &user);
    EXPECT_EQ(passed[2], &stats);
  }
  {
    // The caller's own frame-information record goes as a copy asking for the GOP; the
    // encoder's answer comes back into it.
    Attached a;
    a.run(0, 3);
    a.r.take();
    mpeg_v_frame_info mine{};
    mine.type_request = 2;
    mine.value = 77;
    void* own[1] = {&mine};
    RenderedPicture p(102);
    ASSERT_EQ(rendered(a.w, p, MPEG_V_FRAME_SCENE_INFO, own), 0);
    EXPECT_EQ(a.r.take(), (Lines{"picture R102 0x100000 new-gop"}));
    const mpeg_v_frame_info& passed = a.r.frame_infos.at(a.r.put_calls - 1);
    EXPECT_EQ(passed.value, 77u);
    EXPECT_EQ(mine.type_request, 2u);
    EXPECT_EQ(mine.result_flags, 7u);
  }
  {
    // Without an option list only the low flags count.
    Attached a;
    a.run(0, 3);
    a.r.take();
    RenderedPicture p(103);
    ASSERT_EQ(rendered(a.w, p, MPEG_V_FRAME_USER_DATA | MPEG_V_FRAME_NO_PIXELS, nullptr), 0);
    EXPECT_EQ(a.r.take(), (Lines{"picture R103 0x100100 new-gop"}));
  }
}

TEST(SrFramePath, BeyondTheEnd) {
  Attached a;
  a.run(0, 3);
  a.r.take();
  const uint32_t decode = a.w->reader.decode_flags, coded = a.w->reader.redecode_same_frame;
  EXPECT_EQ(source(a.w, 24), 4);
  EXPECT_EQ(a.r.take(), (Lines{"seek 3 decode", "seek 24 decode"}));
  EXPECT_EQ(a.r.errors, (Lines{"SRWrapper::process_frame() -> seeking to frame 24 failed (Invalid frame number)"}));
  EXPECT_EQ(a.w->reader.decode_flags, decode);
  EXPECT_EQ(a.w->reader.redecode_same_frame, coded);
}

// A reader that printed its message through the host's printers leaves no last-error text: the
// message names its result instead.
TEST(SrFramePath, SeekFailuresWithoutTheReadersText) {
  Attached a;
  a.r.quiet_seeks = true;
  a.r.failing_seeks[3] = 2;
  a.run(0, 2);
  a.r.take();
  EXPECT_EQ(source(a.w, 3), 2);
  EXPECT_EQ(source(a.w, 24), 4);
  EXPECT_EQ(a.r.errors, (Lines{"SRWrapper::process_frame() -> seeking to frame 3 failed (reader result 1)",
                               "SRWrapper::process_frame() -> seeking to frame 3 failed (reader result 1)",
                               "SRWrapper::process_frame() -> seeking to frame 24 failed (frame number out of range, "
                               "reader result 2)"}));
}

TEST(SrFramePath, DoneWithAndWithoutAbort) {
  for (int32_t abort : {1, 0}) {
    Attached a;
    a.run(0, 2);
    a.r.take();
    EXPECT_EQ(sr_done(a.w, abort), 0);
    if (abort) {
      EXPECT_EQ(a.r.take(), (Lines{"done 1", "close"}));
    } else {
      EXPECT_EQ(a.r.take(), (Lines{"seek 1 decode", "picture S1 0x0", "seek 2 decode", "picture S2 0x0", "done 0",
                                   "close"}));
    }
    // A detach afterwards finds nothing held and nothing open.
    EXPECT_EQ(sr_input_detach(a.w), 1);
    EXPECT_TRUE(a.r.take().empty());
  }
}

TEST(SrFramePath, PutFrameVReleasesOnce) {
  int released = 0;
  RenderedPicture p(5);
  video_frame_descriptor d{};
  d.pixels = p.bytes;
  d.stride = 16;
  d.width = d.height = 4;
  d.fourcc = MPEG_V_FOURCC('I', '4', '2', '0');
  d.flags = MPEG_V_FRAME_NO_PIXELS;
  static int* counter = nullptr;
  counter = &released;
  d.release = [](video_frame_descriptor*) { ++*counter; };
  {
    Attached a;
    a.run(0, 1);
    a.r.take();
    EXPECT_EQ(sr_put_frame_v(a.w, -1, 1, &d), 0);  // the smart road
    EXPECT_EQ(released, 1);
    EXPECT_EQ(a.r.take(), (Lines{"seek 1 decode", "picture S1 0x100000 new-gop", "picture R5 0x100"}));
    EXPECT_EQ(sr_put_frame_v(a.w, 2, 0, &d), 0);  // a source frame
    EXPECT_EQ(released, 2);
    sr_input_detach(a.w);
    a.r.take();
    // Without a source: the first rendered frame after copied ones still begins a new GOP ...
    EXPECT_EQ(sr_put_frame_v(a.w, -1, 1, &d), 0);
    EXPECT_EQ(released, 3);
    EXPECT_EQ(a.r.take(), (Lines{"picture R5 0x100100 new-gop"}));
    // ... and then frames take the direct road, where the encoder releases the descriptor.
    EXPECT_EQ(sr_put_frame_v(a.w, -1, 1, &d), 0);
    EXPECT_EQ(released, 4);
    EXPECT_EQ(a.r.take(), (Lines{"putv R5 0x100"}));
    EXPECT_EQ(sr_put(a.w, -1, 1, p.bytes), 0);
    EXPECT_EQ(a.r.take(), (Lines{"put R5"}));
  }
}

TEST(SrFramePath, PutOnTheSmartRoadIsABgr4Picture) {
  Attached a;
  a.run(0, 3);
  a.r.take();
  RenderedPicture p(9);
  EXPECT_EQ(sr_put(a.w, -1, 1, p.bytes), 0);
  EXPECT_EQ(a.r.take(), (Lines{"picture R9 0x100000 new-gop"}));
}

TEST(SrFramePath, BitRatesApartReencodeEveryHandOver) {
  Attached a(MPEG_V_INIT_PASS_THROUGH, 6e6);
  a.run(0, 3);
  EXPECT_EQ(a.r.take(), (Lines{"seek 0 decode", "coded 0 0x80000000", "seek 1 locate", "seek 2 locate",
                               "seek 3 locate", "coded 1 0x80000000", "coded 2 0x80000000", "coded 3 0x80000000"}));
}

TEST(SrFramePath, BrokenAndPaddingFrames) {
  mpeg_v_user_data user{};
  void* list[1] = {&user};
  {
    // A seek that fails once is retried with decoding and the frame taken as broken: with copying
    // a new closed GOP begins there, the caller's entries kept.
    Attached a;
    a.r.failing_seeks[3] = 1;
    a.run(0, 2);
    a.r.take();
    ASSERT_EQ(source(a.w, 3, MPEG_V_FRAME_USER_DATA, list), 0);
    EXPECT_EQ(a.r.take(), (Lines{"seek 3 locate", "seek 3 decode", "coded 1 0x0", "coded 2 0x0",
                                 "picture S3 0x110000 new-gop"}));
    EXPECT_EQ(a.r.errors, (Lines{"SRWrapper::process_frame() -> seeking to frame 3 failed (read error at frame 3)"}));
    EXPECT_EQ(a.r.infos, (Lines{"SRWrapper::process_frame() -> Frame 3 is broken frame. Encoder will start a new "
                                "closed (and re-encoded) GOP due to missing reference frames."}));
    EXPECT_EQ(a.r.lists[a.r.put_calls - 1].front(), &user);
    // Re-encoding goes on to the next I frame.
    a.run(4, 12);
    const Lines after = a.r.take();
    EXPECT_EQ(after.back(), "coded 12 0x80000010");
  }
  {
    // A padding frame without copy permission is re-encoded with the caller's flags.
    Attached a(0);
    a.r.frames[6].padding = true;
    a.r.attach(a.w);
    a.run(0, 5);
    a.r.take();
    ASSERT_EQ(source(a.w, 6, MPEG_V_FRAME_USER_DATA, list), 0);
    EXPECT_EQ(a.r.take(), (Lines{"seek 6 locate", "coded 4 0x0", "coded 5 0x0", "seek 6 decode",
                                 "picture S6 0x10000"}));
    EXPECT_EQ(a.r.infos, (Lines{"SRWrapper::process_frame() -> Frame 6 is padding frame. Encoder will re-encode."}));
  }
  {
    // A frame without coded bytes is taken as broken.
    Attached a;
    a.r.frames[3].size = 0;
    a.r.attach(a.w);
    a.run(0, 3);
    EXPECT_EQ(a.r.take().back(), "picture S3 0x100000 new-gop");
  }
  {
    // A seek that fails twice encodes nothing and says so; the frames after it are encoded
    // from pictures, the held ones first.
    Attached a;
    a.r.failing_seeks[3] = 2;
    a.run(0, 2);
    a.r.take();
    EXPECT_EQ(source(a.w, 3), 2);
    EXPECT_EQ(a.r.take(), (Lines{"seek 3 locate", "seek 3 decode", "seek 1 decode", "picture S1 0x0",
                                 "seek 2 decode", "picture S2 0x0"}));
    EXPECT_EQ(a.r.errors.size(), 2u);
    EXPECT_EQ(a.w->reader.redecode_same_frame, 0u);
    a.run(4, 4);
    EXPECT_EQ(a.r.take(), (Lines{"seek 4 decode", "picture S4 0x0"}));
  }
}

TEST(SrFramePath, HeldFramesThatCannotBeSoughtStayHeld) {
  Attached a;
  a.run(0, 5);  // 4 and 5 held
  a.r.failing_seeks[5] = 1;
  a.r.take();
  RenderedPicture p(1);
  EXPECT_EQ(rendered(a.w, p), 2);
  EXPECT_EQ(a.r.take(), (Lines{"seek 4 decode", "picture S4 0x100000 new-gop", "seek 5 decode"}));
  EXPECT_EQ(a.r.errors, (Lines{"SRWrapper::send_bframes() -> read error at frame 5"}));
  EXPECT_EQ(a.w->bframe_count, 1);
  EXPECT_EQ(a.w->bframes[0].frame, 5);
  // The next call passes the one left, then its own frame.
  EXPECT_EQ(rendered(a.w, p), 0);
  EXPECT_EQ(a.r.take(), (Lines{"seek 5 decode", "picture S5 0x0", "picture R1 0x0"}));
}

TEST(SrFramePath, EncoderFailuresDropTheRestAndComeBack) {
  Attached a;
  a.run(0, 2);  // 1 and 2 held; PutFrame number 1 is the first held one
  a.r.put_answers[1] = 0x77;
  a.r.take();
  EXPECT_EQ(source(a.w, 3), 0x77);
  EXPECT_EQ(a.r.take(), (Lines{"seek 3 locate", "coded 1 0x0"}));
  EXPECT_EQ(a.w->bframe_count, 0);
  // Done reports a held frame it could not encode.
  a.run(4, 5);
  a.r.failing_seeks[4] = 1;
  a.r.take();
  EXPECT_EQ(sr_done(a.w, 0), 2);
}

TEST(SrFramePath, HoldBuffersGrowOnlyForLargerFrames) {
  Attached a;
  a.r.frames = sr_test::frames_of("IBPBP");
  a.r.frames[1].size = 300;
  a.r.frames[3].size = 200;
  a.r.attach(a.w);
  a.run(0, 1);
  uint8_t* first = a.w->bframes[0].buffer;
  EXPECT_EQ(a.w->bframes[0].capacity, 300u);
  a.run(2, 3);
  EXPECT_EQ(a.w->bframes[0].buffer, first);
  EXPECT_EQ(a.w->bframes[0].capacity, 300u);
  EXPECT_EQ(a.w->bframes[0].length, 200u);
  // A failed allocation names the slot.
  a.r.frames[1].size = 500;
  a.r.fail_allocations_of = 500;
  a.r.attach(a.w);
  a.run(0, 0);
  EXPECT_EQ(source(a.w, 1), 2);
  EXPECT_EQ(a.r.errors, (Lines{"SRWrapper::VideoInit() -> Unable to allocate memory for raw B frame #0"}));
  EXPECT_EQ(a.w->bframes[0].buffer, nullptr);
}
