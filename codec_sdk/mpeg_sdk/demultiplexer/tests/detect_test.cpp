// Type detection and discovery over hand-built and ffmpeg-made inputs.
#include <algorithm>
#include <random>

#include "demux_harness.h"
#include "stream_builder.h"

using namespace dmx_test;

namespace {

// The fixed seed makes each run see the same bytes.
Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Opens bytes written to a file; the demuxer stays open for inspection.
struct Opened {
  // Declared before the demuxer, so it is destroyed after it and the input file outlives its
  // reader.
  zandu_test::TempDir dir;
  Demuxer dm;
  int result = 1;
  std::string path;
  Opened(const Bytes& bytes, const std::string& name = "in.bin", mpgdmux_settings s = {}) : dm(s) {
    path = dir.file(name);
    zandu_test::write_file(path, bytes);
    // The result is stored, not asserted, so that tests can also examine refusals and the messages
    // they leave in dm.
    result = mpegDemuxOpen(dm.d, 0, path.c_str());
  }
};

Bytes video_payload(size_t n, uint8_t fill = 0x11) { return Bytes(n, fill); }

// A small transport stream: PAT, PMT and `pes_count` PES on each PID.
Bytes small_ts(const std::vector<PmtStream>& streams, bool with_pat = true, int pes_count = 3, uint8_t pointer = 0) {
  // The first stream's PID doubles as the PCR PID, with 0x100 standing in when the list is empty.
  // Without a PAT no PMT is written either, and the demuxer has to find the streams from their
  // packets alone.
  TsWriter w;
  if (with_pat) {
    w.psi(0, pat({{1, 0x1000}}), pointer);
    w.psi(0x1000, pmt(1, streams.empty() ? 0x100 : streams[0].pid, streams), pointer);
  }
  for (int i = 0; i < pes_count; ++i)
    for (auto& s : streams) {
      // The PES stream id has to agree with the PMT type: 3 and 4 are MPEG audio, 6 is private
      // data carried in private stream 1, and anything else is sent as video.
      uint8_t id = s.type == 3 || s.type == 4 ? 0xC0 : s.type == 6 ? 0xBD : 0xE0;
      // Sizes grow by 50 bytes per round (300, 350, 400) and the fill byte is the round number, so
      // payloads of different rounds differ. The PTS advances 3600 ticks of 90 kHz, which is 40
      // ms.
      w.packets(s.pid, pes(id, video_payload(300 + 50 * size_t(i), uint8_t(i)), 90000 + 3600 * i), true);
    }
  return w.out;
}

// Each refused input must give result 1, exactly one error message, and no program to query
// afterwards.
TEST(Detection, RefusedInputsGiveOneUnknownFileType) {
  Bytes wave = bytes_of("RIFF");
  append(wave, {0x24, 0, 0, 0});
  append(wave, bytes_of("WAVEfmt "));
  wave.resize(4096, 0);
  // An ID3v2.4 header whose last four bytes hold 7 bits each: 2 * 128 + 1 gives a 257-byte tag.
  // Only 0x55 filler follows, so there is no audio to find behind the tag.
  Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 2, 1};
  id3.resize(4096, 0x55);
  struct Row { const char* name; Bytes bytes; } rows[] = {
      {"wave", wave}, {"id3", id3}, {"random", random_bytes(100000, 7)}, {"empty-ish", Bytes(3, 0)}};
  for (auto& r : rows) {
    Opened o(r.bytes);
    EXPECT_EQ(o.result, 1) << r.name;
    ASSERT_EQ(o.dm.services.errors.size(), 1u) << r.name;
    EXPECT_EQ(o.dm.services.errors[0], "Unknown file type") << r.name;
    program_info_struct pi{};
    EXPECT_EQ(mpegDemuxGetProgramInfo(o.dm.d, &pi, 0), 1) << r.name;
  }
}

