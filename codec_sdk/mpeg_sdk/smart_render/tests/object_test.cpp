// The wrapper object over the recording table: the match word, attach and detach, the
// messages of null and unusable arguments, the default services and the settings forwarders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "recorder.h"

using sr_test::Recorder;
using Lines = std::vector<std::string>;

namespace {

// What sr_debug_printer wrote to the debugger output (standard error while ZANDU_DEBUG_OUTPUT
// is set) during `f`.
template <typename F>
std::string debug_output(F f) {
  setenv("ZANDU_DEBUG_OUTPUT", "1", 1);
  // Googletest allows one stderr capture at a time, so `f` must not start another or call this
  // helper again.
  testing::internal::CaptureStderr();
  f();
  std::string out = testing::internal::GetCapturedStderr();
  unsetenv("ZANDU_DEBUG_OUTPUT");
  return out;
}

// Overwrites the source's audio fields and returns settings that agree with them. The sample rate
// is not part of the settings; a full match also needs 48000 passed to the check.
mpeg_a_settings matching_audio(mpegInInfo& source) {
  source.mpeg_layer = 2;
  source.sample_rate = 48000;
  source.bit_rate_index = 12;
  source.protection_bit = 1;  // no CRC
  source.audio_mode = 1;
  mpeg_a_settings a{};
  a.audioLayer = 2;
  a.audioBitrate = 12;
  // Agrees with protection_bit 1 above, as the two fields have opposite senses: the header bit is
  // 0 when a CRC is present.
  a.errorProtection = 0;
  a.audioMode = 1;
  return a;
}

}  // namespace

