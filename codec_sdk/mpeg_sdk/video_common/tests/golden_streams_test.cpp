// Golden output of the MPEG video encoder and decoder, through their exported functions only:
// a handful of presets encoded from a fixed synthetic source, the same streams and the
// committed peer-made streams decoded by the decoder, and coded pictures copied through the
// encoder's pass-through path (whose decoder rebuilds the references the re-coded pictures
// predict from). Every output is compared by MD5 with the committed value, so a change that
// must not alter output proves it alters no byte. Run with ZANDU_GOLDEN_PRINT=1 to print the
// values a deliberate output change needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sched.h>
#include <string>
#include <vector>

#include "bufstream.h"
#include "mpeg_output_frame.h"
#include "mpeg_v_settings.h"
#include "mpegvout.h"
#include "mpgvdec.h"
#include "test_support.h"
#include "zandu_test/md5.h"

#ifndef ZANDU_GOLDEN_STREAMS_DIR
#error "ZANDU_GOLDEN_STREAMS_DIR names the folder of the committed decoder streams"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

void quiet(const char*, ...) {}
void* quiet_lookup(const char* name) {
  const std::string n = name;
  if (n == "err_printf" || n == "wrn_printf" || n == "inf_printf" || n == "prg_printf")
    return reinterpret_cast<void*>(quiet);
  return nullptr;
}

bool print_values() { return std::getenv("ZANDU_GOLDEN_PRINT") != nullptr; }

void check(const std::string& what, const std::string& actual, const char* expected) {
  if (print_values()) std::printf("GOLDEN %s %s\n", what.c_str(), actual.c_str());
  EXPECT_EQ(actual, expected) << what;
}

// Deterministic noise of -4..+4 that changes with every frame (temporal noise).
int frame_noise(int i, int j, int t) {
  uint32_t h = uint32_t(i) * 0x9E3779B1u ^ uint32_t(j) * 0x85EBCA77u ^ uint32_t(t) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return int(h % 9) - 4;
}

uint8_t clip_sample(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// A moving picture with texture, gradients and a flat area (I420), the same on every machine;
// with `noisy` every sample carries temporal noise.
Bytes pattern_frame(int w, int h, int t, bool noisy = false) {
  Bytes f(size_t(w) * h * 3 / 2);
  uint8_t* y = f.data();
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int v = ((i + 2 * t) * 3 + j * 2) & 255;
      if (((i + t) / 24 + j / 24) & 1) v = (v * 5 + ((i * j) & 31)) & 255;
      if (j > h * 3 / 4) v = 90;
      y[j * w + i] = uint8_t(v);
    }
  uint8_t* u = y + w * h;
  uint8_t* v = u + (w / 2) * (h / 2);
  for (int j = 0; j < h / 2; ++j)
    for (int i = 0; i < w / 2; ++i) {
      u[j * (w / 2) + i] = uint8_t(128 + ((i + t) & 63) - 32);
      v[j * (w / 2) + i] = uint8_t(128 + ((j * 2 + t) & 63) - 32);
    }
  if (noisy) {
    const int cw = w / 2, ch = h / 2;
    const int plane_w[3] = {w, cw, cw}, plane_h[3] = {h, ch, ch};
    uint8_t* plane = f.data();
    for (int p = 0; p < 3; ++p) {
      for (int j = 0; j < plane_h[p]; ++j)
        for (int i = 0; i < plane_w[p]; ++i) {
          uint8_t& x = plane[size_t(j) * size_t(plane_w[p]) + size_t(i)];
          x = clip_sample(x + frame_noise(i + p * 4096, j, t));
        }
      plane += size_t(plane_w[p]) * size_t(plane_h[p]);
    }
  }
  return f;
}

