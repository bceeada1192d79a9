// The side messages of the multiplexer to its output: the stream information records, the
// picture and audio frame records, the unit and entry marks, and the pictures' display order.
#include <algorithm>
#include <map>

#include "capture_output.h"
#include "ps_reader.h"
#include "stream_info.h"

using namespace mux_test;

namespace {

// Multiplexes the inputs into the capturing output with the given output feature flags.
std::pair<int32_t, int32_t> multiplex_into(capture_output& out, int32_t preset_code, const std::vector<mux_input_file>& inputs,
                                           int32_t ext_flags, resource_lookup services = lookup,
                                           mpeg_mux** running = nullptr) {
  mpeg_m_settings s = preset(preset_code);
  mpeg_mux* m = mpegOutMuxNew(services, &s);
  EXPECT_NE(m, nullptr);
  if (!m) return {16, 16};
  mux_output_options options{};
  options.MuxExtFeatureFlags = ext_flags;
  EXPECT_EQ(mpegOutMuxInitFileBS(m, &options, &out.bs), 0);
  for (const auto& [file, kind, bit_rate] : inputs) {
    stream_settings ss{};
    ss.flags = kind;
    EXPECT_EQ(mpegOutMuxAddFile(m, &ss, file.c_str(), bit_rate), 0) << file;
  }
  svc().clear();
  if (running) *running = m;
  const int32_t rc = mpegOutMux(m);
  const int32_t done = mpegOutMuxDone(m, 0);
  mpegOutMuxFree(m);
  if (running) *running = nullptr;
  for (const std::string& e : svc().errors) ADD_FAILURE() << "message: " << e;
  return {rc, done};
}

// A yield that asks for a new output part at its 60th call.
struct split_at_60 {
  static inline mpeg_mux* mux = nullptr;
  static inline int calls = 0;
  static int32_t yield() {
    if (++calls == 60 && mux) mpegOutMuxAuxinfo(mux, 0, 0xF0040, nullptr, 0);
    return 0;
  }
};

bool pack_starts_at(const std::vector<uint8_t>& b, int64_t at) {
  return at >= 0 && size_t(at) + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == 0xBA;
}

// MPEG-2 video with AC-3 in type 2, with the side records asked for and a new part asked for
// half way: each part opens with the stream information, then every picture and audio frame
// has its records.
TEST(MuxInfoMessages, Type2RecordsForEveryPictureAndFrameAndAgainAtEachPart) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string m2v = dir.file("v.m2v"), ac3 = dir.file("a.ac3");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "36", "-c:v", "mpeg2video",
                                "-b:v", "3000k", "-g", "12", "-bf", "2", m2v}));
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1.44", "-ac", "2", "-c:a", "ac3", "-b:a",
                                "192k", ac3}));
  capture_output out;
  split_at_60::calls = 0;
  const auto [rc, done] = multiplex_into(out, 2, {{m2v, MPGMUX_STREAM_VIDEO, 3000000}, {ac3, MPGMUX_STREAM_AUDIO}},
                                         MUX_EXT_INFO_MESSAGES, lookup_with_yield<&split_at_60::yield>, &split_at_60::mux);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);

  // The parts, each opened by the stream information (the split message between them).
  std::vector<std::vector<const side_message*>> parts(1);
  for (const side_message& m : out.messages) {
    if (m.id == 0xF0040) parts.emplace_back();
    else parts.back().push_back(&m);
  }
  ASSERT_EQ(parts.size(), 2u);
  const std::vector<uint8_t> es = zandu_test::read_file(m2v), audio = zandu_test::read_file(ac3);
  size_t pictures = 0;
  for (const auto& part : parts) {
    // The four information messages come first, the video's two and the audio's two.
    ASSERT_GE(part.size(), 4u);
    std::map<uint32_t, const side_message*> opening;
    for (size_t k = 0; k < 4; ++k) opening[part[k]->id] = part[k];
    for (uint32_t id : {MPGMUX_AUX_VIDEO_INFO, MPGMUX_AUX_PULLDOWN, MPGMUX_AUX_AUDIO_INFO, MPGMUX_AUX_AUDIO_DURATION})
      ASSERT_TRUE(opening.count(id)) << std::hex << id;
    mux_video_info vinf;
    ASSERT_EQ(opening[MPGMUX_AUX_VIDEO_INFO]->record.size(), sizeof vinf);
    std::memcpy(&vinf, opening[MPGMUX_AUX_VIDEO_INFO]->record.data(), sizeof vinf);
    EXPECT_EQ(std::string(vinf.tag, 4), "VINF");
    EXPECT_EQ(vinf.length, 254u);
    EXPECT_EQ(vinf.multiplex_kind, 2u);
    EXPECT_EQ(vinf.stream_id, 0xE0u);
    EXPECT_GT(vinf.header_length, 12u);
    EXPECT_TRUE(std::equal(vinf.header, vinf.header + 4, es.begin())) << "the sequence header copy";
    EXPECT_EQ(opening[MPGMUX_AUX_PULLDOWN]->record.at(1), 3) << "frame_rate_code of 25 Hz";
    // The AINF of a private stream 1 AC-3 input names stream id 0x1BD and its sub-stream.
    mux_audio_info ainf;
    ASSERT_EQ(opening[MPGMUX_AUX_AUDIO_INFO]->record.size(), sizeof ainf);
    std::memcpy(&ainf, opening[MPGMUX_AUX_AUDIO_INFO]->record.data(), sizeof ainf);
    EXPECT_EQ(std::string(ainf.tag, 4), "AINF");
    EXPECT_EQ(ainf.length, 208u);
    EXPECT_EQ(ainf.stream_id, 0x1BDu);
    EXPECT_EQ(ainf.sub_stream_id, 0x80u);
    EXPECT_EQ(ainf.audio_type, 5u);
    EXPECT_EQ(ainf.header_length, 84u);
    EXPECT_TRUE(std::equal(ainf.header, ainf.header + 84, audio.begin()));
    EXPECT_EQ(ainf.private_header_length, 4u);
    EXPECT_EQ(ainf.private_header[0], 0x80);
    int64_t duration;
    std::memcpy(&duration, opening[MPGMUX_AUX_AUDIO_DURATION]->record.data(), 8);
    EXPECT_EQ(duration, 864000) << "1536 samples at 48 kHz";

    // Picture records in display order from 0, each at a pack of this output, with the
    // forward reference of its kind; presentation one frame period apart.
    std::vector<mux_picture_index> index;
    for (const side_message* m : part)
      if (m->id == MPGMUX_AUX_PICTURE_INDEX) {
        mux_picture_index r;
        std::memcpy(&r, m->record.data(), sizeof r);
        index.push_back(r);
      }
    ASSERT_FALSE(index.empty());
    std::map<int32_t, int32_t> type_of_decode;
    for (const mux_picture_index& r : index) type_of_decode[r.decode_index] = r.picture_type;
    for (size_t k = 0; k < index.size(); ++k) {
      // Fields of the packed record are read into plain values first.
      const int32_t display = index[k].display_index, forward = index[k].forward_reference, decode = index[k].decode_index;
      const int64_t position = index[k].position, pts = index[k].pts, first_pts = index[0].pts;
      EXPECT_EQ(display, int32_t(k));
      EXPECT_TRUE(pack_starts_at(out.bytes, position)) << position;
      EXPECT_GE(int(index[k].mark), 1);
      EXPECT_EQ(pts - first_pts, int64_t(k) * 1080000);
      if (index[k].picture_type == 1) {
        EXPECT_EQ(forward, -1);
      } else {
        ASSERT_TRUE(type_of_decode.count(forward)) << k;
        EXPECT_NE(type_of_decode[forward], 3) << "references are anchors";
        EXPECT_LT(forward, decode);
      }
    }
    EXPECT_EQ(type_of_decode[0], 1) << "a part begins with an I picture";
    pictures += index.size();
  }
  EXPECT_EQ(pictures, 36u);

  // One side record per picture with its first bytes, and one per audio frame; every frame
  // also has its index record at a pack.
  const auto sides = out.records<mux_picture_side>(MPGMUX_AUX_PICTURE_SIDE);
  EXPECT_EQ(sides.size(), 36u);
  for (const side_message& m : out.messages)
    if (m.id == MPGMUX_AUX_PICTURE_SIDE) {
      ASSERT_GE(m.pointed.size(), 4u);
      EXPECT_TRUE(m.pointed[0] == 0 && m.pointed[1] == 0 && m.pointed[2] == 1) << "a picture begins with a start code";
      EXPECT_LE(m.pointed.size(), 512u);
    }
  const size_t frames = audio.size() / 768;
  const auto frame_sides = out.records<mux_audio_side>(MPGMUX_AUX_AUDIO_SIDE);
  const auto frame_index = out.records<mux_audio_index>(MPGMUX_AUX_AUDIO_INDEX);
  EXPECT_EQ(frame_sides.size(), frames);
  ASSERT_EQ(frame_index.size(), frames);
  for (size_t k = 0; k < frames; ++k) {
    const uint32_t size = frame_sides[k].size, value = frame_index[k].value;
    const int64_t side_pts = frame_sides[k].pts, pts = frame_index[k].pts, position = frame_index[k].position;
    EXPECT_EQ(size, 768u);
    EXPECT_EQ(side_pts, pts);
    EXPECT_TRUE(pack_starts_at(out.bytes, position));
    EXPECT_GE(value, 1u);
    if (k) {  // one frame apart, unless resetClocks restarted the new part's times
      const int64_t before = frame_index[k - 1].pts;
      EXPECT_TRUE(pts - before == 864000 || pts < before) << k;
    }
  }
  // A pack that completes one unit or more is marked once.
  EXPECT_GT(out.count(MPGMUX_AUX_VIDEO_UNIT_DONE), 12u);
  EXPECT_LE(out.count(MPGMUX_AUX_VIDEO_UNIT_DONE), 36u);
  EXPECT_GT(out.count(MPGMUX_AUX_AUDIO_UNIT_DONE), frames / 4);
  EXPECT_LE(out.count(MPGMUX_AUX_AUDIO_UNIT_DONE), frames);
  EXPECT_EQ(out.count(MPGMUX_AUX_END_CODE), 2u) << "writeEndCodes: each part ends with one";
  EXPECT_EQ(out.messages.back().id, MPGMUX_AUX_END_CODE);
}

