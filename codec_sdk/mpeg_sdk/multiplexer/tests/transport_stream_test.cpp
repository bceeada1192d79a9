// Transport streams from file inputs, read back by ffprobe, ffmpeg and tsinfo and by our own
// reader of the packets, sections and PES packets, with a transport buffer model over them.
#include <algorithm>
#include <map>

#include "capture_output.h"
#include "ps_reader.h"
#include "ts_reader.h"

using namespace mux_test;

namespace {

struct ts_files {
  zandu_test::TempDir dir;
  std::string m2v, mp2, out;
  ts_files() {
    m2v = dir.file("v.m2v");
    mp2 = dir.file("a.mp2");
    out = dir.file("out.ts");
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", "50", "-c:v", "mpeg2video", "-b:v",
                      "4000k", "-maxrate", "4000k", "-bufsize", "1835008", "-bf", "2", "-g", "12", m2v});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-c:a", "mp2", "-b:a", "192k", mp2});
  }
};

// What `ffmpeg -v warning` says while decoding the file, less the lines that hold one of the
// `tolerated` phrases.
std::string ffmpeg_warnings(const std::string& file, const std::vector<std::string>& tolerated = {}) {
  std::vector<std::string> args = {"-v", "warning"};
  for (const char* a : {"-i", file.c_str(), "-f", "null", "-"}) args.emplace_back(a);
  const zandu_test::RunResult r = zandu_test::ffmpeg(args);
  if (!r.ok()) return "ffmpeg failed: " + r.err;
  // The duration estimate reads only the file's end, where a stream may have nothing (the
  // video ends before the audio, the EIT carries no events): not a fault of the stream.
  std::string kept;
  size_t at = 0;
  while (at < r.err.size()) {
    const size_t end = std::min(r.err.find('\n', at), r.err.size());
    const std::string line = r.err.substr(at, end - at);
    bool keep = !line.empty() && line.find("no PTS found at end of file") == std::string::npos &&
                line.find("is not set in estimate_timings_from_pts") == std::string::npos;
    for (const std::string& t : tolerated) keep = keep && line.find(t) == std::string::npos;
    if (keep) kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

// Sections are sent whole, every repetition byte-identical, with a CRC our own code agrees with.
void expect_sections_sound(const ts_walk& w) {
  for (const auto& [pid, list] : w.sections) {
    std::map<int, std::vector<uint8_t>> first;  // per table_id
    for (const auto& s : list) {
      EXPECT_EQ(section_crc(s.data(), s.size()), 0u) << "PID " << pid << " CRC";
      if (s[0] == 0x70) continue;  // the time and date section follows the clock
      auto [it, fresh] = first.emplace(s[0], s);
      if (!fresh) { EXPECT_EQ(s, it->second) << "PID " << pid; }
    }
  }
}

// PCRs rise by the packet clock and never lie further apart than the limit.
void expect_pcr_gaps(const ts_walk& w, int64_t limit) {
  ASSERT_GE(w.pcrs.size(), 2u);
  for (size_t k = 1; k < w.pcrs.size(); ++k) {
    EXPECT_GT(w.pcrs[k].second, w.pcrs[k - 1].second);
    EXPECT_LE(w.pcrs[k].second - w.pcrs[k - 1].second, limit) << "PCR " << k;
  }
}

TEST(MuxTransportStream, GenericTransportPacketsSectionsAndBuffers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ts_files f;
  const auto [rc, done] = multiplex(0x10000, f.out, {{f.m2v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const std::vector<uint8_t> bytes = zandu_test::read_file(f.out);
  const ts_walk w = walk_ts(bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  EXPECT_TRUE(w.continuity_errors.empty());
  expect_sections_sound(w);
  // The PAT of a generic transport stream holds only the program.
  const std::vector<uint8_t> pat = {0x00, 0xB0, 0x0D, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0xE0};
  ASSERT_EQ(w.sections.at(0)[0].size(), pat.size() + 4);
  EXPECT_TRUE(std::equal(pat.begin(), pat.end(), w.sections.at(0)[0].begin()));
  // PMT: PCR on the video PID, MPEG-2 video and MPEG audio without descriptors.
  const std::vector<uint8_t> pmt = {0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0xE1, 0xF0, 0x00,
                                    0x02, 0xE1, 0xE1, 0xF0, 0x00, 0x03, 0xE1, 0xE2, 0xF0, 0x00};
  ASSERT_EQ(w.sections.at(0x1E0)[0].size(), pmt.size() + 4);
  EXPECT_TRUE(std::equal(pmt.begin(), pmt.end(), w.sections.at(0x1E0)[0].begin()));
  expect_pcr_gaps(w, 2700000);
  for (const ts_pes& p : w.pes.at(0x1E1)) EXPECT_EQ(p.length, 0);
  for (const ts_pes& p : w.pes.at(0x1E2)) EXPECT_EQ(size_t(p.length), p.payload.size() + 8);
  EXPECT_TRUE(es_of(w, 0x1E1) == zandu_test::read_file(f.m2v));
  // Main profile at main level: R = 15 Mbit/s, the stream's VBV of 1,835,008 bits.
  const double r = 1875000, vbv = 1835008 / 8;
  const tstd_result video = check_tstd(w, {0x1E1, true, 1.2 * r, r, std::floor(r / 750) + std::floor(r * 0.004) + 229376 - vbv, vbv});
  EXPECT_EQ(video.tb_overflows + video.mb_overflows + video.eb_overflows + video.underflows + video.held_back, 0) << video.first;
  const tstd_result audio = check_tstd(w, {0x1E2, false, 250000, 0, 0, 3584});
  EXPECT_EQ(audio.tb_overflows + audio.eb_overflows + audio.underflows, 0) << audio.first;
}

// Variable-rate MPEG-2 video (peaks of 8 Mbit/s over a 5 Mbit/s mean) in the generic, DVB and
// ATSC streams: the multiplexer's own buffer model stays silent, a model of ours over the output
// never overflows TB, MB or EB, ffprobe finds the program, and ffmpeg decodes it without a
// message and copies the video back byte for byte.
TEST(MuxTransportStream, VariableRateVideoStaysWithinItsBuffers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string m2v = dir.file("v.m2v"), mp2 = dir.file("a.mp2"), ac3 = dir.file("a.ac3");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-frames:v", "50", "-c:v", "mpeg2video",
                                "-b:v", "5M", "-maxrate", "8M", "-bufsize", "1835008", "-bf", "2", "-g", "12", m2v}));
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-c:a", "mp2", "-b:a", "192k", mp2}));
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-c:a", "ac3", "-b:a", "192k", ac3}));
  struct vbr_case {
    int32_t preset;
    const char* name;
    std::vector<mux_input_file> audio;
    int video_pid;
  };
  const vbr_case cases[] = {
      {0x10000, "generic, video alone", {}, 0x1E1},
      {0x1020, "DVB", {{mp2, MPGMUX_STREAM_AUDIO}}, 0x810},
      {0x1023, "ATSC", {{ac3, MPGMUX_STREAM_AUDIO}}, 0x11},
  };
  const std::vector<uint8_t> video = zandu_test::read_file(m2v);
  for (const vbr_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file("out_" + std::to_string(c.preset) + ".ts");
    std::vector<mux_input_file> files = {{m2v, MPGMUX_STREAM_VIDEO}};
    files.insert(files.end(), c.audio.begin(), c.audio.end());
    const auto [rc, done] = multiplex(c.preset, out, files);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    std::string model_warnings;  // M104 to M107: the multiplexer's own buffer model
    for (const std::string& line : svc().warnings)
      if (line.rfind("M10", 0) == 0) model_warnings += line + "\n";
    EXPECT_EQ(model_warnings, "");
    const ts_walk w = walk_ts(zandu_test::read_file(out));
    ASSERT_TRUE(w.ok) << w.fault;
    EXPECT_TRUE(w.continuity_errors.empty());
    EXPECT_TRUE(es_of(w, c.video_pid) == video) << "our reading";
    const auto copied = zandu_test::copy_stream_data(out, "v:0");
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(*copied == video) << "ffmpeg's copy";
    const auto programs = zandu_test::probe_programs(out);
    ASSERT_EQ(programs.size(), 1u);
    ASSERT_EQ(programs[0].streams.size(), 1 + c.audio.size());
    EXPECT_EQ(programs[0].streams[0].at("codec_name"), "mpeg2video");
    EXPECT_EQ(ffmpeg_warnings(out), "");
    // Main profile at main level: Rmax 15 Mbit/s, MB = BSmux + BSoh + VBVmax - the stream's VBV.
    const double r = 1875000, vbv = 1835008 / 8;
    const tstd_result m = check_tstd(w, {c.video_pid, true, 1.2 * r, r, std::floor(r / 750) + std::floor(r * 0.004) + 229376 - vbv, vbv});
    EXPECT_EQ(m.tb_overflows + m.mb_overflows + m.eb_overflows + m.underflows, 0) << m.first;
    // Nothing paces variable-rate video but the room in EB: packets sent into a full EB wait in
    // MB, which then runs within bytes of its size (a model that reads the leak a little
    // differently sees it overflow).
    EXPECT_EQ(m.held_back, 0) << "MB peak " << m.mb_peak << ", EB peak " << m.eb_peak;
  }
}

}  // namespace

namespace {

// The inputs of the type table, made once.
struct ts_inputs {
  zandu_test::TempDir dir;
  std::string m2v, h264, mp2, ac3, eac3, aac, aes3, hdmv;
  bool pcm = false;
  ts_inputs() {
    m2v = dir.file("v.m2v"), h264 = dir.file("v.h264");
    mp2 = dir.file("a.mp2"), ac3 = dir.file("a.ac3"), eac3 = dir.file("a.eac3"), aac = dir.file("a.aac");
    aes3 = dir.file("a.302m"), hdmv = dir.file("a.hdmv");
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", "50", "-c:v", "mpeg2video", "-b:v",
                      "4000k", "-maxrate", "4000k", "-bufsize", "1835008", "-bf", "2", "-g", "12", m2v});
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", "50", "-c:v", "libx264", "-preset",
                      "veryfast", "-bf", "2", "-g", "25", "-b:v", "2000k", "-level", "3.0", h264});
    const char* sine = "sine=sample_rate=48000:duration=2";
    make_with_ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "mp2", "-b:a", "192k", mp2});
    make_with_ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "ac3", "-b:a", "192k", ac3});
    make_with_ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "eac3", "-b:a", "192k", eac3});
    make_with_ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "aac", "-b:a", "128k", "-f", "adts", aac});
    pcm = encode_pcm(aes3, 10, 1, 0, 48000, 2.0) && encode_pcm(hdmv, 13, 1, 0, 48000, 2.0);
  }
};

