// Index files: a full index saved and opened again (counts, times, entries and decoded frames
// and samples equal the first reader's, in both entry modes), the header layout, and the
// refusals and edge cases of the files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "reader_harness.h"

using namespace reader_test;

namespace {

// The value is the four letters read low byte first: 59 56 31 32 hex are Y, V, 1, 2.
constexpr uint32_t kYV12 = 0x32315659u;

// The pointer types come from the header's own declarations, so calls through this struct follow
// any change of signature there.
struct IdxApi {
  decltype(&mpegInSaveIdx) Save;
  decltype(&mpegInOpenMPEGIdx) OpenIdx;
  decltype(&mpegInSeekFrame) SeekFrame;
  decltype(&mpegInSeekSample64) SeekSample64;
};

// The members are filled by position, so this order must match the struct's. The casts silence the
// compiler: the name in the string and the name in decltype must be the same function.
IdxApi idx_api(const ReaderFolder& f) {
  return {reinterpret_cast<decltype(&mpegInSaveIdx)>(f.symbol("mpegInSaveIdx")),
          reinterpret_cast<decltype(&mpegInOpenMPEGIdx)>(f.symbol("mpegInOpenMPEGIdx")),
          reinterpret_cast<decltype(&mpegInSeekFrame)>(f.symbol("mpegInSeekFrame")),
          reinterpret_cast<decltype(&mpegInSeekSample64)>(f.symbol("mpegInSeekSample64"))};
}

// One list serves the whole process because the callback carries no context of its own. A test
// clears it just before the call whose texts it wants to examine.
std::vector<std::string>& progress_texts() {
  static std::vector<std::string> t;
  return t;
}
void record_progress(const char* text, int32_t*) { progress_texts().push_back(text); }

// Gives an empty string when nothing was recorded, since back() on an empty vector is undefined
// and this is streamed into assertion messages.
std::string last_message() { return messages().empty() ? std::string() : messages().back(); }

// A file that cannot be opened gives an empty vector, so callers assert a minimum size before they
// index into the result.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// An existing file is replaced. The temporary stream closes at the end of the statement, so the
// bytes are written out before a reader opens the path.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
// Each byte is widened before its shift, so a high byte of 0x80 or more does not overflow a signed
// int. FE 00 00 00 gives 254. There is no bounds check.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A testsrc clip with a tone, in `out`'s container.
std::string make_clip(const ReaderFolder& f, const std::string& name, const std::vector<std::string>& out,
                      const std::string& size = "176x144", const std::string& seconds = "2") {
  const std::string path = f.dir().file(name);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + seconds, "-f",
                                "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds};
  // ffmpeg applies options to the next file named, so the output options must follow both inputs
  // and precede the path.
  a.insert(a.end(), out.begin(), out.end());
  a.push_back(path);
  // EXPECT rather than ASSERT, because gtest's fatal assertions can only return from a void
  // function.
  EXPECT_TRUE(zandu_test::ffmpeg(a).ok()) << name;
  return path;
}

// Prepares a record for a full-index open; tests that want a quick open set quick_open again
// afterwards. Flag 1 asks for video and flag 4 for audio, and the output format is set only when
// video is wanted.
std::unique_ptr<mpegInInfo> new_record(const ReaderFolder& f, const std::string& path, uint32_t flags) {
  auto info = info_for(f, path);
  info->quick_open = 0;
  info->decode_flags = flags;
  if (flags & 1) info->output_fourcc = kYV12;
  return info;
}

std::vector<uint8_t> frame_bytes(const mpegInInfo* info) { return planar_frame_bytes(info); }

struct Clip {
  const char* name;
  std::vector<std::string> out;
  uint32_t stream_id;  // of the video in the header (0 in elementary streams)
};

// The other tests build their clips from the options of the first row, so moving or changing that
// row changes them too.
const Clip kClips[] = {
    {"a.vob", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-b:a", "128k", "-f", "vob"}, 0xE0},
    {"a.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-b:a", "128k", "-f", "mpegts"}, 0xE0},
    {"a.mpg", {"-c:v", "mpeg1video", "-bf", "3", "-g", "15", "-c:a", "mp2", "-b:a", "128k", "-f", "mpeg"}, 0xE0},
};

}  // namespace

