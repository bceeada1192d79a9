// Rules of the stream interface and the decoder core: commands and their sizes, header mode,
// tags, output order and output modes, the drain, and damaged streams (oversized units, size
// changes, lone fields, missing references and rows, slice lists longer than a row).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "peer_streams.h"
#include "stream_driver.h"

namespace zandu::mpgvdec::test {
namespace {

using zandu_test::TempDir;

constexpr uint32_t kI420 = mpeg_fourcc('I', '4', '2', '0');

// Positions of the start codes 00 00 01 xx with the given code (or every one when code < 0).
std::vector<size_t> start_codes(const std::vector<uint8_t>& es, int code = -1) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
      if (code < 0 || es[i + 3] == code) at.push_back(i);
      i += 2;
    }
  }
  return at;
}

// Streams made once per test program.
const std::vector<uint8_t>& peer_stream(const std::string& name) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  static TempDir dir;
  std::vector<std::string> args;
  std::string size = "176x144";
  int frames = 7;
  if (name == "mpeg2") {
    args = {"-c:v", "mpeg2video", "-bf", "2", "-g", "4", "-f", "mpeg2video"};
  } else if (name == "mpeg2_closed") {
    args = {"-c:v", "mpeg2video", "-bf", "2", "-g", "4", "-flags", "+cgop", "-sc_threshold", "1000000000",
            "-f", "mpeg2video"};
  } else if (name == "mpeg2_cif") {
    args = {"-c:v", "mpeg2video", "-bf", "1", "-flags", "+ilme+ildct", "-f", "mpeg2video"};
    size = "352x288";
    frames = 4;
  } else if (name == "mpeg2_interlaced") {
    args = {"-c:v", "mpeg2video", "-bf", "2", "-g", "4", "-flags", "+ilme+ildct", "-f", "mpeg2video"};
  } else if (name == "mpeg1") {
    args = {"-c:v", "mpeg1video", "-bf", "2", "-g", "4", "-f", "mpeg1video"};
  }
  const std::string file = dir.file(name + ".mpv");
  args.insert(args.begin(), {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-frames:v",
                             std::to_string(frames), "-q:v", "4"});
  args.push_back(file);
  std::vector<uint8_t> es;
  if (zandu_test::ffmpeg(args).ok()) es = zandu_test::read_file(file);
  return cache[name] = es;
}

#define REQUIRE_STREAM(var, name)          \
  ZANDU_REQUIRE_PEER("ffmpeg");            \
  const std::vector<uint8_t>& var = peer_stream(name); \
  ASSERT_FALSE(var.empty())

DecodeRun decode(const std::vector<uint8_t>& es, uint32_t flags = MPEGIN_FLAG_DISPLAY_ORDER, uint32_t mode = 0,
                 int32_t threads = 1, Chunking chunking = {4096, 1}) {
  StreamDriver d(mpeg_open_video_stream(0, threads), kI420);
  d.start(flags, mode);
  return d.decode(es.data(), es.size(), chunking);
}

std::string types_of(const DecodeRun& run) {
  std::string s;
  for (const DeliveredPicture& p : run.pictures) {
    const char c = "?IPB"[std::clamp(p.info.picture_coding_type, 0, 3)];
    s += p.decoded ? c : char(c - 'A' + 'a');  // lower case: skipped
  }
  return s;
}

// ---- commands ----------------------------------------------------------------------------------

TEST(StreamCommands, VersionAndQueriesWithoutPictures) {
  EXPECT_EQ(MPEGin_decoder_version(), 2);
  StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
  const mpeg_picture_info* pi = reinterpret_cast<const mpeg_picture_info*>(1);
  d.command(MPEGIN_CMD_PICTURE_INFO, 0, &pi, sizeof(pi));
  EXPECT_EQ(pi, nullptr);
  const uint8_t* tag = reinterpret_cast<const uint8_t*>(1);
  d.command(MPEGIN_CMD_GET_TAG, 0, &tag, sizeof(tag));
  EXPECT_EQ(tag, nullptr);
  // Wrong sizes and null buffers do nothing.
  const mpeg_sequence_info* si = nullptr;
  d.command(MPEGIN_CMD_SEQUENCE_INFO, 0, &si, 4);
  EXPECT_EQ(si, nullptr);
  EXPECT_EQ(d.command(MPEGIN_CMD_SEQUENCE_INFO, 0, nullptr, sizeof(void*)), 0);
  EXPECT_EQ(d.command(0x1000A), 0);
  EXPECT_EQ(d.command(0x12345), 0);
  // Draining an empty stream takes nothing and changes nothing.
  EXPECT_EQ(d.stream()->copy_bytes(d.stream(), nullptr, 0), 0u);
  EXPECT_EQ(d.command(MPEGIN_CMD_GET_STATE), 0);
}