TEST(Detection, TransportStreamBehindGarbage) {
  Bytes ts = small_ts({{2, 0x100, {}}, {3, 0x101, {}}}, true, 20);
  // The two lengths lie on either side of how far the search for a transport stream may go: 1000
  // bytes must be skipped, 40000 must not.
  for (size_t garbage : {size_t(1000), size_t(40000)}) {
    Bytes b = random_bytes(garbage, 3);
    for (auto& x : b)
      if (x == 0x47 || x == 0) x = 0x5A;  // no sync bytes or start codes inside the garbage
    append(b, ts);
    Opened o(b);
    if (garbage == 1000) {
      ASSERT_EQ(o.result, 0) << o.dm.last_error();
      EXPECT_EQ(o.dm.file_info().system_stream_type, 3u);
      EXPECT_EQ(o.dm.streams(0).size(), 2u);
    } else if (o.result == 0) {
      EXPECT_NE(o.dm.file_info().system_stream_type, 3u) << "found as a transport stream behind 40,000 bytes";
    }
  }
}

TEST(Detection, TransportStreamTables) {
  // Registration "AC-3" and the AC-3 descriptor give kind 3; pointer_field honoured; a PID the
  // PMT lists but that never occurs is dropped; program_number 0 is a network program.
  Bytes reg = {5, 4, 'A', 'C', '-', '3'};
  // Descriptor tag 0x6A with a one-byte body. Type 6 in the PMT means only private data, so it
  // takes this or the registration above to mark the PID as AC-3.
  Bytes ac3desc = {0x6A, 1, 0};
  TsWriter w;
  // Program 0 points at PID 0x10, the network table. The pointer values 5 here and 3 for the PMT
  // move the section start away from the first payload byte, so a parser that ignores
  // pointer_field reads the wrong bytes.
  w.psi(0, pat({{0, 0x10}, {1, 0x1000}}), 5);
  w.psi(0x10, section(0x40, 1, {0xF0, 0x00}), 0);
  // The last argument is the program's own descriptor, three bytes long, which
  // prog.descriptor_length must report below. PID 0x1FF is listed here but gets no packets in the
  // loop.
  w.psi(0x1000, pmt(1, 0x100, {{2, 0x100, {}}, {6, 0x102, reg}, {6, 0x103, ac3desc}, {3, 0x1FF, {}}}, {0x0E, 1, 0}), 3);
  for (int i = 0; i < 3; ++i) {
    w.packets(0x100, pes(0xE0, video_payload(500), 1000), true);
    w.packets(0x102, pes(0xBD, video_payload(200), 1000), true);
    w.packets(0x103, pes(0xBD, video_payload(200), 1000), true);
  }
  Opened o(w.out);
  ASSERT_EQ(o.result, 0) << o.dm.last_error();
  file_info_struct fi = o.dm.file_info();
  EXPECT_EQ(fi.system_stream_type, 3u);
  EXPECT_EQ(fi.ts_packet_size, 188u);
  ASSERT_EQ(fi.programs, 2u);
  program_info_struct net{}, prog{};
  ASSERT_EQ(mpegDemuxGetProgramInfo(o.dm.d, &net, 0), 0);
  EXPECT_EQ(net.program_number, 0u);
  EXPECT_EQ(net.pmt_pid, 0x10u);
  EXPECT_EQ(net.streams, 0u);
  EXPECT_EQ(net.descriptor_length, 2u);  // the network table body
  ASSERT_EQ(mpegDemuxGetProgramInfo(o.dm.d, &prog, 1), 0);
  EXPECT_EQ(prog.program_number, 1u);
  EXPECT_EQ(prog.pcr_pid, 0x100u);
  EXPECT_EQ(prog.descriptor_length, 3u);
  auto s = o.dm.streams(1);
  // ffprobe sees the same program (it does not show the network program).
  if (zandu_test::peer_available("ffprobe")) {
    auto programs = zandu_test::probe_programs(o.path);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(std::stoi(programs[0].fields["program_num"]), int(prog.program_number));
    EXPECT_EQ(std::stoi(programs[0].fields["pmt_pid"]), int(prog.pmt_pid));
    EXPECT_EQ(std::stoi(programs[0].fields["pcr_pid"]), int(prog.pcr_pid));
    std::vector<uint32_t> peer_pids, our_pids;
    // ffprobe prints the PID as a hexadecimal id, hence base 16.
    for (auto& ps : programs[0].streams) peer_pids.push_back(uint32_t(std::stoi(ps["id"], nullptr, 16)));
    for (auto& x : s) our_pids.push_back(x.pid);
    std::sort(peer_pids.begin(), peer_pids.end());
    // ffprobe lists 0x1FF from the PMT although it carries no packets, so it is taken out before
    // comparing. our_pids is deliberately compared unsorted, which also checks that the demuxer
    // reports streams in ascending PID order.
    peer_pids.erase(std::remove(peer_pids.begin(), peer_pids.end(), 0x1FFu), peer_pids.end());
    EXPECT_EQ(peer_pids, our_pids);
  }
  ASSERT_EQ(s.size(), 3u);  // PID 0x1FF never occurs
  EXPECT_EQ(s[0].kind, 1u);
  EXPECT_EQ(s[0].stream_id, 0xE0);
  EXPECT_EQ(s[1].kind, 3u);
  EXPECT_EQ(s[1].descriptor_length, 6u);
  EXPECT_EQ(s[2].kind, 3u);
  EXPECT_EQ(s[2].stream_id, 0xBD);
}

