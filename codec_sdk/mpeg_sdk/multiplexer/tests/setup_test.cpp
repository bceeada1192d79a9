// Stream set-up: ids, PIDs, payload sizes, refusals that leave the object as it was, caller
// streams, hand-built H.264 streams, and failing every allocation in turn.
#include "h264_fixture.h"
#include "scan_test_support.h"
#include "stream_setup.h"

using namespace mux_test;

namespace {

struct fixture_files {
  zandu_test::TempDir dir;
  std::string m2v, mp2, ac3;
  fixture_files() {
    m2v = dir.file("v.m2v");
    mp2 = dir.file("a.mp2");
    ac3 = dir.file("a.ac3");
    // The six frames are counted back as six records in CallerStreamsGetTheirSlotsBack, so the two
    // numbers must change together.
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "6", "-c:v", "mpeg2video", "-b:v", "1M",
                     "-maxrate", "1M", "-bufsize", "1M", m2v});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.2", "-c:a", "mp2", mp2});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.2", "-c:a", "ac3", ac3});
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string f = dir.file(name);
    zandu_test::write_file(f, bytes);
    return f;
  }
};

TEST(MuxSetup, DvbDefaultsIdsAndPids) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  fixture_files files;
  mux_fixture f(0x1020);
  EXPECT_EQ(f.mux->pmt_pid, 0x81);
  EXPECT_EQ(f.mux->pcr_pid, 0x810);
  EXPECT_EQ(f.mux->nit_pid, 0x10);
  // In ticks of 27 MHz, so 2700000 is a tenth of a second.
  EXPECT_EQ(f.mux->pat_period, 2700000);
  EXPECT_EQ(f.mux->program_number, 1);
  // Taken before any input exists, so that no input can be given one of them. 0x81 is the PMT and
  // 0x10 the NIT checked above; DVB fixes 0x11 and 0x12 for its service and event tables.
  EXPECT_TRUE(f.mux->pid_in_use[0x81] && f.mux->pid_in_use[0x10] && f.mux->pid_in_use[0x11] && f.mux->pid_in_use[0x12]);
  ASSERT_EQ(f.add(files.m2v, MPGMUX_STREAM_VIDEO), 0);
  ASSERT_EQ(f.add(files.m2v, MPGMUX_STREAM_VIDEO), 0);
  ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
  // The first video input gets the PCR PID itself, the second the next number, and audio starts at
  // 0x814. The unary plus promotes small integers to int, so that a failure prints a number and
  // not a character.
  EXPECT_EQ(+f.mux->video[0]->in.settings.pid, 0x810);
  EXPECT_EQ(+f.mux->video[1]->in.settings.pid, 0x811);
  EXPECT_EQ(+f.mux->audio[0]->in.settings.pid, 0x814);
  // Transport video inputs without a stream id all get 0xE0.
  EXPECT_EQ(+f.mux->video[0]->in.settings.stream_id, 0xE0);
  EXPECT_EQ(+f.mux->video[1]->in.settings.stream_id, 0xE0);
  EXPECT_EQ(+f.mux->audio[0]->in.settings.stream_id, 0xC0);
  // Payload sizes of transport packets.
  EXPECT_EQ(f.mux->video[0]->in.payload_l, 184);
  EXPECT_EQ(f.mux->video[0]->in.payload_w, 154);
  EXPECT_EQ(f.mux->audio[0]->in.payload_w, 159);
}

