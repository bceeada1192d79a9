// The sample index lookups, the engine over a file in memory (time seeks, frame types) and
// the engine settings file.
#include <cstring>
#include <fstream>

#include "demuxer.h"
#include "dmux_harness.h"

namespace {

using namespace dmux_test;

// Builds one index record with keyOffset equal to offset, so it counts as its own sync sample
// until a test changes that. The one-based number gives both zero-based indices: number 2 yields
// decodeIndex and presentIndex 1.
DmuxRecord Rec(uint32_t track, uint32_t handler, uint64_t offset, uint32_t size, double start, double duration,
               uint32_t number) {
  DmuxRecord r;
  r.trackId = track;
  r.handler = handler;
  r.offset = r.keyOffset = offset;
  r.size = size;
  r.start = start;
  r.duration = duration;
  r.end = start + duration;
  r.sampleNumber = number;
  r.decodeIndex = r.presentIndex = number - 1;
  return r;
}

// Three records drive the lookups: track 1 holds bytes 0 to 119 and 100 to 149, track 2 holds
// bytes 150 to 159 with no duration. The cursor checks build on each other, so their order
// matters.
TEST(SampleIndex, TimeWindowsOverlapsAndCursor) {
  DmuxSampleIndex ix;
  ix.Assign({Rec(1, kDmuxVide, 0, 120, 1.0, 0.04, 1), Rec(1, kDmuxVide, 100, 50, 1.04, 0.04, 2),
             Rec(2, kDmuxOdsm, 150, 10, 0.5, 0.0, 1)});
  ix.Finalise();
  // The first record ends at 0 + 120, past the second's offset 100, hence the overlap. The second
  // ends at 150, exactly where the third begins, which is none.
  EXPECT_EQ(ix.At(0).overlap, 1);
  EXPECT_EQ(ix.At(1).overlap, 0);
  // A video sample's window lies a sixth of its duration earlier.
  struct Case {
    // With a duration of 0.04 the shift is 0.00667 s, so the windows open at about 0.99333 and
    // 1.03333. The times tested lie just on either side of those limits. Track 2's sample has no
    // duration, yet it is still found at 0.999 and no longer at 1.0.
    uint32_t track;
    double t;
    size_t found;
  } cases[] = {{1, 0.9934, 0}, {1, 0.9932, DmuxSampleIndex::npos}, {1, 1.0333, 0}, {1, 1.0334, 1},
               {2, 0.5, 2},    {2, 0.999, 2},                     {2, 1.0, DmuxSampleIndex::npos}};
  for (const auto& c : cases) EXPECT_EQ(ix.FindSampleByTime(c.track, c.t, 0), c.found) << c.t;
  // Cut to 32 bits this number would be 1 and would wrongly match the record found on the next
  // line.
  EXPECT_EQ(ix.FindSample(1, (uint64_t(1) << 32) + 1, 0), DmuxSampleIndex::npos);
  EXPECT_EQ(ix.FindSample(1, 1, 0), 1u);
  ix.Rewind();
  // Next advances before it returns, so after Rewind the first record is passed over and has to be
  // read with Current.
  EXPECT_EQ(ix.Next(), &ix.At(1));
  EXPECT_EQ(ix.Next(), &ix.At(2));
  EXPECT_EQ(ix.Next(), nullptr);
  EXPECT_EQ(ix.Current(), nullptr);
  EXPECT_EQ(ix.Next(), nullptr);  // back onto the last record
  EXPECT_EQ(ix.Current(), &ix.At(2));
  uint64_t d = 7;
  // The cursor stands on the last record, at offset 150. Position 151 is already beyond it, so
  // there is an error and the distance is cleared from 7 to 0.
  EXPECT_EQ(ix.DistanceToNextSample(151, &d), -27);
  EXPECT_EQ(d, 0u);
  ix.Rewind();
  // From the first record the next sample begins at 100, which is 10 bytes after position 90.
  EXPECT_EQ(ix.DistanceToNextSample(90, &d), 0);
  EXPECT_EQ(d, 10u);
  // Mode 2 leaves the cursor on the governing sync sample.
  ix.At(1).keyOffset = 0;
  ix.SetCursor(2);
  // The result is still the sample asked for, record 1, while the cursor goes to record 0, whose
  // offset equals the changed keyOffset.
  EXPECT_EQ(ix.FindSample(1, 1, 2), 1u);
  EXPECT_EQ(ix.Cursor(), 0u);
  ix.SeekCursor(1, 2);
  EXPECT_EQ(ix.Cursor(), 1u);
  // Offset 100 lies in both overlapping records, and the time expected is the first one's, not
  // 1.04.
  EXPECT_DOUBLE_EQ(ix.GetTimeAtOffset(0), 1.0);
  EXPECT_DOUBLE_EQ(ix.GetTimeAtOffset(100), 1.0);
}

// The result is 1 for I, 2 for P, 3 for B and 0 when the type can't be read; raw receives the
// slice_type as coded.
TEST(FrameTypes, SliceAndPictureHeaders) {
  uint8_t raw = 0;
  // After the NAL header, 0x88 is the bits 1 0001000: Exp-Golomb 0 for first_mb, then 7.
  const uint8_t idr[] = {0, 0, 0, 3, 0x65, 0x88, 0x84};           // first_mb 0, slice_type 7 (I)
  const uint8_t b[] = {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 2, 0x01, 0x9E};  // AUD, then slice_type 1 (B)
  EXPECT_EQ(DmuxClassifyFrame(MP4FourCC("avc1"), idr, sizeof idr, &raw), 1);
  EXPECT_EQ(raw, 7);
  EXPECT_EQ(DmuxClassifyFrame(MP4FourCC("avc1"), b, sizeof b, &raw), 3);
  const uint8_t vop[] = {0, 0, 1, 0xB6, 0x40};  // vop_coding_type 1
  EXPECT_EQ(DmuxClassifyFrame(MP4FourCC("mp4v"), vop, sizeof vop, &raw), 2);
  // The length field promises nine bytes but only one follows, so no type is given.
  const uint8_t cut[] = {0, 0, 0, 9, 0x65};
  EXPECT_EQ(DmuxClassifyFrame(MP4FourCC("avc1"), cut, sizeof cut, &raw), 0);
}

// The engine over a file held in memory.
class MemoryReader final : public DmuxReader {
 public:
  explicit MemoryReader(std::vector<uint8_t> b) : bytes(std::move(b)) {}
  uint64_t GetSize() override { return bytes.size(); }
  int ReadAt(void* dst, uint32_t n, uint64_t at, uint32_t*) override {
    // The position is tested first so that the subtraction can't wrap. A read is all or nothing:
    // with 100 bytes held, 20 bytes at 90 give -30 and copy nothing.
    if (at > bytes.size() || n > bytes.size() - at) return -30;
    std::memcpy(dst, bytes.data() + at, n);
    return 0;
  }
  // Only records the request. ReadAt leaves position alone, so a test can see where the engine
  // last sought to.
  int SeekTo(uint64_t p) override {
    position = p;
    return 0;
  }
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
};

struct Collect : DmuxDeliverer {
  std::vector<std::pair<int64_t, uint32_t>> units;  // start time, size
  int Deliver(const uint8_t*, uint32_t size, int64_t start, int64_t, double, int flag, uint64_t) override {
    // A call with a nonzero flag is accepted but not counted, so each entry stands for one call
    // with flag 0.
    if (!flag) units.emplace_back(start, size);
    return 0;
  }
  bool IsActive() const override { return true; }
};

// Annex B parameter sets as length-prefixed units: three- and four-byte start codes, every
// length size; bytes without a leading start code or units too long for the field give none.
TEST(Engine, LengthPrefixedParameterSets) {
  using Bytes = std::vector<uint8_t>;
  const Bytes annexB = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0, 0, 1, 0x68, 0xCE};
  struct Row {
    Bytes in;
    uint32_t lengthSize;
    Bytes out;
  } rows[] = {
      {annexB, 4, {0, 0, 0, 4, 0x67, 0x42, 0x00, 0x1E, 0, 0, 0, 2, 0x68, 0xCE}},
      {annexB, 2, {0, 4, 0x67, 0x42, 0x00, 0x1E, 0, 2, 0x68, 0xCE}},
      {annexB, 1, {4, 0x67, 0x42, 0x00, 0x1E, 2, 0x68, 0xCE}},
      {annexB, 0, {}},
      {annexB, 5, {}},
      {Bytes{0x67, 0, 0, 1, 0x68}, 4, {}},
      {[] {
         // The payload is 300 - 3 = 297 bytes, more than the 255 a one-byte length can hold.
         Bytes b = {0, 0, 1, 0x67};
         b.resize(300, 0x11);
         return b;
       }(),
       1, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(DmuxLengthPrefixedUnits(r.in, r.lengthSize), r.out) << r.lengthSize;
}

TEST(Engine, TimeSeekRestartsAtTheSyncSampleAndStopsAtTheEnd) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string path = File("avc_aac.mp4");
  ASSERT_FALSE(path.empty());
  MemoryReader reader(zandu_test::read_file(path));
  CMP4Demuxer engine;
  DmuxEngineSettings settings;
  // Set before Parse, because the frame types are read from the index as soon as parsing is done.
  settings.detectFrameTypes = 1;
  ASSERT_EQ(engine.SetSettings(&settings), 0);
  ASSERT_EQ(engine.Init(), 0);
  ASSERT_EQ(engine.AssignReader(&reader), 0);
  ASSERT_EQ(engine.Parse(), 0);
  DmuxStreamDescription video;
  ASSERT_EQ(engine.GetStreamDescription(0, &video), 0);
  Collect got;
  ASSERT_EQ(engine.AttachDeliverer(video.trackId, &got), 0);
  // Frame types as ffprobe reads them, in decoding order.
  const auto packets = zandu_test::probe_frames(path, "v:0");
  std::vector<uint8_t> types;
  for (const auto& r : engine.Index().Records())
    if (r.trackId == video.trackId) types.push_back(r.frameType);
  ASSERT_EQ(types.size(), packets.size());
  EXPECT_EQ(types[0], 1);
  EXPECT_NE(std::count(types.begin(), types.end(), 3), 0);
  // From 1.0 s to 1.5 s: the sync sample before 1.0 s comes first, nothing at or after 1.5 s.
  ASSERT_EQ(engine.SeekByTime(10000000, 15000000, 1.0), 0);
  const auto& records = engine.Index().Records();
  const DmuxRecord& first = records[engine.Index().Cursor()];
  // A record whose keyOffset is its own offset is a sync sample, so decoding can begin here.
  EXPECT_EQ(first.keyOffset, first.offset);
  EXPECT_EQ(reader.position, first.offset);
  uint32_t consumed = 0;
  const uint64_t from = first.offset;
  // The block runs to the end of the file, so only the end time given to the seek can stop
  // delivery.
  ASSERT_EQ(engine.PushBlock(from, reader.bytes.data() + from, uint32_t(reader.bytes.size() - from), &consumed), 0);
  ASSERT_FALSE(got.units.empty());
  // Times count from the seek point in units of 100 ns, so samples between the sync sample and 1.0
  // s are negative.
  EXPECT_LT(got.units.front().first, 0);
  int64_t latest = INT64_MIN;
  for (auto& u : got.units) latest = std::max(latest, u.first);
  // The window is 5,000,000 units long, and one frame of 400,000 (40 ms) is allowed on top.
  EXPECT_LT(latest, 5000000 + 400000);
  EXPECT_LT(got.units.size(), 12u + 13u);
}

TEST(Engine, SettingsFile) {
  zandu_test::TempDir dir;
  CMP4Demuxer engine;
  struct Case {
    const char* text;
    int result;
  } cases[] = {
      {"SrcFileName = \"a b.mp4\"  # comment\nannexboutput = 1, ADTSHeaders = 2, Unknown = 5\nSeekTime = 1.5\nSeekPos = 8589934593\n"
       "UseFieldRate = 3 ; more\nDetectFramesTypes = 4\nDestFolder = out\n", 0},
      {"UseFieldRate 1\n", -28},
      {"UseFieldRate = one\n", -28},
      {"SeekPos = x\n", -28},
  };
  for (const auto& c : cases) {
    const std::string file = dir.file("settings.txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is loaded, and each case overwrites the one before.
    std::ofstream(file) << c.text;
    DmuxEngineSettings s;
    DmuxSettingsNames n;
    EXPECT_EQ(engine.LoadSettingsFile(file.c_str(), &s, &n), c.result) << c.text;
    if (c.result) continue;
    EXPECT_STREQ(n.srcFileName, "a b.mp4");
    EXPECT_STREQ(n.destFolder, "out");
    EXPECT_EQ(s.annexBOutput, 1u);
    EXPECT_EQ(s.adtsHeaders, 2u);
    EXPECT_EQ(s.useFieldRate, 3u);
    EXPECT_EQ(s.detectFrameTypes, 4u);
    EXPECT_FLOAT_EQ(n.seekTime, 1.5f);
    // 8589934593 is 2^33 + 1, which would come back as 1 if the value passed through 32 bits.
    EXPECT_EQ(n.seekPos, 8589934593LL);
  }
  DmuxEngineSettings s;
  DmuxSettingsNames n;
  EXPECT_EQ(engine.LoadSettingsFile(dir.file("missing.txt").c_str(), &s, &n), -28);
  // Blanks alone hold no bad syntax, so it is the size of 60,001 bytes that is refused.
  std::ofstream(dir.file("big.txt")) << std::string(60001, ' ');
  EXPECT_EQ(engine.LoadSettingsFile(dir.file("big.txt").c_str(), &s, &n), -28);
}

}  // namespace
