// Golden outputs: program and transport streams of every kind (constant-rate and variable-rate
// MPEG-2 video, H.264, MPEG audio, AC-3, AAC) hash to committed MD5s, so a change to the pacing
// or the packet writers that must not change bytes is caught. The inputs come from ffmpeg with
// fixed options; each input's MD5 is committed too, so a peer that writes other bytes skips the
// cases that use it instead of failing them.
#include <map>

#include "ps_reader.h"
#include "win32/system.h"
#include "zandu_test/md5.h"

using namespace mux_test;

namespace {

struct golden_input {
  const char* name;
  std::vector<std::string> args;
  const char* md5;
  int32_t bit_rate;  // what the multiplexer is told where the stream does not say
};

const std::vector<golden_input>& golden_inputs() {
  static const std::vector<golden_input> inputs = {
      {"v.m2v",
       {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25,noise=alls=3:allf=t", "-frames:v", "25", "-threads", "1", "-c:v",
        "mpeg2video", "-b:v", "4M", "-maxrate", "4M", "-minrate", "4M", "-bufsize", "1835008", "-bf", "2", "-g", "12"},
       "39e872e5854cf2d71b315b87958ce92b", 0},
      {"vbr.m2v",
       {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25,noise=alls=3:allf=t", "-frames:v", "25", "-threads", "1", "-c:v",
        "mpeg2video", "-b:v", "5M", "-maxrate", "8M", "-bufsize", "1835008", "-bf", "2", "-g", "12"},
       "ad953dd86a3a827cca43d4ab64849467", 0},
      {"v.h264",
       {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25,noise=alls=3:allf=t", "-frames:v", "25", "-threads", "1", "-c:v",
        "libx264", "-preset", "veryfast", "-bf", "2", "-g", "25", "-b:v", "2000k", "-level", "3.0"},
       "ffc376b30325d26d8419e52bf817b14d", 2000000},
      {"a.mp2", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1", "-c:a", "mp2", "-b:a", "192k"}, "4161fe2de2d6c292663bbf4ab483e213", 0},
      {"a.ac3", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1", "-c:a", "ac3", "-b:a", "192k"}, "21d920d077b4d95065de406871fcca62", 0},
      {"a.aac", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1", "-c:a", "aac", "-b:a", "128k", "-f", "adts"}, "b91b4e19ba7676e357b61b48ed874543", 128000},
  };
  return inputs;
}

struct golden_case {
  const char* name;
  int32_t preset;
  std::vector<const char*> inputs;  // the first is the video
  const char* md5;
};

TEST(MuxGolden, StreamsKeepTheirBytes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::map<std::string, std::string> made;  // input name: file, when ffmpeg wrote the committed bytes
  for (const golden_input& g : golden_inputs()) {
    std::vector<std::string> args = g.args;
    args.push_back(dir.file(g.name));
    ASSERT_TRUE(make_with_ffmpeg(args));
    const std::string md5 = zandu_test::md5_hex(zandu_test::read_file(dir.file(g.name)));
    if (md5 == g.md5) made[g.name] = dir.file(g.name);
    else std::printf("input %s: %s (committed %s): its cases are skipped\n", g.name, md5.c_str(), g.md5);
  }
  const golden_case cases[] = {
      {"MPEG-2 program stream", 2, {"v.m2v", "a.mp2"}, "c1c4a39e3d726b32b8b05c525fa1c07b"},
      {"DVD", 0x1010, {"v.m2v", "a.ac3", "a.mp2"}, "b5b7529feaf72bfa9e726790c312a050"},
      {"generic transport", 0x10000, {"v.m2v", "a.mp2"}, "cd6575fa072d853abff8f099599f4e08"},
      {"generic transport AVC", 0x10000, {"v.h264", "a.aac"}, "319884bbf1403582d44e41aa5aa6add4"},
      {"DVB", 0x1020, {"v.m2v", "a.mp2", "a.ac3"}, "ebaf305cf3dbfc7908af174b5ab0623e"},
      {"MicroMV", 0x1021, {"v.m2v", "a.mp2"}, "8dc30f2f246d4c94128cdf39d9f72a66"},
      {"DVHS", 0x1022, {"v.m2v", "a.mp2"}, "92bb66299249dfb355e919ba03c86347"},
      {"ATSC", 0x1023, {"v.m2v", "a.ac3"}, "7e8fbdf960337fbe2b59383f1ccb7c54"},
      {"ATSC-HI", 0x1024, {"v.m2v", "a.ac3"}, "bd049a3ca6932070c0da0bea9d9b56d5"},
      {"HDV HD1", 0x1030, {"v.m2v", "a.mp2"}, "7875971b24f2ae2c7dbf19ab01aab440"},
      {"HDV HD2", 0x1031, {"v.m2v", "a.mp2"}, "edde21a45eee3a1e8b2a8768cbc44dfd"},
      {"CableLabs", 0x1025, {"v.h264", "a.ac3"}, "2e7221da46390c784114f12083c67baf"},
      // Variable-rate video, paced by the room in its elementary buffer.
      {"generic transport VBR", 0x10000, {"vbr.m2v"}, "b6af4cf3e5c0843381b25677c112798a"},
      {"DVB VBR", 0x1020, {"vbr.m2v", "a.mp2"}, "9938c04c06f5bfaa4861aa945f7c67cf"},
      {"ATSC VBR", 0x1023, {"vbr.m2v", "a.ac3"}, "027feae7ec7f8600884dfb4c547ee7a7"},
      {"AVCHD", 0x2800, {"v.h264", "a.ac3"}, "1aecf5fe7725d7929b1463f7c781014a"},
  };
  // The time and date sections of DVB and ATSC read the wall clock.
  struct fixed_clock {
    fixed_clock() { platform_set_wall_clock(1709251199000); }
    ~fixed_clock() { platform_clear_wall_clock(); }
  } clock;
  for (const golden_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<mux_input_file> files;
    bool all = true;
    for (const char* name : c.inputs) {
      const auto it = made.find(name);
      if (it == made.end()) {
        all = false;
        break;
      }
      int32_t bit_rate = 0;
      for (const golden_input& g : golden_inputs())
        if (std::string(g.name) == name) bit_rate = g.bit_rate;
      files.push_back({it->second, files.empty() ? uint32_t{MPGMUX_STREAM_VIDEO} : uint32_t{MPGMUX_STREAM_AUDIO}, bit_rate});
    }
    if (!all) continue;
    const std::string out = dir.file("out.mpg");
    const auto [rc, done] = multiplex(c.preset, out, files);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    EXPECT_EQ(zandu_test::md5_hex(zandu_test::read_file(out)), c.md5);
  }
}

}  // namespace