TEST(MuxSetup, TransportRowsAndOptions) {
  struct row {
    int32_t preset, pmt, pcr, ts_id, program;
  };
  const row rows[] = {{0x1021, 0x81, 0x814, 255, 1}, {0x1022, 0x6E, 0xFFF, 1, 1}, {0x1031, 0x81, 0x134, 255, 100},
                      {0x1023, 0x10, 0x11, 1, 1},     {0x1025, 0x1E0, 0x1E1, 0, 1}, {0x2800, 0x100, 0x1001, 0, 1},
                      {5, 0x1E0, 0x1E1, 0, 1}};
  // A new multiplexer for each row, as these values are settled when it is created and
  // initialised, before any input is added.
  for (const row& r : rows) {
    SCOPED_TRACE(r.preset);
    mux_fixture f(r.preset);
    ASSERT_NE(f.mux, nullptr);
    EXPECT_EQ(f.mux->pmt_pid, r.pmt);
    EXPECT_EQ(f.mux->pcr_pid, r.pcr);
    EXPECT_EQ(f.mux->ts_id, r.ts_id);
    EXPECT_EQ(f.mux->program_number, r.program);
  }
  mux_output_options o{};
  // The first two bits accompany the TSProgramNumber and TSId values below, which then replace the
  // 1 and 0 that the table gives for preset 5. The navigation bit is set on purpose: on this
  // transport preset it must be gone from the stored options.
  o.MuxExtFeatureFlags = MUX_EXT_PROGRAM_NUMBER | MUX_EXT_TS_ID | MUX_EXT_DVD_NAV_OPTION;
  o.TSProgramNumber = 7;
  o.TSId = 9;
  o.PidPmt = 0x100;
  // Given in milliseconds and kept in 27 MHz ticks: 20 * 27000 = 540000. The PCR period is
  // expected to equal the limit.
  o.PcrLimit = 20;
  // A registration descriptor: tag 5, length 4 and four identifier bytes, so the multiplexer must
  // hold 6 bytes in all.
  const uint8_t descriptors[] = {0x05, 0x04, 'H', 'D', 'M', 'V'};
  const mux_descriptor_block block{{0, 0, 0}, sizeof(descriptors), descriptors};
  o.descriptorCount = 1;
  o.descriptorBlock = &block;
  mux_fixture f(5, &o);
  EXPECT_EQ(f.mux->program_number, 7);
  EXPECT_EQ(f.mux->ts_id, 9);
  EXPECT_EQ(f.mux->pmt_pid, 0x100);
  EXPECT_EQ(f.mux->pcr_limit, 540000);
  EXPECT_EQ(f.mux->pcr_period, 540000);
  EXPECT_EQ(f.mux->shared.options.MuxExtFeatureFlags & MUX_EXT_DVD_NAV_OPTION, 0);
  ASSERT_EQ(f.mux->descriptor_length, 6);
  EXPECT_EQ(std::memcmp(f.mux->descriptors, descriptors, 6), 0);
}