// H.264 as carried: access unit delimiters the multiplexer put in front of pictures left out.
std::vector<uint8_t> without_delimiters(const std::vector<uint8_t>& es) {
  std::vector<uint8_t> out;
  for (size_t k = 0; k < es.size();) {
    if (k + 6 <= es.size() && es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 0 && es[k + 3] == 1 && (es[k + 4] & 0x1F) == 9) {
      k += 6;
      continue;
    }
    out.push_back(es[k++]);
  }
  return out;
}

struct type_case {
  int32_t preset;
  const char* name;
  bool h264;
  std::vector<std::string ts_inputs::*> audio;
  std::vector<std::string> audio_codecs;
  int pmt_pid, video_pid, audio_pid, pcr_pid;
  size_t packet_size;
  int64_t pcr_limit;
};

// Every transport type from files: ffprobe's program, PIDs and codecs, a silent ffmpeg, tsinfo's
// tables, sound packets and sections, PCR gaps within the limit, and every elementary stream
// back byte for byte.
TEST(MuxTransportStream, EveryTypeFromFiles) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  static ts_inputs in;
  const type_case cases[] = {
      {0x10000, "generic", false, {&ts_inputs::ac3, &ts_inputs::eac3}, {"ac3", "eac3"}, 0x1E0, 0x1E1, 0x1E2, 0x1E1, 188, 2700000},
      {0x10000, "generic AVC", true, {&ts_inputs::aac}, {"aac"}, 0x1E0, 0x1E1, 0x1E2, 0x1E1, 188, 2700000},
      {0x1020, "DVB", false, {&ts_inputs::mp2, &ts_inputs::ac3}, {"mp2", "ac3"}, 0x81, 0x810, 0x814, 0x810, 188, 2700000},
      {0x1021, "MicroMV", false, {&ts_inputs::mp2}, {"mp2"}, 0x81, 0x810, 0x814, 0x814, 188, 1080000},
      {0x1022, "DVHS", false, {&ts_inputs::mp2}, {"mp2"}, 0x6E, 0x1000, 0x1002, 0xFFF, 188, 2700000},
      {0x1023, "ATSC", false, {&ts_inputs::ac3}, {"ac3"}, 0x10, 0x11, 0x14, 0x11, 188, 2700000},
      {0x1024, "ATSC-HI", false, {&ts_inputs::ac3}, {"ac3"}, 0x10, 0x11, 0x14, 0x11, 188, 2700000},
      {0x1030, "HDV HD1", false, {&ts_inputs::mp2}, {"mp2"}, 0x6E, 0x1000, 0x1002, 0xFFF, 188, 2700000},
      {0x1031, "HDV HD2", false, {&ts_inputs::mp2}, {"mp2"}, 0x81, 0x810, 0x814, 0x134, 188, 2700000},
      {0x1025, "CableLabs", true, {&ts_inputs::ac3}, {"ac3"}, 0x1E0, 0x1E1, 0x1E2, 0x1E1, 188, 2700000},
      {0x2800, "AVCHD", true, {&ts_inputs::ac3}, {"ac3"}, 0x100, 0x1011, 0x1100, 0x1001, 192, 2700000},
  };
  for (const type_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = in.dir.file(std::string("out_") + std::to_string(c.preset) + (c.h264 ? "avc" : "") + ".ts");
    std::vector<mux_input_file> files = {{c.h264 ? in.h264 : in.m2v, MPGMUX_STREAM_VIDEO, c.h264 ? 2000000 : 0}};
    for (auto member : c.audio) files.push_back({in.*member, MPGMUX_STREAM_AUDIO, member == &ts_inputs::aac ? 128000 : 0});
    const auto [rc, done] = multiplex(c.preset, out, files);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    const auto programs = zandu_test::probe_programs(out);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(std::stoi(programs[0].fields.at("pmt_pid")), c.pmt_pid);
    EXPECT_EQ(std::stoi(programs[0].fields.at("pcr_pid")), c.pcr_pid);
    std::vector<std::string> codecs, pids;
    for (const auto& s : programs[0].streams) codecs.push_back(s.at("codec_name")), pids.push_back(s.at("id"));
    ASSERT_GE(codecs.size(), 1 + c.audio.size());
    EXPECT_EQ(codecs[0], c.h264 ? "h264" : "mpeg2video");
    EXPECT_EQ(std::stoi(pids[0], nullptr, 16), c.video_pid);
    for (size_t k = 0; k < c.audio.size(); ++k) {
      EXPECT_EQ(codecs[1 + k], c.audio_codecs[k]);
      EXPECT_EQ(std::stoi(pids[1 + k], nullptr, 16), c.audio_pid + int(k));
    }
    // File inputs fill no HDV HD2 auxiliary records: the PMT announces the two auxiliary
    // streams, which then carry no packets for ffmpeg to learn their codec from.
    const std::vector<std::string> hd2 = {"Could not find codec parameters", "Consider increasing"};
    EXPECT_EQ(ffmpeg_warnings(out, c.preset == 0x1031 ? hd2 : std::vector<std::string>{}), "");
    const std::vector<uint8_t> bytes = zandu_test::read_file(out);
    const ts_walk w = walk_ts(bytes, c.packet_size);
    if (c.packet_size == 192) {
      // Whole units of 32 packets of 192 bytes, each behind a stamp whose top two bits are 0,
      // which mediainfo calls BDAV.
      EXPECT_EQ(bytes.size() % (32 * 192), 0u);
      for (size_t k = 0; k < w.stamps.size(); ++k) EXPECT_EQ(w.stamps[k] >> 30, 0u) << "packet " << k;
      if (zandu_test::peer_available("mediainfo")) { EXPECT_EQ(zandu_test::mediainfo_inform(out, "General;%Format%"), "BDAV"); }
    }
    if (zandu_test::peer_available("tsinfo")) {
      // tsinfo reads 188-byte packets: for type 38 it gets them without their stamps.
      std::string plain = out;
      if (c.packet_size == 192) {
        std::vector<uint8_t> stripped;
        for (size_t at = 4; at + 188 <= bytes.size(); at += 192) stripped.insert(stripped.end(), &bytes[at], &bytes[at] + 188);
        plain = out + ".188";
        zandu_test::write_file(plain, stripped);
      }
      const zandu_test::RunResult r = zandu_test::run({"tsinfo", "-max", "2000", plain});
      EXPECT_NE(r.out.find("PAT"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("PMT"), std::string::npos) << r.out;
    }
    ASSERT_TRUE(w.ok) << w.fault;
    EXPECT_TRUE(w.continuity_errors.empty());
    expect_sections_sound(w);
    expect_pcr_gaps(w, c.pcr_limit);
    for (const ts_pes& p : w.pes.at(c.video_pid)) EXPECT_EQ(p.length, 0);
    const std::vector<uint8_t> video = zandu_test::read_file(c.h264 ? in.h264 : in.m2v);
    EXPECT_TRUE((c.h264 ? without_delimiters(es_of(w, c.video_pid)) : es_of(w, c.video_pid)) == video) << "our reading";
    const auto copied = zandu_test::copy_stream_data(out, "v:0");
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE((c.h264 ? without_delimiters(*copied) : *copied) == video) << "ffmpeg's copy";
    for (size_t k = 0; k < c.audio.size(); ++k) {
      const auto a = zandu_test::copy_stream_data(out, "a:" + std::to_string(k));
      ASSERT_TRUE(a.has_value());
      EXPECT_TRUE(*a == zandu_test::read_file(in.*c.audio[k])) << "audio " << k;
    }
    // The buffer model at the rates of the standards: MPEG-2 main profile at main level (the
    // stream's VBV of 1,835,008 bits), H.264 level 3.0 without HRD (CPB 1,500,000 bytes; type
    // 38: its own EB, MB and leak rate), the audio buffers of the type.
    const bool avchd = c.preset == 0x2800;
    tstd_stream model{c.video_pid, true, 0, 0, 0, 0};
    if (!c.h264) {
      const double r = 1875000, vbv = 1835008 / 8;
      model = {c.video_pid, true, 1.2 * r, r, std::floor(r / 750) + std::floor(r * 0.004) + 229376 - vbv, vbv};
    } else if (!avchd) {
      const double r = 1500000;
      model = {c.video_pid, true, 1.2 * r, r, std::floor(0.004 * r) + std::floor(r / 750), 1500000};
    } else {
      model = {c.video_pid, true, 1.2 * 1875000, 1875000, 40000, 1500000};
    }
    const tstd_result vr = check_tstd(w, model);
    EXPECT_EQ(vr.tb_overflows + vr.mb_overflows + vr.eb_overflows + vr.underflows + vr.held_back, 0) << vr.first;
    for (size_t k = 0; k < c.audio.size(); ++k) {
      const bool ac3 = c.audio[k] == &ts_inputs::ac3 || c.audio[k] == &ts_inputs::eac3;
      const double eb = !ac3 ? 3584 : c.preset == 0x1020 ? 5696 : avchd ? 18640
                        : (c.preset == 0x1023 || c.preset == 0x1024 || c.preset == 0x1025) ? 2592 : 3584;
      const tstd_result ar = check_tstd(w, {c.audio_pid + int(k), false, 250000, 0, 0, eb});
      EXPECT_EQ(ar.tb_overflows + ar.eb_overflows + ar.underflows, 0) << "audio " << k << ": " << ar.first;
    }
  }
}

