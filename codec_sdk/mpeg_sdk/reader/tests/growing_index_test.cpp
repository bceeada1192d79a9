// Index files that grow while a reader has them open: a writer thread appends a recording and
// its index in pieces; after each piece the reader reads more index, its counts follow, and
// frames and samples past the first end equal those of a reader of the whole file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index_files.h"
#include "index_store.h"
#include "reader_harness.h"

using namespace reader_test;

namespace {

constexpr uint32_t kYV12 = 0x32315659u;

std::string last_message() { return messages().empty() ? std::string() : messages().back(); }

// The delivered YV12 picture, plane by plane without padding.
std::vector<uint8_t> picture(const mpegInInfo* info) {
  std::vector<uint8_t> out;
  for (int p = 0; p < 3; ++p) {
    const uint32_t w = p ? info->horizontal_size / 2 : info->horizontal_size;
    const uint32_t h = p ? info->vertical_size / 2 : info->vertical_size;
    const uint32_t pitch = p ? info->chroma_pitch : info->luma_pitch;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = info->output_planes[p] + size_t(y) * pitch;
      out.insert(out.end(), row, row + w);
    }
  }
  return out;
}

std::vector<uint8_t> samples_at(mpegInInfo* info, int64_t sample, int32_t count) {
  std::vector<uint8_t> out(size_t(count) * info->bytes_per_sample_frame);
  const int32_t got = mpegInSeekSample64(info, out.data(), sample, count);
  out.resize(got > 0 ? size_t(got) * info->bytes_per_sample_frame : 0);
  return out;
}

void append(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(data, 1, size, f), size);
  fclose(f);
}

// One piece of the recording: media bytes up to `cut`, and the index entries that lie wholly
// before it.
struct Piece {
  int64_t cut;
  size_t video_entries, audio_entries;
};

}  // namespace