// For each container the first reader indexes the clip, saves the index and supplies reference
// frames and samples. A second reader then opens from the saved files, once per entry mode, and
// must match it.
TEST(ReaderIndexFiles, SavedIndexOpensAgainAndSeeksAlike) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const IdxApi api = idx_api(f);
  ASSERT_TRUE(api.Save && api.OpenIdx);
  // A fixed seed makes a failing frame or sample number come up again on the next run.
  std::mt19937 rng(109);
  for (const Clip& c : kClips) {
    SCOPED_TRACE(c.name);
    const std::string path = make_clip(f, c.name, c.out);
    const std::string vdx = path + ".vdx", adx = path + ".adx";
    auto first = new_record(f, path, 1 | 4);
    ASSERT_EQ(f.api.OpenMPEG(first.get()), 0) << last_message();
    ASSERT_TRUE(first->has_video && first->has_audio);
    // The audio name comes before the video name, here and in OpenIdx.
    ASSERT_EQ(api.Save(first.get(), adx.c_str(), vdx.c_str()), 0) << last_message();
    const std::vector<uint8_t> v = file_bytes(vdx), a = file_bytes(adx);
    // The headers as the layout gives them, the entries whole.
    ASSERT_GE(v.size(), 254u);
    EXPECT_EQ(std::string(v.begin(), v.begin() + 4), "VINF");
    // The second word is the header's own length, and the entries start right after it: 254 here,
    // 208 in the audio file.
    EXPECT_EQ(le32(v, 4), 254u);
    EXPECT_EQ(le32(v, 8), first->system_stream_type);
    EXPECT_EQ(le32(v, 12), c.stream_id);
    EXPECT_EQ(le32(v, 20), 0u);  // no pull-down
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 24, v.begin() + 100), std::vector<uint8_t>(76, 0));
    // 104 + 150 = 254, so this length reaches from the sequence header's start code exactly to the
    // end of the file header.
    EXPECT_EQ(le32(v, 100), 150u);
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 104, v.begin() + 108), (std::vector<uint8_t>{0, 0, 1, 0xB3}));
    EXPECT_EQ((v.size() - 254) % 32, 0u);
    // The file may hold more entries than there are frames, so this is a lower bound: 50 frames
    // need at least 254 + 50 * 32 = 1854 bytes.
    EXPECT_GE((v.size() - 254) / 32, first->video_frame_count);
    ASSERT_GE(a.size(), 208u);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "AINF");
    EXPECT_EQ(le32(a, 4), 208u);
    EXPECT_EQ(le32(a, 12), 0xC0u);
    EXPECT_EQ(le32(a, 24), first->audio_kind);
    // One 20-byte entry per audio frame, with no slack allowed: 84 audio frames give 208 + 1680 =
    // 1888 bytes.
    EXPECT_EQ(a.size(), 208 + 20 * (first->audio_sample_count / first->samples_per_audio_frame));

    // Sequential frames and samples of the first reader.
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t n = 0; n < first->video_frame_count; ++n) {
      ASSERT_EQ(api.SeekFrame(first.get(), int32_t(n)), 0) << n << ": " << last_message();
      frames.push_back(frame_bytes(first.get()));
    }
    // Samples are 16 bits wide, so 4 bytes per sample frame mean 2 channels. The buffer is sized
    // in single values, while the seek call counts sample frames.
    const uint32_t channels = first->bytes_per_sample_frame / 2;
    std::vector<int16_t> samples(size_t(first->audio_sample_count) * channels);
    // Success here is the number of samples delivered, not 0 as with the other calls.
    ASSERT_EQ(api.SeekSample64(first.get(), samples.data(), 0, int32_t(first->audio_sample_count)),
              int32_t(first->audio_sample_count));

    for (int32_t mode = 0; mode < 2; ++mode) {
      SCOPED_TRACE(mode ? "in memory" : "from the files");
      auto again = new_record(f, path, 1 | 4);
      ASSERT_EQ(api.OpenIdx(again.get(), adx.c_str(), vdx.c_str(), mode), 0) << last_message();
      EXPECT_EQ(again->video_frame_count, first->video_frame_count);
      EXPECT_EQ(again->audio_sample_count, first->audio_sample_count);
      EXPECT_EQ(again->video_start_time, first->video_start_time);
      EXPECT_EQ(again->video_end_time, first->video_end_time);
      EXPECT_EQ(again->audio_start_time, first->audio_start_time);
      // Saved again, the files are the same bytes.
      const std::string v2 = path + ".2.vdx", a2 = path + ".2.adx";
      // Saving what was just loaded must reproduce the files, which catches any field lost or
      // altered on the way in, even one no other check reads.
      ASSERT_EQ(api.Save(again.get(), a2.c_str(), v2.c_str()), 0) << last_message();
      EXPECT_EQ(file_bytes(v2), v);
      EXPECT_EQ(file_bytes(a2), a);
      std::uniform_int_distribution<int32_t> pick(0, int32_t(frames.size()) - 1);
      for (int k = 0; k < 10; ++k) {
        // The first pick is the last frame, an edge that random picks could miss.
        const int32_t n = k == 0 ? int32_t(frames.size()) - 1 : pick(rng);
        // Even rounds leave always_seek off and odd rounds turn it on, so both settings must give
        // the same pictures.
        again->always_seek = uint32_t(k & 1);
        ASSERT_EQ(api.SeekFrame(again.get(), n), 0) << n << ": " << last_message();
        EXPECT_EQ(frame_bytes(again.get()), frames[size_t(n)]) << "frame " << n;
      }
      // Both bounds are inclusive, and stopping 1000 before the end lets every request be met in
      // full.
      std::uniform_int_distribution<int64_t> sample(0, int64_t(first->audio_sample_count) - 1000);
      std::vector<int16_t> got(1000 * channels);
      for (int k = 0; k < 6; ++k) {
        const int64_t s = sample(rng);
        ASSERT_EQ(api.SeekSample64(again.get(), got.data(), s, 1000), 1000) << s << ": " << last_message();
        // The position counts sample frames, so it is scaled by the channels: with 2 channels,
        // sample 500 starts at value 1000.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + s * channels)) << "sample " << s;
      }
      f.api.CloseMPEG(again.get());
    }
    // The first reader stays open until both modes are done, because its counts and times are what
    // they are compared with.
    f.api.CloseMPEG(first.get());
  }
}