// A PCR on picture starts (CableLabs) whose video ends long before the audio: the video PID
// then carries PCR packets of its own, each at the latest time the limit allows, and the table
// cycle meets that time now and then. The PCR goes first, the tables right after it; the stream
// still opens with its tables.
TEST(MuxTransportStream, PcrAtItsLatestTimeGoesBeforeTheTables) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string h264 = dir.file("v.h264"), ac3 = dir.file("a.ac3"), out = dir.file("out.ts");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", "5", "-c:v", "libx264",
                                "-preset", "veryfast", "-b:v", "2000k", "-level", "3.0", h264}));
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=20", "-c:a", "ac3", "-b:a", "192k", ac3}));
  const auto [rc, done] = multiplex(0x1025, out, {{h264, MPGMUX_STREAM_VIDEO, 2000000}, {ac3, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc + done, 0);
  const ts_walk w = walk_ts(zandu_test::read_file(out));
  ASSERT_TRUE(w.ok) << w.fault;
  ASSERT_GE(w.packets.size(), 2u);
  EXPECT_EQ(w.packets[0].pid, 0);
  EXPECT_EQ(w.packets[1].pid, 0x1E0);
  EXPECT_GT(w.pcrs.size(), 190u);  // 20 s of them
  expect_pcr_gaps(w, 2700000);
  EXPECT_TRUE(w.continuity_errors.empty());
  expect_sections_sound(w);
  EXPECT_EQ(ffmpeg_warnings(out), "");
}

}  // namespace

