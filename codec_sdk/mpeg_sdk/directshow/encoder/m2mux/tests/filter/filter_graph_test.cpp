// The filter in real graphs: our encoders' MPEG-2 video and Layer II from push sources (a unit
// per sample with its time, or random pieces without times) into the filter made by
// CoCreateInstance, written by the File Writer; the files judged by ffprobe, ffmpeg's stream
// copy, mediainfo and tsinfo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "bufstream.h"
#include "zandu_test/ts_reader.h"
#include "mux_graph.h"
#include "vc1_fixture.h"
#include "zandu_test/encoders.h"

namespace m2mux_test {
namespace {

using namespace m2mux;

struct Streams {
  zandu_test::TempDir dir;
  std::vector<uint8_t> video, audio;
  std::vector<Unit> vu, au;
  bool Make() {
    const std::string m2v = dir.file("ours.m2v"), mp2 = dir.file("ours.mp2");
    bufstream* out = open_bufstream_write_file(m2v.c_str(), 65536, nullptr);
    const bool v = zandu_test::encode_mpeg_video_into(out, MPEG_TYPE_MPEG2, [](mpeg_v_settings& s) { s.frame_rate_code = 3; }, 50);
    close_bufstream(&out, 0);
    out = open_bufstream_write_file(mp2.c_str(), 65536, nullptr);
    const bool a = zandu_test::encode_layer_into(out, 2, 10, 2.0);
    close_bufstream(&out, 0);
    if (!v || !a) return false;
    video = zandu_test::read_file(m2v);
    audio = zandu_test::read_file(mp2);
    vu = CutMpegVideo(video, 0);
    au = CutAudioFrames(audio, 576, 240000, 0);
    return !vu.empty() && !au.empty();
  }
};

const GUID kMpeg1AudioWave = FourCCGuid(0x50);

void ExpectBothBack(const Streams& s, const std::string& file, const std::string& container) {
  EXPECT_EQ(zandu_test::probe_packets(file, "v:0").size(), s.vu.size());
  EXPECT_EQ(zandu_test::probe_packets(file, "a:0").size(), s.au.size());
  EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), s.video);
  EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), s.audio);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  if (zandu_test::peer_available("mediainfo")) {
    EXPECT_EQ(zandu_test::mediainfo_inform(file, "General;%Format%"), container);
    EXPECT_EQ(zandu_test::mediainfo_inform(file, "Video;%Format%"), "MPEG Video");
    EXPECT_EQ(zandu_test::mediainfo_inform(file, "Audio;%Format%"), "MPEG Audio");
  }
}

// A transport file through the shared reader: whole packets, no continuity error, every PAT
// and PMT section with a good CRC; in the timestamped form every PCR packet's arrival stamp is
// its PCR modulo 2^30 within one tick.
void ExpectCleanTransport(const std::string& file, size_t packetSize) {
  const zandu_test::ts_walk w = zandu_test::walk_ts(zandu_test::read_file(file), packetSize);
  ASSERT_TRUE(w.ok) << w.fault;
  for (const auto& [pid, errors] : w.continuity_errors) ADD_FAILURE() << "continuity errors on PID " << pid << ": " << errors;
  ASSERT_TRUE(w.sections.count(0));
  for (const auto& [pid, sections] : w.sections)
    for (const auto& section : sections)
      if (section.size() >= 4) {
        EXPECT_EQ(zandu_test::section_crc(section.data(), section.size()), 0u) << "pid " << pid;
      }
  if (packetSize == 192) {
    ASSERT_FALSE(w.pcrs.empty());
    for (const auto& [index, pcr] : w.pcrs) {
      const int64_t stamp = int64_t(w.stamps.at(index) & 0x3FFFFFFF), expect = pcr & 0x3FFFFFFF;
      EXPECT_LE(std::llabs(stamp - expect), 1) << "packet " << index;
    }
  }
}

// The first packet of each stream is stamped with the first sample's time (0) + 213 ms.
void ExpectStartAt213(const std::string& file, const std::string& selector, int64_t firstPts90k) {
  const auto packets = zandu_test::probe_packets(file, selector);
  ASSERT_FALSE(packets.empty());
  int64_t lowest = INT64_MAX;
  for (const auto& p : packets)
    if (p.count("pts") && p.at("pts") != "N/A") lowest = std::min<int64_t>(lowest, std::stoll(p.at("pts")));
  EXPECT_NEAR(double(lowest), double(213 * 90 + firstPts90k), 2.0) << selector;
}

