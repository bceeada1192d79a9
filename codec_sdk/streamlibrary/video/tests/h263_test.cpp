// H.263 picture headers: hand-built plain and PLUSPTYPE headers, and h263/h263p streams that
// ffmpeg writes against ffprobe's sizes and picture types, through both processors.
#include <gtest/gtest.h>

#include <vector>

#include "spl_test/bits.h"
#include "spl/h263.h"
#include "spl_test/feed.h"
#include "zandu_test/peers.h"

namespace {

using namespace SPL_H263;
using spl_video_test::Bits;
using Bytes = std::vector<uint8_t>;

Bytes Plain(uint32_t format, uint32_t inter) {
  Bits b;
  b.u(22, 0x20).u(8, 7).u(1, 1).u(1, 0).u(3, 0).u(3, format).u(1, inter).u(4, 0).u(5, 10).u(1, 0).u(8, 0);
  return b.get();
}

// PLUSPTYPE with UFEP 1, a custom format of the given indications and, optionally, a custom
// picture clock.
Bytes Plus(uint32_t ufep, uint32_t widthInd, uint32_t heightInd, bool clock = false, uint32_t code = 0,
           uint32_t divisor = 0) {
  // Format 7 in the basic header announces the extended type fields.
  Bits b;
  b.u(22, 0x20).u(8, 7).u(1, 1).u(1, 0).u(3, 0).u(3, 7).u(3, ufep);
  // The optional part is written only for ufep 1. Its source format 6 means a custom size, and the
  // clock bit must agree with the clock fields written further down.
  if (ufep == 1) b.u(3, 6).u(1, clock).u(10, 0).u(1, 1).u(3, 0);
  // The mandatory part follows in both cases; its type 1 marks an inter picture, which the tests
  // expect as pictureType 2.
  b.u(3, 1).u(3, 0).u(2, 0).u(1, 1).u(1, 0);
  if (ufep == 1) {
    b.u(4, 1).u(9, widthInd).u(1, 1).u(9, heightInd);
    if (clock) b.u(1, code).u(7, divisor);
  }
  b.u(5, 10).u(16, 0);
  return b.get();
}

TEST(H263Picture, Headers) {
  H263HdrPicture h;
  Bytes b = Plain(2, 0);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.GetWidth(), 176);
  EXPECT_EQ(h.GetHeight(), 144);
  EXPECT_EQ(h.pictureType, 1u);
  EXPECT_EQ(h.GetFrameDuration(), 333666u);
  // Format 6 is refused in a plain header, although the extended header uses the same number for a
  // custom size.
  b = Plain(6, 0);
  EXPECT_FALSE(h.Parse(b.data(), uint32_t(b.size())));
  // Width is (159 + 1) * 4 = 640, while height has no added one: 90 * 4 = 360.
  b = Plus(1, 159, 90);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.GetWidth(), 640);
  EXPECT_EQ(h.GetHeight(), 360);
  EXPECT_EQ(h.pictureType, 2u);
  // The copy must carry the validity and the raw indication as well as the computed size.
  H263HdrPicture c;
  c.Assign(h);
  EXPECT_TRUE(c.IsValid());
  EXPECT_EQ(c.GetWidth(), 640);
  EXPECT_EQ(c.pictureWidthIndication, 159);
  // 288 needs the ninth bit of the height field; 288 * 4 = 1152.
  b = Plus(1, 159, 288);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.GetHeight(), 1152);
  // A header with ufep 0 carries no size, yet it parses. The zeros also show that the 1152 of the
  // previous parse is gone.
  b = Plus(0, 0, 0);
  ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(h.GetWidth(), 0);
  EXPECT_EQ(h.GetHeight(), 0);
  // The first row is 30 pictures per second, 10000000 / 30 = 333333. A divisor of 0 gives the
  // duration of a header without a custom clock.
  struct Row {
    uint32_t code, divisor, duration;
  } rows[] = {{0, 60, 333333}, {1, 60, 344827}, {0, 0, 333666}};
  for (const Row& r : rows) {
    b = Plus(1, 10, 10, true, r.code, r.divisor);
    ASSERT_TRUE(h.Parse(b.data(), uint32_t(b.size())));
    EXPECT_EQ(h.GetFrameDuration(), r.duration) << r.code << " " << r.divisor;
  }
  // b still holds the last row's header, and its first 0 to 7 bytes must not be enough.
  for (uint32_t n = 0; n < 8; ++n) EXPECT_FALSE(h.Parse(b.data(), n)) << n;
}

// Equality includes the position, so two runs match only if they place each picture at the same
// input offset.
struct Pic {
  int64_t position;
  int32_t width, height;
  uint32_t type;
  bool operator==(const Pic& o) const {
    return position == o.position && width == o.width && height == o.height && type == o.type;
  }
};

// Copies the values out during the notification, so the list does not depend on how long the event
// or its header lives.
struct Recorder : SPL::BaseNotify {
  explicit Recorder(H263Stream& s) : stream(s) { s.Subscribe(this); }
  void Notify(SPL::StreamStateHelper*) override {
    auto* e = dynamic_cast<const SPL::BaseEventParser<H263HdrPicture>*>(stream.GetEvent());
    pics.push_back({e->GetPosition(), e->header->GetWidth(), e->header->GetHeight(), e->header->pictureType});
  }
  H263Stream& stream;
  std::vector<Pic> pics;
};

TEST(H263Peer, SizesAndTypesEqualFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Case {
    const char* codec;
    const char* size;
    std::vector<std::string> extra;
  } cases[] = {{"h263", "176x144", {}}, {"h263", "352x288", {"-g", "7"}}, {"h263p", "640x360", {"-umv", "1"}},
               {"h263p", "200x120", {"-aiv", "1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.size);
    zandu_test::TempDir dir;
    const std::string file = dir.file("a.h263");
    std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=size=") + c.size + ":rate=25",
                                     "-frames:v", "60", "-c:v", c.codec, "-q:v", "2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"-f", "h263", file});
    auto r = zandu_test::ffmpeg(args);
    ASSERT_TRUE(r.ok()) << r.err;
    const auto bytes = zandu_test::read_file(file);
    H263ParserProcessor plain;
    Recorder rec(plain.GetStream());
    spl_test::FeedLikeDataParser(plain, bytes.data(), bytes.size());
    const auto frames = zandu_test::probe_frames(file);
    const auto streams = zandu_test::probe_streams(file);
    ASSERT_FALSE(streams.empty());
    // This has to stop the test on a mismatch, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(rec.pics.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(std::to_string(rec.pics[i].width), streams[0].at("width"));
      EXPECT_EQ(std::to_string(rec.pics[i].height), streams[0].at("height"));
      EXPECT_EQ(std::string(1, " IP"[rec.pics[i].type]), frames[i].at("pict_type")) << i;
    }
    // The in-place processor is held against the first processor's list, which was just checked
    // against ffprobe. Fixed seeds make a failing split repeatable.
    for (uint32_t seed : {1u, 2u}) {
      H263ParserProcessorInPlace inplace;
      Recorder in(inplace.GetStream());
      spl_test::FeedInChunks(inplace, bytes.data(), bytes.size(), spl_test::Chunking(bytes.size(), seed, 3000));
      EXPECT_TRUE(in.pics == rec.pics) << seed;
    }
  }
}

}  // namespace
