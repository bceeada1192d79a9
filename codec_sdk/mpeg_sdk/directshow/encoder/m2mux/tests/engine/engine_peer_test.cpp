// The whole engine, driven as the filter drives it, writing program streams (None, DVD, SVCD)
// and transport streams (one and two programs) that ffprobe, ffmpeg and tsinfo read back.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "api_fixture.h"
#include "engine_driver.h"
#include "zandu_test/encoders.h"
#include "zandu_test/ps_reader.h"
#include "zandu_test/ts_reader.h"

namespace m2mux_test {
namespace {

struct Fixture {
  zandu_test::TempDir dir;
  std::vector<uint8_t> video, audio;
  std::vector<Unit> vu, au;
  bool Make() {
    if (!MakeFixtures(dir, video, audio)) return false;
    vu = CutMpegVideo(video, 0);
    au = CutAudioFrames(audio, 576, 240000, 800000);
    return true;
  }
  // The same units with decoding starting half a second in, as an encoder's first VBV delay
  // would put it (the buffer models' tests).
  void Delay() {
    vu = CutMpegVideo(video, 5000000);
    au = CutAudioFrames(audio, 576, 240000, 5800000);
  }
};

void ExpectUnitsBack(const std::string& file, const std::string& selector, const std::vector<Unit>& units) {
  const auto packets = zandu_test::probe_packets(file, selector);
  ASSERT_EQ(packets.size(), units.size()) << selector;
  for (size_t k = 0; k < units.size(); ++k) {
    ASSERT_EQ(std::stoll(packets[k].at("pts")), units[k].pts * 9 / 1000) << selector << " " << k;
    ASSERT_EQ(std::stoll(packets[k].at("dts")), units[k].dts * 9 / 1000) << selector << " " << k;
  }
}

// What mediainfo names the container and each stream's format.
void ExpectMediainfo(const std::string& file, const std::string& container, const std::string& video,
                     const std::string& audio) {
  if (!zandu_test::peer_available("mediainfo")) return;
  EXPECT_EQ(zandu_test::mediainfo_inform(file, "General;%Format%"), container);
  EXPECT_EQ(zandu_test::mediainfo_inform(file, "Video;%Format%"), video);
  EXPECT_EQ(zandu_test::mediainfo_inform(file, "Audio;%Format%"), audio);
}

// What every output must give back: each video unit with its times, each audio frame, both
// streams byte for byte, clean decoding, and mediainfo's names of the container and streams.
void ExpectStreamsBack(const Fixture& f, const std::string& file, const std::string& format) {
  ExpectUnitsBack(file, "v:0", f.vu);
  EXPECT_EQ(zandu_test::probe_packets(file, "a:0").size(), f.au.size());
  EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), f.video);
  EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), f.audio);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  ExpectMediainfo(file, format, "MPEG Video", "MPEG Audio");
}

TEST(M2muxEnginePeer, ProgramStreamsNoneDVDSVCD) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  Fixture f;
  ASSERT_TRUE(f.Make());
  for (int compat : {0, 1, 2}) {
    SCOPED_TRACE(compat);
    Driver d;
    d.Build(1, compat, 1, {{1, &f.video, f.vu, 400000, 3000000}, {7, &f.audio, f.au, 240000, 192000}});
    ASSERT_TRUE(d.Run());
    EXPECT_TRUE(d.out.faults.empty()) << d.out.faults.front();
    const std::string file = f.dir.file("ps" + std::to_string(compat) + ".mpg");
    ASSERT_TRUE(zandu_test::write_file(file, d.out.bytes));
    ExpectStreamsBack(f, file, "MPEG-PS");
    if (compat == 1) {
      EXPECT_EQ((d.out.bytes.size() - 4) % 2048, 0u);
    }
  }
}