TEST(M2muxFilterGraph, ProgramAndTransportStreamsThroughTheFileWriter) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  Streams s;
  if (!s.Make()) GTEST_SKIP() << "the toolkit's encoder libraries are not built";
  struct Case {
    int output, compatibility;
    const char* container;
  };
  for (const Case c : {Case{2, 0, "MPEG-TS"}, Case{1, 0, "MPEG-PS"}}) {
    SCOPED_TRACE(c.output);
    const std::string file = s.dir.file("out" + std::to_string(c.output) + ".mpg");
    {
      MuxGraph g;
      ASSERT_TRUE(g.cfg);
      ASSERT_EQ(SetI4(g.cfg.p, fp::Output, c.output), S_OK);
      ASSERT_EQ(g.AddSource(MpegVideoType(352, 240, 400000)), S_OK);
      ASSERT_EQ(g.AddSource(AudioType(kMpeg1AudioWave, 48000, 2, 24000)), S_OK);
      ASSERT_EQ(g.ToFileWriter(file), S_OK);
      g.Run({UnitSamples(s.video, s.vu), UnitSamples(s.audio, s.au)});
    }
    ExpectBothBack(s, file, c.container);
    ExpectStartAt213(file, "a:0", 0);
    // Every picture is stamped with its sample's time + 213 ms.
    std::multiset<int64_t> want, got;
    for (const Unit& u : s.vu) want.insert(u.pts * 9 / 1000 + 213 * 90);
    int64_t lastDts = INT64_MIN;
    for (const auto& p : zandu_test::probe_packets(file, "v:0")) {
      const int64_t pts = std::stoll(p.at("pts")), dts = std::stoll(p.at("dts"));
      got.insert(pts);
      // Decoding times rise in decoding order and never pass the presentation time.
      EXPECT_GT(dts, lastDts);
      EXPECT_LE(dts, pts);
      lastDts = dts;
    }
    EXPECT_EQ(got, want);
    if (c.output == 2) {
      ExpectCleanTransport(file, 188);
      const auto programs = zandu_test::probe_programs(file);
      ASSERT_EQ(programs.size(), 1u);
      EXPECT_EQ(programs[0].streams.size(), 2u);
      if (zandu_test::peer_available("tsinfo")) {
        const auto r = zandu_test::run({zandu_test::find_program("tsinfo"), file});
        EXPECT_TRUE(r.ok());
        EXPECT_NE(r.out.find("PMT"), std::string::npos) << r.out;
      }
    }
  }
}

// Samples in random pieces without times (only the first at 0): the scanners time the units.
TEST(M2muxFilterGraph, RandomPiecesWithoutTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  Streams s;
  if (!s.Make()) GTEST_SKIP() << "the toolkit's encoder libraries are not built";
  const std::string file = s.dir.file("random.ts");
  {
    MuxGraph g;
    ASSERT_TRUE(g.cfg);
    ASSERT_EQ(g.AddSource(MpegVideoType(352, 240, 400000)), S_OK);
    ASSERT_EQ(g.AddSource(AudioType(kMpeg1AudioWave, 48000, 2, 24000)), S_OK);
    ASSERT_EQ(g.ToFileWriter(file), S_OK);
    std::mt19937 rng(7);
    g.Run({RandomSamples(s.video, rng, 5000), RandomSamples(s.audio, rng, 900)});
  }
  ExpectBothBack(s, file, "MPEG-TS");
}

std::vector<uint8_t> Made(const zandu_test::TempDir& dir, const std::string& name, std::vector<std::string> args) {
  args.push_back(dir.file(name));
  if (!zandu_test::ffmpeg(args).ok()) return {};
  return zandu_test::read_file(dir.file(name));
}

