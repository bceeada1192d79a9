// Container detection, stream detection and pin creation over ffmpeg-made files, the refused
// starts, and the data path: every pin's payload, recorded where the dispatcher hands it to the
// pin, equals ffmpeg's stream copy of that stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_source.h"
#include "ps_test_util.h"
#include "parse_core_support.h"
#include "spl_test/made_files.h"
#include "spl/containers.h"
#include "spl/ts_streams.h"
#include "zandu_test/peers.h"

using namespace parse_test;

namespace {

const spl_test::MadeFile& Made(const std::string& name, const std::vector<std::string>& output,
                               const std::vector<std::string>& inputs = {}) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=rate=25:duration=2:size=176x144",
                                   "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), output.begin(), output.end());
  return spl_test::MakeOnce(name, args);
}

std::string Narrow(const WCHAR* w) {
  std::string s;
  for (; w && *w; ++w) s.push_back(char(*w));
  return s;
}

int OfferedTypes(DMX::DemuxerPinOutput* pin) {
  int n = 0;
  CMediaType mt;
  while (pin->GetMediaType(n, &mt) == S_OK) ++n;
  return n;
}

// ffmpeg's stream specifier of a pin's stream: the PID, the sub-stream id of private stream
// 1, or the stream id with 0x100.
std::string Selector(const SPL::StreamID& id) {
  if (id.transport) return "0:i:" + std::to_string(id.pid);
  if (id.streamId == 0xBD) return "0:i:" + std::to_string(id.subStreamId);
  return "0:i:" + std::to_string(0x100 | id.streamId);
}

// The filter's connection and data path over a file: Init through the async source, then
// every byte in blocks of `block` bytes (what a block leaves unconsumed comes again with the
// next), then the last bytes.
struct Connection {
  TestOwner owner;
  RecordingDispatcher d{&owner};
  HRESULT connected = E_FAIL;

  Connection(const std::string& path, bool streamParser, bool subpictures = false) {
    owner.streamParser = streamParser;
    owner.config.subpictureSupport = subpictures;
    mpgdmx_test::Source source(path);
    connected = d.Init(source.reader, uint32_t(owner.config.initDataLength));
    // What the initial scan hands to the pins goes nowhere in the filter (no pin is connected
    // yet); playback starts at the first byte.
    d.got.clear();
  }
  void Play(const std::vector<uint8_t>& bytes, size_t block = 65536) {
    std::vector<uint8_t> window;
    int64_t at = 0;
    for (size_t next = 0; next < bytes.size();) {
      const size_t n = std::min(block, bytes.size() - next);
      window.insert(window.end(), bytes.begin() + long(next), bytes.begin() + long(next + n));
      next += n;
      uint32_t length = uint32_t(window.size());
      ASSERT_EQ(d.ProcessData(at, window.data(), &length), S_OK);
      ASSERT_LE(length, window.size());
      window.erase(window.begin(), window.begin() + length);
      at += length;
    }
    if (!window.empty()) d.ProcessLast(at, window.data(), uint32_t(window.size()));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (auto* p : owner.pins) names.push_back(Narrow(p->Name()));
    return names;
  }
};

std::optional<std::vector<uint8_t>> Decoded16BE(const std::string& path, const std::string& selector) {
  zandu_test::TempDir dir;
  const std::string out = dir.file("pcm.raw");
  if (!zandu_test::ffmpeg({"-i", path, "-map", selector, "-f", "s16be", out}).ok()) return std::nullopt;
  return zandu_test::read_file(out);
}

// Counts the notifications of the streams it is subscribed to.
struct CountingHook : SPL::BaseNotify {
  int calls = 0;
  void Notify(SPL::StreamStateHelper*) override { ++calls; }
};

// The streams a navigation processor's container holds (for a transport stream, those of its
// PIDs' program streams); -1 for an elementary stream's processor.
int NavStreams(SPL::ParserProcessorBase* p) {
  if (auto* ps = dynamic_cast<SPL_PS::PSProgramStreamProcessor*>(p)) return int(ps->GetStream().GetStreams().size());
  if (auto* ss = dynamic_cast<SPL_SS::SSSystemStreamProcessor*>(p)) return int(ss->GetStream().GetStreams().size());
  if (auto* ts = dynamic_cast<SPL_TS::TSTransportStreamProcessor*>(p)) {
    int n = 0;
    for (uint32_t pid = 0; pid < 0x2000; ++pid)
      if (auto* s = dynamic_cast<SPL_TS::TSStreamPID*>(ts->GetStream().FindPIDStream(uint16_t(pid))))
        n += int(s->GetProgramStream().GetStreams().size());
    return n;
  }
  return -1;
}

