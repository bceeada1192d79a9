// Whole outputs through the real encoder and reader: sources made by ffmpeg and by our own
// encoder, output settings taken from the source so copying is on, a cut list with jumps into
// the middle of GOPs, a repeated frame and rendered frames. ffmpeg judges the output: it decodes
// without error, has the cut list's frames, closed GOPs where re-encoding ends, copied pictures
// keep their source's slice bytes, unchanged frames decode to the source's pixels, and re-encoded
// frames stay close to what they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "source_reader.h"
#include "srwrap.h"
#include "zandu_test/md5.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace {

constexpr uint32_t kI420 = MPEG_V_FOURCC('I', '4', '2', '0');

std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}
void record(const char* f, ...) {
  char text[1024];
  va_list a;
  va_start(a, f);
  std::vsnprintf(text, sizeof text, f, a);
  va_end(a);
  messages().push_back(text);
}
void* lookup(const char* name) {
  if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(&malloc);
  if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(&free);
  if (!std::strcmp(name, "err_printf") || !std::strcmp(name, "inf_printf") || !std::strcmp(name, "wrn_printf"))
    return reinterpret_cast<void*>(&record);
  return nullptr;
}
bool said(const std::string& text) {
  for (const std::string& m : messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

// One picture of an MPEG video elementary stream: display index, type, and its bytes from the
// first slice on (trailing zero bytes dropped).
struct Picture {
  int32_t display = 0, type = 0;
  std::vector<uint8_t> slices;
};

std::vector<Picture> pictures_of(const std::vector<uint8_t>& es, int32_t fps) {
  std::vector<size_t> codes;
  for (size_t i = 0; i + 3 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) codes.push_back(i);
  std::vector<Picture> out;
  int32_t gop_start = 0, base = -1;
  for (size_t k = 0; k < codes.size(); ++k) {
    const size_t at = codes[k];
    const uint8_t code = es[at + 3];
    if (code == 0xB8 && at + 7 < es.size()) {
      const uint32_t tc = uint32_t(es[at + 4]) << 17 | uint32_t(es[at + 5]) << 9 | uint32_t(es[at + 6]) << 1 |
                          uint32_t(es[at + 7]) >> 7;
      const int32_t frames = ((int32_t(tc >> 19 & 31) * 60 + int32_t(tc >> 13 & 63)) * 60 + int32_t(tc >> 6 & 63)) *
                                 fps + int32_t(tc & 63);
      if (base < 0) base = frames;
      gop_start = frames - base;
    } else if (code == 0 && at + 5 < es.size()) {
      Picture p;
      p.display = gop_start + int32_t(uint32_t(es[at + 4]) << 2 | es[at + 5] >> 6);
      p.type = es[at + 5] >> 3 & 7;
      size_t end = es.size(), first_slice = 0;
      for (size_t j = k + 1; j < codes.size(); ++j) {
        const uint8_t c = es[codes[j] + 3];
        if (c >= 1 && c <= 0xAF) {
          if (!first_slice) first_slice = codes[j];
        } else if (c == 0 || c == 0xB3 || c == 0xB8 || c == 0xB7) {
          end = codes[j];
          break;
        }
      }
      while (end > first_slice && es[end - 1] == 0) --end;
      if (first_slice) p.slices.assign(es.begin() + int64_t(first_slice), es.begin() + int64_t(end));
      out.push_back(std::move(p));
    }
  }
  return out;
}

using srwrap_test::SourceReader;

// Output settings that match a source, so that its frames may be copied.
mpeg_v_settings settings_for(const mpegInInfo& s) {
  mpeg_v_settings v{};
  mpegOutVideoDefaults(&v, MPEG_TYPE_MPEG2, 1);
  v.horizontal_size = int32_t(s.horizontal_size);
  v.vertical_size = int32_t(s.vertical_size);
  v.i_frame_distance = s.max_gop_length;
  v.p_frame_distance = s.max_reference_distance;
  v.frame_rate_code = int32_t(s.frame_rate_code);
  const bool vbr = s.vbv_delay == 0xFFFF;
  v.fixed_vbv_delay = vbr ? 1 : 0;
  v.bit_rate_mode = vbr ? 0 : 1;
  v.bit_rate = s.video_bit_rate;
  v.max_bit_rate = s.video_bit_rate;
  v.avg_bit_rate = s.video_bit_rate;
  v.vbv_buffer_size = int32_t(s.vbv_buffer_size);
  v.progressive_sequence = int32_t(s.progressive_sequence);
  v.progressive_frame = int32_t(s.progressive_frame);
  v.topfirst = int32_t(s.first_top_field_first);
  if (s.progressive_frame)
    for (int32_t& t : v.frame_pred_dct_tab) t = 1;
  return v;
}

// One output frame: a source frame, or rendered picture `rendered` (>= 0).
struct Item {
  int32_t source = -1, rendered = -1;
};

// What the wrapper does with each output frame, modelled from the source's picture types:
// copied (handed over coded with control word 0), the I frame that ends re-encoding (a new
// closed GOP, which the encoder may code again), or encoded from pixels. Source B frames wait
// for the anchor after them; a jump, a rendered frame or the end has them encoded from pixels.
enum class Road { copied, closed_i, pixels };
std::vector<Road> roads_of(const std::vector<Item>& cut, const std::vector<int32_t>& types) {
  std::vector<Road> out(cut.size(), Road::pixels);
  std::vector<size_t> held;
  bool reencode = true;
  int32_t last = -1;
  for (size_t p = 0; p < cut.size(); ++p) {
    const Item& it = cut[p];
    if (it.rendered >= 0 || (last >= 0 && it.source != last + 1)) {
      held.clear();  // they stay pixels
      reencode = true;
    }
    if (it.rendered >= 0) continue;
    last = it.source;
    const int32_t type = types[size_t(it.source)];
    if (reencode) {
      if (type == 1) {
        reencode = false;
        out[p] = Road::closed_i;
      }
    } else if (type == 3) {
      held.push_back(p);
    } else {
      for (size_t h : held) out[h] = Road::copied;
      held.clear();
      out[p] = Road::copied;
    }
  }
  return out;
}

// Copied frames whose decoded pixels must be the source's: those whose references are copied
// in the same in-order run, from an I frame copied with control word 0.
std::vector<bool> exact_frames(const std::vector<Item>& cut, const std::vector<Road>& roads,
                               const std::vector<int32_t>& types) {
  std::vector<bool> exact(cut.size(), false);
  const int32_t n = int32_t(types.size());
  for (size_t start = 0; start < cut.size();) {
    size_t end = start + 1;
    if (cut[start].source < 0) {
      start = end;
      continue;
    }
    while (end < cut.size() && cut[end].source == cut[end - 1].source + 1) ++end;
    const int32_t d0 = cut[start].source, d1 = cut[end - 1].source;
    auto pos = [&](int32_t d) { return start + size_t(d - d0); };
    std::map<int32_t, bool> anchor;  // source frame -> decodes exactly
    int32_t previous = -1;
    for (int32_t d = d0; d <= d1; ++d) {
      if (types[size_t(d)] == 3) continue;
      const bool copied = roads[pos(d)] == Road::copied;
      anchor[d] = copied && (types[size_t(d)] == 1 || (previous >= 0 && anchor[previous]));
      previous = d;
    }
    for (int32_t d = d0; d <= d1; ++d) {
      if (types[size_t(d)] != 3) {
        exact[pos(d)] = anchor[d];
        continue;
      }
      int32_t before = d - 1, after = d + 1;
      while (before >= d0 && types[size_t(before)] == 3) --before;
      while (after <= d1 && after < n && types[size_t(after)] == 3) ++after;
      exact[pos(d)] = roads[pos(d)] == Road::copied && before >= d0 && after <= d1 && anchor[before] && anchor[after];
    }
    start = end;
  }
  return exact;
}

double luma_psnr(const uint8_t* a, const uint8_t* b, size_t n) { return zandu_test::psnr_8bit(a, b, n); }

struct Clip {
  const char* name;
  std::vector<std::string> ffmpeg_args;  // empty: our own encoder's DVD preset
};

class SmartRenderPeer : public ::testing::TestWithParam<Clip> {};

// Our own encoder's DVD output of the same pictures as the ffmpeg sources.
bool encode_own_source(const std::string& raw, int32_t w, int32_t h, int32_t frames, const std::string& out,
                       mpeg_v_settings* used) {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, MPEG_V_PRESET_DVD, 1);
  s.horizontal_size = w;
  s.vertical_size = h;
  *used = s;
  venc_encoder* e = mpegOutVideoNew(&lookup, &s, 0, -1, 0, 0);
  if (!e) return false;
  bufstream* bs = open_bufstream_write_file(out.c_str(), 1 << 20, nullptr);
  if (!bs || mpegOutVideoInit(e, bs, 0, nullptr) != 0) return false;
  const std::vector<uint8_t> pixels = zandu_test::read_file(raw);
  const size_t frame = size_t(w) * h * 3 / 2;
  for (int32_t i = 0; i < frames; ++i) {
    if (mpegOutVideoPutFrame(e, const_cast<uint8_t*>(pixels.data()) + frame * size_t(i), w, w, h, kI420, 0,
                             nullptr) != 0)
      return false;
  }
  const bool ok = mpegOutVideoDone(e, 0) == 0;
  mpegOutVideoFree(e);
  close_bufstream(&bs, 0);
  return ok;
}

}  // namespace