// Starts each row from a fully matching pair, applies one change and compares the whole word, so a
// stray extra bit fails as well as a lost one.
TEST(SrMatchWord, EachComparisonHasItsBits) {
  // `change` receives both settings records, the source and the sample rate by reference, so a row
  // may alter either side of a comparison. The lambdas capture nothing, which lets them convert to
  // this plain function pointer.
  struct Row {
    const char* what;
    void (*change)(mpeg_v_settings&, mpeg_a_settings&, mpegInInfo&, int32_t&);
    uint32_t word;
  };
  // The base word 0x30 is video smart 0x10 plus audio smart 0x20. A differing width gives 0x520:
  // audio keeps 0x20, video loses 0x10 and gains the failed bit 0x100 and the width bit 0x400. The
  // bit-rate row keeps 0x30 and adds 0x10140.
  const Row rows[] = {
      {"all equal", [](mpeg_v_settings&, mpeg_a_settings&, mpegInInfo&, int32_t&) {}, 0x30},
      {"bit rate", [](mpeg_v_settings&, mpeg_a_settings&, mpegInInfo& i, int32_t&) { i.video_bit_rate = 6e6; }, 0x10170},
      {"width", [](mpeg_v_settings& v, mpeg_a_settings&, mpegInInfo&, int32_t&) { v.horizontal_size = 704; }, 0x520},
      {"height", [](mpeg_v_settings&, mpeg_a_settings&, mpegInInfo& i, int32_t&) { i.vertical_size = 480; }, 0x920},
      {"MPEG-1 output", [](mpeg_v_settings& v, mpeg_a_settings&, mpegInInfo&, int32_t&) { v.mpeg_type = MPEG_TYPE_VCD; }, 0x4120},
      {"MPEG-1 source", [](mpeg_v_settings&, mpeg_a_settings&, mpegInInfo& i, int32_t&) { i.is_mpeg2 = 0; }, 0x4120},
      // Type 17 is coded as MPEG-2 by the encoder.
      {"type 17", [](mpeg_v_settings& v, mpeg_a_settings&, mpegInInfo&, int32_t&) { v.mpeg_type = 17; }, 0x30},
      {"GOP length", [](mpeg_v_settings& v, mpeg_a_settings&, mpegInInfo&, int32_t&) { v.i_frame_distance = 15; }, 0x2120},
      {"anchor distance", [](mpeg_v_settings&, mpeg_a_settings&, mpegInInfo& i, int32_t&) { i.max_reference_distance = 1; }, 0x1120},
      {"VBR source", [](mpeg_v_settings&, mpeg_a_settings&, mpegInInfo& i, int32_t&) { i.vbv_delay = 0xFFFF; }, 0x8120},
      {"progressive source", [](mpeg_v_settings&, mpeg_a_settings&, mpegInInfo& i, int32_t&) { i.progressive_frame = 1; }, 0x20120},
      {"field order", [](mpeg_v_settings& v, mpeg_a_settings&, mpegInInfo&, int32_t&) { v.topfirst = 0; }, 0x20120},
      {"progressive both, field order apart", [](mpeg_v_settings& v, mpeg_a_settings&, mpegInInfo& i, int32_t&) {
         // The field orders differ here but are not compared, since both sides are progressive.
         v.progressive_frame = 1; i.progressive_frame = 1; v.topfirst = 0; }, 0x30},
      {"frame rate", [](mpeg_v_settings& v, mpeg_a_settings&, mpegInInfo&, int32_t&) { v.frame_rate_code = 4; }, 0x40120},
      {"frame rate code 9", [](mpeg_v_settings& v, mpeg_a_settings&, mpegInInfo&, int32_t&) { v.frame_rate_code = 9; v.pulldown_flag = 1; }, 0x40120},
      {"layer", [](mpeg_v_settings&, mpeg_a_settings& a, mpegInInfo&, int32_t&) { a.audioLayer = 1; }, 0x500010},
      {"sample rate", [](mpeg_v_settings&, mpeg_a_settings&, mpegInInfo&, int32_t& r) { r = 44100; }, 0x900010},
      {"bit-rate index", [](mpeg_v_settings&, mpeg_a_settings& a, mpegInInfo&, int32_t&) { a.audioBitrate = 11; }, 0x1100010},
      {"CRC", [](mpeg_v_settings&, mpeg_a_settings& a, mpegInInfo&, int32_t&) { a.errorProtection = 1; }, 0x2100010},
      {"audio mode", [](mpeg_v_settings&, mpeg_a_settings&, mpegInInfo& i, int32_t&) { i.audio_mode = 3; }, 0x4100010},
      {"width and layer", [](mpeg_v_settings& v, mpeg_a_settings& a, mpegInInfo&, int32_t&) {
         // Both halves fail, so neither 0x10 nor 0x20 is left: 0x500 for the width and 0x500000
         // for the layer.
         v.horizontal_size = 352; a.audioLayer = 1; }, 0x500500},
      // The bit rates are compared only when every other video field matched.
      {"width and bit rate", [](mpeg_v_settings& v, mpeg_a_settings&, mpegInInfo& i, int32_t&) {
         // The same word as for a width difference alone, although the rates are far apart.
         v.horizontal_size = 352; i.video_bit_rate = 1; }, 0x520},
  };
  for (const Row& row : rows) {
    // A new Recorder for every row keeps one row's change from reaching the next.
    Recorder r;
    mpeg_a_settings a = matching_audio(r.source);
    int32_t rate = 48000;
    row.change(r.settings, a, r.source, rate);
    EXPECT_EQ(uint32_t(sr_input_check(&r.settings, &a, &r.source, rate)), row.word) << row.what;
  }
}