TEST(MuxSetup, ProgramStreamIdsAndPayloadSizes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  fixture_files files;
  mux_fixture f(2);
  ASSERT_EQ(f.add(files.m2v, MPGMUX_STREAM_VIDEO), 0);
  stream_settings given{};
  // An id chosen by the caller in the middle of the range. The next automatic id is then 0xE1, the
  // lowest still free, and not 0xE4.
  given.stream_id = 0xE3;
  ASSERT_EQ(f.add(files.m2v, MPGMUX_STREAM_VIDEO, 0, given), 0);
  ASSERT_EQ(f.add(files.m2v, MPGMUX_STREAM_VIDEO), 0);
  EXPECT_EQ(+f.mux->video[0]->in.settings.stream_id, 0xE0);
  EXPECT_EQ(+f.mux->video[1]->in.settings.stream_id, 0xE3);
  EXPECT_EQ(+f.mux->video[2]->in.settings.stream_id, 0xE1);
  ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
  ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
  EXPECT_EQ(+f.mux->audio[0]->in.settings.stream_id, 0xC0);
  EXPECT_EQ(+f.mux->audio[1]->in.settings.stream_id, 0xC1);
  // 14 bytes are the MPEG-2 pack header and 9 the packet header without stamps, leaving 2025. The
  // 22 in payload_w adds two 5-byte stamps and 3 more bytes, leaving 2012; audio has no decoding
  // stamp and gets 5 back, 2017.
  EXPECT_EQ(f.mux->video[0]->in.payload_l, 2048 - 9 - 14);
  EXPECT_EQ(f.mux->video[0]->in.payload_w, 2048 - 22 - 14);
  EXPECT_EQ(f.mux->audio[0]->in.payload_w, 2048 - 22 - 14 + 5);
  // The MPEG-2 sequence header counts the decoder buffer in units of 16384 bits, which is 2 KB,
  // hence the factor.
  EXPECT_EQ(f.mux->video[0]->in.buffer_kb, 2 * f.mux->video[0]->vbv_buffer_size_value);
  EXPECT_EQ(f.mux->audio[0]->in.buffer_kb, 4);
  // The same 4 KB in the 128-byte units used for audio buffer bounds: 4096 / 128 = 32.
  EXPECT_EQ(f.mux->audio[0]->in.buffer_bound, 32);

  mux_fixture vcd(0x1000);
  ASSERT_EQ(vcd.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
  // MPEG-1 has a 12-byte pack header, and VCD audio gives up 20 more bytes of the sector, leaving
  // 2285. In payload_w the 18 counts both stamps; audio takes 5 back, which turns the 20 into 15
  // and leaves 2279.
  EXPECT_EQ(vcd.mux->audio[0]->in.payload_l, 2324 - 7 - 12 - 20);
  EXPECT_EQ(vcd.mux->audio[0]->in.payload_w, 2324 - 18 - 12 - 15);

  // An AC-3 input with DVD navigation gets 0xBD and the first AC-3 sub-stream.
  mux_fixture dvd(0x1010);
  ASSERT_EQ(dvd.add(files.ac3, MPGMUX_STREAM_AUDIO), 0);
  EXPECT_EQ(+dvd.mux->audio[0]->in.settings.stream_id, 0xBD);
  EXPECT_EQ(+dvd.mux->audio[0]->in.settings.sub_stream_id, 0x80);
  EXPECT_EQ(dvd.mux->audio[0]->in.buffer_kb, 58);
  // The private header that precedes the AC-3 data begins with the sub-stream id, so it must agree
  // with the one assigned above.
  EXPECT_EQ(dvd.mux->audio[0]->private_header[0], 0x80);
}

// A refused add prints its message, returns 16, and leaves the object as it was.
void expect_refused(mux_fixture& f, const std::string& file, uint32_t kind, const char* message, int32_t bit_rate = 0,
                    stream_settings extra = {}) {
  SCOPED_TRACE(message);
  const int videos = f.mux->video_count, audios = f.mux->audio_count, others = f.mux->other_count;
  // The whole PID table and both id tables are copied, so an id reserved early in the add and not
  // given back on refusal shows up, whichever one it is.
  std::vector<uint8_t> pids(f.mux->pid_in_use, f.mux->pid_in_use + MUX_PID_COUNT);
  std::vector<uint8_t> ids(f.mux->free_video_ids, f.mux->free_video_ids + 8);
  std::vector<uint8_t> audio_ids(f.mux->free_mpeg_audio_ids, f.mux->free_mpeg_audio_ids + 8);
  // The number of live allocations; a refused add that keeps memory leaves it higher.
  const int live = svc().live;
  stream_settings s = extra;
  s.flags |= kind;
  const stream_settings before = s;
  svc().clear();
  // Called directly because the fixture's add() would report the expected message as a failure.
  EXPECT_EQ(mpegOutMuxAddFile(f.mux, &s, file.c_str(), bit_rate), 16);
  EXPECT_EQ(std::memcmp(&before, &s, sizeof(s)), 0);
  // An empty message means that the refusal must be silent, not that the message is ignored.
  if (*message) {
    EXPECT_TRUE(svc().has_error(message)) << (svc().errors.empty() ? "(none)" : svc().errors[0]);
  } else {
    EXPECT_TRUE(svc().errors.empty());
  }
  EXPECT_EQ(f.mux->video_count, videos);
  EXPECT_EQ(f.mux->audio_count, audios);
  EXPECT_EQ(f.mux->other_count, others);
  EXPECT_EQ(std::vector<uint8_t>(f.mux->pid_in_use, f.mux->pid_in_use + MUX_PID_COUNT), pids);
  EXPECT_EQ(std::vector<uint8_t>(f.mux->free_video_ids, f.mux->free_video_ids + 8), ids);
  EXPECT_EQ(std::vector<uint8_t>(f.mux->free_mpeg_audio_ids, f.mux->free_mpeg_audio_ids + 8), audio_ids);
  EXPECT_EQ(svc().live, live);
}

// Changes only the bits set in mask: 0x13 with value 0x09 and mask 0x0F becomes 0x19. The vector
// is taken by value, so one good stream can serve for many damaged ones; at must lie inside it.
std::vector<uint8_t> with_byte(std::vector<uint8_t> bytes, size_t at, uint8_t value, uint8_t mask = 0xFF) {
  bytes[at] = static_cast<uint8_t>((bytes[at] & ~mask) | (value & mask));
  return bytes;
}

TEST(MuxSetup, RefusalsLeaveTheObjectAsItWas) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  fixture_files files;
  const std::vector<uint8_t> m2v = zandu_test::read_file(files.m2v);
  const std::vector<uint8_t> mp2 = zandu_test::read_file(files.mp2);
  const std::vector<uint8_t> ac3 = zandu_test::read_file(files.ac3);
  const std::string m1v = files.dir.file("vbr.m1v");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "3", "-c:v", "mpeg1video", m1v}));
  const std::string wav24 = files.dir.file("a24.wav");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.1", "-c:a", "pcm_s24le", wav24}));
  // The large decoder buffer, 3000000 bits, is the point of this file; the transport multiplexer
  // below refuses its size.
  const std::string bigvbv = files.dir.file("bigvbv.m2v");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", "2", "-c:v", "mpeg2video",
                                "-profile:v", "4", "-level:v", "8", "-b:v", "5M", "-maxrate", "8M", "-bufsize", "3000000",
                                bigvbv}));
  h264_sps_fields no_rate;
  no_rate.time_scale = 0;
  h264_sps_fields bad_sps_id;
  bad_sps_id.sps_id = 32;
  std::vector<uint8_t> adts = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC, 0, 0, 0, 0, 0};  // frame_length 0
  std::vector<uint8_t> lpcm = {'L', 'P', 'C', 'M', 0x61, 0x80, 0, 0, 1, 2, 3, 4};     // quantisation 3

  mux_fixture ps(2);
  // One accepted input first, so the comparisons run against tables in use. All refusals below
  // share this multiplexer, and each must leave it fit for the next.
  ASSERT_EQ(ps.add(files.m2v, MPGMUX_STREAM_VIDEO), 0);
  expect_refused(ps, m1v, MPGMUX_STREAM_VIDEO, "Cannot handle MPEG-1 VBR video without knowing true video bitrate");
  // Byte 7 of a sequence header holds the frame rate code in its low four bits. 0 is forbidden and
  // 9, in the next case, is the first reserved value.
  expect_refused(ps, files.write("rate0.m2v", with_byte(m2v, 7, 0x00, 0x0F)), MPGMUX_STREAM_VIDEO, "M009:");
  expect_refused(ps, files.write("rate9.m2v", with_byte(m2v, 7, 0x09, 0x0F)), MPGMUX_STREAM_VIDEO, "M009:");
  expect_refused(ps, files.mp2, MPGMUX_STREAM_VIDEO, "Video_SEQUENCE_HEADER not found");
  // A bit rate is passed with the damaged H.264 files so that the missing rate is not what stops
  // them. The undamaged stream further down passes none and is refused for exactly that.
  expect_refused(ps, files.write("no_rate.h264", frame_stream(3, no_rate)), MPGMUX_STREAM_VIDEO,
                 "Cannot handle H264 video without knowing the frame rate", 1000000);
  expect_refused(ps, files.write("sps32.h264", frame_stream(3, bad_sps_id)), MPGMUX_STREAM_VIDEO, "M009:", 1000000);
  expect_refused(ps, files.write("pps300.h264", frame_stream(3, {}, 300)), MPGMUX_STREAM_VIDEO, "M009:", 1000000);
  expect_refused(ps, files.write("h264_no_rate.h264", frame_stream(3, {})), MPGMUX_STREAM_VIDEO,
                 "Cannot handle H264 video without knowing the bitrate");
  // Byte 2 of an MPEG audio header has the bit rate index in its high four bits and the sampling
  // rate index in the two bits of 0x0C. Index 15, index 0 and sampling index 3 are tried in turn.
  expect_refused(ps, files.write("rate15.mp2", with_byte(mp2, 2, 0xF0, 0xF0)), MPGMUX_STREAM_AUDIO, "M011:");
  expect_refused(ps, files.write("rate0.mp2", with_byte(mp2, 2, 0x00, 0xF0)), MPGMUX_STREAM_AUDIO, "M011:");
  expect_refused(ps, files.write("sr3.mp2", with_byte(mp2, 2, 0x0C, 0x0C)), MPGMUX_STREAM_AUDIO, "M011:");
  expect_refused(ps, files.write("id0.mp2", with_byte(mp2, 1, 0x00, 0x08)), MPGMUX_STREAM_AUDIO,
                 "Invalid MPEG\tID 0 layer\t2 combination");
  // In AC-3 byte 4 holds the sample rate code in its top two bits and the frame size code in the
  // other six. 38 is the first frame size code past the valid 0 to 37.
  expect_refused(ps, files.write("frmsize38.ac3", with_byte(ac3, 4, 38, 0x3F)), MPGMUX_STREAM_AUDIO, "M011:");
  expect_refused(ps, files.write("fscod3.ac3", with_byte(ac3, 4, 0xC0, 0xC0)), MPGMUX_STREAM_AUDIO, "M011:");
  // The stream id is the top five bits of byte 5, so 17 is shifted by 3 and the mask 0xF8 keeps
  // the lower bits.
  expect_refused(ps, files.write("bsid17.ac3", with_byte(ac3, 5, 17 << 3, 0xF8)), MPGMUX_STREAM_AUDIO,
                 "Unknown AC3 stream type 17");
  expect_refused(ps, files.write("short.aac", adts), MPGMUX_STREAM_AUDIO, "M011:", 128000);
  // The frequency index sits in bits 2 to 5 of this byte, so 13 goes in as 0x34.
  expect_refused(ps, files.write("aacfreq.aac", with_byte(adts, 2, 13 << 2, 0x3C)), MPGMUX_STREAM_AUDIO,
                 "Invalid AAC frequency index:\t13", 128000);
  expect_refused(ps, files.write("q3.lpcm", lpcm), MPGMUX_STREAM_AUDIO, "M011:");
  expect_refused(ps, wav24, MPGMUX_STREAM_AUDIO, "Cannot handle the input WAVE format");
  expect_refused(ps, files.write("junk", {1, 2, 3, 4, 5, 6, 7, 8}), MPGMUX_STREAM_AUDIO, "Unsupported audio stream");
  expect_refused(ps, files.write("hdmv", {'H', 'D', 'M', 'V', 0x0D, 0, 0, 0, 0, 0}), MPGMUX_STREAM_AUDIO,
                 "HDMV only allowed in transport\tstreams");
  expect_refused(ps, files.dir.file("missing"), MPGMUX_STREAM_AUDIO, "M006:Unable to open audio file");
  expect_refused(ps, files.dir.file("missing"), MPGMUX_STREAM_VIDEO, "M005:Unable to open video file");
  stream_settings still_size{};
  still_size.flags = MPGMUX_VIDEO_STILL_SIZE;  // needs the still bit
  expect_refused(ps, files.m2v, MPGMUX_STREAM_VIDEO, "", 0, still_size);

  mux_fixture dvd(0x1010);
  expect_refused(dvd, files.write("aes3", {'A', 'E', 'S', '3', 0x0A, 0, 0, 0, 0, 0}), MPGMUX_STREAM_AUDIO,
                 "AES3 only allowed in generic MPEG2\tprogram\tstreams");
  // An other input needs a video input before it.
  expect_refused(dvd, files.write("sub", {0, 10, 1, 2, 3, 4, 5, 6, 7, 8}), MPGMUX_STREAM_OTHER, "a video stream must be added first");

  mux_fixture ts(5);
  expect_refused(ts, files.write("lpcm.ts", {'L', 'P', 'C', 'M', 0x01, 0x80, 0, 0, 0, 0}), MPGMUX_STREAM_AUDIO,
                 "DVD LPCM is not supported in transport\tstreams");
  expect_refused(ts, bigvbv, MPGMUX_STREAM_VIDEO, "Invalid vbv size");
  stream_settings pid{};
  pid.pid = 0x811;
  ASSERT_EQ(ts.add(files.m2v, MPGMUX_STREAM_VIDEO, 0, pid), 0);
  // PIDs are shared by all kinds of input, so audio cannot take the one that the video input above
  // was given.
  expect_refused(ts, files.mp2, MPGMUX_STREAM_AUDIO, "PID 0x0811 already in use", 0, pid);
  // The caller's record is never written, even where a sub-stream id is taken.
  stream_settings audio_id{};
  audio_id.stream_id = 0xBD;
  audio_id.sub_stream_id = 0x81;
  audio_id.flags = MPGMUX_STREAM_AUDIO;
  const stream_settings before = audio_id;
  mux_fixture dvd2(0x1010);
  // Not through add(), which passes a copy; here the caller's own record must be the one that is
  // compared.
  ASSERT_EQ(mpegOutMuxAddFile(dvd2.mux, &audio_id, files.ac3.c_str(), 0), 0);
  EXPECT_EQ(std::memcmp(&before, &audio_id, sizeof(audio_id)), 0);
  // Sub-stream ids count from 0x80, so 0x81 is entry 1, and 0 marks it as taken.
  EXPECT_EQ(dvd2.mux->free_ac3_ids[1], 0);
}

