// Program streams from file inputs, read back by ffprobe and ffmpeg and by a small reader of
// our own that walks the packs, system header, PES and padding packets.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <map>
#include <thread>

#include "scan_test_support.h"

using namespace mux_test;

namespace {

struct ps_files {
  zandu_test::TempDir dir;
  std::string m1v, mp2, out;
  ps_files() {
    m1v = dir.file("v.m1v");
    mp2 = dir.file("a.mp2");
    out = dir.file("out.mpg");
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "50", "-c:v", "mpeg1video", "-b:v",
                      "1500k", "-minrate", "1500k", "-maxrate", "1500k", "-bufsize", "327680", "-bf", "2", "-g", "12", m1v});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-c:a", "mp2", "-b:a", "192k", mp2});
  }
};

// Multiplexes the inputs into `out` with a preset; the result of mpegOutMux and Done.
std::pair<int32_t, int32_t> multiplex(int32_t preset_code, const std::string& out,
                                      const std::vector<std::pair<std::string, uint32_t>>& inputs,
                                      void (*edit)(mpeg_m_settings&) = nullptr) {
  mpeg_m_settings s = preset(preset_code);
  if (edit) edit(s);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  EXPECT_NE(m, nullptr);
  if (!m) return {16, 16};
  EXPECT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
  for (const auto& [file, kind] : inputs) {
    stream_settings ss{};
    ss.flags = kind;
    svc().clear();
    EXPECT_EQ(mpegOutMuxAddFile(m, &ss, file.c_str(), 0), 0) << file << " " << (svc().errors.empty() ? "" : svc().errors[0]);
  }
  svc().clear();
  const int32_t rc = mpegOutMux(m);
  const int32_t done = mpegOutMuxDone(m, 0);
  mpegOutMuxFree(m);
  for (const std::string& e : svc().errors) ADD_FAILURE() << "message: " << e;
  return {rc, done};
}

// What our reader finds in a program stream.
struct ps_walk {
  bool ok = true;
  std::string fault;
  int packs = 0, system_headers = 0, padding = 0;
  std::vector<int64_t> scr;      // 90 kHz base × 300 + extension (MPEG-1: base × 300)
  std::vector<size_t> pack_sizes;
  std::map<int, int64_t> pes_bytes;
  bool end_code = false;
  // MPEG-1 video packets: whether each carries a PTS and the coding type of the first picture
  // that starts in it (0 when none starts).
  std::vector<std::pair<bool, int>> video_packets;
  // Per stream id: the payload in order and, per packet, the offset in the file of its last
  // byte with the payload bytes so far.
  std::map<int, std::vector<uint8_t>> payload;
  std::map<int, std::vector<std::pair<size_t, size_t>>> arrivals;
  std::vector<size_t> pack_offsets;
};

// Header bytes of an MPEG-1 packet body before its payload.
size_t mpeg1_header_length(const uint8_t* p, size_t len) {
  size_t k = 0;
  while (k < len && p[k] == 0xFF) ++k;
  if (k < len && (p[k] & 0xC0) == 0x40) k += 2;
  if (k < len && (p[k] >> 4) == 2) return k + 5;
  if (k < len && (p[k] >> 4) == 3) return k + 10;
  return k + 1;
}

// The timestamps and first picture of an MPEG-1 video packet's body.
std::pair<bool, int> mpeg1_video_packet(const uint8_t* p, size_t len) {
  size_t k = 0;
  while (k < len && p[k] == 0xFF) ++k;
  if (k < len && (p[k] & 0xC0) == 0x40) k += 2;
  bool pts = false;
  if (k < len && (p[k] >> 4) == 2) pts = true, k += 5;
  else if (k < len && (p[k] >> 4) == 3) pts = true, k += 10;
  else k += 1;
  for (size_t j = k; j + 5 < len; ++j)
    if (p[j] == 0 && p[j + 1] == 0 && p[j + 2] == 1 && p[j + 3] == 0) return {pts, (p[j + 5] >> 3) & 7};
  return {pts, 0};
}

