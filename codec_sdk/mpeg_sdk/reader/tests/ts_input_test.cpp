// Transport streams still being recorded: a recorder appends a TS in pieces with its video and
// audio index, as files or through two fifos, while the reader follows through mpegInInitTS and
// the TS frame and sample calls; the 75 % rule, the stage answers, the arrival handlers, bad
// input, a secondary input beside its source, and split readers following a recording.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bufstream.h"
#include "mpgmux.h"
#include "reader_harness.h"
#include "ts_input.h"

using namespace reader_test;

namespace {

constexpr uint32_t kYV12 = 0x32315659u;

struct TsApi {
  decltype(&mpegInSaveIdx) Save;
  decltype(&mpegInSeekFrame) SeekFrame;
  decltype(&mpegInSeekSample64) SeekSample64;
  decltype(&mpegInOpenTSFile) OpenTSFile;
  decltype(&mpegInOpenTSStream) OpenTSStream;
  decltype(&mpegInInitTS) InitTS;
  decltype(&mpegInSeekFrameTS) SeekFrameTS;
  decltype(&mpegInGetNextFrameTS) GetNextFrameTS;
  decltype(&mpegInSeekSample64TS) SeekSample64TS;
  decltype(&mpegInSeekSampleTS) SeekSampleTS;
  decltype(&mpegInGetNextSampleTS) GetNextSampleTS;
  decltype(&mpegInOpenSecondary) OpenSecondary;
  decltype(&mpegInCloseSecondary) CloseSecondary;
};

template <typename F>
F sym(const ReaderFolder& f, const char* name) {
  return reinterpret_cast<F>(f.symbol(name));
}

TsApi ts_api(const ReaderFolder& f) {
  return {sym<decltype(&mpegInSaveIdx)>(f, "mpegInSaveIdx"),
          sym<decltype(&mpegInSeekFrame)>(f, "mpegInSeekFrame"),
          sym<decltype(&mpegInSeekSample64)>(f, "mpegInSeekSample64"),
          sym<decltype(&mpegInOpenTSFile)>(f, "mpegInOpenTSFile"),
          sym<decltype(&mpegInOpenTSStream)>(f, "mpegInOpenTSStream"),
          sym<decltype(&mpegInInitTS)>(f, "mpegInInitTS"),
          sym<decltype(&mpegInSeekFrameTS)>(f, "mpegInSeekFrameTS"),
          sym<decltype(&mpegInGetNextFrameTS)>(f, "mpegInGetNextFrameTS"),
          sym<decltype(&mpegInSeekSample64TS)>(f, "mpegInSeekSample64TS"),
          sym<decltype(&mpegInSeekSampleTS)>(f, "mpegInSeekSampleTS"),
          sym<decltype(&mpegInGetNextSampleTS)>(f, "mpegInGetNextSampleTS"),
          sym<decltype(&mpegInOpenSecondary)>(f, "mpegInOpenSecondary"),
          sym<decltype(&mpegInCloseSecondary)>(f, "mpegInCloseSecondary")};
}

std::string last_message() { return messages().empty() ? std::string() : messages().back(); }

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void append_bytes(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(data, 1, n, f), n);
  fclose(f);
}
int64_t le64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return int64_t(v);
}

std::vector<uint8_t> frame_bytes(const mpegInInfo* info) { return planar_frame_bytes(info); }

std::unique_ptr<mpegInInfo> new_record(const ReaderFolder& f, const std::string& path) {
  auto info = info_for(f, path);
  info->quick_open = 0;
  info->decode_flags = 1 | 4;
  info->output_fourcc = kYV12;
  return info;
}

// An ffmpeg-made TS (MPEG-2 video, Layer II audio).
std::string ffmpeg_ts(const ReaderFolder& f, const std::string& name, const std::string& seconds) {
  const std::string path = f.dir().file(name);
  EXPECT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=" + seconds, "-f",
                                  "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds,
                                  "-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "600k", "-c:a", "mp2",
                                  "-b:a", "128k", "-f", "mpegts", path})
                  .ok());
  return path;
}

void* mux_lookup(const char* name) {
  return std::string(name) == "err_printf" ? reinterpret_cast<void*>(&record_printf) : nullptr;
}