TEST(StreamCommands, HeaderModeFindsSequenceHeadersOnly) {
  REQUIRE_STREAM(es, "mpeg2");
  StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
  std::vector<uint8_t> junk(1000, 0x47);
  EXPECT_EQ(d.stream()->copy_bytes(d.stream(), junk.data(), uint32_t(junk.size())), junk.size());
  EXPECT_EQ(d.command(MPEGIN_CMD_GET_STATE), 0);
  // A sequence header is taken with its extensions, up to the next start code.
  const uint32_t taken = d.stream()->copy_bytes(d.stream(), const_cast<uint8_t*>(es.data()), uint32_t(es.size()));
  EXPECT_EQ(uint32_t(d.command(MPEGIN_CMD_TAKE_STATE)) & MPEGIN_STATE_SEQUENCE, MPEGIN_STATE_SEQUENCE);
  const std::vector<size_t> gops = start_codes(es, 0xB8);
  ASSERT_FALSE(gops.empty());
  EXPECT_EQ(taken, gops[0]);
  const mpeg_sequence_info* si = nullptr;
  d.command(MPEGIN_CMD_SEQUENCE_INFO, 0, &si, sizeof(si));
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(si->horizontal_size, 176);
  EXPECT_EQ(si->vertical_size, 144);
  EXPECT_EQ(si->frame_rate_code, 3);
}

TEST(StreamCommands, HeaderModeThenDecodeModeDecodesEveryPicture) {
  REQUIRE_STREAM(es, "mpeg2");
  StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
  DecodeRun run;
  size_t pos = 0;
  while (pos < es.size() && !(d.poll(run) & MPEGIN_STATE_SEQUENCE))
    pos += d.stream()->copy_bytes(d.stream(), const_cast<uint8_t*>(es.data() + pos), uint32_t(es.size() - pos));
  ASSERT_EQ(run.sequences.size(), 1u);
  d.start(MPEGIN_FLAG_DISPLAY_ORDER);
  DecodeRun rest = d.decode(es.data() + pos, es.size() - pos, {999, 4});
  EXPECT_EQ(types_of(rest), "IBBPBBI");
  // Back to header mode: pictures are no longer decoded.
  d.command(MPEGIN_CMD_HEADER_MODE);
  DecodeRun headers_only = d.decode(es.data(), es.size(), {4096, 0});
  EXPECT_TRUE(headers_only.pictures.empty());
  EXPECT_FALSE(headers_only.sequences.empty());
}

TEST(StreamCommands, GetFrameTakesTheDescriptorAtItsSizeOrOneByteIn) {
  REQUIRE_STREAM(es, "mpeg2");
  StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
  d.start(0);
  DecodeRun run = d.decode(es.data(), es.size(), {65536, 0});
  ASSERT_FALSE(run.pictures.empty());
  const std::vector<uint8_t>& last = run.pictures.back().pixels;
  ASSERT_EQ(last.size(), size_t(176 * 144 * 3 / 2));
  for (const uint32_t extra : {4u, 5u, 9u}) {
    std::vector<uint8_t> out(last.size(), 0xEE);
    mpeg_output_frame f{};
    f.width = 176;
    f.height = 144;
    f.fourcc = kI420;
    f.plane[0] = out.data();
    f.plane[1] = out.data() + 176 * 144;
    f.plane[2] = f.plane[1] + 88 * 72;
    f.pitch[0] = 176;
    f.pitch[1] = f.pitch[2] = 88;
    std::vector<uint8_t> buffer(sizeof(f) + extra, 0);
    std::memcpy(buffer.data() + 1, &f, sizeof(f));
    d.command(MPEGIN_CMD_GET_FRAME, 0, buffer.data(), uint32_t(buffer.size()));
    if (extra >= 5) {
      EXPECT_EQ(out, last) << "size " << buffer.size();
    } else {
      EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), ptrdiff_t(out.size())) << "size " << buffer.size();
    }
  }
}

TEST(StreamCommands, GetFramePackedFormatsAtBothSizesAndOneByteIn) {
  REQUIRE_STREAM(es, "mpeg2");
  StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
  d.start(0);
  DecodeRun run = d.decode(es.data(), es.size(), {65536, 0});
  ASSERT_FALSE(run.pictures.empty());
  const struct {
    uint32_t fourcc;
    int32_t bpp;
    uint32_t request;
  } cases[] = {{mpeg_fourcc('B', 'G', 'R', 'A'), 4, 0}, {mpeg_fourcc('B', 'G', 'R', '4'), 4, 0},
               {mpeg_fourcc('R', '5', '6', '5'), 2, 0}, {mpeg_fourcc('Y', 'u', 'Y', 'v'), 2, 0},
               {mpeg_fourcc('Y', 'U', 'Y', '2'), 2, 1}, {mpeg_fourcc('R', '3', '2', 'C'), 4, 1}};
  for (const auto& c : cases) {
    const int32_t w = c.request == 1 ? 88 : 176, h = c.request == 1 ? 72 : 144;
    std::vector<uint8_t> direct(size_t(w * c.bpp * h) + 16, 0xEE), shifted(direct.size(), 0xEE);
    mpeg_output_frame f{};
    f.width = w;
    f.height = h;
    f.fourcc = c.fourcc;
    f.plane[0] = direct.data();
    f.pitch[0] = w * c.bpp;
    d.command(MPEGIN_CMD_GET_FRAME, c.request, &f, sizeof(f));
    f.plane[0] = shifted.data();
    std::vector<uint8_t> buffer(sizeof(f) + 8, 0);
    std::memcpy(buffer.data() + 1, &f, sizeof(f));
    d.command(MPEGIN_CMD_GET_FRAME, c.request, buffer.data(), uint32_t(buffer.size()));
    EXPECT_EQ(direct, shifted) << std::hex << c.fourcc;
    EXPECT_LT(std::count(direct.begin(), direct.end() - 16, 0xEE), ptrdiff_t(direct.size() / 4)) << "written";
    EXPECT_EQ(std::count(direct.end() - 16, direct.end(), 0xEE), 16) << "nothing past the picture";
  }
}