struct Pin {
  const char* name;
  int types;
};

struct Case {
  const char* file;
  std::vector<std::string> output;
  _eStreamType type;
  std::vector<Pin> pins;
  bool streamParser = false;
  bool subpictures = false;
};

// Two subpicture packets (private stream 1, sub-stream 0x20) in packs of their own before an
// ffmpeg-made VOB: the peer cannot encode subpictures from text.
constexpr size_t kSubpictureSizes[] = {100, 37};
const spl_test::MadeFile& SubpictureVob() {
  static spl_test::MadeFile made;
  if (!made.path.empty()) return made;
  const auto& vob = Made("mp2.vob", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"});
  if (vob.path.empty()) return made;
  std::vector<uint8_t> bytes;
  for (size_t n : kSubpictureSizes) {
    std::vector<uint8_t> payload(n + 1, uint8_t(n));
    payload[0] = 0x20;
    spl_ps_test::Pack(bytes);
    spl_ps_test::Pes(bytes, 0xBD, payload, 9000);
  }
  bytes.insert(bytes.end(), vob.bytes.begin(), vob.bytes.end());
  static zandu_test::TempDir dir;
  made.path = dir.file("sub.vob");
  zandu_test::write_file(made.path, bytes);
  made.bytes = bytes;
  return made;
}

std::vector<Case> Cases() {
  return {
      {"sys.mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}, ST_SYSTEM,
       {{"Video (ID 224 @ Prog# 0)", 1}, {"Audio (ID 192 @ Prog# 0)", 1}}},
      {"ac3.vob", {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-c:a", "ac3", "-f", "vob"}, ST_PROGRAM,
       {{"Video (ID 224 @ Prog# 0)", 2}, {"AC3 (ID 189/128 @ Prog# 0)", 2}}},
      {"lpcm.vob", {"-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-f", "vob"}, ST_PROGRAM,
       {{"Video (ID 224 @ Prog# 0)", 2}, {"LPCM (ID 189/160 @ Prog# 0)", 2}}},
      {"mp2.vob", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}, ST_PROGRAM,
       {{"Video (ID 224 @ Prog# 0)", 2}, {"Audio (ID 192 @ Prog# 0)", 4}}},
      {"sub.vob", {}, ST_PROGRAM,
       {{"Video (ID 224 @ Prog# 0)", 2}, {"Audio (ID 192 @ Prog# 0)", 4}, {"Subpicture (ID 189/32 @ Prog# 0)", 2}},
       false, true},
      {"ac3.ts", {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "mpegts"}, ST_TRANSPORT,
       {{"Video (PID 256 @ Prog# 1)", 2}, {"AC3 (PID 257 @ Prog# 1)", 2}}},
      {"aac.ts", {"-c:v", "libx264", "-c:a", "aac", "-f", "mpegts"}, ST_TRANSPORT,
       {{"H264 (PID 256 @ Prog# 1)", 1}, {"AAC (PID 257 @ Prog# 1)", 2}}},
      {"m2ts.ts", {"-c:v", "libx264", "-c:a", "ac3", "-mpegts_m2ts_mode", "1", "-f", "mpegts"}, ST_TRANSPORT,
       {{"H264 (PID 4113 @ Prog# 1)", 1}, {"AC3 (PID 4352 @ Prog# 1)", 2}}},
      {"two.ts", {"-map", "0:v", "-map", "1:a", "-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-c:a", "mp2",
                  "-program", "program_num=1:st=0:st=1", "-program", "program_num=2:st=2:st=3", "-f", "mpegts"},
       ST_TRANSPORT,
       {{"Video (PID 256 @ Prog# 1)", 2}, {"Audio (PID 257 @ Prog# 1)", 4}, {"Video (PID 258 @ Prog# 2)", 2},
        {"Audio (PID 259 @ Prog# 2)", 4}}},
      {"mp2.mp2", {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"}, ST_MPEG2_AUDIO, {{"", 0}}, true},
      {"ac3.ac3", {"-map", "1:a", "-c:a", "ac3", "-f", "ac3"}, ST_AC3, {{"", 0}}, true},
      {"aac.adts", {"-map", "1:a", "-c:a", "aac", "-f", "adts"}, ST_AAC, {{"", 0}}, true},
      {"v.m2v", {"-map", "0:v", "-c:v", "mpeg2video", "-f", "mpeg2video"}, ST_MPEG2_VIDEO, {{"", 0}}},
      {"v.m1v", {"-map", "0:v", "-c:v", "mpeg1video", "-f", "mpeg1video"}, ST_MPEG1_VIDEO, {{"", 0}}},
      {"v.h264", {"-map", "0:v", "-c:v", "libx264", "-f", "h264"}, ST_H264_VIDEO, {{"", 0}}},
      {"v.m4v", {"-map", "0:v", "-c:v", "mpeg4", "-f", "m4v"}, ST_MPEG4_VIDEO, {{"", 0}}},
      {"v.h263", {"-map", "0:v", "-c:v", "h263", "-f", "h263"}, ST_H263_VIDEO, {{"", 0}}},
  };
}

}  // namespace

TEST(ParseDetection, FfmpegFilesGiveTheirTypesPinsAndPayloads) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.file);
    const auto& m = c.subpictures ? SubpictureVob() : Made(c.file, c.output);
    ASSERT_FALSE(m.path.empty());
    Connection run(m.path, c.streamParser, c.subpictures);
    ASSERT_EQ(run.connected, S_OK);
    EXPECT_EQ(run.d.GetParser()->GetStreamType(), c.type);
    EXPECT_EQ(run.owner.type, c.type);
    ASSERT_EQ(run.owner.pins.size(), c.pins.size());
    // Pins come in the order their streams are recognised.
    std::vector<std::pair<std::string, int>> want, got;
    for (size_t i = 0; i < c.pins.size(); ++i) {
      if (!*c.pins[i].name) continue;  // elementary streams: the adapters name their pins
      want.emplace_back(c.pins[i].name, c.pins[i].types);
      got.emplace_back(Narrow(run.owner.pins[i]->Name()), OfferedTypes(run.owner.pins[i]));
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    if (c.type == ST_PROGRAM || c.type == ST_TRANSPORT) {
      // The container's first and last clock samples go to every program of the registry.
      std::vector<DMX::SRProgram*> programs;
      run.owner.GetSRRoot()->GetPrograms(programs);
      ASSERT_FALSE(programs.empty());
      for (DMX::SRProgram* p : programs) {
        EXPECT_TRUE(p->m_Params.m_First.IsValid());
        EXPECT_TRUE(p->m_Params.m_Second.IsValid());
        EXPECT_GT(p->m_Params.m_Second.position, p->m_Params.m_First.position);
        EXPECT_GT(p->m_Params.m_Second.time, p->m_Params.m_First.time);
      }
    }
    if (c.subpictures) {
      // Without "Subpicture support" the subpicture stream gets no pin.
      Connection plain(m.path, false, false);
      EXPECT_EQ(plain.owner.pins.size(), c.pins.size() - 1);
    }
    {
      // The navigation processor: the detected streams handed over, the hook told of the data.
      CountingHook hook;
      std::unique_ptr<SPL::ParserProcessorBase> nav(run.d.GetParser()->CreateNavProcessor(&hook));
      ASSERT_NE(nav, nullptr);
      const bool container = c.type == ST_SYSTEM || c.type == ST_PROGRAM || c.type == ST_TRANSPORT;
      EXPECT_EQ(NavStreams(nav.get()), container ? int(c.pins.size()) : -1);
      nav->ProcessLast(0, m.bytes.data(), uint32_t(std::min<size_t>(m.bytes.size(), 1 << 20)), 0, 0);
      EXPECT_GT(hook.calls, 0);
    }
    run.Play(m.bytes);
    for (DMX::DemuxerPinOutput* pin : run.owner.pins) {
      SCOPED_TRACE(Narrow(pin->Name()));
      const bool elementary = c.pins.size() == 1 && !*c.pins[0].name;
      const SPL::StreamID& id = pin->GetStreamIdentity();
      if (id.streamId == 0xBD && id.subStreamId == 0x20) {
        // Subpictures by packet sizes: each packet without its sub-stream id.
        std::vector<size_t> sizes;
        for (const Delivery& g : run.d.got)
          if (g.pin == pin) sizes.push_back(g.bytes.size());
        EXPECT_EQ(sizes, std::vector<size_t>(std::begin(kSubpictureSizes), std::end(kSubpictureSizes)));
        continue;
      }
      // LPCM leaves without its sub-stream header: the samples as ffmpeg decodes them to s16be.
      const bool lpcm = id.streamId == 0xBD && id.subStreamId >= 0xA0 && id.subStreamId <= 0xAF;
      const auto peer = lpcm ? Decoded16BE(m.path, Selector(id))
                             : zandu_test::copy_stream_data(m.path, elementary ? "0:0" : Selector(id));
      ASSERT_TRUE(peer.has_value());
      const std::vector<uint8_t> got = run.d.Payload(pin);
      EXPECT_EQ(got.size(), peer->size());
      EXPECT_TRUE(got == *peer);
    }
  }
}

