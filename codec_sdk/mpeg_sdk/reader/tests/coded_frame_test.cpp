// Coded pictures in decode order through mpegInGetNextCodedFrame against ffmpeg's packets, and
// the GOP reader thread reading ahead while they are handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame_harness.h"

using namespace reader_test;

namespace {

// The packets of the video stream as ffmpeg copies them, each from its picture start code on,
// in decode order.
std::vector<std::vector<uint8_t>> peer_pictures(const std::string& path) {
  std::vector<std::vector<uint8_t>> out;
  const auto data = zandu_test::copy_stream_data(path, "v:0");
  const auto packets = zandu_test::probe_packets(path, "v:0");
  if (!data) return out;
  size_t at = 0;
  for (const auto& p : packets) {
    const size_t size = std::stoul(p.at("size"));
    if (at + size > data->size()) break;
    const uint8_t* b = data->data() + at;
    for (size_t i = 0; i + 4 <= size; ++i) {
      if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0) {
        size_t n = size - i;
        while (n > 1 && b[i + n - 1] == 0) --n;  // trailing zero bytes belong to no picture
        out.emplace_back(b + i, b + i + n);
        break;
      }
    }
    at += size;
  }
  return out;
}

// A picture handed out by mpegInGetNextCodedFrame: its bytes less trailing zeros (stuffing
// before the next start code), display index and type.
struct CodedPicture {
  std::vector<uint8_t> bytes;
  uint32_t display, type;
};

// Every coded picture of an open reader; `*rc` the result that ended the run.
std::vector<CodedPicture> coded_pictures(decltype(&mpegInGetNextCodedFrame) next, mpegInInfo* info, int32_t* rc) {
  std::vector<CodedPicture> out;
  while ((*rc = next(info)) == 0 && out.size() < 100000) {
    if (!info->coded_frame) {
      ADD_FAILURE() << "picture " << out.size() << " without bytes";
      break;
    }
    CodedPicture p{{info->coded_frame, info->coded_frame + info->coded_frame_size}, info->temporal_reference,
                   info->picture_coding_type};
    while (p.bytes.size() > 1 && p.bytes.back() == 0) p.bytes.pop_back();
    out.push_back(std::move(p));
  }
  return out;
}

// ffmpeg's pictures in display order: each GOP (one I picture, from it up to the next in
// decode order) ordered by temporal reference.
std::vector<std::vector<uint8_t>> peer_display_order(const std::string& path) {
  const auto decode_order = peer_pictures(path);
  auto tr = [](const std::vector<uint8_t>& p) { return uint32_t(p[4]) << 2 | p[5] >> 6; };
  auto type = [](const std::vector<uint8_t>& p) { return p[5] >> 3 & 7; };
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < decode_order.size();) {
    size_t end = i + 1;
    while (end < decode_order.size() && type(decode_order[end]) != 1) ++end;
    std::vector<std::vector<uint8_t>> gop(decode_order.begin() + int64_t(i), decode_order.begin() + int64_t(end));
    std::stable_sort(gop.begin(), gop.end(), [&](const auto& x, const auto& y) { return tr(x) < tr(y); });
    out.insert(out.end(), gop.begin(), gop.end());
    i = end;
  }
  return out;
}

std::vector<uint8_t> coded_bytes(const mpegInInfo* info) {
  if (!info->coded_frame) return {};
  std::vector<uint8_t> b(info->coded_frame, info->coded_frame + info->coded_frame_size);
  while (b.size() > 1 && b.back() == 0) b.pop_back();
  return b;
}

// A secondary input of `source` that is asked for coded frames only.
std::unique_ptr<mpegInInfo> coded_secondary(const ReaderFolder& f, mpegInInfo* source) {
  auto open = reinterpret_cast<decltype(&mpegInOpenSecondary)>(f.symbol("mpegInOpenSecondary"));
  auto second = std::make_unique<mpegInInfo>();
  f.api.InfoInit(second.get());
  second->err_printf = &record_printf;
  second->output_fourcc = kYV12;
  EXPECT_EQ(open(second.get(), source), 0) << last_message();
  second->decode_flags &= ~1u;
  return second;
}

}  // namespace