TEST(StreamCommands, AutomaticOutputInAPackedFormat) {
  REQUIRE_STREAM(es, "mpeg2");
  StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
  std::vector<uint8_t> out(size_t(176 * 4 * 144), 0xEE);
  mpeg_output_frame f{};
  f.width = 176;
  f.height = 144;
  f.fourcc = mpeg_fourcc('B', 'G', 'R', 'A');
  f.plane[0] = out.data();
  f.pitch[0] = 176 * 4;
  d.command(MPEGIN_CMD_SET_FLAGS, 0);
  d.command(MPEGIN_CMD_START, 0, &f, sizeof(f));
  d.decode(es.data(), es.size(), {65536, 0});
  // BGRA from the frame kernels: alpha 255 everywhere.
  for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 255) << i;
}

int g_auto_calls = 0;
int32_t count_extp(const mpeg_output_frame*, const mpeg_output_planes*, const int32_t*, int32_t, int32_t, uint32_t) {
  ++g_auto_calls;
  return 0;
}

TEST(StreamCommands, AutomaticOutputSkipsSkippedPicturesAndLastsUntilTheNextStart) {
  REQUIRE_STREAM(es, "mpeg2");
  // From a P picture: P and B pictures without references are skipped until the next I.
  const std::vector<size_t> pictures = start_codes(es, 0x00);
  const std::vector<size_t> gops = start_codes(es, 0xB8);
  std::vector<uint8_t> from_p(es.begin(), es.begin() + ptrdiff_t(gops[0]));
  from_p.insert(from_p.end(), es.begin() + ptrdiff_t(pictures[1]), es.end());
  std::vector<uint8_t> skipped_only(es.begin(), es.begin() + ptrdiff_t(gops[0]));
  skipped_only.insert(skipped_only.end(), es.begin() + ptrdiff_t(pictures[1]), es.begin() + ptrdiff_t(gops[1]));

  const mpeg_extp_holder holder{count_extp};
  mpeg_output_frame f{};
  f.width = 176;
  f.height = 144;
  f.fourcc = mpeg_fourcc('E', 'X', 'T', 'P');
  f.extp_callback = const_cast<mpeg_extp_holder*>(&holder);
  {
    g_auto_calls = 0;
    StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
    d.command(MPEGIN_CMD_SET_FLAGS, 0);
    d.command(MPEGIN_CMD_START, 0, &f, sizeof(f));
    const DecodeRun run = d.decode(from_p.data(), from_p.size(), {4096, 0});
    EXPECT_EQ(types_of(run), "pbbIbb");
    EXPECT_EQ(g_auto_calls, 1) << "once for every decoded picture";
    // A start command without a descriptor ends automatic output.
    d.command(MPEGIN_CMD_RESTART_DROP);
    d.command(MPEGIN_CMD_START, 0);
    const DecodeRun more = d.decode(es.data(), es.size(), {4096, 0});
    ASSERT_FALSE(more.pictures.empty());
    EXPECT_EQ(g_auto_calls, 1);
  }
  {
    // A descriptor of width 0 delivers nothing automatically.
    g_auto_calls = 0;
    mpeg_output_frame empty = f;
    empty.width = 0;
    StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
    d.command(MPEGIN_CMD_SET_FLAGS, 0);
    d.command(MPEGIN_CMD_START, 0, &empty, sizeof(empty));
    d.decode(es.data(), es.size(), {4096, 0});
    EXPECT_EQ(g_auto_calls, 0);
  }
  {
    // The current picture is a skipped one: get-frame writes nothing and calls nothing.
    g_auto_calls = 0;
    StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
    d.start(0);
    const DecodeRun run = d.decode(skipped_only.data(), skipped_only.size(), {4096, 0});
    ASSERT_FALSE(run.pictures.empty());
    EXPECT_FALSE(run.pictures.back().decoded);
    d.command(MPEGIN_CMD_GET_FRAME, 0, &f, sizeof(f));
    std::vector<uint8_t> out(176 * 144 * 2, 0xEE);
    mpeg_output_frame y = f;
    y.fourcc = mpeg_fourcc('Y', 'U', 'Y', '2');
    y.plane[0] = out.data();
    y.pitch[0] = 176 * 2;
    d.command(MPEGIN_CMD_GET_FRAME, 0, &y, sizeof(y));
    EXPECT_EQ(g_auto_calls, 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), ptrdiff_t(out.size()));
  }
}