TEST(SrMatchWord, MissingPartsAndPulldown) {
  Recorder r;
  mpeg_a_settings a = matching_audio(r.source);
  // 0x300000 is the absent audio half, 0x10 the matching video.
  EXPECT_EQ(sr_input_check(&r.settings, nullptr, &r.source, 0), 0x300010);
  r.source.video_bit_rate = 9e6;
  // 0x300010 with the bit-rate bits 0x10140 added; the smart bit 0x10 survives.
  EXPECT_EQ(sr_input_check(&r.settings, nullptr, &r.source, 0), 0x310150);
  // The mirror case: 0x300 for the absent video, 0x20 for the matching audio.
  EXPECT_EQ(sr_input_check(nullptr, &a, &r.source, 48000), 0x320);

  // Film pulled down to 29.97 against an output that pulls down 23.976 itself.
  r.source.video_bit_rate = 8e6;
  r.source.frame_rate_code = 4;
  r.source.frame_rate = 30000.0 / 1001.0;
  // The double nearest to 24000/1001. The check compares with ==, so a shorter decimal would not
  // match.
  r.source.source_frame_rate = 23.976023976023978;
  r.settings.frame_rate_code = 1;
  r.settings.pulldown_flag = 1;
  EXPECT_EQ(sr_input_check(&r.settings, &a, &r.source, 48000), 0x30);
  // Output code 1 now stands for its own rate, so it no longer agrees with source code 4.
  r.settings.pulldown_flag = 0;
  EXPECT_EQ(sr_input_check(&r.settings, &a, &r.source, 48000), 0x40120);
  // Without pulldown in the source the codes must agree.
  r.settings.pulldown_flag = 1;
  // Equal displayed and coded rates mean the source has no pulldown, so the output's flag cannot
  // excuse the differing codes.
  r.source.source_frame_rate = r.source.frame_rate;
  EXPECT_EQ(sr_input_check(&r.settings, &a, &r.source, 48000), 0x40120);

  // The check has no wrapper and so no host printer; its messages can be seen only on the debugger
  // output.
  std::string out = debug_output([&] {
    EXPECT_EQ(sr_input_check(nullptr, nullptr, &r.source, 0), 2);
    EXPECT_EQ(sr_input_check(&r.settings, nullptr, nullptr, 0), 2);
  });
  EXPECT_EQ(out,
            "SRWrapper::InputCheck() -> Invalid mpeg_v_settings and mpeg_a_settings parameters\n"
            "SRWrapper::InputCheck() -> Invalid mpegInInfo parameter\n");
}

// Follows one source from attach to a repeated detach, checking the reader calls, the messages and
// the state after each step.
TEST(SrAttach, MatchingSourceOpensOnFrameZero) {
  Recorder r;
  srwrapper_tt* w = r.make();
  // Discards the calls made while building the wrapper, so the next take() holds those of the
  // attach alone.
  r.take();
  EXPECT_EQ(sr_input_attach(w, &r.source), 0x300010);
  EXPECT_EQ(r.take(), (Lines{"open", "seek 0 decode"}));
  EXPECT_EQ(r.infos, (Lines{"SRWrapper::InputAttach() -> Video SmartRendering available: YES",
                            "SRWrapper::InputAttach() -> Video SmartCopy available: YES",
                            "SRWrapper::InputAttach() -> Audio SmartRendering available: NO"}));
  // These fields are set after the record is zeroed, so they show that the set-up follows the
  // clearing.
  EXPECT_EQ(w->reader.output_fourcc, MPEG_V_FOURCC('Y', 'V', '1', '2'));
  EXPECT_EQ(w->reader.lookup, r.lookup());
  EXPECT_EQ(w->reader.decode_flags & 1, 1u);
  // Initialised (1) plus attached (2).
  EXPECT_EQ(w->state, 3u);
  // Detach answers with the remaining state bits, here initialised alone.
  EXPECT_EQ(sr_input_detach(w), 1);
  EXPECT_EQ(r.take(), (Lines{"close"}));
  EXPECT_EQ(w->reader.decode_flags & 1, 0u);
  // A second detach has nothing to close.
  EXPECT_EQ(sr_input_detach(w), 1);
  EXPECT_TRUE(r.take().empty());
  sr_free(w);
  EXPECT_EQ(r.live_blocks, 0);
}

// Shows the one difference between open and attach: a smart-renderable source gives 0 instead of
// its match word.
TEST(SrAttach, OpenAnswersZeroOrTheMatchWord) {
  Recorder r;
  srwrapper_tt* w = r.make();
  EXPECT_EQ(sr_input_open(w, &r.source), 0);
  r.source.horizontal_size = 704;
  // Opening again detaches the first source. 0x300500 is the absent audio 0x300000, the width bit
  // 0x400 and the failed bit 0x100.
  EXPECT_EQ(sr_input_open(w, &r.source), 0x300500);
  EXPECT_EQ(w->video_smart, 0);
  EXPECT_EQ(w->state, 3u);  // an attach without smart rendering completes, opening nothing
  EXPECT_EQ(sr_input_detach(w), 1);
  sr_free(w);
}