TEST(MuxSetup, NinthVideoInputIsRefusedSilently) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  fixture_files files;
  mux_fixture f(2);
  // Eight inputs fill the video slots; the ninth must fail without a message, hence the empty
  // string.
  for (int k = 0; k < 8; ++k) ASSERT_EQ(f.add(files.m2v, MPGMUX_STREAM_VIDEO), 0);
  expect_refused(f, files.m2v, MPGMUX_STREAM_VIDEO, "");
}

TEST(MuxSetup, CallerStreamsGetTheirSlotsBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  fixture_files files;
  bufstream* data = open_bufstream_read_file(files.m2v.c_str(), 65536, nullptr);
  bufstream* scan = open_bufstream_read_file(files.m2v.c_str(), 65536, nullptr);
  // Remembered because the multiplexer replaces this function on the scan stream while it uses it,
  // and must put it back along with aux_context.
  auto* own_copy = scan->copy_bytes;
  int context = 0;
  scan->aux_context = &context;
  {
    // The inner block matters: the slots are restored when the fixture is destroyed at its end,
    // and the checks after it depend on that.
    mux_fixture f(2);
    stream_settings s{};
    s.flags = MPGMUX_STREAM_VIDEO;
    ASSERT_EQ(mpegOutMuxAddFileBS(f.mux, &s, data, scan, 0), 0);
    EXPECT_NE(scan->copy_bytes, own_copy);
    EXPECT_EQ(f.records(MUX_INPUT_VIDEO).size(), 6u);
  }
  EXPECT_EQ(scan->copy_bytes, own_copy);
  EXPECT_EQ(scan->aux_context, &context);
  uint8_t b[4];
  // Reading still works after the multiplexer is gone, so ownership stayed with the caller, who
  // closes both streams.
  EXPECT_EQ(data->copy_bytes(data, b, 4), 4u) << "the caller's stream stays open";
  close_bufstream(&data, 0);
  close_bufstream(&scan, 0);
}