TEST(StreamCommands, TagsTravelWithTheNextPicture) {
  REQUIRE_STREAM(es, "mpeg2");
  StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
  d.start(0);  // decode order: the picture whose header follows the tag carries it
  const std::vector<size_t> pictures = start_codes(es, 0x00);
  ASSERT_GE(pictures.size(), 3u);
  std::vector<uint8_t> too_long(33, 7);
  EXPECT_EQ(d.command(MPEGIN_CMD_QUEUE_TAG, 0, too_long.data(), 33), 0);
  DecodeRun run;
  size_t pos = 0;
  const size_t cut = pictures[2];  // the third picture's start code
  auto feed = [&](size_t end) {
    while (pos < end) {
      const uint32_t n = d.stream()->copy_bytes(d.stream(), const_cast<uint8_t*>(es.data() + pos), uint32_t(end - pos));
      d.poll(run);
      pos += n;
    }
  };
  feed(cut);
  uint8_t tag[5] = {1, 2, 3, 4, 5};
  d.command(MPEGIN_CMD_QUEUE_TAG, 0, tag, sizeof(tag));
  feed(es.size());
  d.drain(run);
  ASSERT_GE(run.pictures.size(), 3u);
  size_t tagged = 0;
  for (size_t i = 0; i < run.pictures.size(); ++i) {
    if (run.pictures[i].tag.empty()) continue;
    ++tagged;
    EXPECT_EQ(i, 2u);
    EXPECT_TRUE(std::equal(tag, tag + 5, run.pictures[i].tag.begin()));
    EXPECT_EQ(run.pictures[i].tag[5], 0);
  }
  EXPECT_EQ(tagged, 1u);
}

TEST(StreamCommands, UserDataOfAPictureTravelsWithIt) {
  REQUIRE_STREAM(es, "mpeg2");
  // User data before the first slice of the second picture in stream order (the P picture).
  const std::vector<size_t> pictures = start_codes(es, 0x00);
  size_t slice = 0;
  for (size_t s : start_codes(es, 0x01))
    if (s > pictures[1]) {
      slice = s;
      break;
    }
  ASSERT_GT(slice, 0u);
  const uint8_t block[] = {0x00, 0x00, 0x01, 0xB2, 'z', 'a', 'n', 'd', 'u'};
  std::vector<uint8_t> with(es.begin(), es.begin() + ptrdiff_t(slice));
  with.insert(with.end(), block, block + sizeof(block));
  with.insert(with.end(), es.begin() + ptrdiff_t(slice), es.end());
  for (const uint32_t order : {0u, uint32_t(MPEGIN_FLAG_DISPLAY_ORDER)}) {
    StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
    d.start(order);
    size_t pos = 0;
    int found = 0;
    DecodeRun run;
    while (pos < with.size()) {
      pos += d.stream()->copy_bytes(d.stream(), with.data() + pos, uint32_t(std::min<size_t>(500, with.size() - pos)));
      const uint32_t state = d.poll(run);
      if (!(state & MPEGIN_STATE_PICTURE)) continue;
      mpeg_user_data_info info{-1, -1, nullptr};
      d.command(MPEGIN_CMD_USER_DATA, 0, &info, sizeof(info) - 1);  // too small: not written
      EXPECT_EQ(info.count, -1);
      d.command(MPEGIN_CMD_USER_DATA, 0, &info, sizeof(info));
      if (run.pictures.back().info.picture_coding_type != 2 || found) continue;
      ++found;
      EXPECT_TRUE(state & MPEGIN_STATE_USER_DATA);
      ASSERT_EQ(info.count, 1);
      EXPECT_EQ(info.start_code, 0x100);
      ASSERT_EQ(info.blocks[0]->count, sizeof(block));
      EXPECT_EQ(0, std::memcmp(info.blocks[0]->bytes, block, sizeof(block)));
    }
    EXPECT_EQ(found, 1) << "order " << order;
  }
}

// ---- output order and modes ----------------------------------------------------------------------

