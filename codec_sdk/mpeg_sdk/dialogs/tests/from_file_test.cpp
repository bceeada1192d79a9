// Settings from an MPEG file: ffmpeg-made files through the real reader, and described sources
// through the derivation alone.
#include <cmath>
#include <cstring>
#include <memory>

#include "block_checks.h"
#include "bitrate_limits.h"
#include "defaults.h"
#include "mpeg_video_tables.h"
#include "settings_from_file.h"
#include "sibling_folder.h"

using namespace mpgdlg_test;

namespace {

constexpr uint32_t kPages = MPGDLG_PAGE_VIDEO | MPGDLG_PAGE_AUDIO | MPGDLG_PAGE_MUX;

int32_t field(const zandu_test::Fields& f, const char* key) {
  auto it = f.find(key);
  return it == f.end() ? -1 : std::atoi(it->second.c_str());
}

// The closed_gop flag of the first GOP header in the video stream ffmpeg hands out, or -1
// without one (the flag follows the 25 bits of the time code).
int first_closed_gop(const std::string& path) {
  const auto es = zandu_test::copy_stream_data(path, "v:0");
  if (!es) return -1;
  const std::vector<uint8_t>& b = *es;
  for (size_t i = 0; i + 8 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB8) return (b[i + 7] >> 6) & 1;
  return -1;
}

struct source_row {
  const char* name;
  std::vector<std::string> args;  // ffmpeg's output arguments
  const char* extension;
  int32_t frame_rate_code, aspect, profile, level;
  bool mpeg2;
  int32_t mux_type;
};

TEST(MpgdlgFromFile, FfmpegFilesThroughTheReader) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const sibling_libraries& libs = all_siblings();
  zandu_test::TempDir dir;
  const source_row rows[] = {
      {"vcd pal", {"-target", "pal-vcd"}, "mpg", 3, -1, -1, -1, false, 1},
      {"vcd ntsc", {"-target", "ntsc-vcd"}, "mpg", 4, -1, -1, -1, false, 1},
      {"svcd pal", {"-target", "pal-svcd"}, "mpg", 3, 2, 4, 8, true, 3},
      {"dvd pal", {"-target", "pal-dvd"}, "mpg", 3, 2, 4, 8, true, 4},
      {"dvd ntsc", {"-target", "ntsc-dvd", "-aspect", "16:9"}, "mpg", 4, 3, 4, 8, true, 4},
      {"mpeg-1 es", {"-c:v", "mpeg1video", "-s", "352x288", "-r", "25", "-b:v", "1000k", "-minrate", "1000k", "-maxrate", "1000k",
                     "-bufsize", "327680", "-an", "-f", "mpeg1video"}, "m1v",
       3, -1, -1, -1, false, 7},
      {"mpeg-2 ts", {"-c:v", "mpeg2video", "-s", "720x576", "-r", "25", "-b:v", "5000k", "-minrate", "5000k",
                     "-maxrate", "5000k", "-bufsize", "1835008", "-c:a", "mp2", "-b:a", "224k",
                     "-ar", "48000", "-f", "mpegts"}, "ts", 3, 2, 4, 8, true, 5},
      {"1080i ts", {"-c:v", "mpeg2video", "-s", "1920x1080", "-r", "30000/1001", "-flags", "+ilme+ildct", "-b:v",
                    "15000k", "-minrate", "15000k", "-maxrate", "15000k", "-bufsize", "7340032", "-c:a", "mp2", "-ar", "48000", "-f", "mpegts"}, "ts", 4, 3, 4, 4, true, 5},
  };
  for (const source_row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file(std::string("source.") + row.extension);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=2", "-f", "lavfi",
                                     "-i", "sine=frequency=440:duration=2", "-timecode", "01:00:00:05"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back(path);
    const auto made = zandu_test::ffmpeg(args);
    ASSERT_TRUE(made.ok()) << made.err;
    const auto streams = zandu_test::probe_streams(path);
    ASSERT_FALSE(streams.empty());
    const zandu_test::Fields& video = streams[0].at("codec_type") == "video" ? streams[0] : streams[1];

    mpeg_dialog_params r{};
    r.flags = kPages | MPGDLG_FRAME_SIZE | MPGDLG_NO_VALIDATION;
    mpeg_all_settings b;
    std::memset(&b, 0, sizeof(b));
    InitSettingsForType(libs, &r, &b, 2, 1);
    captured_messages().clear();
    const int derived = settings_from_mpeg_file(capture_lookup, libs, &r, &b, path.c_str(), 1);
    for (const std::string& m : captured_messages()) ADD_FAILURE() << m;
    ASSERT_EQ(derived, 0);
    const mpeg_v_settings& v = b.video;
    EXPECT_EQ(+v.horizontal_size, field(video, "width"));
    EXPECT_EQ(+v.vertical_size, field(video, "height"));
    EXPECT_EQ(+v.frame_rate_code, row.frame_rate_code);
    EXPECT_EQ(+v.frame_rate, frame_rate_of_code(row.frame_rate_code));
    if (row.mpeg2) {
      // The aspect code from the display aspect ffprobe reports.
      const std::string dar = video.count("display_aspect_ratio") ? video.at("display_aspect_ratio") : "";
      const std::string sar = video.count("sample_aspect_ratio") ? video.at("sample_aspect_ratio") : "";
      const int32_t aspect = dar == "4:3" ? 2 : dar == "16:9" ? 3 : sar == "1:1" ? 1 : -1;
      if (aspect > 0) {
        EXPECT_EQ(+v.aspect_ratio, aspect) << dar;
      }
      EXPECT_EQ(+v.profile, row.profile);
      EXPECT_EQ(+v.level, row.level);
      EXPECT_EQ(+v.chroma_format, 1);
    }
    // ffmpeg's streams carry the time code 01:00:00:05 and their closed flag in their first GOP
    // header, which the settings take; the I-frame distance is that of the regular GOPs.
    EXPECT_EQ(+v.timecode0, int32_t(std::ceil(3600 * frame_rate_of_code(row.frame_rate_code))) + 5);
    const int closed = first_closed_gop(path);
    ASSERT_GE(closed, 0);
    if (closed == 1) {
      EXPECT_EQ(+v.closed_gops, 1);
    }
    const int32_t gop = zandu_test::probe_regular_gop_length(path);
    ASSERT_GT(gop, 0);
    EXPECT_EQ(+v.i_frame_distance, gop);
    if (v.bit_rate_mode == 1) {
      EXPECT_NEAR(+v.bit_rate, std::atof(video.count("bit_rate") ? video.at("bit_rate").c_str() : "0"), 400.0);
    } else {
      EXPECT_GT(+v.max_bit_rate, 0.0);
    }
    // The type: the reader's, or the generic one of its family after a refusal; the multiplexer
    // type follows the container and that type.
    const int32_t t = v.mpeg_type;
    const int32_t want_mux = row.mux_type == 1 ? (t == 1 || t == 13 || t == 15 ? t : 0)
                             : row.mux_type == 3 || row.mux_type == 4 ? (t == 3 || t == 4 || t == 14 ? t : 2)
                             : row.mux_type == 5 ? (t == 9 || t == 18 || t == 19 ? t : 5)
                                                 : 7;
    EXPECT_EQ(mux_type(&b), want_mux) << "type " << t;
    EXPECT_EQ(IsMpeg2Type(t), row.mpeg2 ? 1 : 0);
    if (streams.size() > 1) {
      const zandu_test::Fields& audio = streams[0].at("codec_type") == "audio" ? streams[0] : streams[1];
      if (audio.at("codec_name") == "mp2") {
        EXPECT_EQ(+b.audio_sample_rate, field(audio, "sample_rate"));
        EXPECT_EQ(audio_layer(&b), 2);
        EXPECT_GT(block_i32(&b, DLG_AUDIO(audioBitrate)), 0);
        EXPECT_EQ(block_i32(&b, DLG_AUDIO(audioMode)) == 3, field(audio, "channels") == 1);
      }
    }
    EXPECT_EQ(std::string(r.preset_name), path);
    std::string why;
    EXPECT_LE(check_block(libs, b, &why), 0x1FFFF) << why;
  }
}

