// Split readers in a folder without decoders: frame and access-point positions and times
// against ffprobe's packets, parts cut at the access points decoding in ffmpeg and joining to
// the whole file's stream and frames, byte seeks, audio positions, and the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "container.h"
#include "reader_harness.h"

using namespace reader_test;

namespace {

struct SplitApi {
  decltype(&mpegSplitOpenFile) Open;
  decltype(&mpegSplitGetInfo) GetInfo;
  decltype(&mpegSplitSeekTime) SeekTime;
  decltype(&mpegSplitSeekByte) SeekByte;
  decltype(&mpegSplitClose) Close;
};

SplitApi split_api(const ReaderFolder& f) {
  return {reinterpret_cast<decltype(&mpegSplitOpenFile)>(f.symbol("mpegSplitOpenFile")),
          reinterpret_cast<decltype(&mpegSplitGetInfo)>(f.symbol("mpegSplitGetInfo")),
          reinterpret_cast<decltype(&mpegSplitSeekTime)>(f.symbol("mpegSplitSeekTime")),
          reinterpret_cast<decltype(&mpegSplitSeekByte)>(f.symbol("mpegSplitSeekByte")),
          reinterpret_cast<decltype(&mpegSplitClose)>(f.symbol("mpegSplitClose"))};
}

// The input the caller's callbacks serve, and the contexts they were called with.
struct Source {
  std::vector<uint8_t> bytes;
  uint64_t at = 0;
  std::vector<uintptr_t> contexts;
};
Source g_source;

int32_t source_seek(void* context, uint32_t low, uint32_t high) {
  g_source.contexts.push_back(reinterpret_cast<uintptr_t>(context));
  const uint64_t pos = uint64_t(high) << 32 | low;
  if (pos > g_source.bytes.size()) return 1;
  g_source.at = pos;
  return 0;
}
int32_t source_read(void* context, uint8_t* buffer, uint32_t count) {
  g_source.contexts.push_back(reinterpret_cast<uintptr_t>(context));
  const uint64_t left = g_source.bytes.size() - g_source.at;
  const uint32_t n = count < left ? count : uint32_t(left);
  memcpy(buffer, g_source.bytes.data() + g_source.at, n);
  g_source.at += n;
  return int32_t(n);
}

std::string last_message() { return messages().empty() ? std::string() : messages().back(); }

// A record of the folder's reader whose input is `path`, served through the callbacks.
std::unique_ptr<mpegInInfo> split_info(const ReaderFolder& f, const std::string& path) {
  g_source = Source{};
  g_source.bytes = zandu_test::read_file(path);
  auto info = info_for(f, path);
  info->file_name = nullptr;
  info->split_seek = &source_seek;
  info->split_read = &source_read;
  info->file_size = g_source.bytes.size();
  info->read_buffer_size = 65536;
  return info;
}

std::string make_clip(const ReaderFolder& f, const std::string& name, const std::vector<std::string>& out,
                      bool audio, const std::string& size = "176x144") {
  const std::string path = f.dir().file(name);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=4"};
  if (audio) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4"});
  a.insert(a.end(), out.begin(), out.end());
  a.push_back(path);
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << name;
  return path;
}

int64_t field_int(const zandu_test::Fields& p, const char* key) {
  auto it = p.find(key);
  return it == p.end() || it->second == "N/A" ? -1 : std::stoll(it->second);
}

// ffprobe's packets of a stream: pts (90 kHz), byte position, key flag; in file order.
struct Packet {
  int64_t pts, pos;
  bool key;
};
std::vector<Packet> packets_of(const std::string& path, const std::string& selector) {
  std::vector<Packet> out;
  for (const auto& p : zandu_test::probe_packets(path, selector)) {
    auto flags = p.find("flags");
    out.push_back({field_int(p, "pts"), field_int(p, "pos"), flags != p.end() && flags->second[0] == 'K'});
  }
  return out;
}

struct SeekOut {
  int32_t rc;
  int64_t time, pos, access_time, access_pos;
};
SeekOut seek_time(const SplitApi& api, mpegInInfo* info, int64_t t, int32_t prefer_audio = 0, int32_t mode = 7) {
  SeekOut o{};
  o.rc = api.SeekTime(info, t, &o.time, &o.pos, &o.access_time, &o.access_pos, mode, prefer_audio);
  return o;
}

// Two encoder threads: at one, ffmpeg's MPEG-2 encoder refuses the stuffing that fills the
// constant rate ("stuffing too large").
const std::vector<std::string> kTs = {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "7M", "-minrate", "7M", "-maxrate", "7M", "-bufsize", "1835k",
                                      "-threads", "2", "-c:a", "mp2", "-b:a", "128k", "-f", "mpegts"};

}  // namespace

