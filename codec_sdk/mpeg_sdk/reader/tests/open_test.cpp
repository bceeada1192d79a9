// Opening files for decoding: frame counts, start times and sample totals against ffprobe in
// quick and full mode, the index prompt modes, the reopen rule and the recent-files cache.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "reader_harness.h"

using namespace reader_test;

namespace {

// What ffprobe reports for a file, used as the expected result. Times are in 27 MHz units like
// those of the reader, and -1 means that no time stamp was found.
struct Peer {
  uint32_t frames = 0;
  int64_t start = -1;         // first video pts x 300
  uint64_t audio_packets = 0;
  int64_t audio_first = -1, audio_last = -1;  // first and last audio packet pts x 300
};

Peer probe(const std::string& path) {
  Peer p;
  const auto frames = zandu_test::probe_frames(path, "v:0");
  // Counted before the loop, so frames without a time stamp are included in the total even though
  // they can't set the start.
  p.frames = uint32_t(frames.size());
  for (const auto& f : frames) {
    auto it = f.find("pts");
    if (it == f.end() || it->second == "N/A") continue;
    // From 90 kHz ticks to 27 MHz: one frame at 25 per second lasts 3600 ticks, which becomes
    // 1080000.
    const int64_t pts = std::stoll(it->second) * 300;
    // Keeps the smallest value instead of the first one listed, so the result doesn't depend on
    // the order of the entries.
    if (p.start < 0 || pts < p.start) p.start = pts;
  }
  const auto packets = zandu_test::probe_packets(path, "a:0");
  p.audio_packets = packets.size();
  for (const auto& a : packets) {
    auto it = a.find("pts");
    if (it == a.end() || it->second == "N/A") continue;
    const int64_t pts = std::stoll(it->second) * 300;
    if (p.audio_first < 0 || pts < p.audio_first) p.audio_first = pts;
    if (pts > p.audio_last) p.audio_last = pts;
  }
  return p;
}

// The quick count's total: audio before the video start is not addressed, so sample 0 is the
// one at the video start (the nearest) and the count holds the samples delivered from there
// (the full index keeps every frame).
uint64_t quick_samples(const Peer& p, uint64_t spf, uint64_t rate) {
  const uint64_t all = p.audio_packets * spf;
  // Audio that begins with the video or after it has nothing to drop, and without any audio time
  // stamp there is no lead to work out.
  if (p.audio_first < 0 || p.start <= p.audio_first) return all;
  // The lead is rounded to the nearest sample. Audio starting 0.1 s early is 2700000 units ahead,
  // which at 48000 Hz makes 4800 samples to leave out.
  const uint64_t lead = uint64_t(double(p.start - p.audio_first) * double(rate) / 27e6 + 0.5);
  // The values are unsigned, so a lead longer than the audio has to give 0 explicitly instead of
  // wrapping to a huge count.
  return all > lead ? all - lead : 0;
}

std::string make(const ReaderFolder& f, const std::string& name, const std::vector<std::string>& out,
                 double seconds = 2, bool audio = true) {
  const std::string path = f.dir().file(name);
  std::vector<std::string> a = {"-f", "lavfi", "-i",
                                "testsrc=size=176x144:rate=25:duration=" + std::to_string(seconds)};
  if (audio) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)});
  // ffmpeg applies options to the file that follows them, so the encoder options come after the
  // inputs and the output path goes last. With the default 2 seconds, the 25 fps source yields 50
  // frames.
  a.insert(a.end(), out.begin(), out.end());
  a.push_back(path);
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << name;
  return path;
}

std::unique_ptr<mpegInInfo> open_record(const ReaderFolder& f, const std::string& path, bool quick) {
  auto info = info_for(f, path);
  info->quick_open = quick ? 1 : 0;
  return info;
}

}  // namespace