namespace {

// Our PCM encoder's AES3 (SMPTE 302M, generic transport) and HDMV LPCM (type 38) decode in ffmpeg
// to the very samples the encoder was given.
TEST(MuxTransportStream, PcmReturnsTheSamplesBitForBit) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string m2v = dir.file("v.m2v"), h264 = dir.file("v.h264"), aes3 = dir.file("a.302m"), hdmv = dir.file("a.hdmv");
  if (!encode_pcm(aes3, 10, 1, 0, 48000, 1.0) || !encode_pcm(hdmv, 13, 1, 0, 48000, 1.0))
    GTEST_SKIP() << "the PCM encoder library is not built";
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "25", "-c:v", "mpeg2video",
                                "-b:v", "2000k", "-maxrate", "2000k", "-bufsize", "1835008", m2v}));
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "25", "-c:v", "libx264",
                                "-preset", "veryfast", "-bf", "2", "-b:v", "1000k", h264}));
  const std::vector<uint8_t> source = sine_pcm(48000, 2, 1.0, 2);
  std::vector<int16_t> expected(source.size() / 2);
  std::memcpy(expected.data(), source.data(), source.size());

  const std::string out302 = dir.file("aes3.ts"), raw = dir.file("aes3.s32");
  auto [rc, done] = multiplex(0x10000, out302, {{m2v, MPGMUX_STREAM_VIDEO, 2000000}, {aes3, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc + done, 0);
  EXPECT_EQ(zandu_test::probe_streams(out302).at(1).at("codec_name"), "s302m");
  ASSERT_TRUE(make_with_ffmpeg({"-i", out302, "-map", "0:a:0", "-f", "s32le", "-c:a", "pcm_s32le", raw}));
  const std::vector<uint8_t> wide = zandu_test::read_file(raw);
  ASSERT_GE(wide.size() / 4, expected.size());
  size_t differ = 0;
  for (size_t k = 0; k < expected.size(); ++k) {
    int32_t v;
    std::memcpy(&v, &wide[4 * k], 4);
    differ += (v >> 16) != expected[k] || (v & 0xFFFF) != 0;
  }
  EXPECT_EQ(differ, 0u);

  const std::string out_bd = dir.file("hdmv.m2ts");
  std::tie(rc, done) = multiplex(0x2800, out_bd, {{h264, MPGMUX_STREAM_VIDEO, 1000000}, {hdmv, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc + done, 0);
  EXPECT_EQ(zandu_test::probe_streams(out_bd).at(1).at("codec_name"), "pcm_bluray");
  // HDMV units carry the encoder's input bytes as they were given, read as big-endian samples
  // behind each unit's 4-byte header.
  const std::vector<uint8_t> units = zandu_test::read_file(hdmv);
  std::vector<int16_t> carried;
  for (size_t at = 8; at + 4 <= units.size();) {
    const size_t n = size_t(units[at]) << 8 | units[at + 1];
    for (size_t k = at + 4; k + 1 < at + 4 + n && k + 1 < units.size(); k += 2)
      carried.push_back(int16_t(units[k] << 8 | units[k + 1]));
    at += 4 + n;
  }
  ASSERT_GE(carried.size(), expected.size());
  const auto decoded = zandu_test::decode_pcm16(out_bd);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), carried.size());
  EXPECT_TRUE(*decoded == carried);
}

// Counts per PID of the picture starts that carry a PCR, by picture coding type.
std::map<int, std::pair<int, int>> pcr_on_picture_starts(const ts_walk& w, int pid, const std::vector<uint8_t>& bytes) {
  std::map<int, std::pair<int, int>> by_type;  // type: {with PCR, all}
  for (const ts_pes& p : w.pes.at(pid)) {
    int type = 0;
    for (size_t k = 0; k + 5 < p.payload.size(); ++k)
      if (p.payload[k] == 0 && p.payload[k + 1] == 0 && p.payload[k + 2] == 1 && p.payload[k + 3] == 0) {
        type = (p.payload[k + 5] >> 3) & 7;
        break;
      }
    auto& c = by_type[type];
    c.first += w.packets[p.first_packet].pcr ? 1 : 0;
    ++c.second;
  }
  (void)bytes;
  return by_type;
}

// MuxFeatureFlags 0x10 puts a PCR in every picture's first packet, 0x08 in every I picture's
// (and others only when the PCR limit runs out), 0x04 an AU information field in the private
// data of every picture's first packet; extraPadding sends its null packets every second.
TEST(MuxTransportStream, FeatureFlagsAndExtraPadding) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ts_files f;
  const std::vector<mux_input_file> files = {{f.m2v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}};
  struct flag_case {
    int32_t flags, padding;
  };
  std::map<int32_t, ts_walk> walks;
  for (const flag_case c : {flag_case{0x10, 0}, flag_case{0x08, 0}, flag_case{0x04, 0}, flag_case{0, 0}, flag_case{0, 5}}) {
    static int32_t flags, padding;
    flags = c.flags, padding = c.padding;
    const std::string out = f.dir.file("flags" + std::to_string(c.flags) + "_" + std::to_string(c.padding) + ".ts");
    const auto [rc, done] = multiplex(0x10000, out, files, [](mpeg_m_settings& s) {
      s.MuxFeatureFlags = flags;
      s.extraPadding = padding;
    });
    ASSERT_EQ(rc + done, 0);
    EXPECT_EQ(ffmpeg_warnings(out), "") << c.flags;
    walks[c.flags | c.padding << 8] = walk_ts(zandu_test::read_file(out));
    ASSERT_TRUE(walks[c.flags | c.padding << 8].ok);
  }
  for (const auto& [type, counts] : pcr_on_picture_starts(walks[0x10], 0x1E1, {}))
    EXPECT_EQ(counts.first, counts.second) << "0x10: type " << type;
  const auto by_type = pcr_on_picture_starts(walks[0x08], 0x1E1, {});
  EXPECT_EQ(by_type.at(1).first, by_type.at(1).second) << "0x08: every I picture";
  EXPECT_LT(by_type.at(3).first, by_type.at(3).second) << "0x08: not every B picture";
  expect_pcr_gaps(walks[0x08], 2700000);
  // AU information: tag 2, MPEG-2 coding format with the picture type, PTS bits 32..1.
  const ts_walk& au = walks[0x04];
  for (const ts_pes& p : au.pes.at(0x1E1)) {
    const ts_packet_info& first = au.packets[p.first_packet];
    ASSERT_GE(first.private_length, 9);
    EXPECT_EQ(first.private_data[0], 0x02);
    EXPECT_EQ(first.private_data[1], first.private_length - 2);
    EXPECT_EQ(first.private_data[2] >> 4, 1);
    const uint32_t pts32 = uint32_t(first.private_data[4]) << 24 | first.private_data[5] << 16 | first.private_data[6] << 8 |
                           first.private_data[7];
    EXPECT_EQ(pts32, uint32_t(p.pts_90k >> 1));
  }
  for (const ts_pes& p : walks[0].pes.at(0x1E1)) EXPECT_EQ(walks[0].packets[p.first_packet].private_length, -1);
  // Five more null packets in every second of the padded stream.
  const ts_walk& padded = walks[5 << 8];
  const std::vector<double> times = packet_times(padded);
  std::map<int64_t, int> nulls;
  for (size_t k = 0; k < padded.packets.size(); ++k)
    if (padded.packets[k].pid == 0x1FFF) ++nulls[int64_t(times[k] / 27000000.0)];
  ASSERT_GE(nulls.size(), 2u);
  for (const auto& [second, n] : nulls)
    if (second < nulls.rbegin()->first) { EXPECT_GE(n, 5) << "second " << second; }
  EXPECT_GT(padded.count.at(0x1FFF), walks[0].count.count(0x1FFF) ? walks[0].count.at(0x1FFF) : 0);
}