// With no PAT or PMT, kind and stream id can come only from the PES headers inside the packets.
// The scrambled PID hides its header, so it is still listed, but with kind 0 and stream id 0.
TEST(Detection, TransportStreamWithoutPatAndScrambledPid) {
  TsWriter w;
  for (int i = 0; i < 4; ++i) {
    w.packets(0x100, pes(0xE0, video_payload(400), 1000 + i), true);
    w.packets(0x101, pes(0xC0, video_payload(300), 1000 + i), true);
    // 184 bytes fill one 188-byte packet after its 4-byte header. The last argument is the
    // scrambling value, expected back in ts_scrambling.
    w.packets(0x102, video_payload(184), true, 2);
  }
  Opened o(w.out);
  ASSERT_EQ(o.result, 0) << o.dm.last_error();
  auto s = o.dm.streams(0);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].pid, 0x100u);
  EXPECT_EQ(s[0].kind, 1u);
  EXPECT_EQ(s[1].pid, 0x101u);
  EXPECT_EQ(s[1].kind, 2u);
  EXPECT_EQ(s[1].stream_id, 0xC0);
  EXPECT_EQ(s[2].pid, 0x102u);
  EXPECT_EQ(s[2].kind, 0u);
  EXPECT_EQ(s[2].ts_scrambling, 2);
  EXPECT_EQ(s[2].stream_id, 0);
}

