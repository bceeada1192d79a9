// Playback through a graph: ffmpeg-made files through the registered filter to recording sinks,
// per pin the payload against ffmpeg's stream copy, the sample times against ffprobe's packet
// time stamps, the pin names and media types; the refused inputs; the end-of-data mend.
#include <algorithm>
#include <optional>
#include <set>

#include "DemuxerFilter.h"
#include "filter_graph.h"
#include "ps_test_util.h"
#include "vc1_stream.h"

namespace mpgdmx_graph {
namespace {

using zandu_test::Fields;

class PlaybackTest : public GraphTest {
 protected:
  std::string Make(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = dir_.file(name);
    std::vector<std::string> all = args;
    all.push_back(path);
    if (!MakeWithFfmpeg(all)) return {};
    return path;
  }
};

// Inputs of ffmpeg's test sources: moving noisy pictures and a tone.
std::vector<std::string> Sources(double seconds, bool audio = true, const std::string& size = "352x288",
                                 const std::string& rate = "25") {
  std::vector<std::string> a = {"-f", "lavfi", "-i",
                                "testsrc2=size=" + size + ":rate=" + rate + ",noise=alls=12:allf=t",
                                "-t", std::to_string(seconds)};
  if (audio) {
    a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds)});
  }
  return a;
}

struct PinRow {
  std::string name;      // text the pin's name contains
  std::string selector;  // ffmpeg's stream of the pin ("v:0", "a:1", ...)
  GUID major;
  bool s16be = false;    // LPCM: the payload is ffmpeg's decoding to 16-bit big-endian
  size_t offered = 0;    // the types the pin offers, when the row counts them
};

// The types an output pin offers, in order.
std::vector<CMediaType> Offered(const OutputPin& o) {
  std::vector<CMediaType> out;
  IPin* pin = nullptr;
  if (o.sink->Input()->ConnectedTo(&pin) != S_OK) return out;
  IEnumMediaTypes* e = nullptr;
  if (SUCCEEDED(pin->EnumMediaTypes(&e))) {
    AM_MEDIA_TYPE* mt = nullptr;
    while (e->Next(1, &mt, nullptr) == S_OK) {
      out.emplace_back(*mt);
      DeleteMediaType(mt);
    }
    e->Release();
  }
  pin->Release();
  return out;
}

struct FileRow {
  std::string label;
  std::string file;
  std::vector<std::string> args;  // ffmpeg arguments before the output name
  std::vector<PinRow> pins;
  bool timed = true;  // sample times from PES time stamps
};

