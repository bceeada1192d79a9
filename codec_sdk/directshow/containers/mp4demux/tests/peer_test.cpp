// ffmpeg-made files through the async file source, the filter and a recording sink per pin:
// samples against ffprobe's packets (sizes, times, key flags) and ffmpeg's stream copies.
#include <algorithm>
#include <cstring>

#include "co64_copy.h"
#include "mp4demux_fixture.h"

namespace mp4demux_test {
namespace {

using zandu_test::Fields;

class PeerTest : public RegistryTest {
 protected:
  // Both programs are needed: ffmpeg makes the files and the reference copies, ffprobe lists the
  // packets. A skip here keeps the test body from running.
  void SetUp() override {
    RegistryTest::SetUp();
    if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
      GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  }
  // ffmpeg takes its output path last, so it is appended to the arguments. A failed run is
  // recorded but does not stop the test; the path is returned either way.
  std::string Make(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = dir_.file(name);
    std::vector<std::string> a = args;
    a.push_back(path);
    const auto r = zandu_test::ffmpeg(a);
    EXPECT_TRUE(r.ok()) << r.err;
    return path;
  }
};

// Two seconds at 25 frames a second. The B-frames make decoding order differ from presentation
// order, so start times do not simply rise, and a key frame at least every 12 pictures gives
// several of them per file. Callers add the container format; Make adds the path.
const std::vector<std::string> kAvcAac = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi",
                                          "-i", "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libx264",
                                          "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k"};

// Every pin's samples against ffprobe's packets of its stream: sizes, key flags, times within
// 100 ns after one constant shift (the edit list), bytes against ffmpeg's copy of the stream.
void CheckAgainstPeer(const std::string& file, DemuxGraph& g, const std::vector<std::string>& selectors) {
  // Sink k is compared with selector k, so selectors must be listed in the order of the filter's
  // output pins.
  ASSERT_EQ(g.sinks.size(), selectors.size());
  for (size_t k = 0; k < selectors.size(); ++k) {
    SCOPED_TRACE(selectors[k]);
    const std::vector<Record> got = Samples(g.sinks[k]);
    const std::vector<Fields> packets = zandu_test::probe_packets(file, selectors[k]);
    ASSERT_EQ(got.size(), packets.size());
    const std::vector<Fields> streams = zandu_test::probe_streams(file, {"-select_streams", selectors[k]});
    ASSERT_EQ(streams.size(), 1u);
    const std::string tb = streams[0].at("time_base");
    // The time base is a fraction of a second such as "1/12800". With it a pts of 512 becomes 512
    // x 1e7 / 12800 = 400000 units.
    const double num = std::stod(tb.substr(0, tb.find('/'))), den = std::stod(tb.substr(tb.find('/') + 1));
    auto ticks = [&](const std::string& v) { return double(std::stoll(v)) * 1e7 * num / den; };
    std::vector<BYTE> all;
    double shift = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const Fields& p = packets[i];
      EXPECT_EQ(got[i].bytes.size(), std::stoul(p.at("size"))) << i;
      const bool key = p.at("flags").find('K') != std::string::npos;
      EXPECT_EQ((got[i].flags & AM_SAMPLE_SPLICEPOINT) != 0, key) << i;
      const double pts = ticks(p.at("pts")), dur = ticks(p.at("duration"));
      // The first sample fixes the shift, and the later ones must keep to it. A drift or a single
      // misplaced sample therefore still fails, while an offset common to the whole stream does
      // not.
      if (i == 0) shift = double(got[i].start) - pts;
      // The shift comes from a start time that is already a whole number of units, so the bounds
      // here and on the stop time leave room for rounding.
      EXPECT_NEAR(double(got[i].start) - shift, pts, 1.0) << i;
      // (The last packet's duration is cut by the edit list.)
      if (i + 1 < got.size()) {
        EXPECT_NEAR(double(got[i].stop) - shift, pts + dur, 2.0) << i;
      }
      // Samples are joined in delivery order, which is also the order of the packets in ffmpeg's
      // copy.
      all.insert(all.end(), got[i].bytes.begin(), got[i].bytes.end());
    }
    const auto copy = zandu_test::copy_stream_data(file, selectors[k]);
    ASSERT_TRUE(copy.has_value());
    // Equal sizes would not reveal a read from the wrong offset; comparing the contents does.
    EXPECT_TRUE(all == *copy);
  }
}