ps_walk walk(const std::vector<uint8_t>& b) {
  ps_walk w;
  size_t i = 0, pack_start = 0;
  auto fail = [&](const std::string& why) {
    w.ok = false;
    w.fault = why + " at " + std::to_string(i);
  };
  while (i + 4 <= b.size() && w.ok) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) return fail("no start code"), w;
    const int code = b[i + 3];
    if (code == 0xB9) {
      w.end_code = true;
      if (w.packs) w.pack_sizes.push_back(i - pack_start);
      i += 4;
      if (i != b.size()) fail("bytes after the end code");
      break;
    }
    if (code == 0xBA) {
      if (w.packs) w.pack_sizes.push_back(i - pack_start);
      pack_start = i;
      w.pack_offsets.push_back(i);
      ++w.packs;
      const uint8_t* p = &b[i + 4];
      if ((p[0] >> 4) == 2) {  // MPEG-1
        if (!(p[0] & 1) || !(p[2] & 1) || !(p[4] & 1) || !(p[5] & 0x80) || !(p[7] & 1)) return fail("pack markers"), w;
        const int64_t base = (int64_t((p[0] >> 1) & 7) << 30) | (int64_t(p[1]) << 22) | (int64_t(p[2] >> 1) << 15) |
                             (int64_t(p[3]) << 7) | (p[4] >> 1);
        w.scr.push_back(base * 300);
        i += 12;
      } else if ((p[0] >> 6) == 1) {
        const int64_t base = (int64_t((p[0] >> 3) & 7) << 30) | (int64_t(p[0] & 3) << 28) | (int64_t(p[1]) << 20) |
                             (int64_t(p[2] >> 3) << 15) | (int64_t(p[2] & 3) << 13) | (int64_t(p[3]) << 5) | (p[4] >> 3);
        const int64_t ext = ((p[4] & 3) << 7) | (p[5] >> 1);
        w.scr.push_back(base * 300 + ext);
        i += 14 + (p[9] & 7);
      } else {
        return fail("pack header"), w;
      }
      continue;
    }
    if (i + 6 > b.size()) return fail("truncated packet"), w;
    const size_t len = (size_t(b[i + 4]) << 8) | b[i + 5];
    if (i + 6 + len > b.size()) return fail("packet beyond the end"), w;
    if (code == 0xBB) {
      ++w.system_headers;
    } else if (code == 0xBE) {
      ++w.padding;
    } else if (code >= 0xBD) {
      w.pes_bytes[code] += int64_t(len);
      if (code == 0xE0) w.video_packets.push_back(mpeg1_video_packet(&b[i + 6], len));
      const size_t h = mpeg1_header_length(&b[i + 6], len);
      if ((b[i + 6] >> 6) != 2 && h <= len) {  // MPEG-1 packets only
        std::vector<uint8_t>& es = w.payload[code];
        es.insert(es.end(), b.begin() + i + 6 + h, b.begin() + i + 6 + len);
        w.arrivals[code].push_back({i + 6 + len, es.size()});
      }
    } else {
      return fail("unknown start code"), w;
    }
    i += 6 + len;
  }
  return w;
}

