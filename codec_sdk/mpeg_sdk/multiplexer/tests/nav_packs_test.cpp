// The sectors that open DVD VOBUs: the navigation pack's headers and PCI/DSI placeholders, its
// padding form without private stream 2, the DVD-VR data pack's options block, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capture_output.h"
#include "mux_test_support.h"
#include "nav_packs.h"

using namespace mux_test;

namespace {

// Calls ps_write_dvd_nav_pack on a bare mpeg_mux and checks the 2048-byte sector it emits, byte by
// byte. A nav_bench supplies the mux, with its output stream feeding a memory buffer and its
// errors going to the shared svc() log. The tests set the pack number, stream type and inputs,
// call the writer, then read big-endian fields back at fixed offsets. They also check the state
// the call leaves in the mux, since the next call starts from it.
uint32_t be32(const std::vector<uint8_t>& s, size_t at) {
  return (uint32_t{s[at]} << 24) | (uint32_t{s[at + 1]} << 16) | (uint32_t{s[at + 2]} << 8) | s[at + 3];
}

// The SCR of an MPEG-2 pack header, read back field by field.
int64_t read_scr(const std::vector<uint8_t>& s) {
  // The 33-bit base is split 3, 2, 8, 5, 2, 8 and 5 bits around marker bits, which the masks drop
  // without checking. Base counts 90 kHz ticks and ext the remaining 27 MHz ticks, 0 to 299.
  const uint8_t* p = s.data() + 4;
  const int64_t base = (int64_t(p[0] & 0x38) << 27) | (int64_t(p[0] & 0x03) << 28) | (int64_t(p[1]) << 20) |
                       (int64_t(p[2] & 0xF8) << 12) | (int64_t(p[2] & 0x03) << 13) | (int64_t(p[3]) << 5) |
                       (p[4] >> 3);
  const int64_t ext = (int64_t(p[4] & 0x03) << 7) | (p[5] >> 1);
  return base * 300 + ext;
}

// The mux points into this object's own out member, so a bench must stay where it was built.
// Building one also empties the shared log, so check one bench's errors before creating the next.
struct nav_bench {
  std::unique_ptr<mpeg_mux> m = std::make_unique<mpeg_mux>();
  capture_output out;
  explicit nav_bench(int32_t type) {
    svc().clear();
    m->shared.settings.programStreamType = type;
    m->shared.settings.sectorSize = 2048;
    m->shared.settings.usePrivateStream2 = 1;
    m->shared.cb.err = capture_err;
    m->plan.mux_rate = 25200;  // 10.08 Mbit/s
    m->audio_count = 2;
    m->out = &out.bs;
    out.bs.state = &out;
  }
};

TEST(MuxNavPacks, NavigationPackHeadersAndPlaceholders) {
  nav_bench b(4);
  b.m->ps.pack_number = 0;
  // 81,000,123 splits into base 270,000 and extension 123, so both SCR fields are non-zero.
  const int64_t scr = 27000000ll * 3 + 123;
  ASSERT_EQ(ps_write_dvd_nav_pack(b.m.get(), scr), 0);
  const auto& s = b.out.bytes;
  ASSERT_EQ(s.size(), 2048u);
  EXPECT_EQ(be32(s, 0), 0x000001BAu);
  EXPECT_EQ(read_scr(s), scr);
  const uint32_t rate = (uint32_t{s[10]} << 14) | (uint32_t{s[11]} << 6) | (s[12] >> 2);
  EXPECT_EQ(rate, 25200u);
  EXPECT_EQ(s[12] & 3, 3);
  EXPECT_EQ(s[13], 0xF8);
  // Length 0x12 is 18, so the system header spans 14 + 6 + 18 bytes and the next packet starts at
  // 38.
  const std::vector<uint8_t> system = {0, 0, 1, 0xBB, 0x00, 0x12};
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 14, s.begin() + 20), system);
  EXPECT_EQ(((s[20] & 0x7F) << 15) | (s[21] << 7) | (s[22] >> 1), 25200);
  EXPECT_EQ(s[23], 2 << 2);
  EXPECT_EQ(s[24], 0xE1);
  EXPECT_EQ(s[25], 0x7F);
  // Three bytes per stream: its id, then two marker bits, a scale bit and a 13-bit buffer size. E0
  // E8 means 232 units of 1024 bytes, while C0 20 has the scale bit clear and means 32 units of
  // 128.
  const std::vector<uint8_t> bounds = {0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 26, s.begin() + 38), bounds);
  // PCI: 980 bytes of private stream 2, logical block 0.
  EXPECT_EQ(be32(s, 38), 0x000001BFu);
  EXPECT_EQ((s[42] << 8) | s[43], 980);
  EXPECT_EQ(s[44], 0x00);
  EXPECT_EQ(be32(s, 45), 0u);
  // DSI right behind it, 1018 bytes: SCR / 300 and the block number.
  EXPECT_EQ(44 + 980, 1024);
  EXPECT_EQ(be32(s, 1024), 0x000001BFu);
  EXPECT_EQ((s[1028] << 8) | s[1029], 1018);
  EXPECT_EQ(1030 + 1018, 2048);
  EXPECT_EQ(s[1030], 0x01);
  EXPECT_EQ(be32(s, 1031), uint32_t(scr / 300));
  EXPECT_EQ(be32(s, 1035), 0u);
  for (size_t k : {49u, 500u, 1023u, 1039u, 2047u}) EXPECT_EQ(s[k], 0) << k;
  EXPECT_EQ(b.m->ps.last_nav_pack, 0u);
  EXPECT_EQ(b.m->ps.total_bytes, 2048);

  // The block number adds the VOB's start sector to the pack number; the pack numbers move on.
  b.m->vob_start_sector = 1000;
  b.m->ps.pack_number = 37;
  ASSERT_EQ(ps_write_dvd_nav_pack(b.m.get(), scr), 0);
  // The capture buffer keeps growing across calls, so the second sector starts at byte 2048.
  const std::vector<uint8_t> second(b.out.bytes.begin() + 2048, b.out.bytes.end());
  EXPECT_EQ(be32(second, 45), 1037u);
  EXPECT_EQ(be32(second, 1035), 1037u);
  // This is the bare pack number, without the 1000 sectors added to the block number in the
  // packets.
  EXPECT_EQ(b.m->ps.last_nav_pack, 37u);
  EXPECT_EQ(b.m->ps.prev_nav_pack, 0u);
}