TEST(MuxSetup, FieldCodedH264GivesOneRecordPerFrame) {
  zandu_test::TempDir dir;
  const std::vector<uint8_t> bytes = field_stream(8);
  const std::string file = dir.file("fields.h264");
  ASSERT_TRUE(zandu_test::write_file(file, bytes));
  mux_fixture f(5);
  // The bit rate has to be supplied because the hand-built stream does not state one.
  ASSERT_EQ(f.add(file, MPGMUX_STREAM_VIDEO, 2000000), 0);
  const mux_video_input* v = f.mux->video[0];
  EXPECT_EQ(v->horizontal_size, 176);
  EXPECT_EQ(v->vertical_size, 160);
  EXPECT_EQ(v->progressive_sequence, 0);
  // Code 3 is 25 frames per second, which is why the stamps below advance by 27000000 / 25 =
  // 1080000.
  EXPECT_EQ(v->frame_rate_code, 3);
  // Profile 77 is Main and level 30 means level 3.
  EXPECT_EQ(v->profile_and_level, (77 << 8) | 30);
  const std::vector<au_record> records = f.records(MUX_INPUT_VIDEO);
  ASSERT_EQ(records.size(), 8u);
  uint64_t sum = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(k);
    sum += records[k].length;
    EXPECT_EQ(records[k].type, k == 0 ? 1 : 2);
    // 1 marks a picture starting with a top field; au_record starts out with 3, so the value must
    // have come from the record.
    EXPECT_EQ(records[k].structure, 1);
    EXPECT_EQ(records[k].tff, 1);
    EXPECT_EQ(records[k].tr, static_cast<int32_t>(k));
    EXPECT_EQ(records[k].display, static_cast<int32_t>(k));
    // No bitstream restriction: the reorder depth is level 3's decoded picture buffer, 8100
    // macroblocks over 11 x 20 a frame, at most 16 frames.
    EXPECT_EQ(records[k].pts, static_cast<int64_t>(k + 16) * 1080000);
    EXPECT_TRUE(records[k].flags & 0x40);
  }
  // Both fields of a frame fall into one record, and the records together cover the file with no
  // byte lost or counted twice.
  EXPECT_EQ(sum, bytes.size());
}