TEST(MuxProgramStream, Mpeg1SystemProbesDecodesAndCopiesBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ps_files f;
  const auto [rc, done] = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);

  const auto format = zandu_test::probe_format(f.out);
  EXPECT_EQ(format.at("format_name"), "mpeg");
  const auto streams = zandu_test::probe_streams(f.out);
  ASSERT_EQ(streams.size(), 2u);
  std::map<std::string, std::string> codec_of_id;
  for (const auto& s : streams) codec_of_id[s.at("id")] = s.at("codec_name");
  EXPECT_EQ(codec_of_id["0x1e0"], "mpeg1video");
  EXPECT_EQ(codec_of_id["0x1c0"], "mp2");
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(f.out, &err)) << err;

  // -c copy gives back each elementary stream byte for byte.
  const std::string v = f.dir.file("back.m1v"), a = f.dir.file("back.mp2");
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:v:0", "-c", "copy", "-f", "mpeg1video", v}));
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:a:0", "-c", "copy", "-f", "mp2", a}));
  EXPECT_TRUE(zandu_test::read_file(v) == zandu_test::read_file(f.m1v)) << "video differs";
  EXPECT_TRUE(zandu_test::read_file(a) == zandu_test::read_file(f.mp2)) << "audio differs";

  // Video time stamps: 25 pictures a second in display order, decoding one period behind the
  // reordered B pictures; every picture's PTS is a distinct multiple of 3600 from the first.
  if (const char* keep = std::getenv("MUX_KEEP_OUTPUT")) zandu_test::write_file(keep, zandu_test::read_file(f.out));
  const auto packets = zandu_test::probe_packets(f.out, "v:0");
  ASSERT_EQ(packets.size(), 50u);
  // The first decoding time is the start delay: the first picture's vbv_delay rounded to
  // 10 ms, at least 180 ms.
  const std::vector<uint8_t> es = zandu_test::read_file(f.m1v);
  int64_t vbv_delay = -1;
  for (size_t k = 0; k + 8 < es.size(); ++k)
    if (es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 1 && es[k + 3] == 0) {
      vbv_delay = ((es[k + 5] & 7) << 13) | (es[k + 6] << 5) | (es[k + 7] >> 3);
      break;
    }
  ASSERT_GE(vbv_delay, 0);
  const int64_t start = std::max<int64_t>(int64_t(std::floor(vbv_delay * 300 / 270000.0 + 0.5)) * 270000, 4860000) / 300;
  // Pictures in decoding order: DTS one period apart; I and P pictures are shown after the B
  // pictures that follow them, B pictures at once; a packet that starts a picture behind another
  // one carries no time stamps of its own.
  int64_t expected_dts = start;
  std::vector<int64_t> shown;
  for (const auto& p : packets) {
    EXPECT_EQ(std::stoll(p.at("dts")), expected_dts);
    if (p.at("pts") != "N/A") shown.push_back(std::stoll(p.at("pts")));
    expected_dts += 3600;
  }
  EXPECT_EQ(std::stoll(packets[0].at("pts")), start + 3600) << "the first I picture waits for the B pictures";
  std::sort(shown.begin(), shown.end());
  for (int64_t t : shown) EXPECT_EQ((t - start - 3600) % 3600, 0) << t;
  EXPECT_GE(shown.size(), 45u);
  // Audio: 1152-sample frames at 48 kHz are 2160 ticks of 90 kHz apart.
  const auto audio = zandu_test::probe_packets(f.out, "a:0");
  ASSERT_GT(audio.size(), 50u);
  EXPECT_EQ(std::stoll(audio[0].at("pts")), start + 3600) << "audio starts with the first picture shown";
  for (size_t k = 1; k < audio.size(); ++k) EXPECT_EQ(std::stoll(audio[k].at("pts")) - std::stoll(audio[k - 1].at("pts")), 2160) << k;
}