TEST(M2muxEnginePeer, TransportStreamsOneAndTwoPrograms) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  Fixture f;
  ASSERT_TRUE(f.Make());
  struct Row {
    int32_t output;
    int programs;
  };
  // Transport streams of one and two programs, and the timestamped form (192-byte packets).
  for (const Row& row : {Row{2, 1}, Row{2, 2}, Row{3, 1}}) {
    const int programs = row.programs;
    SCOPED_TRACE(row.output * 10 + programs);
    Driver d;
    d.Build(row.output, 0, programs,
            {{1, &f.video, f.vu, 400000, 3000000, 0}, {7, &f.audio, f.au, 240000, 192000, programs - 1}});
    ASSERT_TRUE(d.Run());
    EXPECT_TRUE(d.out.faults.empty());
    const size_t packet = row.output == 3 ? 192 : 188;
    ASSERT_EQ(d.out.bytes.size() % packet, 0u);
    const std::string file = f.dir.file("ts" + std::to_string(row.output) + std::to_string(programs) + (row.output == 3 ? ".m2ts" : ".ts"));
    ASSERT_TRUE(zandu_test::write_file(file, d.out.bytes));
    const auto probed = zandu_test::probe_programs(file);
    ASSERT_EQ(probed.size(), size_t(programs));
    std::map<std::string, std::string> codecOfPid;
    for (auto& p : probed)
      for (auto& s : p.streams) codecOfPid[s.at("id")] = s.at("codec_name");
    // PMT PIDs from 1000, then the streams' PIDs.
    EXPECT_EQ(codecOfPid[programs == 1 ? "0x3e9" : "0x3ea"], "mpeg2video");
    EXPECT_EQ(codecOfPid[programs == 1 ? "0x3ea" : "0x3eb"], "mp2");
    ExpectStreamsBack(f, file, row.output == 3 ? "BDAV" : "MPEG-TS");
    if (zandu_test::peer_available("tsinfo") && row.output == 2) {
      const auto r = zandu_test::run({"tsinfo", file});
      EXPECT_NE(r.out.find("PAT"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("PMT"), std::string::npos) << r.out;
    }
    // Continuity counters of every PID step by one (adaptation-only packets repeat theirs).
    std::map<int, int> last;
    for (size_t at = packet - 188; at < d.out.bytes.size(); at += packet) {
      const uint8_t* p = d.out.bytes.data() + at;
      ASSERT_EQ(p[0], 0x47);
      const int pid = (p[1] & 0x1F) << 8 | p[2];
      const int cc = p[3] & 15, afc = p[3] >> 4 & 3;
      if (pid == 0x1FFF) continue;
      if (last.count(pid)) {
        EXPECT_EQ(cc, afc == 2 ? last[pid] : (last[pid] + 1) & 15) << "pid " << pid << " at " << at;
      }
      last[pid] = cc;
    }
  }
}

// Streams of the toolkit's own encoders (MPEG-2 video with B pictures, Layer II) through a DVD
// program stream and a transport stream.
TEST(M2muxEnginePeer, OurEncodersStreams) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string m2v = dir.file("ours.m2v"), mp2 = dir.file("ours.mp2");
  bufstream* out = open_bufstream_write_file(m2v.c_str(), 65536, nullptr);
  const bool madeVideo = zandu_test::encode_mpeg_video_into(out, MPEG_TYPE_MPEG2, [](mpeg_v_settings& s) { s.frame_rate_code = 3; }, 50);
  close_bufstream(&out, 0);
  out = open_bufstream_write_file(mp2.c_str(), 65536, nullptr);
  const bool madeAudio = zandu_test::encode_layer_into(out, 2, 10, 2.0);
  close_bufstream(&out, 0);
  if (!madeVideo || !madeAudio) GTEST_SKIP() << "the toolkit's encoder libraries are not built";
  const auto video = zandu_test::read_file(m2v), audio = zandu_test::read_file(mp2);
  const auto vu = CutMpegVideo(video, 5000000);
  const auto au = CutAudioFrames(audio, 576, 240000, 5800000);
  ASSERT_EQ(vu.size(), 50u);
  for (int32_t output : {1, 2}) {
    SCOPED_TRACE(output);
    Driver d;
    d.Build(output, output == 1 ? 1 : 0, 1, {{1, &video, vu, 400000, 4000000}, {7, &audio, au, 240000, 192000}});
    ASSERT_TRUE(d.Run());
    EXPECT_TRUE(d.out.faults.empty());
    const std::string file = dir.file(output == 1 ? "ours.vob" : "ours.ts");
    ASSERT_TRUE(zandu_test::write_file(file, d.out.bytes));
    ExpectUnitsBack(file, "v:0", vu);
    EXPECT_EQ(zandu_test::probe_packets(file, "a:0").size(), au.size());
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), video);
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), audio);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    ExpectMediainfo(file, output == 1 ? "MPEG-PS" : "MPEG-TS", "MPEG Video", "MPEG Audio");
  }
}