TEST(Detection, ProgramStreamMapPvaRawPesAndPrefixedAc3) {
  {  // A program stream map replaces what was found before it.
    Bytes b = pack_header();
    // Audio 0xC0 comes before the map, and the map does not list it, so it must be missing from
    // the final two streams.
    append(b, pes(0xC0, video_payload(100), 1000));
    Bytes map = {0, 0, 1, 0xBC};
    Bytes body = {0x80, 0x01, 0, 0};
    Bytes es;
    es.push_back(0x02); es.push_back(0xE0); put16(es, 0);
    es.push_back(0x81); es.push_back(0xBD); put16(es, 0);
    // Two entries of four bytes each: type, stream id and a zero descriptor length, so this field
    // is 8.
    put16(body, uint32_t(es.size()));
    append(body, es);
    put32(body, 0);
    // The length counts what follows it: 4 fixed bytes, the 2-byte entry length, 8 bytes of
    // entries and 4 for the CRC, 18 in all. The CRC field is zero and the map is still expected to
    // be used.
    put16(map, uint32_t(body.size()));
    append(map, body);
    append(b, pack_header());
    append(b, map);
    append(b, pack_header());
    // The four bytes that precede AC-3 in private stream 1: sub-stream id 0x80, a frame count of 1
    // and a 16-bit pointer to the first frame. The map names only 0xBD; the sub-stream id reported
    // below has to come from this packet.
    Bytes ac3 = {0x80, 1, 0, 1};
    append(ac3, video_payload(50));
    append(b, pes(0xBD, ac3, 1000));
    append(b, pes(0xE0, video_payload(200), 1000));
    Opened o(b, "in.mpg");
    ASSERT_EQ(o.result, 0) << o.dm.last_error();
    auto s = o.dm.streams(0);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].kind, 1u);
    EXPECT_EQ(s[1].kind, 3u);
    EXPECT_EQ(s[1].sub_stream_id, 0x80);
  }
  {  // PVA: video and audio packets.
    Bytes b;
    for (int i = 0; i < 3; ++i) {
      // A PVA header is the letters AV, the stream id (1 video, 2 audio), a counter, 0x55, flags
      // and a 16-bit payload length. Video bytes follow it directly, while audio is wrapped in a
      // PES packet, which is where stream id 0xC0 comes from.
      Bytes v = {'A', 'V', 1, uint8_t(i), 0x55, 0};
      put16(v, 100);
      append(v, video_payload(100));
      append(b, v);
      Bytes pesb = pes(0xC0, video_payload(60), 1000);
      Bytes a = {'A', 'V', 2, uint8_t(i), 0x55, 0};
      put16(a, uint32_t(pesb.size()));
      append(a, pesb);
      append(b, a);
    }
    Opened o(b);
    ASSERT_EQ(o.result, 0) << o.dm.last_error();
    EXPECT_EQ(o.dm.file_info().system_stream_type, 4u);
    auto s = o.dm.streams(0);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].pid, 1u);
    EXPECT_EQ(s[1].pid, 2u);
    EXPECT_EQ(s[1].stream_id, 0xC0);
  }
  {  // Raw PES without packs: MPEG-2 headers give type 2.
    Bytes b;
    for (int i = 0; i < 3; ++i) append(b, pes(0xE0, video_payload(500), 3000 * i));
    Opened o(b);
    ASSERT_EQ(o.result, 0) << o.dm.last_error();
    EXPECT_EQ(o.dm.file_info().system_stream_type, 2u);
    auto s = o.dm.streams(0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, 1u);
    EXPECT_EQ(s[0].stream_id, 0xE0);
    auto got = push_all(o.dm.d, {{0, 0}});
    EXPECT_EQ(got.begin()->second.data.size(), 1500u);
    // Input PTS values of 0, 3000 and 6000 at 90 kHz are reported at 27 MHz, so each is multiplied
    // by 300.
    EXPECT_EQ(got.begin()->second.pts(), (std::vector<int64_t>{0, 900000, 1800000}));
  }
}

TEST(Detection, ElementaryStreamsFromFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Row { const char* file; std::vector<std::string> args; uint32_t kind, stream_type, flags; bool prefixed; };
  std::vector<Row> rows = {
      {"v.m2v", {"-map", "0:v", "-c:v", "mpeg2video", "-f", "mpeg2video"}, 1, 2, 0, false},
      {"v.h264", {"-map", "0:v", "-c:v", "libx264", "-f", "h264"}, 1, 27, 0, false},
      {"a.mp2", {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"}, 2, 3, 0, false},
      {"a.aac", {"-map", "1:a", "-c:a", "aac", "-f", "adts"}, 2, 17, 0, false},
      {"a.ac3", {"-map", "1:a", "-c:a", "ac3", "-f", "ac3"}, 3, 129, 0, false},
  };
  for (auto& r : rows) {
    auto args = av_sources(1.0);
    args.insert(args.end(), r.args.begin(), r.args.end());
    std::string path = ffmpeg_fixture(r.file, args);
    ASSERT_FALSE(path.empty());
    Demuxer dm;
    ASSERT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0) << r.file << ": " << dm.last_error();
    EXPECT_EQ(dm.file_info().system_stream_type, 0u);
    auto s = dm.streams(0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, r.kind) << r.file;
    EXPECT_EQ(s[0].stream_type, r.stream_type) << r.file;
    auto got = push_all(dm.d, {{0, 0}});
    // An elementary stream has no container to strip, so the pushed payload must equal the file
    // byte for byte, and the pulled payload must then equal the pushed one.
    EXPECT_TRUE(got.begin()->second.data == zandu_test::read_file(path)) << r.file;
    Received pulled;
    ASSERT_TRUE(pull_one(dm.d, 0, 0, &pulled));
    EXPECT_TRUE(pulled.data == got.begin()->second.data) << r.file;
  }
}

// MPEG audio elementary streams built frame by frame, padding bits alternating: the probe
// must step from each header to the next by the frame's true length (a Layer I frame counts
// 4-byte slots, so its padding adds 4 bytes).
TEST(Detection, MpegAudioFrameLengthsByLayerAndRate) {
  struct Row { const char* name; uint8_t layer_bits, rate_index, bitrate_index; uint32_t kbps, hz; };
  const Row rows[] = {
      {"Layer I 44.1 kHz 448 kbit/s", 3, 0, 14, 448, 44100},
      {"Layer I 44.1 kHz 32 kbit/s", 3, 0, 1, 32, 44100},
      {"Layer I 32 kHz 192 kbit/s", 3, 2, 6, 192, 32000},
      {"Layer II 44.1 kHz 192 kbit/s", 2, 0, 10, 192, 44100},
      {"Layer III 44.1 kHz 128 kbit/s", 1, 0, 9, 128, 44100},
  };
  for (const Row& r : rows) {
    Bytes es;
    for (int i = 0; i < 40; ++i) {
      const uint32_t pad = uint32_t(i & 1);
      const uint32_t bps = r.kbps * 1000;
      const uint32_t len = r.layer_bits == 3 ? 4 * (12 * bps / r.hz + pad) : 144 * bps / r.hz + pad;
      const size_t at = es.size();
      // The frame body stays zero, so no sync pattern occurs between headers and a wrong step
      // lands on zeros.
      es.resize(at + len, 0);
      es[at] = 0xFF;
      // Layer bits run backwards: 3 is Layer I, 2 is Layer II and 1 is Layer III, giving 0xFF,
      // 0xFD and 0xFB here.
      es[at + 1] = uint8_t(0xF8 | r.layer_bits << 1 | 1);  // MPEG-1, no CRC
      es[at + 2] = uint8_t(r.bitrate_index << 4 | r.rate_index << 2 | pad << 1);
      es[at + 3] = 0x00;  // stereo
    }
    Opened o(es, "a.mpa");
    ASSERT_EQ(o.result, 0) << r.name;
    auto s = o.dm.streams(0);
    ASSERT_EQ(s.size(), 1u) << r.name;
    EXPECT_EQ(s[0].kind, 2u) << r.name;
    EXPECT_EQ(s[0].stream_type, 3u) << r.name;
  }
}

TEST(Detection, Ac3FramesWithPrefixes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  auto args = av_sources(1.0);
  for (auto a : {"-map", "1:a", "-c:a", "ac3", "-f", "ac3"}) args.push_back(a);
  // Shares its name with the AC-3 row of the elementary stream test, so whichever test runs first
  // makes the file. The arguments must stay the same in both places, because the cache looks only
  // at the name.
  std::string path = ffmpeg_fixture("a.ac3", args);
  ASSERT_FALSE(path.empty());
  Bytes raw = zandu_test::read_file(path);
  // Frames of a constant size: split by the first frame's length and give each a prefix.
  uint32_t frame = 0;
  // Starts at 2 to pass the first frame's own sync word; the offset of the next 0x0B 0x77 is then
  // the frame size.
  for (size_t i = 2; i + 1 < raw.size(); ++i)
    if (raw[i] == 0x0B && raw[i + 1] == 0x77) { frame = uint32_t(i); break; }
  ASSERT_GT(frame, 0u);
  Bytes prefixed, frames;
  // An incomplete frame at the end is left out of both buffers, so they stay comparable.
  for (size_t at = 0; at + frame <= raw.size(); at += frame) {
    // Sixteen bytes, 0xA0 to 0xAF, none of which can be taken for part of the sync word.
    for (int k = 0; k < 16; ++k) prefixed.push_back(uint8_t(0xA0 + k));
    prefixed.insert(prefixed.end(), raw.begin() + long(at), raw.begin() + long(at + frame));
    frames.insert(frames.end(), raw.begin() + long(at), raw.begin() + long(at + frame));
  }
  Opened o(prefixed);
  ASSERT_EQ(o.result, 0) << o.dm.last_error();
  EXPECT_EQ(o.dm.file_info().flags & 1, 1u);
  auto got = push_all(o.dm.d, {{0, 0}});
  // The prefixes must be gone from the output, bit 0 of the file flags must report them, and each
  // frame must arrive as one record.
  EXPECT_TRUE(got.begin()->second.data == frames);
  EXPECT_EQ(got.begin()->second.records.size(), frames.size() / frame);
}

}  // namespace