// A secondary input whose caller asks for no pictures locates each frame's coded bytes and
// picture fields without decoding: sequentially and after seeks they are ffmpeg's packets of
// the frame in display order and ffprobe's fields; asked for pictures again, it decodes.
TEST(ReaderCodedFrames, SecondaryInputLocatesCodedFramesWithoutDecoding) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  auto close_secondary = reinterpret_cast<decltype(&mpegInCloseSecondary)>(f.symbol("mpegInCloseSecondary"));
  const ClipCase cases[] = {
      {"s.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpegts"}},
      {"s.vob", {"-c:v", "mpeg2video", "-bf", "3", "-g", "15", "-f", "vob"}},
      {"f.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-flags", "+ildct+ilme", "-top", "1", "-f", "mpegts"},
       "176x144", "30000/1001"},
  };
  std::mt19937 rng(29);
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = make_clip(f, c.name, c.out, c.size, c.rate);
    const auto fields = zandu_test::probe_frames(path);
    const auto peer = peer_display_order(path);
    ASSERT_EQ(peer.size(), fields.size());
    for (int quick = 1; quick >= 0; --quick) {
      SCOPED_TRACE(quick ? "quick" : "full");
      // The full open's source reads in GOP mode itself: its records are its own.
      auto source = open_clip(f, path, quick != 0, quick == 0);
      ASSERT_EQ(source->video_frame_count, peer.size());
      auto second = coded_secondary(f, source.get());
      ASSERT_EQ(second->is_open, 1u);
      auto check = [&](size_t n, const char* how) {
        SCOPED_TRACE(std::string(how) + " " + std::to_string(n));
        EXPECT_TRUE(coded_bytes(second.get()) == peer[n]);
        const auto& fr = fields[n];
        EXPECT_EQ(second->picture_coding_type, uint32_t(std::string("IPB").find(fr.at("pict_type")) + 1));
        EXPECT_EQ(second->progressive_frame, fr.at("interlaced_frame") == "1" ? 0u : 1u);
        if (fr.at("interlaced_frame") == "1") {
          EXPECT_EQ(second->top_field_first, fr.at("top_field_first") == "1" ? 1u : 0u);
        }
        EXPECT_EQ(second->repeat_first_field, fr.at("repeat_pict") == "0" ? 0u : 1u);
      };
      ASSERT_EQ(api.SeekFrame(second.get(), 0), 0) << last_message();
      check(0, "sequential");
      size_t n = 1;
      for (int32_t rc; (rc = api.GetNextFrame(second.get())) != 2; ++n) {
        ASSERT_EQ(rc, 0) << n << ": " << last_message();
        ASSERT_LT(n, peer.size());
        EXPECT_EQ(second->substituted, 0u) << n;
        check(n, "sequential");
      }
      EXPECT_EQ(n, peer.size());
      std::uniform_int_distribution<int32_t> pick(0, int32_t(peer.size()) - 1);
      for (int k = 0; k < 8; ++k) {
        const int32_t m = k == 0 ? int32_t(peer.size()) - 1 : pick(rng);
        ASSERT_EQ(api.SeekFrame(second.get(), m), 0) << m << ": " << last_message();
        // After a seek the leading B pictures of an open GOP have no anchor before them.
        if (!second->substituted) check(size_t(m), "seek");
        if (size_t(m) + 1 < peer.size()) {
          ASSERT_EQ(api.GetNextFrame(second.get()), 0) << last_message();
          if (!second->substituted) check(size_t(m) + 1, "after seek");
        }
        // The same frame asked for as a picture is decoded: the source's frame.
        if (k % 3 == 1) {
          second->decode_flags |= 1;
          ASSERT_EQ(api.SeekFrame(second.get(), m), 0) << last_message();
          ASSERT_EQ(api.SeekFrame(source.get(), m), 0) << last_message();
          EXPECT_TRUE(grab(second.get()).bytes == grab(source.get()).bytes) << "decoded " << m;
          if (!second->substituted) check(size_t(m), "decoded");
          second->decode_flags &= ~1u;
        }
      }
      close_secondary(second.get());
      EXPECT_EQ(second->is_open, 0u);
      f.api.CloseMPEG(source.get());
    }
  }
}