TEST(StreamOrder, DecodeOrderDisplayOrderAndOutputModes) {
  REQUIRE_STREAM(es, "mpeg2");
  // 7 pictures, GOPs of 4: I P B B | I B B in stream order (the second GOP is open).
  EXPECT_EQ(types_of(decode(es, 0)), "IPBBIBB");
  EXPECT_EQ(types_of(decode(es, MPEGIN_FLAG_DISPLAY_ORDER)), "IBBPBBI");
  EXPECT_EQ(types_of(decode(es, MPEGIN_FLAG_DISPLAY_ORDER, 1)), "IbbPbbI");
  EXPECT_EQ(types_of(decode(es, MPEGIN_FLAG_DISPLAY_ORDER, 2)), "IbbpbbI");
  EXPECT_EQ(types_of(decode(es, MPEGIN_FLAG_DISPLAY_ORDER, 3)), "IbbpbbI");
  EXPECT_EQ(types_of(decode(es, MPEGIN_FLAG_DISPLAY_ORDER, 7)), "IBBPBBI");
}

TEST(StreamOrder, DrainDeliversTheLastReferenceWithoutAnEndCode) {
  REQUIRE_STREAM(es, "mpeg2");
  std::vector<uint8_t> cut = es;
  if (cut[cut.size() - 1] == 0xB7) cut.resize(cut.size() - 4);
  StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
  d.start(MPEGIN_FLAG_DISPLAY_ORDER);
  DecodeRun run = d.decode(cut.data(), cut.size(), {1000, 0});
  EXPECT_EQ(types_of(run), "IBBPBBI");
  // Further drains change nothing: the end code is appended once.
  d.drain(run);
  EXPECT_EQ(run.pictures.size(), 7u);
  EXPECT_EQ(d.stream()->copy_bytes(d.stream(), nullptr, 0), 0u);
  EXPECT_EQ(d.command(MPEGIN_CMD_TAKE_STATE), 0);
}

TEST(StreamOrder, MissingReferencesSkipPictures) {
  REQUIRE_STREAM(open_gops, "mpeg2");
  REQUIRE_STREAM(closed_gops, "mpeg2_closed");
  // From the second GOP on, with the sequence header before it: open-GOP B pictures that
  // lack their forward reference are skipped; those of a closed GOP need none.
  const auto start_at_second_gop = [](const std::vector<uint8_t>& es) {
    const std::vector<size_t> gops = start_codes(es, 0xB8);
    std::vector<uint8_t> out(es.begin(), es.begin() + ptrdiff_t(gops[0]));
    out.insert(out.end(), es.begin() + ptrdiff_t(gops[1]), es.end());
    return out;
  };
  EXPECT_EQ(types_of(decode(start_at_second_gop(open_gops), MPEGIN_FLAG_DISPLAY_ORDER)), "bbI");
  const std::string closed = types_of(decode(start_at_second_gop(closed_gops), MPEGIN_FLAG_DISPLAY_ORDER));
  EXPECT_EQ(closed.find_first_of("bp"), std::string::npos) << closed;
  // Starting at a P picture: no reference, so P and B are skipped until the next I.
  const std::vector<size_t> pictures = start_codes(open_gops, 0x00);
  const std::vector<size_t> gops = start_codes(open_gops, 0xB8);
  std::vector<uint8_t> from_p(open_gops.begin(), open_gops.begin() + ptrdiff_t(gops[0]));
  from_p.insert(from_p.end(), open_gops.begin() + ptrdiff_t(pictures[1]), open_gops.end());
  EXPECT_EQ(types_of(decode(from_p, 0)), "pbbIbb");
}

TEST(StreamOrder, SeekRestartsKeepOrDropReferences) {
  REQUIRE_STREAM(es, "mpeg2");
  const std::vector<size_t> gops = start_codes(es, 0xB8);
  const std::vector<size_t> pictures = start_codes(es, 0x00);
  ASSERT_EQ(gops.size(), 2u);
  const size_t first_after = *std::upper_bound(pictures.begin(), pictures.end(), gops[1]);
  for (const bool drop : {false, true}) {
    StreamDriver d(mpeg_open_video_stream(0, 1), kI420);
    d.start(MPEGIN_FLAG_DISPLAY_ORDER);
    DecodeRun run;
    // Up to the open second GOP's header, then a seek back to it.
    for (size_t pos = 0; pos < first_after + 4;) {
      pos += d.stream()->copy_bytes(d.stream(), const_cast<uint8_t*>(es.data() + pos), uint32_t(first_after + 4 - pos));
      d.poll(run);
    }
    ASSERT_EQ(run.gops.size(), 2u);
    EXPECT_EQ(run.gops[1].closed_gop, 0);
    d.command(drop ? MPEGIN_CMD_RESTART_DROP : MPEGIN_CMD_RESTART_SEEK);
    DecodeRun after = d.decode(es.data() + gops[1], es.size() - gops[1], {65536, 0});
    // The stored sequence header is fed again, so decoding resumes at the GOP. Kept
    // references let the open GOP's B pictures decode; the last kept one comes out first.
    EXPECT_EQ(types_of(after), drop ? "bbI" : "PBBI") << (drop ? "drop" : "keep");
  }
}

// ---- damaged streams ----------------------------------------------------------------------------

