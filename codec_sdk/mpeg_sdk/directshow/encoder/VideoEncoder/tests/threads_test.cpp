// Random Run, Pause, Stop, flushes and ends of stream on a graph through the encoder filter,
// with commits from another thread, captions arriving and the preview on (run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "M2VCaptionPin.h"
#include "M2VEncFilter.h"
#include "M2VMainPage.h"
#include "M2VModule.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "ui/controls.h"
#include "ui/proppage.h"
#include "ui/window.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::RecordingSink;

namespace id = m2v_id;

namespace {

// Four by three macroblocks; an I420 frame of this size takes 64 x 48 x 3 / 2 = 4608 bytes.
constexpr int kW = 64, kH = 48;

CMediaType I420Type() {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_IYUV);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER v{};
  // In 100 ns units, so 25 frames per second, matching the 400000 step of the time stamps pushed
  // later.
  v.AvgTimePerFrame = 400000;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = kW;
  v.bmiHeader.biHeight = kH;
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biBitCount = 12;
  v.bmiHeader.biCompression = MPEG_V_FOURCC('I', 'Y', 'U', 'V');
  v.bmiHeader.biSizeImage = kW * kH * 3 / 2;
  // SetFormat copies the block, so the local header may go out of scope.
  mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
  return mt;
}

class M2VEncThreads : public RegistryTest {
 protected:
  // The graph classes must be registered before a test asks CoCreateInstance for
  // CLSID_FilterGraph.
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }
};

// The main thread walks the graph through random states while a second thread keeps committing bit
// rates. The walk itself checks nothing; the proof is that it ends, that both sinks received
// samples and that the settings no longer say running after Stop.
TEST_F(M2VEncThreads, RandomStatesWithCommitsAndCaptions) {
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)), S_OK);
  HRESULT hr = S_OK;
  auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
  const CMediaType video = I420Type();
  CMediaType cc(&MEDIATYPE_AUXLine21Data);
  cc.SetSubtype(&MEDIASUBTYPE_Line21_BytePair);
  cc.SetFormatType(&FORMAT_None);
  auto* source = new PushSource(video, 4, kW * kH * 3 / 2);
  auto* captions = new PushSource(cc, 4, 64);
  auto* sink = new RecordingSink();
  auto* preview_sink = new RecordingSink();
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, captions, filter, sink, preview_sink}) {
    // A new filter starts with a count of zero. This reference is the test's own beside the
    // graph's, and keeps the sinks readable until the release at the end.
    f->NonDelegatingAddRef();
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
  }
  ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &video), S_OK);
  // Captions and preview are committed between the connections: a commit needs the video input
  // connected for its picture size, and pins 2 and 3, which belong to these two options, are
  // connected only afterwards.
  filter->Config().Pend(id::closed_caption, 1);
  filter->Config().Pend(id::preview, 1);
  ASSERT_EQ(filter->Config().ApplyPending(0), S_OK) << filter->Config().LastError();
  ASSERT_EQ(graph->ConnectDirect(captions->GetPin(0), filter->GetPin(2), &cc), S_OK);
  // Without a media type the two pins agree on one themselves.
  ASSERT_EQ(graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(filter->GetPin(3), preview_sink->GetPin(0), nullptr), S_OK);
  IMediaControl* control = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));

  std::atomic<bool> done{false};
  IModuleConfig* config = nullptr;
  ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
  std::thread committer([&] {
    // Fixed seeds repeat the same choices in every run; only the interleaving of the threads
    // differs.
    std::mt19937 rng(7);
    while (!done.load()) {
      VARIANT v{};
      v.vt = VT_UI4;
      // From 2000000 to 7999999.
      v.ulVal = 2000000 + rng() % 6000000;
      // The results are not checked, as a commit may meet the graph in any state, including
      // halfway through a change.
      config->SetValue(&id::bitrate, &v);
      config->ApplyPending(0);
      std::this_thread::yield();
    }
  });

  std::mt19937 rng(11);
  std::vector<uint8_t> frame(kW * kH * 3 / 2);
  // Never set back by a stop or flush, so time stamps only grow over the whole test.
  REFERENCE_TIME t = 0;
  for (int step = 0; step < 80; ++step) {
    // Run, Pause, Stop and Flush get one value each; the remaining two push data, so about a third
    // of the steps do.
    switch (rng() % 6) {
      case 0: control->Run(); break;
      case 1: control->Pause(); break;
      case 2: control->Stop(); break;
      case 3: source->Flush(); break;
      default: {
        std::vector<PushItem> items, cc_items;
        for (int i = 0; i < 4; ++i) {
          // Every byte is fresh noise, so no frame resembles the one before it.
          for (auto& b : frame) b = static_cast<uint8_t>(rng());
          PushItem it;
          it.bytes = frame;
          it.start = t;
          it.stop = t + 400000;
          PushItem c;
          // One byte pair per picture, carrying the same start and stop times as that picture.
          c.bytes = {0x94, 0x2C};
          c.start = t;
          c.stop = t + 400000;
          cc_items.push_back(c);
          items.push_back(std::move(it));
          t += 400000;
        }
        // About half the batches end the video stream, so later batches arrive after an end of
        // stream. The captions never get one.
        if (rng() % 2) {
          PushItem e;
          e.kind = PushItem::kEndOfStream;
          items.push_back(e);
        }
        captions->Push(cc_items);
        source->Push(std::move(items));
        break;
      }
    }
  }
  // The walk may have left the graph paused or stopped. It has to run for the last four frames and
  // the end of stream to get through and for WaitIdle to return.
  control->Run();
  std::vector<PushItem> last;
  for (int i = 0; i < 4; ++i) {
    PushItem it;
    it.bytes = frame;
    it.start = t;
    it.stop = t + 400000;
    last.push_back(it);
    t += 400000;
  }
  PushItem e;
  e.kind = PushItem::kEndOfStream;
  last.push_back(e);
  source->Push(last);
  source->WaitIdle();
  EXPECT_GT(sink->SampleCount(), 0u);
  captions->WaitIdle();
  // The committer works on through the last batch. It must be joined before config is released,
  // because it calls through that pointer.
  done = true;
  committer.join();
  control->Stop();
  // Read after Stop has returned, when streaming must be over.
  EXPECT_EQ(filter->Settings().is_running, 0u);
  config->Release();
  control->Release();
  EXPECT_GT(preview_sink->SampleCount(), 0u);
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, captions, filter, sink, preview_sink}) {
    // The graph lets go of each filter first, then the test drops the reference it added above.
    graph->RemoveFilter(f);
    f->NonDelegatingRelease();
  }
  graph->Release();
}