// A PMT that would outgrow its packet or its one-byte program_info_length is refused.
TEST(MuxTransportStream, OversizedProgramDescriptorsAreRefused) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ts_files f;
  for (const int32_t length : {300, 160}) {
    std::vector<uint8_t> bytes(size_t(length), 0);
    for (int32_t k = 0; k + 1 < length; k += 100) bytes[size_t(k)] = 0x80, bytes[size_t(k) + 1] = uint8_t(std::min(98, length - k - 2));
    mux_descriptor_block block{};
    block.length = length;
    block.data = bytes.data();
    mux_output_options o{};
    o.descriptorCount = 1;
    o.descriptorBlock = &block;
    mpeg_m_settings s = preset(0x10000);
    mpeg_mux* m = mpegOutMuxNew(lookup, &s);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(mpegOutMuxInitFile(m, &o, f.out.c_str()), 0);
    stream_settings v{}, a{};
    v.flags = MPGMUX_STREAM_VIDEO, a.flags = MPGMUX_STREAM_AUDIO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &v, f.m2v.c_str(), 0), 0);
    ASSERT_EQ(mpegOutMuxAddFile(m, &a, f.mp2.c_str(), 0), 0);
    svc().clear();
    EXPECT_EQ(mpegOutMux(m), 16);
    EXPECT_TRUE(svc().has_error(length > 255 ? "program_info_length" : "does not fit one transport packet")) << length;
    mpegOutMuxDone(m, 1);
    mpegOutMuxFree(m);
  }
}

}  // namespace

