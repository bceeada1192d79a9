// Copied pictures through the exported interface and the pass-through decoder against the
// ffmpeg peer: streams made by ffmpeg (B pictures, interlaced field coding, 4:2:2) are handed
// in picture by picture for copying; the copy must decode to the same frames as the input,
// streams mixing copied and re-coded pictures must decode cleanly, and the decoder's own
// reconstruction must agree with ffmpeg's decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bufstream.h"
#include "kernels.h"
#include "mpeg_v_settings.h"
#include "mpegvout.h"
#include "passthrough_headers.h"
#include "zandu_test/peers.h"

namespace {

std::vector<std::string> g_info;
void quiet(const char*, ...) {}
void keep_info(const char* f, ...) {
  char line[1024];
  va_list a;
  va_start(a, f);
  std::vsnprintf(line, sizeof line, f, a);
  va_end(a);
  g_info.push_back(line);
}
void* lookup(const char* name) {
  const std::string n = name;
  if (n == "inf_printf") return reinterpret_cast<void*>(keep_info);
  if (n == "err_printf" || n == "wrn_printf" || n == "prg_printf") return reinterpret_cast<void*>(quiet);
  return nullptr;
}

struct PeerCase {
  const char* name;
  int width, height;
  int chroma_format;  // 1 or 2
  bool interlaced;
  int frames;
  const char* extra;  // further ffmpeg options
};

// One coded picture of a stream: its bytes (with the headers in front of it), its type and
// its display number.
struct Picture {
  std::vector<uint8_t> bytes;
  int type = 0;
  int display = 0;
};

// Splits an elementary stream into pictures; each takes the sequence and GOP headers that
// come before it.
std::vector<Picture> split_pictures(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  std::vector<Picture> out;
  size_t unit_start = 0;
  bool in_picture = false;
  int gop_base = 0, count = 0;
  auto finish = [&](size_t end) {
    if (in_picture) {
      out.back().bytes.assign(s.begin() + static_cast<long>(unit_start), s.begin() + static_cast<long>(end));
      unit_start = end;
    }
    in_picture = false;
  };
  for (size_t i = 0; i + 5 < s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    const uint8_t code = s[i + 3];
    if (code == 0xB3 || code == 0xB8 || code == 0x00 || code == 0xB7) {
      if (in_picture) finish(i);
      if (code == 0xB8) gop_base = count;
      if (code == 0x00) {
        Picture p;
        p.type = (s[i + 5] >> 3) & 7;
        p.display = gop_base + ((s[i + 4] << 2) | (s[i + 5] >> 6));
        out.push_back(p);
        ++count;
        in_picture = true;
      }
      if (code == 0xB7) unit_start = i;
    }
  }
  finish(s.size());
  // A trailing sequence end code stays out of the last picture.
  if (!out.empty()) {
    auto& b = out.back().bytes;
    if (b.size() >= 4 && b[b.size() - 4] == 0 && b[b.size() - 3] == 0 && b[b.size() - 2] == 1 && b.back() == 0xB7)
      b.resize(b.size() - 4);
  }
  return out;
}

std::vector<std::string> split_args(const std::string& s) {
  std::vector<std::string> v;
  size_t i = 0;
  while (i < s.size()) {
    const size_t j = s.find(' ', i);
    const std::string t = s.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (!t.empty()) v.push_back(t);
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return v;
}

std::string make_input(const PeerCase& c, const std::string& path) {
  std::vector<std::string> a = {"-f", "lavfi", "-i",
                                "testsrc=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=25",
                                "-frames:v", std::to_string(c.frames), "-c:v", "mpeg2video", "-g", "6", "-bf", "2",
                                "-sc_threshold", "1000000000", "-q:v", "5", "-pix_fmt",
                                c.chroma_format == 2 ? "yuv422p" : "yuv420p"};
  if (c.interlaced) {
    a.insert(a.end(), {"-flags", "+ilme+ildct", "-top", "1"});
  }
  for (const std::string& x : split_args(c.extra)) a.push_back(x);
  a.insert(a.end(), {"-f", "mpeg2video", path});
  const auto r = zandu_test::ffmpeg(a);
  return r.ok() ? std::string() : r.err;
}

// How a frame enters the encoder.
enum class Feed { Copy, Pixels, CopyWithoutBytes };

// Encodes the pictures in display order; `feed` decides per display number and type.
std::string encode(const PeerCase& c, const std::vector<Picture>& pictures, const std::vector<uint8_t>* raw,
                   const std::string& path, Feed (*feed)(int display, int type),
                   void (*adjust)(mpeg_v_settings&) = nullptr, uint32_t init_flags = MPEG_V_INIT_PASS_THROUGH,
                   uint32_t coded_flags = 0) {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, MPEG_TYPE_MPEG2_PLAIN_16, 0);
  s.horizontal_size = c.width;
  s.vertical_size = c.height;
  s.display_horizontal_size = c.width;
  s.display_vertical_size = c.height;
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
  s.feature_flags |= 0x20000;  // no source-queue thread: coding runs inside the calls
  if (adjust != nullptr) adjust(s);
  venc_encoder* e = mpegOutVideoNew(lookup, &s, 0, -1, 0, 0);
  if (e == nullptr) return "New failed";
  bufstream* out = open_bufstream_write_file(path.c_str(), 65536, nullptr);
  if (out == nullptr) return "no output";
  std::string error;
  if (mpegOutVideoInit(e, out, init_flags, nullptr) != 0) error = "Init failed";
  std::map<int, const Picture*> by_display;
  for (const Picture& p : pictures) by_display[p.display] = &p;
  const size_t frame_size = static_cast<size_t>(c.width) * c.height * (c.chroma_format == 2 ? 4 : 3) / 2;
  for (const auto& [display, p] : by_display) {
    if (!error.empty()) break;
    const Feed f = feed(display, p->type);
    if (f == Feed::Pixels) {
      const uint8_t* px = raw->data() + frame_size * static_cast<size_t>(display);
      // 4:2:2 frames enter as "YV16", whose Cr plane comes before its Cb plane.
      std::vector<uint8_t> yv16;
      if (c.chroma_format == 2) {
        const size_t luma = static_cast<size_t>(c.width) * c.height, chroma = luma / 2;
        yv16.assign(px, px + frame_size);
        std::swap_ranges(yv16.begin() + luma, yv16.begin() + luma + chroma, yv16.begin() + luma + chroma);
        px = yv16.data();
      }
      if (mpegOutVideoPutFrame(e, const_cast<uint8_t*>(px), c.width, c.width, c.height,
                               c.chroma_format == 2 ? MPEG_V_FOURCC('Y', 'V', '1', '6') : MPEG_V_FOURCC('I', '4', '2', '0'),
                               0, nullptr) != 0)
        error = "PutFrame failed";
      continue;
    }
    mpeg_v_coded_frame rec{(f == Feed::CopyWithoutBytes ? uint32_t{MPEG_V_CODED_NOT_STORED} : 0u) | coded_flags, 0,
                           p->bytes.data(),
                           static_cast<uint32_t>(p->bytes.size()), 0};
    void* list[1] = {&rec};
    static uint8_t dummy[16];
    if (mpegOutVideoPutFrame(e, dummy, c.width, c.width, c.height, MPEG_V_FOURCC('I', '4', '2', '0'),
                             MPEG_V_FRAME_CODED, list) != 0)
      error = "PutFrame (coded) failed";
  }
  if (mpegOutVideoDone(e, 0) != 0 && error.empty()) error = "Done failed";
  mpegOutVideoFree(e);
  out->done(out, 0);
  out->free(out);
  return error;
}

class PassThroughPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PassThroughPeer, CopyingEveryPictureKeepsEveryFrame) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerCase& c = GetParam();
  zandu_test::TempDir dir;
  const std::string in = dir.file("in.m2v"), out = dir.file("out.m2v");
  ASSERT_EQ(make_input(c, in), "");
  const auto pictures = split_pictures(zandu_test::read_file(in));
  ASSERT_EQ(static_cast<int>(pictures.size()), c.frames);
  ASSERT_EQ(encode(c, pictures, nullptr, out, [](int, int) { return Feed::Copy; }), "");
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  const auto a = zandu_test::framemd5(in), b = zandu_test::framemd5(out);
  ASSERT_EQ(a.size(), static_cast<size_t>(c.frames));
  EXPECT_EQ(a, b);
}