// x264's H.264 (B frames, access unit delimiters), ffmpeg's AC-3 and ADTS AAC: into a transport
// stream and the timestamped form, every stream back byte for byte with the PIDs each form
// assigns.
TEST(M2muxFilterGraph, AVCWithAC3AndAACInTransportAndTimestamped) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const auto avc = Made(dir, "in.h264", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "3", "-c:v", "libx264",
                                         "-bf", "2", "-g", "25", "-x264-params", "aud=1", "-pix_fmt", "yuv420p", "-f", "h264"});
  const auto ac3 = Made(dir, "in.ac3", {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000", "-t", "3", "-ac", "2",
                                        "-c:a", "ac3", "-b:a", "192k", "-f", "ac3"});
  const auto aac = Made(dir, "in.aac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3", "-ac", "2",
                                        "-c:a", "aac", "-b:a", "128k", "-f", "adts"});
  if (avc.empty() || ac3.empty() || aac.empty()) GTEST_SKIP() << "ffmpeg could not make the fixtures (libx264?)";
  for (int output : {2, 3}) {
    SCOPED_TRACE(output);
    const std::string file = dir.file("avc" + std::to_string(output) + ".ts");
    {
      MuxGraph g;
      ASSERT_TRUE(g.cfg);
      if (output == 3) {
        IParamConfig* p = nullptr;
        ASSERT_EQ(g.cfg->GetParam(&fp::Output, &p), S_OK);
        VARIANT v{};
        v.vt = VT_I4;
        v.lVal = 3;
        EXPECT_EQ(p->SetValue(&v, TRUE), S_OK);
        p->Release();
      }
      ASSERT_EQ(g.AddSource(AVCType(320, 240)), S_OK);
      ASSERT_EQ(g.AddSource(AudioType(MEDIASUBTYPE_DOLBY_AC3, 48000, 2, 24000)), S_OK);
      ASSERT_EQ(g.AddSource(AudioType(FourCCGuid(0xFF), 48000, 2, 16000)), S_OK);
      ASSERT_EQ(g.ToFileWriter(file), S_OK);
      std::mt19937 rng(11 + output);
      g.Run({RandomSamples(avc, rng, 4000), RandomSamples(ac3, rng, 700), RandomSamples(aac, rng, 500)});
    }
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), avc);
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), ac3);
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:1"), aac);
    const auto programs = zandu_test::probe_programs(file);
    ASSERT_EQ(programs.size(), 1u);
    std::set<std::string> pids;
    for (const auto& st : programs[0].streams) pids.insert(st.at("id"));
    ExpectCleanTransport(file, output == 3 ? 192 : 188);
    if (output == 3) {
      EXPECT_EQ(zandu_test::read_file(file).size() % 6144, 0u);
      EXPECT_EQ(programs[0].fields.at("pmt_pid"), "256");
      EXPECT_EQ(programs[0].fields.at("pcr_pid"), "4097");
      // AC-3 and AAC are each the first of their type (0x1100); the PID rule moves one of them.
      EXPECT_EQ(pids.size(), 3u);
      EXPECT_TRUE(pids.count("0x1011") && pids.count("0x1100"));
    }
    if (zandu_test::peer_available("mediainfo")) {
      EXPECT_EQ(zandu_test::mediainfo_inform(file, "General;%Format%"), output == 3 ? "BDAV" : "MPEG-TS");
      EXPECT_EQ(zandu_test::mediainfo_inform(file, "Video;%Format%"), "AVC");
    }
  }
}

// Hand-made VC-1 (Advanced profile, sequence layer and entry point at every I picture) in random
// pieces without times, beside our Layer II, into a transport stream through the VC-1 scanner:
// one PES packet per picture one frame apart with dts = pts, the stream back byte for byte,
// its PMT entry (stream_type 0xEA) with the registration descriptor the scanner made.
TEST(M2muxFilterGraph, VC1ThroughItsScanner) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  Streams s;
  if (!s.Make()) GTEST_SKIP() << "the toolkit's encoder libraries are not built";
  const auto vc1 = MakeVc1("IPBBPBBPBBPBIPBBPBBPBBPBIPBBPBBPBBPB", 2, {true, 2, 4, 46874, 2000});
  const std::string file = s.dir.file("vc1.ts");
  {
    MuxGraph g;
    ASSERT_TRUE(g.cfg);
    ASSERT_EQ(SetI4(g.cfg.p, fp::Output, 2), S_OK);
    CMediaType mt = MpegVideoType(1920, 1080, 400000);
    const GUID wvc1 = FourCCGuid(MakeFourCC('W', 'V', 'C', '1'));
    mt.SetSubtype(&wvc1);
    mt.SetFormatType(&FORMAT_VideoInfo2);
    ASSERT_EQ(g.AddSource(mt), S_OK);
    ASSERT_EQ(g.AddSource(AudioType(kMpeg1AudioWave, 48000, 2, 24000)), S_OK);
    ASSERT_EQ(g.ToFileWriter(file), S_OK);
    std::mt19937 rng(21);
    g.Run({RandomSamples(vc1.bytes, rng, 1500), UnitSamples(s.audio, s.au)});
  }
  EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), vc1.bytes);
  EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), s.audio);
  const auto packets = zandu_test::probe_packets(file, "v:0");
  ASSERT_EQ(packets.size(), vc1.unitStarts.size());
  for (size_t k = 0; k < packets.size(); ++k) EXPECT_EQ(std::stoll(packets[k].at("pts")), 213 * 90 + int64_t(k) * 3600) << k;
  const auto streams = zandu_test::probe_streams(file);
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0].at("codec_name"), "vc1");
  ExpectCleanTransport(file, 188);
  // The PMT's VC-1 entry: stream_type 0xEA with the registration descriptor of profile 3,
  // level 2 and the HRD buffer.
  const zandu_test::ts_walk w = zandu_test::walk_ts(zandu_test::read_file(file));
  // dts = pts: each picture's PES packet carries its PTS alone.
  size_t timed = 0;
  for (const auto& [pid, list] : w.pes)
    for (const auto& pes : list)
      if (!pes.payload.empty() && pes.payload.size() > 4 && pes.payload[3] != 0) {
        timed += pes.pts ? 1 : 0;
        EXPECT_FALSE(pes.dts && pes.dts_90k != pes.pts_90k) << "pid " << pid;
      }
  EXPECT_GE(timed, vc1.unitStarts.size());
  const std::vector<uint8_t> reg = {0x05, 0x0A, 'V', 'C', '-', '1', 0x01, 0x93, 0x03, 0xF4, 0x07, 0xD0};
  bool found = false;
  for (const auto& [pid, sections] : w.sections)
    for (const auto& section : sections)
      if (!section.empty() && section[0] == 0x02 && std::search(section.begin(), section.end(), reg.begin(), reg.end()) != section.end())
        found = true;
  EXPECT_TRUE(found);
}

// A stream whose scanner never finds what describes it (VC-1 without a sequence layer header,
// H.264 without parameter sets) still ends the run once its input has ended; the other stream
// comes back whole.
TEST(M2muxFilterGraph, StreamsThatNeverDescribeThemselvesEnd) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Streams s;
  if (!s.Make()) GTEST_SKIP() << "the toolkit's encoder libraries are not built";
  std::vector<uint8_t> junk(20000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(0x40 + (i * 13) % 0xB0);
  for (const char* subtype : {"WVC1", "H264"}) {
    SCOPED_TRACE(subtype);
    for (int32_t output : {1, 2}) {
      SCOPED_TRACE(output);
      const std::string file = s.dir.file(std::string("undescribed") + subtype + std::to_string(output));
      {
        MuxGraph g;
        ASSERT_TRUE(g.cfg);
        ASSERT_EQ(SetI4(g.cfg.p, fp::Output, output), S_OK);
        CMediaType mt = std::string(subtype) == "H264" ? AVCType(352, 240) : MpegVideoType(1920, 1080, 400000);
        if (std::string(subtype) == "WVC1") {
          const GUID wvc1 = FourCCGuid(MakeFourCC('W', 'V', 'C', '1'));
          mt.SetSubtype(&wvc1);
        }
        ASSERT_EQ(g.AddSource(mt), S_OK);
        ASSERT_EQ(g.AddSource(AudioType(kMpeg1AudioWave, 48000, 2, 24000)), S_OK);
        ASSERT_EQ(g.ToFileWriter(file), S_OK);
        std::mt19937 rng(3);
        g.Run({RandomSamples(junk, rng, 3000), UnitSamples(s.audio, s.au)}, EC_COMPLETE, 15000);
      }
      EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), s.audio);
    }
  }
}

struct PmtEntry {
  int type, pid;
  std::vector<uint8_t> info;
  bool operator==(const PmtEntry&) const = default;
};
void PrintTo(const PmtEntry& e, std::ostream* os) {
  *os << "{type 0x" << std::hex << e.type << " pid 0x" << e.pid << " info";
  for (uint8_t b : e.info) *os << ' ' << int(b);
  *os << std::dec << '}';
}
struct Pmt {
  std::vector<uint8_t> programInfo;
  std::vector<PmtEntry> entries;
};

