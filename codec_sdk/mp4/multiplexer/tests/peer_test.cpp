// Files multiplexed from libx264, ffmpeg's aac, mp3 and mp2, our Layer I/II encoder and
// hand-built AMR storage files, checked by ffprobe (codec, size, rate, counts, duration, every
// packet's times and key flag against an independent computation), a silent decode, framemd5
// against the input, stream copies back to the elementary forms, mediainfo's brand and the box
// walker (head by mode, interleave, composition offsets, edit lists, dependency table).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "mpgaout.h"
#include "mux_test_util.h"
#include "zandu_test/box_walk.h"
#include "zandu_test/peers.h"

namespace {

using namespace mp4mux_test;
using namespace zandu_test;
using Bytes = std::vector<uint8_t>;

double Num(const std::string& s) { return s.empty() || s == "N/A" ? -1 : std::stod(s); }

// NAL units of an Annex B stream without their start codes and trailing zero bytes.
std::vector<Bytes> AnnexBUnits(const Bytes& b) {
  std::vector<Bytes> units;
  size_t i = 0, start = SIZE_MAX;
  auto close = [&](size_t end) {
    if (start == SIZE_MAX) return;
    while (end > start && b[end - 1] == 0) --end;
    units.emplace_back(b.begin() + long(start), b.begin() + long(end));
  };
  while (i + 3 <= b.size()) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      close(i);
      start = i + 3;
      i += 3;
    } else {
      ++i;
    }
  }
  close(b.size());
  return units;
}

std::vector<Bytes> WithoutParameterSets(std::vector<Bytes> units) {
  units.erase(std::remove_if(units.begin(), units.end(),
                             [](const Bytes& u) { return u.empty() || (u[0] & 31) == 7 || (u[0] & 31) == 8; }),
              units.end());
  return units;
}


// ---- a baseline SPS without VUI timing -----------------------------------------------------
struct Bits {
  const Bytes& b;
  size_t pos = 0;
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) v = v << 1 | ((pos / 8 < b.size()) ? (b[pos / 8] >> (7 - pos % 8)) & 1 : 0);
    return v;
  }
  uint32_t ue() {
    int zeros = 0;
    while (!u(1) && zeros < 32) ++zeros;
    return (1u << zeros) - 1 + u(zeros);
  }
};

Bytes Unescape(const Bytes& b) {
  Bytes out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i >= 2 && b[i] == 3 && b[i - 1] == 0 && b[i - 2] == 0 && (out.size() < 2 || out[out.size() - 1] == 0)) continue;
    out.push_back(b[i]);
  }
  return out;
}

