// Stream mode: container bytes written into a fifo in chunks of random size give every stream
// the payload and time stamps of file mode.
#include <functional>
#include <random>

#include "demux_harness.h"
#include "stream_builder.h"

using namespace dmx_test;

namespace {

// Holds one fifo for the length of a stream-mode run. The tests hand its read end to Init and
// write through the write end, and the destructor closes it. It owns a raw pointer, so a copy
// would close the same fifo twice.
struct Feed {
  fifo_bufstream* fifo = open_bufstream_fifo(4 << 20, 65537);
  ~Feed() { close_bufstream_fifo(fifo); }
  // Writes `bytes` in pieces from `next_size`; false when the demultiplexer answered -1.
  template <class F>
  bool write(const Bytes& bytes, F next_size) {
    size_t at = 0;
    while (at < bytes.size()) {
      // The last piece is cut to what is left: 250 bytes with a size of 100 go out as 100, 100 and
      // 50. A size of 0 would never advance, so the generators return at least 1.
      uint32_t n = uint32_t(std::min<size_t>(next_size(), bytes.size() - at));
      uint32_t put = fifo->write_end.copy_bytes(&fifo->write_end, const_cast<uint8_t*>(bytes.data() + at), n);
      if (put != n) return false;
      demux_packet_info rec{};
      rec.length = n;
      // Copying only places the bytes in the fifo; this call announces them as a packet of n
      // bytes, and its answer is the one passed on to the test. It therefore has to follow the
      // copy.
      if (fifo->write_end.auxinfo(&fifo->write_end, 0, MPGDMUX_AUX_PACKET, &rec, sizeof rec) != 0) return false;
      at += n;
    }
    return true;
  }
};

// One container to test: the ffmpeg arguments that build it and the type given to Init. The same
// transport stream appears twice, once with type 3 and once with -1, so the given and the detected
// type are held to the same result.
struct SmCase {
  const char* name;
  const char* file;
  std::vector<std::string> args;
  int32_t type;  // given, or -1 to detect
};

class StreamModeFiles : public ::testing::TestWithParam<SmCase> {};

TEST_P(StreamModeFiles, RandomChunksEqualFileMode) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const SmCase& c = GetParam();
  auto args = av_sources();
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::string path = ffmpeg_fixture(c.file, args);
  ASSERT_FALSE(path.empty());
  Bytes bytes = zandu_test::read_file(path);

  // The file-mode run comes first because it supplies both the stream list to subscribe to and the
  // expected output. The same handle then goes through stream mode once per size generator, each
  // round closed by Done before the next Init.
  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0) << dm.last_error();
  auto streams = dm.streams(0);
  std::vector<std::pair<int, int>> all;
  for (size_t i = 0; i < streams.size(); ++i) all.push_back({0, int(i)});
  auto file_mode = push_all(dm.d, all);

  // The fixed seed repeats the same chunk sizes on each run, so a failure can be reproduced.
  std::mt19937 rng(11);
  // Three patterns: 1 to 65536 bytes, always 100 (less than a 188-byte transport packet, so
  // packets are split across writes), and 1 to 7, which also splits headers.
  std::vector<std::function<uint32_t()>> sizes = {
      [&] { return 1 + rng() % 65536; }, [] { return 100u; }, [&] { return 1 + rng() % 7; }};
  for (auto& next : sizes) {
    Feed feed;
    mpgdmux_sm_init_settings init{};
    init.system_stream_type = c.type;
    init.input = &feed.fifo->read_end;
    ASSERT_EQ(mpegDemuxStreamModeInit(dm.d, &init), 0) << dm.last_error();
    // Each output is allocated separately because the demultiplexer is given the address of its
    // bs, which must stay put while the vector grows.
    std::vector<std::unique_ptr<PushOutput>> outs;
    for (auto& s : streams) {
      outs.push_back(std::make_unique<PushOutput>());
      // A stream is selected by PID with stream_id 0 when the type is 3, or when it is detected
      // and the stream has a PID. Otherwise the PID is 0 and stream_id selects it, as in the type
      // 1 case.
      mpgdmux_sm_stream_settings ss{c.type == 3 || (c.type < 0 && s.pid) ? s.pid : 0,
                                    c.type == 3 || (c.type < 0 && s.pid) ? 0u : s.stream_id, s.sub_stream_id,
                                    &outs.back()->bs};
      ASSERT_EQ(mpegDemuxStreamModeAddStream(dm.d, &ss), 0) << dm.last_error();
    }
    file_info_struct fi{};
    EXPECT_EQ(mpegDemuxGetFileInfo(dm.d, &fi), 1);
    EXPECT_EQ(dm.last_error(), "Not allowed in streaming mode");
    ASSERT_TRUE(feed.write(bytes, next));
    // Done has to precede the comparison, since data at the end of the input may be delivered only
    // then.
    EXPECT_EQ(mpegDemuxStreamModeDone(dm.d, 0), 0);
    for (size_t i = 0; i < streams.size(); ++i) {
      const Received& want = file_mode[{0, int(i)}];
      // Comparing inside EXPECT_TRUE keeps payload bytes out of the failure message, which gives
      // the two sizes instead.
      EXPECT_TRUE(outs[i]->got.data == want.data)
          << c.name << " stream " << i << ": " << outs[i]->got.data.size() << " vs " << want.data.size();
      EXPECT_EQ(outs[i]->got.pts(), want.pts()) << c.name << " stream " << i;
    }
  }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of SmCase.