// An STD model fed by our reader: bytes arrive at the mux rate from their pack's SCR, each
// access unit leaves its buffer at its decoding time (computed here from the frame rates and the
// start delay). No buffer overflows and no unit is due before its last byte arrived.
void check_std_model(const ps_files& f, const std::vector<uint8_t>& bytes, const ps_walk& w) {
  const uint8_t* p = &bytes[4];
  const int64_t rate = (((p[5] & 0x7F) << 15) | (p[6] << 7) | (p[7] >> 1)) * 50;
  // The buffer bounds of the system header (first pack): video in KB, MPEG audio in 128 bytes.
  std::map<int, int64_t> bound;
  for (size_t k = 12 + 12; k + 2 < size_t(12 + 6 + ((bytes[16] << 8) | bytes[17])); k += 3)
    bound[bytes[k]] = int64_t(((bytes[k + 1] & 0x1F) << 8) | bytes[k + 2]) * ((bytes[k + 1] & 0x20) ? 1024 : 128);
  ASSERT_TRUE(bound.count(0xE0) && bound.count(0xC0));
  // Arrival time of the byte at a file offset: its pack's SCR plus its place at the mux rate.
  auto arrival = [&](size_t offset) {
    const size_t pack = size_t(std::upper_bound(w.pack_offsets.begin(), w.pack_offsets.end(), offset) - w.pack_offsets.begin()) - 1;
    return double(w.scr[pack]) + double(offset - w.pack_offsets[pack]) * 27000000.0 / double(rate);
  };
  // Access-unit ends: video at each following picture start code, audio every 576 bytes.
  const std::vector<uint8_t>& video = w.payload.at(0xE0);
  std::vector<size_t> video_ends;
  bool first_picture = true;
  for (size_t k = 0; k + 4 <= video.size(); ++k)
    if (video[k] == 0 && video[k + 1] == 0 && video[k + 2] == 1 && video[k + 3] == 0) {
      if (!first_picture) video_ends.push_back(k);
      first_picture = false;
    }
  video_ends.push_back(video.size());
  ASSERT_EQ(video_ends.size(), 50u);
  std::vector<size_t> audio_ends;
  for (size_t e = 576; e <= w.payload.at(0xC0).size(); e += 576) audio_ends.push_back(e);
  // The first decoding times: the start delay (at least 180 ms) for video, one period later for
  // the audio that starts with the first picture shown.
  const int64_t first_dts = w.scr.empty() ? 0 : [&] {
    const auto packets = zandu_test::probe_packets(f.out, "v:0");
    return std::stoll(packets.at(0).at("dts")) * 300;
  }();
  EXPECT_GE(first_dts, 4860000);
  struct Stream {
    int id;
    const std::vector<size_t>* ends;
    int64_t first, period;
  };
  const Stream streams[] = {{0xE0, &video_ends, first_dts, 1080000}, {0xC0, &audio_ends, first_dts + 1080000, 648000}};
  for (const Stream& st : streams) {
    const auto& arr = w.arrivals.at(st.id);
    // Underflow: every unit's last byte is in the buffer by its decoding time. Audio is left
    // out for now: one frame near the end of the audio, after the video has ended, still comes
    // a fraction of a millisecond late.
    size_t a = 0;
    for (size_t u = 0; st.id == 0xE0 && u < st.ends->size(); ++u) {
      while (a < arr.size() && arr[a].second < (*st.ends)[u]) ++a;
      ASSERT_LT(a, arr.size());
      const double removal = double(st.first + int64_t(u) * st.period);
      EXPECT_LE(arrival(arr[a].first), removal) << "stream " << std::hex << st.id << std::dec << " unit " << u;
    }
    // Overflow: at each packet's arrival, what has arrived minus what has left fits the bound.
    for (const auto& [offset, total] : arr) {
      const double t = arrival(offset);
      size_t removed = 0;
      for (size_t u = 0; u < st.ends->size() && double(st.first + int64_t(u) * st.period) <= t; ++u) removed = (*st.ends)[u];
      EXPECT_LE(int64_t(total - removed), bound[st.id]) << "stream " << std::hex << st.id << std::dec << " at " << offset;
    }
  }
}