// The same kind of clip multiplexed by our own multiplexer from ffmpeg-made elementary streams.
std::string our_ts(const ReaderFolder& f, const std::string& name, const std::string& seconds) {
  const std::string m2v = f.dir().file(name + ".m2v"), mp2 = f.dir().file(name + ".mp2");
  EXPECT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=" + seconds, "-c:v",
                                  "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "600k", "-maxrate", "900k", "-bufsize", "1000k",
                                  "-f", "mpeg2video", m2v})
                  .ok());
  EXPECT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds,
                                  "-c:a", "mp2", "-b:a", "128k", "-f", "mp2", mp2})
                  .ok());
  const std::string out = f.dir().file(name);
  void* lib = dlopen((zandu_test::bin_dir() + "/zandumpgmux.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(lib, nullptr);
  if (!lib) return out;
  auto defaults = reinterpret_cast<decltype(&mpegOutMuxDefaults)>(dlsym(lib, "mpegOutMuxDefaults"));
  auto create = reinterpret_cast<decltype(&mpegOutMuxNew)>(dlsym(lib, "mpegOutMuxNew"));
  auto init = reinterpret_cast<decltype(&mpegOutMuxInitFile)>(dlsym(lib, "mpegOutMuxInitFile"));
  auto add = reinterpret_cast<decltype(&mpegOutMuxAddFile)>(dlsym(lib, "mpegOutMuxAddFile"));
  auto run = reinterpret_cast<decltype(&mpegOutMux)>(dlsym(lib, "mpegOutMux"));
  auto done = reinterpret_cast<decltype(&mpegOutMuxDone)>(dlsym(lib, "mpegOutMuxDone"));
  auto release = reinterpret_cast<decltype(&mpegOutMuxFree)>(dlsym(lib, "mpegOutMuxFree"));
  mpeg_m_settings s{};
  defaults(&s, MPGMUX_TYPE_TS);
  mpeg_mux* m = create(&mux_lookup, &s);
  EXPECT_NE(m, nullptr);
  if (m) {
    EXPECT_EQ(init(m, nullptr, out.c_str()), 0);
    stream_settings v{}, a{};
    v.flags = MPGMUX_STREAM_VIDEO;
    a.flags = MPGMUX_STREAM_AUDIO;
    messages().clear();
    EXPECT_EQ(add(m, &v, m2v.c_str(), 0), 0) << testing::PrintToString(messages());
    EXPECT_EQ(add(m, &a, mp2.c_str(), 0), 0);
    EXPECT_EQ(run(m), 0);
    EXPECT_EQ(done(m, 0), 0);
    release(m);
  }
  dlclose(lib);
  return out;
}

// What a reader of the whole file gives: every frame in order, every sample, and its index
// files (the recorder's index).
struct Reference {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int16_t> samples;
  uint32_t channels = 0;
  uint64_t sample_count = 0;
  std::vector<uint8_t> vdx, adx;
};

Reference reference_of(const ReaderFolder& f, const TsApi& api, const std::string& path) {
  Reference r;
  auto info = new_record(f, path);
  EXPECT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
  EXPECT_TRUE(info->has_video && info->has_audio);
  const std::string vdx = path + ".ref.vdx", adx = path + ".ref.adx";
  EXPECT_EQ(api.Save(info.get(), adx.c_str(), vdx.c_str()), 0) << last_message();
  for (uint32_t n = 0; n < info->video_frame_count; ++n) {
    EXPECT_EQ(api.SeekFrame(info.get(), int32_t(n)), 0) << n;
    r.frames.push_back(frame_bytes(info.get()));
  }
  r.channels = info->bytes_per_sample_frame / 2;
  r.sample_count = info->audio_sample_count;
  r.samples.resize(size_t(r.sample_count) * r.channels);
  EXPECT_EQ(api.SeekSample64(info.get(), r.samples.data(), 0, int32_t(r.sample_count)), int32_t(r.sample_count));
  f.api.CloseMPEG(info.get());
  r.vdx = file_bytes(vdx);
  r.adx = file_bytes(adx);
  return r;
}

// Appends a recording in pieces: the media bytes first, then the index entries whose pictures
// (and the pictures decoded around them) lie wholly in what was written. As files, or through
// two fifos whose read ends the reader is given.
class Recorder {
 public:
  // `slack_entries` and `slack_bytes`: how far behind the media the index stays.
  Recorder(const std::string& source, const Reference& ref, const std::string& media, bool fifos,
           size_t slack_entries = 15, int64_t slack_bytes = 32768)
      : media_(file_bytes(source)), ref_(ref), media_path_(media), fifos_(fifos), slack_entries_(slack_entries),
        slack_bytes_(slack_bytes) {
    vdx_path_ = media + ".vdx";
    adx_path_ = media + ".adx";
    video_entries_ = (ref.vdx.size() - 254) / 32;
    audio_entries_ = (ref.adx.size() - 208) / 20;
    if (fifos) {
      video_fifo_ = open_bufstream_fifo(1 << 20, 4096);
      audio_fifo_ = open_bufstream_fifo(1 << 20, 4096);
    }
  }
  ~Recorder() {
    if (video_fifo_) close_bufstream_fifo(video_fifo_);
    if (audio_fifo_) close_bufstream_fifo(audio_fifo_);
  }
  bufstream* video_stream() { return &video_fifo_->read_end; }
  bufstream* audio_stream() { return &audio_fifo_->read_end; }
  const std::string& vdx() const { return vdx_path_; }
  const std::string& adx() const { return adx_path_; }
  size_t video_entries() const { return video_entries_; }

  void audio_header() { send(1, ref_.adx.data(), 208, 0xF0400); }
  void video_header() { send(0, ref_.vdx.data(), 254, 0xF0100); }
  // Media up to `fraction` of the file.
  void media(double fraction) {
    media_bytes(fraction >= 1.0 ? media_.size() : size_t(double(media_.size()) * fraction) / 188 * 188);
  }
  void media_bytes(size_t upto) {
    if (upto > media_written_) append_bytes(media_path_, media_.data() + media_written_, upto - media_written_);
    media_written_ = std::max(upto, media_written_);
  }
  // Media up to `fraction` of the file, then the entries it holds.
  void piece(double fraction) {
    media(fraction);
    const size_t upto = media_written_;
    const bool all = upto == media_.size();
    const int64_t safe = int64_t(upto) - slack_bytes_;
    size_t v = video_sent_;
    auto video_safe = [&](size_t n) {
      const size_t last = std::min(video_entries_ - 1, n + slack_entries_);
      for (size_t m = 0; m <= last; ++m)
        if (le64(ref_.vdx, 254 + 32 * m) >= safe) return false;
      return true;
    };
    while (v < video_entries_ && (all || video_safe(v))) ++v;
    size_t a = audio_sent_;
    while (a < audio_entries_ && (all || le64(ref_.adx, 208 + 20 * a) < safe)) ++a;
    entries(v, a);
  }
  // Exactly `video` video and `audio` audio entries sent in all.
  void entries(size_t video, size_t audio) {
    if (video > video_sent_) send(0, ref_.vdx.data() + 254 + 32 * video_sent_, 32 * (video - video_sent_), 0xF0200);
    if (audio > audio_sent_) send(1, ref_.adx.data() + 208 + 20 * audio_sent_, 20 * (audio - audio_sent_), 0xF0800);
    video_sent_ = std::max(video, video_sent_);
    audio_sent_ = std::max(audio, audio_sent_);
  }

 private:
  void send(int k, const uint8_t* data, size_t n, uint32_t id) {
    if (!fifos_) {
      append_bytes(k == 0 ? vdx_path_ : adx_path_, data, n);
      return;
    }
    bufstream* w = &(k == 0 ? video_fifo_ : audio_fifo_)->write_end;
    ASSERT_EQ(w->copy_bytes(w, const_cast<uint8_t*>(data), uint32_t(n)), n);
    w->auxinfo(w, 0, id, nullptr, 0);
  }

  std::vector<uint8_t> media_;
  const Reference& ref_;
  std::string media_path_, vdx_path_, adx_path_;
  bool fifos_;
  size_t slack_entries_;
  int64_t slack_bytes_;
  fifo_bufstream* video_fifo_ = nullptr;
  fifo_bufstream* audio_fifo_ = nullptr;
  size_t video_entries_ = 0, audio_entries_ = 0;
  size_t video_sent_ = 0, audio_sent_ = 0, media_written_ = 0;
};

struct RecordingCase {
  const char* name;
  bool ours;    // our multiplexer's TS, else ffmpeg's
  bool fifos;   // the index through two fifos, else as files
  int32_t mode; // files: 0 read in place, 1 in memory
  size_t slack_entries = 15;  // the index stays this far behind the media
  int64_t slack_bytes = 32768;
};

}  // namespace