// Our AVC encoder's stream with B frames, cut where its picture records stand, each unit with
// the decoding and presentation times of its frame record (27 MHz); false when the library is
// not built.
bool OurAVC(int frames, std::vector<uint8_t>& es, std::vector<Unit>& units, int64_t start) {
  avcapi::library lib;
  if (!lib.complete()) return false;
  avc_v_settings s = avcapi::small_settings(lib, 320, 240);
  s.profile_id = 1;
  s.num_reference_frames = 2;
  s.idr_interval = 12;
  s.reordering_delay = 3;
  s.use_b_slices = 1;
  avcapi::capture out;
  avcenc_instance* e = lib.create(avcapi::lookup, &s);
  if (!e || e == AVC_V_NEW_REFUSED) return false;
  bool ok = lib.init(e, &out.bs, 0, nullptr) == 0;
  for (int t = 0; ok && t < frames; ++t) {
    const auto f = avcapi::pattern_frame(320, 240, t);
    ok = lib.put(e, f.data(), 320, 320, 240, avc_v_fourcc("I420"), 0, nullptr) == 0;
  }
  ok = lib.done(e, 0) == 0 && ok;
  lib.release(e);
  // Each picture's frame record is the first written after its bytes began (the last one of
  // the stream closes the end-of-sequence unit).
  const auto pictures = out.of(AVC_V_AUX_PICTURE), records = out.of(AVC_V_AUX_FRAME_DONE);
  std::vector<avcapi::record> done;
  for (const auto& p : pictures)
    for (const auto& r : records)
      if (r.at > p.at) {
        done.push_back(r);
        break;
      }
  if (!ok || pictures.empty() || pictures.size() != done.size()) return false;
  es = out.bytes;
  units.clear();
  for (size_t k = 0; k < pictures.size(); ++k) {
    const size_t begin = k == 0 ? 0 : pictures[k].at, end = k + 1 < pictures.size() ? pictures[k + 1].at : es.size();
    const auto times = done[k].as<avc_v_frame_done>();
    const auto info = pictures[k].as<avc_v_picture_info>();
    units.push_back({begin, end - begin, start + times.presentation_time * 10 / 27, start + times.decode_time * 10 / 27,
                     info.type == 1 ? 0 : info.type == 2 ? 1 : 2});
  }
  return true;
}

