// One row per file kind and compatibility mode: brands and minor version, where the movie box
// stands, track ids, and that every sample is where the chunk offsets say (the AAC copy equals
// its input, the pictures decode); then the other codecs, and the move of large media data.
#include "mux_fixture.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterModes : public RegistryTest {};

struct ModeRow {
  const char* name;
  std::map<const GUID*, int> params;
  bool withAudio;
  const char* major;
  const char* minor;
  const char* compatible;
  bool movieFirst;
  std::vector<std::string> trackIds;  // video then audio
};

TEST_F(Mp4MuxFilterModes, BrandsMovieBoxAndTracksPerMode) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  const ModeRow rows[] = {
      {"plain", {}, true, "isom", "0", "isommp41", false, {"1", "2"}},
      {"3GPP", {{&MP4MUX_OutputFormat, 2}}, true, "3gp4", "0", "isom3gp5", false, {"1", "2"}},
      {"ISMA", {{&MP4MUX_IsmaCompatible, 1}}, true, "mmp4", "1", "mmp43gp5", true, {"201", "101"}},
      {"PSP", {{&MP4MUX_PspCompatible, 1}, {&MP4MUX_PspFormatVersion, 2}, {&MP4MUX_PspOwnerCode, 5}}, true, "MSNV",
       "131077", "MSNVmp42isom", false, {"1", "2"}},
      {"PSP default minor", {{&MP4MUX_PspCompatible, 1}}, true, "MSNV", "16779142", "MSNVmp42isom", false, {"1", "2"}},
      {"iPod, one input", {{&MP4MUX_IpodCompatible, 1}}, false, "M4V ", "1", "M4V mp42isom", true, {"1"}},
      {"iPod, two inputs", {{&MP4MUX_IpodCompatible, 1}}, true, "mp42", "1", "M4V mp42isom", true, {"1", "2"}},
  };
  for (const ModeRow& row : rows) {
    SCOPED_TRACE(row.name);
    zandu_test::TempDir dir;
    const std::string out = dir.file("out.mp4");
    std::vector<Input> inputs = {H264Input(s)};
    if (row.withAudio) inputs.push_back(AacInput(s));
    ASSERT_EQ(MuxFile(inputs, out, row.params), EC_COMPLETE);
    const auto format = zandu_test::probe_format(out);
    EXPECT_EQ(Field(format, "TAG:major_brand"), row.major);
    EXPECT_EQ(Field(format, "TAG:minor_version"), row.minor);
    EXPECT_EQ(Field(format, "TAG:compatible_brands"), row.compatible);
    const auto top = TopBoxes(out);
    ASSERT_GE(top.size(), 3u);
    const size_t ftyp = size_t(std::find(top.begin(), top.end(), "ftyp") - top.begin());
    ASSERT_LT(ftyp, top.size());
    if (row.movieFirst) EXPECT_EQ(top[ftyp + 1], "moov");
    else EXPECT_EQ(top.back(), "moov");
    const auto streams = zandu_test::probe_streams(out);
    std::vector<std::string> ids;
    for (const auto& st : streams)
      if (Field(st, "codec_type") == "video" || Field(st, "codec_type") == "audio") ids.push_back(Field(st, "id"));
    std::vector<std::string> want;
    for (const std::string& id : row.trackIds) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", std::stoi(id));
      want.push_back(hex);
    }
    EXPECT_EQ(ids, want);
    EXPECT_EQ(zandu_test::probe_packets(out, "v:0").size(), AccessUnits(s.h264).size());
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    // mediainfo sees the container and its tracks (and the systems tracks of ISMA files);
    // AtomicParsley walks the boxes with nothing to complain of beside its summary.
    if (zandu_test::peer_available("mediainfo")) {
      std::vector<std::string> kinds;
      for (const auto& t : zandu_test::mediainfo_formats(out)) kinds.push_back(t.kind + ":" + t.format);
      std::vector<std::string> want = {"General:MPEG-4", "Video:AVC"};
      if (row.withAudio) want.push_back("Audio:AAC LC");
      kinds.resize(std::min(kinds.size(), want.size()));
      EXPECT_EQ(kinds, want);
    }
    if (zandu_test::peer_available("AtomicParsley")) {
      std::vector<std::string> lines;
      EXPECT_FALSE(zandu_test::atomicparsley_tree(out, &lines).empty());
      for (const std::string& w : lines)
        EXPECT_TRUE(w.rfind("---", 0) == 0 || w.rfind("Total ", 0) == 0 || w.rfind("Media data:", 0) == 0 ||
                    w.rfind("AtomicParsley version", 0) == 0 || w.find("denotes a 64-bit atom length") != std::string::npos ||
                    w.find("Atom uuid=") != std::string::npos)  // extended types: boxes, not complaints
            << w;
    }
    if (row.withAudio) {
      const std::string adts = dir.file("copy.aac");
      ASSERT_TRUE(zandu_test::ffmpeg({"-i", out, "-map", "0:a:0", "-c", "copy", "-f", "adts", adts}).ok());
      EXPECT_TRUE(zandu_test::read_file(adts) == s.aacAdts);
    }
  }
}

bool Contains(const Bytes& file, const std::string& text) {
  Bytes utf16;
  for (char c : text) {
    utf16.push_back(0);
    utf16.push_back(uint8_t(c));
  }
  return std::search(file.begin(), file.end(), utf16.begin(), utf16.end()) != file.end();
}