namespace {

// The cut list through the wrapper, with the source's settings or (`other_rate`) an output bit
// rate 1 Mbit/s above the source's.
void run_cut_list(const Clip& clip, bool other_rate, bool permission = true) {
  // Copying: the wrapper hands unchanged frames over to be copied and asks for closed GOPs.
  const bool copying = permission && !other_rate;
  zandu_test::TempDir dir;
  const int32_t W = 720, H = 576, N = 60;
  const size_t frame_bytes = size_t(W) * H * 3 / 2, luma = size_t(W) * H;

  // Noisy, moving pictures: the source's frames and four rendered pictures of other content.
  const std::string raw = dir.file("pictures.yuv"), rendered_raw = dir.file("rendered.yuv");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25,noise=alls=12:allf=t",
                                  "-frames:v", std::to_string(N), "-pix_fmt", "yuv420p", "-f", "rawvideo", raw})
                  .ok());
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "mandelbrot=size=720x576:rate=25", "-frames:v", "4",
                                  "-pix_fmt", "yuv420p", "-f", "rawvideo", rendered_raw})
                  .ok());
  const std::string src = dir.file("source.m2v");
  if (clip.ffmpeg_args.empty()) {
    mpeg_v_settings own{};
    ASSERT_TRUE(encode_own_source(raw, W, H, N, src, &own));
  } else {
    std::vector<std::string> a = {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "720x576", "-r", "25", "-i", raw,
                                  "-c:v", "mpeg2video"};
    a.insert(a.end(), clip.ffmpeg_args.begin(), clip.ffmpeg_args.end());
    a.insert(a.end(), {"-f", "mpeg2video", src});
    ASSERT_TRUE(zandu_test::ffmpeg(a).ok());
  }

  SourceReader reader(src, &record);
  ASSERT_TRUE(reader.open()) << mpegInGetLastErrString();
  const mpegInInfo& s = *reader.info;
  ASSERT_EQ(s.video_frame_count, uint32_t(N));
  const std::vector<uint8_t> source_es = zandu_test::read_file(src);
  std::vector<int32_t> types(size_t(N), 0);
  std::map<int32_t, std::vector<uint8_t>> source_slices;
  for (Picture& p : pictures_of(source_es, 25)) {
    ASSERT_LT(p.display, N);
    types[size_t(p.display)] = p.type;
    source_slices[p.display] = std::move(p.slices);
  }
  const int32_t gop = s.max_gop_length;
  ASSERT_GE(gop, 6);

  // The cut list: two GOPs and more in order, a jump into the middle of a GOP and on into the
  // next, a repeated frame, rendered pictures, and the rest of the source after another jump.
  std::vector<Item> cut;
  for (int32_t d = 0; d < 2 * gop + 4; ++d) cut.push_back({d, -1});
  for (int32_t d = 2 * gop + 9; d < 3 * gop + 5; ++d) cut.push_back({d, -1});
  cut.push_back({3 * gop + 4, -1});
  for (int32_t k = 0; k < 4; ++k) cut.push_back({-1, k});
  for (int32_t d = 3 * gop + 7; d < N; ++d) cut.push_back({d, -1});

  {
    messages().clear();
    mpeg_v_settings v = settings_for(s);
    if (other_rate) v.bit_rate = v.max_bit_rate = v.avg_bit_rate = s.video_bit_rate + 1e6;
    srwrapper_tt* w = srWrapperVideoNew(&lookup, &v, 0, -1, 0, 0);
    ASSERT_NE(w, nullptr) << ::testing::PrintToString(messages());
    const std::string out = dir.file(other_rate ? "out_rate.m2v" : permission ? "out.m2v" : "out_coded.m2v");
    bufstream* bs = open_bufstream_write_file(out.c_str(), 1 << 20, nullptr);
    ASSERT_NE(bs, nullptr);
    ASSERT_EQ(srWrapperVideoInit(w, bs, permission ? uint32_t{MPEG_V_INIT_PASS_THROUGH} : 0u, nullptr), 0);
    const int32_t match = srWrapperInputAttach(w, reader.info.get());
    ASSERT_NE(match & SR_MATCH_VIDEO_SMART, 0) << std::hex << match;
    EXPECT_EQ((match & SR_MATCH_BIT_RATE) == SR_MATCH_BIT_RATE, other_rate);
    EXPECT_EQ(said("Video SmartCopy available: YES"), copying);

    const std::vector<uint8_t> rendered = zandu_test::read_file(rendered_raw);
    for (size_t i = 0; i < cut.size(); ++i) {
      const Item& it = cut[i];
      int32_t rc;
      if (it.rendered >= 0) {
        uint8_t* p = const_cast<uint8_t*>(rendered.data()) + frame_bytes * size_t(it.rendered);
        rc = srWrapperVideoPutFrame(w, -1, 1, p, W, W, H, kI420, 0, nullptr);
      } else {
        rc = srWrapperVideoPutFrame(w, it.source, 0, nullptr, 0, 0, 0, 0, 0, nullptr);
      }
      ASSERT_EQ(rc, 0) << "output frame " << i << ": " << (messages().empty() ? "" : messages().back());
    }
    ASSERT_EQ(srWrapperDone(w, 0), 0);
    srWrapperFree(w);
    close_bufstream(&bs, 0);

    // ffmpeg decodes the output without complaint and counts the cut list's frames.
    std::string err;
    // What the libraries printed, less the encoder's statistics, tells a failure's cause.
    std::string printed;
    for (const std::string& m : messages())
      if (m.compare(0, 10, "SRWrapper:") == 0 || (m.size() > 4 && m[0] == 'V' && m[4] == ':')) printed += m + "\n";
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err, {"-err_detect", "explode"})) << err << printed;
    EXPECT_EQ(zandu_test::probe_frames(out).size(), cut.size());

    const std::vector<Road> roads = roads_of(cut, types);
    const std::vector<uint8_t> out_es = zandu_test::read_file(out);
    const std::vector<Picture> out_pictures = pictures_of(out_es, 25);
    ASSERT_EQ(out_pictures.size(), cut.size());

    // A closed GOP begins where re-encoding ends: ffmpeg's header trace shows a GOP header with
    // closed_gop before each such I picture (pictures in decode order, as in the stream).
    std::vector<int64_t> gop_before;  // per picture: closed_gop of a GOP header just before it, or -1
    {
      int64_t pending = -1;
      for (const zandu_test::TraceSection& t : zandu_test::trace_headers(out)) {
        if (t.name == "Group of Pictures Header") pending = t.get("closed_gop");
        if (t.name == "Picture Header") {
          gop_before.push_back(pending);
          pending = -1;
        }
      }
    }
    ASSERT_EQ(gop_before.size(), out_pictures.size());
    // Without copying the wrapper hands that I picture over without asking for a closed GOP
    // (no 0x10): the encoder's own GOPs stand there.
    int closed_starts = 0;
    for (size_t k = 0; k < out_pictures.size() && copying; ++k) {
      const size_t p = size_t(out_pictures[k].display);
      ASSERT_LT(p, roads.size());
      if (roads[p] != Road::closed_i) continue;
      ++closed_starts;
      EXPECT_EQ(out_pictures[k].type, 1) << "output frame " << p;
      EXPECT_EQ(gop_before[k], 1) << "output frame " << p;
    }
    if (copying) {
      EXPECT_GE(closed_starts, 3);
    }

    // Copied pictures keep their source picture's slices.
    int copied = 0, kept = 0;
    for (const Picture& p : out_pictures) {
      const size_t at = size_t(p.display);
      ASSERT_LT(at, cut.size());
      if (roads[at] != Road::copied) continue;
      ++copied;
      if (p.slices == source_slices[cut[at].source]) ++kept;
      if (copying) {
        EXPECT_TRUE(p.slices == source_slices[cut[at].source]) << "output frame " << at;
      }
    }
    if (other_rate || !permission) {
      EXPECT_EQ(kept, 0) << "nothing is copied with the bit rates apart or without copy permission";
    } else if (copying) {
      EXPECT_GT(copied, gop);
    }

    // Pixels: unchanged frames are the source's, re-encoded ones close to what they stand for.
    const auto out_frames = zandu_test::decode_raw_video(out);
    const auto src_frames = zandu_test::decode_raw_video(src);
    ASSERT_TRUE(out_frames && src_frames);
    ASSERT_EQ(out_frames->size(), frame_bytes * cut.size());
    ASSERT_EQ(src_frames->size(), frame_bytes * size_t(N));
    const std::vector<bool> exact = exact_frames(cut, roads, types);
    double sum = 0;
    int count = 0, exact_count = 0;
    auto close_stretch = [&] {
      if (count > 0) {
        EXPECT_GE(sum / count, 35.0) << "mean over a stretch of " << count << " frames";
      }
      sum = 0;
      count = 0;
    };
    for (size_t p = 0; p < cut.size(); ++p) {
      const uint8_t* got = out_frames->data() + frame_bytes * p;
      const uint8_t* want = cut[p].rendered >= 0 ? rendered.data() + frame_bytes * size_t(cut[p].rendered)
                                                 : src_frames->data() + frame_bytes * size_t(cut[p].source);
      if (exact[p] && copying) {
        ++exact_count;
        EXPECT_EQ(zandu_test::md5_hex(got, frame_bytes), zandu_test::md5_hex(want, frame_bytes))
            << "output frame " << p;
        close_stretch();
        continue;
      }
      if (roads[p] == Road::copied && copying) {
        close_stretch();
        continue;
      }
      const double db = luma_psnr(got, want, luma);
      EXPECT_GE(db, 30.0) << "output frame " << p;
      sum += db;
      ++count;
    }
    close_stretch();
    if (copying) {
      EXPECT_GT(exact_count, gop / 2);
    }
  }
}

}  // namespace