// Shows that one mismatch turns copying off for later sources too, until Init sets the permission
// again.
TEST(SrAttach, BitRateMismatchKeepsCopyingOffUntilInit) {
  Recorder r;
  srwrapper_tt* w = r.make();
  r.source.video_bit_rate = 9e6;
  // Smart rendering stays available (0x10 is set) while smart_copy goes to -1.
  EXPECT_EQ(r.attach(w), 0x310150);
  EXPECT_EQ(w->smart_copy, -1);
  r.source.video_bit_rate = 8e6;
  r.attach(w);  // the messages of this attach:
  EXPECT_EQ(w->smart_copy, -1);
  r.infos.clear();
  sr_input_attach(w, &r.source);
  // No SmartCopy line appears: the rates agree, so there is no mismatch to report, and smart_copy
  // is not above 0, so there is no YES either.
  EXPECT_EQ(r.infos, (Lines{"SRWrapper::InputAttach() -> Video SmartRendering available: YES",
                            "SRWrapper::InputAttach() -> Audio SmartRendering available: NO"}));
  sr_video_init(w, nullptr, MPEG_V_INIT_PASS_THROUGH, nullptr);
  EXPECT_EQ(w->smart_copy, 1);
  sr_free(w);

  // The messages: CBR compares the bit rate, VBR the maximum.
  Recorder v;
  w = v.make();
  v.source.video_bit_rate = 9e6;
  v.infos.clear();
  sr_input_attach(w, &v.source);
  EXPECT_EQ(v.infos.at(1),
            "SRWrapper::InputAttach() -> Video SmartCopy available: NO (CBR bit_rate dismatch, in: 9000.00kbits, "
            "out: 8000.00kbits)");
  v.source.vbv_delay = 0xFFFF;
  // The output must be of the VBR kind as well. Otherwise the video half would fail and the copy
  // check would not be reached.
  w->settings.fixed_vbv_delay = 1;
  // 8e6 equals the output's bit_rate, so a mismatch can be reported only if the maximum, 9800000,
  // is used for the comparison.
  v.source.video_bit_rate = 8e6;
  v.infos.clear();
  sr_input_attach(w, &v.source);
  EXPECT_EQ(v.infos.at(1),
            "SRWrapper::InputAttach() -> Video SmartCopy available: NO (VBR max_bit_rate dismatch, in: 8000.00kbits, "
            "out: 9800.00kbits)");
  // Without copy permission there is nothing to compare.
  sr_video_init(w, nullptr, 0, nullptr);
  v.infos.clear();
  sr_input_attach(w, &v.source);
  // With smart_copy at 0 the rate comparison is skipped, which leaves two messages, one for video
  // and one for audio.
  EXPECT_EQ(w->smart_copy, 0);
  EXPECT_EQ(v.infos.size(), 2u);
  sr_free(w);
}

// Fails the open first and then the seek to frame 0. Both must leave the wrapper initialised,
// without a source and usable for rendered frames.
TEST(SrAttach, ReaderFailuresLeaveNoSource) {
  Recorder r;
  srwrapper_tt* w = r.make();
  r.open_fails = true;
  r.take();
  EXPECT_EQ(sr_input_attach(w, &r.source), 2);
  // The text after the arrow is whatever the reader's last_error gives; this failed open set none.
  EXPECT_EQ(r.errors.back(), "SRWrapper::InputAttach() -> no error");
  EXPECT_EQ(w->state, 1u);
  EXPECT_EQ(w->video_smart, 0);
  r.open_fails = false;
  // One failure is enough, because attach does not retry its seek.
  r.failing_seeks[0] = 1;
  EXPECT_EQ(sr_input_attach(w, &r.source), 2);
  EXPECT_EQ(r.errors.back(), "SRWrapper::InputAttach() -> read error at frame 0");
  EXPECT_EQ(w->reader.decode_flags & 1, 0u);
  // The half-open source is closed, and frame calls must be rendered.
  const Lines calls = r.take();
  EXPECT_EQ(calls.back(), "close");
  // The third argument, `rendered`, is 0: the call asks for a source frame when there is no
  // source.
  EXPECT_EQ(sr_put_frame(w, 0, 0, nullptr, 0, 0, 0, 0, 0, nullptr), 2);
  EXPECT_EQ(r.errors.back(), "SRWrapper::VideoPutFrame() -> Smart rendering not available and 'rendered' = false");
  sr_free(w);
  EXPECT_EQ(r.live_blocks, 0);
}