TEST(ReaderGrowingIndexThreads, EntriesAppendedWhileOpenAreRead) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder folder;
  ASSERT_TRUE(folder.loaded());
  const std::string whole = folder.dir().file("whole.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=6", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "mpeg2video", "-g", "12",
                                  "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000", "-c:a", "mp2", "-f",
                                  "mpegts", whole})
                  .ok());
  // The whole file's reader: its frames, samples and saved index.
  auto ref = linked_info_for(folder, whole);
  ref->quick_open = 0;
  ref->output_fourcc = kYV12;
  ASSERT_EQ(mpegInOpenMPEG(ref.get()), 0) << last_message();
  const std::string vdx = folder.dir().file("whole.vdx"), adx = folder.dir().file("whole.adx");
  ASSERT_EQ(mpegInSaveIdx(ref.get(), adx.c_str(), vdx.c_str()), 0) << last_message();
  const std::vector<uint8_t> media = zandu_test::read_file(whole);
  const std::vector<uint8_t> vfile = zandu_test::read_file(vdx), afile = zandu_test::read_file(adx);
  const size_t video_count = (vfile.size() - 254) / 32, audio_count = (afile.size() - 208) / 20;
  ASSERT_EQ(ref->video_frame_count, video_count);
  auto video_entry = [&](size_t i) {
    video_index_entry e;
    memcpy(&e, vfile.data() + 254 + 32 * i, 32);
    return e;
  };
  auto audio_entry = [&](size_t i) {
    audio_index_entry e;
    memcpy(&e, afile.data() + 208 + 20 * i, 20);
    return e;
  };
  // Pieces cut at I pictures about every second; audio a second behind the cut, so every
  // audio frame listed has its bytes in the piece.
  std::vector<Piece> pieces;
  for (size_t i = 1; i < video_count; ++i) {
    const video_index_entry e = video_entry(i);
    if (e.picture_type != 1 || e.time - video_entry(0).time < int64_t(pieces.size() + 1) * 27000000 + 13500000) continue;
    size_t audio = 0;
    while (audio < audio_count && audio_entry(audio).time < e.time - 27000000) ++audio;
    pieces.push_back({e.position, i, audio});
  }
  pieces.push_back({int64_t(media.size()), video_count, audio_count});
  ASSERT_GE(pieces.size(), 4u);

  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "entries loaded" : "entries read in place");
    const std::string rec = folder.dir().file("rec" + std::to_string(mode) + ".ts");
    const std::string rvdx = rec + ".vdx", radx = rec + ".adx";
    auto write_piece = [&](size_t k) {
      const int64_t from = k ? pieces[k - 1].cut : 0;
      const size_t v0 = k ? pieces[k - 1].video_entries : 0, a0 = k ? pieces[k - 1].audio_entries : 0;
      append(rec, media.data() + from, size_t(pieces[k].cut - from));
      append(rvdx, vfile.data() + (k ? 254 + 32 * v0 : 0), (k ? 0 : 254) + 32 * (pieces[k].video_entries - v0));
      append(radx, afile.data() + (k ? 208 + 20 * a0 : 0), (k ? 0 : 208) + 20 * (pieces[k].audio_entries - a0));
    };
    write_piece(0);
    auto info = linked_info_for(folder, rec);
    info->output_fourcc = kYV12;
    ASSERT_EQ(mpegInOpenMPEGIdx(info.get(), radx.c_str(), rvdx.c_str(), mode), 0) << last_message();
    ASSERT_EQ(info->video_frame_count, pieces[0].video_entries);

    // The writer appends piece k once the reader has started on piece k - 1.
    std::mutex lock;
    std::condition_variable changed;
    size_t reading = 0, written = 1;
    std::thread writer([&] {
      for (size_t k = 1; k < pieces.size(); ++k) {
        {
          std::unique_lock<std::mutex> hold(lock);
          changed.wait(hold, [&] { return reading >= k - 1; });
        }
        write_piece(k);
        std::lock_guard<std::mutex> hold(lock);
        written = k + 1;
        changed.notify_all();
      }
    });
    size_t known_frames = pieces[0].video_entries;
    for (size_t k = 0; k < pieces.size(); ++k) {
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return written > k; });
        reading = k;
        changed.notify_all();
      }
      // The writer may already be appending the next piece while these reads run.
      ASSERT_EQ(index_read_more_video(info.get()), 0) << last_message();
      ASSERT_EQ(index_read_more_audio(info.get()), 0) << last_message();
      // The counts hold piece k at least, and at most what the writer may have added since.
      const Piece& next = pieces[k + 1 < pieces.size() ? k + 1 : k];
      EXPECT_GE(info->video_frame_count, pieces[k].video_entries) << k;
      EXPECT_LE(info->video_frame_count, next.video_entries) << k;
      EXPECT_GE(info->audio_sample_count, uint64_t(pieces[k].audio_entries) * 1152) << k;
      EXPECT_LE(info->audio_sample_count, uint64_t(next.audio_entries) * 1152) << k;
      EXPECT_EQ(info->audio_sample_count % 1152, 0u) << k;
      EXPECT_GE(info->file_size, uint64_t(pieces[k].cut)) << k;
      const size_t first_new = k ? known_frames : 0, last = pieces[k].video_entries - 1;
      if (k) {
        // Reading on from the last frame of the piece before, which met its end.
        ASSERT_EQ(mpegInGetNextFrame(info.get()), 0) << k << ": " << last_message();
        ASSERT_EQ(mpegInSeekFrame(ref.get(), int32_t(first_new)), 0) << last_message();
        EXPECT_EQ(picture(info.get()), picture(ref.get())) << k << " next frame " << first_new;
        std::vector<uint8_t> next(1000 * size_t(info->bytes_per_sample_frame)), expected = next;
        const int64_t at = int64_t(pieces[k - 1].audio_entries) * 1152;
        if (at > 0) {
          ASSERT_EQ(mpegInGetNextSample(info.get(), next.data(), 1000), 1000) << k << ": " << last_message();
          ASSERT_EQ(mpegInSeekSample64(ref.get(), expected.data(), at, 1000), 1000) << last_message();
          EXPECT_EQ(next, expected) << k << " samples on from " << at;
        }
      }
      for (size_t n : {first_new, (first_new + last) / 2, last}) {
        ASSERT_EQ(mpegInSeekFrame(info.get(), int32_t(n)), 0) << k << " frame " << n << ": " << last_message();
        ASSERT_EQ(mpegInSeekFrame(ref.get(), int32_t(n)), 0) << last_message();
        EXPECT_EQ(picture(info.get()), picture(ref.get())) << k << " frame " << n;
      }
      known_frames = pieces[k].video_entries;
      // The piece's last samples, read up to its end.
      const int64_t sample = int64_t(pieces[k].audio_entries) * 1152 - 1000;
      if (sample > 0) {
        EXPECT_EQ(samples_at(info.get(), sample, 1000), samples_at(ref.get(), sample, 1000)) << k;
      }
    }
    writer.join();
    // Nothing further: the counts stay.
    ASSERT_EQ(index_read_more_video(info.get()), 0);
    EXPECT_EQ(info->video_frame_count, video_count);
    mpegInCloseMPEG(info.get());
  }
  mpegInCloseMPEG(ref.get());
}

// Reading more from a reader whose index came from a scan changes nothing; an index file cut
// short under the reader keeps the entries already taken.
TEST(ReaderGrowingIndex, NothingToReadAndShrunkenFiles) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder folder;
  ASSERT_TRUE(folder.loaded());
  const std::string path = folder.dir().file("a.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-c:v", "mpeg2video",
                                  "-an", "-f", "mpegts", path})
                  .ok());
  auto info = linked_info_for(folder, path);
  info->quick_open = 0;
  ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << last_message();
  const uint32_t frames = info->video_frame_count;
  EXPECT_EQ(index_read_more_video(info.get()), 0);
  EXPECT_EQ(index_read_more_audio(info.get()), 0);
  EXPECT_EQ(info->video_frame_count, frames);
  const std::string vdx = folder.dir().file("a.vdx");
  ASSERT_EQ(mpegInSaveIdx(info.get(), nullptr, vdx.c_str()), 0);
  mpegInCloseMPEG(info.get());
  for (int mode : {0, 1}) {
    auto again = linked_info_for(folder, path);
    ASSERT_EQ(mpegInOpenMPEGIdx(again.get(), nullptr, vdx.c_str(), mode), 0) << last_message();
    EXPECT_EQ(again->video_frame_count, frames);
    if (mode == 1) {
      // Loaded entries stay when the file is cut back.
      const std::vector<uint8_t> bytes = zandu_test::read_file(vdx);
      ASSERT_EQ(truncate(vdx.c_str(), 254 + 32 * 10), 0);
      EXPECT_EQ(index_read_more_video(again.get()), 0) << last_message();
      EXPECT_EQ(again->video_frame_count, frames);
      ASSERT_TRUE(zandu_test::write_file(vdx, bytes));
    }
    mpegInCloseMPEG(again.get());
  }
}