TEST(MuxNavPacks, WithoutPrivateStream2ASectorOfPadding) {
  for (int32_t type : {4, 14}) {
    nav_bench b(type);
    b.m->shared.settings.usePrivateStream2 = 0;
    // A non-zero pack number makes the last check meaningful: had the call recorded a navigation
    // pack, last_nav_pack would be 9.
    b.m->ps.pack_number = 9;
    ASSERT_EQ(ps_write_dvd_nav_pack(b.m.get(), 0), 0);
    const auto& s = b.out.bytes;
    ASSERT_EQ(s.size(), 2048u);
    EXPECT_EQ(be32(s, 38), 0x000001BEu);
    // 38 + 6 + 2004 = 2048, so a single padding packet fills the sector behind the headers.
    EXPECT_EQ((s[42] << 8) | s[43], 2004);
    for (size_t k = 44; k < 2048; ++k) ASSERT_EQ(s[k], 0xFF) << k;
    EXPECT_EQ(b.m->ps.last_nav_pack, 0u);  // no navigation pack was written
  }
}

TEST(MuxNavPacks, DvdVrDataPackHoldsTheOptionsBlock) {
  nav_bench b(14);
  // The pattern repeats only after 256 bytes, so a slice copied from a slightly wrong offset shows
  // up.
  for (int32_t k = 0; k < MUX_DVD_VR_BLOCK; ++k) b.m->dvd_vr_block[k] = uint8_t(k * 7 + 1);
  mux_video_input video{};
  mux_audio_input audio{};
  video.in.au_pts = 27000000ll * 2 + 1234;
  video.in.au_reorder = 1000;
  b.m->video[0] = &video;
  b.m->video_count = 1;
  b.m->audio[0] = &audio;
  b.m->audio_count = 1;
  b.m->ps.pack_number = 5;
  ASSERT_EQ(ps_write_dvd_nav_pack(b.m.get(), 4500), 0);
  const auto& s = b.out.bytes;
  ASSERT_EQ(s.size(), 2048u);
  EXPECT_EQ(be32(s, 38), 0x000001BFu);
  EXPECT_EQ((s[42] << 8) | s[43], 2004);
  EXPECT_EQ(s[44], 0x50);
  // The expected time is au_pts less au_reorder: 54,001,234 - 1000 = 54,000,234, stored as 180,000
  // and remainder 234. The SCR passed in, 4500, would give 15 and 0.
  const int64_t v = 27000000ll * 2 + 234;
  EXPECT_EQ(be32(s, 47), uint32_t(v / 300));
  EXPECT_EQ((s[51] << 8) | s[52], int(v % 300));
  for (size_t k = 56; k < 61; ++k) EXPECT_EQ(s[k], 0xFF);
  for (size_t k = 61; k < 66; ++k) EXPECT_EQ(s[k], 0);
  const uint8_t* block = b.m->dvd_vr_block;
  EXPECT_TRUE(std::equal(block, block + 3, s.begin() + 66));
  for (size_t k = 69; k < 72; ++k) EXPECT_EQ(s[k], 0);
  EXPECT_TRUE(std::equal(block + 3, block + 35, s.begin() + 72));
  // The block is laid down in three slices: 3 bytes at 66, 32 at 72 and the rest from 104 to the
  // sector's end.
  EXPECT_TRUE(std::equal(block + 35, block + MUX_DVD_VR_BLOCK, s.begin() + 104));
  EXPECT_EQ(104 + MUX_DVD_VR_BLOCK - 35, 2048);
  EXPECT_EQ(b.m->ps.last_nav_pack, 5u);
  // Both inputs start zeroed, so the call itself must have set these marks.
  EXPECT_EQ(video.in.std_due, 1);
  EXPECT_EQ(audio.in.std_due, 1);
}

TEST(MuxNavPacks, RefusalsAreReported) {
  nav_bench b(4);
  b.m->shared.settings.sectorSize = 2324;
  EXPECT_EQ(ps_write_dvd_nav_pack(b.m.get(), 0), 16);
  EXPECT_TRUE(svc().has_error("M030:DVD pack size must be 2048 bytes."));
  EXPECT_TRUE(b.out.bytes.empty());
  nav_bench f(4);
  // The stream reports 100 bytes taken instead of 2048; a short write must fail and leave
  // total_bytes unchanged.
  f.out.bs.copy_bytes = [](bufstream*, uint8_t*, uint32_t) -> uint32_t { return 100; };
  EXPECT_EQ(ps_write_dvd_nav_pack(f.m.get(), 0), 16);
  EXPECT_TRUE(svc().has_error("M031:Unable to write a DVD nav pack to program file"));
  EXPECT_EQ(f.m->ps.total_bytes, 0);
}

}  // namespace