void PrintTo(const SmCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Ffmpeg, StreamModeFiles,
                         ::testing::Values(SmCase{"ts", "d.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, 3},
                                           SmCase{"ts_detected", "d.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, -1},
                                           SmCase{"vob", "b.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"}, -1},
                                           SmCase{"mpeg1", "a.mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}, 1}),
                         [](const ::testing::TestParamInfo<SmCase>& i) { return std::string(i.param.name); });

// Walks the argument checks in order: each refused call has just one thing left wrong, so its
// message is known. The later steps reuse the session opened with type -1.
TEST(StreamMode, InitAndAddStreamMessages) {
  Demuxer dm;
  EXPECT_EQ(mpegDemuxStreamModeInit(dm.d, nullptr), 1);
  EXPECT_EQ(dm.last_error(), "Invalid mpgdmux_sm_init_settings paramater");
  mpgdmux_sm_init_settings init{};
  EXPECT_EQ(mpegDemuxStreamModeInit(dm.d, &init), 1);
  EXPECT_EQ(dm.last_error(), "Invalid input bufstream parameter");
  Feed feed;
  init.input = &feed.fifo->read_end;
  init.system_stream_type = 5;
  EXPECT_EQ(mpegDemuxStreamModeInit(dm.d, &init), 1);
  EXPECT_EQ(dm.last_error(), "Invalid system_stream_type setting (5)");
  EXPECT_EQ(mpegDemuxStreamModeDone(dm.d, 1), 0);

  init.system_stream_type = -1;
  ASSERT_EQ(mpegDemuxStreamModeInit(dm.d, &init), 0);
  // File-mode functions are refused while stream mode is active.
  {
    file_info_struct fi{};
    program_info_struct pi{};
    stream_info_struct si{};
    mpgdmux_parser_settings ps{};
    mpgdmux_stream_settings ss{};
    // Each entry returns 1 when refused. mpegDemuxNewParser reports failure as 0, so its result is
    // turned round to fit the common check.
    std::function<int()> calls[] = {
        [&] { return mpegDemuxOpen(dm.d, 0, "x.ts"); },
        [&] { return mpegDemuxOpenW(dm.d, 0, u"x.ts"); },
        [&] { return mpegDemuxGetFileInfo(dm.d, &fi); },
        [&] { return mpegDemuxGetProgramInfo(dm.d, &pi, 0); },
        [&] { return mpegDemuxGetStreamInfo(dm.d, &si, 0, 0); },
        [&] { return mpegDemuxNewParser(dm.d, &ps) == 0 ? 1 : 0; },
        [&] { return mpegDemuxAddStream(dm.d, 1, &ss); },
        [&] { return mpegDemuxRemoveStream(dm.d, 1, &ss); },
        [&] { return mpegDemuxSeek(dm.d, 1, 0, 0); },
        [&] { return mpegDemuxPush(dm.d, 1); },
        [&] { return mpegDemuxSleepParser(dm.d, 1); },
        [&] { return mpegDemuxWakeParser(dm.d, 1); },
        [&] { return mpegDemuxUpdateFilesize(dm.d, 1, 1, 0); },
        [&] { return mpegDemuxSetFirstSplitRead(dm.d, 1, nullptr); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
      // Clearing first lets the size check prove that each refused call reports exactly one
      // message.
      dm.services.errors.clear();
      EXPECT_EQ(calls[i](), 1) << i;
      ASSERT_EQ(dm.services.errors.size(), 1u) << i;
      EXPECT_EQ(dm.services.errors[0], "Not allowed in streaming mode") << i;
    }
  }
  EXPECT_EQ(mpegDemuxStreamModeAddStream(dm.d, nullptr), 1);
  EXPECT_EQ(dm.last_error(), "Invalid mpgdmux_sm_stream_settings paramater");
  mpgdmux_sm_stream_settings ss{0x100, 0, 0, nullptr};
  EXPECT_EQ(mpegDemuxStreamModeAddStream(dm.d, &ss), 1);
  EXPECT_EQ(dm.last_error(), "Invalid output bufstream parameter");
  PushOutput out;
  ss.output = &out.bs;
  // The same settings are added 64 times, so repeats are accepted and count towards the limit; the
  // 65th is refused.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(mpegDemuxStreamModeAddStream(dm.d, &ss), 0);
  EXPECT_EQ(mpegDemuxStreamModeAddStream(dm.d, &ss), 1);
  EXPECT_EQ(dm.last_error(), "Maximum number of streams have already been added");
  // Unknown first bytes: the handler answers -1 from then on.
  EXPECT_FALSE(feed.write(Bytes(16, 0x99), [] { return 16u; }));
  // 0x47 is the transport sync byte, yet the write still fails: the earlier failure sticks for the
  // session.
  EXPECT_FALSE(feed.write(Bytes(16, 0x47), [] { return 16u; }));
  EXPECT_EQ(mpegDemuxStreamModeDone(dm.d, 0), 0);
}

TEST(StreamMode, LastWholeTransportPacketIsDeliveredAtDone) {
  TsWriter w;
  // The PES header takes 14 bytes (9 plus 5 for the time stamp), and 14 + 170 = 184 fills the
  // packet payload with no adaptation field.
  w.packets(0x100, pes(0xE0, Bytes(170, 0x21), 900), true);  // exactly one packet
  Demuxer dm;
  Feed feed;
  mpgdmux_sm_init_settings init{};
  init.system_stream_type = 3;
  init.input = &feed.fifo->read_end;
  ASSERT_EQ(mpegDemuxStreamModeInit(dm.d, &init), 0);
  PushOutput out;
  mpgdmux_sm_stream_settings ss{0x100, 0, 0, &out.bs};
  ASSERT_EQ(mpegDemuxStreamModeAddStream(dm.d, &ss), 0);
  // The 188 bytes arrive as 100 and 88.
  ASSERT_TRUE(feed.write(w.out, [] { return 100u; }));
  EXPECT_TRUE(out.got.data.empty());  // not followed by another byte yet
  EXPECT_EQ(mpegDemuxStreamModeDone(dm.d, 0), 0);
  EXPECT_EQ(out.got.data, Bytes(170, 0x21));
  ASSERT_EQ(out.got.pts().size(), 1u);
  // The time stamp goes in as 900 ticks of 90 kHz and comes out in 27 MHz units, 300 times as
  // many: 270000.
  EXPECT_EQ(out.got.pts()[0], 900 * 300);
}

}  // namespace