// Runs the encoder on `workers` processors of this thread's affinity mask (the encoder takes
// its worker count from the mask at New and its threads inherit it); 0 leaves the mask alone.
// The previous mask comes back when the scope ends.
class WorkerScope {
 public:
  explicit WorkerScope(int workers) {
    if (workers <= 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t fixed;
    CPU_ZERO(&fixed);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < workers; ++c)
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &fixed);
        ++taken;
      }
    if (taken == workers && sched_setaffinity(0, sizeof fixed, &fixed) == 0) {
      active_ = true;
      ok_ = true;
    }
  }
  ~WorkerScope() {
    if (active_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_{};
  bool active_ = false, ok_ = false;
};

struct EncodeCase {
  const char* name;
  int32_t preset;
  int32_t width, height;
  int32_t frames;
  bool single_thread;  // no source-queue thread
  const char* md5;
  bool noisy = false;   // temporal noise on the pattern
  int workers = 0;      // processors the encoder runs on (0: every processor of the machine)
  int level = -1;       // motion-search level (-1: the preset's)
  int chroma_format = 0;  // 2: 4:2:2 in the 4:2:2 profile (0: the preset's)
};

mpeg_v_settings preset_settings(int32_t preset, int32_t w, int32_t h, bool single_thread) {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, preset, 1);
  s.horizontal_size = w;
  s.vertical_size = h;
  s.display_horizontal_size = w;
  s.display_vertical_size = h;
  if (single_thread) s.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
  return s;
}

// Encodes frames 0 .. frames-1 of the pattern, or the coded pictures of `copy` where it has them.
struct CodedPicture {
  Bytes bytes;
  int type = 0;
  int display = 0;
};

std::string encode(mpeg_v_settings s, int frames, const std::map<int, CodedPicture>* copy, Bytes& out,
                   bool noisy = false, uint32_t init_flags = 0) {
  venc_encoder* e = mpegOutVideoNew(quiet_lookup, &s, 0, -1, 0, 0);
  if (e == nullptr) return "New failed";
  venc_test::ByteCapture cap;
  std::string error;
  if (mpegOutVideoInit(e, &cap.bs, init_flags, nullptr) != 0) error = "Init failed";
  const int w = s.horizontal_size, h = s.vertical_size;
  for (int t = 0; t < frames && error.empty(); ++t) {
    const auto coded = copy ? copy->find(t) : std::map<int, CodedPicture>::const_iterator{};
    if (copy && coded != copy->end()) {
      mpeg_v_coded_frame rec{0, 0, coded->second.bytes.data(), uint32_t(coded->second.bytes.size()), 0};
      void* list[1] = {&rec};
      static uint8_t dummy[16];
      if (mpegOutVideoPutFrame(e, dummy, w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), MPEG_V_FRAME_CODED, list) != 0)
        error = "PutFrame (coded) failed";
      continue;
    }
    Bytes f = pattern_frame(w, h, t, noisy);
    if (mpegOutVideoPutFrame(e, f.data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr) != 0)
      error = "PutFrame failed";
  }
  if (mpegOutVideoDone(e, 0) != 0 && error.empty()) error = "Done failed";
  mpegOutVideoFree(e);
  out = std::move(cap.bytes);
  return error;
}

// Splits an elementary stream into pictures, each with the sequence and GOP headers before it.
std::vector<CodedPicture> split_pictures(const Bytes& s) {
  std::vector<CodedPicture> out;
  size_t unit_start = 0;
  bool in_picture = false;
  int gop_base = 0, count = 0;
  for (size_t i = 0; i + 5 < s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    const uint8_t code = s[i + 3];
    if (code != 0xB3 && code != 0xB8 && code != 0x00 && code != 0xB7) continue;
    if (in_picture) {
      out.back().bytes.assign(s.begin() + long(unit_start), s.begin() + long(i));
      unit_start = i;
      in_picture = false;
    }
    if (code == 0xB8) gop_base = count;
    if (code == 0x00) {
      CodedPicture p;
      p.type = (s[i + 5] >> 3) & 7;
      p.display = gop_base + ((s[i + 4] << 2) | (s[i + 5] >> 6));
      out.push_back(p);
      ++count;
      in_picture = true;
    }
    if (code == 0xB7) unit_start = i + 4;
  }
  if (in_picture) out.back().bytes.assign(s.begin() + long(unit_start), s.end());
  // A trailing sequence end code stays out of the last picture.
  if (!out.empty()) {
    Bytes& b = out.back().bytes;
    if (b.size() >= 4 && b[b.size() - 4] == 0 && b[b.size() - 3] == 0 && b[b.size() - 2] == 1 && b.back() == 0xB7)
      b.resize(b.size() - 4);
  }
  return out;
}