// Both pages of the module shown while another thread commits and the user edits on the
// page's thread: nothing waits for the other (the configuration tells its sinks under its own
// lock, and the page's thread reads values inside window procedures), and the pages end up
// showing the last commit.
TEST_F(M2VEncThreads, PagesWithCommitsFromAnotherThread) {
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)), S_OK);
  HRESULT hr = S_OK;
  auto* filter = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
  const CMediaType video = I420Type();
  auto* source = new PushSource(video, 4, kW * kH * 3 / 2);
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter}) {
    f->NonDelegatingAddRef();
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
  }
  ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &video), S_OK);
  ASSERT_EQ(filter->Config().ApplyPending(0), S_OK) << filter->Config().LastError();
  IModuleConfig* config = nullptr;
  ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
  // Entries of the module's class table: 2 is the main page, 3 the list page.
  for (int entry : {2, 3}) {
    SCOPED_TRACE(entry);
    IPropertyPage* page = nullptr;
    ASSERT_EQ(M2VModuleDesc().table[entry].CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)),
              S_OK);
    // The page is given the owner's IUnknown, as a property frame would hand over the object being
    // edited.
    IUnknown* objects[1] = {filter->GetOwner()};
    UiShownPage shown(page, objects, 1);
    page->Release();
    ASSERT_EQ(shown.result, S_OK);
    const std::vector<HWND> kids = ui_children(shown.dialog);
    ASSERT_FALSE(kids.empty());
    // The list page's list, or the main page's video type list.
    HWND target = entry == 3 ? kids[0] : GetDlgItem(shown.dialog, IDC_M2V_VIDEO_TYPE);
    std::atomic<bool> done{false};
    std::thread committer([&] {
      for (int i = 0; i < 60; ++i) {
        VARIANT v{};
        v.vt = VT_UI4;
        // Cycles through 8 to 15; the last round, i = 59, commits 11.
        v.ulVal = 8 + static_cast<ULONG>(i % 8);
        config->SetValue(&id::i_frame_distance, &v);
        config->ApplyPending(0);
        std::this_thread::yield();
      }
      // The committer sets the flag itself, so the user's edits go on for as long as commits
      // arrive.
      done = true;
    });
    while (!done.load()) {
      if (entry == 3) {
        ui_double_click(target, 10, UI_LIST_HEADER_HEIGHT + 5);  // edits the first row
        // Escape drops the edit, so the list is opened and closed under the commits without a
        // value of its own.
        ui_key(VK_ESCAPE);
      } else {
        // Picks the entry already selected: the page handles a user's choice, yet the setting
        // should stay what it was.
        ui_combo_pick(target, static_cast<int>(SendMessageA(target, CB_GETCURSEL, 0, 0)));
      }
      // Test time moves only when advanced here, and the page's timer needs both the new time and
      // the pump to run.
      ui_advance_clock(100);
      ui_pump_messages();
    }
    // Joining first guarantees that the tick below comes after the last commit.
    committer.join();
    ui_advance_clock(100);  // the tick after the last commit reloads the main page
    ui_pump_messages();
    VARIANT v{};
    // The page is compared with what the configuration holds, not with a fixed number, so it must
    // agree with the settings whatever was committed last.
    config->GetValue(&id::i_frame_distance, &v);
    if (entry == 2) {
      EXPECT_EQ(ui_window_text(GetDlgItem(shown.dialog, IDC_M2V_GOP)), std::to_string(v.ulVal));
    }
    // Checked for both pages: the control used throughout must not be left disabled.
    EXPECT_TRUE(IsWindowEnabled(target));
  }
  config->Release();
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter}) {
    graph->RemoveFilter(f);
    f->NonDelegatingRelease();
  }
  graph->Release();
}

}  // namespace