// The recorder test: stages as the index and the media arrive, then a writer thread appends the
// rest while the reader follows frame by frame; every frame read and every sample sought equals
// the reader of the whole file.
TEST(ReaderTsRecorder, FollowsAGrowingRecording) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const TsApi api = ts_api(f);
  ASSERT_TRUE(api.OpenTSFile && api.OpenTSStream && api.InitTS);
  const std::string ffmpeg_path = ffmpeg_ts(f, "ffmpeg.ts", "6");
  const std::string our_path = our_ts(f, "ours.ts", "6");
  const Reference refs[2] = {reference_of(f, api, ffmpeg_path), reference_of(f, api, our_path)};
  const RecordingCase cases[] = {
      {"ffmpeg TS, index files read in place", false, false, 0},
      {"ffmpeg TS, index through fifos", false, true, 0},
      {"our TS, index files in memory", true, false, 1},
      {"our TS, index through fifos", true, true, 0},
      {"ffmpeg TS, index files close behind the media", false, false, 1, 3, 0},
  };
  std::mt19937 rng(201);
  int run = 0;
  for (const RecordingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reference& ref = refs[c.ours ? 1 : 0];
    ASSERT_EQ(ref.frames.size(), 150u);  // 6 s at 25 frames a second
    const std::string media = f.dir().file("rec" + std::to_string(run++) + ".ts");
    Recorder rec(c.ours ? our_path : ffmpeg_path, ref, media, c.fifos, c.slack_entries, c.slack_bytes);
    auto info = new_record(f, media);
    if (c.fifos) {
      ASSERT_EQ(api.OpenTSStream(info.get(), rec.audio_stream(), rec.video_stream()), 0) << last_message();
    } else {
      ASSERT_EQ(api.OpenTSFile(info.get(), rec.adx().c_str(), rec.vdx().c_str(), c.mode), 0) << last_message();
    }
    int32_t got = 0;
    // The stages: no index yet, the audio header alone, both headers without media, media with
    // less than a second of frames, then ready.
    EXPECT_EQ(api.InitTS(info.get()), 12);
    EXPECT_EQ(api.GetNextSampleTS(info.get(), nullptr, 0, &got), 1);
    EXPECT_EQ(last_message(), "Audio index data not yet initialized");
    rec.audio_header();
    EXPECT_EQ(api.InitTS(info.get()), c.fifos ? 12 : 11);
    rec.video_header();
    EXPECT_EQ(api.InitTS(info.get()), 13);
    rec.media_bytes(188 * 2);  // the tables, no streams yet
    EXPECT_EQ(api.InitTS(info.get()), 13);
    rec.media_bytes(188 * 12);  // the first picture in part, no audio yet
    EXPECT_EQ(api.InitTS(info.get()), 13) << last_message();
    rec.media(0.25);
    rec.entries(3, 10);
    EXPECT_EQ(api.InitTS(info.get()), 11) << last_message();
    EXPECT_EQ(info->video_frame_count + reader_state(info.get())->empty_leading, 3u);
    EXPECT_EQ(api.SeekFrameTS(info.get(), 0), 1);
    EXPECT_EQ(last_message(), "Video index data not yet initialized");
    got = -1;
    EXPECT_EQ(api.SeekSample64TS(info.get(), nullptr, 0, 0, &got), 0) << last_message();  // audio is ready
    EXPECT_EQ(got, 0);
    rec.piece(0.5);
    ASSERT_EQ(api.InitTS(info.get()), 0) << last_message();
    EXPECT_EQ(api.InitTS(info.get()), 0);
    ASSERT_GT(info->video_frame_count, 25u);

    // The rest is written by another thread while this one follows.
    std::atomic<bool> finished{false};
    std::thread writer([&] {
      for (int k = 5; k <= 10; ++k) {
        rec.piece(k / 10.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
      finished.store(true, std::memory_order_release);
    });
    size_t next = 0, mismatches = 0;
    int32_t failure = 0;
    std::vector<int16_t> block(1152 * ref.channels);
    for (int idle = 0; idle < 20000;) {
      const bool done = finished.load(std::memory_order_acquire);
      if (next < info->video_frame_count && next < ref.frames.size()) {
        const int32_t rc = next == 0 ? api.SeekFrameTS(info.get(), 0) : api.GetNextFrameTS(info.get());
        if (rc != 0) {
          failure = rc;
          break;
        }
        mismatches += frame_bytes(info.get()) != ref.frames[next];
        if (next % 16 == 5) {
          // A sample seek inside what is known so far.
          const uint64_t known = info->audio_sample_count;
          const int64_t s = int64_t(std::uniform_int_distribution<uint64_t>(0, known * 3 / 4)(rng));
          got = 0;
          if (api.SeekSample64TS(info.get(), block.data(), s, 1152, &got) != 0 || got != 1152 ||
              !std::equal(block.begin(), block.end(), ref.samples.begin() + s * ref.channels)) {
            ++mismatches;
          }
        }
        ++next;
        continue;
      }
      if (api.SeekFrameTS(info.get(), -1) != 0 || api.SeekSample64TS(info.get(), nullptr, -1, 0, nullptr) != 0) {
        failure = -1;
        break;
      }
      if (done && next >= info->video_frame_count) break;
      ++idle;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    ASSERT_EQ(failure, 0) << "at frame " << next << ": " << last_message();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(next, ref.frames.size());
    EXPECT_EQ(info->video_frame_count, ref.frames.size());
    EXPECT_EQ(info->audio_sample_count, ref.sample_count);
    // Seeks anywhere in the finished recording equal sequential reading.
    std::uniform_int_distribution<int32_t> pick(0, int32_t(ref.frames.size()) - 1);
    for (int k = 0; k < 8; ++k) {
      const int32_t n = k == 0 ? int32_t(ref.frames.size()) - 1 : pick(rng);
      ASSERT_EQ(api.SeekFrameTS(info.get(), n), 0) << n << ": " << last_message();
      EXPECT_EQ(frame_bytes(info.get()), ref.frames[size_t(n)]) << "frame " << n;
    }
    for (int k = 0; k < 4; ++k) {
      const int64_t s = int64_t(std::uniform_int_distribution<uint64_t>(0, ref.sample_count - 2304)(rng));
      ASSERT_EQ(api.SeekSample64TS(info.get(), block.data(), s, 1152, &got), 0) << last_message();
      EXPECT_EQ(got, 1152);
      EXPECT_TRUE(std::equal(block.begin(), block.end(), ref.samples.begin() + s * ref.channels)) << "sample " << s;
      ASSERT_EQ(api.GetNextSampleTS(info.get(), block.data(), 1152, &got), 0) << last_message();
      EXPECT_TRUE(std::equal(block.begin(), block.end(), ref.samples.begin() + (s + 1152) * ref.channels));
    }
    f.api.CloseMPEG(info.get());
  }
}

namespace {

// A whole ffmpeg-made recording on disk with its index files written by the test: the header
// and the first `video` and `audio` entries.
struct Recording {
  std::string media, vdx, adx;
  size_t leading = 0;  // empty video entries before the first frame
};

size_t leading_empty(const Reference& ref) {
  size_t n = 0;
  while (254 + 32 * (n + 1) <= ref.vdx.size() && ref.vdx[254 + 32 * n + 9] == 255) ++n;
  return n;
}

// Rewrites the file in place (a reader holding it open sees the new bytes).
void write_index(const std::string& path, const std::vector<uint8_t>& bytes, size_t header, size_t entry,
                 size_t entries) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const size_t n = header + entry * entries;
  ASSERT_EQ(fwrite(bytes.data(), 1, n, f), n);
  fclose(f);
}

}  // namespace

// The 75 % rule and the one-second stage, in both entry modes: with 100 frames known, frame 75
// reads no more index and 76 does; -1 only reads; the next-frame and sample calls follow the
// same threshold; 25 frames at 25 per second stay at stage 4 and the 26th makes the reader ready.
TEST(ReaderTsInput, ThreeQuartersRuleAndTheOneSecondStage) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const TsApi api = ts_api(f);
  const std::string path = ffmpeg_ts(f, "rule.ts", "6");
  const Reference ref = reference_of(f, api, path);
  ASSERT_EQ(ref.frames.size(), 150u);
  const size_t lead = leading_empty(ref);
  const size_t audio_entries = (ref.adx.size() - 208) / 20;
  const std::string vdx = path + ".vdx", adx = path + ".adx";
  for (int32_t mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode ? "in memory" : "read in place");
    write_index(vdx, ref.vdx, 254, 32, lead + 25);
    write_index(adx, ref.adx, 208, 20, 100);
    auto info = new_record(f, path);
    ASSERT_EQ(api.OpenTSFile(info.get(), adx.c_str(), vdx.c_str(), mode), 0) << last_message();
    EXPECT_EQ(api.InitTS(info.get()), 11) << last_message();
    EXPECT_EQ(info->video_frame_count, 25u);
    write_index(vdx, ref.vdx, 254, 32, lead + 26);
    ASSERT_EQ(api.InitTS(info.get()), 0) << last_message();
    EXPECT_EQ(info->video_frame_count, 26u);
    // 100 frames known, the rest written behind the reader's back.
    write_index(vdx, ref.vdx, 254, 32, lead + 100);
    ASSERT_EQ(api.SeekFrameTS(info.get(), -1), 0);
    EXPECT_EQ(info->video_frame_count, 100u);
    write_index(vdx, ref.vdx, 254, 32, lead + 150);
    ASSERT_EQ(api.SeekFrameTS(info.get(), 75), 0) << last_message();
    EXPECT_EQ(frame_bytes(info.get()), ref.frames[75]);
    EXPECT_EQ(info->video_frame_count, 100u);
    ASSERT_EQ(api.GetNextFrameTS(info.get()), 0);  // from frame 75: no more index
    EXPECT_EQ(info->video_frame_count, 100u);
    ASSERT_EQ(api.GetNextFrameTS(info.get()), 0);  // from frame 76
    EXPECT_EQ(info->video_frame_count, 150u);
    EXPECT_EQ(frame_bytes(info.get()), ref.frames[77]);
    ASSERT_EQ(api.SeekFrameTS(info.get(), 149), 0) << last_message();
    EXPECT_EQ(frame_bytes(info.get()), ref.frames[149]);
    EXPECT_EQ(api.GetNextFrameTS(info.get()), 2);

    // Samples: 100 audio frames known.
    const uint64_t known = info->audio_sample_count;
    ASSERT_EQ(known, 100u * info->samples_per_audio_frame);
    write_index(adx, ref.adx, 208, 20, audio_entries);
    std::vector<int16_t> block(1152 * ref.channels);
    int32_t got = 0;
    const int64_t at = int64_t(known * 3 / 4);
    ASSERT_EQ(api.SeekSample64TS(info.get(), block.data(), at, 1152, &got), 0) << last_message();
    EXPECT_EQ(got, 1152);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), ref.samples.begin() + at * ref.channels));
    EXPECT_EQ(info->audio_sample_count, known);
    ASSERT_EQ(api.SeekSample64TS(info.get(), nullptr, at + 1, 0, &got), 0) << last_message();
    EXPECT_EQ(info->audio_sample_count, ref.sample_count);
    // At and past the end: 2 without a message; the 32-bit form and the next samples agree.
    messages().clear();
    EXPECT_EQ(api.SeekSample64TS(info.get(), block.data(), int64_t(ref.sample_count), 1152, &got), 2);
    EXPECT_TRUE(messages().empty());
    const uint32_t last = uint32_t(ref.sample_count - 1152);
    ASSERT_EQ(api.SeekSampleTS(info.get(), block.data(), last, 1152, &got), 0) << last_message();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), ref.samples.begin() + int64_t(last) * ref.channels));
    EXPECT_EQ(api.GetNextSampleTS(info.get(), block.data(), 1152, &got), 2);
    EXPECT_EQ(api.SeekSample64TS(info.get(), block.data(), 0, 1152, nullptr), 1);
    EXPECT_EQ(last_message(), "Invalid numReturned parameter");
    EXPECT_EQ(api.GetNextSampleTS(info.get(), block.data(), 1152, nullptr), 1);
    f.api.CloseMPEG(info.get());
  }
  // The UTF-16 names open the same index.
  auto open_w = sym<decltype(&mpegInOpenTSFileW)>(f, "mpegInOpenTSFileW");
  ASSERT_NE(open_w, nullptr);
  auto info = new_record(f, path);
  const std::u16string wv(vdx.begin(), vdx.end()), wa(adx.begin(), adx.end());
  ASSERT_EQ(open_w(info.get(), wa.c_str(), wv.c_str(), 1), 0) << last_message();
  ASSERT_EQ(api.InitTS(info.get()), 0) << last_message();
  EXPECT_EQ(info->video_frame_count, 150u);
  EXPECT_EQ(info->audio_sample_count, ref.sample_count);
  ASSERT_EQ(api.SeekFrameTS(info.get(), 42), 0) << last_message();
  EXPECT_EQ(frame_bytes(info.get()), ref.frames[42]);
  f.api.CloseMPEG(info.get());
}