TEST(StreamDamage, UnitsLargerThanTheInputBufferAreCutNotWrittenPast) {
  REQUIRE_STREAM(es, "mpeg2");
  const std::vector<size_t> pictures = start_codes(es, 0x00);
  // 300 KB without a start code inside the first slice of the second picture.
  const std::vector<size_t> slices = start_codes(es, 0x01);
  size_t at = 0;
  for (size_t s : slices)
    if (s > pictures[1]) {
      at = s + 8;
      break;
    }
  ASSERT_GT(at, 0u);
  std::vector<uint8_t> big(es.begin(), es.begin() + ptrdiff_t(at));
  std::mt19937 rng(5);
  for (int i = 0; i < 300000; ++i) big.push_back(uint8_t(0x80 | (rng() & 0x7F)));  // never 00 00 01
  big.insert(big.end(), es.begin() + ptrdiff_t(at), es.end());
  for (const int32_t threads : {1, 4}) {
    const DecodeRun run = decode(big, MPEGIN_FLAG_DISPLAY_ORDER, 0, threads, {70000, 3});
    EXPECT_FALSE(run.stuck);
    EXPECT_EQ(run.pictures.size(), 7u) << threads << " threads";
    ASSERT_GE(run.pictures.size(), 4u);
    EXPECT_TRUE(run.pictures[0].decoded);
  }
}

TEST(StreamDamage, PictureSizeChangesMidStream) {
  REQUIRE_STREAM(small, "mpeg2");
  REQUIRE_STREAM(large, "mpeg2_cif");
  std::vector<uint8_t> small_open = small;  // no end code: the next sequence header follows
  if (small_open.back() == 0xB7) small_open.resize(small_open.size() - 4);
  std::vector<uint8_t> small_closed = small_open;
  small_closed.insert(small_closed.end(), {0x00, 0x00, 0x01, 0xB7});
  const std::vector<std::vector<uint8_t>> orders = {
      [&] { auto v = small_closed; v.insert(v.end(), large.begin(), large.end()); return v; }(),
      [&] { auto v = large; v.insert(v.end(), small.begin(), small.end()); return v; }(),
      [&] { auto v = small_open; v.insert(v.end(), large.begin(), large.end()); v.insert(v.end(), small.begin(), small.end()); return v; }(),
  };
  for (size_t k = 0; k < orders.size(); ++k) {
    for (const int32_t threads : {1, 3}) {
      const DecodeRun run = decode(orders[k], MPEGIN_FLAG_DISPLAY_ORDER, 0, threads, {3000, uint32_t(k + 1)});
      EXPECT_FALSE(run.stuck);
      const size_t expected = k == 2 ? 7 + 4 + 7 : 7 + 4;
      EXPECT_GE(run.pictures.size(), expected - 1) << "order " << k << ", " << threads << " threads";
      EXPECT_LE(run.pictures.size(), expected) << "order " << k;
    }
  }
}

TEST(StreamDamage, InterlacedSequenceOfTheSameSizeGetsItsTallerFrames) {
  REQUIRE_STREAM(progressive, "mpeg2");
  REQUIRE_STREAM(interlaced, "mpeg2_interlaced");
  // 144 lines are 9 macroblock rows progressive but 10 interlaced: no size changes, yet the
  // frames must grow.
  for (const auto& order : {std::pair{&progressive, &interlaced}, std::pair{&interlaced, &progressive}}) {
    std::vector<uint8_t> both = *order.first;
    both.insert(both.end(), order.second->begin(), order.second->end());
    for (const int32_t threads : {1, 2}) {
      const DecodeRun run = decode(both, MPEGIN_FLAG_DISPLAY_ORDER, 0, threads);
      EXPECT_FALSE(run.stuck);
      ASSERT_EQ(run.pictures.size(), 14u);
      for (const DeliveredPicture& p : run.pictures) EXPECT_FALSE(p.damaged);
    }
  }
}

// Rewrites picture_structure (1 top, 2 bottom, 3 frame) of each picture by a pattern.
std::vector<uint8_t> with_structures(std::vector<uint8_t> es, const std::string& pattern) {
  size_t k = 0;
  for (size_t i : start_codes(es, 0xB5)) {
    if (i + 7 >= es.size() || (es[i + 4] >> 4) != 8) continue;
    const int s = pattern[k++ % pattern.size()] - '0';
    es[i + 6] = uint8_t((es[i + 6] & ~3) | s);
  }
  return es;
}

TEST(StreamDamage, LoneFieldsAndFieldsOfFramesNeverLeaveTheFrames) {
  REQUIRE_STREAM(es, "mpeg2");
  // Frame pictures turned into fields: a first field without its second, a second field
  // without a first, fields of different parity and frames between them.
  for (const std::string pattern : {"1", "2", "12", "21", "113", "3231", "1233", "2213", "0"}) {
    for (const int32_t threads : {1, 3}) {
      const DecodeRun run = decode(with_structures(es, pattern), MPEGIN_FLAG_DISPLAY_ORDER, 0, threads, {500, 2});
      EXPECT_FALSE(run.stuck) << pattern;
      EXPECT_LE(run.pictures.size(), 7u) << pattern;
    }
  }
}