// VCD: an entry record for every I picture of the video, naming the pack it begins in; the
// information records give the MPEG-1 system kind; without MUX_EXT_INFO_MESSAGES no side
// records or duration message.
TEST(MuxInfoMessages, VcdEntriesAtIPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string m1v = dir.file("v.m1v"), mp2 = dir.file("a.mp2");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "30", "-c:v", "mpeg1video",
                                "-b:v", "1150k", "-minrate", "1150k", "-maxrate", "1150k", "-bufsize", "327680", "-g", "10",
                                "-bf", "2", m1v}));
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1.2", "-c:a", "mp2", "-b:a", "224k", mp2}));
  capture_output out;
  const auto [rc, done] = multiplex_into(out, 1, {{m1v, MPGMUX_STREAM_VIDEO}, {mp2, MPGMUX_STREAM_AUDIO}}, 0);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  EXPECT_EQ(out.count(MPGMUX_AUX_PICTURE_SIDE) + out.count(MPGMUX_AUX_AUDIO_SIDE) + out.count(MPGMUX_AUX_AUDIO_DURATION), 0u);
  const auto vinf = out.records<mux_video_info>(MPGMUX_AUX_VIDEO_INFO);
  ASSERT_EQ(vinf.size(), 1u);
  EXPECT_EQ(vinf[0].multiplex_kind, 1u);
  // The I pictures of the stream, with their display index and their group's first.
  const std::vector<uint8_t> es = zandu_test::read_file(m1v);
  std::vector<std::pair<uint32_t, uint32_t>> i_pictures;
  uint32_t group = 0, decoded = 0;
  for (size_t j = 0; j + 5 < es.size(); ++j) {
    if (es[j] != 0 || es[j + 1] != 0 || es[j + 2] != 1) continue;
    if (es[j + 3] == 0xB8) group = decoded;
    if (es[j + 3] != 0) continue;
    const uint32_t temporal = (uint32_t(es[j + 4]) << 2) | (es[j + 5] >> 6);
    if (((es[j + 5] >> 3) & 7) == 1) i_pictures.push_back({group + temporal, group});
    ++decoded;
  }
  const auto entries = out.records<mux_entry_record>(MPGMUX_AUX_ENTRY);
  ASSERT_EQ(entries.size(), i_pictures.size());
  const ps_walk w = walk(out.bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  for (size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(entries[k].display_index, i_pictures[k].first);
    EXPECT_EQ(entries[k].group_first_display, i_pictures[k].second);
    EXPECT_EQ(entries[k].zero, 0u);
    // The entry's pack carries the start of that I picture.
    ASSERT_LT(entries[k].pack_number, w.pack_offsets.size());
    const size_t from = w.pack_offsets[entries[k].pack_number];
    const size_t to = entries[k].pack_number + 1 < w.pack_offsets.size() ? w.pack_offsets[entries[k].pack_number + 1] : out.bytes.size();
    bool i_picture = false;
    for (size_t j = from; j + 5 < to && !i_picture; ++j)
      i_picture = out.bytes[j] == 0 && out.bytes[j + 1] == 0 && out.bytes[j + 2] == 1 && out.bytes[j + 3] == 0 &&
                  ((out.bytes[j + 5] >> 3) & 7) == 1;
    EXPECT_TRUE(i_picture) << "entry " << k;
  }
}

// Pictures in decoding order I0 P3 B1 B2 P6 B4 B5 leave in display order 0 to 5 with P6 held,
// each B picture naming the older anchor and each P picture the newest.
TEST(MuxInfoMessages, PictureRecordsLeaveInDisplayOrder) {
  capture_output out;
  mpeg_mux m{};
  m.out = &out.bs;
  mux_video_input v{};
  mux_restart_picture_index(&v);
  struct picture {
    int type, display;
  };
  const picture order[] = {{1, 0}, {2, 3}, {3, 1}, {3, 2}, {2, 6}, {3, 4}, {3, 5}};
  int decode = 0;
  for (const picture& p : order) {
    v.in.au_type = p.type;
    v.au_display_index = p.display + 100;  // the part's indices count from its first picture
    v.au_decode_index = decode++ + 100;
    v.au_temporal_reference = p.display;
    mux_picture_begun(&m, &v, 2048 * decode, 1, p.display * 3600);
  }
  const auto sent = out.records<mux_picture_index>(MPGMUX_AUX_PICTURE_INDEX);
  ASSERT_EQ(sent.size(), 6u);
  const int32_t decode_index[6] = {0, 2, 3, 1, 5, 6}, forward[6] = {-1, 0, 0, 0, 1, 1};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(sent[k].display_index, k);
    EXPECT_EQ(sent[k].decode_index, decode_index[k]);
    EXPECT_EQ(sent[k].forward_reference, forward[k]);
    EXPECT_EQ(sent[k].pts, k * 3600);
  }
  EXPECT_TRUE(v.has_held);
  EXPECT_EQ(v.held.display_index, 6);
  EXPECT_EQ(v.held.forward_reference, 1) << "P6 refers to P3";
  mux_flush_picture_index(&m, &v);
  EXPECT_EQ(out.records<mux_picture_index>(MPGMUX_AUX_PICTURE_INDEX).back().display_index, 6);
}

}  // namespace