// A described source: an MPEG-2 PAL program stream with Layer II audio.
std::unique_ptr<mpegInInfo> dvd_source() {
  auto in = std::make_unique<mpegInInfo>();
  std::memset(in.get(), 0, sizeof(*in));
  in->has_video = 1;
  in->has_audio = 1;
  in->format_class = 4;
  in->system_stream_type = 2;
  in->horizontal_size = 720;
  in->vertical_size = 576;
  in->is_mpeg2 = 1;
  in->video_bit_rate = 6000000;
  in->frame_rate = in->source_frame_rate = 25;
  in->frame_rate_code = 3;
  in->aspect_ratio_code = 2;
  in->vbv_buffer_size = 112;
  in->profile = 4;
  in->level = 8;
  in->chroma_format = 1;
  in->picture_structure = 3;
  in->max_gop_length = 12;
  in->max_reference_distance = 3;
  in->vbv_delay = 1000;
  in->mpeg_layer = 2;
  in->audio_mode = 0;
  in->bit_rate_index = 11;
  in->protection_bit = 1;
  in->sample_rate = 48000;
  return in;
}

int derive(const mpegInInfo& in, mpeg_all_settings* b, uint32_t flags = kPages) {
  mpeg_dialog_params r{};
  r.flags = flags;
  captured_messages().clear();
  return settings_from_mpeg_info(capture_lookup, all_siblings(), &r, b, &in, "/x/source.mpg", 0);
}

