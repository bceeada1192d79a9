// HDV HD2 auxiliary packets, fed through the queues directly (file inputs fill none): the AUX-V
// and AUX-A bytes, their first-packet flags, the time code, the queue bound and the PMT entries.
#include <cmath>
#include <cstdlib>

#include "ps_reader.h"
#include "psi_tables.h"
#include "ts_reader.h"
#include "ts_writer.h"

using namespace mux_test;

namespace {

// A type 19 multiplexer with a 29.97 Hz MPEG-2 input and an MPEG audio input, and a transport
// writer state beside it.
struct hd2_fixture {
  zandu_test::TempDir dir;
  mpeg_mux* m = nullptr;
  bool ok = false;
  // An early return leaves ok false, whether ffmpeg, New, the output or an input failed, so each
  // test asserts ok before it touches m.
  hd2_fixture() {
    const std::string m2v = dir.file("v.m2v"), mp2 = dir.file("a.mp2");
    if (!make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001", "-frames:v", "6", "-c:v", "mpeg2video",
                           "-b:v", "4000k", "-maxrate", "4000k", "-bufsize", "1835008", m2v}) ||
        !make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.3", "-c:a", "mp2", "-b:a", "192k", mp2}))
      return;
    mpeg_m_settings s = preset(0x1031);
    m = mpegOutMuxNew(lookup, &s);
    if (!m || mpegOutMuxInitFile(m, nullptr, dir.file("out.ts").c_str()) != 0) return;
    stream_settings v{}, a{};
    v.flags = MPGMUX_STREAM_VIDEO, a.flags = MPGMUX_STREAM_AUDIO;
    if (mpegOutMuxAddFile(m, &v, m2v.c_str(), 0) != 0 || mpegOutMuxAddFile(m, &a, mp2.c_str(), 0) != 0) return;
    // Zeroed memory starts the AUX-V packet counter at 0, which the counter check after the second
    // packet relies on. The fixture owns this block.
    m->ts = static_cast<ts_writer_state*>(std::calloc(1, sizeof(ts_writer_state)));
    m->plan.pack_duration = 27000000.0 / 10000;
    ok = m->ts != nullptr;
  }
  ~hd2_fixture() {
    if (!m) return;
    // The block came from calloc, so free releases it, and the pointer is cleared before Done and
    // Free run.
    std::free(m->ts);
    m->ts = nullptr;
    mpegOutMuxDone(m, 1);
    mpegOutMuxFree(m);
  }
  // The transport packet starts four bytes into the buffer. p[4] is its adaptation field length,
  // so a length of 118 puts the payload at p + 123, the last 65 of the 188 bytes.
  const uint8_t* payload() const {
    const uint8_t* p = m->ts->packet + 4;
    return p + 5 + p[4];
  }
};

// Low byte first: le(777, 3) gives 09 03 00. Keep n at 8 or below, as a shift by 64 bits is
// undefined.
std::vector<uint8_t> le(uint64_t v, int n) {
  std::vector<uint8_t> out;
  for (int k = 0; k < n; ++k) out.push_back(uint8_t(v >> (8 * k)));
  return out;
}

TEST(MuxHd2Aux, AuxVPacketBytesAndTimeCode) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  hd2_fixture f;
  ASSERT_TRUE(f.ok);
  mux_video_input* v = f.m->video[0];
  ASSERT_EQ(v->frame_rate_code, 4);
  v->in.time_base = 0;
  // One minute and one frame into a 29.97 Hz stream.
  hd2_aux_v_info r{};
  // A frame lasts 27,000,000 * 1001 / 30000 = 900,900 ticks. 1801 is 60 * 30 + 1, so counting 30
  // frames a second without dropped numbers gives 00:01:00 frame 01.
  r.dts = 1801 * int64_t{900900};
  r.vbv_delay = 0x1234;
  r.header_bytes = 100;
  r.picture_type = 1;
  r.picture_count = 3;
  r.first = 1;
  r.top_field_first = 1;
  hd2_build_aux_v_packet(f.m, v, &r);
  const uint8_t* p = f.m->ts->packet + 4;
  EXPECT_EQ(p[0], 0x47);
  EXPECT_EQ(p[1], 0x48);  // payload start, PID 0x811
  EXPECT_EQ(p[2], 0x11);
  EXPECT_EQ(p[3] & 0xF0, 0x30);
  // The 184 bytes behind the packet header hold 65 of payload and the length byte itself, which
  // leaves 118.
  EXPECT_EQ(p[4], 184 - 65 - 1);
  const int64_t dts90 = r.dts / 300;
  const int64_t l = int64_t(std::ceil(double(dts90) / 300.3));
  // 0x003B is 59, the 65 payload bytes less the six of start code and length field; 0x39 is two
  // less again.
  std::vector<uint8_t> want = {0, 0, 1, 0xBF, 0x00, 0x3B, 0x44, 0x39};
  for (uint8_t b : le(uint64_t(l), 3)) want.push_back(b);
  for (uint8_t b : {3, 1, 0x34, 0x12, 3}) want.push_back(b);
  for (uint8_t b : le(uint64_t(dts90), 5)) want.push_back(b);
  for (uint8_t b : {0x44, 0x00, 0xA0, 0x05, 0x38, 0x04, 0x34, 0x24, 0xF4, 0x00, 0xC0, 0x01, 0x46, 0x04, 0x7B, 0x01}) want.push_back(b);
  for (uint8_t b : {0x81, 0x80, 0x81, 0xC0}) want.push_back(b);  // frame 01 at 00:01:00
  want.insert(want.end(), 8, 0xFF);
  want.push_back(0x10);
  want.insert(want.end(), 15, 0xFF);
  ASSERT_EQ(want.size(), 65u);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), f.payload()));
  // Later groups carry 0x30 in place of the first group's 0x10.
  r.first = 0;
  hd2_build_aux_v_packet(f.m, v, &r);
  EXPECT_EQ(f.payload()[49], 0x30);
  EXPECT_EQ(f.m->ts->packet[4 + 3] & 0x0F, 1) << "the AUX-V counter steps";
}