// "EXTP" callback that copies the picture's 4:2:2 planes into the descriptor's planes as they are.
int32_t copy_422_planes(const mpeg_output_frame* d, const mpeg_output_planes* planes, const int32_t* pitches, int32_t,
                        int32_t, uint32_t) {
  const uint8_t* src[3] = {planes->y, planes->cb, planes->cr};
  for (int p = 0; p < 3; ++p) {
    const int32_t w = p ? (d->width + 1) / 2 : d->width;
    for (int32_t r = 0; r < d->height; ++r)
      std::memcpy(d->plane[p] + size_t(r) * size_t(d->pitch[p]), src[p] + size_t(r) * size_t(pitches[p]), size_t(w));
  }
  return 0;
}
mpeg_extp_holder g_copy_422{copy_422_planes};

// Decodes a whole stream with the decoder's stream interface and hashes every delivered
// picture (planar, in the stream's chroma format: 4:2:0 through "I420", 4:2:2 planes through
// an "EXTP" copy) with its damage flag, in output order.
struct DecodeResult {
  int pictures = 0;
  std::string md5;
};

DecodeResult decode(const Bytes& stream, int32_t open_flags, bool c422) {
  DecodeResult r;
  bufstream* bs = open_MPEGin_Video_stream_ex(nullptr, open_flags, 0);
  if (bs == nullptr) return r;
  zandu_test::Md5 hash;
  auto command = [&](uint32_t code, uint32_t arg = 0, void* ptr = nullptr, uint32_t size = 0) {
    return bs->auxinfo(bs, arg, code, ptr, size);
  };
  mpeg_sequence_info sequence{};
  auto poll = [&]() {
    const uint32_t s = uint32_t(command(MPEGIN_CMD_TAKE_STATE));
    if (s & MPEGIN_STATE_SEQUENCE) {
      const mpeg_sequence_info* si = nullptr;
      command(MPEGIN_CMD_SEQUENCE_INFO, 0, &si, sizeof si);
      if (si) sequence = *si;
    }
    if ((s & MPEGIN_STATE_PICTURE) && (s & MPEGIN_STATE_DECODED) == MPEGIN_STATE_DECODED) {
      const int32_t w = sequence.horizontal_size, h = sequence.vertical_size;
      const int32_t cw = (w + 1) / 2, ch = c422 ? h : (h + 1) / 2;
      Bytes px(size_t(w) * h + 2 * size_t(cw) * ch, 0xEE);
      mpeg_output_frame d{};
      d.width = w;
      d.height = h;
      d.fourcc = c422 ? MPEG_V_FOURCC('E', 'X', 'T', 'P') : MPEG_V_FOURCC('I', '4', '2', '0');
      d.extp_callback = &g_copy_422;
      d.plane[0] = px.data();
      d.plane[1] = d.plane[0] + size_t(w) * h;
      d.plane[2] = d.plane[1] + size_t(cw) * ch;
      d.pitch[0] = w;
      d.pitch[1] = d.pitch[2] = cw;
      command(MPEGIN_CMD_GET_FRAME, 0, &d, sizeof d);
      const uint8_t damaged = (s & MPEGIN_STATE_DAMAGED) ? 1 : 0;
      hash.add(&damaged, 1);
      hash.add(px);
      ++r.pictures;
    }
    return s;
  };
  command(MPEGIN_CMD_SET_FLAGS, 0);
  command(MPEGIN_CMD_START, 0);
  size_t pos = 0;
  int idle = 0;
  while (pos < stream.size() && idle < 64) {
    const uint32_t n = uint32_t(std::min<size_t>(4096, stream.size() - pos));
    const uint32_t taken = bs->copy_bytes(bs, const_cast<uint8_t*>(stream.data() + pos), n);
    poll();
    pos += taken;
    idle = taken == 0 ? idle + 1 : 0;
  }
  for (int i = 0; i < 1000; ++i) {
    bs->copy_bytes(bs, nullptr, 0);
    if (!poll()) break;
  }
  bs->free(bs);
  r.md5 = hash.hex();
  return r;
}

