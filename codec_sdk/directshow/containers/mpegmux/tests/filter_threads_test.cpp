// Threads: two H.264 inputs (each with its feeder thread) and two PCM inputs on their sources'
// threads, stopped at random moments mid-stream and run to the end. Stop and end of stream
// never hang, and ThreadSanitizer finds no race.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "h264_fixture.h"
#include "mux_filter.h"
#include "mux_ids.h"
#include "graph_support.h"
#include "registry_scope.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

using namespace muxmpeg;
using namespace muxmpeg_test;

namespace {

CMediaType type_of(const GUID& major, const GUID& sub, const GUID& format) {
  CMediaType mt;
  mt.SetType(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&format);
  if (major == MEDIATYPE_Audio) {
    WAVEFORMATEX wf{1, 2, 48000, 192000, 4, 16, 0};
    mt.SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
  }
  return mt;
}

}  // namespace

TEST(MuxFilterThreads, RandomStopsAndRunsToTheEnd) {
  zandu_test::TempDir dir;
  mux_test::h264_sps_fields f;
  const std::vector<uint8_t> h264 = mux_test::frame_stream(400, f);
  std::vector<uint8_t> pcm(192000 * 4);
  for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = static_cast<uint8_t>(k * 13);
  graph gr(2);
  ASSERT_EQ(gr.mux->SetFileName(platform_utf8_to_utf16(dir.file("threads.mpg")).c_str(), nullptr), S_OK);
  CMediaType pcm_type = type_of(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
  gr.add_inputs({{type_of(MEDIATYPE_Video, MEDIASUBTYPE_H264_8D2D, FORMAT_MPEG2Video), {}},
                 {type_of(MEDIATYPE_Video, MEDIASUBTYPE_H264_F038, FORMAT_MPEG2Video), {}},
                 {pcm_type, {}},
                 {pcm_type, {}}});
  std::vector<PushSource*>& sources = gr.sources;
  IMediaControl* control = gr.control.p;
  IMediaEvent* events = gr.events.p;
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(control->Run(), S_OK);
    for (size_t k = 0; k < sources.size(); ++k) sources[k]->Push(random_pieces(k < 2 ? h264 : pcm, rng, 30000));
    if (round < 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(control->Stop(), S_OK) << round;
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "Stop returns";
      for (PushSource* s : sources) s->WaitIdle();
    } else {
      LONG code = 0;
      EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
      EXPECT_EQ(code, EC_COMPLETE);
      EXPECT_EQ(control->Stop(), S_OK);
    }
  }
  EXPECT_GT(zandu_test::read_file(dir.file("threads.mpg")).size(), 100000u) << "the last run's stream";
}