// Checks what Save accepts, then uses the two saved files as templates: each row alters a copy and
// states the result of opening it.
TEST(ReaderIndexFiles, FileCasesAndRefusals) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const IdxApi api = idx_api(f);
  const std::string path = make_clip(f, "b.vob", kClips[0].out);
  const std::string vdx = path + ".vdx", adx = path + ".adx";
  auto first = new_record(f, path, 1 | 4);
  ASSERT_EQ(f.api.OpenMPEG(first.get()), 0) << last_message();
  // Parameters, and a reader without a full index.
  EXPECT_EQ(api.Save(first.get(), "", nullptr), 1);
  // An empty name counts as no name, just like null, so this call names nothing to save.
  EXPECT_EQ(last_message(), "Invalid parameters");
  {
    auto quick = new_record(f, path, 1 | 4);
    // A quick open leaves no full index, so there is nothing for Save to write.
    quick->quick_open = 1;
    ASSERT_EQ(f.api.OpenMPEG(quick.get()), 0) << last_message();
    EXPECT_EQ(api.Save(quick.get(), adx.c_str(), vdx.c_str()), 1);
    EXPECT_EQ(last_message(), "No indexes are present");
    f.api.CloseMPEG(quick.get());
  }
  // Only the audio name: only the audio file.
  ASSERT_EQ(api.Save(first.get(), adx.c_str(), nullptr), 0) << last_message();
  EXPECT_TRUE(std::filesystem::exists(adx));
  // This has to come before the video save below, which creates that file.
  EXPECT_FALSE(std::filesystem::exists(vdx));
  progress_texts().clear();
  first->progress_callback = &record_progress;
  ASSERT_EQ(api.Save(first.get(), nullptr, vdx.c_str()), 0) << last_message();
  ASSERT_FALSE(progress_texts().empty());
  EXPECT_EQ(progress_texts().back(), "Saving video indices, 100 complete");
  first->progress_callback = nullptr;
  const std::vector<uint8_t> v = file_bytes(vdx), a = file_bytes(adx);
  // Copied out now because the record is closed on the next line and the table below still needs
  // the value.
  const uint32_t spf = first->samples_per_audio_frame;
  f.api.CloseMPEG(first.get());

  struct Case {
    const char* name;
    // An empty vector is passed on as a null name, so a row cannot describe a file of zero length.
    std::vector<uint8_t> video, audio;  // empty: that file not named
    uint32_t flags;
    int32_t result;
    const char* message;  // of a refusal
    int64_t frames, samples;
  };
  // 37 whole entries and a broken one: 208 + 740 + 7 = 955 bytes. The 7 stray bytes must be
  // ignored, leaving 37 audio frames.
  std::vector<uint8_t> short_audio(a.begin(), a.begin() + 208 + 20 * 37);
  short_audio.insert(short_audio.end(), 7, 0xAB);
  // A header with no entries is refused when opened alone, but beside a good audio file it opens
  // with zero frames.
  std::vector<uint8_t> header_only(v.begin(), v.begin() + 254);
  std::vector<uint8_t> extension_bytes = v;
  // Byte 107 ends the start code 00 00 01 B3; B5 turns it into a sequence extension's code.
  extension_bytes[107] = 0xB5;
  std::vector<uint8_t> wrong_sign = v;
  wrong_sign[0] = 'X';
  std::vector<uint8_t> other_type = a;
  other_type[8] = 3;
  const Case cases[] = {
      {"37 entries and 7 bytes", {}, short_audio, 4, 0, nullptr, 0, 37 * int64_t(spf)},
      {"254-byte video file alone", header_only, {}, 1, 1, "Unable to find any audio or video data in input file", 0, 0},
      {"254-byte video file beside audio", header_only, a, 1 | 4, 0, nullptr, 0, int64_t(a.size() - 208) / 20 * spf},
      {"sequence extension in place of the header", extension_bytes, {}, 1, 1, "Invalid video index sequence header", 0,
       0},
      {"wrong signature", wrong_sign, {}, 1, 1, "Invalid video index header information", 0, 0},
      {"audio of another stream type", {}, other_type, 4, 1, "Invalid audio index header information", 0, 0},
      {"two short files", {1, 2, 3}, {4, 5}, 1 | 4, 1, "Invalid index files", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cv = path + ".case.vdx", ca = path + ".case.adx";
    if (!c.video.empty()) write_bytes(cv, c.video);
    if (!c.audio.empty()) write_bytes(ca, c.audio);
    for (int32_t mode = 0; mode < 2; ++mode) {
      auto info = new_record(f, path, c.flags);
      // The call takes audio first, while the table lists video first.
      const int32_t rc = api.OpenIdx(info.get(), c.audio.empty() ? nullptr : ca.c_str(),
                                     c.video.empty() ? nullptr : cv.c_str(), mode);
      ASSERT_EQ(rc, c.result) << last_message();
      if (rc) {
        // Only part of the message is compared, so text around it does not matter.
        EXPECT_NE(last_message().find(c.message), std::string::npos) << last_message();
        continue;
      }
      EXPECT_EQ(int64_t(info->video_frame_count), c.frames);
      EXPECT_EQ(int64_t(info->audio_sample_count), c.samples);
      f.api.CloseMPEG(info.get());
    }
    // Removing a file that was never written returns false without throwing, so rows with a single
    // file pass through here too.
    std::filesystem::remove(cv);
    std::filesystem::remove(ca);
  }
}

// Opens one recording twice. The first open must scan it and leave both index files beside it; the
// second must find them, report no scan and give the same counts and pictures.
TEST(ReaderIndexFiles, RecordingLeavesItsIndexAndTheNextOpenScansNothing) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const IdxApi api = idx_api(f);
  // A recording 704 pixels wide, the width the reader gives recordings.
  const std::string path = make_clip(f, "rec.vro", kClips[0].out, "704x576", "1");
  // Drops the four characters of ".vro", since the index files replace the extension instead of
  // being appended to it.
  const std::string base = path.substr(0, path.size() - 4);
  std::vector<std::vector<uint8_t>> first_frames;
  uint32_t frames = 0;
  uint64_t samples = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "second open" : "first open");
    // Without this the scan texts of the first round would still be in the list and make the
    // second round look scanned.
    progress_texts().clear();
    auto info = new_record(f, path, 1 | 4);
    info->quick_open = 1;  // a recording always opens with its full index
    info->progress_callback = &record_progress;
    ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
    // Checked while the reader is still open, so the index must be written during the open and not
    // at close.
    ASSERT_TRUE(std::filesystem::exists(base + ".vdx"));
    ASSERT_TRUE(std::filesystem::exists(base + ".adx"));
    bool scanned = false;
    for (const std::string& t : progress_texts()) scanned = scanned || t.find("frames found") != std::string::npos;
    EXPECT_EQ(scanned, round == 0);
    if (round == 0) {
      frames = info->video_frame_count;
      samples = info->audio_sample_count;
      ASSERT_GT(frames, 0u);
    } else {
      EXPECT_EQ(info->video_frame_count, frames);
      EXPECT_EQ(info->audio_sample_count, samples);
    }
    for (int32_t n : {0, int32_t(frames) / 2, int32_t(frames) - 1}) {
      ASSERT_EQ(api.SeekFrame(info.get(), n), 0) << n << ": " << last_message();
      // The first round stores three pictures in the order asked for. The second maps frame 0 to
      // slot 0, the last frame to slot 2 and the middle one to slot 1: with 25 frames, 0, 24 and
      // 12.
      if (round == 0) first_frames.push_back(frame_bytes(info.get()));
      else EXPECT_EQ(frame_bytes(info.get()), first_frames[first_frames.size() == 3 && n == 0 ? 0 : n == int32_t(frames) - 1 ? 2 : 1]);
    }
    f.api.CloseMPEG(info.get());
  }
}
