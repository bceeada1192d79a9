// MPEG-4 visual headers: hand-built layers, planes and GOVs, the consumer's gating of planes
// by their layer, and mpeg4 streams that ffmpeg writes (B-frames, quarter-pel, interlaced)
// against ffprobe's sizes and picture types, through both processors.
#include <gtest/gtest.h>

#include <vector>

#include "spl_test/bits.h"
#include "spl/mpeg4.h"
#include "spl_test/feed.h"
#include "zandu_test/peers.h"

namespace {

using namespace SPL_MPEG4;
using spl_video_test::Bits;
using Bytes = std::vector<uint8_t>;

// A rectangular layer: `resolution` ticks per second, 320x240, version 1 unless `verid`.
Bytes Vol(uint32_t resolution, bool marker = true, int verid = -1) {
  Bits b;
  b.bytes({0, 0, 1, 0x20}).u(1, 0).u(8, 1).u(1, verid >= 0);
  if (verid >= 0) b.u(4, uint32_t(verid)).u(3, 1);
  b.u(4, 1).u(1, 0).u(2, 0).u(1, 1).u(16, resolution).u(1, marker).u(1, 0);
  b.u(1, 1).u(13, 320).u(1, 1).u(13, 240).u(1, 1).u(1, 0).u(1, 1);
  b.u(1, 0);  // sprite_enable (a second bit follows for version 2: 0)
  if (verid > 1) b.u(1, 0);
  b.u(1, 0).u(1, 0);  // not_8_bit, quant_type
  if (verid > 1) b.u(1, 1);  // quarter_sample
  b.u(1, 1).u(1, 1).u(1, 0);  // complexity estimation off, resync off, not partitioned
  if (verid > 1) b.u(1, 0).u(1, 0);
  b.u(1, 0).trailing();
  return b.get();
}

Bytes Vop(uint32_t type, uint32_t bits, bool coded) {
  Bits b;
  b.bytes({0, 0, 1, 0xB6}).u(2, type).u(1, 0).u(1, 1).u(bits, 3).u(1, 1).u(1, coded);
  if (coded) b.u(1, 1).u(3, 2);
  b.u(8, 0x55).trailing();
  return b.get();
}

TEST(MPEG4Layer, TimeIncrementAndVersion) {
  struct Row {
    uint32_t resolution;
    uint32_t bits;
  } rows[] = {{30000, 15}, {1024, 10}, {25, 5}, {16, 4}, {1, 1}, {0, 10}};
  for (const Row& r : rows) {
    MPEG4HdrVidObjLayer l;
    const Bytes b = Vol(r.resolution);
    ASSERT_TRUE(l.Parse(b.data(), uint32_t(b.size()))) << r.resolution;
    EXPECT_EQ(l.timeIncrementBits, r.bits) << r.resolution;
    EXPECT_EQ(l.video_object_layer_width, 320);
    EXPECT_EQ(l.video_object_layer_height, 240);
  }
  MPEG4HdrVidObjLayer l;
  Bytes b = Vol(25, false);
  EXPECT_FALSE(l.Parse(b.data(), uint32_t(b.size())));
  // Version 2 from the visual object: sprite_enable takes two bits and quarter_sample exists.
  Bits vo;
  vo.bytes({0, 0, 1, 0xB5}).u(1, 1).u(4, 2).u(3, 1).u(4, 1).u(1, 0).trailing();
  const Bytes vob = vo.get();
  MPEG4HdrVisObjStart obj;
  ASSERT_TRUE(obj.Parse(vob.data(), uint32_t(vob.size())));
  EXPECT_EQ(obj.visual_object_verid, 2);
  b = Vol(25, true, -1);
  // Rebuild as version 2 without a layer identifier: the version comes from the object.
  Bits v2;
  v2.bytes({0, 0, 1, 0x20}).u(1, 0).u(8, 1).u(1, 0).u(4, 1).u(1, 0).u(2, 0).u(1, 1).u(16, 25).u(1, 1).u(1, 0);
  v2.u(1, 1).u(13, 320).u(1, 1).u(13, 240).u(1, 1).u(1, 0).u(1, 1).u(2, 0).u(1, 0).u(1, 0).u(1, 1);
  v2.u(1, 1).u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0).trailing();
  ASSERT_TRUE(l.Parse(v2.get().data(), uint32_t(v2.get().size()), &obj));
  EXPECT_EQ(l.video_object_layer_verid, 2);
  EXPECT_EQ(l.quarter_sample, 1);
  MPEG4HdrVidObjLayer c;
  c.Assign(l);
  EXPECT_TRUE(c.IsValid());
  EXPECT_EQ(c.quarter_sample, 1);
  EXPECT_EQ(c.timeIncrementBits, l.timeIncrementBits);
  // A visual object of type 3 reads no video signal fields.
  Bits t3;
  t3.bytes({0, 0, 1, 0xB5}).u(1, 0).u(4, 3).u(1, 1).u(3, 7).trailing();
  ASSERT_TRUE(obj.Parse(t3.get().data(), uint32_t(t3.get().size())));
  EXPECT_EQ(obj.visual_object_type, 3);
  EXPECT_EQ(obj.video_signal_type, 0);
}

TEST(MPEG4Plane, CodedAndNotCoded) {
  MPEG4HdrVidObjLayer l;
  const Bytes vb = Vol(25);
  ASSERT_TRUE(l.Parse(vb.data(), uint32_t(vb.size())));
  MPEG4HdrVidObjPlane p;
  Bytes b = Vop(1, 5, true);
  ASSERT_TRUE(p.ParseWithVOL(b.data(), uint32_t(b.size()), l));
  EXPECT_EQ(p.codingType, 1u);
  EXPECT_EQ(p.modulo_time_base, 0u);
  EXPECT_EQ(p.vop_time_increment, 3u);
  EXPECT_EQ(p.vop_rounding_type, 1);
  EXPECT_EQ(p.intra_dc_vlc_thr, 2);
  b = Vop(2, 5, false);
  ASSERT_TRUE(p.ParseWithVOL(b.data(), uint32_t(b.size()), l));
  EXPECT_EQ(p.vop_coded, 0);
  EXPECT_EQ(p.vop_rounding_type, -1);
  EXPECT_EQ(p.intra_dc_vlc_thr, -1);
  MPEG4HdrVidObjLayer none;
  EXPECT_FALSE(p.ParseWithVOL(b.data(), uint32_t(b.size()), none));
  ASSERT_TRUE(p.ParseCodingType(b.data(), uint32_t(b.size())));
  EXPECT_EQ(p.codingType, 2u);
  MPEG4HdrGOV g;
  Bits gov;
  gov.bytes({0, 0, 1, 0xB3}).u(5, 1).u(6, 2).u(1, 1).u(6, 3).u(1, 1).u(1, 0).trailing();
  ASSERT_TRUE(g.Parse(gov.get().data(), uint32_t(gov.get().size())));
  EXPECT_EQ(g.time_code_hours, 1);
  EXPECT_EQ(g.time_code_minutes, 2);
  EXPECT_EQ(g.time_code_seconds, 3);
  EXPECT_EQ(g.closed_gov, 1);
  Bits bad;
  bad.bytes({0, 0, 1, 0xB3}).u(5, 1).u(6, 2).u(1, 0).u(6, 3).u(1, 1).u(1, 0).trailing();
  EXPECT_FALSE(g.Parse(bad.get().data(), uint32_t(bad.get().size())));
}

TEST(MPEG4Consumer, PlanesNeedALayer) {
  const Bytes vol = Vol(25), vop = Vop(0, 5, true), damaged = Vol(25, false);
  const Bytes vo = {0, 0, 1, 0xB5, 0x09, 0x00};  // visual object, video, no signal type
  MPEG4ParserConsumer c;
  MPEG4Stream s;
  auto state = [&](const Bytes& b) -> int {
    SPL::BaseEvent* e = c.ParseAtSync(0, b.data(), uint32_t(b.size()));
    if (!e) return -1;
    SPL::ConsumeResult r;
    EXPECT_TRUE(s.OnEvent(e, &r));
    EXPECT_EQ(r.consumed, 1);
    return int(s.GetState());
  };
  EXPECT_EQ(state(vop), -1);
  EXPECT_EQ(state(vo), MPEG4_VIS_OBJ_START);
  EXPECT_EQ(state(vol), MPEG4_VID_OBJ_LAYER);
  EXPECT_EQ(state(vop), MPEG4_VID_OBJ_PLANE);
  EXPECT_EQ(state(damaged), -1);
  EXPECT_EQ(state(vop), MPEG4_VID_OBJ_PLANE);  // against the last good layer
}

struct Pic {
  uint32_t type;
  int64_t position;
  bool operator==(const Pic& o) const { return type == o.type && position == o.position; }
};

struct Recorder : SPL::BaseNotify {
  explicit Recorder(MPEG4Stream& s) : stream(s) { s.Subscribe(this); }
  void Notify(SPL::StreamStateHelper*) override {
    const SPL::BaseEvent* e = stream.GetEvent();
    if (auto* p = dynamic_cast<const SPL::BaseEventParser<MPEG4HdrVidObjPlane>*>(e))
      pics.push_back({p->header->codingType, e->GetPosition()});
    if (auto* l = dynamic_cast<const SPL::BaseEventParser<MPEG4HdrVidObjLayer>*>(e)) {
      width = l->header->video_object_layer_width;
      height = l->header->video_object_layer_height;
    }
  }
  MPEG4Stream& stream;
  std::vector<Pic> pics;
  int width = 0, height = 0;
};