TEST_P(SmartRenderPeer, CutListAgainstFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  run_cut_list(GetParam(), false);
}

// With the output's bit rate apart from the source's every coded frame is handed over marked for
// coding again (control word 0x80000000): nothing is copied, and every frame the encoder codes
// from the decoded pictures stays close to the source.
TEST_P(SmartRenderPeer, CutListWithTheBitRateChanged) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  run_cut_list(GetParam(), true);
}

// Without copy permission (Init without 0x10000000) the wrapper still hands unchanged frames over
// coded, unmarked, and the encoder decodes them and codes them again: no picture keeps its
// source's slices, the output decodes cleanly and every frame stays close to what it stands for.
TEST_P(SmartRenderPeer, CutListWithoutCopyPermission) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  run_cut_list(GetParam(), false, false);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SmartRenderPeer,
    ::testing::Values(
        Clip{"cbr_open_gops", {"-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "1835008", "-g", "12",
                               "-bf", "2"}},
        Clip{"cbr_closed_gops", {"-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "1835008", "-g", "12",
                                 "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000"}},
        Clip{"vbr", {"-b:v", "6M", "-maxrate", "9M", "-bufsize", "1835008", "-g", "12", "-bf", "2"}},
        Clip{"interlaced_top_first", {"-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "1835008", "-g",
                                      "12", "-bf", "2", "-flags", "+ilme+ildct", "-top", "1"}},
        Clip{"own_dvd_preset", {}}),
    [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });
