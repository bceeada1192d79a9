// The index files the filter writes beside its file (".vdx", ".adx") against the MPEG file
// reader's own scan of the file: opened from them, the reader finds what its scan finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "graph_support.h"
#include "mux_filter.h"
#include "peer_support.h"
#include "mpegin.h"
#include "win32/text.h"
#include "zandu_test/encoders.h"

using namespace muxmpeg_test;

TEST(MuxFilterIndex, ReaderOpenedFromTheIndexFilesEqualsItsScan) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const auto inputs = big_inputs(dir);
  ASSERT_FALSE(inputs.empty());
  const std::string out = dir.file("indexed.mpg");
  {
    graph gr(2);
    ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(out).c_str(), nullptr), S_OK);
    ASSERT_EQ(gr.mux->set_option(MPEGMUX_OPT_INDEX_FILES, 1), S_OK);
    gr.add_inputs(inputs);
    gr.run(inputs, 11);
  }
  const std::string vdx = dir.file("indexed.vdx"), adx = dir.file("indexed.adx");
  ASSERT_TRUE(std::filesystem::exists(vdx) && std::filesystem::exists(adx));
  {
    // An application's own index streams (ids 66 and 67 carry their pointers) get the records
    // the side files got over the same inputs (the filter leaves them open).
    bufstream* video_index = open_bufstream_write_file(dir.file("app.vdx").c_str(), 4096, nullptr);
    bufstream* audio_index = open_bufstream_write_file(dir.file("app.adx").c_str(), 4096, nullptr);
    ASSERT_TRUE(video_index && audio_index);
    {
      graph gr(2);
      ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(dir.file("app.mpg")).c_str(), nullptr), S_OK);
      ASSERT_EQ(gr.mux->SetOption(MPEGMUX_OPT_VIDEO_INDEX_STREAM, reinterpret_cast<intptr_t>(video_index)), S_OK);
      ASSERT_EQ(gr.mux->SetOption(MPEGMUX_OPT_AUDIO_INDEX_STREAM, reinterpret_cast<intptr_t>(audio_index)), S_OK);
      intptr_t back = 0;
      ASSERT_EQ(gr.mux->GetOption(MPEGMUX_OPT_VIDEO_INDEX_STREAM, &back), S_OK);
      EXPECT_EQ(back, reinterpret_cast<intptr_t>(video_index));
      gr.add_inputs(inputs);
      gr.run(inputs, 12);
    }
    close_bufstream(&video_index, 0);
    close_bufstream(&audio_index, 0);
    EXPECT_TRUE(zandu_test::read_file(dir.file("app.mpg")) == zandu_test::read_file(out)) << "the same multiplex";
    EXPECT_TRUE(zandu_test::read_file(dir.file("app.vdx")) == zandu_test::read_file(vdx)) << "video index";
    EXPECT_TRUE(zandu_test::read_file(dir.file("app.adx")) == zandu_test::read_file(adx)) << "audio index";
  }
  // The reader of the build, its demultiplexer and decoders beside it.
  zandu_test::library reader("zandumpegin.so");
  if (!reader.handle) GTEST_SKIP() << "zandumpegin.so is not built";
  const auto init = reader.get<decltype(&mpegInInfoInit)>("mpegInInfoInit");
  const auto open = reader.get<decltype(&mpegInOpenMPEG)>("mpegInOpenMPEG");
  const auto close = reader.get<decltype(&mpegInCloseMPEG)>("mpegInCloseMPEG");
  const auto save = reader.get<decltype(&mpegInSaveIdx)>("mpegInSaveIdx");
  const auto open_idx = reader.get<decltype(&mpegInOpenMPEGIdx)>("mpegInOpenMPEGIdx");
  ASSERT_TRUE(init && open && close);
  ASSERT_TRUE(save && open_idx);
  auto record = [&] {
    auto info = std::make_unique<mpegInInfo>();
    init(info.get());
    info->file_name = out.c_str();
    info->quick_open = 0;
    return info;
  };
  auto scan = record();
  ASSERT_EQ(open(scan.get()), 0);
  ASSERT_TRUE(scan->has_video && scan->has_audio);
  const std::string scan_vdx = dir.file("scan.vdx"), scan_adx = dir.file("scan.adx");
  ASSERT_EQ(save(scan.get(), scan_adx.c_str(), scan_vdx.c_str()), 0);
  auto indexed = record();
  ASSERT_EQ(open_idx(indexed.get(), adx.c_str(), vdx.c_str(), 0), 0);
  EXPECT_EQ(indexed->video_frame_count, scan->video_frame_count);
  EXPECT_EQ(indexed->audio_sample_count, scan->audio_sample_count);
  EXPECT_EQ(indexed->video_start_time, scan->video_start_time);
  EXPECT_EQ(indexed->video_end_time, scan->video_end_time);
  EXPECT_EQ(indexed->audio_start_time, scan->audio_start_time);
  // Saved again, the reader's index is its scan's: the audio entries byte for byte, the video
  // entries (32 bytes behind a 254-byte header) in every field but bytes 12-15, the reference
  // decoded first, which the library's entries give as that picture's decode number and the
  // reader's scan as its display number (left to the library and the reader to agree on).
  const std::string again_vdx = dir.file("again.vdx"), again_adx = dir.file("again.adx");
  ASSERT_EQ(save(indexed.get(), again_adx.c_str(), again_vdx.c_str()), 0);
  EXPECT_TRUE(zandu_test::read_file(again_adx) == zandu_test::read_file(scan_adx)) << "audio index";
  auto video = zandu_test::read_file(again_vdx), scanned = zandu_test::read_file(scan_vdx);
  ASSERT_EQ(video.size(), scanned.size());
  ASSERT_GT(video.size(), 254u);
  for (size_t at = 254 + 12; at + 4 <= video.size(); at += 32) {
    std::fill(video.begin() + static_cast<long>(at), video.begin() + static_cast<long>(at + 4), 0);
    std::fill(scanned.begin() + static_cast<long>(at), scanned.begin() + static_cast<long>(at + 4), 0);
  }
  EXPECT_TRUE(video == scanned) << "video index";
  close(indexed.get());
  close(scan.get());
}