// The longest layer: a grey-scale shape with three auxiliary components loads eight
// quantiser matrices, over 500 bytes. Both processors must see it whole, however the data
// was cut (the in-place one once parsed it from the first 160 bytes and dropped it).
TEST(MPEG4Layer, GreyScaleLayerWithEveryMatrixParsesInAnyChunking) {
  Bits b;
  b.bytes({0, 0, 1, 0x20}).u(1, 0).u(8, 1).u(1, 1).u(4, 2).u(3, 1).u(4, 1).u(1, 0);
  b.u(2, 3).u(4, 4);                       // grey-scale shape, extension 4: three components
  b.u(1, 1).u(16, 25).u(1, 1).u(1, 0);     // timing
  b.u(1, 0).u(1, 1).u(2, 0).u(1, 1);       // interlaced, obmc, sprite, sadct
  b.u(1, 0).u(1, 0).u(1, 0).u(1, 0);       // not_8_bit, grey quant update, composition
  b.u(1, 1);                               // quant_type
  for (int m = 0; m < 8; ++m) {
    b.u(1, 1);
    for (int i = 0; i < 64; ++i) b.u(8, uint32_t(8 + i));
  }
  b.u(1, 0).u(1, 1).u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0).trailing();
  Bytes data = b.get();
  ASSERT_GT(data.size(), 520u);
  MPEG4HdrVidObjLayer l;
  ASSERT_TRUE(l.Parse(data.data(), uint32_t(data.size())));
  EXPECT_EQ(l.resync_marker_disable, 1);
  for (int i = 0; i < 3; ++i) {
    const Bytes vop = Vop(0, 5, true);
    data.insert(data.end(), vop.begin(), vop.end());
    data.insert(data.end(), 300, 0x55);
  }
  for (uint32_t chunk : {1u, 97u, 200u, uint32_t(data.size())}) {
    MPEG4ParserProcessorInPlace inplace;
    Recorder r(inplace.GetStream());
    spl_test::FeedInChunks(inplace, data.data(), data.size(), spl_test::Chunking(data.size(), 0, chunk));
    EXPECT_EQ(r.width, 0) << chunk;  // a shaped layer has no size, but it is the layer now
    EXPECT_EQ(r.pics.size(), 3u) << chunk;
  }
  MPEG4ParserProcessor plain;
  Recorder r(plain.GetStream());
  spl_test::FeedLikeDataParser(plain, data.data(), data.size(), 8192, 1024, 2048);
  EXPECT_EQ(r.pics.size(), 3u);
}

TEST(MPEG4Peer, SizesAndTypesEqualFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::vector<std::vector<std::string>> cases = {
      {"-bf", "2"}, {"-bf", "1", "-flags", "+qpel"}, {"-bf", "2", "-flags", "+ildct+ilme"}, {"-bf", "0", "-g", "10"}};
  for (const auto& extra : cases) {
    SCOPED_TRACE(extra[1]);
    zandu_test::TempDir dir;
    const std::string file = dir.file("a.m4v");
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v", "60",
                                     "-c:v", "mpeg4", "-q:v", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-f", "m4v", file});
    auto r = zandu_test::ffmpeg(args);
    ASSERT_TRUE(r.ok()) << r.err;
    const auto bytes = zandu_test::read_file(file);
    MPEG4ParserProcessor plain;
    Recorder rec(plain.GetStream());
    spl_test::FeedLikeDataParser(plain, bytes.data(), bytes.size());
    const auto streams = zandu_test::probe_streams(file);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(std::to_string(rec.width), streams[0].at("width"));
    EXPECT_EQ(std::to_string(rec.height), streams[0].at("height"));
    // Display order: an anchor waits for the next anchor; B planes come out at once.
    std::vector<char> shown;
    int pending = -1;
    for (const Pic& p : rec.pics) {
      const char t = "IPBS"[p.type];
      if (t == 'B') {
        shown.push_back(t);
        continue;
      }
      if (pending >= 0) shown.push_back(char(pending));
      pending = t;
    }
    if (pending >= 0) shown.push_back(char(pending));
    const auto frames = zandu_test::probe_frames(file);
    ASSERT_EQ(shown.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(std::string(1, shown[i]), frames[i].at("pict_type")) << i;
    for (uint32_t seed : {1u, 2u}) {
      MPEG4ParserProcessorInPlace inplace;
      Recorder in(inplace.GetStream());
      spl_test::FeedInChunks(inplace, bytes.data(), bytes.size(), spl_test::Chunking(bytes.size(), seed, 4000));
      EXPECT_TRUE(in.pics == rec.pics) << seed;
    }
  }
}

}  // namespace

TEST(MPEG4Time, IncrementsUnwrapOverSeconds) {
  SPL_MPEG4::MPEG4TimeState s;
  s.Reset();
  EXPECT_EQ(s.Unwrap(29000, 30000), 29000);
  EXPECT_EQ(s.Unwrap(1000, 30000), 31000);   // wrapped into the next second
  EXPECT_EQ(s.Unwrap(29500, 30000), 29500);  // a plane from before the wrap
  EXPECT_EQ(s.Unwrap(2000, 30000), 32000);
  s.Reset();
  EXPECT_EQ(s.Unwrap(5, 25), 5);
}