// The format blocks' fields against ffprobe's streams: picture size, channels, rate, the
// audio configuration as extradata.
void CheckFormats(const std::string& file, DemuxGraph& g) {
  const std::vector<Fields> v = zandu_test::probe_streams(file, {"-select_streams", "v:0"});
  const std::vector<Fields> a = zandu_test::probe_streams(file, {"-select_streams", "a:0"});
  ASSERT_EQ(v.size(), 1u);
  ASSERT_EQ(a.size(), 1u);
  // Takes output 0 as the video and output 1 as the audio, so it suits only files with one track
  // of each kind.
  const CMediaType& vt = g.demux->Output(0)->Type();
  const BITMAPINFOHEADER* bih = nullptr;
  // Both format blocks hold a BITMAPINFOHEADER, but at different places. For another format type
  // the pointer stays null, and the assertion below stops the test before it is used.
  if (*vt.FormatType() == FORMAT_MPEG2Video) bih = &reinterpret_cast<const MPEG2VIDEOINFO*>(vt.Format())->hdr.bmiHeader;
  if (*vt.FormatType() == FORMAT_VideoInfo2) bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(vt.Format())->bmiHeader;
  ASSERT_NE(bih, nullptr);
  EXPECT_EQ(bih->biWidth, std::stol(v[0].at("width")));
  EXPECT_EQ(bih->biHeight, std::stol(v[0].at("height")));
  const CMediaType& at = g.demux->Output(1)->Type();
  ASSERT_EQ(*at.FormatType(), FORMAT_WaveFormatEx);
  const auto* w = reinterpret_cast<const WAVEFORMATEX*>(at.Format());
  EXPECT_EQ(w->nSamplesPerSec, std::stoul(a[0].at("sample_rate")));
  // (ffmpeg's MP3 sample entries say two channels whatever the stream holds; the block carries
  // the sample entry's count.)
  if (w->wFormatTag == 0xFF) {
    EXPECT_EQ(w->nChannels, std::stoul(a[0].at("channels")));
    // The stream's index in the whole file is asked for here, not its position among the audio
    // streams.
    const std::vector<uint8_t> extradata = zandu_test::probe_extradata(file, std::stoul(a[0].at("index")));
    // The configuration follows the WAVEFORMATEX directly and runs to the end of the format block,
    // so a missing or extra byte at the tail fails as well.
    EXPECT_EQ(std::vector<uint8_t>(at.Format() + sizeof(WAVEFORMATEX), at.Format() + at.FormatLength()), extradata);
  }
}