Bytes Escape(const Bytes& b) {
  Bytes out;
  int zeros = 0;
  for (uint8_t c : b) {
    if (zeros >= 2 && c <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(c);
    zeros = c ? 0 : zeros + 1;
  }
  return out;
}

// The SPS (NAL header byte first) of a baseline stream with its VUI timing removed; empty when
// the set has no VUI timing or is not a baseline set.
Bytes SpsWithoutTiming(const Bytes& unit) {
  const Bytes rbsp = Unescape(Bytes(unit.begin() + 1, unit.end()));
  Bits r{rbsp};
  if (r.u(8) != 66) return {};
  r.u(16);
  r.ue();
  r.ue();
  const uint32_t poc = r.ue();
  if (poc == 0) r.ue();
  if (poc == 1) return {};
  r.ue();
  r.u(1);
  r.ue();
  r.ue();
  if (!r.u(1)) r.u(1);
  r.u(1);
  if (r.u(1)) {
    r.ue(); r.ue(); r.ue(); r.ue();
  }
  if (!r.u(1)) return {};
  if (r.u(1) && r.u(8) == 255) r.u(32);
  if (r.u(1)) r.u(1);
  if (r.u(1)) {
    r.u(4);
    if (r.u(1)) r.u(24);
  }
  if (r.u(1)) {
    r.ue();
    r.ue();
  }
  const size_t flag = r.pos;
  if (!r.u(1)) return {};
  // Copy every bit but the 65 of the timing information, then realign the trailing bits.
  std::vector<int> bits;
  Bits all{rbsp};
  const size_t total = rbsp.size() * 8;
  while (all.pos < total) {
    const size_t at = all.pos;
    const int bit = int(all.u(1));
    if (at == flag) bits.push_back(0);
    else if (at <= flag || at > flag + 65) bits.push_back(bit);
  }
  while (!bits.empty() && bits.back() == 0) bits.pop_back();  // the old stop bit and its alignment
  if (!bits.empty()) bits.pop_back();
  bits.push_back(1);
  while (bits.size() % 8) bits.push_back(0);
  Bytes out(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) out[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
  Bytes escaped = Escape(out);
  escaped.insert(escaped.begin(), unit[0]);
  return escaped;
}

// The Annex B stream with every SPS replaced by one without VUI timing.
Bytes WithoutVuiTiming(const Bytes& es) {
  Bytes out;
  for (const Bytes& u : AnnexBUnits(es)) {
    const Bytes unit = (u[0] & 31) == 7 ? SpsWithoutTiming(u) : u;
    if (unit.empty()) return {};
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

// ADTS frames without their headers; MPEG audio frames whole.
std::vector<Bytes> AdtsPayloads(const Bytes& b) {
  std::vector<Bytes> frames;
  for (size_t p = 0; p + 7 <= b.size();) {
    const size_t len = (size_t(b[p + 3] & 3) << 11) | (size_t(b[p + 4]) << 3) | (b[p + 5] >> 5);
    const size_t header = (b[p + 1] & 1) ? 7 : 9;
    if (len <= header || p + len > b.size()) break;
    frames.emplace_back(b.begin() + long(p + header), b.begin() + long(p + len));
    p += len;
  }
  return frames;
}

Bytes Concat(const std::vector<Bytes>& v) {
  Bytes out;
  for (const auto& x : v) out.insert(out.end(), x.begin(), x.end());
  return out;
}

// A storage file of AMR (or AMR-WB) frames of one type with random speech bits.
std::string AmrFile(const TempDir& dir, bool wideband, uint32_t type, int frames) {
  static const uint8_t kSizes[2][8] = {{13, 14, 16, 18, 20, 21, 27, 32}, {18, 24, 33, 37, 41, 47, 51, 59}};
  Bytes b;
  const std::string magic = wideband ? "#!AMR-WB\n" : "#!AMR\n";
  b.assign(magic.begin(), magic.end());
  std::mt19937 rng(wideband ? 7 : 5);
  for (int f = 0; f < frames; ++f) {
    b.push_back(uint8_t(type << 3 | 0x04));
    for (int i = 1; i < kSizes[wideband][type]; ++i) b.push_back(uint8_t(rng()));
  }
  const std::string file = dir.file(wideband ? "speech.awb" : "speech.amr");
  EXPECT_TRUE(write_file(file, b));
  return file;
}

// An entry point of a library loaded by name, with the type of its declaration.
template <class F>
F Entry(void* lib, const char* name) {
  return reinterpret_cast<F>(dlsym(lib, name));
}

// Our Layer I/II encoder, loaded by name; empty when it is absent.
std::string OurLayer(const TempDir& dir, int layer) {
  void* lib = dlopen((bin_dir() + "/zandumpgaout.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return {};
  // The entry points by name, with the types of their declarations.
  mpeg_a_settings s{};
  Entry<decltype(&mpegOutAudioDefaults)>(lib, "mpegOutAudioDefaults")(&s, 0);
  s.audioLayer = layer;
  s.audioBitrate = layer == 1 ? 12 : 10;
  mpeg_audio_encoder* e = Entry<decltype(&mpegOutAudioNew)>(lib, "mpegOutAudioNew")(nullptr, &s, 0, 0, 48000);
  std::string file = dir.file("layer" + std::to_string(layer) + ".mpa");
  if (e) {
    bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
    Entry<decltype(&mpegOutAudioInit)>(lib, "mpegOutAudioInit")(e, out);
    Bytes pcm;
    for (int i = 0; i < 48000 * 2; ++i) {
      const int16_t v = int16_t(6000 * std::sin(i * 0.03));
      for (int c = 0; c < 2; ++c) pcm.insert(pcm.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    Entry<decltype(&mpegOutAudioPutBytes)>(lib, "mpegOutAudioPutBytes")(e, pcm.data(), uint32_t(pcm.size()));
    Entry<decltype(&mpegOutAudioDone)>(lib, "mpegOutAudioDone")(e, 0);
    Entry<decltype(&mpegOutAudioFree)>(lib, "mpegOutAudioFree")(e);
    close_bufstream(&out, 0);
  } else {
    file.clear();
  }
  dlclose(lib);
  return file;
}

struct Source {
  std::string name;  // file name; the extension chooses ffmpeg's muxer
  std::vector<std::string> args;
};

// Video: 2 s at 25 frames per second unless the arguments say otherwise.
const Source kBaseline{"baseline.h264", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v",
                                         "libx264", "-profile:v", "baseline", "-g", "12", "-pix_fmt", "yuv420p"}};
const Source kPyramid{"pyramid.h264", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v",
                                       "libx264", "-profile:v", "high", "-bf", "3", "-g", "24", "-x264-params",
                                       "b-pyramid=normal:scenecut=0", "-pix_fmt", "yuv420p"}};
const Source kInterlaced{"interlaced.h264", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=1.6",
                                             "-c:v", "libx264", "-x264-params", "interlaced=1:bframes=2", "-g", "16",
                                             "-pix_fmt", "yuv420p"}};
const Source kAac{"tone.aac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2",
                                "-c:a", "aac", "-b:a", "128k"}};
const Source kAac44Mono{"mono.aac", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=1.5", "-c:a",
                                     "aac", "-b:a", "64k"}};
const Source kMp3{"tone.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a",
                                "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"}};
const Source kMp2{"tone.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2",
                                "-c:a", "mp2", "-b:a", "192k"}};

std::string Make(const TempDir& dir, const Source& s) {
  auto args = s.args;
  const std::string file = dir.file(s.name);
  args.push_back(file);
  EXPECT_TRUE(ffmpeg(args).ok()) << s.name;
  return file;
}

struct Probed {
  Fields stream;
  std::vector<Fields> packets;
};

Probed Probe(const std::string& file, size_t index) {
  Probed p;
  auto streams = probe_streams(file);
  if (index < streams.size()) p.stream = streams[index];
  p.packets = probe_packets(file, std::to_string(index));
  return p;
}

// The packets of a video track against the pictures of its elementary stream: presentation
// times follow the source's output order from 0; decode times step by one frame from minus the
// composition raise the multiplexer applies (its edit list takes the raise back); key flags on
// the IDR pictures.
void CheckVideoTimes(const std::string& source, Probed& got, double frame) {
  auto src = probe_packets(source, "v:0");
  auto order = probe_frames(source, "v:0", {"-show_entries", "frame=coded_picture_number"});
  ASSERT_EQ(got.packets.size(), src.size());
  const size_t n = src.size();
  std::vector<long> presented(n, -1);  // decode index -> presentation index
  for (size_t j = 0; j < order.size(); ++j) {
    const long c = long(Num(order[j]["coded_picture_number"]));
    if (c >= 0 && size_t(c) < n) presented[size_t(c)] = long(j);
  }
  long shift = 0;
  for (size_t i = 0; i < n; ++i) shift = std::max(shift, long(i) - presented[i]);
  if (shift >= 10) shift = 0;  // beyond nine raises no composition table is written
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    ASSERT_GE(presented[i], 0);
    // The edit list starts the presentation at the first picture.
    EXPECT_NEAR(Num(got.packets[i]["dts_time"]), double(long(i) - shift) * frame, 1e-4);
    EXPECT_NEAR(Num(got.packets[i]["pts_time"]), double(presented[i]) * frame, 1e-4);
    EXPECT_EQ(got.packets[i]["flags"].find('K') != std::string::npos, src[i]["flags"].find('K') != std::string::npos);
  }
}

// Audio packets: one per frame, back to back from 0, every one a key frame.
void CheckAudioTimes(Probed& got, size_t frames, double frame) {
  ASSERT_EQ(got.packets.size(), frames);
  for (size_t i = 0; i < frames; ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_NEAR(Num(got.packets[i]["pts_time"]), double(i) * frame, 1e-4);
    EXPECT_EQ(got.packets[i]["pts"], got.packets[i]["dts"]);
    EXPECT_NE(got.packets[i]["flags"].find('K'), std::string::npos);
  }
}

// MPEG audio frames of a stream, as the frame headers cut it.
std::vector<Bytes> MpegAudioFrames(const Bytes& b, double* frameSeconds, int* rate) {
  static const int kRates[3] = {44100, 48000, 32000};
  static const int kL1[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
  static const int kL2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
  static const int kL3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  std::vector<Bytes> frames;
  for (size_t p = 0; p + 4 <= b.size();) {
    if (b[p] != 0xFF || (b[p + 1] & 0xE0) != 0xE0) {
      ++p;
      continue;
    }
    const int layer = 4 - ((b[p + 1] >> 1) & 3);
    const int bi = b[p + 2] >> 4, si = (b[p + 2] >> 2) & 3, pad = (b[p + 2] >> 1) & 1;
    const int kbps = layer == 1 ? kL1[bi] : layer == 2 ? kL2[bi] : kL3[bi];
    if (si == 3 || !kbps) break;
    *rate = kRates[si];
    const size_t len = layer == 1 ? size_t((12 * kbps * 1000 / *rate + pad) * 4) : size_t(144 * kbps * 1000 / *rate + pad);
    *frameSeconds = (layer == 1 ? 384.0 : 1152.0) / *rate;
    if (p + len > b.size()) break;
    frames.emplace_back(b.begin() + long(p), b.begin() + long(p + len));
    p += len;
  }
  return frames;
}

// codec "aac" or "mpa" (MPEG audio of any layer, which MP4 readers name mp3).
void CheckAudioFile(const std::string& source, const std::string& out, const std::string& codec) {
  Probed got = Probe(out, 0);
  EXPECT_EQ(got.stream.at("codec_name"), codec == "aac" ? "aac" : "mp3");
  const Bytes src = read_file(source);
  if (codec == "aac") {
    const auto frames = AdtsPayloads(src);
    auto want = probe_streams(source);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got.stream.at("sample_rate"), want[0]["sample_rate"]);
    EXPECT_EQ(got.stream.at("channels"), want[0]["channels"]);
    EXPECT_EQ(Num(got.stream.at("nb_frames")), double(frames.size()));
    CheckAudioTimes(got, frames.size(), 1024.0 / Num(want[0]["sample_rate"]));
    // The samples are the raw frames: stream copies return them byte for byte.
    auto copied = copy_stream_data(out, "a:0");
    ASSERT_TRUE(copied);
    EXPECT_TRUE(*copied == Concat(frames));
    const std::string adts = out + ".aac";
    ASSERT_TRUE(ffmpeg({"-i", out, "-c", "copy", "-f", "adts", adts}).ok());
    EXPECT_TRUE(AdtsPayloads(read_file(adts)) == frames);
  } else {
    double frame = 0;
    int rate = 0;
    const auto frames = MpegAudioFrames(src, &frame, &rate);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(got.stream.at("sample_rate"), std::to_string(rate));
    EXPECT_EQ(Num(got.stream.at("nb_frames")), double(frames.size()));
    CheckAudioTimes(got, frames.size(), frame);
    const std::string copy = out + ".mp3";
    ASSERT_TRUE(ffmpeg({"-i", out, "-c", "copy", "-f", "mp3", "-write_xing", "0", "-id3v2_version", "0", copy}).ok());
    EXPECT_TRUE(read_file(copy) == Concat(frames));
  }
  EXPECT_NEAR(Num(got.stream.at("duration")), Num(got.packets.back()["pts_time"]) + Num(got.packets.back()["duration_time"]),
              1e-3);
  std::string err;
  EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
  // MP4 readers decode every MPEG audio layer with the mp3 decoder: the source goes through the same one.
  const std::vector<std::string> decoder = codec == "aac" ? std::vector<std::string>{} : std::vector<std::string>{"-c:a", "mp3float"};
  EXPECT_EQ(framemd5(out, "a:0"), framemd5_decoded(source, decoder, "a:0"));
}