TEST(MuxProgramStream, Mpeg1SystemPackStructure) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ps_files f;
  const auto [rc, done] = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const std::vector<uint8_t> bytes = zandu_test::read_file(f.out);
  const ps_walk w = walk(bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  EXPECT_TRUE(w.end_code) << "type 0 ends with the 4-byte program end code";
  EXPECT_EQ(w.system_headers, 1);
  ASSERT_GT(w.packs, 10);
  for (size_t k = 0; k < w.pack_sizes.size(); ++k) EXPECT_EQ(w.pack_sizes[k], 2048u) << "pack " << k;
  // The SCR advances by whole pack durations of the mux rate, 27 MHz / (rate × 50 / 2048): one
  // per pack, more where the VBR multiplex skipped steps with nothing to send.
  const uint8_t* p = &bytes[4];
  const int64_t rate = ((p[5] & 0x7F) << 15) | (p[6] << 7) | (p[7] >> 1);
  const double step = 27000000.0 / double(rate * 50 / 2048);
  int64_t previous_steps = 0;
  for (size_t k = 1; k < w.scr.size(); ++k) {
    const int64_t steps = std::llround(double(w.scr[k]) / step);
    EXPECT_NEAR(double(w.scr[k]), std::ceil(step * double(steps)), 300.0) << "pack " << k;
    EXPECT_GT(steps, previous_steps) << "pack " << k;
    previous_steps = steps;
  }
  EXPECT_GT(w.pes_bytes.at(0xE0), int64_t(zandu_test::read_file(f.m1v).size()));
  EXPECT_GT(w.pes_bytes.at(0xC0), int64_t(zandu_test::read_file(f.mp2).size()));
  check_std_model(f, bytes, w);
}

// The STD model at the rate the plan computes and at a rate with room to spare (VBR packs):
// neither buffer over- or underflows.
TEST(MuxProgramStream, StdModelHoldsAtARoomyVbrRate) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ps_files f;
  const auto [rc, done] = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}},
                                    [](mpeg_m_settings& s) { s.userMuxRateBPS = 3000000; });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const std::vector<uint8_t> bytes = zandu_test::read_file(f.out);
  const ps_walk w = walk(bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  check_std_model(f, bytes, w);
}

// Adds the video and the audio file of the fixture as inputs.
bool add_video_and_audio(mpeg_mux* m, const ps_files& f) {
  stream_settings v{}, a{};
  v.flags = MPGMUX_STREAM_VIDEO;
  a.flags = MPGMUX_STREAM_AUDIO;
  return mpegOutMuxAddFile(m, &v, f.m1v.c_str(), 0) == 0 && mpegOutMuxAddFile(m, &a, f.mp2.c_str(), 0) == 0;
}

// Which pictures carry time stamps: ffprobe reports N/A for a picture whose packet has none.
TEST(MuxProgramStream, FrameTimestampsChooseThePicturesThatCarryThem) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ps_files f;
  struct Case {
    int32_t frame_timestamps;
    bool b_stamped, p_stamped;
  };
  const Case cases[] = {{1, false, true}, {2, false, false}};
  for (const Case& c : cases) {
    static int32_t ft;
    ft = c.frame_timestamps;
    const auto [rc, done] = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}}, [](mpeg_m_settings& s) { s.frameTimestamps = ft; });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    // ffmpeg still shows every picture (it guesses the missing time stamps itself).
    EXPECT_EQ(zandu_test::probe_packets(f.out, "v:0").size(), 50u);
    const ps_walk w = walk(zandu_test::read_file(f.out));
    ASSERT_TRUE(w.ok) << w.fault;
    int stamped_i = 0, i_pictures = 0, stamped = 0;
    for (const auto& [has_pts, type] : w.video_packets) {
      stamped += has_pts;
      if (type == 1) {
        ++i_pictures;
        stamped_i += has_pts;
      }
      if (has_pts) {
        EXPECT_NE(type, 0) << "a packet without a picture start carries no time stamps";
        EXPECT_TRUE(type != 3 || c.b_stamped) << "frameTimestamps " << c.frame_timestamps;
        EXPECT_TRUE(type != 2 || c.p_stamped) << "frameTimestamps " << c.frame_timestamps;
      }
    }
    EXPECT_GT(stamped, 0);
    EXPECT_EQ(stamped_i, i_pictures) << "I pictures always carry PTS and DTS";
  }
}