TEST_P(PassThroughPeer, MixedCodedAndPixelFramesDecodeCleanly) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerCase& c = GetParam();
  zandu_test::TempDir dir;
  const std::string in = dir.file("in.m2v"), out = dir.file("out.m2v");
  ASSERT_EQ(make_input(c, in), "");
  const auto pictures = split_pictures(zandu_test::read_file(in));
  const auto raw = zandu_test::decode_raw_video(in, c.chroma_format == 2 ? "yuv422p" : "yuv420p");
  ASSERT_TRUE(raw.has_value());
  // Without copy mode the anchors handed in coded are decoded and coded again; the B pictures
  // between them are coded from the source frames, predicted from those anchors.
  ASSERT_EQ(encode(c, pictures, &*raw, out, [](int, int type) { return type == 3 ? Feed::Pixels : Feed::Copy; },
                   nullptr, 0),
            "");
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  const auto decoded = zandu_test::decode_raw_video(out, c.chroma_format == 2 ? "yuv422p" : "yuv420p");
  ASSERT_TRUE(decoded.has_value());
  ASSERT_GE(decoded->size(), raw->size());
  const size_t frame = raw->size() / static_cast<size_t>(c.frames);
  for (int t = 0; t < c.frames; ++t) {
    const double db = zandu_test::psnr_8bit(decoded->data() + frame * t, raw->data() + frame * t, frame);
    EXPECT_GT(db, 28.0) << "frame " << t;
  }
}