// Our AVC encoder's H.264 (B frames) with our Layer II, cut at the encoders' units and timed by
// their records, into a transport stream and a program stream: every unit back once with its
// times, both streams byte for byte, clean decoding.
TEST(M2muxEnginePeer, OurAVCEncoderWithItsTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  std::vector<uint8_t> avc;
  std::vector<Unit> units;
  const std::string mp2 = dir.file("ours.mp2");
  bufstream* out = open_bufstream_write_file(mp2.c_str(), 65536, nullptr);
  const bool madeAudio = zandu_test::encode_layer_into(out, 2, 10, 2.0);
  close_bufstream(&out, 0);
  if (!madeAudio || !OurAVC(50, avc, units, 5000000)) GTEST_SKIP() << "the toolkit's encoder libraries are not built";
  const auto audio = zandu_test::read_file(mp2);
  const auto au = CutAudioFrames(audio, 576, 240000, 5800000);
  ASSERT_EQ(units.size(), 50u);
  int bFrames = 0;
  for (const Unit& u : units) bFrames += u.kind == 2;
  EXPECT_GT(bFrames, 10);
  for (int32_t output : {1, 2}) {
    SCOPED_TRACE(output);
    Driver d;
    d.Build(output, 0, 1, {{10, &avc, units, 400000, 2000000}, {7, &audio, au, 240000, 192000}});
    ASSERT_TRUE(d.Run());
    EXPECT_TRUE(d.out.faults.empty());
    const std::string file = dir.file(output == 1 ? "ours_avc.mpg" : "ours_avc.ts");
    ASSERT_TRUE(zandu_test::write_file(file, d.out.bytes));
    ExpectUnitsBack(file, "v:0", units);
    EXPECT_EQ(zandu_test::probe_packets(file, "a:0").size(), au.size());
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), avc);
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), audio);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    ExpectMediainfo(file, output == 1 ? "MPEG-PS" : "MPEG-TS", "AVC", "MPEG Audio");
  }
}

// H.264 with B frames in a transport stream, and DVD LPCM (little-endian input) beside MPEG-2
// video in a DVD program stream: every unit back with its times, the bytes unchanged (LPCM in
// its big-endian form).
TEST(M2muxEnginePeer, AVCInTransportAndLPCMInDVD) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  Fixture f;
  ASSERT_TRUE(f.Make());
  std::vector<uint8_t> avc;
  std::vector<std::pair<int64_t, int64_t>> times;
  ASSERT_TRUE(MakeAVC(f.dir, "320x240", 2, "1M", avc, times));
  const auto units = CutAVC(avc, times, 2000000);
  ASSERT_EQ(units.size(), times.size());
  {
    Driver d;
    d.Build(2, 0, 1, {{10, &avc, units, 400000, 1000000}, {7, &f.audio, f.au, 240000, 192000}});
    ASSERT_TRUE(d.Run());
    const std::string file = f.dir.file("avc.ts");
    ASSERT_TRUE(zandu_test::write_file(file, d.out.bytes));
    ExpectUnitsBack(file, "v:0", units);
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), avc);
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), f.audio);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    ExpectMediainfo(file, "MPEG-TS", "AVC", "MPEG Audio");
  }
  // Two seconds of stereo 16-bit samples at 48 kHz, 2,008 bytes (502 sample pairs) a pack.
  std::vector<uint8_t> pcm(192000 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 31 + (i >> 9));
  std::vector<Unit> pu;
  for (size_t at = 0, k = 0; at + 2008 <= pcm.size(); at += 2008, ++k) {
    const int64_t t = 800000 + int64_t(k) * 502 * 10000000 / 48000;
    pu.push_back({at, 2008, t, t, 5});
  }
  Driver d;
  d.Build(1, 1, 1, {{1, &f.video, f.vu, 400000, 3000000}, {13, &pcm, pu, 104583, 1536000}});
  ASSERT_TRUE(d.Run());
  EXPECT_TRUE(d.out.faults.empty());
  EXPECT_EQ((d.out.bytes.size() - 4) % 2048, 0u);
  const std::string file = f.dir.file("lpcm.vob");
  ASSERT_TRUE(zandu_test::write_file(file, d.out.bytes));
  const auto streams = zandu_test::probe_streams(file);
  std::set<std::string> codecs;
  for (auto& s : streams) codecs.insert(s.at("codec_name"));
  EXPECT_TRUE(codecs.count("pcm_dvd")) << *codecs.begin();
  ExpectUnitsBack(file, "v:0", f.vu);
  // ffmpeg hands out each pack's samples behind the last three bytes of its LPCM header
  // (frame number, format, dynamic range): the samples in their big-endian form.
  std::vector<uint8_t> bigEndian;
  for (const Unit& u : pu) {
    bigEndian.insert(bigEndian.end(), {0x00, 0x01, 0x80});
    for (size_t i = u.offset; i < u.offset + u.size; i += 2) bigEndian.insert(bigEndian.end(), {pcm[i + 1], pcm[i]});
  }
  EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), bigEndian);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  ExpectMediainfo(file, "MPEG-PS", "MPEG Video", "PCM");
}

// Constant-rate transport output ("Use Padding" with a required bit rate) through the
// shared T-STD model at the standard's rates for MPEG-2 video at main level and MPEG audio.
TEST(M2muxEnginePeer, TransportStreamKeepsTheTargetDecoderBuffers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Fixture f;
  ASSERT_TRUE(f.Make());
  f.Delay();
  const auto& vu = f.vu;
  const auto& au = f.au;
  Driver d;
  d.settings.usePadding = 1;
  d.settings.requiredBitrate = 6000000;
  d.Build(2, 0, 1, {{1, &f.video, vu, 400000, 3000000}, {7, &f.audio, au, 240000, 192000}});
  ASSERT_TRUE(d.Run());
  const zandu_test::ts_walk w = zandu_test::walk_ts(d.out.bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  EXPECT_TRUE(w.continuity_errors.empty());
  EXPECT_GT(d.settings.paddingPackets, 0);
  EXPECT_EQ(zandu_test::es_of(w, 1001), f.video);
  // Every PAT and PMT section sent carries a good CRC (the reader's own bit-by-bit CRC).
  ASSERT_TRUE(w.sections.count(0) && w.sections.count(1000));
  for (int pid : {0, 1000})
    for (const auto& section : w.sections.at(pid)) {
      ASSERT_GE(section.size(), 4u);
      EXPECT_EQ(zandu_test::section_crc(section.data(), section.size()), 0u) << "pid " << pid;
    }
  const double r = 1875000, vbv = 1835008 / 8;
  const auto video = zandu_test::check_tstd(w, {1001, true, 1.2 * r, r, std::floor(r / 750) + std::floor(r * 0.004) + 229376 - vbv, vbv});
  EXPECT_EQ(video.tb_overflows + video.mb_overflows + video.eb_overflows + video.underflows, 0) << video.first;
  const auto audio = zandu_test::check_tstd(w, {1002, false, 250000, 0, 0, 3584});
  EXPECT_EQ(audio.tb_overflows + audio.eb_overflows + audio.underflows, 0) << audio.first;
}

// DVD output through the shared P-STD model: bytes arrive at the mux rate from their pack's
// SCR, each unit leaves at its decoding time, no buffer passes its system-header bound.
TEST(M2muxEnginePeer, DVDProgramStreamKeepsTheSystemTargetDecoderBuffers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Fixture f;
  ASSERT_TRUE(f.Make());
  f.Delay();
  const auto& vu = f.vu;
  const auto& au = f.au;
  Driver d;
  d.Build(1, 1, 1, {{1, &f.video, vu, 400000, 8000000}, {7, &f.audio, au, 240000, 192000}});
  ASSERT_TRUE(d.Run());
  const zandu_test::ps_walk w = zandu_test::walk(d.out.bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  EXPECT_EQ(w.system_headers, 1);
  EXPECT_TRUE(w.end_code);
  std::vector<size_t> audioEnds;
  for (size_t k = 1; k <= au.size(); ++k) audioEnds.push_back(k * 576);
  zandu_test::check_std(d.out.bytes, w,
                        {{0xE0, zandu_test::picture_ends(w.payload.at(0xE0)), vu[0].dts * 27 / 10, 1080000},
                         {0xC0, audioEnds, au[0].dts * 27 / 10, 648000}});
}

}  // namespace
}  // namespace m2mux_test