Bytes read_stream(const char* name) {
  std::ifstream f(std::string(ZANDU_GOLDEN_STREAMS_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ---- The encoder ------------------------------------------------------------------------

const EncodeCase kEncodes[] = {
    {"mpeg1", MPEG_TYPE_MPEG1, 352, 288, 12, true, "30ebb4ca9013fa32c94c623121c72e7e"},
    {"vcd", MPEG_TYPE_VCD, 352, 288, 12, false, "f34a1928ab99cc0fd781f162afd7fd27", false, 8},
    {"svcd", MPEG_TYPE_SVCD, 480, 576, 8, true, "1bc028f788679f57aae1422401d5fdd4"},
    {"dvd", MPEG_TYPE_DVD, 720, 576, 8, false, "7b4398b4a67eb4f28fd3d64af38fcac9", false, 8},
    {"mpeg2_plain", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "910a6bd601ea6459d0753662378c85c2"},
    {"d10_50", MPEG_TYPE_D10_50, 720, 608, 3, true, "c232373a9e6df48f7cc3f4966e67d9cb"},
    // Temporal noise at fixed worker counts: every kernel of the search and the coders meets
    // content that never matches exactly.
    {"mpeg1_noise", MPEG_TYPE_MPEG1, 352, 288, 12, true, "2aa080774475d249ef8dfc0e0fecd41b", true, 1},
    {"svcd_noise_2", MPEG_TYPE_SVCD, 480, 576, 8, false, "809dd5d4ab4c52484fa7bd9e435a44a0", true, 2},
    {"dvd_noise_1", MPEG_TYPE_DVD, 720, 576, 8, false, "5b5c82e7db6de273bc4439f07804ae5a", true, 1},
    {"dvd_noise_4", MPEG_TYPE_DVD, 720, 576, 8, false, "df2c5a45373800409d165af2e7ecb5ab", true, 4},
    {"dvd_noise_8", MPEG_TYPE_DVD, 720, 576, 8, false, "26c06e853c0d89b1bb98d113a577239f", true, 8},
    {"dvd_noise_4_level17", MPEG_TYPE_DVD, 720, 576, 8, false, "bcd05492bcd7b82915519af4b7895c18", true, 4, 17},
    {"mpeg2_plain_noise", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "cd75a0c1aab4557146942270619dde8d", true, 1},
    {"atsc_noise_4", MPEG_TYPE_ATSC, 1920, 1088, 4, false, "b6e020fa6b9137cb9f73fd496331948b", true, 4},
    // 4:2:2 predicted pictures, interlaced (field DCT of the chroma blocks too).
    {"mpeg2_422_noise", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "0e0a8a42b570d42083146e9f7f6a8401", true, 1, -1, 2},
    {"dvd_422_noise_4", MPEG_TYPE_DVD, 720, 576, 8, false, "a24a6cdde283ae861d2ab146bd8ed627", true, 4, -1, 2},
    // Every block-matching member (search levels 2 to 16; 8 is the DVD rows', 11 the plain
    // MPEG-2 rows') on noisy content at one worker, and field blocks at level 13.
    {"mpeg2_plain_noise_level2", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "050bbb2d163f62d3f7d927d0853bd2e8", true, 1, 2},
    {"mpeg2_plain_noise_level4", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "2d19fe35f832893744f9a0ff3d71a3ab", true, 1, 4},
    {"mpeg2_plain_noise_level5", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "93005d96a11eda15fd4c394ba6de63ab", true, 1, 5},
    {"mpeg2_plain_noise_level7", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "9518553e2e9e72a73e03a9ec4b7e881a", true, 1, 7},
    {"mpeg2_plain_noise_level9", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "46d48c044bad58d406bea5eb45b57366", true, 1, 9},
    {"mpeg2_plain_noise_level13", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "7eb2a8c81efbe0abae6f5f9153e33df4", true, 1, 13},
    {"mpeg2_plain_noise_level15", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "6870b389e9dcdde38731655d758a9de6", true, 1, 15},
    {"mpeg2_plain_noise_level16", MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 12, true, "7f3c7d3a9682aeebbd5693490eeb8dc0", true, 1, 16},
    {"svcd_noise_1_level13", MPEG_TYPE_SVCD, 480, 576, 8, false, "49336d72d6ab6da346666c45fc3eab4b", true, 1, 13},
    // Further worker counts: 2 and 3 bands (the last band longer than the others), and at
    // 1080 from one to every processor.
    {"dvd_noise_2", MPEG_TYPE_DVD, 720, 576, 8, false, "fd233f0b92dbccf87b9b14e1639a26d3", true, 2},
    {"dvd_noise_3", MPEG_TYPE_DVD, 720, 576, 8, false, "f111c821fd9e5ebb7c41307a9de22266", true, 3},
    {"dvd_noise_15", MPEG_TYPE_DVD, 720, 576, 8, false, "26c06e853c0d89b1bb98d113a577239f", true, 15},
    {"atsc_noise_1", MPEG_TYPE_ATSC, 1920, 1088, 4, false, "56de5f344597142b18219136fa1c19ec", true, 1},
    {"atsc_noise_8", MPEG_TYPE_ATSC, 1920, 1088, 4, false, "17506ffee933df248974a0d44f004bb5", true, 8},
    {"atsc_noise_15", MPEG_TYPE_ATSC, 1920, 1088, 4, false, "17506ffee933df248974a0d44f004bb5", true, 15},
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class GoldenEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(GoldenEncode, StreamBytesKeepTheirMd5) {
  const EncodeCase& c = GetParam();
  const WorkerScope scope(c.workers);
  if (c.workers > 0 && !scope.ok()) GTEST_SKIP() << "fewer than " << c.workers << " processors";
  mpeg_v_settings s = preset_settings(c.preset, c.width, c.height, c.single_thread);
  if (c.level >= 0) s.motion_search_type = uint8_t((c.level << 1) | (s.motion_search_type & 1));
  if (c.chroma_format == 2) {
    s.chroma_format = 2;
    s.profile = 7;
  }
  Bytes out;
  ASSERT_EQ(encode(s, c.frames, nullptr, out, c.noisy), "");
  ASSERT_FALSE(out.empty());
  check(std::string("encode/") + c.name, zandu_test::md5_hex(out), c.md5);
}

INSTANTIATE_TEST_SUITE_P(Presets, GoldenEncode, ::testing::ValuesIn(kEncodes),
                         [](const auto& info) { return std::string(info.param.name); });

// Every preset code and mpeg_type_code, both television systems: the whole settings record
// and the display name.
TEST(GoldenPresets, SettingsRecordsKeepTheirMd5) {
  std::vector<int32_t> codes;
  for (int32_t t = 0; t <= 40; ++t) codes.push_back(t);
  for (int32_t p : {0x1000, 0x1001, 0x1010, 0x1011, 0x1012, 0x1013, 0x1014, 0x1015, 0x1020, 0x1021, 0x1022,
                    0x1023, 0x1024, 0x1030, 0x1031, 0x1040, 0x1041, 0x1042, 0x1043, 0x2000, 0x3000, 0x3001,
                    0x10000, 0x10001, 0x10002, 0x10003, 0x10100, 0x10101, 0x10102, 0x10103, 0x10104, 0x10105})
    codes.push_back(p);
  zandu_test::Md5 hash;
  for (int32_t code : codes)
    for (int32_t pal : {1, 0}) {
      mpeg_v_settings s;
      std::memset(&s, 0xA5, sizeof s);
      const char* name = mpegOutVideoDefaults(&s, code, pal);
      hash.add(&s, sizeof s);
      const std::string n = name ? name : "(none)";
      hash.add(n.data(), n.size() + 1);
    }
  check("presets", hash.hex(), "cbe77aae0d62a839aa5db9deefac6af7");
}

// ---- The decoder ------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  const char* file;        // committed stream, or null for an encoder stream of kEncodes
  const char* encode;      // the kEncodes row when `file` is null
  int32_t open_flags;      // 0x10: one decoding thread
  bool c422;               // 4:2:2 pictures
  int pictures;
  const char* md5;
};

const DecodeCase kDecodes[] = {
    {"peer_mpeg1", "mpeg1.mpv", nullptr, 0x10, false, 4, "6b0d6d6fc1101940bc07ee4ebbd249a3"},
    {"peer_mpeg2_interlaced", "mpeg2_interlaced.mpv", nullptr, 0x10, false, 4, "8d189b49324ad8625f7598156d09e7b1"},
    {"peer_mpeg2_422", "mpeg2_422.mpv", nullptr, 0x10, true, 4, "fb387b74040846139fb654a697040052"},
    {"peer_mpeg2_422_cut", "mpeg2_422_cut.mpv", nullptr, 0x10, true, 2, "487e5fe064a4d5414b9b88f2b88d4bd8"},
    {"peer_mpeg2_interlaced_flip", "mpeg2_interlaced_flip1.mpv", nullptr, 0x10, false, 4, "3b369b5cddef0d8a8dabf1487b7bd24e"},
    {"own_dvd", nullptr, "dvd", 0, false, 8, "a2de9ae5f64f879c2c4ebe6d42e653d9"},
    {"own_mpeg1", nullptr, "mpeg1", 0x10, false, 12, "ef90a2088849a448de6b1eafda4cd914"},
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class GoldenDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(GoldenDecode, PicturesKeepTheirMd5) {
  const DecodeCase& c = GetParam();
  Bytes stream;
  if (c.file != nullptr) {
    stream = read_stream(c.file);
  } else {
    for (const EncodeCase& e : kEncodes) {
      if (std::string(e.name) != c.encode) continue;
      const WorkerScope scope(e.workers);
      if (e.workers > 0 && !scope.ok()) GTEST_SKIP() << "fewer than " << e.workers << " processors";
      ASSERT_EQ(encode(preset_settings(e.preset, e.width, e.height, e.single_thread), e.frames, nullptr, stream), "");
    }
  }
  ASSERT_FALSE(stream.empty());
  const DecodeResult r = decode(stream, c.open_flags, c.c422);
  if (print_values()) std::printf("GOLDEN decode/%s pictures %d\n", c.name, r.pictures);
  EXPECT_EQ(r.pictures, c.pictures);
  check(std::string("decode/") + c.name, r.md5, c.md5);
}

INSTANTIATE_TEST_SUITE_P(Streams, GoldenDecode, ::testing::ValuesIn(kDecodes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The encoder's copy path --------------------------------------------------------------

struct CopyCase {
  const char* name;
  const char* file;      // committed stream, or null for the encoder's own MPEG-2 stream
  int32_t preset;
  int32_t width, height, chroma_format;
  bool interlaced;
  bool copy_b;           // B pictures handed in coded too, else coded from the pattern
  uint32_t init_flags;   // copy mode (0x10000000) copies them; without it they are coded again
  const char* md5;
};

const CopyCase kCopies[] = {
    {"own_mpeg2_anchors", nullptr, MPEG_TYPE_MPEG2_PLAIN_16, 352, 288, 1, false, false, 0, "295288ad81885b406d9672553269c192"},
    {"peer_mpeg2_interlaced_anchors", "mpeg2_interlaced.mpv", MPEG_TYPE_MPEG2_PLAIN_16, 64, 48, 1, true, false, 0, "f8f7f891f1262dd74cbfbd92fa1c1917"},
    {"peer_mpeg2_422_all", "mpeg2_422.mpv", MPEG_TYPE_MPEG2_PLAIN_16, 64, 48, 2, false, true, MPEG_V_INIT_PASS_THROUGH, "6dfc0d09b8b353dd914a6f99378cfe57"},
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class GoldenCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(GoldenCopy, CopiedStreamKeepsItsMd5) {
  const CopyCase& c = GetParam();
  mpeg_v_settings s = preset_settings(c.preset, c.width, c.height, true);
  s.chroma_format = c.chroma_format;
  s.frame_rate_code = 3;
  if (c.chroma_format == 2) {
    s.profile = 7;
    s.level = 8;
  }
  s.progressive_sequence = c.interlaced ? 0 : 1;
  s.progressive_frame = c.interlaced ? 0 : 1;
  s.topfirst = c.interlaced ? 1 : 0;
  if (!c.interlaced)
    for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = 1;
  s.i_frame_distance = 6;
  s.p_frame_distance = 3;
  Bytes source;
  if (c.file != nullptr) {
    source = read_stream(c.file);
  } else {
    ASSERT_EQ(encode(s, 12, nullptr, source), "");
  }
  std::map<int, CodedPicture> copy;
  int frames = 0;
  for (CodedPicture& p : split_pictures(source)) {
    frames = std::max(frames, p.display + 1);
    if (c.copy_b || p.type != 3) copy[p.display] = std::move(p);
  }
  ASSERT_GT(frames, 0);
  Bytes out;
  ASSERT_EQ(encode(s, frames, &copy, out, false, c.init_flags), "");
  ASSERT_FALSE(out.empty());
  check(std::string("copy/") + c.name, zandu_test::md5_hex(out), c.md5);
  // The copy decodes as the decoder sees it.
  const DecodeResult r = decode(out, 0x10, c.chroma_format == 2);
  EXPECT_EQ(r.pictures, frames) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Streams, GoldenCopy, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