TEST_P(PassThroughPeer, DecoderReconstructionAgreesWithThePeer) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerCase& c = GetParam();
  zandu_test::TempDir dir;
  const std::string in = dir.file("in.m2v");
  ASSERT_EQ(make_input(c, in), "");
  const auto stream = zandu_test::read_file(in);
  const auto pictures = split_pictures(stream);
  const auto raw = zandu_test::decode_raw_video(in, c.chroma_format == 2 ? "yuv422p" : "yuv420p");
  ASSERT_TRUE(raw.has_value());

  raw_decoder d;
  raw_input input;
  raw_decoder_init(&d, &input);
  d.idct = venc_plain_kernels().common.idct;
  d.horizontal_size = c.width;
  d.vertical_size = c.height;
  d.mpeg2 = 1;
  d.chroma_format = c.chroma_format;
  d.progressive_sequence = c.interlaced ? 0 : 1;
  ASSERT_EQ(raw_decoder_setup_sequence(&d, &input), 0);
  const size_t cw = c.width / 2, ch = c.chroma_format == 2 ? c.height : c.height / 2;
  const size_t frame = static_cast<size_t>(c.width) * c.height + 2 * cw * ch;
  std::vector<uint8_t> mine(frame * static_cast<size_t>(c.frames));
  for (const Picture& p : pictures) {
    std::vector<uint8_t> bytes = p.bytes;
    bytes.resize(bytes.size() + 1024, 0);
    const uint8_t* data = bytes.data();
    uint32_t count = static_cast<uint32_t>(bytes.size());
    raw_decoder_attach_input(&d, &input);
    ASSERT_EQ(raw_decode_picture(&d, &input, &data, &count, 1024), RAW_PICTURE_DONE);
    EXPECT_TRUE(input.status & RAW_STATUS_ALL_MACROBLOCKS) << "picture " << p.display;
    EXPECT_FALSE(input.status & (RAW_STATUS_ERROR_1 | RAW_STATUS_ERROR_2)) << "picture " << p.display;
    uint8_t* dst = mine.data() + frame * static_cast<size_t>(p.display);
    for (int r = 0; r < c.height; ++r) std::memcpy(dst + r * c.width, d.target->plane[0] + r * d.luma_stride, c.width);
    for (int k = 1; k <= 2; ++k)
      for (size_t r = 0; r < ch; ++r)
        std::memcpy(dst + c.width * c.height + (k - 1) * cw * ch + r * cw, d.target->plane[k] + r * d.chroma_stride, cw);
  }
  raw_decoder_release(&d);
  ASSERT_GE(raw->size(), mine.size());
  for (int t = 0; t < c.frames; ++t)
    EXPECT_GE(zandu_test::psnr_8bit(mine.data() + frame * t, raw->data() + frame * t, frame), 50.0) << "frame " << t;
}

