// The container probes on hand-made blocks (their chain rules) and on ffmpeg-made files of
// every container, each recognised by its own probe and agreeing with mediainfo; MP4, WAV
// and random data by none.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "../../ps/tests/ps_test_util.h"
#include "../../ts/tests/ts_test_util.h"
#include "spl/container_probes.h"
#include "zandu_test/peers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each entry is one packet's full length, zero-padded from the packet that Packet builds, so it is
// also the distance to the next sync byte. The last entry has no packet after it and is never
// measured as a distance.
Bytes TransportPackets(const std::vector<uint32_t>& distances) {
  Bytes b;
  for (uint32_t d : distances) {
    Bytes p = spl_ts_test::Packet(0x100, 0, {}, false);
    p.resize(d, 0);
    b.insert(b.end(), p.begin(), p.end());
  }
  // Detect looks at a sync byte only while 204 bytes remain from it, so without this tail a last
  // packet of 188 or 192 bytes would not be counted.
  b.resize(b.size() + 204, 0);
  return b;
}

TEST(ContainerProbes, TransportDistances) {
  struct Case {
    const char* name;
    // Detection needs six headers and so five good distances. In {188, 188, 188, 188, 204, 188}
    // the sixth header lies 204 after the fifth, and that last distance is the size reported.
    std::vector<uint32_t> distances;
    bool detected;
    uint8_t size;
  } cases[] = {
      {"six of 192", {192, 192, 192, 192, 192, 192}, true, 192},
      {"five of 188, then 204", {188, 188, 188, 188, 204, 188}, true, 204},
      {"five packets only", {188, 188, 188, 188, 188}, false, 0},
      {"a gap of 190", {188, 188, 190, 188, 188, 188, 188}, false, 0},
      {"204 throughout", {204, 204, 204, 204, 204, 204}, true, 204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = TransportPackets(c.distances);
    // Undetected cases keep a tail of only 16 bytes, just enough for a last packet of 188 (188 +
    // 16 = 204). Five packets thus give a count of exactly 5, one short.
    b.resize(b.size() - 204 + (c.detected ? 204 : 16), 0);
    // A new descriptor for each case, because Detect sets the detected flag but does not clear it
    // on entry.
    SPL_TS::TSStreamDescriptor d;
    EXPECT_EQ(d.Detect(b.data(), uint32_t(b.size())), c.detected);
    EXPECT_EQ(d.IsDetected(), c.detected);
    if (c.detected) {
      EXPECT_EQ(d.GetPacketSize(), c.size);
    }
  }
  // A packet that fails to parse (its adaptation field is longer than 183 bytes) resets
  // the count but not the previous sync: the count starts again two packets later.
  Bytes b = TransportPackets({188, 188, 188, 188, 188, 188, 188, 188, 188, 188});
  // The third packet, at 376, gets an adaptation field flag and a length of 190. The sync at 564
  // is then measured from 188, a distance of 376, which sets the count to 0 again; the packets
  // from 752 on count 1, 2, 3 and so on.
  b[188 * 2 + 3] |= 0x20;
  b[188 * 2 + 4] = 190;
  SPL_TS::TSStreamDescriptor d;
  // The block ends 204 bytes after the ninth packet's start at 1504, where the count is 5. The
  // tenth, at 1692, brings the sixth hit in the next call.
  EXPECT_FALSE(d.Detect(b.data(), 188 * 8 + 204));
  EXPECT_TRUE(d.Detect(b.data(), uint32_t(b.size())));
}

TEST(ContainerProbes, StartCodeChains) {
  using namespace spl_ps_test;
  // PES packets chained exactly: five are enough, a gap breaks the chain; a padding packet
  // first is no PES stream.
  Bytes five;
  // Chain needs more than three packets after the first, so five is the smallest number that
  // passes. Each is 114 bytes long, the step used for the cuts below.
  for (int i = 0; i < 5; ++i) Pes(five, 0xC0, Bytes(100, 0x11), 90 * i);
  EXPECT_TRUE(SPL_PS::DetectPES::DetectPESStream(five.data(), uint32_t(five.size())));
  Bytes four(five.begin(), five.begin() + 4 * 114);
  EXPECT_FALSE(SPL_PS::DetectPES::DetectPESStream(four.data(), uint32_t(four.size())));
  Bytes gap = five;
  // The third packet now starts 115 bytes after the second instead of 114, and Chain accepts only
  // an exact match for a packet of known size.
  gap.insert(gap.begin() + 2 * 114, 0x00);
  EXPECT_FALSE(SPL_PS::DetectPES::DetectPESStream(gap.data(), uint32_t(gap.size())));
  Bytes padding;
  Pes(padding, 0xBE, Bytes(50, 0xFF));
  padding.insert(padding.end(), five.begin(), five.end());
  EXPECT_FALSE(SPL_PS::DetectPES::DetectPESStream(padding.data(), uint32_t(padding.size())));
  // A program stream starting with a PES packet and a pack header later.
  Bytes ps;
  // This packet chains to the PES packet after it, which records that PES was seen; the pack
  // header found later completes the pair.
  Pes(ps, 0xE0, Bytes(40, 0x22));
  Pes(ps, 0xE0, Bytes(200, 0x22), -1, true);
  Pack(ps);
  ps.resize(ps.size() + 40, 0);
  EXPECT_TRUE(SPL_PS::DetectPES::DetectProgramStream(ps.data(), uint32_t(ps.size())));
  // PES packets alone never make a program stream: a pack header has to parse as well.
  EXPECT_FALSE(SPL_PS::DetectPES::DetectProgramStream(five.data(), uint32_t(five.size())));
  // Six MPEG-1 pack headers anywhere.
  Bytes packs;
  for (int i = 0; i < 6; ++i) {
    Pack1(packs);
    // The filler grows by 7 bytes each time, since DetectPacks counts headers and ignores their
    // spacing.
    packs.resize(packs.size() + 7 * i, 0x33);
  }
  packs.resize(packs.size() + 40, 0);
  SPL_SS::SSSystemStreamDescriptor ss;
  EXPECT_TRUE(ss.DetectPacks(packs.data(), uint32_t(packs.size())));
  // After the sixth pack header come 35 filler bytes and 40 zeros, 75 in all, so dropping 90 cuts
  // into that header and leaves five, which is not more than five.
  EXPECT_FALSE(ss.DetectPacks(packs.data(), uint32_t(packs.size()) - 90));
  Bytes packets;
  for (int i = 0; i < 5; ++i) Packet1(packets, 0xC0, Bytes(64, 0x44));
  packets.resize(packets.size() + 40, 0);
  EXPECT_TRUE(ss.DetectPackets(packets.data(), uint32_t(packets.size())));
  // PVA: a second packet one byte late is refused.
  Bytes pva;
  // Each packet takes 112 bytes, and the seventh, at 672, is the sixth follower that ends the
  // search.
  for (uint8_t i = 0; i < 8; ++i) Pva(pva, 1, i, Bytes(100, 0x55), 3600);
  SPL_PVA::PVAStreamDescriptor pd;
  EXPECT_TRUE(pd.Detect(pva.data(), uint32_t(pva.size())));
  Bytes late = pva;
  late.insert(late.begin() + 112, 0x00);
  EXPECT_FALSE(pd.Detect(late.data(), uint32_t(late.size())));
  SPL_PVA::PVAStreamDescriptor copy(pd);
  // The refused block still left its first packet's header in pd, so a parsed size is compared
  // here, not a reset one.
  EXPECT_EQ(copy.header.packetSize, pd.header.packetSize);
}

struct File {
  std::string path;
  Bytes bytes;
};

// Which probes recognise the first 64 KB of a file.
std::vector<std::string> Recognised(const Bytes& b) {
  const uint32_t n = uint32_t(std::min<size_t>(b.size(), 0x10000));
  std::vector<std::string> r;
  SPL_TS::TSStreamDescriptor ts;
  // The packet size is part of the name, so a transport stream found with the wrong size fails the
  // comparison too. Names are added in a fixed order, which expected lists must follow.
  if (ts.Detect(b.data(), n)) r.push_back("ts" + std::to_string(ts.GetPacketSize()));
  if (SPL_PS::DetectPES::DetectProgramStream(b.data(), n)) r.push_back("ps");
  SPL_SS::SSSystemStreamDescriptor ss;
  if (ss.DetectPacks(b.data(), n)) r.push_back("mpeg1");
  SPL_PVA::PVAStreamDescriptor pva;
  if (pva.Detect(b.data(), n)) r.push_back("pva");
  return r;
}

TEST(ContainerProbes, PeerFiles) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  // Input 0 is the video and input 1 the audio, which is why the WAV case maps 1:a.
  const std::vector<std::string> src = {"-f", "lavfi", "-i", "testsrc=rate=25:duration=2:size=176x144",
                                        "-f", "lavfi", "-i", "sine=duration=2:sample_rate=48000", "-pix_fmt", "yuv420p"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The exact list of names expected from Recognised; an empty one means that none of its probes
    // may accept the file.
    std::vector<std::string> ours;
    const char* mediainfo;
  } cases[] = {
      {"a.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, {"ts188"}, "MPEG-TS"},
      {"a.m2ts", {"-c:v", "libx264", "-c:a", "ac3", "-mpegts_m2ts_mode", "1", "-f", "mpegts"}, {"ts192"}, "BDAV"},
      {"a.vob", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}, {"ps"}, "MPEG-PS"},
      {"a.mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}, {"mpeg1"}, "MPEG-PS"},
      {"a.mp4", {"-c:v", "libx264", "-c:a", "aac", "-f", "mp4"}, {}, "MPEG-4"},
      {"a.wav", {"-map", "1:a", "-f", "wav"}, {}, "Wave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> all = src;
    // ffmpeg applies options to the file named after them, so inputs come first, then the case's
    // options, then the output path.
    all.insert(all.end(), c.args.begin(), c.args.end());
    all.push_back(dir.file(c.name));
    ASSERT_TRUE(zandu_test::ffmpeg(all).ok());
    const Bytes b = zandu_test::read_file(dir.file(c.name));
    EXPECT_EQ(Recognised(b), c.ours);
    if (zandu_test::peer_available("mediainfo")) {
      EXPECT_EQ(zandu_test::mediainfo_inform(dir.file(c.name), "General;%Format%"), c.mediainfo);
    }
    if (std::string(c.name) == "a.ts") {
      // The same packets padded to 204 bytes.
      Bytes padded;
      for (size_t at = 0; at + 188 <= b.size(); at += 188) {
        padded.insert(padded.end(), b.begin() + at, b.begin() + at + 188);
        padded.insert(padded.end(), 16, 0);
      }
      EXPECT_EQ(Recognised(padded), (std::vector<std::string>{"ts204"}));
      zandu_test::write_file(dir.file("p.ts"), padded);
      if (zandu_test::peer_available("mediainfo")) {
        EXPECT_EQ(zandu_test::mediainfo_inform(dir.file("p.ts"), "General;%Format%"), "MPEG-TS 188+16");
      }
    }
    if (std::string(c.name) == "a.vob") {
      // Its PES packets alone, without pack headers: a PES stream.
      Bytes pes;
      for (size_t at = 0; at + 6 <= b.size();) {
        // Only packets of stream 0xC0 are copied. Each is skipped whole by its 16-bit length plus
        // the 6 bytes before the payload count, so lookalike bytes inside it are not taken for a
        // start.
        if (b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == 0xC0) {
          const size_t n = 6 + (size_t(b[at + 4]) << 8 | b[at + 5]);
          pes.insert(pes.end(), b.begin() + at, b.begin() + std::min(at + n, b.size()));
          at += n;
        } else {
          ++at;
        }
      }
      EXPECT_TRUE(SPL_PS::DetectPES::DetectPESStream(pes.data(), uint32_t(std::min<size_t>(pes.size(), 0x10000))));
    }
  }
  // A hand-made PVA file of ffmpeg's MPEG-2 video.
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=rate=25:duration=1:size=176x144", "-c:v",
                                  "mpeg2video", "-f", "mpeg2video", dir.file("v.m2v")})
                  .ok());
  const Bytes es = zandu_test::read_file(dir.file("v.m2v"));
  Bytes pva;
  uint8_t counter = 0;
  // Only the first slice passes a time stamp. The slices hold raw video with start codes of its
  // own, which the program stream and MPEG-1 probes must not mistake for packets.
  for (size_t at = 0; at < es.size(); at += 6000)
    spl_ps_test::Pva(pva, 1, counter++, Bytes(es.begin() + at, es.begin() + std::min(at + 6000, es.size())),
                     at == 0 ? 3600 : -1);
  EXPECT_EQ(Recognised(pva), (std::vector<std::string>{"pva"}));
  // Random data.
  std::mt19937 rng(7);
  Bytes noise(0x10000);
  for (auto& x : noise) x = uint8_t(rng());
  EXPECT_TRUE(Recognised(noise).empty());
  // Recognised does not run the PES stream and MPEG-1 packet probes, so they are called on the
  // noise directly.
  EXPECT_FALSE(SPL_PS::DetectPES::DetectPESStream(noise.data(), uint32_t(noise.size())));
  SPL_SS::SSSystemStreamDescriptor ss;
  EXPECT_FALSE(ss.DetectPackets(noise.data(), uint32_t(noise.size())));
}

}  // namespace