TEST(ReaderOpen, CountsMatchFfprobeInQuickAndFullMode) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"}, {"dddec"});
  ASSERT_TRUE(f.loaded());
  struct Case {
    const char* name;
    std::vector<std::string> out;
    // Samples in one audio frame: 1152 for MPEG layer II, which all but the first case use, and
    // 1536 for AC-3.
    uint64_t samples_per_frame = 1152;
  };
  const Case cases[] = {
      {"ac3.vob", {"-c:v", "mpeg2video", "-bf", "2", "-g", "15", "-c:a", "ac3", "-f", "vob"}, 1536},
      {"sys.mpg", {"-c:v", "mpeg1video", "-g", "12", "-c:a", "mp2", "-f", "mpeg"}},
      {"ps.mpg", {"-c:v", "mpeg2video", "-bf", "2", "-g", "15", "-c:a", "mp2", "-f", "vob"}},
      {"a.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-f", "mpegts"}},
      {"h.ts", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-c:a", "mp2", "-f", "mpegts"}},
      {"long.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "200k", "-c:a", "mp2", "-f", "mpegts"}},
  };
  for (const Case& c : cases) {
    // 20 seconds, so 500 frames, for the long stream; the others stay at 50.
    const std::string path = make(f, c.name, c.out, std::string(c.name) == "long.ts" ? 20 : 2);
    const Peer peer = probe(path);
    ASSERT_GT(peer.frames, 0u) << c.name;
    uint32_t counts[2] = {};
    for (int quick = 0; quick < 2; ++quick) {
      auto info = open_record(f, path, quick);
      ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << c.name << " quick " << quick << ": "
                                               << (messages().empty() ? "" : messages().back());
      EXPECT_EQ(info->video_frame_count, peer.frames) << c.name << " quick " << quick;
      EXPECT_EQ(info->video_start_time, peer.start) << c.name << " quick " << quick;
      // ffprobe gives one packet per audio frame, so the full index must report packets times
      // samples per frame: 63 AC-3 packets would be 96768. The quick count leaves out the lead
      // before the video.
      const uint64_t expected = quick ? quick_samples(peer, c.samples_per_frame, info->sample_rate)
                                      : peer.audio_packets * c.samples_per_frame;
      EXPECT_EQ(info->audio_sample_count, expected) << c.name << " quick " << quick;
      // Follows from the same trimming: when the audio begins before the video, the quick open
      // reports the video start as the audio start, otherwise the first audio packet.
      if (quick) { EXPECT_EQ(info->audio_start_time, std::max(peer.audio_first, peer.start)) << c.name; }
      counts[quick] = info->video_frame_count;
      f.api.CloseMPEG(info.get());
    }
    EXPECT_EQ(counts[0], counts[1]) << c.name;
  }
}

TEST(ReaderOpen, ElementaryStreamCountsByTimeCode) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // A bare video stream of 75 frames without audio or a container. Only the frame count is
  // compared, as there are no packet time stamps to check the start against.
  const std::string path = make(f, "v.m2v", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpeg2video"}, 3, false);
  const Peer peer = probe(path);
  for (int quick = 0; quick < 2; ++quick) {
    auto info = open_record(f, path, quick);
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
    EXPECT_EQ(info->video_frame_count, peer.frames) << "quick " << quick;
    f.api.CloseMPEG(info.get());
  }
}

TEST(ReaderOpen, IndexPromptModes) {
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // Bytes without any picture: the quick scan finds nothing.
  const std::string path = f.dir().file("junk.mpg");
  // Every byte has the same non-zero value, so the 00 00 01 prefix of a start code can't occur
  // anywhere.
  std::vector<uint8_t> junk(4096, 0x47);
  ASSERT_TRUE(zandu_test::write_file(path, junk));
  for (uint32_t mode = 0; mode < 3; ++mode) {
    auto info = open_record(f, path, true);
    info->index_prompt_mode = mode;
    // Static so that the callback below can count without capturing anything. It keeps its value
    // between rounds and so is reset in each.
    static int asked;
    asked = 0;
    // Counts the call and then answers 0, which the reader must take as a refusal of the full
    // index.
    info->prompt_index_mode = [] { return ++asked, int32_t(0); };
    EXPECT_NE(f.api.OpenMPEG(info.get()), 0) << mode;
    EXPECT_EQ(info->is_open, 0u);
    // Modes 1 and 2 must report that the index was declined. In mode 0 only the failed open is
    // checked.
    if (mode >= 1) {
      EXPECT_EQ(info->index_declined, 1u) << mode;
    }
    // Mode 2 leaves the decision to the callback, and must ask exactly once for one open.
    if (mode == 2) {
      EXPECT_EQ(asked, 1);
    }
    f.api.CloseMPEG(info.get());
  }
}