// Pictures whose times jump by more than a second cannot be copied by a secondary input.
TEST(ReaderCodedFrames, SecondaryInputRefusesATimeJump) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  // The pictures from frame 30 on are timed 20 seconds later.
  const std::string path = make_clip(f, "jump.ts",
                                     {"-vf", "setpts=PTS+if(gte(N\\,30)\\,20/TB\\,0)", "-c:v", "mpeg2video", "-bf",
                                      "0", "-g", "10", "-f", "mpegts"},
                                     "176x144", "25", 2.4);
  auto source = open_clip(f, path, true);
  auto second = coded_secondary(f, source.get());
  ASSERT_EQ(api.SeekFrame(second.get(), 0), 0) << last_message();
  int32_t rc = 0;
  for (int i = 0; i < 40 && (rc = api.GetNextFrame(second.get())) == 0; ++i) {
  }
  EXPECT_EQ(rc, 1);
  EXPECT_NE(std::find(messages().begin(), messages().end(), "Discontinuous video timecode, must use index mode"),
            messages().end());
  reinterpret_cast<decltype(&mpegInCloseSecondary)>(f.symbol("mpegInCloseSecondary"))(second.get());
  f.api.CloseMPEG(source.get());
}

TEST(ReaderCodedFrames, DecodeOrderPicturesEqualCopiedPackets) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  auto next = reinterpret_cast<decltype(&mpegInGetNextCodedFrame)>(f.symbol("mpegInGetNextCodedFrame"));
  ASSERT_NE(next, nullptr);
  struct Case {
    const char* name;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"c.m2v", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpeg2video"}},
      {"c.ts", {"-c:v", "mpeg2video", "-bf", "3", "-g", "15", "-f", "mpegts"}},
      {"c.vob", {"-c:v", "mpeg2video", "-bf", "0", "-g", "6", "-f", "vob"}},
      {"c.mpg", {"-c:v", "mpeg1video", "-bf", "1", "-g", "9", "-f", "mpeg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = f.dir().file(c.name);
    std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=3"};
    a.insert(a.end(), c.out.begin(), c.out.end());
    a.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(a).ok());
    const auto peer = peer_pictures(path);
    ASSERT_FALSE(peer.empty());
    auto info = info_for(f, path);
    info->use_all_frames = 1;
    info->output_fourcc = 0x32315659u;
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
    int32_t rc = 0;
    const auto ours = coded_pictures(next, info.get(), &rc);
    EXPECT_EQ(rc, 2) << last_message();
    EXPECT_EQ(last_message(), "End of stream");
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].bytes.size(), peer[i].size()) << "picture " << i;
      EXPECT_TRUE(ours[i].bytes == peer[i]) << "picture " << i;
      // The display index is the picture header's temporal reference.
      EXPECT_EQ(ours[i].display, uint32_t(peer[i][4]) << 2 | peer[i][5] >> 6) << i;
      EXPECT_EQ(ours[i].type, uint32_t(peer[i][5] >> 3 & 7)) << i;
    }
    f.api.CloseMPEG(info.get());
  }
}

namespace {

// An H.264 packet as the GOP record holds it: from its first start code on, every unit behind
// a four-byte start code (the zero of a four-byte code ends no unit), trailing zeros dropped.
std::vector<uint8_t> record_form(const uint8_t* b, size_t size) {
  std::vector<size_t> starts;  // first byte after each 00 00 01
  for (size_t i = 0; i + 3 <= size; ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) starts.push_back(i + 3), i += 2;
  }
  std::vector<uint8_t> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
    if (k + 1 < starts.size() && end > starts[k] && b[end - 1] == 0) --end;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), b + starts[k], b + end);
  }
  while (out.size() > 1 && out.back() == 0) out.pop_back();
  return out;
}

}  // namespace