namespace {

// Builds a map of audio entries only. Ids wrap after 32, so entries 0, 32 and 64 all carry 0xC0.
// For 70 entries the entry length is 280 and the map length 4 + 2 + 280 + 4 = 290.
Bytes psm(size_t entries) {
  Bytes map = {0, 0, 1, 0xBC};
  Bytes body = {0x80, 0x01, 0, 0};
  Bytes es;
  for (size_t i = 0; i < entries; ++i) {
    es.push_back(0x03);
    es.push_back(uint8_t(0xC0 + i % 32));
    put16(es, 0);
  }
  put16(body, uint32_t(es.size()));
  append(body, es);
  put32(body, 0);
  put16(map, uint32_t(body.size()));
  append(map, body);
  return map;
}

TEST(Detection, ProgramStreamRules) {
  {  // Stop mask 1: discovery ends at the first video stream.
    Bytes b = pack_header();
    append(b, pes(0xE0, Bytes(100, 1), 0));
    append(b, pack_header());
    append(b, pes(0xC0, Bytes(100, 2), 0));
    mpgdmux_settings s{};
    s.discovery_stop_mask = 1;
    Opened o(b, "in.mpg", s);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.dm.streams(0).size(), 1u);
    // The same bytes without the stop mask give both streams, which shows that the mask, not the
    // input, ended discovery early.
    Opened all(b, "in.mpg");
    EXPECT_EQ(all.dm.streams(0).size(), 2u);
  }
  {  // A map of 70 entries keeps the first 64.
    Bytes b = pack_header();
    append(b, psm(70));
    Opened o(b, "in.mpg");
    ASSERT_EQ(o.result, 0) << o.dm.last_error();
    // The ids repeat after 32 entries, so reaching 64 also shows that entries with equal ids are
    // not merged.
    EXPECT_EQ(o.dm.streams(0).size(), 64u);
  }
  {  // MPEG-1 system stream: private stream 1 is one stream of kind 0.
    // An MPEG-1 pack header: 12 bytes, with 0x2 in the top half of the byte after the start code,
    // where MPEG-2 has the bits 01.
    Bytes b = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
    // Length 6 covers the 0x0F byte, which says there are no timestamps, and five payload bytes.
    // The payload starts with 0x80, which would name an AC-3 sub-stream in an MPEG-2 program
    // stream but must be left as plain data here.
    Bytes p = {0, 0, 1, 0xBD, 0, 6, 0x0F, 0x80, 1, 2, 3, 4};
    append(b, p);
    append(b, p);
    Opened o(b, "in.mpg");
    ASSERT_EQ(o.result, 0) << o.dm.last_error();
    EXPECT_EQ(o.dm.file_info().system_stream_type, 1u);
    auto s = o.dm.streams(0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, 0u);
    EXPECT_EQ(s[0].stream_id, 0xBD);
  }
}

}  // namespace