// The first program's map section, through the PAT.
Pmt FirstPmt(const zandu_test::ts_walk& w) {
  Pmt out;
  if (!w.sections.count(0) || w.sections.at(0).empty()) return out;
  const auto& pat = w.sections.at(0)[0];
  if (pat.size() < 16) return out;
  const int pmtPid = (pat[10] & 0x1F) << 8 | pat[11];
  if (!w.sections.count(pmtPid) || w.sections.at(pmtPid).empty()) return out;
  const auto& s = w.sections.at(pmtPid)[0];
  const size_t length = size_t((s[1] & 0x0F) << 8 | s[2]) + 3;
  if (length > s.size() || length < 16) return out;
  const size_t infoLength = size_t((s[10] & 0x0F) << 8 | s[11]);
  out.programInfo.assign(s.begin() + 12, s.begin() + long(std::min(12 + infoLength, length - 4)));
  for (size_t at = 12 + infoLength; at + 5 <= length - 4;) {
    const size_t n = size_t((s[at + 3] & 0x0F) << 8 | s[at + 4]);
    if (at + 5 + n > length - 4) break;
    out.entries.push_back({s[at], (s[at + 1] & 0x1F) << 8 | s[at + 2],
                           std::vector<uint8_t>(s.begin() + long(at + 5), s.begin() + long(at + 5 + n))});
    at += 5 + n;
  }
  return out;
}

// Two programs (the audio moved into the second by its program command), and the DMB form of
// H.264 with AAC.
TEST(M2muxFilterGraph, TwoProgramsAndDMB) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  Streams s;
  if (!s.Make()) GTEST_SKIP() << "the toolkit's encoder libraries are not built";
  const std::string two = s.dir.file("two.ts");
  {
    MuxGraph g;
    ASSERT_TRUE(g.cfg);
    ASSERT_EQ(g.AddSource(MpegVideoType(352, 240, 400000)), S_OK);
    VARIANT program{};
    ASSERT_EQ(g.cfg->SetValue(&fp::AddProgram, &program), S_OK);
    ASSERT_EQ(program.vt, VT_UNKNOWN);
    IPin* free = g.FreeInput();
    ASSERT_NE(free, nullptr);
    Ref<IModuleConfig> stream;
    free->QueryInterface(IID_IModuleConfig, stream.out());
    free->Release();
    ASSERT_TRUE(stream);
    stream->SetValue(&sp::MoveToProgram, &program);
    VariantClear(&program);
    ASSERT_EQ(g.AddSource(AudioType(kMpeg1AudioWave, 48000, 2, 24000)), S_OK);
    ASSERT_EQ(g.ToFileWriter(two), S_OK);
    g.Run({UnitSamples(s.video, s.vu), UnitSamples(s.audio, s.au)});
  }
  const auto programs = zandu_test::probe_programs(two);
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].streams.size(), 1u);
  EXPECT_EQ(programs[1].streams.size(), 1u);
  EXPECT_EQ(zandu_test::copy_stream_data(two, "0:v:0"), s.video);
  EXPECT_EQ(zandu_test::copy_stream_data(two, "0:a:0"), s.audio);
  if (zandu_test::peer_available("tsinfo")) {
    const auto r = zandu_test::run({zandu_test::find_program("tsinfo"), two});
    EXPECT_TRUE(r.ok());
  }
  // DMB: H.264 and AAC only.
  const auto avc = Made(s.dir, "dmb.h264", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "libx264",
                                            "-bf", "0", "-x264-params", "aud=1", "-pix_fmt", "yuv420p", "-f", "h264"});
  const auto aac = Made(s.dir, "dmb.aac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-ac", "2",
                                           "-c:a", "aac", "-f", "adts"});
  if (avc.empty() || aac.empty()) return;
  const std::string dmb = s.dir.file("dmb.ts");
  {
    MuxGraph g;
    ASSERT_TRUE(g.cfg);
    ASSERT_EQ(SetI4(g.cfg.p, fp::DMBCompatibility, 1), S_OK);
    EXPECT_NE(g.AddSource(AudioType(kMpeg1AudioWave, 48000, 2, 24000)), S_OK);  // not a DMB stream
    ASSERT_EQ(g.AddSource(AVCType(320, 240)), S_OK);
    ASSERT_EQ(g.AddSource(AudioType(FourCCGuid(0xFF), 48000, 2, 16000)), S_OK);
    ASSERT_EQ(g.ToFileWriter(dmb), S_OK);
    std::mt19937 rng(3);
    g.Run({RandomSamples(avc, rng, 3000), RandomSamples(aac, rng, 400)});
  }
  EXPECT_EQ(zandu_test::copy_stream_data(dmb, "0:v:0"), avc);
  EXPECT_EQ(zandu_test::copy_stream_data(dmb, "0:a:0"), aac);
  // The DMB context made at Pause: the IOD in the program info, the object and scene
  // description entries (0x13 on 0x0111 and 0x0112, ES_IDs 0x11 and 0x12), then the video
  // (ES_ID 201) and the audio (101) as SL-packetised streams (0x12) on their PIDs.
  const zandu_test::ts_walk w = zandu_test::walk_ts(zandu_test::read_file(dmb));
  ASSERT_TRUE(w.ok) << w.fault;
  const Pmt pmt = FirstPmt(w);
  ASSERT_FALSE(pmt.programInfo.empty());
  EXPECT_EQ(pmt.programInfo[0], 0x1D);
  int vpid = -1, apid = -1;
  for (const auto& st : zandu_test::probe_streams(dmb)) {
    if (st.at("codec_type") == "video") vpid = std::stoi(st.at("id"), nullptr, 16);
    if (st.at("codec_type") == "audio") apid = std::stoi(st.at("id"), nullptr, 16);
  }
  const std::vector<PmtEntry> want = {{0x13, 0x0111, {0x1E, 2, 0, 0x11}},
                                      {0x13, 0x0112, {0x1E, 2, 0, 0x12}},
                                      {0x12, vpid, {0x1E, 2, 0, 201}},
                                      {0x12, apid, {0x1E, 2, 0, 101}}};
  EXPECT_EQ(pmt.entries, want);
}