TEST(ParseDetection, RefusedStarts) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& mp2 = Made("a.mp2", {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"});
  ASSERT_FALSE(mp2.path.empty());
  const uint8_t mxf[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
  const uint8_t moov[8] = {0x00, 0x00, 0x00, 0x08, 'm', 'o', 'o', 'v'};
  const uint8_t ebml[4] = {0x1A, 0x45, 0xDF, 0xA3};
  const uint8_t ogg[4] = {'O', 'g', 'g', 'S'};
  struct Row {
    const char* file;
    std::vector<std::string> output;  // ffmpeg's output arguments, or
    std::vector<uint8_t> start;        // a start put before an MPEG audio stream
    bool streamParser;
  };
  const Row rows[] = {
      {"riff.wav", {"-map", "1:a", "-c:a", "mp2", "-f", "wav"}, {}, true},  // RIFF before the audio probes
      {"riff.avi", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "avi"}, {}, false},
      {"ebml.mkv", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "matroska"}, {}, false},
      {"asf.asf", {"-c:v", "mpeg4", "-c:a", "mp2", "-f", "asf"}, {}, false},
      {"ogg.ogg", {"-map", "1:a", "-c:a", "flac", "-f", "ogg"}, {}, true},
      {"mp4.mp4", {"-c:v", "mpeg4", "-c:a", "mp2", "-f", "mp4"}, {}, false},
      {"mxf.mp2", {}, {std::begin(mxf), std::end(mxf)}, true},
      {"moov.mp2", {}, {std::begin(moov), std::end(moov)}, true},
      {"ebml.mp2", {}, {std::begin(ebml), std::end(ebml)}, true},
      {"ogg.mp2", {}, {std::begin(ogg), std::end(ogg)}, true},
      // The demultiplexer refuses audio elementary streams; the stream parser containers and video.
      {"a.mp2", {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"}, {}, false},
      {"a.ac3", {"-map", "1:a", "-c:a", "ac3", "-f", "ac3"}, {}, false},
      {"a.adts", {"-map", "1:a", "-c:a", "aac", "-f", "adts"}, {}, false},
      {"p.vob", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}, {}, true},
      {"t.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, {}, true},
      {"e.m2v", {"-map", "0:v", "-c:v", "mpeg2video", "-f", "mpeg2video"}, {}, true},
  };
  zandu_test::TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string path;
    if (r.output.empty()) {
      std::vector<uint8_t> bytes = r.start;
      bytes.insert(bytes.end(), mp2.bytes.begin(), mp2.bytes.end());
      path = dir.file(r.file);
      ASSERT_TRUE(zandu_test::write_file(path, bytes));
    } else {
      path = Made(r.file, r.output).path;
      ASSERT_FALSE(path.empty());
    }
    Connection run(path, r.streamParser);
    EXPECT_EQ(run.connected, VFW_E_UNSUPPORTED_STREAM) << "detected " << run.owner.type;
    EXPECT_EQ(run.d.GetParser()->GetProcessor(), nullptr);
    EXPECT_EQ(run.d.GetParser()->GetStreamType(), ST_UNKNOWN);
  }
  // Without the start the same stream goes to the stream parser.
  Connection plain(mp2.path, true);
  EXPECT_EQ(plain.connected, S_OK);
  // Containers are probed before a blocked start counts: "RIFF" before a program stream.
  const auto& vob = Made("p.vob", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"});
  std::vector<uint8_t> riff = {'R', 'I', 'F', 'F'};
  riff.insert(riff.end(), vob.bytes.begin(), vob.bytes.end());
  const std::string riffVob = dir.file("riff.vob");
  ASSERT_TRUE(zandu_test::write_file(riffVob, riff));
  Connection accepted(riffVob, false);
  EXPECT_EQ(accepted.connected, S_OK);
  EXPECT_EQ(accepted.d.GetParser()->GetStreamType(), ST_PROGRAM);
}

TEST(ParseDetection, BlockedFormatTests) {
  auto bytes = [](const char* head, size_t n = 32) {
    std::vector<uint8_t> b(n, 0x11);
    std::memcpy(b.data(), head, std::min(std::strlen(head), n));
    return b;
  };
  std::vector<uint8_t> moov = bytes("\0\0\0\x08moov");
  moov[0] = 0;
  std::memcpy(moov.data() + 4, "moov", 4);
  const uint8_t asf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  std::vector<uint8_t> asfHead(32, 0);
  std::memcpy(asfHead.data(), asf, 16);
  const uint8_t mxf[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
  std::vector<uint8_t> mxfHead(32, 0);
  std::memcpy(mxfHead.data(), mxf, 13);
  const std::vector<uint8_t> ebml = {0x1A, 0x45, 0xDF, 0xA3};
  struct Row {
    const char* name;
    std::vector<uint8_t> data;
    bool blocked;
  };
  const Row rows[] = {
      {"RIFF in 4 bytes", bytes("RIFF", 4), true},
      {"EBML in 4 bytes", ebml, true},
      {"ASF", asfHead, true},
      {"ASF in 15 bytes", std::vector<uint8_t>(asfHead.begin(), asfHead.begin() + 15), false},
      {"moov first", moov, true},
      {"skip box", [&] { auto b = moov; std::memcpy(b.data() + 4, "skip", 4); return b; }(), true},
      {"OggS", bytes("OggS"), true},
      {"OggS in 8 bytes", bytes("OggS", 8), false},  // tests 3 to 6 need 16 bytes
      {"MXF", mxfHead, true},
      {"3 bytes", bytes("RIF", 3), false},
      {"pack header", {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8, 0, 0}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(DMX::DataParser::CheckBlockedFormat(r.data.data(), uint32_t(r.data.size())), r.blocked);
  }
}

// A hand-built PVA stream of ffmpeg's MPEG-2 video and MPEG audio (video packets of up to 6 KB,
// the first with a time stamp; audio packets that each begin with a PES header with a PTS),
// checked with ffprobe first: pins without PES type copies, and each pin's payload is the
// elementary stream it was built from.
TEST(ParseDetection, HandBuiltPva) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const auto& video = Made("pva.m2v", {"-map", "0:v", "-c:v", "mpeg2video", "-f", "mpeg2video"});
  const auto& audio = Made("pva.mp2", {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"});
  ASSERT_FALSE(video.bytes.empty());
  ASSERT_FALSE(audio.bytes.empty());
  spl_ps_test::Bytes b;
  size_t v = 0, a = 0;
  uint8_t vc = 0, ac = 0;
  while (v < video.bytes.size() || a < audio.bytes.size()) {
    if (v < video.bytes.size()) {
      const size_t n = std::min<size_t>(6000, video.bytes.size() - v);
      spl_ps_test::Pva(b, 1, vc++, spl_ps_test::Bytes(video.bytes.begin() + long(v), video.bytes.begin() + long(v + n)),
                       v == 0 ? 3600 : -1);
      v += n;
    }
    if (a < audio.bytes.size()) {
      const size_t n = std::min<size_t>(2000, audio.bytes.size() - a);
      spl_ps_test::Bytes pes;
      spl_ps_test::Pes(pes, 0xC0, spl_ps_test::Bytes(audio.bytes.begin() + long(a), audio.bytes.begin() + long(a + n)),
                       3600 + int64_t(a));
      spl_ps_test::Pva(b, 2, ac++, pes);
      a += n;
    }
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("hand.pva");
  ASSERT_TRUE(zandu_test::write_file(path, b));
  const auto probed = zandu_test::probe_streams(path);
  ASSERT_EQ(probed.size(), 2u);  // the peer reads it as PVA with both streams

  Connection run(path, false);
  ASSERT_EQ(run.connected, S_OK);
  EXPECT_EQ(run.d.GetParser()->GetStreamType(), ST_PVA);
  std::vector<std::string> names = run.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Audio (ID 2 @ Prog# 0)", "Video (ID 1 @ Prog# 0)"}));
  for (auto* pin : run.owner.pins) EXPECT_EQ(OfferedTypes(pin), 1);
  {
    // The navigation processor gets both streams from the PVA adapter.
    std::unique_ptr<SPL::ParserProcessorBase> nav(run.d.GetParser()->CreateNavProcessor(nullptr));
    auto* pva = dynamic_cast<SPL_PVA::PVAStreamProcessor*>(nav.get());
    ASSERT_NE(pva, nullptr);
    EXPECT_EQ(pva->GetStream().GetStreams().size(), 2u);
  }
  run.Play(b);
  for (auto* pin : run.owner.pins) {
    const bool isVideo = pin->GetStreamIdentity().streamId == 1;
    EXPECT_TRUE(run.d.Payload(pin) == (isVideo ? video.bytes : audio.bytes)) << Narrow(pin->Name());
    // Every packet starts a block with its time: the video's first from the PVA header, the
    // audio's from the PES header inside each packet.
    size_t timed = 0;
    for (const Delivery& g : run.d.got)
      if (g.pin == pin && g.start != kNone) ++timed;
    EXPECT_EQ(timed, isVideo ? 1u : size_t(ac));
  }
}


// The MPEG audio pin of a program stream offers its type, the PES copy, the MPEG-2 audio
// subtype and its PES copy, in that order; a stream that first appears after the initial scan
// gets no pin, and its packets go nowhere.
TEST(ParseDetection, PesTypeCopiesAndLateStreams) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto& vob = Made("mp2.vob", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"});
  const auto& mp2 = Made("a.mp2", {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"});
  ASSERT_FALSE(vob.path.empty());
  ASSERT_FALSE(mp2.path.empty());
  // Three copies of the VOB, then a second audio stream (0xC1) in packets past what the scan
  // reads (256 KB, then 64 KB steps until the position passes the init data length).
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 3; ++i) bytes.insert(bytes.end(), vob.bytes.begin(), vob.bytes.end());
  ASSERT_GT(bytes.size(), 0x60000u);
  for (size_t at = 0; at + 2000 <= mp2.bytes.size() && at < 16000; at += 2000) {
    spl_ps_test::Pack(bytes);
    spl_ps_test::Pes(bytes, 0xC1, spl_ps_test::Bytes(mp2.bytes.begin() + long(at), mp2.bytes.begin() + long(at + 2000)),
                     int64_t(at));
  }
  zandu_test::TempDir dir;
  const std::string path = dir.file("late.vob");
  ASSERT_TRUE(zandu_test::write_file(path, bytes));

  TestOwner owner;
  RecordingDispatcher d(&owner);
  mpgdmx_test::Source source(path);
  ASSERT_EQ(d.Init(source.reader, 0x40000), S_OK);  // the scan ends at 320 KB
  ASSERT_EQ(owner.pins.size(), 2u);
  DMX::DemuxerPinOutput* audio = nullptr;
  for (auto* p : owner.pins)
    if (p->GetStreamIdentity().streamId == 0xC0) audio = p;
  ASSERT_NE(audio, nullptr);
  std::vector<CMediaType> types(4);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(audio->GetMediaType(i, &types[size_t(i)]), S_OK);
  EXPECT_EQ(types[0].majortype, MEDIATYPE_Audio);
  EXPECT_EQ(types[1].majortype, MEDIATYPE_MPEG2_PES);
  EXPECT_EQ(types[1].subtype, types[0].subtype);
  EXPECT_EQ(types[2].majortype, MEDIATYPE_Audio);
  EXPECT_EQ(types[2].subtype, MEDIASUBTYPE_MPEG2_AUDIO);
  EXPECT_EQ(types[3].majortype, MEDIATYPE_MPEG2_PES);
  EXPECT_EQ(types[3].subtype, MEDIASUBTYPE_MPEG2_AUDIO);
  for (const CMediaType& t : types) EXPECT_EQ(t.cbFormat, types[0].cbFormat);  // format block unchanged

  // Playback: the late stream is recognised again, while no scan runs, and gets no pin.
  d.got.clear();
  d.Reset();
  uint32_t length = uint32_t(bytes.size());
  ASSERT_EQ(d.ProcessData(0, bytes.data(), &length), S_OK);
  EXPECT_EQ(owner.pins.size(), 2u);
  for (const Delivery& g : d.got) EXPECT_TRUE(g.pin == owner.pins[0] || g.pin == owner.pins[1]);
  std::vector<uint8_t> threeTimes;
  const auto once = zandu_test::copy_stream_data(vob.path, "0:a:0");
  ASSERT_TRUE(once.has_value());
  for (int i = 0; i < 3; ++i) threeTimes.insert(threeTimes.end(), once->begin(), once->end());
  EXPECT_TRUE(d.Payload(audio) == threeTimes);
  // With the default init data length (4 MB) the scan reaches it and it gets its pin.
  Connection whole(path, false);
  EXPECT_EQ(whole.owner.pins.size(), 3u);
}