TEST(ReaderOpen, ReopenAndCache) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string path = make(f, "r.ts", {"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2", "-f", "mpegts"});
  const Peer peer = probe(path);
  mpegInInfo* reader = f.api.New(nullptr, nullptr);
  ASSERT_NE(reader, nullptr);
  reader->quick_open = 1;
  reader->err_printf = &record_printf;
  ASSERT_EQ(f.api.Open(reader, path.c_str()), 0);
  EXPECT_EQ(reader->video_frame_count, peer.frames);
  // Reopen: the counts stay; a changed stream number rescans.
  reader->video_frame_count = 12345;
  // A null name reopens the file the reader already has. The 12345 written just before can't be
  // the count of a 50-frame clip, so finding it afterwards proves that no scan took place.
  ASSERT_EQ(f.api.Open(reader, nullptr), 0);
  EXPECT_EQ(reader->video_frame_count, 12345u);
  // The file is the same, but the changed stream number makes the earlier counts stale. The marker
  // has to be overwritten with the real count.
  reader->video_stream_number = 2;
  ASSERT_EQ(f.api.Open(reader, nullptr), 0);
  EXPECT_EQ(reader->video_frame_count, peer.frames);
  f.api.Free(reader);
  // A null name on a new reader.
  reader = f.api.New(nullptr, nullptr);
  reader->err_printf = &record_printf;
  messages().clear();
  // This reader has not opened a file yet, so a null name leaves nothing to reopen and the call
  // fails.
  EXPECT_EQ(f.api.Open(reader, nullptr), 1);
  EXPECT_EQ(messages().empty() ? "" : messages().back(), "No input file specified");
  f.api.Free(reader);
}

// Two threads open the same file through the recent-files cache at once.
TEST(ReaderOpenThreads, TwoOpensThroughTheCache) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string path = make(f, "t.ts", {"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2", "-f", "mpegts"});
  const Peer peer = probe(path);
  // Uses a record of its own for each call and sets no printers, so the two threads don't both
  // write to messages(). The path they share is only read.
  auto open_once = [&] {
    auto info = std::make_unique<mpegInInfo>();
    f.api.InfoInit(info.get());
    info->file_name = path.c_str();
    info->quick_open = 1;
    const int rc = f.api.OpenMPEG(info.get());
    const uint32_t frames = info->video_frame_count;
    f.api.CloseMPEG(info.get());
    // A failed open becomes 0, which can't equal the 50 frames of the clip, so the caller needs
    // just one comparison.
    return rc == 0 ? frames : 0u;
  };
  // Runs alone first so that the file has been opened once before the two threads ask for it
  // together.
  EXPECT_EQ(open_once(), peer.frames);
  uint32_t a = 0, b = 0;
  std::thread t1([&] { a = open_once(); });
  std::thread t2([&] { b = open_once(); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, peer.frames);
  EXPECT_EQ(b, peer.frames);
}

// The cache keeps six files: a cached open prints no search, and a seventh file takes slot 0.
TEST(ReaderOpen, SeventhFileTakesTheFirstSlot) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string first = make(f, "c0.mpg", {"-c:v", "mpeg1video", "-an", "-f", "mpeg"}, 0.5, false);
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) {
    paths.push_back(f.dir().file("c" + std::to_string(i) + ".mpg"));
    // File 0 is the encoded original and the other six are copies of it. Their bytes are
    // identical, yet each is expected to be searched, so equal content must not count as a cache
    // hit.
    if (i) std::filesystem::copy_file(first, paths.back());
  }
  // Tells a scan from a cached open by the text the reader prints, since the counts would be the
  // same in both cases.
  auto searched = [&](const std::string& path) {
    auto info = open_record(f, path, true);
    info->inf_printf = &record_printf;
    EXPECT_EQ(f.api.OpenMPEG(info.get()), 0) << path;
    f.api.CloseMPEG(info.get());
    for (const std::string& m : messages()) {
      if (m.find("Searching for video frames") != std::string::npos) return true;
    }
    return false;
  };
  // c0 to c5 fill slots 0 to 5, then c6 replaces c0 in slot 0.
  for (const std::string& p : paths) EXPECT_TRUE(searched(p)) << p;
  // The order of these checks matters, because this search stores c0 again and pushes out another
  // file. The next two lines require that the victim is neither c6 nor c2.
  EXPECT_TRUE(searched(paths[0]));    // its slot went to the seventh file
  EXPECT_FALSE(searched(paths[6]));   // in slot 0
  EXPECT_FALSE(searched(paths[2]));
}

// Time stamps that restart in the middle of a long file fail the quick count: prompt mode 1
// declines, mode 0 counts with the full index.
TEST(ReaderOpen, RestartedTimeStampsNeedTheFullIndex) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string half = make(f, "half.ts", {"-c:v", "mpeg2video", "-g", "12", "-b:v", "100k", "-f", "mpegts"}, 25, false);
  // Only the half is probed: 25 seconds at 25 fps are 625 frames, and the file made of two halves
  // must give 1250.
  const Peer peer = probe(half);
  std::vector<uint8_t> bytes = zandu_test::read_file(half);
  const size_t n = bytes.size();
  bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + long(n));
  const std::string path = f.dir().file("twice.ts");
  ASSERT_TRUE(zandu_test::write_file(path, bytes));
  auto declined = open_record(f, path, true);
  // Mode 1 turns a failed quick count into a failed open. In mode 0 the reader would go on to the
  // full index and hide the failure.
  declined->index_prompt_mode = 1;
  EXPECT_NE(f.api.OpenMPEG(declined.get()), 0);
  EXPECT_EQ(declined->index_declined, 1u);
  f.api.CloseMPEG(declined.get());
  // Still asks for a quick open, so the correct total also shows that the reader moves on to the
  // full index by itself.
  auto full = open_record(f, path, true);
  ASSERT_EQ(f.api.OpenMPEG(full.get()), 0) << (messages().empty() ? "" : messages().back());
  EXPECT_EQ(full->video_frame_count, 2 * peer.frames);
  f.api.CloseMPEG(full.get());
}