// DVD (MPEG-2 video 720x576 at 25 with 48 kHz PCM, written as DVD LPCM) and SVCD (480x576
// with 44.1 kHz Layer II) program streams: the video byte for byte, the PCM samples back.
TEST(M2muxFilterGraph, DVDWithPCMAndSVCD) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const auto dvdVideo = Made(dir, "dvd.m2v", {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "2", "-c:v",
                                              "mpeg2video", "-b:v", "4M", "-bf", "2", "-g", "12", "-f", "mpeg2video"});
  const auto pcm = Made(dir, "dvd.pcm", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-ac", "2",
                                         "-f", "s16le"});
  const auto svcdVideo = Made(dir, "svcd.m2v", {"-f", "lavfi", "-i", "testsrc=size=480x576:rate=25", "-t", "2", "-c:v",
                                                "mpeg2video", "-b:v", "2M", "-bf", "2", "-g", "12", "-f", "mpeg2video"});
  const auto mp2 = Made(dir, "svcd.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "2", "-ac", "2",
                                          "-c:a", "mp2", "-b:a", "224k", "-f", "mp2"});
  ASSERT_FALSE(dvdVideo.empty() || pcm.empty() || svcdVideo.empty() || mp2.empty());
  std::mt19937 rng(9);
  const std::string dvd = dir.file("dvd.vob"), svcd = dir.file("svcd.mpg");
  {
    MuxGraph g;
    ASSERT_TRUE(g.cfg);
    ASSERT_EQ(SetI4(g.cfg.p, fp::Output, 1), S_OK);
    ASSERT_EQ(SetI4(g.cfg.p, fp::Compatibility, 1), S_OK);
    ASSERT_EQ(g.AddSource(MpegVideoType(720, 576, 400000)), S_OK);
    ASSERT_EQ(g.AddSource(AudioType(MEDIASUBTYPE_PCM, 48000, 2, 192000, 16)), S_OK);
    ASSERT_EQ(g.ToFileWriter(dvd), S_OK);
    g.Run({RandomSamples(dvdVideo, rng, 6000), RandomSamples(pcm, rng, 4000)});
  }
  EXPECT_EQ(zandu_test::copy_stream_data(dvd, "0:v:0"), dvdVideo);
  const auto samples = zandu_test::decode_pcm16(dvd);
  ASSERT_TRUE(samples.has_value());
  ASSERT_GE(samples->size() * 2, pcm.size() - 4 * 2000);  // a partial last chunk may be left out
  EXPECT_EQ(std::memcmp(samples->data(), pcm.data(), std::min(samples->size() * 2, pcm.size())), 0);
  if (zandu_test::peer_available("mediainfo")) {
    EXPECT_EQ(zandu_test::mediainfo_inform(dvd, "General;%Format%"), "MPEG-PS");
    EXPECT_EQ(zandu_test::mediainfo_inform(dvd, "Audio;%Format%"), "PCM");
  }
  {
    MuxGraph g;
    ASSERT_TRUE(g.cfg);
    ASSERT_EQ(SetI4(g.cfg.p, fp::Output, 1), S_OK);
    ASSERT_EQ(SetI4(g.cfg.p, fp::Compatibility, 2), S_OK);
    ASSERT_EQ(g.AddSource(MpegVideoType(480, 576, 400000)), S_OK);
    ASSERT_EQ(g.AddSource(AudioType(kMpeg1AudioWave, 44100, 2, 28000)), S_OK);
    ASSERT_EQ(g.ToFileWriter(svcd), S_OK);
    g.Run({RandomSamples(svcdVideo, rng, 6000), RandomSamples(mp2, rng, 900)});
  }
  EXPECT_EQ(zandu_test::copy_stream_data(svcd, "0:v:0"), svcdVideo);
  EXPECT_EQ(zandu_test::copy_stream_data(svcd, "0:a:0"), mp2);
}