// Init and Free must both cope with a source the caller did not detach.
TEST(SrObject, InitAndFreeCloseAnAttachedSource) {
  Recorder r;
  srwrapper_tt* w = r.make();
  r.attach(w);
  EXPECT_EQ(sr_put_frame(w, 0, 0, nullptr, 0, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(sr_put_frame(w, 1, 0, nullptr, 0, 0, 0, 0, 0, nullptr), 0);  // a B frame, held
  r.take();
  // Unlike detach, which encodes held frames, Init closes the source without decoding anything,
  // and does so before the encoder is initialised again.
  EXPECT_EQ(sr_video_init(w, nullptr, MPEG_V_INIT_PASS_THROUGH, nullptr), 0);
  // The held frame belonged to the output that ended: it is dropped, not encoded.
  EXPECT_EQ(r.take(), (Lines{"close", "init 0x10000000"}));
  EXPECT_EQ(w->bframe_count, 0);
  EXPECT_EQ(w->state, 1u);
  r.attach(w);
  // The source is closed before the encoder is freed, and the live block count shows that the
  // held-frame buffers went back too.
  sr_free(w);
  EXPECT_EQ(r.take(), (Lines{"close", "free"}));
  EXPECT_EQ(r.live_blocks, 0);
}

TEST(SrObject, UnusableArgumentsAreRefusedWithTheirMessages) {
  Recorder r;
  const sr_calls* t = r.table();
  // With no wrapper there is no err_printf, so these messages go to the debugger output. Ten calls
  // give seven lines: sr_get_max_bitrate, sr_done and sr_free accept null silently.
  std::string out = debug_output([&] {
    EXPECT_EQ(sr_video_new(t, r.lookup(), nullptr, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(sr_video_init(nullptr, nullptr, 0, nullptr), 2);
    EXPECT_EQ(sr_input_attach(nullptr, &r.source), 2);
    EXPECT_EQ(sr_input_detach(nullptr), 2);
    EXPECT_EQ(sr_put_frame(nullptr, 0, 1, nullptr, 0, 0, 0, 0, 0, nullptr), 2);
    EXPECT_EQ(sr_put(nullptr, 0, 1, nullptr), 2);
    EXPECT_EQ(sr_put_frame_v(nullptr, 0, 1, nullptr), 2);
    EXPECT_EQ(sr_get_max_bitrate(nullptr), 2u);
    // A null wrapper counts as already done: 0, not the failure value 2.
    EXPECT_EQ(sr_done(nullptr, 0), 0);
    sr_free(nullptr);
  });
  EXPECT_EQ(out,
            "SRWrapper::VideoNew() -> Invalid mpeg settings parameter\n"
            "SRWrapper::VideoInit() -> Invalid srwrapper_tt parameter\n"
            "SRWrapper::InputAttach() -> Invalid srwrapper_tt parameter\n"
            "SRWrapper::InputDetach() -> Invalid srwrapper_tt parameter\n"
            "SRWrapper::VideoPutFrame() -> Invalid srwrapper_tt parameter\n"
            "SRWrapper::VideoPut() -> Invalid srwrapper_tt parameter\n"
            "SRWrapper::VideoPutFrameV() -> Invalid srwrapper_tt parameter\n");

  // Made but not initialised.
  srwrapper_tt* w = sr_video_new(t, r.lookup(), &r.settings, 0, 2, 0, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(sr_input_attach(w, &r.source), 2);
  // The source pointer is checked before the state, so this message names the parameter although
  // the wrapper is not initialised either.
  EXPECT_EQ(sr_input_attach(w, nullptr), 2);
  EXPECT_EQ(sr_put_frame(w, 0, 1, nullptr, 0, 0, 0, 0, 0, nullptr), 2);
  EXPECT_EQ(sr_put(w, 0, 1, nullptr), 2);
  int released = 0;
  video_frame_descriptor d{};
  // `release` is a plain function pointer and cannot capture, so the counter travels in `pixels`.
  // This works because each call given this descriptor is refused before a picture is read.
  d.release = [](video_frame_descriptor* f) { ++*static_cast<int*>(static_cast<void*>(f->pixels)); };
  d.pixels = reinterpret_cast<uint8_t*>(&released);
  EXPECT_EQ(sr_put_frame_v(w, 0, 1, &d), 2);
  EXPECT_EQ(released, 1);  // the descriptor goes back on a refusal too
  EXPECT_EQ(r.errors, (Lines{"SRWrapper::InputAttach() -> Output settings not yet initialized",
                             "SRWrapper::InputAttach() -> Invalid mpegInInfo parameter",
                             "SRWrapper::VideoPutFrame() -> Video output settings not yet initialized",
                             "SRWrapper::VideoPut() -> Video output settings not yet initialized",
                             "SRWrapper::VideoPutFrameV() -> Video output settings not yet initialized"}));
  // Initialised without a source: source frames are refused.
  sr_video_init(w, nullptr, 0, nullptr);
  r.errors.clear();
  EXPECT_EQ(sr_put_frame(w, 3, 0, nullptr, 0, 0, 0, 0, 0, nullptr), 2);
  EXPECT_EQ(sr_put(w, 3, 0, nullptr), 2);
  // Refused for want of a source this time, yet the descriptor is released once more.
  EXPECT_EQ(sr_put_frame_v(w, 3, 0, &d), 2);
  EXPECT_EQ(released, 2);
  EXPECT_EQ(r.errors, (Lines{"SRWrapper::VideoPutFrame() -> Smart rendering not available and 'rendered' = false",
                             "SRWrapper::VideoPut() -> Smart rendering not available and rendered = false",
                             "SRWrapper::VideoPutFrameV() -> Smart rendering not available and rendered = false"}));
  // The answer is max_bit_rate from the settings, not the bit_rate of 8000000.
  EXPECT_EQ(sr_get_max_bitrate(w), 9800000u);
  EXPECT_EQ(sr_input_detach(w), 1);
  sr_free(w);
  EXPECT_EQ(r.live_blocks, 0);

  // The encoder refuses the settings: no wrapper, nothing left allocated.
  r.new_fails = true;
  // The wrapper's own block has to be freed when the encoder cannot be created.
  EXPECT_EQ(sr_video_new(t, r.lookup(), &r.settings, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(r.live_blocks, 0);
  // No memory for the wrapper.
  r.new_fails = false;
  // Picks out the wrapper's own allocation by its size.
  r.fail_allocations_of = int32_t(sizeof(srwrapper_tt));
  // The message is expected on the debugger output even though a lookup was supplied.
  out = debug_output([&] { EXPECT_EQ(sr_video_new(t, r.lookup(), &r.settings, 0, 0, 0, 0), nullptr); });
  EXPECT_EQ(out, "SRWrapper::VideoNew() -> Unable to allocate memory for a srwrapper object\n");
}

TEST(SrObject, DefaultServices) {
  EXPECT_EQ(sr_default_lookup("malloc"), reinterpret_cast<void*>(&sr_global_alloc));
  EXPECT_EQ(sr_default_lookup("free"), reinterpret_cast<void*>(&sr_global_free));
  for (const char* name : {"err_printf", "wrn_printf", "inf_printf"})
    EXPECT_EQ(sr_default_lookup(name), reinterpret_cast<void*>(&sr_debug_printer)) << name;
  EXPECT_EQ(sr_default_lookup("prg_printf"), reinterpret_cast<void*>(&sr_silent_printer));
  // Unknown names are reported on standard output, not through the debugger printer, so this
  // capture is separate from debug_output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(sr_default_lookup("mallocx"), nullptr);  // names compare whole
  EXPECT_EQ(sr_default_lookup("Malloc"), nullptr);
  EXPECT_EQ(sr_default_lookup("dbg_printf"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "NotInitialized: mallocx\nNotInitialized: Malloc\nNotInitialized: dbg_printf\n");

  // Lines are cut at 510 characters and end with a line feed.
  const std::string long_text(600, 'x');
  // The 600 characters come out as 510 plus a line feed. The silent printer's call adds nothing to
  // the expected text.
  std::string out = debug_output([&] {
    sr_debug_printer("%s", long_text.c_str());
    sr_debug_printer("frame %d of %s", 7, "ten");
    sr_silent_printer("nothing %d", 1);
  });
  EXPECT_EQ(out, std::string(510, 'x') + "\nframe 7 of ten\n");
  // Without the variable the debugger output goes nowhere.
  testing::internal::CaptureStderr();
  sr_debug_printer("dropped");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  void* block = sr_global_alloc(100);
  ASSERT_NE(block, nullptr);
  sr_global_free(block);

  // New without a lookup gives the default lookup to the encoder too.
  Recorder r;
  // A null lookup selects the default services, so the wrapper's blocks come from sr_global_alloc
  // and not from the recorder.
  srwrapper_tt* w = sr_video_new(r.table(), nullptr, &r.settings, 0, 3, 0, 0);
  ASSERT_NE(w, nullptr);
  // The 3 is the cpu_level argument, handed on to the encoder.
  EXPECT_EQ(r.take(), (Lines{"new default-lookup 3"}));
  EXPECT_EQ(w->malloc_fn, &sr_global_alloc);
  EXPECT_EQ(w->err_printf, &sr_debug_printer);
  sr_free(w);
}

// Runs each settings forwarder twice: with a record, where the table's answer must come back
// unchanged, and with null, where the forwarder itself must refuse.
TEST(SrObject, SettingsForwarders) {
  Recorder r;
  const sr_calls* t = r.table();
  mpeg_v_settings v{};
  mpeg_a_settings a{};
  EXPECT_STREQ(sr_video_defaults(t, &v, 0x1010, 1), "preset");
  EXPECT_EQ(sr_video_chk_settings(t, "VideoChkSettings", nullptr, &v, 3, 0), 0x103);
  sr_video_performance(t, &v, 2, 3);
  // The table's call writes into the caller's own record, not into a copy.
  EXPECT_EQ(v.motion_search_type, 5);
  EXPECT_STREQ(sr_audio_defaults(t, &a, 4), "audio preset");
  EXPECT_EQ(sr_audio_chk_settings(t, nullptr, &a, 4, 48000, 2, 0), 0x202);
  const std::string out = debug_output([&] {
    EXPECT_EQ(sr_video_defaults(t, nullptr, 0, 0), nullptr);
    // The four exported names share one function; only the `entry` text in the message tells them
    // apart.
    for (const char* entry : {"VideoChkSettings", "VideoCheckSettings", "VideoCheckNext", "VideoCheckFirst"})
      EXPECT_EQ(sr_video_chk_settings(t, entry, nullptr, nullptr, 0, 0), 2);
    sr_video_performance(t, nullptr, 0, 0);
    // Forwarders that return a string answer null for a null record, and those that return a
    // result code answer 2.
    EXPECT_EQ(sr_audio_defaults(t, nullptr, 0), nullptr);
    EXPECT_EQ(sr_audio_chk_settings(t, nullptr, nullptr, 0, 0, 0, 0), 2);
  });
  EXPECT_EQ(out,
            "SRWrapper::VideoDefaults() -> Invalid mpeg_v_settings parameter\n"
            "SRWrapper::VideoChkSettings() -> Invalid mpeg_v_settings parameter\n"
            "SRWrapper::VideoCheckSettings() -> Invalid mpeg_v_settings parameter\n"
            "SRWrapper::VideoCheckNext() -> Invalid mpeg_v_settings parameter\n"
            "SRWrapper::VideoCheckFirst() -> Invalid mpeg_v_settings parameter\n"
            "SRWrapper::VideoPerformance() -> Invalid mpeg_v_settings parameter\n"
            "SRWrapper::AudioDefaults() -> Invalid mpeg_a_settings parameter\n"
            "SRWrapper::AudioChkSettings() -> Invalid mpeg_a_settings parameter\n");
}