namespace {

// Rewrites the bit_rate_value of every sequence header.
void set_bit_rate_value(std::vector<uint8_t>& es, uint32_t value) {
  // The bound keeps the farthest byte touched, i + 10, inside the buffer, and also skips buffers
  // shorter than a header.
  for (size_t i = 0; i + 11 < es.size(); ++i) {
    if (es[i] || es[i + 1] || es[i + 2] != 1 || es[i + 3] != 0xB3) continue;
    // The value has 18 bits, spread over bytes 8 and 9 and the top two bits of byte 10. For 1001
    // they become 0x00, 0xFA and 01. The mask keeps the other six bits of byte 10, which belong to
    // the fields that follow.
    es[i + 8] = uint8_t(value >> 10);
    es[i + 9] = uint8_t(value >> 2);
    es[i + 10] = uint8_t((es[i + 10] & 0x3F) | (value & 3) << 6);
  }
}

// Joins the 18 bits again from the first sequence header only. The result is 0 when there is none,
// which the caller rejects before using it.
uint32_t bit_rate_value(const std::vector<uint8_t>& es) {
  for (size_t i = 0; i + 11 < es.size(); ++i) {
    if (!es[i] && !es[i + 1] && es[i + 2] == 1 && es[i + 3] == 0xB3) {
      return uint32_t(es[i + 8]) << 10 | uint32_t(es[i + 9]) << 2 | es[i + 10] >> 6;
    }
  }
  return 0;
}

}  // namespace

TEST(ReaderOpen, ElementaryStreamRateCheckAndFrameSizeFallBack) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // Equal minimum, target and maximum rates make the stream constant in rate, so its size is a
  // fair measure of its duration. The header counts in units of 400 bit/s, so 400k is stored as
  // 1000.
  const std::vector<std::string> cbr = {"-c:v", "mpeg2video", "-b:v", "400k", "-minrate", "400k", "-maxrate",
                                        "400k", "-bufsize", "400k", "-f", "mpeg2video"};
  const std::string path = make(f, "cbr.m2v", cbr, 3, false);
  const Peer peer = probe(path);
  std::vector<uint8_t> es = zandu_test::read_file(path);
  const uint32_t value = bit_rate_value(es);
  ASSERT_GT(value, 0u);
  // The value is multiplied by 40 further down and must still fit into 18 bits: 1000 becomes
  // 40000, well below 262143.
  ASSERT_LT(value, 0x3FFFFu);
  // The stream as written: its size agrees with its rate and the quick count stands.
  {
    auto info = open_record(f, path, true);
    // Under mode 1 a rejected quick count would fail the open, so success here means that the
    // quick count itself was accepted.
    info->index_prompt_mode = 1;
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
    EXPECT_EQ(info->video_frame_count, peer.frames);
    f.api.CloseMPEG(info.get());
  }
  // Headers claiming 40 times the rate: the quick count fails, the full index counts.
  set_bit_rate_value(es, value * 40);
  const std::string fast = f.dir().file("fast.m2v");
  ASSERT_TRUE(zandu_test::write_file(fast, es));
  // Mode 1 shows that the quick count is rejected; mode 0 then shows that the pictures, which are
  // unchanged, still give the true count through the full index.
  for (uint32_t mode : {1u, 0u}) {
    auto info = open_record(f, fast, true);
    info->index_prompt_mode = mode;
    const int32_t rc = f.api.OpenMPEG(info.get());
    if (mode == 1) {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(info->index_declined, 1u);
    } else {
      ASSERT_EQ(rc, 0) << (messages().empty() ? "" : messages().back());
      EXPECT_EQ(info->video_frame_count, peer.frames);
    }
    f.api.CloseMPEG(info.get());
  }
  // Forty copies of one intra access unit under one time code: counted by their size when the
  // caller allows it.
  const std::string intra = make(f, "intra.m2v",
                                 {"-c:v", "mpeg2video", "-g", "1", "-b:v", "400k", "-frames:v", "2", "-f", "mpeg2video"},
                                 1, false);
  std::vector<uint8_t> unit = zandu_test::read_file(intra);
  size_t second = 0;
  // Starts behind the first header at offset 0 and stops at the next one. With a group size of 1
  // each picture is intra coded, so the bytes before that offset are one complete access unit.
  for (size_t i = 4; i + 3 < unit.size() && !second; ++i) {
    if (!unit[i] && !unit[i + 1] && unit[i + 2] == 1 && unit[i + 3] == 0xB3) second = i;
  }
  ASSERT_GT(second, 0u);
  unit.resize(second);
  // Claims nearly 105 Mbit/s, far more than the bytes carry, so the rate can't confirm the count,
  // as with the 40-fold header above.
  set_bit_rate_value(unit, 0x3FFFE);
  std::vector<uint8_t> copies;
  // Each copy repeats the same time code, so the difference between first and last says nothing
  // about the number of frames. All copies have the same size, so dividing the file size by it
  // gives exactly 40.
  for (int i = 0; i < 40; ++i) copies.insert(copies.end(), unit.begin(), unit.end());
  const std::string same = f.dir().file("same.m2v");
  ASSERT_TRUE(zandu_test::write_file(same, copies));
  for (uint32_t fallback : {0u, 1u}) {
    auto info = open_record(f, same, true);
    info->index_prompt_mode = 1;
    // Under mode 1 a quick count that can't be confirmed ends the open. Only this option lets the
    // size-based count stand in its place.
    info->frame_size_fallback = fallback;
    const int32_t rc = f.api.OpenMPEG(info.get());
    if (fallback) {
      ASSERT_EQ(rc, 0) << (messages().empty() ? "" : messages().back());
      EXPECT_EQ(info->video_frame_count, 40u);
    } else {
      EXPECT_NE(rc, 0);
    }
    f.api.CloseMPEG(info.get());
  }
}

