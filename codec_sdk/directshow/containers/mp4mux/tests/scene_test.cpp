// Scene-description (BIFS) inputs: hand-built access units beside H.264 video, in a plain file
// (the pins' track ids) and in an ISMA file, where the input is the scene track (id 1) and the
// object descriptor track (id 2) names the video.
#include "mux_fixture.h"
#include "zandu_test/md5.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterScene : public RegistryTest {};

// A BIFS configuration (node and route id bits, a command stream, pixel metrics, 320 x 240)
// and three scene updates, each carried by a sample of its own.
const Bytes kSceneConfig = {0x08, 0x41, 0x40, 0x0F, 0x00};
const std::vector<Bytes> kSceneUnits = {{0xC0, 0x10, 0x12, 0x60, 0x42, 0x82, 0x28, 0x29, 0xD0, 0x4F, 0x00},
                                        {0x80, 0x10, 0x12, 0x61, 0x04, 0x00},
                                        {0x80, 0x10, 0x12, 0x61, 0x04, 0x88, 0x40}};
constexpr REFERENCE_TIME kSceneUnit = 10000000;  // one update a second

struct SceneRow {
  const char* name;
  std::map<const GUID*, int> params;
  const char* videoId;
  const char* sceneId;
  bool isma;
};

TEST_F(Mp4MuxFilterScene, HandBuiltUnitsBesideVideo) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  Input scene;
  scene.type = SceneType(kSceneConfig, kSceneUnit);
  scene.items = Samples(kSceneUnits, kSceneUnit);
  const SceneRow rows[] = {{"plain", {}, "0x1", "0x2", false},
                           {"ISMA", {{&MP4MUX_IsmaCompatible, 1}}, "0xc9", "0x1", true}};
  for (const SceneRow& row : rows) {
    SCOPED_TRACE(row.name);
    zandu_test::TempDir dir;
    const std::string out = dir.file("scene.mp4");
    ASSERT_EQ(MuxFile({H264Input(s), scene}, out, row.params), EC_COMPLETE);
    // The scene track: a data stream of mp4s samples (ffprobe knows no BIFS decoder), one
    // packet per unit with its bytes, at its sample's time.
    std::vector<std::string> ids;
    int sceneIndex = -1;
    for (const auto& st : zandu_test::probe_streams(out)) {
      ids.push_back(Field(st, "id"));
      if (Field(st, "id") != row.sceneId) continue;
      sceneIndex = std::stoi(Field(st, "index"));
      EXPECT_EQ(Field(st, "codec_type"), "data");
      EXPECT_EQ(Field(st, "codec_tag_string"), "mp4s");
      EXPECT_EQ(Field(st, "nb_frames"), "3");
    }
    ASSERT_GE(sceneIndex, 0);
    // The ISMA file has the object descriptor track besides, and no scene track of its own.
    EXPECT_EQ(ids, row.isma ? (std::vector<std::string>{row.videoId, row.sceneId, "0x2"})
                            : (std::vector<std::string>{row.videoId, row.sceneId}));
    std::vector<std::string> got, want;
    for (const auto& p : zandu_test::probe_packets(out, std::to_string(sceneIndex), {"-show_data_hash", "md5"}))
      got.push_back(Field(p, "data_hash") + " " + Field(p, "pts_time"));
    for (size_t k = 0; k < kSceneUnits.size(); ++k)
      want.push_back("MD5:" + zandu_test::md5_hex(kSceneUnits[k]) + " " + std::to_string(k) + ".000000");
    EXPECT_EQ(got, want);
    EXPECT_EQ(zandu_test::probe_packets(out, "v:0").size(), AccessUnits(s.h264).size());
    // mediainfo names the scene track's entry (object type 2) and, in ISMA, the object
    // descriptor track's (object type 1).
    if (zandu_test::peer_available("mediainfo")) {
      EXPECT_EQ(zandu_test::mediainfo_inform(out, "Other;%ID% %CodecID%\\n"), row.isma ? "1 mp4s-02\n2 mp4s-01" : "2 mp4s-02");
    }
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  }
}

}  // namespace
}  // namespace mp4muxf_test