// Our PCM encoder's DVD LPCM (big-endian samples behind its 8-byte "LPCM" block) beside our
// MPEG-2 video into a program stream: the pin connected as DVD LPCM leaves the samples'
// byte order alone, so ffmpeg decodes the encoder's input back.
TEST(M2muxFilterGraph, OurPCMEncodersDVDLPCMInAProgramStream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Streams s;
  if (!s.Make()) GTEST_SKIP() << "the toolkit's encoder libraries are not built";
  const std::string lpcmFile = s.dir.file("ours.lpcm");
  bufstream* out = open_bufstream_write_file(lpcmFile.c_str(), 65536, nullptr);
  const bool made = zandu_test::encode_pcm_into(out, 4, 1, 0, 48000, 2.0);
  close_bufstream(&out, 0);
  if (!made) GTEST_SKIP() << "our PCM encoder library is absent";
  const auto encoded = zandu_test::read_file(lpcmFile);
  const auto sine = zandu_test::sine_pcm(48000, 2, 2.0);
  ASSERT_EQ(encoded.size(), sine.size() + 8);
  ASSERT_EQ(std::string(encoded.begin(), encoded.begin() + 4), "LPCM");
  const std::vector<uint8_t> samples(encoded.begin() + 8, encoded.end());
  for (size_t i = 0; i + 1 < sine.size(); i += 2) ASSERT_EQ(samples[i], sine[i + 1]) << i;  // big-endian
  const std::string file = s.dir.file("ours_lpcm.mpg");
  {
    MuxGraph g;
    ASSERT_TRUE(g.cfg);
    ASSERT_EQ(SetI4(g.cfg.p, fp::Output, 1), S_OK);
    ASSERT_EQ(g.AddSource(MpegVideoType(352, 240, 400000)), S_OK);
    ASSERT_EQ(g.AddSource(AudioType(MEDIASUBTYPE_DVD_LPCM_AUDIO, 48000, 2, 192000, 16)), S_OK);
    ASSERT_EQ(g.ToFileWriter(file), S_OK);
    std::mt19937 rng(5);
    g.Run({UnitSamples(s.video, s.vu), RandomSamples(samples, rng, 3000)});
  }
  EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), s.video);
  const auto decoded = zandu_test::decode_pcm16(file);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_GE(decoded->size() * 2, sine.size() - 2 * 2008);  // a partial last chunk may be left out
  EXPECT_EQ(std::memcmp(decoded->data(), sine.data(), std::min(decoded->size() * 2, sine.size())), 0);
}

}  // namespace
}  // namespace m2mux_test