TEST(ReaderCodedFrames, H264DecodeOrderPicturesEqualCopiedPackets) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  auto next = reinterpret_cast<decltype(&mpegInGetNextCodedFrame)>(f.symbol("mpegInGetNextCodedFrame"));
  ASSERT_NE(next, nullptr);
  struct Case {
    const char* name;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"p.ts", {"-c:v", "libx264", "-bf", "3", "-b_strategy", "0", "-g", "12", "-f", "mpegts"}},
      {"p.m2ts", {"-c:v", "libx264", "-bf", "2", "-b_strategy", "0", "-g", "10", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}},
      {"f.ts", {"-c:v", "libx264", "-bf", "2", "-b_strategy", "0", "-g", "12", "-flags", "+ildct+ilme", "-x264-params", "tff=1", "-f", "mpegts"}},
      {"o.ts", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-x264-params", "open-gop=1:b-adapt=0", "-f", "mpegts"}},
      {"e.264", {"-c:v", "libx264", "-bf", "2", "-b_strategy", "0", "-g", "12", "-f", "h264"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = f.dir().file(c.name);
    std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=3", "-pix_fmt", "yuv420p"};
    a.insert(a.end(), c.out.begin(), c.out.end());
    a.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(a).ok());
    const auto data = zandu_test::copy_stream_data(path, "v:0");
    const auto packets = zandu_test::probe_packets(path, "v:0");
    ASSERT_TRUE(data);
    // Each packet's display index within its GOP (from its key frame): its rank by time stamp.
    std::vector<std::vector<uint8_t>> peer;
    std::vector<int64_t> pts;
    std::vector<size_t> gop_of;
    size_t at = 0, gop = 0;
    bool any = false;
    for (const auto& p : packets) {
      const size_t size = std::stoul(p.at("size"));
      ASSERT_LE(at + size, data->size());
      if (p.at("flags").find('K') != std::string::npos && any) ++gop;
      peer.push_back(record_form(data->data() + at, size));
      // An elementary stream's packets carry no time stamps: their display indexes go unchecked.
      const std::string stamp = p.at("pts");
      pts.push_back(stamp.empty() || stamp == "N/A" ? -1 : std::stoll(stamp));
      gop_of.push_back(gop);
      any = true;
      at += size;
    }
    auto info = info_for(f, path);
    info->use_all_frames = 1;
    info->output_fourcc = 0x32315659u;
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
    int32_t rc = 0;
    const auto ours = coded_pictures(next, info.get(), &rc);
    EXPECT_EQ(rc, 2) << last_message();
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].bytes.size(), peer[i].size()) << "picture " << i;
      EXPECT_TRUE(ours[i].bytes == peer[i]) << "picture " << i;
      if (pts[i] < 0) continue;
      uint32_t rank = 0;
      for (size_t k = 0; k < peer.size(); ++k) rank += gop_of[k] == gop_of[i] && pts[k] < pts[i];
      EXPECT_EQ(ours[i].display, rank) << "picture " << i;
    }
    f.api.CloseMPEG(info.get());
  }
}

namespace {

// A bufstream that keeps what is copied into it, one record per call.
struct RecordSink {
  bufstream bs{};
  std::vector<std::vector<uint8_t>> records;
  static uint32_t copy(bufstream* b, uint8_t* p, uint32_t n) {
    static_cast<RecordSink*>(b->aux_context)->records.emplace_back(p, p + n);
    return n;
  }
  RecordSink() {
    bs.copy_bytes = &copy;
    bs.aux_context = this;
    bs.direction = 1;
  }
};

}  // namespace

// A secondary input hands every unit record it pulls to the caller's receiving bufstream before
// using it: records that cover the whole video stream, and the end-of-data record; a primary
// reader hands out none.
TEST(ReaderCodedFrames, SecondaryInputWritesPulledRecordsToTheReceivingBufstream) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const std::string path = make_clip(f, "r.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpegts"});
  const std::string es = f.dir().file("r.m2v");
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", path, "-c:v", "copy", "-f", "mpeg2video", es}).ok());
  const uint64_t es_size = zandu_test::read_file(es).size();
  RecordSink primary_sink;
  auto source = open_clip(f, path, true);
  source->receiving_bufstream = &primary_sink.bs;
  ASSERT_EQ(api.SeekFrame(source.get(), 0), 0) << last_message();
  auto second = coded_secondary(f, source.get());
  RecordSink sink;
  second->receiving_bufstream = &sink.bs;
  ASSERT_EQ(api.SeekFrame(second.get(), 0), 0) << last_message();
  while (api.GetNextFrame(second.get()) == 0) {
  }
  EXPECT_TRUE(primary_sink.records.empty());
  ASSERT_GT(sink.records.size(), 2u);
  // Units by their input position: together the whole elementary stream (the start is read
  // again after the first headers).
  std::map<int64_t, uint32_t> units;
  bool ended = false;
  for (const auto& r : sink.records) {
    ASSERT_EQ(r.size(), sizeof(demux_packet_info));
    demux_packet_info p;
    memcpy(&p, r.data(), sizeof p);
    if (p.end_of_data) {
      ended = true;
      continue;
    }
    units[p.payload_position] = p.length;
  }
  EXPECT_TRUE(ended);
  uint64_t bytes = 0;
  for (const auto& u : units) bytes += u.second;
  EXPECT_EQ(bytes, es_size);
  reinterpret_cast<decltype(&mpegInCloseSecondary)>(f.symbol("mpegInCloseSecondary"))(second.get());
  f.api.CloseMPEG(source.get());
}