// Every frame's time and position, and its access point's, are ffprobe's packet pts and pos:
// the frame shown n-th and the key frame of largest pts not after it; quick and full opens.
TEST(SplitReader, FramePositionsAndTimesMatchFfprobe) {
  ReaderFolder folder({"mpgdmux"});
  ASSERT_TRUE(folder.loaded());
  const SplitApi api = split_api(folder);
  // Larger than the demultiplexer's read buffer, so the seeks of the two streams take turns in it.
  const std::string path = make_clip(folder, "av.ts", kTs, true, "352x288");
  const std::vector<Packet> video = packets_of(path, "v:0");
  ASSERT_EQ(video.size(), 100u);
  std::vector<Packet> shown = video;
  std::sort(shown.begin(), shown.end(), [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
  for (uint32_t quick : {1u, 0u}) {
    auto info = split_info(folder, path);
    info->quick_open = quick;
    ASSERT_EQ(api.Open(info.get(), 7), 0) << last_message();
    EXPECT_EQ(info->is_open, 1u);
    EXPECT_EQ(info->has_video, 1u);
    EXPECT_EQ(info->video_frame_count, 100u);
    EXPECT_GT(info->file_size, 3u << 20);
    EXPECT_EQ(info->video_start_time, shown[0].pts * 300);
    EXPECT_EQ(info->sequence_header[3], 0xB3);
    for (int n : {0, 1, 2, 5, 11, 12, 13, 37, 50, 98, 99}) {
      const SeekOut o = seek_time(api, info.get(), int64_t(n) * 1080000);
      ASSERT_EQ(o.rc, 0) << "frame " << n << " quick " << quick << ": " << last_message();
      EXPECT_EQ(o.time, (shown[n].pts - shown[0].pts) * 300) << n;
      EXPECT_EQ(o.pos, shown[n].pos) << n;
      const Packet* key = nullptr;
      for (const Packet& p : video)
        if (p.key && p.pts <= shown[n].pts && (!key || p.pts > key->pts)) key = &p;
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(o.access_time, (key->pts - shown[0].pts) * 300) << n;
      EXPECT_EQ(o.access_pos, key->pos) << n;
    }
    // The callbacks see the split mode of the open and of each seek as their context.
    g_source.contexts.clear();
    EXPECT_EQ(seek_time(api, info.get(), 0, 0, 9).rc, 0);
    EXPECT_EQ(seek_time(api, info.get(), 99 * 1080000, 0, 9).rc, 0);
    ASSERT_FALSE(g_source.contexts.empty());
    for (uintptr_t c : g_source.contexts) EXPECT_EQ(c, 9u);
    // Audio: the time of the frame holding the sample and the packet position ffprobe gives it.
    const std::vector<Packet> audio = packets_of(path, "a:0");
    ASSERT_FALSE(audio.empty());
    const int64_t frame = 648000;  // 27 MHz ticks of one 1,152-sample frame at 48 kHz
    for (int k : {0, 3, 40, 100}) {
      const int64_t t = int64_t(k) * frame + frame / 2;
      const SeekOut o = seek_time(api, info.get(), t, 1);
      ASSERT_EQ(o.rc, 0) << "audio time " << t << ": " << last_message();
      // The frame holding the time, and the PES packet it lies in (ffprobe gives the position
      // to the first frame of each packet; the reader the transport packet the frame starts in).
      size_t held = 0;
      while (held + 1 < audio.size() && audio[held + 1].pts * 300 <= info->audio_start_time + t) ++held;
      EXPECT_EQ(o.time, audio[held].pts * 300 - info->audio_start_time) << k;
      EXPECT_EQ(o.access_time, o.time);
      EXPECT_EQ(o.access_pos, o.pos);
      int64_t pes = -1, next = INT64_MAX;
      for (size_t j = 0; j < audio.size(); ++j) {
        if (j <= held && audio[j].pos >= 0) pes = audio[j].pos;
        if (j > held && audio[j].pos >= 0) {
          next = audio[j].pos;
          break;
        }
      }
      EXPECT_GE(o.pos, pes) << k;
      EXPECT_LT(o.pos, next) << k;
      EXPECT_EQ(o.pos % 188, 0) << k;
    }
    // Byte seeks: a video packet's own position gives its picture's time, one byte further the
    // next packet's; choice 1 gives the audio frame at an audio packet.
    for (size_t k : {size_t(0), size_t(7), size_t(40), video.size() - 1}) {
      int64_t t = -1;
      // An audio position between the video ones.
      EXPECT_EQ(seek_time(api, info.get(), int64_t(k % 3) * 27000000, 1).rc, 0);
      ASSERT_EQ(api.SeekByte(info.get(), video[k].pos, &t, 7, 0), 0) << last_message();
      EXPECT_EQ(t, (video[k].pts - shown[0].pts) * 300) << k;
      if (k + 1 < video.size()) {
        ASSERT_EQ(api.SeekByte(info.get(), video[k].pos + 1, &t, 7, 0), 0) << last_message();
        EXPECT_EQ(t, (video[k + 1].pts - shown[0].pts) * 300) << k;
      }
    }
    int64_t t = -1;
    ASSERT_EQ(api.SeekByte(info.get(), audio[0].pos, &t, 7, 1), 0) << last_message();
    EXPECT_EQ(t, audio[0].pts * 300 - info->audio_start_time);
    EXPECT_EQ(api.Close(info.get()), 0);
    EXPECT_EQ(info->is_open, 0u);
  }
}

// Parts cut at the access points of a closed-GOP stream decode cleanly in ffmpeg, and joined
// they give the whole stream's elementary-stream bytes and frames.
TEST(SplitReader, PartsAtAccessPointsJoinToTheWhole) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ReaderFolder folder({"mpgdmux"});
  ASSERT_TRUE(folder.loaded());
  const SplitApi api = split_api(folder);
  const std::string path =
      make_clip(folder, "v.ts", {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000",
                 "-f", "mpegts"},
                false);
  auto info = split_info(folder, path);
  ASSERT_EQ(api.Open(info.get(), 0), 0) << last_message();
  const std::vector<uint8_t> whole = g_source.bytes;
  // The tables at the file's start, which a part needs before its first packet.
  size_t tables = 0;
  while (tables + 188 <= whole.size() && ((whole[tables + 1] & 0x1F) << 8 | whole[tables + 2]) != 0x100) tables += 188;
  ASSERT_GT(tables, 0u);
  std::vector<int64_t> cuts;
  for (int frame : {0, 17, 30, 61, 80}) {
    const SeekOut o = seek_time(api, info.get(), int64_t(frame) * 1080000);
    ASSERT_EQ(o.rc, 0) << last_message();
    EXPECT_EQ(o.access_pos % 188, 0);
    EXPECT_LE(o.access_time, o.time);
    if (cuts.empty() || cuts.back() != o.access_pos) cuts.push_back(o.access_pos);
  }
  api.Close(info.get());
  ASSERT_EQ(cuts.size(), 5u);
  cuts.push_back(int64_t(whole.size()));
  std::vector<uint8_t> joined_es;
  std::vector<std::string> joined_frames;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    std::vector<uint8_t> part;
    if (cuts[k] > 0) part.assign(whole.begin(), whole.begin() + int64_t(tables));
    part.insert(part.end(), whole.begin() + cuts[k], whole.begin() + cuts[k + 1]);
    const std::string name = folder.dir().file("part" + std::to_string(k) + ".ts");
    ASSERT_TRUE(zandu_test::write_file(name, part));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(name, &err)) << k << ": " << err;
    auto es = zandu_test::copy_stream_data(name, "v:0");
    ASSERT_TRUE(es) << k;
    joined_es.insert(joined_es.end(), es->begin(), es->end());
    for (auto& line : zandu_test::framemd5(name)) joined_frames.push_back(line);
  }
  EXPECT_EQ(joined_es, *zandu_test::copy_stream_data(path, "v:0"));
  EXPECT_EQ(joined_frames, zandu_test::framemd5(path));
}