TEST(MuxHd2Aux, AuxAPacketsSpreadTheGroupsAudio) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  hd2_fixture f;
  ASSERT_TRUE(f.ok);
  mux_audio_input* a = f.m->audio[0];
  f.m->video[0]->in.time_base = 0;
  a->in.time_base = 300 * 1000;
  f.m->ts->packet_time = 27000000;
  const hd2_aux_a_info r{3, {}, 1, 777};
  ASSERT_EQ(hd2_queue_push(&f.m->shared.cb, &a->hd2_aux, &r), 0);
  ASSERT_EQ(hd2_queue_push(&f.m->shared.cb, &a->hd2_aux, &r), 0);
  EXPECT_EQ(hd2_ainfo_count(a), 2);
  // Three pictures of 900,900 ticks are five 1152-sample frames, then four.
  ASSERT_EQ(hd2_send_aux_a(f.m, a), 1);
  std::vector<uint8_t> want = {0, 0, 1, 0xBF, 0x00, 0x11, 0x40, 0x0F};
  for (uint8_t b : le(777, 3)) want.push_back(b);
  want.push_back(5);
  for (uint8_t b : le(1000, 5)) want.push_back(b);
  for (uint8_t b : {0x00, 0x00, 0xE1, 0x20, 0x00, 0x00}) want.push_back(b);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), f.payload()));
  const uint8_t* header = f.m->ts->packet + 4;
  EXPECT_EQ(((header[1] & 0x1F) << 8) | header[2], 0x815);
  ASSERT_EQ(hd2_send_aux_a(f.m, a), 1);
  EXPECT_EQ(f.payload()[11], 4);
  EXPECT_EQ(f.payload()[22], 0x20);
  // The second packet's time moves on by the five frames already announced: 3,540,000 / 300 =
  // 11,800.
  const std::vector<uint8_t> sent = le((300 * 1000 + 5 * 648000) / 300, 5);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), f.payload() + 12));
  EXPECT_EQ(hd2_send_aux_a(f.m, a), 0) << "the queue is empty";
}

TEST(MuxHd2Aux, QueuesHold127EntriesAndThePmtListsTheAuxiliaryStreams) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  hd2_fixture f;
  ASSERT_TRUE(f.ok);
  mux_video_input* v = f.m->video[0];
  const hd2_aux_v_info r{};
  for (int k = 0; k < 127; ++k) ASSERT_EQ(hd2_queue_push(&f.m->shared.cb, &v->hd2_aux, &r), 0) << k;
  svc().clear();
  EXPECT_EQ(hd2_queue_push(&f.m->shared.cb, &v->hd2_aux, &r), 16);
  EXPECT_TRUE(svc().has_error("M018:Unable to allocate memory for next hd2_aux_v_info_struct"));
  hd2_aux_v_info out;
  EXPECT_EQ(hd2_queue_pop(&v->hd2_aux, &out), 1);
  EXPECT_EQ(hd2_queue_push(&f.m->shared.cb, &v->hd2_aux, &r), 0) << "a pop makes room";
  // This queue has its own bound of 127 and its own message, whatever the fill of the record queue
  // above.
  uint8_t unit[80] = {};
  for (int k = 0; k < 127; ++k) ASSERT_EQ(hd2_queue_push(&f.m->shared.cb, &v->hd2_units, unit), 0);
  svc().clear();
  EXPECT_EQ(hd2_queue_push(&f.m->shared.cb, &v->hd2_units, unit), 16);
  EXPECT_TRUE(svc().has_error("M018:Unable to allocate memory for next hd2 video_au_struct"));

  psi_tables t;
  ASSERT_EQ(psi_build_tables(f.m, &t), 0);
  const psi_section& pmt = t.pmt;
  // Each entry is a stream type, three set bits with a 13-bit PID, and an empty descriptor length:
  // E8 15 is PID 0x815 and E8 11 is PID 0x811, the PIDs the packets use.
  const std::vector<uint8_t> aux = {0xA0, 0xE8, 0x15, 0xF0, 0x00, 0xA1, 0xE8, 0x11, 0xF0, 0x00};
  // Ten entry bytes and the four of the CRC are counted back from the end, so a shorter section
  // would put the comparison before the buffer.
  ASSERT_GT(pmt.length, 14);
  EXPECT_TRUE(std::equal(aux.begin(), aux.end(), pmt.bytes + pmt.length - 4 - aux.size())) << "after the elementary streams";
  // Running the CRC over a section together with its own stored CRC leaves 0 when the two agree.
  EXPECT_EQ(section_crc(pmt.bytes, size_t(pmt.length)), 0u);
}

}  // namespace