mpeg_all_settings start_block() {
  mpeg_dialog_params r{};
  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  InitSettingsForType(all_siblings(), &r, &b, 4, 1);
  return b;
}

TEST(MpgdlgFromFile, DescribedSources) {
  auto in = dvd_source();
  mpeg_all_settings b = start_block();
  ASSERT_EQ(derive(*in, &b), 0);
  EXPECT_EQ(+b.video.i_frame_distance, 12);
  EXPECT_EQ(+b.video.p_frame_distance, 3);
  EXPECT_EQ(+b.video.bit_rate, 6000000.0);
  EXPECT_EQ(+b.video.bit_rate_mode, 1);
  EXPECT_EQ(+b.video.fixed_vbv_delay, 0);
  EXPECT_EQ(mux_type(&b), 4);
  EXPECT_EQ(block_i32(&b, DLG_AUDIO(errorProtection)), 0);

  // 01:00:00 and 5 pictures at 25 frames per second.
  in->gop_hours = 1;
  in->gop_pictures = 5;
  b = start_block();
  ASSERT_EQ(derive(*in, &b), 0);
  EXPECT_EQ(+b.video.timecode0, 90005);
  in->gop_hours = 0;
  in->gop_pictures = 0;

  // Without 0x200 the block's size stays.
  b = start_block();
  b.video.horizontal_size = 704;
  ASSERT_EQ(derive(*in, &b), 0);
  EXPECT_EQ(+b.video.horizontal_size, 704);

  // VBR at 8 Mbit/s where the type's defaults average 9 Mbit/s: 6.4 Mbit/s. (The defaults
  // of the file's type replace the block's video record before the source is copied.)
  int32_t vbr_type = -1;
  mpeg_v_settings high;
  for (int32_t t : {10, 11, 12, 18, 19}) {
    all_siblings().video_defaults()(&high, t, 1);
    if (high.avg_bit_rate > 8000000.0 && high.max_bit_rate > 8000000.0) {
      vbr_type = t;
      break;
    }
  }
  ASSERT_GE(vbr_type, 0) << "a type whose defaults average more than 8 Mbit/s";
  auto hd = dvd_source();
  hd->format_class = vbr_type;
  hd->system_stream_type = 3;
  hd->horizontal_size = uint32_t(high.horizontal_size);
  hd->vertical_size = uint32_t(high.vertical_size);
  hd->level = uint32_t(high.level);
  hd->frame_rate_code = uint32_t(high.frame_rate_code);
  hd->frame_rate = hd->source_frame_rate = frame_rate_of_code(high.frame_rate_code);
  hd->aspect_ratio_code = 3;
  hd->vbv_buffer_size = uint32_t(high.vbv_buffer_size);
  hd->vbv_delay = 0xFFFF;
  hd->video_bit_rate = 8000000;
  b = start_block();
  ASSERT_EQ(derive(*hd, &b, kPages | MPGDLG_FRAME_SIZE), 0) << (captured_messages().empty() ? "" : captured_messages()[0]);
  EXPECT_EQ(+b.video.avg_bit_rate, 6400000.0);
  EXPECT_EQ(+b.video.min_bit_rate, 6400000.0);
  EXPECT_EQ(+b.video.max_bit_rate, 8000000.0);
  EXPECT_EQ(+b.video.bit_rate_mode, 0);
  EXPECT_EQ(+b.video.fixed_vbv_delay, 1);

  // 1920 x 1080 under 0x200000: the SD message, the block untouched.
  in->horizontal_size = 1920;
  in->vertical_size = 1080;
  b = start_block();
  const mpeg_all_settings before = b;
  EXPECT_EQ(derive(*in, &b, kPages | MPGDLG_SD_ONLY), 2);
  ASSERT_EQ(captured_messages().size(), 1u);
  EXPECT_EQ(captured_messages()[0], "Invalid settings, must be within SDTV limits.");
  EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);
  in->horizontal_size = 720;
  in->vertical_size = 576;

  // No audio: layer 0; only the pages the flags hold change.
  in->has_audio = 0;
  b = start_block();
  ASSERT_EQ(derive(*in, &b, MPGDLG_PAGE_AUDIO), 0);
  EXPECT_EQ(audio_layer(&b), 0);
  EXPECT_EQ(std::memcmp(&b.video, &before.video, sizeof(b.video)), 0);
  in->has_audio = 1;

  // A refused video part gives 1.
  in->frame_rate_code = 0;
  b = start_block();
  EXPECT_EQ(derive(*in, &b), 1);
  EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);
}