// Failing the k-th allocation of a whole set-up, for every k, leaks nothing.
TEST(MuxSetup, FailingEveryAllocationLeaksNothing) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  fixture_files files;
  const mpeg_m_settings s = preset(0x1020);
  bool completed = false;
  // k is the allocation to fail. 64 is only an upper bound; the loop ends at the first run that
  // needs no more than k allocations, since then none was refused.
  for (int k = 0; k < 64 && !completed; ++k) {
    SCOPED_TRACE(k);
    svc().allocations = 0;
    svc().live = 0;
    svc().fail_at = k;
    mpeg_mux* m = mpegOutMuxNew(lookup, &s);
    bufstream* out = open_bufstream_null(nullptr);
    if (m) {
      // The result is ignored on purpose: the failure may fall here, and the adds and the clean-up
      // after it must still cope.
      mpegOutMuxInitFileBS(m, nullptr, out);
      stream_settings v{}, a{};
      v.flags = MPGMUX_STREAM_VIDEO;
      a.flags = MPGMUX_STREAM_AUDIO;
      const int32_t rv = mpegOutMuxAddFile(m, &v, files.m2v.c_str(), 0);
      const int32_t ra = mpegOutMuxAddFile(m, &a, files.mp2.c_str(), 0);
      // Success of both adds is not enough. The count must also show that the k-th allocation was
      // never reached, or a run that survived a refused allocation would end the loop too early.
      completed = rv == 0 && ra == 0 && svc().allocations <= k;
      mpegOutMuxDone(m, 1);
      mpegOutMuxFree(m);
    }
    out->free(out);
    // Checked after every run, so a leak is reported with the k that caused it.
    EXPECT_EQ(svc().live, 0);
  }
  // Switches the forced failure off again; otherwise later tests in the same process would meet
  // it.
  svc().fail_at = -1;
  EXPECT_TRUE(completed) << "a run without a failed allocation was reached";
}

}  // namespace