// The major brand and the compatible ones as mediainfo names them ("mp42|isom/mp42").
std::string Brand(const std::string& file) { return mediainfo_inform(file, "General;%CodecID%|%CodecID_Compatible%"); }

class Mp4MuxPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peer_available("ffmpeg") || !peer_available("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe are not installed";
  }
  TempDir dir;
};

TEST_F(Mp4MuxPeer, AacMp3Mp2AndOurLayers) {
  for (const Source* s : {&kAac, &kAac44Mono, &kMp3, &kMp2}) {
    SCOPED_TRACE(s->name);
    const std::string src = Make(dir, *s);
    const std::string out = dir.file(s->name + ".mp4");
    ASSERT_EQ(MuxFiles(Preset(0), {src}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    const std::string ext = s->name.substr(s->name.rfind('.') + 1);
    CheckAudioFile(src, out, ext == "aac" ? "aac" : "mpa");
  }
  for (int layer : {1, 2}) {
    SCOPED_TRACE(layer);
    const std::string src = OurLayer(dir, layer);
    ASSERT_FALSE(src.empty()) << "our Layer I/II encoder (zandumpgaout) did not run";
    const std::string out = dir.file("layer" + std::to_string(layer) + ".mp4");
    ASSERT_EQ(MuxFiles(Preset(0), {src}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    CheckAudioFile(src, out, "mpa");
  }
}

TEST_F(Mp4MuxPeer, AmrStorageFiles) {
  struct Row {
    bool wideband;
    uint32_t type;
    const char* codec;
    int rate;
  };
  for (const Row& r : {Row{false, 7, "amr_nb", 8000}, Row{false, 4, "amr_nb", 8000}, Row{true, 2, "amr_wb", 16000}}) {
    SCOPED_TRACE(r.codec + std::to_string(r.type));
    const std::string src = AmrFile(dir, r.wideband, r.type, 150);
    const std::string out = dir.file("speech.3gp");
    ASSERT_EQ(MuxFiles(Preset(1), {src}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    Probed got = Probe(out, 0);
    EXPECT_EQ(got.stream.at("codec_name"), r.codec);
    EXPECT_EQ(got.stream.at("sample_rate"), std::to_string(r.rate));
    EXPECT_EQ(got.stream.at("channels"), "1");
    EXPECT_EQ(got.stream.at("nb_frames"), "150");
    EXPECT_NEAR(Num(got.stream.at("duration")), 3.0, 1e-3);
    CheckAudioTimes(got, 150, 0.02);
    // The samples are the frames after the magic, header bytes included.
    const Bytes file = read_file(src);
    auto copied = copy_stream_data(out, "a:0");
    ASSERT_TRUE(copied);
    EXPECT_TRUE(*copied == Bytes(file.begin() + (r.wideband ? 9 : 6), file.end()));
    std::string err;
    EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
    EXPECT_EQ(framemd5(out, "a:0"), framemd5(src, "a:0"));
    EXPECT_NE(Brand(out).find("3gp5"), std::string::npos) << Brand(out);
    const BoxWalk walk = walk_box_file(out);
    EXPECT_TRUE(walk.errors.empty());
    EXPECT_TRUE(walk.find(r.wideband ? "moov/trak/mdia/minf/stbl/stsd/sawb" : "moov/trak/mdia/minf/stbl/stsd/samr"));
  }
}

struct VideoCase {
  const Source* source;
  uint32_t width, height;
  bool reordered;
};

TEST_F(Mp4MuxPeer, H264Profiles) {
  for (const VideoCase& c : {VideoCase{&kBaseline, 320, 240, false}, VideoCase{&kPyramid, 320, 240, true},
                             VideoCase{&kInterlaced, 352, 288, true}}) {
    SCOPED_TRACE(c.source->name);
    const std::string src = Make(dir, *c.source);
    const std::string out = dir.file(c.source->name + ".mp4");
    ASSERT_EQ(MuxFiles(Preset(0), {src}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    Probed got = Probe(out, 0);
    auto want = probe_streams(src);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got.stream.at("codec_name"), "h264");
    EXPECT_EQ(got.stream.at("width"), std::to_string(c.width));
    EXPECT_EQ(got.stream.at("height"), std::to_string(c.height));
    EXPECT_EQ(got.stream.at("profile"), want[0]["profile"]);
    EXPECT_EQ(got.stream.at("avg_frame_rate"), "25/1");
    CheckVideoTimes(src, got, 0.04);
    EXPECT_EQ(Num(got.stream.at("nb_frames")), double(got.packets.size()));
    EXPECT_NEAR(Num(got.stream.at("duration")), double(got.packets.size()) * 0.04, 1e-3);
    std::string err;
    EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
    EXPECT_EQ(framemd5(out), framemd5(src));
    // Back to Annex B: the same units, the parameter sets apart.
    const std::string annexb = out + ".h264";
    ASSERT_TRUE(ffmpeg({"-i", out, "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", annexb}).ok());
    EXPECT_TRUE(WithoutParameterSets(AnnexBUnits(read_file(annexb))) == WithoutParameterSets(AnnexBUnits(read_file(src))));
    const BoxWalk walk = walk_box_file(out);
    EXPECT_TRUE(walk.errors.empty());
    EXPECT_EQ(walk.find("moov/trak/mdia/minf/stbl/ctts") != nullptr, c.reordered);
    EXPECT_TRUE(walk.find("moov/trak/mdia/minf/stbl/stss"));
  }
}


// Without VUI timing the frame lasts 400,000 ticks at 288 or 576 lines, else 333,333.
TEST_F(Mp4MuxPeer, H264WithoutVuiTiming) {
  struct Row {
    const char* size;
    double frame;
  };
  for (const Row& r : {Row{"352x288", 0.04}, Row{"320x240", 0.0333333}}) {
    SCOPED_TRACE(r.size);
    const std::string timed = dir.file("timed.h264"), src = dir.file("untimed.h264");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", std::string("testsrc2=size=") + r.size + ":rate=25:duration=1", "-c:v",
                        "libx264", "-profile:v", "baseline", "-g", "10", "-pix_fmt", "yuv420p", timed})
                    .ok());
    const Bytes untimed = WithoutVuiTiming(read_file(timed));
    ASSERT_FALSE(untimed.empty());
    ASSERT_TRUE(write_file(src, untimed));
    const std::string out = dir.file("untimed.mp4");
    ASSERT_EQ(MuxFiles(Preset(0), {src}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    Probed got = Probe(out, 0);
    ASSERT_EQ(got.packets.size(), 25u);
    for (size_t i = 0; i < got.packets.size(); ++i) EXPECT_NEAR(Num(got.packets[i]["dts_time"]), double(i) * r.frame, 1e-4);
    EXPECT_NEAR(Num(got.stream.at("duration")), 25 * r.frame, 1e-3);
    EXPECT_EQ(framemd5(out), framemd5(src));
  }
}

// The head by mode: the media-data header form, the initial object descriptor, the brands.
TEST_F(Mp4MuxPeer, HeadByMode) {
  const std::string video = Make(dir, kBaseline), audio = Make(dir, kAac);
  struct Row {
    const char* name;
    mp4_m_settings settings;
    const char* brand;
    uint32_t mdatHeader;
    bool iods;
    bool edits;
  };
  const Row rows[] = {
      {"plain", Preset(0), "mp42", 16, true, false},
      {"3gp", Preset(1), "3gp5", 8, false, false},
      {"3gpp-branded", Preset(0, MP4MUX_COMPAT_3GPP_BRANDED), "mp42", 16, false, true},
      {"ipod", Preset(0x5000), "M4V ", 8, true, true},
      {"systems", Preset(0, MP4MUX_COMPAT_MPEG4_SYSTEMS), "mp42", 8, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = dir.file(std::string(r.name) + ".mp4");
    ASSERT_EQ(MuxFiles(r.settings, {video, audio}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    const BoxWalk walk = walk_box_file(out);
    EXPECT_TRUE(walk.errors.empty());
    ASSERT_GE(walk.boxes.size(), 3u);
    EXPECT_EQ(walk.boxes[0].type, "ftyp");
    const BoxItem* mdat = walk.find("mdat");
    ASSERT_TRUE(mdat);
    EXPECT_EQ(mdat->header, r.mdatHeader);
    EXPECT_EQ(walk.boxes.back().depth == 0 ? walk.boxes.back().type : std::string("moov"), "moov");
    EXPECT_GT(walk.find("moov")->offset, mdat->offset);  // the movie box comes last
    EXPECT_EQ(walk.find("moov/iods") != nullptr, r.iods);
    EXPECT_EQ(walk.find("moov/trak/edts/elst") != nullptr, r.edits);
    EXPECT_NE(Brand(out).find(r.brand), std::string::npos) << Brand(out);
    const bool branded = std::string(r.name) == "3gpp-branded";
    if (branded) {
      EXPECT_NE(Brand(out).find("3gp4"), std::string::npos) << Brand(out);
    }
    std::string err;
    EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
    auto streams = probe_streams(out);
    // The systems mode adds its object descriptor and scene description streams.
    const bool systems = std::string(r.name) == "systems";
    ASSERT_EQ(streams.size(), systems ? 4u : 2u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[1]["codec_name"], "aac");
    if (systems) {
      EXPECT_EQ(streams[0]["id"], "0xc9");  // video from 201, sound from 101
      EXPECT_EQ(streams[1]["id"], "0x65");
    }
    if (branded) {
      // Both edit lists last as long as the video track.
      EXPECT_NEAR(Num(streams[1]["duration"]), Num(streams[0]["duration"]), 0.03);
    }
  }
}

// Interleave: ten video frames per chunk, then the sound of the same span, and so on.
TEST_F(Mp4MuxPeer, InterleaveAndDependencyTable) {
  const std::string video = Make(dir, kPyramid), audio = Make(dir, kAac);
  const std::string out = dir.file("branded.mp4");
  ASSERT_EQ(MuxFiles(Preset(0, MP4MUX_COMPAT_3GPP_BRANDED), {video, audio}, out), 0);
  const BoxWalk walk = walk_box_file(out);
  EXPECT_TRUE(walk.find("moov/trak/mdia/minf/stbl/sdtp"));
  EXPECT_TRUE(walk.find("moov/trak/mdia/minf/stbl/ctts"));
  struct P {
    int stream;
    uint64_t pos;
    double duration;
  };
  std::vector<P> all;
  for (int s = 0; s < 2; ++s)
    for (auto& p : probe_packets(out, std::to_string(s)))
      all.push_back({s, uint64_t(Num(p["pos"])), Num(p["duration_time"])});
  std::sort(all.begin(), all.end(), [](const P& a, const P& b) { return a.pos < b.pos; });
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].stream, 0);  // video first
  double videoEnd = 0, audioEnd = 0;
  size_t i = 0, runs = 0;
  while (i < all.size()) {
    const int s = all[i].stream;
    size_t n = 0;
    double last = 0;
    while (i < all.size() && all[i].stream == s) {
      (s == 0 ? videoEnd : audioEnd) += all[i].duration;
      last = all[i].duration;
      ++n;
      ++i;
    }
    if (s == 0 && i < all.size()) {
      EXPECT_EQ(n, 10u) << "video run " << runs;
    }
    // Each sound run reaches the end of the video chunks before it, and stops there.
    if (s == 1 && i < all.size()) {
      EXPECT_GE(audioEnd + 1e-6, videoEnd - 0.0214) << "sound run " << runs;
      EXPECT_LT(audioEnd - last, videoEnd + 1e-6) << "sound run " << runs;
    }
    ++runs;
  }
  EXPECT_GT(runs, 6u);
}

// Reordered pictures start with the sound in every kind of file: the composition offsets are
// raised until none is negative, and an edit list from the first presented picture takes the
// raise back (ffprobe: both start times 0; without the edit list the video starts at the raise,
// as ffprobe reports with -ignore_editlist).
TEST_F(Mp4MuxPeer, ReorderedVideoStartsWithTheSound) {
  const std::string video = dir.file("pyramid2997.h264"), audio = Make(dir, kMp3);
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=30000/1001:duration=1", "-c:v", "libx264",
                      "-bf", "3", "-x264-params", "b-pyramid=normal", "-pix_fmt", "yuv420p", video})
                  .ok());
  const double frame = 1001.0 / 30000;
  struct Row {
    const char* name;
    mp4_m_settings settings;
  };
  const Row rows[] = {
      {"plain", Preset(0)},
      {"3gp", Preset(1)},
      {"3gpp-branded", Preset(0, MP4MUX_COMPAT_3GPP_BRANDED)},
      {"psp", Preset(MP4MUX_PRESET_PSP)},
      {"ipod", Preset(MP4MUX_PRESET_IPOD)},
      {"systems", Preset(0, MP4MUX_COMPAT_MPEG4_SYSTEMS)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = dir.file(std::string(r.name) + ".mp4");
    ASSERT_EQ(MuxFiles(r.settings, {video, audio}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
    auto streams = probe_streams(out);
    ASSERT_GE(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[0]["start_time"], "0.000000");
    EXPECT_EQ(streams[1]["start_time"], "0.000000");
    EXPECT_NEAR(Num(streams[0]["duration"]), 30 * frame, 1e-3);
    // The raise the edit list takes back: two frames for this pyramid.
    auto raw = probe_streams(out, {"-ignore_editlist", "1"});
    ASSERT_GE(raw.size(), 1u);
    EXPECT_NEAR(Num(raw[0]["start_time"]), 2 * frame, 1e-4);
    // The first packet in presentation order is the first picture, presented at 0.
    auto packets = probe_packets(out, "v:0");
    ASSERT_EQ(packets.size(), 30u);
    EXPECT_NEAR(Num(packets[0]["pts_time"]), 0, 1e-6);
    std::string err;
    EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
    EXPECT_EQ(framemd5(out), framemd5(video));
    // Only the video needs an edit in the kinds that had none. The video's (first) edit starts
    // at the raise in the media's time scale (30000): 2 x 1001.
    const Bytes file = read_file(out);
    const BoxWalk walk = walk_boxes(file);
    EXPECT_TRUE(walk.errors.empty());
    const auto paths = walk.paths();
    std::vector<uint32_t> mediaTimes;
    for (size_t k = 0; k < paths.size(); ++k)
      if (paths[k] == "moov/trak/edts/elst") mediaTimes.push_back(Be32(file, walk.boxes[k].offset + 20));
    const std::string name = r.name;
    ASSERT_EQ(mediaTimes.size(), name == "plain" || name == "3gp" || name == "systems" ? 1u : 2u);
    EXPECT_EQ(mediaTimes[0], 2002u);
    if (mediaTimes.size() > 1) {
      EXPECT_EQ(mediaTimes[1], 0u);
    }
  }
}

}  // namespace