TEST_F(PeerTest, FilesOfFfmpegMatchItsPackets) {
  // `selectors` and `subtypes` both follow the order of the output pins.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> selectors;
    std::vector<GUID> subtypes;
  };
  std::vector<std::string> faststart = kAvcAac;
  // With faststart the index ('moov') comes before the media data; without it ffmpeg writes the
  // index at the end. The first two rows thus cover both layouts with the same streams.
  faststart.insert(faststart.end(), {"-movflags", "+faststart", "-f", "mp4"});
  std::vector<std::string> atEnd = kAvcAac;
  atEnd.insert(atEnd.end(), {"-f", "mp4"});
  const std::vector<Row> rows = {
      {"end.mp4", atEnd, {"v:0", "a:0"}, {MEDIASUBTYPE_AVC1, FourCCGuid(0xFF)}},
      {"fast.mp4", faststart, {"v:0", "a:0"}, {MEDIASUBTYPE_AVC1, FourCCGuid(0xFF)}},
      {"mpeg4_mp3.mp4",
       {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "2",
        "-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "mp4"},
       {"v:0", "a:0"},
       {FourCCGuid(MakeFourCC('m', 'p', '4', 'v')), FourCCGuid(0x50)}},
      {"mpeg4_mp3.mov",
       {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "2",
        "-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "mov"},
       {"v:0", "a:0"},
       {FourCCGuid(MakeFourCC('m', 'p', '4', 'v')), FourCCGuid(0x50)}},
      {"h263.3gp",
       {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=15", "-f", "lavfi", "-i", "sine=sample_rate=16000", "-t", "2",
        "-c:v", "h263", "-c:a", "aac", "-b:a", "24k", "-f", "3gp"},
       {"v:0", "a:0"},
       {FourCCGuid(MakeFourCC('h', '2', '6', '3')), FourCCGuid(0xFF)}},
      {"ipod.m4v",
       {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "2",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "ipod"},
       {"v:0", "a:0"},
       {MEDIASUBTYPE_AVC1, FourCCGuid(0xFF)}},
      {"psp.mp4",
       {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "psp"},
       {"v:0", "a:0"},
       {MEDIASUBTYPE_AVC1, FourCCGuid(0xFF)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = Make(row.name, row.args);
    DemuxGraph g(file);
    ASSERT_EQ(g.connect, S_OK);
    // The input pin, one video output and one audio output.
    ASSERT_EQ(g.demux->GetPinCount(), 3);
    for (size_t i = 0; i < row.subtypes.size(); ++i)
      EXPECT_EQ(*g.demux->Output(i)->Type().Subtype(), row.subtypes[i]);
    CheckFormats(file, g);
    ASSERT_TRUE(g.RunToEnd());
    CheckAgainstPeer(file, g, row.selectors);
  }
  // A copy with 64-bit chunk offsets delivers the same packets.
  const std::string source = dir_.file("end.mp4"), copy = dir_.file("co64.mp4");
  // end.mp4 is left in the test's directory by the first row above, so this part depends on the
  // loop having run.
  ASSERT_TRUE(zandu_test::write_file(copy, mp4_test::WithCo64(zandu_test::read_file(source))));
  DemuxGraph g(copy);
  ASSERT_EQ(g.connect, S_OK);
  ASSERT_TRUE(g.RunToEnd());
  CheckAgainstPeer(copy, g, {"v:0", "a:0"});
}

// Tracks the library describes but that get no pin (MPEG-2 and Motion JPEG video in 'mp4v'
// entries) are passed over; a file with nothing else refuses the connection with E_NOTIMPL and
// keeps only its input pin. Entries the library does not know (AC-3, in MP4 and QuickTime files)
// are left out and the other tracks delivered; files without a video or sound track (text) fail
// its parse, and so the connection.
TEST_F(PeerTest, OnlyUnsupportedTracksRefuseTheConnection) {
  const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-t", "1"};
  const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "1"};
  // Inputs come first and output options last, as ffmpeg requires. It applies an option to the
  // file named next, so in a joined list an earlier "-t 1" limits the following input and the last
  // one limits the output.
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> a;
    for (auto& p : parts) a.insert(a.end(), p.begin(), p.end());
    return a;
  };
  const std::string srt = dir_.file("text.srt");
  const std::string cue = "1\n00:00:00,000 --> 00:00:01,000\na\n\n";
  ASSERT_TRUE(zandu_test::write_file(srt, std::vector<uint8_t>(cue.begin(), cue.end())));
  // The value equals S_FALSE, which no row expects as a result, so it can mark the rows where the
  // exact error code does not matter.
  constexpr HRESULT kRefused = 1;  // any failure
  struct Row {
    const char* name;
    std::vector<std::string> args;
    HRESULT connect;
    std::vector<std::string> selectors;  // the streams that get a pin
  };
  // Selectors count the streams of the file, not the pins: in avc_mpeg2.mp4 the H.264 track is the
  // second video stream, "v:1", yet it is delivered by the first output pin.
  const std::vector<Row> rows = {
      {"mpeg2.mp4", join({video, {"-c:v", "mpeg2video", "-f", "mp4"}}), E_NOTIMPL, {}},
      {"mpeg2_mjpeg.mp4",
       join({video, video, {"-map", "0", "-map", "1", "-c:v:0", "mpeg2video", "-c:v:1", "mjpeg", "-f", "mp4"}}),
       E_NOTIMPL, {}},
      {"avc_mpeg2.mp4",
       join({video, video, {"-map", "0", "-map", "1", "-c:v:0", "mpeg2video", "-c:v:1", "libx264", "-pix_fmt", "yuv420p",
                            "-f", "mp4"}}),
       S_OK, {"v:1"}},
      {"ac3.mp4", join({video, sound, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-f", "mp4"}}), S_OK,
       {"v:0"}},
      {"mpeg4_ac3.mov", join({video, sound, {"-c:v", "mpeg4", "-c:a", "ac3", "-f", "mov"}}), S_OK, {"v:0"}},
      {"ac3.mov", join({sound, {"-c:a", "ac3", "-f", "mov"}}), E_NOTIMPL, {}},
      {"text.mp4", {"-i", srt, "-c:s", "mov_text", "-f", "mp4"}, kRefused, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = Make(row.name, row.args);
    DemuxGraph g(file);
    if (row.connect == kRefused) {
      EXPECT_TRUE(FAILED(g.connect));
    } else {
      EXPECT_EQ(g.connect, row.connect);
    }
    // One input pin plus one output for each selector, so a refused file is left with exactly one
    // pin.
    EXPECT_EQ(g.demux->GetPinCount(), int(1 + row.selectors.size()));
    if (FAILED(g.connect)) {
      IPin* peer = nullptr;
      // A refusal must leave the input pin fully unconnected, not holding on to the source's pin.
      EXPECT_EQ(g.demux->GetPin(0)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
      if (peer) peer->Release();
      continue;
    }
    ASSERT_TRUE(g.RunToEnd());
    CheckAgainstPeer(file, g, row.selectors);
  }
}

// The same file is tried twice, first with the type of its first box altered and then as it was
// made, so nothing else can explain the different outcomes.
TEST_F(PeerTest, FirstBoxDecidesTheConnection) {
  const std::string good = Make("a.mp4", [] {
    std::vector<std::string> a = kAvcAac;
    a.insert(a.end(), {"-f", "mp4"});
    return a;
  }());
  std::vector<uint8_t> bytes = zandu_test::read_file(good);
  ASSERT_GT(bytes.size(), 8u);
  // A box starts with a 32-bit size followed by its four-character type, so bytes 4 to 7 are the
  // type. The size and everything after the type stay as they were.
  std::memcpy(bytes.data() + 4, "moof", 4);
  const std::string bad = dir_.file("moof.mp4");
  zandu_test::write_file(bad, bytes);
  DemuxGraph refused(bad);
  EXPECT_TRUE(FAILED(refused.connect));
  EXPECT_EQ(refused.demux->GetPinCount(), 1);

  DemuxGraph g(good);
  ASSERT_EQ(g.connect, S_OK);
  ASSERT_EQ(g.demux->GetPinCount(), 3);
  PIN_INFO info{};
  g.demux->GetPin(1)->QueryPinInfo(&info);
  EXPECT_EQ(std::u16string(info.achName), u"Video Output 0");
  // QueryPinInfo adds a reference to the filter it reports, which has to be released after each
  // call.
  if (info.pFilter) info.pFilter->Release();
  g.demux->GetPin(2)->QueryPinInfo(&info);
  EXPECT_EQ(std::u16string(info.achName), u"Audio Output 0");
  if (info.pFilter) info.pFilter->Release();
  // Disconnecting the input removes the output pins.
  IPin* peer = nullptr;
  g.demux->GetPin(0)->ConnectedTo(&peer);
  ASSERT_NE(peer, nullptr);
  // Disconnect breaks only the end it is given, so it is called for the source's pin and for the
  // filter's input.
  g.graph->Disconnect(peer);
  g.graph->Disconnect(g.demux->GetPin(0));
  peer->Release();
  // The sinks leave the graph but stay in g.sinks, so the destructor still releases the fixture's
  // references to them.
  for (RecordingSink* s : g.sinks) g.graph->RemoveFilter(s);
  EXPECT_EQ(g.demux->GetPinCount(), 1);
}

}  // namespace
}  // namespace mp4demux_test

namespace mp4demux_test {
namespace {

// The NAL units of an Annex B stream, start codes of three or four bytes removed.
std::vector<std::vector<BYTE>> NalUnits(const std::vector<BYTE>& b) {
  std::vector<std::vector<BYTE>> units;
  std::vector<size_t> starts;
  // Written as i + 3 <= size because size - 3 would wrap around for a stream shorter than three
  // bytes.
  for (size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      // Stores the position of the first byte after the start code; the step below then moves past
      // the code.
      starts.push_back(i + 3);
      i += 2;
    }
  for (size_t k = 0; k < starts.size(); ++k) {
    // A unit ends three bytes before the next unit's first byte; the last one runs to the end of
    // the stream.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : b.size();
    // A zero just before the three-byte code is the first byte of a four-byte one. For 00 00 00 01
    // 67 AA 00 00 00 01 68 the starts are 4 and 10; the end goes from 7 to 6, leaving 67 AA. A NAL
    // unit never ends in a zero byte, so no data is lost.
    if (k + 1 < starts.size() && end > starts[k] && b[end - 1] == 0) --end;
    units.emplace_back(b.begin() + long(starts[k]), b.begin() + long(end));
  }
  return units;
}

// SetValue only stages the value; ApplyPending puts it into effect. If staging fails, its error is
// returned and nothing is applied.
HRESULT SetAndApply(IModuleConfig* config, const GUID& id, LONG value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  HRESULT hr = config->SetValue(&id, &v);
  if (FAILED(hr)) return hr;
  return config->ApplyPending(0);
}

TEST_F(PeerTest, AnnexBAndAdtsFormsMatchFfmpeg) {
  std::vector<std::string> args = kAvcAac;
  args.insert(args.end(), {"-f", "mp4"});
  const std::string file = Make("forms.mp4", args);
  DemuxGraph g(file);
  ASSERT_EQ(g.connect, S_OK);
  IModuleConfig* config = nullptr;
  ASSERT_EQ(g.demux->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
  // The sinks are already connected at this point, so both settings are changed on a connected but
  // stopped graph.
  ASSERT_EQ(SetAndApply(config, MP4DMX_Adts, 1), S_OK);
  ASSERT_EQ(SetAndApply(config, MP4DMX_AnnexB, 1), S_OK);
  config->Release();
  // The connected video pin was reconnected in start-code form.
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(g.demux->GetPin(1)->ConnectionMediaType(&mt), S_OK);
  const GUID h264 = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
  EXPECT_EQ(mt.subtype, h264);
  // ConnectionMediaType returns a copy whose format block belongs to the caller.
  FreeMediaType(mt);
  ASSERT_TRUE(g.RunToEnd());

  std::vector<BYTE> video, audio;
  const std::vector<Record> vs = Samples(g.sinks[0]), as = Samples(g.sinks[1]);
  for (const Record& r : vs) video.insert(video.end(), r.bytes.begin(), r.bytes.end());
  for (const Record& r : as) audio.insert(audio.end(), r.bytes.begin(), r.bytes.end());
  // Every key frame comes after its own configuration sample (start-code SPS and PPS).
  for (size_t i = 1; i < vs.size(); ++i)
    if (vs[i].flags & AM_SAMPLE_SPLICEPOINT && vs[i].bytes.size() > 5 && (vs[i].bytes[4] & 0x1F) != 7) {
      // After a four-byte start code, byte 4 is the NAL unit header and its low five bits are the
      // type: 0x67 & 0x1F is 7, a sequence parameter set. A key sample that does not begin with
      // one must directly follow a sample that does.
      ASSERT_GE(vs[i - 1].bytes.size(), 5u);
      EXPECT_EQ(vs[i - 1].bytes[4] & 0x1F, 7) << i;
    }

  const std::string annexb = dir_.file("v.h264"), adts = dir_.file("a.aac");
  // The bitstream filter turns length fields into start codes and inserts the parameter sets at
  // key frames, which gives the reference for the video pin's output.
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", file, "-map", "0:v:0", "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                                  annexb})
                  .ok());
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", file, "-map", "0:a:0", "-c:a", "copy", "-f", "adts", adts}).ok());
  // The same units; ffmpeg places the parameter sets after an SEI of the access unit, the
  // filter sends them as a sample of their own before it: SEI units are compared apart.
  auto split = [](const std::vector<std::vector<BYTE>>& units, bool sei) {
    std::vector<std::vector<BYTE>> out;
    // Type 6 is SEI. Units are kept when being SEI equals the flag, so two calls divide the stream
    // into two groups, each in its original order. Empty units are passed over because they have
    // no header byte.
    for (const auto& u : units)
      if (!u.empty() && ((u[0] & 0x1F) == 6) == sei) out.push_back(u);
    return out;
  };
  const auto ours = NalUnits(video), theirs = NalUnits(zandu_test::read_file(annexb));
  // Two empty lists would compare as equal, so this makes sure that units were really found.
  EXPECT_GT(ours.size(), vs.size() / 2);
  EXPECT_TRUE(split(ours, false) == split(theirs, false));
  EXPECT_TRUE(split(ours, true) == split(theirs, true));
  // The whole streams are compared, so the ADTS header in front of each frame has to match
  // ffmpeg's to the bit.
  EXPECT_TRUE(audio == zandu_test::read_file(adts));
}

}  // namespace
}  // namespace mp4demux_test

namespace mp4demux_test {
namespace {

TEST_F(PeerTest, OneFailureGivesOneErrorAndOneEndOfStream) {
  std::vector<std::string> args = kAvcAac;
  args.insert(args.end(), {"-f", "mp4"});
  const std::string file = Make("bad.mp4", args);
  uint64_t offset = 0;
  {
    // This first graph serves only to look up where the first video sample lies in the file. The
    // scope closes it before the damaged copy is made and opened.
    DemuxGraph g(file);
    ASSERT_EQ(g.connect, S_OK);
    DmuxSampleIndex& index = g.demux->Parser().Index();
    for (size_t i = 0; i < index.Size(); ++i)
      if (index.At(i).handler == MP4Demux::FourCC("vide")) {
        offset = index.At(i).offset;
        break;
      }
  }
  // The first picture's first length field passes the sample: in start-code form that fails.
  std::vector<uint8_t> bytes = zandu_test::read_file(file);
  ASSERT_LT(offset + 4, bytes.size());
  // The field then reads 0xFFFFFFFF, about 4 GB, far beyond the end of any sample here. The index
  // is untouched, so the file still connects.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = 0xFF;
  const std::string bad = dir_.file("bad2.mp4");
  zandu_test::write_file(bad, bytes);
  DemuxGraph g(bad);
  ASSERT_EQ(g.connect, S_OK);
  IModuleConfig* config = nullptr;
  g.demux->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config));
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = 1;
  config->SetValue(&MP4DMX_AnnexB, &v);
  // Start-code form has to be in effect before the graph runs, since only the conversion reads the
  // length fields.
  ASSERT_EQ(config->ApplyPending(0), S_OK);
  config->Release();
  // Despite the failure, the end of the stream must reach both sinks; otherwise the wait runs out
  // and this fails.
  ASSERT_TRUE(g.RunToEnd());
  IMediaEvent* events = nullptr;
  g.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  // Events are read until none arrives for 200 ms, and only aborts are counted. Other events, such
  // as completion, may come in between.
  int aborts = 0;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (events->GetEvent(&code, &p1, &p2, 200) == S_OK) aborts += code == EC_ERRORABORT;
  events->Release();
  EXPECT_EQ(aborts, 1);
  for (RecordingSink* s : g.sinks) {
    size_t ends = 0;
    for (const Record& r : s->Records()) ends += r.kind == Record::kEndOfStream;
    // Holds for the audio sink as well as the video sink, though only the video data is damaged:
    // neither may miss its end of stream or get a second one.
    EXPECT_EQ(ends, 1u);
  }
}

}  // namespace
}  // namespace mp4demux_test