TEST(MpgdlgFromFile, VcdRefusedRetriesAsMpeg1) {
  auto in = dvd_source();
  in->format_class = 1;
  in->system_stream_type = 1;
  in->is_mpeg2 = 0;
  in->horizontal_size = 352;
  in->vertical_size = 288;
  in->aspect_ratio_code = 8;
  in->vbv_buffer_size = 20;
  in->video_bit_rate = 1150000;
  in->sample_rate = 44100;
  in->bit_rate_index = 14;  // 384 kbit/s: with the video beyond what the VCD multiplex carries
  mpeg_all_settings b = start_block();
  const int first = derive(*in, &b, kPages | MPGDLG_FRAME_SIZE);
  for (const std::string& m : captured_messages()) ADD_FAILURE() << m;
  ASSERT_EQ(first, 0);
  EXPECT_EQ(+b.video.mpeg_type, 0);
  EXPECT_EQ(mux_type(&b), 0);
  EXPECT_EQ(+b.video.relaxed_standards, 1);
}

// A DVD-typed MPEG-2 source in an MPEG-1 system stream: the combined check refuses MPEG-2 video
// in the MPEG-1 multiplex for the DVD type (silently) and again for the generic MPEG-2 type,
// whose refusal is final.
TEST(MpgdlgFromFile, GenericRefusalIsFinal) {
  auto in = dvd_source();
  in->system_stream_type = 1;
  mpeg_all_settings b = start_block();
  const mpeg_all_settings before = b;
  EXPECT_EQ(derive(*in, &b), 2);
  ASSERT_EQ(captured_messages().size(), 2u);
  EXPECT_EQ(captured_messages()[0], "C000:Invalid multiplex type for MPEG2 video, must be MPEG2");
  EXPECT_EQ(captured_messages()[1], "mpegChkAllSettings returned 0x0008001A");
  EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);
}