const PeerCase kPeerCases[] = {
    {"progressive_420", 176, 144, 1, false, 10, ""},
    {"interlaced_420", 176, 144, 1, true, 10, "-alternate_scan 1"},
    {"progressive_422", 176, 144, 2, false, 10, "-intra_vlc 1"},
    {"interlaced_422", 160, 128, 2, true, 10, "-non_linear_quant 1 -qmax 28"},
};

INSTANTIATE_TEST_SUITE_P(Streams, PassThroughPeer, ::testing::ValuesIn(kPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A copied picture whose record keeps its bytes out of the fifo has none to copy: the frame
// repeats its forward reference instead of taking another frame's bytes.
TEST(PassThroughStream, PictureWithoutStoredBytesIsNotCopiedFromAnotherFrame) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerCase c{"", 176, 144, 1, false, 10, ""};
  zandu_test::TempDir dir;
  const std::string in = dir.file("in.m2v"), out = dir.file("out.m2v");
  ASSERT_EQ(make_input(c, in), "");
  const auto pictures = split_pictures(zandu_test::read_file(in));
  g_info.clear();
  ASSERT_EQ(encode(c, pictures, nullptr, out,
                   [](int display, int) { return display == 4 ? Feed::CopyWithoutBytes : Feed::Copy; }),
            "");
  bool reported = false;
  for (const auto& m : g_info) reported |= m == "(*)raw_data == NULL on 4";
  EXPECT_TRUE(reported);
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  const auto a = zandu_test::framemd5(in), b = zandu_test::framemd5(out);
  ASSERT_EQ(a.size(), b.size());
  // Every other frame is still the copy of its own picture.
  for (size_t i = 0; i < a.size(); ++i)
    if (i != 4) { EXPECT_EQ(a[i], b[i]) << "frame " << i; }
}

}  // namespace

namespace {

// Copied pictures far larger than rate control's targets (a fine-quantiser input into a
// low constant rate) are coded again from their decoded pixels; in pass-through mode 1 a
// picture not marked for re-coding is copied whatever its size.
TEST(PassThroughStream, CopiesLargerThanTheTargetAreCodedAgain) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerCase c{"large", 176, 144, 1, false, 12, "-q:v 2"};
  zandu_test::TempDir dir;
  const std::string in = dir.file("in.m2v");
  ASSERT_EQ(make_input(c, in), "");
  const std::vector<uint8_t> input = zandu_test::read_file(in);
  const auto pictures = split_pictures(input);
  ASSERT_EQ(static_cast<int>(pictures.size()), c.frames);
  const auto low_rate = [](mpeg_v_settings& s) {
    s.bit_rate_mode = 1;
    s.bit_rate = 300000;
    s.max_bit_rate = 300000;
    s.vbv_buffer_size = 20;
    s.fixed_vbv_delay = 0;
  };
  struct Row {
    const char* name;
    uint32_t init_flags;
    bool copied;
  };
  for (const Row& row : {Row{"rate control", 0, false}, Row{"pass-through mode 1", MPEG_V_INIT_PASS_THROUGH, true}}) {
    SCOPED_TRACE(row.name);
    const std::string out = dir.file(std::string(row.copied ? "copied" : "recoded") + ".m2v");
    ASSERT_EQ(encode(c, pictures, nullptr, out, [](int, int) { return Feed::Copy; }, low_rate, row.init_flags), "");
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
    const auto a = zandu_test::framemd5(in), b = zandu_test::framemd5(out);
    ASSERT_EQ(b.size(), static_cast<size_t>(c.frames));
    const size_t size = zandu_test::read_file(out).size();
    if (row.copied) {
      EXPECT_EQ(a, b);
    } else {
      EXPECT_NE(a, b);
      EXPECT_LT(size, input.size() * 3 / 4) << "input " << input.size() << " bytes, output " << size;
    }
  }
}

}  // namespace