std::vector<FileRow> ContainerRows() {
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  return {
      {"mpeg1 system", "a.mpg",
       with(Sources(2), {"-c:v", "mpeg1video", "-b:v", "1500k", "-c:a", "mp2", "-f", "mpeg"}),
       {{"Video (ID 224 @ Prog# ", "v:0", MEDIATYPE_Video}, {"Audio (ID 192 @ Prog# ", "a:0", MEDIATYPE_Audio}}},
      {"vob ac3", "b.vob",
       with(Sources(2, true, "720x576"),
            {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-b:v", "4000k", "-c:a", "ac3", "-f", "vob"}),
       {{"Video (ID 224 @ Prog# ", "v:0", MEDIATYPE_Video}, {"AC3 (ID 189/128 @ Prog# ", "a:0", MEDIATYPE_Audio}}},
      {"vob mp2", "c.vob",
       with(Sources(2, true, "720x576"), {"-c:v", "mpeg2video", "-b:v", "4000k", "-c:a", "mp2", "-f", "vob"}),
       {{"Video (ID 224 @ Prog# ", "v:0", MEDIATYPE_Video, false, 2}, {"Audio (ID 192 @ Prog# ", "a:0", MEDIATYPE_Audio, false, 4}}},
      {"vob lpcm", "g.vob",
       with(Sources(2, true, "720x576"), {"-c:v", "mpeg2video", "-b:v", "4000k", "-c:a", "pcm_dvd", "-f", "vob"}),
       {{"Video (ID 224 @ Prog# ", "v:0", MEDIATYPE_Video}, {"LPCM (ID 189/160 @ Prog# ", "a:0", MEDIATYPE_Audio, true}}},
      {"ts two programs", "h.ts",
       with(Sources(2), {"-map", "0:v", "-map", "1:a", "-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-c:a", "mp2",
                         "-program", "program_num=1:st=0:st=1", "-program", "program_num=2:st=2:st=3", "-f", "mpegts"}),
       {{"(PID 256 @ Prog# 1)", "v:0", MEDIATYPE_Video}, {"(PID 257 @ Prog# 1)", "a:0", MEDIATYPE_Audio},
        {"(PID 258 @ Prog# 2)", "v:1", MEDIATYPE_Video}, {"(PID 259 @ Prog# 2)", "a:1", MEDIATYPE_Audio}}},
      {"ts mpeg2 ac3", "d.ts",
       with(Sources(2, true, "720x576"), {"-c:v", "mpeg2video", "-b:v", "4000k", "-c:a", "ac3", "-f", "mpegts"}),
       {{"(PID 256 @ Prog# 1)", "v:0", MEDIATYPE_Video}, {"(PID 257 @ Prog# 1)", "a:0", MEDIATYPE_Audio}}},
      {"ts h264 aac", "e.ts",
       with(Sources(2), {"-c:v", "libx264", "-g", "25", "-preset", "veryfast", "-c:a", "aac", "-f", "mpegts"}),
       {{"(PID 256 @ Prog# 1)", "v:0", MEDIATYPE_Video}, {"(PID 257 @ Prog# 1)", "a:0", MEDIATYPE_Audio}}},
      {"m2ts", "f.m2ts",
       with(Sources(2), {"-c:v", "libx264", "-g", "25", "-preset", "veryfast", "-c:a", "ac3", "-f", "mpegts",
                         "-mpegts_m2ts_mode", "1"}),
       {{"H264 (PID 4113 @ Prog# 1)", "v:0", MEDIATYPE_Video}, {"AC3 (PID 4352 @ Prog# 1)", "a:0", MEDIATYPE_Audio}}},
  };
}

// The picture size or the sample rate and channels of a connected type; false when the type
// carries none of the formats the pins build.
bool TypeFields(const CMediaType& mt, int* a, int* b) {
  const GUID& f = *mt.FormatType();
  const BYTE* p = mt.Format();
  const ULONG n = mt.FormatLength();
  const BITMAPINFOHEADER* bmi = nullptr;
  if ((f == FORMAT_MPEG2Video || f == FORMAT_VideoInfo2) && n >= sizeof(VIDEOINFOHEADER2))
    bmi = &reinterpret_cast<const VIDEOINFOHEADER2*>(p)->bmiHeader;
  else if ((f == FORMAT_MPEGVideo || f == FORMAT_VideoInfo) && n >= sizeof(VIDEOINFOHEADER))
    bmi = &reinterpret_cast<const VIDEOINFOHEADER*>(p)->bmiHeader;
  if (bmi) {
    *a = bmi->biWidth;
    *b = std::abs(bmi->biHeight);
    return true;
  }
  if (f == FORMAT_WaveFormatEx && n >= sizeof(WAVEFORMATEX)) {
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(p);
    *a = int(w->nSamplesPerSec);
    *b = w->nChannels;
    return true;
  }
  return false;
}

// Payload and times of every pin against ffmpeg and ffprobe.
void CheckPins(const Playback& play, const FileRow& row, const std::string& path) {
  const int64_t base = play.BaseTime();
  std::string names;
  for (const OutputPin& o : play.outputs) names += Narrow(o.name) + "; ";
  SCOPED_TRACE("pins: " + names);
  ASSERT_GE(play.outputs.size(), row.pins.size()) << row.label;
  for (const PinRow& pin : row.pins) {
    const OutputPin* found = nullptr;
    for (const OutputPin& o : play.outputs)
      if (Narrow(o.name).find(pin.name) != std::string::npos) found = &o;
    ASSERT_NE(found, nullptr) << row.label << ": no pin named like " << pin.name;
    EXPECT_EQ(*found->type.Type(), pin.major) << row.label << " " << pin.name;
    if (pin.offered) {
      // The program stream's pins offer their PES copies after the elementary types.
      const std::vector<CMediaType> offered = Offered(*found);
      EXPECT_EQ(offered.size(), pin.offered) << pin.name;
      if (pin.major == MEDIATYPE_Video && offered.size() == 2) {
        EXPECT_EQ(*offered[0].Type(), MEDIATYPE_Video);
        EXPECT_EQ(*offered[1].Type(), MEDIATYPE_MPEG2_PES);
        EXPECT_EQ(*offered[1].Subtype(), *offered[0].Subtype());
      }
    }
    // The type's fields are ffprobe's.
    const std::vector<Fields> probed = zandu_test::probe_streams(path, {"-select_streams", pin.selector});
    int a = 0, b = 0;
    if (!probed.empty() && TypeFields(found->type, &a, &b)) {
      const Fields& st = probed.front();
      if (pin.major == MEDIATYPE_Video) {
        EXPECT_EQ(a, std::stoi(st.at("width"))) << pin.name;
        EXPECT_EQ(b, std::stoi(st.at("height"))) << pin.name;
      } else {
        EXPECT_EQ(a, std::stoi(st.at("sample_rate"))) << pin.name;
        EXPECT_EQ(b, std::stoi(st.at("channels"))) << pin.name;
      }
    } else {
      ADD_FAILURE() << pin.name << ": no fields to compare";
    }
    std::optional<std::vector<uint8_t>> expected;
    if (pin.s16be) {
      const auto r = zandu_test::ffmpeg({"-i", path, "-map", "0:" + pin.selector, "-f", "s16be", "-"});
      if (r.ok()) expected = std::vector<uint8_t>(r.out.begin(), r.out.end());
    } else {
      expected = zandu_test::copy_stream_data(path, "0:" + pin.selector);
    }
    ASSERT_TRUE(expected.has_value()) << row.label;
    const std::vector<uint8_t> got = Payload(found->sink);
    EXPECT_EQ(got.size(), expected->size()) << row.label << " " << pin.name;
    EXPECT_TRUE(got == *expected) << row.label << " " << pin.name << ": payload differs";
    if (!row.timed) continue;
    // Every timed sample starts at one of ffprobe's packet times on the program's time line
    // (the "Base time" at 0); a unit that starts before the base is stamped 0.
    const std::vector<Fields> packets = zandu_test::probe_packets(path, pin.selector);
    ASSERT_FALSE(packets.empty());
    std::set<int64_t> times;
    for (const Fields& p : packets)
      if (p.count("pts") && p.at("pts") != "N/A") times.insert(std::stoll(p.at("pts")) * 1000 / 9 - base);
    int checked = 0, off = 0;
    for (const Record& r : Samples(found->sink)) {
      if (r.time_result != S_OK && r.time_result != VFW_S_NO_STOP_TIME) continue;
      auto it = times.lower_bound(r.start - 1);
      const bool early = r.start == 0 && !times.empty() && *times.begin() <= 0;
      if (!early && (it == times.end() || *it > r.start + 1)) {
        if (off < 3) ADD_FAILURE() << pin.name << " sample at " << r.start << " is no packet time";
        ++off;
      }
      ++checked;
    }
    EXPECT_GT(checked, 0) << row.label << " " << pin.name;
    EXPECT_EQ(off, 0) << row.label << " " << pin.name << ": sample times off ffprobe's";
  }
}

TEST_F(PlaybackTest, ContainersPayloadTimesNamesAndTypes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const FileRow& row : ContainerRows()) {
    SCOPED_TRACE(row.label);
    const std::string path = Make(row.file, row.args);
    if (path.empty()) {
      ADD_FAILURE() << "ffmpeg could not make " << row.label;
      continue;
    }
    Playback play(path);
    ASSERT_EQ(play.connect, S_OK) << row.label;
    ASSERT_EQ(play.RunToEnd(), EC_COMPLETE) << row.label;
    CheckPins(play, row, path);
  }
}

TEST_F(PlaybackTest, ElementaryStreamsThroughBothFilters) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Row {
    std::string label, file;
    std::vector<std::string> args;
    GUID major;
  };
  const std::vector<Row> rows = {
      {"m2v", "a.m2v", {"-c:v", "mpeg2video", "-f", "mpeg2video"}, MEDIATYPE_Video},
      {"h264", "b.h264", {"-c:v", "libx264", "-preset", "veryfast", "-f", "h264"}, MEDIATYPE_Video},
      {"m4v", "c.m4v", {"-c:v", "mpeg4", "-f", "m4v"}, MEDIATYPE_Video},
      {"h263", "g.h263", {"-c:v", "h263", "-f", "h263"}, MEDIATYPE_Video},
      {"mp2", "d.mp2", {"-c:a", "mp2", "-f", "mp2"}, MEDIATYPE_Audio},
      {"ac3", "e.ac3", {"-c:a", "ac3", "-f", "ac3"}, MEDIATYPE_Audio},
      {"adts", "f.aac", {"-c:a", "aac", "-f", "adts"}, MEDIATYPE_Audio},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> args = Sources(2, row.major == MEDIATYPE_Audio);
    if (row.major == MEDIATYPE_Audio) args.insert(args.end(), {"-map", "1:a"});
    args.insert(args.end(), row.args.begin(), row.args.end());
    const std::string path = Make(row.file, args);
    ASSERT_FALSE(path.empty());
    Playback play(path);
    ASSERT_EQ(play.connect, S_OK);
    // Audio goes through the stream parser, video through the demultiplexer.
    CLSID clsid{};
    Ref<IPersist> persist;
    play.demux->QueryInterface(IID_IPersist, persist.out());
    persist->GetClassID(&clsid);
    EXPECT_EQ(clsid, row.major == MEDIATYPE_Audio ? DMX::CLSID_ZanduStreamParser : CLSID_ZanduMpegDemultiplexer);
    ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
    ASSERT_EQ(play.outputs.size(), 1u);
    EXPECT_EQ(*play.outputs[0].type.Type(), row.major);
    EXPECT_TRUE(Payload(play.outputs[0].sink) == zandu_test::read_file(path)) << "payload differs";
  }
}