// An elementary stream timed by its GOPs: a byte one past a frame's start gives that frame's
// time (its access point is an I picture before it), choice 2 the access point itself; the
// end of the data is accepted and one byte further refused.
TEST(SplitReader, ElementaryStreamByteSeeksFollowTheFrames) {
  ReaderFolder folder({"mpgdmux"});
  ASSERT_TRUE(folder.loaded());
  const SplitApi api = split_api(folder);
  const std::string path = make_clip(folder, "v.m2v", {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpeg2video"}, false);
  auto info = split_info(folder, path);
  ASSERT_EQ(api.Open(info.get(), 0), 0) << last_message();
  EXPECT_EQ(info->video_frame_count, 100u);
  EXPECT_EQ(info->system_stream_type, 0u);
  for (int n : {0, 3, 12, 26, 55, 90}) {
    const SeekOut o = seek_time(api, info.get(), int64_t(n) * 1080000);
    ASSERT_EQ(o.rc, 0) << n << ": " << last_message();
    EXPECT_EQ(o.time, int64_t(n) * 1080000) << n;
    EXPECT_LE(o.access_time, o.time) << n;
    EXPECT_LE(o.access_pos, o.pos) << n;
    EXPECT_EQ(g_source.bytes[size_t(o.access_pos) + 3] == 0xB3 || g_source.bytes[size_t(o.access_pos) + 3] == 0xB8, true) << n;
    int64_t t = -1;
    // The picture beginning last before pos + 1 is the one decoded at pos (decode order).
    ASSERT_EQ(api.SeekByte(info.get(), o.access_pos + 1, &t, 0, 2), 0) << last_message();
    EXPECT_EQ(t, o.access_time) << n;
    ASSERT_EQ(api.SeekByte(info.get(), o.access_pos + 1, &t, 0, 0), 0) << last_message();
    EXPECT_EQ(t, o.access_time) << n;
  }
  int64_t t = -1;
  EXPECT_EQ(api.SeekByte(info.get(), int64_t(g_source.bytes.size()), &t, 0, 0), 0) << last_message();
  EXPECT_GT(t, 0);
  EXPECT_EQ(api.SeekByte(info.get(), int64_t(g_source.bytes.size()) + 1, &t, 0, 0), 1);
  EXPECT_EQ(last_message(), "Seek position is past the end of the file");
  api.Close(info.get());
}

// The information open fills the record and closes; the opens' and seeks' refusals.
TEST(SplitReader, InformationAndMessages) {
  ReaderFolder folder({"mpgdmux"});
  ASSERT_TRUE(folder.loaded());
  const SplitApi api = split_api(folder);
  const std::string path = make_clip(folder, "av.ts", kTs, true);
  {
    auto info = split_info(folder, path);
    ASSERT_EQ(api.GetInfo(info.get(), 3), 0) << last_message();
    EXPECT_EQ(info->is_open, 0u);
    EXPECT_EQ(info->has_video, 1u);
    EXPECT_EQ(info->has_audio, 1u);
    EXPECT_EQ(info->horizontal_size, 176u);
    EXPECT_EQ(info->sample_rate, 48000u);
    EXPECT_EQ(info->sequence_header[3], 0xB3);
  }
  auto stub = reinterpret_cast<int32_t (*)(void*, ...)>(folder.symbol("mpegSplitOpenStream"));
  ASSERT_NE(stub, nullptr);
  EXPECT_EQ(stub(nullptr), 1);

  struct OpenCase {
    const char* name;
    void (*change)(mpegInInfo*);
    bool info_open;  // mpegSplitGetInfo gives the same refusal
    const char* message;
  };
  const OpenCase opens[] = {
      {"no seek callback", [](mpegInInfo* i) { i->split_seek = nullptr; }, true, "Invalid seek or read callback"},
      {"no read callback", [](mpegInInfo* i) { i->split_read = nullptr; }, true, "Invalid seek or read callback"},
      {"no length", [](mpegInInfo* i) { i->file_size = 0; }, false, "Invalid file length"},
      {"no streams", [](mpegInInfo* i) { i->decode_flags = 0; }, false, "Unable to find any audio or video data in input file"},
  };
  for (const OpenCase& c : opens) {
    auto info = split_info(folder, path);
    c.change(info.get());
    EXPECT_EQ(api.Open(info.get(), 0), 1) << c.name;
    EXPECT_EQ(info->is_open, 0u) << c.name;
    if (std::string(c.message) != "Unable to find any audio or video data in input file") {
      EXPECT_EQ(last_message(), c.message) << c.name;
    }
    if (c.info_open) {
      messages().clear();
      EXPECT_EQ(api.GetInfo(info.get(), 0), 1) << c.name;
      EXPECT_EQ(last_message(), c.message) << c.name;
    }
  }

  auto info = split_info(folder, path);
  int64_t a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(api.SeekTime(info.get(), 0, &a, &b, &c, &d, 0, 0), 1);
  EXPECT_EQ(last_message(), "An MPEG file is not open");
  EXPECT_EQ(api.SeekByte(info.get(), 0, &a, 0, 0), 1);
  EXPECT_EQ(last_message(), "An MPEG file is not open");
  ASSERT_EQ(api.Open(info.get(), 0), 0) << last_message();
  EXPECT_EQ(api.Open(info.get(), 0), 1);
  EXPECT_EQ(last_message(), "An MPEG file is already open");
  struct SeekCase {
    const char* name;
    std::function<int32_t()> call;
    const char* message;
  };
  auto run_time = [&](int64_t t, int64_t* out2) { return api.SeekTime(info.get(), t, &a, out2, &c, &d, 0, 0); };
  const int64_t past = int64_t(info->file_size) + 1;
  const SeekCase seeks[] = {
      {"time: missing output", [&] { return run_time(0, nullptr); }, "Invalid parameter"},
      {"time: past the end", [&] { return run_time(int64_t(100) * 1080000, &b); },
       "Invalid frame number 100, range is 0 .. 99"},
      {"byte: missing output", [&] { return api.SeekByte(info.get(), 0, nullptr, 0, 0); }, "Invalid parameter"},
      {"byte: negative", [&] { return api.SeekByte(info.get(), -1, &a, 0, 0); }, "Invalid parameter"},
      {"byte: past the end", [&] { return api.SeekByte(info.get(), past, &a, 0, 0); },
       "Seek position is past the end of the file"},
  };
  for (const SeekCase& s : seeks) {
    messages().clear();
    EXPECT_EQ(s.call(), 1) << s.name;
    EXPECT_EQ(last_message(), s.message) << s.name;
  }
  info->no_time_seek = 1;
  EXPECT_EQ(run_time(0, &b), 1);
  EXPECT_EQ(last_message(), "No time seeking is available");
  api.Close(info.get());
}

// The MP4 demultiplexer's split entry is bound with the others: a reader set up on an MP4 file
// reaches mp4DemuxSetFirstSplitRead, which refuses a parser it has not made and takes one it
// has.
TEST(SplitReader, Mp4DemultiplexerBindsItsSplitEntry) {
  ReaderFolder folder({"mpgdmux", "mp4dmux"});
  ASSERT_TRUE(folder.loaded());
  const std::string path = make_clip(folder, "v.mp4", {"-c:v", "mpeg4", "-f", "mp4"}, false);
  auto info = linked_info_for(folder, path);
  reader_store_name(info.get());
  ASSERT_EQ(reader_prepare_open(info.get(), 1, 5), 0);
  ASSERT_EQ(container_setup(info.get()), 0) << last_message();
  mpegin_reader_state* s = reader_state(info.get());
  ASSERT_NE(s->mp4dmux_handle, nullptr);
  ASSERT_NE(s->mp4dmux_fn.SetFirstSplitRead, nullptr);
  messages().clear();
  EXPECT_EQ(s->mp4dmux_fn.SetFirstSplitRead(s->mp4dmux_handle, 1, reinterpret_cast<void*>(5)), 1);
  EXPECT_EQ(last_message(), "Invalid parser number");
  uint8_t parser_settings[76] = {};
  const int32_t parser = s->mp4dmux_fn.NewParser(s->mp4dmux_handle, parser_settings);
  ASSERT_GE(parser, 1);
  EXPECT_EQ(s->mp4dmux_fn.SetFirstSplitRead(s->mp4dmux_handle, parser, reinterpret_cast<void*>(5)), 0);
  s->mp4dmux_fn.FreeParser(s->mp4dmux_handle, parser);
  mpegInCloseMPEG(info.get());
}

namespace {

// ffprobe's packets of an MP4 stream with the edit list ignored (the demultiplexer describes
// none): time in 27 MHz ticks, byte position, key flag; in file order.
struct Mp4Packet {
  int64_t time, pos;
  bool key;
};
std::vector<Mp4Packet> mp4_packets(const std::string& path, const std::string& selector) {
  std::vector<Mp4Packet> out;
  for (const auto& p : zandu_test::probe_packets(path, selector, {"-ignore_editlist", "1"})) {
    auto flags = p.find("flags");
    out.push_back({int64_t(llround(std::stod(p.at("pts_time")) * 27e6)), field_int(p, "pos"),
                   flags != p.end() && flags->second[0] == 'K'});
  }
  return out;
}

}  // namespace

// Split readers of MP4 files (AVC with B pyramids and MPEG audio, the movie box last and
// first; MPEG-2 video with MPEG audio; AVC in one long GOP with big-endian PCM in a QuickTime
// file): every frame's and access point's position and time are ffprobe's packet pos and pts,
// audio frames too, and byte seeks give the time of the sample at or after the byte.
TEST(SplitReader, Mp4PositionsAndTimesMatchFfprobe) {
  ReaderFolder folder({"mpgdmux", "mp4dmux"});
  ASSERT_TRUE(folder.loaded());
  const SplitApi api = split_api(folder);
  const std::vector<std::string> avc = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "3", "-b_strategy", "0",
                                        "-x264-params", "b-pyramid=normal:keyint=25", "-c:a", "mp2"};
  std::vector<std::string> faststart = avc;
  faststart.insert(faststart.end(), {"-movflags", "+faststart"});
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool mpeg_audio;  // else big-endian PCM, whose chunks are not ffprobe's packets
  } files[] = {{"avc_mp2.mp4", avc, true},
               {"avc_mp2_first.mp4", faststart, true},
               {"mpeg2_mp2.mp4", {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-c:a", "mp2", "-f", "mp4"}, true},
               // One GOP of 100 frames: the quick open's time search lands on its only sync sample.
               {"avc_twos.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16be", "-f", "mov"}, false}};
  constexpr int64_t kTicks = 300;  // the demultiplexer's times are truncated to 100 ns
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = make_clip(folder, file.name, file.args, true);
    const std::vector<Mp4Packet> video = mp4_packets(path, "v:0"), audio = mp4_packets(path, "a:0");
    ASSERT_EQ(video.size(), 100u);
    ASSERT_FALSE(audio.empty());
    std::vector<Mp4Packet> shown = video;
    std::sort(shown.begin(), shown.end(), [](const Mp4Packet& a, const Mp4Packet& b) { return a.time < b.time; });
    for (uint32_t quick : {1u, 0u}) {
      SCOPED_TRACE(quick ? "quick" : "full");
      auto info = split_info(folder, path);
      info->quick_open = quick;
      ASSERT_EQ(api.Open(info.get(), 7), 0) << last_message();
      ASSERT_EQ(info->has_video, 1u);
      ASSERT_EQ(info->has_audio, 1u);
      EXPECT_EQ(info->video_frame_count, 100u);
      for (int n : {0, 1, 2, 3, 7, 24, 25, 26, 49, 60, 98, 99}) {
        const SeekOut o = seek_time(api, info.get(), int64_t(n) * 1080000);
        ASSERT_EQ(o.rc, 0) << "frame " << n << ": " << last_message();
        EXPECT_NEAR(double(o.time), double(shown[n].time - shown[0].time), kTicks) << n;
        EXPECT_EQ(o.pos, shown[n].pos) << n;
        const Mp4Packet* key = nullptr;
        for (const Mp4Packet& p : video)
          if (p.key && p.time <= shown[n].time && (!key || p.time > key->time)) key = &p;
        ASSERT_NE(key, nullptr);
        EXPECT_NEAR(double(o.access_time), double(key->time - shown[0].time), kTicks) << n;
        EXPECT_EQ(o.access_pos, key->pos) << n;
      }
      const int64_t frame = 27000000LL * 1152 / 48000;
      for (int k : {0, 3, 40, int(audio.size()) - 1}) {
        if (!file.mpeg_audio) break;
        const SeekOut o = seek_time(api, info.get(), int64_t(k) * frame + frame / 2, 1);
        ASSERT_EQ(o.rc, 0) << "audio frame " << k << ": " << last_message();
        EXPECT_NEAR(double(o.time), double(audio[size_t(k)].time - audio[0].time), kTicks) << k;
        EXPECT_EQ(o.pos, audio[size_t(k)].pos) << k;
        EXPECT_EQ(o.access_pos, o.pos);
      }
      // A packet's own position gives its time, one byte further the next packet's of the stream.
      for (size_t k : {size_t(0), size_t(5), size_t(26), video.size() - 1}) {
        int64_t t = -1;
        ASSERT_EQ(api.SeekByte(info.get(), video[k].pos, &t, 7, 0), 0) << last_message();
        EXPECT_NEAR(double(t), double(video[k].time - shown[0].time), kTicks) << k;
        if (k + 1 < video.size()) {
          ASSERT_EQ(api.SeekByte(info.get(), video[k].pos + 1, &t, 7, 0), 0) << last_message();
          EXPECT_NEAR(double(t), double(video[k + 1].time - shown[0].time), kTicks) << k;
        }
      }
      int64_t t = -1;
      if (file.mpeg_audio) {
        ASSERT_EQ(api.SeekByte(info.get(), audio[10].pos, &t, 7, 1), 0) << last_message();
        EXPECT_NEAR(double(t), double(audio[10].time - audio[0].time), kTicks);
      }
      EXPECT_NE(api.SeekByte(info.get(), int64_t(info->file_size) + 1, &t, 7, 0), 0);
      EXPECT_EQ(api.Close(info.get()), 0);
    }
  }
}