namespace {

// The slice data of a coded picture: its bytes from the first slice start code on.
std::vector<uint8_t> slice_data(const std::vector<uint8_t>& picture) {
  for (size_t i = 0; i + 3 < picture.size(); ++i)
    if (picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 1 && picture[i + 3] >= 0x01 && picture[i + 3] <= 0xAF)
      return std::vector<uint8_t>(picture.begin() + static_cast<long>(i), picture.end());
  return {};
}

// Coded frames coded again from their decoded pixels come out clean and close to the source,
// none of them keeping its source's slices: those marked for coding again (control word
// 0x80000000) and every one handed in without copy mode (Init option 0x10000000). The rows mix them with
// frames from pixels, which are searched afresh rather than taken from the decoded picture's
// macroblock records, and hand field-predicted pictures to an output of frame prediction only.
TEST(PassThroughStream, PicturesCodedAgainDecodeCleanlyAndStayClose) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Row {
    const char* name;
    PeerCase input;
    uint32_t init_flags, coded_flags;
    bool b_only;                         // I and P pictures come from pixels
    void (*adjust)(mpeg_v_settings&);    // output settings
  };
  const auto frame_prediction = [](mpeg_v_settings& s) {
    for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = 1;
  };
  const auto low_rate = [](mpeg_v_settings& s) {
    s.bit_rate_mode = 1;
    s.bit_rate = s.max_bit_rate = 300000;
    s.vbv_buffer_size = 20;
    s.fixed_vbv_delay = 0;
  };
  const PeerCase progressive{"", 176, 144, 1, false, 12, ""};
  const PeerCase interlaced{"", 176, 144, 1, true, 12, ""};
  const Row rows[] = {
      {"marked, pass-through mode 1", progressive, MPEG_V_INIT_PASS_THROUGH, MPEG_V_CODED_MAY_RECODE, false, nullptr},
      {"marked B pictures, anchors from pixels", progressive, MPEG_V_INIT_PASS_THROUGH, MPEG_V_CODED_MAY_RECODE, true,
       nullptr},
      {"field prediction into frame prediction", interlaced, MPEG_V_INIT_PASS_THROUGH, MPEG_V_CODED_MAY_RECODE, false,
       frame_prediction},
      {"no copy permission", progressive, 0, 0, false, nullptr},
      {"no copy permission, B pictures at a low rate", {"", 176, 144, 1, false, 12, "-q:v 2"}, 0, 0, true, low_rate},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PeerCase& c = row.input;
    zandu_test::TempDir dir;
    const std::string in = dir.file("in.m2v"), out = dir.file("out.m2v");
    ASSERT_EQ(make_input(c, in), "");
    const auto pictures = split_pictures(zandu_test::read_file(in));
    ASSERT_EQ(static_cast<int>(pictures.size()), c.frames);
    const auto raw = zandu_test::decode_raw_video(in, "yuv420p");
    ASSERT_TRUE(raw.has_value());
    const auto feed = row.b_only ? +[](int, int type) { return type == 3 ? Feed::Copy : Feed::Pixels; }
                                 : +[](int, int) { return Feed::Copy; };
    ASSERT_EQ(encode(c, pictures, &*raw, out, feed, row.adjust, row.init_flags, row.coded_flags), "");
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err, {"-err_detect", "explode"})) << err;
    // A picture marked for coding again, or handed in without copy mode, never keeps its
    // source's slices.
    const auto written = split_pictures(zandu_test::read_file(out));
    ASSERT_EQ(written.size(), pictures.size());
    std::map<int, const Picture*> source;
    for (const Picture& p : pictures) source[p.display] = &p;
    for (const Picture& p : written) {
      ASSERT_TRUE(source.count(p.display)) << "picture " << p.display;
      if ((row.coded_flags & MPEG_V_CODED_MAY_RECODE) || !(row.init_flags & MPEG_V_INIT_PASS_THROUGH)) {
        EXPECT_TRUE(slice_data(p.bytes) != slice_data(source[p.display]->bytes)) << "picture " << p.display << " copied";
      }
    }
    const auto decoded = zandu_test::decode_raw_video(out, "yuv420p");
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), raw->size());
    const size_t frame = raw->size() / static_cast<size_t>(c.frames);
    for (int t = 0; t < c.frames; ++t)
      EXPECT_GE(zandu_test::psnr_8bit(decoded->data() + frame * t, raw->data() + frame * t, frame), 30.0) << "frame " << t;
  }
}

}  // namespace