namespace {

// A yield that asks for a new output part every 100 calls (one call a packet).
struct ts_split_probe {
  static inline mpeg_mux* mux = nullptr;
  static inline int calls = 0;
  static int32_t yield() {
    ++calls;
    if (calls % 100 == 0 && mux) mpegOutMuxAuxinfo(mux, 0, 0xF0040, nullptr, 0);
    return 0;
  }
};

struct part_case {
  const char* name;
  int32_t preset;
  bool h264;
  size_t parts;  // at least: the video has an I picture every 12 (MPEG-2) or 25 (H.264) pictures
};

// Transport streams in file parts: splits asked for while multiplexing begin new parts at I
// pictures; each part is a transport stream of its own that ffprobe and ffmpeg read, opening
// with the tables before any PES packet (type 38: whole 32-packet units); the parts' elementary
// streams joined are the inputs. With MuxExtFeatureFlags 0x02 every picture of the
// video and every audio frame sends its side record, the picture's with its first bytes.
TEST(MuxTransportStream, FilePartsAndSideRecords) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  static ts_inputs in;
  const part_case cases[] = {
      {"generic", 0x10000, false, 3},
      {"AVCHD", 0x2800, true, 2},
  };
  for (const part_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A transport job keeps one clock and writes no end codes at part switches, whatever the
    // settings say.
    mpeg_m_settings s = preset(c.preset);
    s.resetClocks = s.writeEndCodes = s.setBrokenLink = 1;
    mpeg_mux* m = mpegOutMuxNew(&lookup_with_yield<&ts_split_probe::yield>, &s);
    ASSERT_NE(m, nullptr);
    capture_output out;
    mux_output_options options{};
    options.MuxExtFeatureFlags = MUX_EXT_INFO_MESSAGES;
    ASSERT_EQ(mpegOutMuxInitFileBS(m, &options, &out.bs), 0);
    const std::string& video_file = c.h264 ? in.h264 : in.m2v;
    stream_settings vs{}, as{};
    vs.flags = MPGMUX_STREAM_VIDEO;
    as.flags = MPGMUX_STREAM_AUDIO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &vs, video_file.c_str(), c.h264 ? 2000000 : 0), 0);
    ASSERT_EQ(mpegOutMuxAddFile(m, &as, in.ac3.c_str(), 0), 0);
    svc().clear();
    ts_split_probe::mux = m;
    ts_split_probe::calls = 0;
    EXPECT_EQ(mpegOutMux(m), 0);
    ts_split_probe::mux = nullptr;
    EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    for (const std::string& e : svc().errors) ADD_FAILURE() << e;

    const size_t packet = c.preset == 0x2800 ? 192 : 188;
    std::vector<size_t> cuts = {0};
    for (const side_message& msg : out.messages)
      if (msg.id == 0xF0040) cuts.push_back(msg.at);
    cuts.push_back(out.bytes.size());
    ASSERT_GE(cuts.size(), c.parts + 1);
    const ts_walk whole = walk_ts(out.bytes, packet);
    ASSERT_TRUE(whole.ok) << whole.fault;
    const int vpid = c.preset == 0x2800 ? 0x1011 : 0x1E1, apid = c.preset == 0x2800 ? 0x1100 : 0x1E2;
    const int pmt_pid = c.preset == 0x2800 ? 0x100 : 0x1E0;
    std::vector<uint8_t> video, audio;
    int64_t last_dts = -1;
    zandu_test::TempDir dir;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(cuts[k] % packet, 0u);
      if (packet == 192) { EXPECT_EQ((cuts[k + 1] - cuts[k]) % (32 * 192), 0u) << "whole 32-packet units"; }
      const std::vector<uint8_t> bytes(out.bytes.begin() + std::ptrdiff_t(cuts[k]), out.bytes.begin() + std::ptrdiff_t(cuts[k + 1]));
      const std::string file = dir.file("part" + std::to_string(k) + ".ts");
      zandu_test::write_file(file, bytes);
      const ts_walk w = walk_ts(bytes, packet);
      ASSERT_TRUE(w.ok) << w.fault;
      // The tables come before the first PES packet.
      size_t pat = w.packets.size(), pmt = w.packets.size(), pes = w.packets.size();
      for (size_t p = 0; p < w.packets.size(); ++p) {
        const ts_packet_info& i = w.packets[p];
        if (i.pid == 0 && pat == w.packets.size()) pat = p;
        if (i.pid == pmt_pid && pmt == w.packets.size()) pmt = p;
        if ((i.pid == vpid || i.pid == apid) && i.pusi && pes == w.packets.size()) pes = p;
      }
      EXPECT_LT(pat, pes);
      EXPECT_LT(pmt, pes);
      EXPECT_EQ(w.packets[pes].pid, vpid) << "the part opens with its video";
      const auto programs = zandu_test::probe_programs(file);
      ASSERT_EQ(programs.size(), 1u);
      EXPECT_EQ(programs[0].streams.size(), 2u);
      std::string err;
      EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err, packet == 192 ? std::vector<std::string>{"-f", "mpegts"} : std::vector<std::string>{}))
          << err;
      const auto packets = zandu_test::probe_packets(file, "v:0");
      ASSERT_FALSE(packets.empty());
      EXPECT_EQ(packets[0].at("flags").substr(0, 1), "K") << "the part starts at an I picture";
      const int64_t dts = w.pes.at(vpid)[0].dts ? w.pes.at(vpid)[0].dts_90k : w.pes.at(vpid)[0].pts_90k;
      EXPECT_GT(dts, last_dts) << "the clock goes on";
      last_dts = dts;
      std::vector<uint8_t> es = es_of(w, vpid);
      if (c.h264) es = without_delimiters(es);
      video.insert(video.end(), es.begin(), es.end());
      const std::vector<uint8_t> a = es_of(w, apid);
      audio.insert(audio.end(), a.begin(), a.end());
    }
    EXPECT_TRUE(video == zandu_test::read_file(video_file)) << "the parts carry the video as it was";
    EXPECT_TRUE(audio == zandu_test::read_file(in.ac3)) << "and the audio";
    // Side records: one per picture with its first bytes, one per audio frame.
    size_t pictures = 0;
    for (const side_message& msg : out.messages) {
      if (msg.id != MPGMUX_AUX_PICTURE_SIDE) continue;
      ++pictures;
      ASSERT_GE(msg.pointed.size(), 4u);
      EXPECT_TRUE(msg.pointed[0] == 0 && msg.pointed[1] == 0 && (msg.pointed[2] == 1 || msg.pointed[3] == 1));
    }
    EXPECT_EQ(pictures, 50u);
    EXPECT_EQ(out.records<mux_audio_side>(MPGMUX_AUX_AUDIO_SIDE).size(), out.records<mux_audio_index>(MPGMUX_AUX_AUDIO_INDEX).size());
    EXPECT_GT(out.records<mux_audio_side>(MPGMUX_AUX_AUDIO_SIDE).size(), 50u);
  }
}

}  // namespace