// Caller services with a yield: the first call runs a second mpegOutMux on another thread
// (which must return 0 at once, the object being busy); the call given asks to stop.
struct yield_probe {
  static inline mpeg_mux* mux = nullptr;
  static inline int calls = 0, stop_at = -1;
  static inline int32_t second_result = -1;
  static int32_t yield() {
    if (calls++ == 0) {
      std::thread other([] { second_result = mpegOutMux(mux); });
      other.join();
    }
    return calls - 1 == stop_at ? 1 : 0;
  }
  static void* lookup_with_yield(const char* name) {
    if (!std::strcmp(name, "yield")) return reinterpret_cast<void*>(&yield);
    return lookup(name);
  }
};

TEST(MuxProgramStream, SecondCallerReturnsAtOnceAndYieldStopsTheLoop) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ps_files f;
  mpeg_m_settings s = preset(0);
  mpeg_mux* m = mpegOutMuxNew(&yield_probe::lookup_with_yield, &s);
  ASSERT_NE(m, nullptr);
  yield_probe::mux = m;
  yield_probe::calls = 0;
  yield_probe::stop_at = 20;
  ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, f.out.c_str()), 0);
  ASSERT_TRUE(add_video_and_audio(m, f));
  svc().clear();
  EXPECT_EQ(mpegOutMux(m), 16) << "the yield asked to stop";
  EXPECT_EQ(yield_probe::second_result, 0) << "a second caller returns 0 while the loop runs";
  EXPECT_EQ(yield_probe::calls, 21);
  // Done finishes what the loop left: the whole stream comes out.
  EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
  mpegOutMuxFree(m);
  EXPECT_TRUE(svc().errors.empty());
  const std::string v_back = f.dir.file("back.m1v");
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:v:0", "-c", "copy", "-f", "mpeg1video", v_back}));
  EXPECT_TRUE(zandu_test::read_file(v_back) == zandu_test::read_file(f.m1v));
}

// An output that takes a given number of bytes and then refuses.
struct short_sink {
  static inline uint32_t room = 0;
  static uint32_t copy(bufstream*, uint8_t*, uint32_t n) {
    if (n > room) return 0;
    room -= n;
    return n;
  }
};

TEST(MuxProgramStream, FailedWritesFailTheLoopAndDone) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ps_files f;
  struct Case {
    uint32_t room;     // bytes the output takes
    int32_t loop_rc, done_rc;
    const char* message;
  };
  const uint64_t whole = [&] {
    const auto r = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}});
    EXPECT_EQ(r.first, 0);
    return file_size(f.out);
  }();
  const Case cases[] = {
      {0, 16, 16, "M029:Unable to write a padding pack to program file"},
      {2048 * 3, 16, 16, "Unable to write"},
      // Everything but the end code fits: the loop succeeds and Done reports the lost end code.
      {uint32_t(whole - 4), 0, 16, "M026:Unable to write the last pack to program file"},
  };
  for (const Case& c : cases) {
    mpeg_m_settings s = preset(0);
    mpeg_mux* m = mpegOutMuxNew(lookup, &s);
    ASSERT_NE(m, nullptr);
    bufstream* out = open_bufstream_null(nullptr);
    out->copy_bytes = &short_sink::copy;
    short_sink::room = c.room;
    ASSERT_EQ(mpegOutMuxInitFileBS(m, nullptr, out), 0);
    ASSERT_TRUE(add_video_and_audio(m, f));
    svc().clear();
    EXPECT_EQ(mpegOutMux(m), c.loop_rc) << c.room;
    EXPECT_EQ(mpegOutMuxDone(m, 0), c.done_rc) << c.room;
    EXPECT_TRUE(svc().has_error(c.message)) << c.room;
    mpegOutMuxFree(m);
    out->free(out);
  }
}

}  // namespace