// A transport stream of 204-byte packets (16 parity bytes after each), first checked with ffprobe.
TEST_F(PlaybackTest, TransportStreamOf204BytePackets) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  std::vector<std::string> args = Sources(2);
  args.insert(args.end(), {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"});
  const std::string ts = Make("a.ts", args);
  ASSERT_FALSE(ts.empty());
  const std::vector<uint8_t> packets = zandu_test::read_file(ts);
  std::vector<uint8_t> wide;
  for (size_t at = 0; at + 188 <= packets.size(); at += 188) {
    wide.insert(wide.end(), packets.begin() + long(at), packets.begin() + long(at + 188));
    wide.insert(wide.end(), 16, 0xFF);
  }
  const std::string path = dir_.file("b.ts");
  ASSERT_TRUE(zandu_test::write_file(path, wide));
  ASSERT_EQ(zandu_test::probe_streams(path).size(), 2u) << "ffprobe does not read the 204-byte stream";
  Playback play(path);
  ASSERT_EQ(play.connect, S_OK);
  ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
  FileRow row{"204-byte ts", "b.ts", {}, {{"(PID 256 @ Prog# 1)", "v:0", MEDIATYPE_Video}, {"(PID 257 @ Prog# 1)", "a:0", MEDIATYPE_Audio}}};
  CheckPins(play, row, path);
}

// A hand-built PVA file (MPEG-2 video in PVA packets, MP2 in PES packets), first checked with
// ffprobe: the video pin's payload is ffmpeg's stream copy, the audio pin's the MP2 frames.
TEST_F(PlaybackTest, HandBuiltPva) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  std::vector<std::string> va = Sources(2);
  va.insert(va.end(), {"-map", "0:v", "-c:v", "mpeg2video", "-g", "12", "-f", "mpeg2video"});
  std::vector<std::string> aa = Sources(2);
  aa.insert(aa.end(), {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"});
  const std::string m2v = Make("p.m2v", va), mp2 = Make("p.mp2", aa);
  ASSERT_FALSE(m2v.empty() || mp2.empty());
  const std::vector<uint8_t> v = zandu_test::read_file(m2v), a = zandu_test::read_file(mp2);
  spl_ps_test::Bytes pva;
  uint8_t counter[2] = {};
  size_t vi = 0, ai = 0;
  for (int k = 0; vi < v.size() || ai < a.size(); ++k) {
    if (vi < v.size()) {
      const spl_ps_test::Bytes chunk(v.begin() + long(vi), v.begin() + long(std::min(vi + 3000, v.size())));
      spl_ps_test::Pva(pva, 1, counter[0]++, chunk, k % 2 == 0 ? 90000 + k * 3600 : -1);
      vi += chunk.size();
    }
    if (ai < a.size() && k % 2 == 0) {
      const spl_ps_test::Bytes frames(a.begin() + long(ai), a.begin() + long(std::min(ai + 1152, a.size())));
      spl_ps_test::Bytes pes;
      spl_ps_test::Pes(pes, 0xC0, frames, 90000 + k * 3600);
      spl_ps_test::Pva(pva, 2, counter[1]++, pes);
      ai += frames.size();
    }
  }
  const std::string path = dir_.file("h.pva");
  ASSERT_TRUE(zandu_test::write_file(path, pva));
  ASSERT_EQ(zandu_test::probe_streams(path).size(), 2u) << "ffprobe does not read the PVA file";
  Playback play(path);
  ASSERT_EQ(play.connect, S_OK);
  ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
  ASSERT_EQ(play.outputs.size(), 2u);
  for (const OutputPin& o : play.outputs) {
    const bool video = *o.type.Type() == MEDIATYPE_Video;
    const auto copy = zandu_test::copy_stream_data(path, video ? "0:v:0" : "0:a:0");
    ASSERT_TRUE(copy.has_value());
    const std::vector<uint8_t> got = Payload(o.sink);
    EXPECT_EQ(got.size(), copy->size()) << Narrow(o.name);
    EXPECT_TRUE(got == *copy) << Narrow(o.name) << ": payload differs";
  }
}

// A DVD subpicture unit of w x h pixels of one colour (`colour` 0 to 3): the unit's size and
// control offset, the two fields' run-length lines (each a fill to the end of the line), a
// control sequence showing it (palette, contrast, area, field offsets, start) and one hiding it.
spl_ps_test::Bytes SubpictureUnit(int w, int h, uint8_t colour) {
  const uint16_t top = 4, bottom = uint16_t(top + 2 * ((h + 1) / 2));
  const uint16_t control = uint16_t(4 + 2 * h), hide = uint16_t(control + 4 + 22);
  const int x0 = 100, y0 = 400, x1 = x0 + w - 1, y1 = y0 + h - 1;
  spl_ps_test::Bytes unit;
  spl_ps_test::Append(unit, {0, 0, uint8_t(control >> 8), uint8_t(control)});
  for (int i = 0; i < h; ++i) spl_ps_test::Append(unit, {0x00, uint8_t(colour & 3)});
  spl_ps_test::Append(unit, {0, 0, uint8_t(hide >> 8), uint8_t(hide), 0x03, 0x32, 0x10, 0x04, 0xFF, 0xF0, 0x05,
                             uint8_t(x0 >> 4), uint8_t((x0 & 15) << 4 | x1 >> 8), uint8_t(x1), uint8_t(y0 >> 4),
                             uint8_t((y0 & 15) << 4 | y1 >> 8), uint8_t(y1), 0x06, uint8_t(top >> 8), uint8_t(top),
                             uint8_t(bottom >> 8), uint8_t(bottom), 0x01, 0xFF});
  spl_ps_test::Append(unit, {0, 100, uint8_t(hide >> 8), uint8_t(hide), 0x02, 0xFF});
  unit[0] = uint8_t(unit.size() >> 8);
  unit[1] = uint8_t(unit.size());
  return unit;
}

// Interlaced MPEG-2 with AC-3 and a DVD subpicture stream as ffmpeg writes a VOB (the peer
// cannot make bitmap subtitles from text: it copies hand-built subpicture units from a program
// stream of private stream 1 packets, the body of a VobSub file), "Subpicture support" on: the
// video and audio pins as the other files, the subpicture pin by its name and ffprobe's packet
// sizes, its payload ffmpeg's stream copy, its times ffprobe's.
TEST_F(PlaybackTest, VobWithSubpictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  spl_ps_test::Bytes sub;
  const struct {
    int w, h;
    double at;
  } units[] = {{64, 20, 0.4}, {200, 40, 1.0}, {32, 6, 1.6}};
  for (size_t i = 0; i < std::size(units); ++i) {
    spl_ps_test::Bytes payload = {0x20};
    const spl_ps_test::Bytes unit = SubpictureUnit(units[i].w, units[i].h, uint8_t(i + 1));
    payload.insert(payload.end(), unit.begin(), unit.end());
    spl_ps_test::Pack(sub);
    spl_ps_test::Pes(sub, 0xBD, payload, int64_t(units[i].at * 90000));
  }
  const std::string sub_path = dir_.file("s.sub");
  ASSERT_TRUE(zandu_test::write_file(sub_path, sub));
  std::vector<std::string> args = Sources(2, true, "720x576");
  args.insert(args.end(), {"-f", "mpeg", "-i", sub_path, "-map", "0:v", "-map", "1:a", "-map", "2:s", "-t", "2", "-c:v",
                           "mpeg2video", "-flags", "+ilme+ildct", "-b:v", "4000k", "-c:a", "ac3", "-c:s", "copy", "-f", "vob"});
  const std::string path = Make("s.vob", args);
  ASSERT_FALSE(path.empty());
  const std::vector<Fields> probed = zandu_test::probe_packets(path, "s:0");
  ASSERT_EQ(probed.size(), std::size(units)) << "ffprobe does not find the subpictures";

  Playback play(path, &CLSID_ZanduMpegDemultiplexer, [](IBaseFilter* f) {
    Ref<IModuleConfig> c;
    f->QueryInterface(IID_IModuleConfig, c.out());
    VARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    EXPECT_EQ(c->SetValue(&PARAM_SUBPICTURE, &v), S_OK);
    EXPECT_EQ(c->ApplyPending(0), S_OK);
  });
  ASSERT_EQ(play.connect, S_OK);
  ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
  FileRow row{"vob dvdsub", "s.vob", {},
              {{"Video (ID 224 @ Prog# ", "v:0", MEDIATYPE_Video}, {"AC3 (ID 189/128 @ Prog# ", "a:0", MEDIATYPE_Audio}}};
  CheckPins(play, row, path);
  const OutputPin* pin = play.Find("Subpicture (ID 189/32 @ Prog# 0)");
  ASSERT_NE(pin, nullptr) << "no subpicture pin";
  const std::vector<Record> samples = Samples(pin->sink);
  std::vector<size_t> sizes, expected;
  for (const Record& r : samples) sizes.push_back(r.bytes.size());
  for (const Fields& p : probed) expected.push_back(std::stoul(p.at("size")));
  EXPECT_EQ(sizes, expected) << "subpicture packet sizes";
  EXPECT_TRUE(Payload(pin->sink) == zandu_test::copy_stream_data(path, "0:s:0")) << "subpicture payload differs";
  const int64_t base = play.BaseTime();
  ASSERT_EQ(samples.size(), probed.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_TRUE(samples[i].time_result == S_OK || samples[i].time_result == VFW_S_NO_STOP_TIME) << i;
    EXPECT_NEAR(double(samples[i].start), double(std::stoll(probed[i].at("pts")) * 1000 / 9 - base), 1.0) << i;
  }
}

// The hand-built VC-1 stream, first checked with ffprobe, as an elementary stream and in a
// transport stream (stream type 0xEA, one PES packet a frame with its display time, a PCR
// before each): the payload is ffmpeg's stream copy, the type carries ffprobe's picture size,
// and the sample times are ffprobe's (the elementary stream's at its frame rate, in display
// order).
TEST_F(PlaybackTest, HandBuiltVc1) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const vc1_test::Vc1Stream made = vc1_test::MakeVc1Stream(45, 7, 300, 4000);
  const std::string es = dir_.file("v.vc1");
  ASSERT_TRUE(zandu_test::write_file(es, made.bytes));
  const std::vector<Fields> frames = zandu_test::probe_packets(es, "v:0", {"-f", "vc1"});
  ASSERT_EQ(frames.size(), made.pictures.size()) << "ffprobe does not read the VC-1 stream";
  {
    SCOPED_TRACE("elementary");
    Playback play(es);
    ASSERT_EQ(play.connect, S_OK);
    ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
    ASSERT_EQ(play.outputs.size(), 1u);
    EXPECT_EQ(*play.outputs[0].type.Type(), MEDIATYPE_Video);
    int width = 0, height = 0;
    ASSERT_TRUE(TypeFields(play.outputs[0].type, &width, &height));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_TRUE(Payload(play.outputs[0].sink) == made.bytes) << "payload differs";
    // Presentation times at ffprobe's frame rate in display order (each B frame before the P
    // frame coded ahead of it); the sequence layer and the entry point take the first frame's.
    const Fields stream = zandu_test::probe_streams(es, {"-f", "vc1"}).at(0);
    ASSERT_EQ(stream.at("r_frame_rate"), "25/1");
    std::vector<int64_t> expected = {0, 0};
    for (size_t i = 0; i < frames.size(); ++i) expected.push_back(int64_t(vc1_test::DisplaySlot(int(i))) * 400000);
    std::vector<int64_t> times;
    for (const Record& r : Samples(play.outputs[0].sink))
      if (r.time_result == S_OK || r.time_result == VFW_S_NO_STOP_TIME) times.push_back(r.start);
    ASSERT_FALSE(times.empty());
    for (int64_t& t : times) t -= times.front();
    EXPECT_EQ(times, expected);
  }
  const std::vector<uint8_t> ts = vc1_test::Vc1Transport(made);
  const std::string path = dir_.file("v.ts");
  ASSERT_TRUE(zandu_test::write_file(path, ts));
  const std::vector<Fields> streams = zandu_test::probe_streams(path);
  ASSERT_EQ(streams.size(), 1u) << "ffprobe does not read the VC-1 transport stream";
  ASSERT_EQ(streams[0].at("codec_name"), "vc1");
  SCOPED_TRACE("transport");
  Playback play(path);
  ASSERT_EQ(play.connect, S_OK);
  ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
  FileRow row{"vc1 ts", "v.ts", {}, {{"(PID 4113 @ Prog# 1)", "v:0", MEDIATYPE_Video}}};
  CheckPins(play, row, path);
}

// Starts of the formats the data parser refuses, and the elementary streams each filter refuses.
TEST_F(PlaybackTest, RefusedInputs) {
  const struct {
    const char* label;
    std::vector<uint8_t> start;
  } foreign[] = {
      {"RIFF", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'}},
      {"EBML", {0x1A, 0x45, 0xDF, 0xA3, 0x93, 0x42, 0x82, 0x88, 'm', 'a', 't', 'r', 'o', 's', 'k', 'a'}},
      {"ASF", {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}},
      {"moov first", {0, 0, 0, 0x6C, 'm', 'o', 'o', 'v', 0, 0, 0, 0x6C, 'm', 'v', 'h', 'd'}},
      {"OggS", {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"MXF", {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00}},
  };
  for (const auto& f : foreign) {
    SCOPED_TRACE(f.label);
    // The start, then MPEG-looking bytes: the start alone decides.
    std::vector<uint8_t> bytes = f.start;
    for (int i = 0; i < 2000; ++i) bytes.insert(bytes.end(), {0x47, 0x40, 0x11, 0x10});
    const std::string path = dir_.file("refused.bin");
    ASSERT_TRUE(zandu_test::write_file(path, bytes));
    for (const CLSID* c : {&CLSID_ZanduMpegDemultiplexer, &DMX::CLSID_ZanduStreamParser}) {
      Playback play(path, c);
      EXPECT_EQ(play.connect, HRESULT(0x80040265));
    }
  }
  ZANDU_REQUIRE_PEER("ffmpeg");
  std::vector<std::string> audio = Sources(1);
  audio.insert(audio.end(), {"-map", "1:a", "-c:a", "mp2", "-f", "mp2"});
  const std::string mp2 = Make("a.mp2", audio);
  std::vector<std::string> ps = Sources(1);
  ps.insert(ps.end(), {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"});
  const std::string vob = Make("b.vob", ps);
  std::vector<std::string> video = Sources(1, false);
  video.insert(video.end(), {"-c:v", "mpeg2video", "-f", "mpeg2video"});
  const std::string m2v = Make("c.m2v", video);
  ASSERT_FALSE(mp2.empty() || vob.empty() || m2v.empty());
  EXPECT_TRUE(FAILED(Playback(mp2, &CLSID_ZanduMpegDemultiplexer).connect));
  EXPECT_EQ(Playback(mp2, &DMX::CLSID_ZanduStreamParser).connect, S_OK);
  EXPECT_TRUE(FAILED(Playback(vob, &DMX::CLSID_ZanduStreamParser).connect));
  EXPECT_TRUE(FAILED(Playback(m2v, &DMX::CLSID_ZanduStreamParser).connect));
}

}  // namespace
}  // namespace mpgdmx_graph