// The PSP title: the output file name parameter, else the writer's file base name; and the
// progress of the first sound stream.
TEST_F(Mp4MuxFilterModes, PspTitleAndProgress) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  zandu_test::TempDir dir;
  const std::string out = dir.file("holiday_clip.mp4");
  LONGLONG progress = 0;
  ASSERT_EQ(MuxFile({H264Input(s), AacInput(s)}, out, {{&MP4MUX_PspCompatible, 1}}, &progress), EC_COMPLETE);
  EXPECT_TRUE(Contains(zandu_test::read_file(out), "holiday_clip"));
  // The AAC frames' durations: 1024 samples each at 48 kHz.
  EXPECT_NEAR(double(progress), double(s.aac.frames.size()) * 1024 / 48000 * 1e7, 1e5);
  {
    MuxGraph g;
    g.Set(MP4MUX_PspCompatible, 1);
    VARIANT name{};
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"Named by the host");
    ASSERT_TRUE(SUCCEEDED(g.mux->Params()->SetValue(&MP4MUX_OutputFileName, &name)));
    VariantClear(&name);
    ASSERT_EQ(g.mux->Params()->ApplyPending(0), S_OK);
    const std::vector<Input> inputs = {H264Input(s), AacInput(s)};
    for (const Input& in : inputs) ASSERT_EQ(g.AddInput(in.type), S_OK);
    const std::string named = dir.file("named.mp4");
    ASSERT_EQ(g.ToFileWriter(named), S_OK);
    ASSERT_EQ(g.Run(inputs), EC_COMPLETE);
    EXPECT_TRUE(Contains(zandu_test::read_file(named), "Named by the host"));
    EXPECT_EQ(g.mux->settings.llMuxerCurrentTime, 0);  // Stop set it back
  }
}

// The move of the media data behind a movie box placed before it, on a stream in memory.
TEST(Mp4MuxFilterMove, MediaDataMovesBehindTheMovieBox) {
  struct Row {
    uint64_t media, box, block;
  };
  const Row rows[] = {{6u << 20, 40000, 1u << 20}, {6u << 20, 1536u << 10, 2u << 20}, {3u << 20, 40000, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.box);
    IStream* raw = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    raw->AddRef();
    mp4muxf::CMP4IStream stream(raw);  // takes one reference
    Bytes head(32, 0xAA), media(row.media), box(row.box);
    for (size_t i = 0; i < media.size(); ++i) media[i] = uint8_t(i * 2654435761u >> 13);
    for (size_t i = 0; i < box.size(); ++i) box[i] = uint8_t(i * 7 + 1);
    ASSERT_EQ(stream.Write(head.data(), ULONG(head.size())), S_OK);
    ASSERT_EQ(stream.Write(media.data(), ULONG(media.size())), S_OK);
    uint64_t block = 99;
    ASSERT_EQ(mp4muxf::InsertIntoStream(stream, box.data(), uint32_t(box.size()), head.size(), head.size() + media.size(),
                                        &block),
              S_OK);
    EXPECT_EQ(block, row.block);
    Bytes want = head;
    want.insert(want.end(), box.begin(), box.end());
    want.insert(want.end(), media.begin(), media.end());
    Bytes got(want.size() + 16, 0);
    ASSERT_EQ(stream.Seek(0), S_OK);
    ULONG read = 0;
    raw->Read(got.data(), ULONG(got.size()), &read);
    got.resize(read);
    EXPECT_TRUE(got == want);
    raw->Release();
  }
}

// Lossless noise pictures make more than 5 MiB of media data: the iPod file (movie box moved
// through the two buffers) has every packet of the plain file, byte for byte.
TEST_F(Mp4MuxFilterModes, LargeMediaDataMovedKeepsEveryPacket) {
  MP4MUXF_NEED_PEERS();
  zandu_test::TempDir dir;
  const Bytes noise = FfmpegMake(dir, "noise.h264", {"-f", "lavfi", "-i", "nullsrc=size=320x240:rate=25,geq=random(1)*255:128:128",
                                                     "-t", "3", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", "-f", "h264"});
  ASSERT_GT(noise.size(), size_t(6) << 20);
  Input in;
  in.type = H264Type(GUID{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}},
                     ParameterSets(noise), 320, 240, 400000);
  in.items = Samples(AccessUnits(noise), 0);
  const std::string plain = dir.file("plain.mp4"), ipod = dir.file("ipod.mp4");
  ASSERT_EQ(MuxFile({in}, plain), EC_COMPLETE);
  ASSERT_EQ(MuxFile({in}, ipod, {{&MP4MUX_IpodCompatible, 1}}), EC_COMPLETE);
  EXPECT_EQ(TopBoxes(ipod)[1], "moov");
  auto hashes = [](const std::string& f) {
    std::vector<std::string> out;
    for (const auto& p : zandu_test::probe_packets(f, "v:0", {"-show_data_hash", "md5"})) out.push_back(Field(p, "data_hash"));
    return out;
  };
  const auto a = hashes(plain), b = hashes(ipod);
  EXPECT_EQ(a.size(), AccessUnits(noise).size());
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace mp4muxf_test