TEST(ReaderOpen, WideNamesReopenAndEnterTheCache) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string path = make(f, "w.ts", {"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2", "-f", "mpegts"});
  const Peer peer = probe(path);
  // Widens byte by byte, which gives correct UTF-16 only as long as the path is plain ASCII.
  const std::u16string wide(path.begin(), path.end());
  auto open_w = reinterpret_cast<decltype(&mpegInOpenW)>(f.symbol("mpegInOpenW"));
  auto sleep_files = reinterpret_cast<decltype(&mpegInSleepFiles)>(f.symbol("mpegInSleepFiles"));
  auto wake_files = reinterpret_cast<decltype(&mpegInWakeFiles)>(f.symbol("mpegInWakeFiles"));
  mpegInInfo* reader = f.api.New(nullptr, nullptr);
  ASSERT_NE(reader, nullptr);
  reader->quick_open = 1;
  reader->err_printf = &record_printf;
  ASSERT_EQ(open_w(reader, wide.c_str()), 0) << (messages().empty() ? "" : messages().back());
  EXPECT_EQ(reader->video_frame_count, peer.frames);
  // The unchanged file opens again without a scan, also after its handles slept.
  sleep_files(reader);
  EXPECT_EQ(wake_files(reader), 0);
  // A marker the clip can't produce: if opening after the sleep and wake scanned again, it would
  // be replaced by the real count.
  reader->video_frame_count = 12345;
  ASSERT_EQ(open_w(reader, wide.c_str()), 0);
  EXPECT_EQ(reader->video_frame_count, 12345u);
  f.api.Free(reader);
  // Records naming the file in UTF-16 only: the second comes from the cache and searches nothing.
  for (int round = 0; round < 2; ++round) {
    auto info = std::make_unique<mpegInInfo>();
    f.api.InfoInit(info.get());
    info->file_name = nullptr;
    info->wide_file_name = wide.c_str();
    // InfoInit sets quiet to 1; it is cleared so that the search message can reach the printer and
    // be looked for.
    info->quiet = 0;
    info->inf_printf = &record_printf;
    // Without this, the message of round 0 would still be in the list and make round 1 look like a
    // search.
    messages().clear();
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << round;
    EXPECT_EQ(info->video_frame_count, peer.frames) << round;
    bool searched = false;
    for (const std::string& m : messages()) searched |= m.find("Searching") != std::string::npos;
    // Round 0 must search although the reader above opened the same file, so that earlier open
    // alone is not expected to give a hit. Round 1 is served by what round 0 stored.
    EXPECT_EQ(searched, round == 0) << round;
    f.api.CloseMPEG(info.get());
  }
}