// Damaged streams whose pictures predict from a missing reference or from their own frame
// decode alike on one thread and on several: slice workers never predict from rows another
// worker is writing. Every case is also reported damaged.
TEST(StreamDamage, DamagedReferencesDecodeAlikeOnAnyNumberOfWorkers) {
  REQUIRE_STREAM(es, "mpeg2");
  const std::vector<size_t> gops = start_codes(es, 0xB8);
  const std::vector<size_t> pictures = start_codes(es, 0x00);
  ASSERT_EQ(gops.size(), 2u);
  const auto piece = [&](size_t from, size_t to) {
    return std::vector<uint8_t>(es.begin() + ptrdiff_t(from), es.begin() + ptrdiff_t(to));
  };
  const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const std::vector<uint8_t> sequence = piece(0, gops[0]);
  // A P picture decoded without any reference: its bytes before the first sequence header
  // make the sequence header a repeated one, which lets the P picture after it decode.
  const std::vector<uint8_t> p_first = join({piece(pictures[1], pictures[2]), sequence, piece(pictures[1], es.size())});
  // The open second GOP marked closed with a broken link: its B pictures decode without
  // their forward reference.
  std::vector<uint8_t> broken = join({sequence, piece(gops[1], es.size())});
  broken[gops[0] + 7] |= 0x60;  // closed_gop and broken_link
  struct Case {
    std::string name;
    std::vector<uint8_t> stream;
    std::string types, damage;  // expected in display order (D damaged); empty: not checked
  };
  // The P picture predicts from the missing reference, and so do the B pictures without
  // their forward one; the B pictures after the P inherit its damage.
  std::vector<Case> cases = {{"P without reference", p_first, "bbPBBI", "..DDD."},
                             {"B without forward reference", broken, "BBI", "DD."}};
  for (const std::string pattern : {"1", "2", "12", "21", "113", "1233", "2213"})
    cases.push_back({"fields " + pattern, with_structures(es, pattern), "", ""});
  for (const Case& c : cases) {
    const DecodeRun single = decode(c.stream, MPEGIN_FLAG_DISPLAY_ORDER, 0, 1);
    ASSERT_FALSE(single.pictures.empty()) << c.name;
    std::string damage;
    for (const DeliveredPicture& p : single.pictures) damage += p.decoded && p.damaged ? 'D' : '.';
    if (c.types.empty()) {
      EXPECT_NE(damage.find('D'), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(types_of(single), c.types) << c.name;
      EXPECT_EQ(damage, c.damage) << c.name;
    }
    for (const int32_t threads : {2, 8}) {
      for (int round = 0; round < 3; ++round) {
        const DecodeRun run = decode(c.stream, MPEGIN_FLAG_DISPLAY_ORDER, 0, threads);
        ASSERT_EQ(run.pictures.size(), single.pictures.size()) << c.name << ", " << threads << " threads";
        for (size_t i = 0; i < run.pictures.size(); ++i) {
          const DeliveredPicture &a = single.pictures[i], &b = run.pictures[i];
          EXPECT_EQ(b.decoded, a.decoded) << c.name << " picture " << i;
          EXPECT_EQ(b.damaged, a.damaged) << c.name << " picture " << i;
          EXPECT_TRUE(b.pixels == a.pixels) << c.name << " picture " << i << ", " << threads << " threads";
        }
      }
    }
  }
}

TEST(StreamDamage, MissingRowsMarkThePictureDamaged) {
  REQUIRE_STREAM(es, "mpeg2");
  const std::vector<size_t> pictures = start_codes(es, 0x00);
  // Drop the slice of row 3 of the first picture.
  std::vector<size_t> all = start_codes(es);
  size_t from = 0, to = 0;
  for (size_t k = 0; k + 1 < all.size(); ++k)
    if (all[k] > pictures[0] && all[k] < pictures[1] && es[all[k] + 3] == 0x03) {
      from = all[k];
      to = all[k + 1];
    }
  ASSERT_GT(to, from);
  std::vector<uint8_t> cut(es.begin(), es.begin() + ptrdiff_t(from));
  cut.insert(cut.end(), es.begin() + ptrdiff_t(to), es.end());
  for (const int32_t threads : {1, 4}) {
    const DecodeRun run = decode(cut, 0, 0, threads);
    ASSERT_EQ(run.pictures.size(), 7u);
    EXPECT_TRUE(run.pictures[0].damaged) << threads << " threads";
    EXPECT_TRUE(run.pictures[0].decoded);
    EXPECT_TRUE(run.pictures[1].damaged) << "a P picture of a damaged reference";
  }
}

TEST(StreamDamage, RowsWithMoreSlicesThanMacroblocksStayWithOneWorker) {
  REQUIRE_STREAM(es, "mpeg2");
  // Repeat the first slice of the first picture 40 times (a row of 11 macroblocks).
  std::vector<size_t> all = start_codes(es);
  size_t first = 0, next = 0;
  for (size_t k = 0; k + 1 < all.size(); ++k)
    if (es[all[k] + 3] == 0x01) {
      first = all[k];
      next = all[k + 1];
      break;
    }
  ASSERT_GT(next, first);
  std::vector<uint8_t> many(es.begin(), es.begin() + ptrdiff_t(next));
  for (int i = 0; i < 39; ++i) many.insert(many.end(), es.begin() + ptrdiff_t(first), es.begin() + ptrdiff_t(next));
  many.insert(many.end(), es.begin() + ptrdiff_t(next), es.end());
  const DecodeRun single = decode(many, 0, 0, 1);
  ASSERT_EQ(single.pictures.size(), 7u);
  for (const int32_t threads : {2, 8}) {
    const DecodeRun run = decode(many, 0, 0, threads);
    ASSERT_EQ(run.pictures.size(), 7u);
    for (size_t i = 0; i < run.pictures.size(); ++i) EXPECT_EQ(run.pictures[i].pixels, single.pictures[i].pixels);
  }
}

TEST(StreamDamage, CutAndFlippedStreamsDecodeWithinBounds) {
  REQUIRE_STREAM(mpeg2, "mpeg2");
  REQUIRE_STREAM(mpeg1, "mpeg1");
  std::mt19937 rng(17);
  for (const std::vector<uint8_t>* es : {&mpeg2, &mpeg1}) {
    for (int k = 0; k < 12; ++k) {
      std::vector<uint8_t> d = *es;
      if (k % 3 == 0) d.resize(std::uniform_int_distribution<size_t>(1, d.size() - 1)(rng));
      for (int f = 0; f < 6; ++f) {
        const size_t i = std::uniform_int_distribution<size_t>(0, d.size() - 1)(rng);
        d[i] = uint8_t(d[i] ^ (1u << (rng() & 7)));
      }
      const DecodeRun run = decode(d, k % 2 ? MPEGIN_FLAG_DISPLAY_ORDER : 0, 0, 1 + (k % 4), {700, uint32_t(k + 1)});
      EXPECT_FALSE(run.stuck) << "case " << k;
    }
  }
  // Bytes without any structure.
  std::vector<uint8_t> noise(20000);
  for (auto& b : noise) b = uint8_t(rng() & 3 ? rng() : 0);
  EXPECT_FALSE(decode(noise).stuck);
}

// The slice plan's worked values: batches of at least the minimum of macroblocks, never more
// workers than batches nor than threads, two batches per worker where the rows allow.
TEST(SlicePlan, WorkersAndBatchesFromThePictureSize) {
  struct Case {
    int32_t threads, rows, across, minimum;
    mpeg_slice_plan want;
  };
  const Case cases[] = {
      {1, 36, 45, 256, {1, 36}},    // one thread
      {2, 36, 45, 256, {2, 9}},     // SD frame: rows of 45, six-row batches at least
      {4, 36, 45, 256, {4, 6}},
      {15, 36, 45, 256, {6, 6}},    // no more workers than batches
      {8, 68, 120, 256, {8, 5}},    // HD
      {15, 68, 120, 256, {15, 3}},
      {4, 18, 22, 256, {1, 18}},    // CIF: one batch only, decoded inline
      {4, 18, 22, 1, {4, 3}},       // the tests' minimum
      {32, 18, 22, 1, {18, 1}},
      {4, 1, 22, 1, {1, 1}},        // one row
  };
  for (const Case& c : cases) {
    const mpeg_slice_plan p = plan_slice_workers(c.threads, c.rows, c.across, c.minimum);
    EXPECT_EQ(p.workers, c.want.workers) << c.threads << " threads, " << c.rows << " x " << c.across;
    EXPECT_EQ(p.rows_per_batch, c.want.rows_per_batch) << c.threads << " threads, " << c.rows << " x " << c.across;
  }
  // More threads never plan fewer workers; batches hold the minimum and feed every worker.
  for (int32_t rows : {2, 17, 36, 68, 135})
    for (int32_t across : {1, 22, 45, 120})
      for (int32_t t = 2; t <= 32; ++t) {
        const mpeg_slice_plan a = plan_slice_workers(t - 1, rows, across, 256);
        const mpeg_slice_plan b = plan_slice_workers(t, rows, across, 256);
        EXPECT_GE(b.workers, a.workers);
        EXPECT_LE(b.workers, t);
        if (b.workers > 1) {
          EXPECT_GE(int64_t(b.rows_per_batch) * across, 256);
          EXPECT_GE((rows + b.rows_per_batch - 1) / b.rows_per_batch, b.workers);
        }
      }
}

}  // namespace
}  // namespace zandu::mpgvdec::test