// The index arrival handlers and the stream opens: a stream alone leaves the other kind absent,
// 3.5 entries' worth of bytes store 3 and leave 16 bytes, and closing gives the caller's streams
// their own handler and context back.
TEST(ReaderTsInput, ArrivalStreamsAndTheirRestoration) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const TsApi api = ts_api(f);
  const std::string path = ffmpeg_ts(f, "arrive.ts", "2");
  const Reference ref = reference_of(f, api, path);
  {
    auto info = new_record(f, path);
    EXPECT_EQ(api.OpenTSStream(info.get(), nullptr, nullptr), 1);
    EXPECT_EQ(last_message(), "Invalid parameters");
    EXPECT_EQ(api.OpenTSFile(info.get(), "", nullptr, 0), 1);
    EXPECT_EQ(last_message(), "Invalid parameters");
    EXPECT_EQ(api.InitTS(info.get()), 1);  // not opened for a recording
  }
  fifo_bufstream* fifo = open_bufstream_fifo(1 << 16, 1024);
  ASSERT_NE(fifo, nullptr);
  bufstream* read_end = &fifo->read_end;
  bufstream* w = &fifo->write_end;
  const auto own_handler = read_end->auxinfo;
  int marker = 0;
  read_end->aux_context = &marker;
  auto info = new_record(f, path);
  ASSERT_EQ(api.OpenTSStream(info.get(), nullptr, read_end), 0) << last_message();
  EXPECT_EQ(info->has_audio, 0);
  EXPECT_EQ(info->has_video, 1);
  EXPECT_EQ(api.InitTS(info.get()), 12);  // no header yet
  ASSERT_EQ(w->copy_bytes(w, const_cast<uint8_t*>(ref.vdx.data()), 200), 200u);
  w->auxinfo(w, 0, 0xF0100, nullptr, 0);  // a header in part is not taken
  EXPECT_EQ(api.InitTS(info.get()), 12);
  ASSERT_EQ(w->copy_bytes(w, const_cast<uint8_t*>(ref.vdx.data()) + 200, 54), 54u);
  w->auxinfo(w, 0, 0xF0800, nullptr, 0);  // an audio arrival on the video stream is ignored
  EXPECT_EQ(read_end->bytes_available(read_end), 254u);
  w->auxinfo(w, 0, 0xF0100, nullptr, 0);
  EXPECT_EQ(read_end->bytes_available(read_end), 0u);
  const size_t lead = leading_empty(ref);
  ASSERT_EQ(w->copy_bytes(w, const_cast<uint8_t*>(ref.vdx.data()) + 254, 112), 112u);
  w->auxinfo(w, 0, 0xF0200, nullptr, 0);
  EXPECT_EQ(read_end->bytes_available(read_end), 16u);
  EXPECT_EQ(reader_state(info.get())->ts_input->arrivals[0].published, 3);
  EXPECT_EQ(api.InitTS(info.get()), 11) << last_message();
  // The rest of the entries: ready, and the frames are the whole file's.
  const size_t rest = ref.vdx.size() - 254 - 112;
  ASSERT_EQ(w->copy_bytes(w, const_cast<uint8_t*>(ref.vdx.data()) + 254 + 112, uint32_t(rest)), rest);
  w->auxinfo(w, 0, 0xF0200, nullptr, 0);
  ASSERT_EQ(api.InitTS(info.get()), 0) << last_message();
  EXPECT_EQ(info->video_frame_count + lead, (ref.vdx.size() - 254) / 32);
  for (int32_t n : {0, 7, 30, int32_t(ref.frames.size()) - 1}) {
    ASSERT_EQ(api.SeekFrameTS(info.get(), n), 0) << last_message();
    EXPECT_EQ(frame_bytes(info.get()), ref.frames[size_t(n)]) << n;
  }
  f.api.CloseMPEG(info.get());
  EXPECT_EQ(read_end->auxinfo, own_handler);
  EXPECT_EQ(read_end->aux_context, &marker);
  EXPECT_EQ(w->auxinfo(w, 0, 0xF0200, nullptr, 0), 0);  // reaches the fifo's own handler
  close_bufstream_fifo(fifo);
}

// Bad input gives the reader's messages and never a crash or hang: headers naming another PID
// or with a wrong signature, a sequence header that is not one, missing and short index files,
// an index reaching past a truncated media file.
TEST(ReaderTsInput, BadInput) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const TsApi api = ts_api(f);
  const std::string path = ffmpeg_ts(f, "bad.ts", "2");
  const Reference ref = reference_of(f, api, path);
  struct Case {
    const char* name;
    size_t at;            // byte of the video (v) or audio (a) header to change, or none
    bool video;
    uint8_t value;
    int32_t result;
    const char* message;
  };
  const Case cases[] = {
      {"video header naming another PID", 17, true, 0x1F, 1, "Invalid video index header information"},
      {"audio header naming another PID", 21, false, 0x1F, 1, "Invalid audio index header information"},
      {"video signature", 0, true, 'X', 1, "Invalid video index header information"},
      {"audio header size", 4, false, 0x10, 1, "Invalid audio index header information"},
      {"sequence extension for the header", 107, true, 0xB5, 1, "Invalid video index sequence header"},
      {"another stream type", 8, true, 1, 1, "Program stream mismatch between audio and video index files"},
  };
  const std::string vdx = path + ".vdx", adx = path + ".adx";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> v = ref.vdx, a = ref.adx;
    (c.video ? v : a)[c.at] = c.value;
    write_index(vdx, v, 254, 32, (v.size() - 254) / 32);
    write_index(adx, a, 208, 20, (a.size() - 208) / 20);
    auto info = new_record(f, path);
    ASSERT_EQ(api.OpenTSFile(info.get(), adx.c_str(), vdx.c_str(), 1), 0);
    EXPECT_EQ(api.InitTS(info.get()), c.result);
    EXPECT_EQ(last_message(), c.message);
    EXPECT_EQ(api.SeekFrameTS(info.get(), 0), 1);
    f.api.CloseMPEG(info.get());
  }
  {
    SCOPED_TRACE("missing and short index files");
    std::remove(vdx.c_str());
    std::remove(adx.c_str());
    auto info = new_record(f, path);
    ASSERT_EQ(api.OpenTSFile(info.get(), adx.c_str(), vdx.c_str(), 0), 0);
    EXPECT_EQ(api.InitTS(info.get()), 12);
    EXPECT_EQ(api.InitTS(info.get()), 12);
    write_index(adx, ref.adx, 100, 0, 0);  // shorter than its header
    EXPECT_EQ(api.InitTS(info.get()), 12);
    write_index(adx, ref.adx, 208, 20, 5);
    EXPECT_EQ(api.InitTS(info.get()), 11);
    std::vector<uint8_t> v = ref.vdx;
    write_index(vdx, v, 254 + 7, 0, 0);  // a header and part of an entry
    EXPECT_EQ(api.InitTS(info.get()), 11) << last_message();
    EXPECT_EQ(info->video_frame_count, 0u);
    write_index(vdx, ref.vdx, 254, 32, (ref.vdx.size() - 254) / 32);
    EXPECT_EQ(api.InitTS(info.get()), 0) << last_message();
    f.api.CloseMPEG(info.get());
  }
  {
    SCOPED_TRACE("index past a truncated media file");
    const std::string cut = f.dir().file("cut.ts");
    std::vector<uint8_t> media = file_bytes(path);
    media.resize(media.size() / 3 / 188 * 188);
    std::remove(cut.c_str());
    append_bytes(cut, media.data(), media.size());
    write_index(cut + ".vdx", ref.vdx, 254, 32, (ref.vdx.size() - 254) / 32);
    write_index(cut + ".adx", ref.adx, 208, 20, (ref.adx.size() - 208) / 20);
    auto info = new_record(f, cut);
    ASSERT_EQ(api.OpenTSFile(info.get(), (cut + ".adx").c_str(), (cut + ".vdx").c_str(), 0), 0);
    ASSERT_EQ(api.InitTS(info.get()), 0) << last_message();
    for (int32_t n : {int32_t(ref.frames.size()) - 1, 10, int32_t(ref.frames.size()) / 2}) {
      const int32_t rc = api.SeekFrameTS(info.get(), n);
      EXPECT_TRUE(rc == 0 || rc == 1) << n << ": " << rc;
      if (rc == 0 && n == 10) { EXPECT_EQ(frame_bytes(info.get()), ref.frames[10]); }
    }
    std::vector<int16_t> block(1152 * ref.channels);
    int32_t got = 0;
    const int32_t rc = api.SeekSample64TS(info.get(), block.data(), int64_t(ref.sample_count) - 1152, 1152, &got);
    EXPECT_TRUE(rc == 0 || rc == 1) << rc;
    f.api.CloseMPEG(info.get());
  }
}

// Audio frames of a secondary input whose times jump by more than a second end the read with
// the reader's message; the source reads across the jump.
TEST(ReaderTsInput, SecondaryInputRefusesAnAudioTimeJump) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const TsApi api = ts_api(f);
  const std::string path = f.dir().file("ajump.ts");
  // The audio from one second on is timed 20 seconds later.
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000:duration=2", "-af",
                                  "asetpts=if(gte(T\\,1)\\,PTS+20/TB\\,PTS)", "-c:v", "mpeg2video", "-c:a", "mp2",
                                  "-f", "mpegts", path})
                  .ok());
  auto source = new_record(f, path);
  ASSERT_EQ(f.api.OpenMPEG(source.get()), 0) << last_message();
  auto second = std::make_unique<mpegInInfo>();
  f.api.InfoInit(second.get());
  second->err_printf = &record_printf;
  second->output_fourcc = kYV12;
  ASSERT_EQ(api.OpenSecondary(second.get(), source.get()), 0) << last_message();
  auto next_sample = sym<decltype(&mpegInGetNextSample)>(f, "mpegInGetNextSample");
  std::vector<int16_t> block(1152 * 2);
  // 1.9 seconds from the start, across the jump.
  auto read_across = [&](mpegInInfo* info) {
    if (api.SeekSample64(info, block.data(), 0, 1152) != 1152) return false;
    for (int n = 0; n < 78; ++n)
      if (next_sample(info, block.data(), 1152) != 1152) return false;
    return true;
  };
  messages().clear();
  EXPECT_TRUE(read_across(source.get())) << last_message();
  EXPECT_FALSE(read_across(second.get()));
  EXPECT_NE(std::find(messages().begin(), messages().end(), "Discontinuous audio timecode, must use index mode"),
            messages().end());
  api.CloseSecondary(second.get());
  f.api.CloseMPEG(source.get());
}

// A secondary input decodes the same frames and samples as its source and leaves it working.
TEST(ReaderTsInput, SecondaryInputDecodesLikeItsSource) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const TsApi api = ts_api(f);
  ASSERT_TRUE(api.OpenSecondary && api.CloseSecondary);
  const std::string path = ffmpeg_ts(f, "second.ts", "3");
  const Reference ref = reference_of(f, api, path);
  for (int32_t index_mode = 0; index_mode < 2; ++index_mode) {
    SCOPED_TRACE(index_mode ? "source from index files" : "source fully opened");
    auto source = new_record(f, path);
    if (index_mode) {
      const std::string vdx = path + ".vdx", adx = path + ".adx";
      write_index(vdx, ref.vdx, 254, 32, (ref.vdx.size() - 254) / 32);
      write_index(adx, ref.adx, 208, 20, (ref.adx.size() - 208) / 20);
      auto open_idx = sym<decltype(&mpegInOpenMPEGIdx)>(f, "mpegInOpenMPEGIdx");
      ASSERT_EQ(open_idx(source.get(), adx.c_str(), vdx.c_str(), 0), 0) << last_message();
    } else {
      ASSERT_EQ(f.api.OpenMPEG(source.get()), 0) << last_message();
    }
    auto second = std::make_unique<mpegInInfo>();
    f.api.InfoInit(second.get());
    second->err_printf = &record_printf;
    second->output_fourcc = kYV12;
    EXPECT_EQ(api.OpenSecondary(nullptr, source.get()), 1);
    EXPECT_EQ(api.OpenSecondary(second.get(), nullptr), 1);
    ASSERT_EQ(api.OpenSecondary(second.get(), source.get()), 0) << last_message();
    EXPECT_EQ(second->video_frame_count, source->video_frame_count);
    EXPECT_EQ(second->audio_sample_count, source->audio_sample_count);
    EXPECT_NE(second->state, source->state);
    std::mt19937 rng(110);
    std::uniform_int_distribution<int32_t> pick(0, int32_t(ref.frames.size()) - 1);
    for (int k = 0; k < 8; ++k) {
      const int32_t n = k == 0 ? int32_t(ref.frames.size()) - 1 : pick(rng);
      ASSERT_EQ(api.SeekFrame(second.get(), n), 0) << n << ": " << last_message();
      EXPECT_EQ(frame_bytes(second.get()), ref.frames[size_t(n)]) << n;
      ASSERT_EQ(api.SeekFrame(source.get(), (n + 5) % int32_t(ref.frames.size())), 0);
      EXPECT_EQ(frame_bytes(source.get()), ref.frames[size_t((n + 5) % int32_t(ref.frames.size()))]);
    }
    std::vector<int16_t> block(1152 * ref.channels);
    for (int64_t s : {int64_t(0), int64_t(ref.sample_count / 2), int64_t(ref.sample_count) - 1152}) {
      ASSERT_EQ(api.SeekSample64(second.get(), block.data(), s, 1152), 1152) << last_message();
      EXPECT_TRUE(std::equal(block.begin(), block.end(), ref.samples.begin() + s * ref.channels)) << s;
    }
    api.CloseSecondary(second.get());
    EXPECT_EQ(second->state, nullptr);
    EXPECT_EQ(second->is_open, 0u);
    ASSERT_EQ(api.SeekFrame(source.get(), 3), 0);
    EXPECT_EQ(frame_bytes(source.get()), ref.frames[3]);
    f.api.CloseMPEG(source.get());
  }
}

namespace {

// The split reader's input through the caller's callbacks: the media file, read as it grows.
struct SplitSource {
  int fd = -1;
  int64_t at = 0;
};
SplitSource g_split;

int32_t split_source_seek(void*, uint32_t low, uint32_t high) {
  g_split.at = int64_t(uint64_t(high) << 32 | low);
  return 0;
}
int32_t split_source_read(void*, uint8_t* buffer, uint32_t count) {
  const ssize_t n = pread(g_split.fd, buffer, count, g_split.at);
  if (n <= 0) return 0;
  g_split.at += n;
  return int32_t(n);
}

struct SplitTsApi {
  decltype(&mpegSplitOpenFile) Open;
  decltype(&mpegSplitSeekTime) SeekTime;
  decltype(&mpegSplitSeekByte) SeekByte;
  decltype(&mpegSplitClose) Close;
  decltype(&mpegSplitOpenFileTSFile) OpenTSFile;
  decltype(&mpegSplitOpenFileTSFileW) OpenTSFileW;
  decltype(&mpegSplitOpenFileTSStream) OpenTSStream;
  decltype(&mpegSplitInitTS) InitTS;
  decltype(&mpegSplitSeekTimeTS) SeekTimeTS;
  decltype(&mpegSplitSeekByteTS) SeekByteTS;
};

SplitTsApi split_ts_api(const ReaderFolder& f) {
  return {sym<decltype(&mpegSplitOpenFile)>(f, "mpegSplitOpenFile"),
          sym<decltype(&mpegSplitSeekTime)>(f, "mpegSplitSeekTime"),
          sym<decltype(&mpegSplitSeekByte)>(f, "mpegSplitSeekByte"),
          sym<decltype(&mpegSplitClose)>(f, "mpegSplitClose"),
          sym<decltype(&mpegSplitOpenFileTSFile)>(f, "mpegSplitOpenFileTSFile"),
          sym<decltype(&mpegSplitOpenFileTSFileW)>(f, "mpegSplitOpenFileTSFileW"),
          sym<decltype(&mpegSplitOpenFileTSStream)>(f, "mpegSplitOpenFileTSStream"),
          sym<decltype(&mpegSplitInitTS)>(f, "mpegSplitInitTS"),
          sym<decltype(&mpegSplitSeekTimeTS)>(f, "mpegSplitSeekTimeTS"),
          sym<decltype(&mpegSplitSeekByteTS)>(f, "mpegSplitSeekByteTS")};
}

// A split record over `path` (the name kept so the reader sees the file grow).
std::unique_ptr<mpegInInfo> split_record(const ReaderFolder& f, const std::string& path) {
  auto info = info_for(f, path);
  info->quick_open = 0;
  info->split_seek = &split_source_seek;
  info->split_read = &split_source_read;
  info->read_buffer_size = 65536;
  struct stat st {};
  info->file_size = stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
  return info;
}

// A frame's or audio frame's answer of a time seek.
struct SplitAnswer {
  int32_t rc;
  int64_t time, pos, access_time, access_pos, byte_time;
  bool operator==(const SplitAnswer&) const = default;
};

using SeekTimeFn = decltype(&mpegSplitSeekTime);
using SeekByteFn = decltype(&mpegSplitSeekByte);
SplitAnswer split_answer(SeekTimeFn seek_time, SeekByteFn seek_byte, mpegInInfo* info, int64_t t, int32_t audio) {
  SplitAnswer a{};
  a.rc = seek_time(info, t, &a.time, &a.pos, &a.access_time, &a.access_pos, 3, audio);
  if (a.rc == 0) a.rc = seek_byte(info, a.pos, &a.byte_time, 3, audio);
  return a;
}

std::string split_answer_text(const SplitAnswer& a) {
  return std::to_string(a.rc) + " " + std::to_string(a.time) + "@" + std::to_string(a.pos) + " ap " +
         std::to_string(a.access_time) + "@" + std::to_string(a.access_pos) + " byte " + std::to_string(a.byte_time);
}

constexpr int64_t kFrameTicks = 1080000;  // 25 frames a second at 27 MHz

}  // namespace

// A split reader following a recording through its index answers every time and byte seek as
// the split reader of the finished file does, whose frame positions are ffprobe's.
TEST(ReaderSplitTsRecorder, FollowsARecordingLikeTheFinishedFile) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const TsApi api = ts_api(f);
  const SplitTsApi split = split_ts_api(f);
  ASSERT_TRUE(split.OpenTSFile && split.OpenTSStream && split.InitTS && split.SeekTimeTS && split.SeekByteTS);
  const std::string path = ffmpeg_ts(f, "split.ts", "6");
  const Reference ref = reference_of(f, api, path);
  ASSERT_EQ(ref.frames.size(), 150u);

  // The finished file's answers, and ffprobe's packets for the video.
  std::vector<SplitAnswer> video_ref, audio_ref;
  {
    g_split.fd = open(path.c_str(), O_RDONLY);
    auto info = split_record(f, path);
    ASSERT_EQ(split.Open(info.get(), 3), 0) << last_message();
    for (int64_t n = 0; n < 150; ++n) {
      video_ref.push_back(split_answer(split.SeekTime, split.SeekByte, info.get(), n * kFrameTicks, 0));
      audio_ref.push_back(split_answer(split.SeekTime, split.SeekByte, info.get(), n * kFrameTicks, 1));
    }
    split.Close(info.get());
    close(g_split.fd);
  }
  std::vector<int64_t> pts, positions;
  for (const auto& p : zandu_test::probe_packets(path, "v:0")) {
    pts.push_back(std::stoll(p.at("pts")));
    positions.push_back(std::stoll(p.at("pos")));
  }
  ASSERT_EQ(pts.size(), 150u);
  const int64_t first_pts = *std::min_element(pts.begin(), pts.end());
  for (size_t n = 0; n < 150; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(video_ref[n].rc, 0);
    const size_t k = size_t(std::find(positions.begin(), positions.end(), video_ref[n].pos) - positions.begin());
    ASSERT_LT(k, positions.size());
    EXPECT_EQ((pts[k] - first_pts) * 300, video_ref[n].time);
    EXPECT_EQ(video_ref[n].byte_time, video_ref[n].time);
  }

  const RecordingCase cases[] = {
      {"index files in memory", false, false, 1},
      {"index files read in place", false, false, 0},
      {"index through fifos", false, true, 0},
  };
  int run = 0;
  for (const RecordingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string media = f.dir().file("split_rec" + std::to_string(run++) + ".ts");
    Recorder rec(path, ref, media, c.fifos, c.slack_entries, c.slack_bytes);
    rec.media_bytes(188);
    g_split.fd = open(media.c_str(), O_RDONLY);
    ASSERT_GE(g_split.fd, 0);
    auto info = split_record(f, media);
    const auto saved_auxinfo = c.fifos ? rec.video_stream()->auxinfo : nullptr;
    const auto saved_context = c.fifos ? rec.video_stream()->aux_context : nullptr;
    if (c.fifos) {
      ASSERT_EQ(split.OpenTSStream(info.get(), 3, rec.audio_stream(), rec.video_stream()), 0) << last_message();
    } else {
      ASSERT_EQ(split.OpenTSFile(info.get(), 3, rec.adx().c_str(), rec.vdx().c_str(), c.mode), 0) << last_message();
    }
    SplitAnswer a{};
    EXPECT_EQ(split.InitTS(info.get()), 12);
    EXPECT_EQ(split.SeekTimeTS(info.get(), 0, &a.time, &a.pos, &a.access_time, &a.access_pos, 3, 0), 1);
    EXPECT_EQ(last_message(), "Video index data not yet initialized");
    EXPECT_EQ(split.SeekByteTS(info.get(), 0, &a.time, 3, 1), 1);
    EXPECT_EQ(last_message(), "Audio index data not yet initialized");
    rec.audio_header();
    EXPECT_EQ(split.InitTS(info.get()), c.fifos ? 12 : 11);
    rec.video_header();
    EXPECT_EQ(split.InitTS(info.get()), 13);
    rec.media(0.25);
    rec.entries(3, 10);
    EXPECT_EQ(split.InitTS(info.get()), 11) << last_message();
    rec.piece(0.5);
    ASSERT_EQ(split.InitTS(info.get()), 0) << last_message();
    EXPECT_TRUE(reader_state(info.get())->video_decoder == nullptr);

    // The rest is written by another thread while this one seeks into what is known.
    std::atomic<bool> finished{false};
    std::thread writer([&] {
      for (int k = 5; k <= 10; ++k) {
        rec.piece(k / 10.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
      finished.store(true, std::memory_order_release);
    });
    size_t mismatches = 0, asked = 0;
    std::string first_mismatch;
    for (int idle = 0; idle < 20000; ++idle) {
      const bool done = finished.load(std::memory_order_acquire);
      // Frames well inside what is indexed: their access points and neighbours are known.
      const int64_t known = int64_t(info->video_frame_count) - 20;
      for (int64_t n = int64_t(asked); n < known && n < 150; ++n, ++asked) {
        const SplitAnswer got = split_answer(split.SeekTimeTS, split.SeekByteTS, info.get(), n * kFrameTicks, 0);
        if (!(got == video_ref[size_t(n)]) && mismatches++ == 0) {
          first_mismatch = std::to_string(n) + ": " + split_answer_text(got) + " vs " + split_answer_text(video_ref[size_t(n)]);
        }
      }
      if (done && asked >= 130) break;
      if (split.SeekByteTS(info.get(), 0, &a.time, 3, 0) != 0) break;  // reads more index
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    EXPECT_EQ(mismatches, 0u) << first_mismatch;
    EXPECT_GE(asked, 130u);
    // The finished recording: every frame and audio position as the finished file's reader.
    for (int64_t n = 0; n < 150; ++n) {
      SCOPED_TRACE(n);
      const SplitAnswer v = split_answer(split.SeekTimeTS, split.SeekByteTS, info.get(), n * kFrameTicks, 0);
      EXPECT_EQ(v, video_ref[size_t(n)]) << split_answer_text(v) << " vs " << split_answer_text(video_ref[size_t(n)]);
      const SplitAnswer s = split_answer(split.SeekTimeTS, split.SeekByteTS, info.get(), n * kFrameTicks, 1);
      EXPECT_EQ(s, audio_ref[size_t(n)]) << split_answer_text(s) << " vs " << split_answer_text(audio_ref[size_t(n)]);
    }
    // An audio time past the known samples.
    EXPECT_EQ(split.SeekTimeTS(info.get(), 27000000LL * 60, &a.time, &a.pos, &a.access_time, &a.access_pos, 3, 1), 2);
    split.Close(info.get());
    if (c.fifos) {
      EXPECT_EQ(rec.video_stream()->auxinfo, saved_auxinfo);
      EXPECT_EQ(rec.video_stream()->aux_context, saved_context);
    }
    close(g_split.fd);
  }
}

// The split TS opens' refusals and messages.
TEST(ReaderSplitTs, BadInput) {
  ReaderFolder f({"mpgdmux"});
  ASSERT_TRUE(f.loaded());
  const SplitTsApi split = split_ts_api(f);
  const std::string path = f.dir().file("none.ts");
  {
    auto info = split_record(f, path);
    info->split_read = nullptr;
    EXPECT_EQ(split.OpenTSFile(info.get(), 0, "a.adx", "v.vdx", 1), 1);
    EXPECT_EQ(last_message(), "Invalid seek or read callback");
  }
  {
    auto info = split_record(f, path);
    EXPECT_EQ(split.OpenTSFile(info.get(), 0, "", nullptr, 1), 1);
    EXPECT_EQ(last_message(), "Invalid parameters");
    EXPECT_EQ(split.OpenTSStream(info.get(), 0, nullptr, nullptr), 1);
    EXPECT_EQ(last_message(), "Invalid parameters");
    const char16_t empty[] = {0};
    EXPECT_EQ(split.OpenTSFileW(info.get(), 0, empty, nullptr, 0), 1);
    EXPECT_EQ(last_message(), "Invalid parameters");
  }
  {
    // Missing index files: the stages wait; a plain reader's init is refused.
    auto info = split_record(f, path);
    const std::u16string adx = u"missing.adx", vdx = u"missing.vdx";
    ASSERT_EQ(split.OpenTSFileW(info.get(), 0, adx.c_str(), vdx.c_str(), 0), 0) << last_message();
    EXPECT_EQ(split.InitTS(info.get()), 12);
    EXPECT_EQ(split.OpenTSFile(info.get(), 0, "a.adx", nullptr, 0), 1);
    EXPECT_EQ(last_message(), "An MPEG file is already open");
    split.Close(info.get());
  }
  {
    auto info = split_record(f, path);
    EXPECT_EQ(split.InitTS(info.get()), 1);
  }
}

// The split TS forms' stages and index reads: 25 frames at 25 per second stay at 11 and the
// 26th makes the reader ready, audio with no samples yet included; a time seek truncates its
// frame and reads more only past three quarters of the known frames; an audio time past the
// known samples gives 2; a byte seek always reads more first.
TEST(ReaderSplitTs, StagesAndTheThreeQuartersRule) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec", "mpgadec"});
  ASSERT_TRUE(f.loaded());
  const TsApi api = ts_api(f);
  const SplitTsApi split = split_ts_api(f);
  const std::string path = ffmpeg_ts(f, "split_rule.ts", "6");
  const Reference ref = reference_of(f, api, path);
  ASSERT_EQ(ref.frames.size(), 150u);
  const size_t lead = leading_empty(ref);
  const size_t audio_entries = (ref.adx.size() - 208) / 20;
  const std::string vdx = path + ".vdx", adx = path + ".adx";
  g_split.fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(g_split.fd, 0);
  for (int32_t mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode ? "in memory" : "read in place");
    write_index(vdx, ref.vdx, 254, 32, lead + 25);
    write_index(adx, ref.adx, 208, 20, 0);
    auto info = split_record(f, path);
    const std::u16string wv(vdx.begin(), vdx.end()), wa(adx.begin(), adx.end());
    ASSERT_EQ(split.OpenTSFileW(info.get(), 5, wa.c_str(), wv.c_str(), mode), 0) << last_message();
    EXPECT_EQ(split.InitTS(info.get()), 11) << last_message();
    write_index(vdx, ref.vdx, 254, 32, lead + 26);
    ASSERT_EQ(split.InitTS(info.get()), 0) << last_message();
    EXPECT_EQ(info->audio_sample_count, 0u);
    SplitAnswer a{};
    EXPECT_EQ(split.SeekTimeTS(info.get(), 0, &a.time, &a.pos, &a.access_time, &a.access_pos, 5, 1), 2);
    EXPECT_EQ(split.SeekTimeTS(info.get(), 0, nullptr, &a.pos, &a.access_time, &a.access_pos, 5, 1), 1);
    EXPECT_EQ(last_message(), "Invalid parameter");

    write_index(vdx, ref.vdx, 254, 32, lead + 100);
    ASSERT_EQ(split.SeekByteTS(info.get(), 0, &a.time, 5, 0), 0) << last_message();  // reads more
    EXPECT_EQ(info->video_frame_count, 100u);
    write_index(vdx, ref.vdx, 254, 32, lead + 150);
    // 75.9 frames' time is frame 75: no more index.
    ASSERT_EQ(split.SeekTimeTS(info.get(), 75 * kFrameTicks + kFrameTicks * 9 / 10, &a.time, &a.pos, &a.access_time,
                               &a.access_pos, 5, 0), 0) << last_message();
    EXPECT_EQ(a.time, 75 * kFrameTicks);
    EXPECT_EQ(info->video_frame_count, 100u);
    ASSERT_EQ(split.SeekTimeTS(info.get(), 76 * kFrameTicks, &a.time, &a.pos, &a.access_time, &a.access_pos, 5, 0), 0);
    EXPECT_EQ(info->video_frame_count, 150u);
    EXPECT_EQ(a.time, 76 * kFrameTicks);

    // Audio: 100 frames known, then all; a byte seek of audio reads them all first.
    write_index(adx, ref.adx, 208, 20, 100);
    ASSERT_EQ(split.SeekByteTS(info.get(), 0, &a.time, 5, 1), 0) << last_message();
    const uint64_t known = info->audio_sample_count;
    ASSERT_EQ(known, 100u * info->samples_per_audio_frame);
    write_index(adx, ref.adx, 208, 20, audio_entries);
    const int64_t sample_ticks = 27000000 / int64_t(info->sample_rate);
    ASSERT_EQ(split.SeekTimeTS(info.get(), int64_t(known * 3 / 4) * sample_ticks, &a.time, &a.pos, &a.access_time,
                               &a.access_pos, 5, 1), 0) << last_message();
    EXPECT_EQ(info->audio_sample_count, known);
    ASSERT_EQ(split.SeekTimeTS(info.get(), int64_t(known) * sample_ticks, &a.time, &a.pos, &a.access_time,
                               &a.access_pos, 5, 1), 0) << last_message();
    EXPECT_EQ(info->audio_sample_count, ref.sample_count);
    const int64_t end_time = int64_t(ref.sample_count) * 27000000 / int64_t(info->sample_rate) + 1;
    EXPECT_EQ(split.SeekTimeTS(info.get(), end_time, &a.time, &a.pos, &a.access_time,
                               &a.access_pos, 5, 1), 2);
    split.Close(info.get());
  }
  close(g_split.fd);
}
