// Host threads change and analyse a music collection while the collection's timer and the
// sources' own timers poll analyses that finish or fail (run under ThreadSanitizer in CI):
// no race, no use after free, one AnalysisDone per analysis, and no tick, worker or analyser
// left behind, also when a source is released in the middle of its analysis.
#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "ZDSourceCollection.h"
#include "ZDSource_Music.h"
#include "base_event_sink.h"
#include "media_fixture.h"

namespace {

class SourceCollectionThreads : public MediaSourceTest {
 protected:
  void SetUp() override {
    MediaSourceTest::SetUp();
    env_->SetRenderGUID(1, CLSID_StandinAnalysisRenderer);
    StandinAnalyserScript quick;
    quick.step = 34;  // three or four polls an analysis
    analysers_->SetScript(quick);
  }
  void RegisterClasses() override { ComRegisterBuiltinClass(CLSID_ZDSource_Music, &ZDCreateSource_Music); }
  std::string File(const std::string& name) {
    const std::string path = media_.file(name);
    std::ofstream(path) << name;
    return path;
  }
  // Analysis begins the analyser stand-in logged for one media file.
  static int Begins(const std::vector<OutsideCall>& calls, const std::string& media) {
    int n = 0;
    for (const OutsideCall& c : calls)
      n += c.object == "ZDAnalysisRenderer" && c.slot == 9 && c.args.rfind(media + ", ", 0) == 0;
    return n;
  }
  // A BSTR for one call from any thread (the fixture's strings belong to the test's thread).
  static std::unique_ptr<OLECHAR, void (*)(BSTR)> Owned(const std::string& s) {
    const std::u16string w = Wide(s);
    return {SysAllocStringLen(w.data(), static_cast<UINT>(w.size())), &SysFreeString};
  }
  static bool Quiet(IStandinAnalyserControl* analysers) {
    for (int i = 0; i < 500 && analysers->Live() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return analysers->Live() == 0;
  }
};

TEST_F(SourceCollectionThreads, HostThreadsAndTimers) {
  IUnknown* ai = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ZDAnalysisInfo, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&ai)), S_OK);
  IZDSourceCollection* coll = nullptr;
  ASSERT_EQ(ZDCreateSourceCollection_Music(nullptr, IID_IZDSourceCollection, reinterpret_cast<void**>(&coll)), S_OK);
  ZDSourceCollectionFrom(coll)->SetEnv(env_);
  ZDSourceCollectionFrom(coll)->SetCoreInterfaces(ai);
  EventSink collEvents(coll);

  // Every source the collection ever held, with its sink: sources are made up front so that
  // each has one file, one sink and one count.
  constexpr int kPool = 12;
  std::vector<IZDSource*> pool;
  std::vector<std::unique_ptr<EventSink>> sinks;
  std::vector<std::string> files;
  for (int i = 0; i < kPool; ++i) {
    files.push_back(File("pool" + std::to_string(i) + ".mp3"));
    IZDSource* s = NewSource<IZDSource>(CLSID_ZDSource_Music, IID_IZDSource);
    ASSERT_EQ(s->LoadFile(B(files.back()), 0), S_OK);
    StandinMediaModel m = Model(s);
    m.analysisState = (i % 3 == 0) ? 1 : -1;  // a third never analyse well: they fail
    SetModel(s, m);
    pool.push_back(s);
    sinks.push_back(std::make_unique<EventSink>(s));
  }

  std::atomic<bool> stop{false};
  auto hostThread = [&](unsigned seed) {
    std::mt19937 rng(seed);
    while (!stop) {
      ULONG n = 0;
      coll->get_Size(&n);
      switch (rng() % 9) {
        case 0:
        case 1: coll->AddSource(SRC_TYPE_MUSIC, pool[rng() % kPool], 0); break;
        case 2:
          if (n) coll->MoveSource(rng() % n, rng() % n);
          break;
        case 3:
          if (n) {
            IZDSource* removed = nullptr;
            if (SUCCEEDED(coll->RemoveSource(rng() % n, &removed))) removed->Release();
          }
          break;
        case 4:
          if (rng() % 8 == 0) coll->Clear();
          break;
        case 5: coll->StartAnalysisProc(0); break;
        case 6:
          if (rng() % 3 == 0) coll->StopAnalysisProc();
          break;
        default: {
          double p = 0;
          coll->GetAnalysisProgress(&p);
          if (n) {
            IZDSource* s = nullptr;
            if (SUCCEEDED(coll->get_Source(rng() % n, &s))) s->Release();
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    }
  };

  // Sources of their own, analysed on their own timers and released mid-analysis: each start
  // that made a worker is counted, and each such worker ends in one event.
  struct Alone {
    std::unique_ptr<EventSink> sink;
    int started = 0;
  };
  std::atomic<int> aloneStarted{0}, aloneEvents{0};
  auto aloneThread = [&](unsigned seed) {
    std::mt19937 rng(seed);
    int round = 0;
    // Loads run on the host's thread of a core: each of these threads is the host of a core
    // (an Environment) of its own.
    auto env = std::make_shared<Environment>();
    env->SetDescriptorFolder(env_->DescriptorFolder());
    env->SetUserFolder(env_->UserFolder());
    env->SetRenderGUID(1, CLSID_StandinAnalysisRenderer);
    while (!stop) {
      IZDSource* s = NewSource<IZDSource>(CLSID_ZDSource_Music, IID_IZDSource);
      ZDSourceGenericFrom(s)->SetEnv(env);
      const std::string file = File("alone" + std::to_string(seed) + "_" + std::to_string(round) + ".mp3");
      ASSERT_EQ(s->LoadFile(Owned(file).get(), 0), S_OK);
      if (round % 2) {
        StandinMediaModel m = Model(s);
        m.analysisState = 1;
        SetModel(s, m);
      }
      Alone a{std::make_unique<EventSink>(s)};
      a.sink->LetGo();
      for (int k = 0; k < 4 && !stop; ++k) {
        const std::string named = descriptors_.path() + "/alone" + std::to_string(seed) + "_" + std::to_string(round) +
                                  "_" + std::to_string(k) + ".zmd";
        if (s->StartAnalysisProc(Owned(named).get()) == S_OK) ++a.started;
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
        if (rng() % 3 == 0) s->StopAnalysisProc();
      }
      s->Release();  // often mid-analysis: the final release stops it
      aloneStarted += a.started;
      aloneEvents += a.sink->Count(DISPID_AnalysisDone);
      EXPECT_EQ(a.sink->Count(DISPID_AnalysisDone), a.started) << "one AnalysisDone per analysis";
      ++round;
    }
  };

  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 3; ++t) threads.emplace_back(hostThread, 1000 + t);
  for (unsigned t = 0; t < 2; ++t) threads.emplace_back(aloneThread, 2000 + t);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (auto& th : threads) th.join();

  EXPECT_GT(aloneStarted.load(), 0);
  EXPECT_EQ(aloneEvents.load(), aloneStarted.load());
  coll->StopAnalysisProc();
  ASSERT_TRUE(Quiet(analysers_)) << "a worker or analyser is left";
  // Each analysis of a pooled source (a begin of the analyser for its file) ended in one event.
  const std::vector<OutsideCall> calls = outside_take_calls();
  int total = 0;
  for (int i = 0; i < kPool; ++i) {
    EXPECT_EQ(sinks[i]->Count(DISPID_AnalysisDone, files[i]), Begins(calls, files[i])) << files[i];
    total += Begins(calls, files[i]);
  }
  EXPECT_GT(total, 0) << "the collection analysed something";
  coll->Release();
  ai->Release();
  sinks.clear();
  for (IZDSource* s : pool) s->Release();
}

}  // namespace