// The matrices and picture coding choices of the reader's header copy: a loaded intra matrix
// (the non-intra one stays the type's), and the first picture's coding extension behind a
// header without matrices.
TEST(MpgdlgFromFile, HeaderCopyMatricesAndCodingExtension) {
  auto in = dvd_source();
  uint8_t* d = in->sequence_header;
  in->sequence_header_length = 150;
  const uint8_t header[12] = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x0E, 0xA6, 0x23, 0x80};
  std::memcpy(d, header, 12);
  // Sequence extension, GOP, picture header, picture coding extension: intra_dc_precision 2,
  // frame_pred_frame_dct 0, q_scale_type 1, intra_vlc_format 1, alternate_scan 1.
  const uint8_t rest[] = {0, 0, 1, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00, 0, 0, 1, 0xB8, 0x04, 0x08, 0x02, 0xC0,
                          0, 0, 1, 0x00, 0x00, 0x0A, 0x85, 0x20, 0, 0, 1, 0xB5, 0x8F, 0xFF, 0xFB, 0x1C, 0x00,
                          0, 0, 1, 0x01};
  std::memcpy(d + 12, rest, sizeof(rest));
  mpeg_all_settings b = start_block();
  ASSERT_EQ(derive(*in, &b), 0) << (captured_messages().empty() ? "" : captured_messages()[0]);
  EXPECT_EQ(+b.video.intra_dc_precision, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(+b.video.frame_pred_dct_tab[i], 0);
    EXPECT_EQ(+b.video.qscale_tab[i], 1);
    EXPECT_EQ(+b.video.intravlc_tab[i], 1);
    EXPECT_EQ(+b.video.altscan_tab[i], 1);
  }
  EXPECT_EQ(+b.video.user_iquant, 0);
  EXPECT_EQ(+b.video.user_niquant, 0);

  // A loaded intra matrix: 64 bytes in zigzag order from the last bit of byte 11 on.
  std::memset(d, 0, sizeof(in->sequence_header));
  std::memcpy(d, header, 12);
  uint8_t natural[64];
  for (int i = 0; i < 64; ++i) natural[i] = uint8_t(8 + 3 * i);
  uint8_t z[64];
  for (int i = 0; i < 64; ++i) z[i] = natural[zandu::mpgv::zigzag_scan[i]];
  // The flag is the last bit but one of byte 11; the matrix begins in its last bit.
  d[11] = uint8_t((header[11] & 0xFC) | 0x02 | (z[0] >> 7));
  for (int i = 0; i < 63; ++i) d[12 + i] = uint8_t((z[i] << 1) | (z[i + 1] >> 7));
  d[75] = uint8_t(z[63] << 1);  // load_non_intra_quantiser_matrix 0
  b = start_block();
  const mpeg_v_settings before = b.video;
  ASSERT_EQ(derive(*in, &b), 0) << (captured_messages().empty() ? "" : captured_messages()[0]);
  EXPECT_EQ(+b.video.user_iquant, 1);
  EXPECT_EQ(std::memcmp(b.video.intra_q, natural, 64), 0);
  EXPECT_EQ(+b.video.user_niquant, +before.user_niquant);

  // A copy cut inside the matrix loads nothing.
  in->sequence_header_length = 40;
  b = start_block();
  ASSERT_EQ(derive(*in, &b), 0);
  EXPECT_EQ(+b.video.user_iquant, +before.user_iquant);
}

TEST(MpgdlgFromFile, ReaderMissingOrFailing) {
  sibling_folder f;
  f.add_real("mpgvout");
  ASSERT_EQ(f.bind(), 0);
  mpeg_dialog_params r{};
  r.flags = kPages;
  mpeg_all_settings b = start_block();
  captured_messages().clear();
  EXPECT_EQ(settings_from_mpeg_file(capture_lookup, f.libs, &r, &b, "/nothing.mpg", 0), 2);
  ASSERT_EQ(captured_messages().size(), 1u);
  EXPECT_EQ(captured_messages()[0], "Mpegin not loaded");
  captured_messages().clear();
  EXPECT_EQ(settings_from_mpeg_file(capture_lookup, all_siblings(), &r, &b, "/no/such/file.mpg", 0), 2);
  ASSERT_FALSE(captured_messages().empty());
  EXPECT_EQ(captured_messages().back(), "mpegInGetInfo returned 1");
}

}  // namespace
