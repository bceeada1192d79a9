// The parameter set from several threads: sinks coming and going while another thread
// notifies, removal against a notification in progress, a sink removing itself, and text
// parameters set and read while another thread commits. Run under TSan as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "CModuleConfig.h"

namespace {

using namespace std::chrono_literals;

struct Rec {
  long level;
  WCHAR name[260];
  BSTR title;
};

constexpr GUID kLevel = {0x20000001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kName = {0x20000002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kTitle = {0x20000003, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kKvClass = {0x2000FFFF, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// A KV module whose hook may be called from any thread.
class KvModule : public KVModuleConfigImpl<Rec> {
 public:
  KvModule() : KVModuleConfigImpl<Rec>(&kKvClass, 1, &rec) {
    AddParam(new KVParamImpl<long>(this, &kLevel, false, 1, &rec.level, "Level", true, false));
    AddParam(new KVParamStr(this, &kName, false, rec.name, u"first", "Name", true, false));
  }
  ~KvModule() override { DeleteParams(); }
  HRESULT CheckStoredVersion() override { return S_OK; }
  HRESULT OnParamsChanged(LONG, const GUID*, DWORD) override {
    hooks.fetch_add(1);
    return S_OK;
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  Rec rec{};
  std::atomic<int> hooks{0};
};

// A namespaced module whose hook puts the pending values in force.
class NsModule : public ModuleConfig::CModuleConfigImpl<Rec> {
 public:
  NsModule() : CModuleConfigImpl<Rec>(nullptr, &kKvClass, &rec, 1) {
    AddParam(new ModuleConfig::CParamStr(this, &kTitle, false, &rec.title, u"first", "Title", true));
  }
  ~NsModule() override { DeleteParams(); }
  HRESULT CheckStoredVersion() override { return S_OK; }
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD) override { return CommitParams(count, ids); }
  Rec rec{};
};

// A counted sink living on the heap, as a page's is; it remembers being told after its
// removal returned.
class CountedSink final : public IConfigChangeSink {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  HRESULT OnConfigChanged(LONG, const GUID*) override {
    if (gone.load()) late.fetch_add(1);
    heard.fetch_add(1);
    std::this_thread::yield();
    return S_OK;
  }
  std::atomic<bool> gone{false};
  static inline std::atomic<int> late{0};
  std::atomic<int> heard{0};

 private:
  ~CountedSink() = default;
  std::atomic<ULONG> refs_{1};
};

VARIANT Text(const char16_t* t) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(t);
  return v;
}

std::u16string TextOf(const VARIANT& v) {
  return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
}

TEST(ParamThreads, SinksComeAndGoWhileAnotherThreadNotifies) {
  KvModule m;
  std::atomic<bool> stop{false};
  std::thread graph([&] {
    while (!stop.load()) m.ApplyPending(0);
  });
  CountedSink* kept = new CountedSink;
  m.AddNotifySink(kept);
  for (int i = 0; i < 300; ++i) {
    auto* sink = new CountedSink;
    m.AddNotifySink(sink);
    m.AddNotifySink(sink);
    std::this_thread::yield();
    m.RemoveNotifySink(sink);
    sink->gone = true;
    sink->Release();  // freed at once unless a notification still holds it
  }
  // On a busy machine the notifying thread may not have run yet: give it time to reach the
  // sink that stays before it stops.
  for (int i = 0; i < 10000 && kept->heard.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  graph.join();
  m.RemoveNotifySink(kept);
  EXPECT_GT(kept->heard.load(), 0);
  kept->Release();
  EXPECT_EQ(CountedSink::late.load(), 0) << "a sink was told after its removal returned";
}

// A sink that is a member of its page and counts nothing: only the wait keeps its page alive.
struct BlockingSink : IConfigChangeSink {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnConfigChanged(LONG, const GUID*) override {
    inside = true;
    while (!release.load()) std::this_thread::sleep_for(1ms);
    inside = false;
    return S_OK;
  }
  std::atomic<bool> inside{false}, release{false};
};

TEST(ParamThreads, RemovalWaitsForTheNotificationInProgress) {
  KvModule m;
  BlockingSink sink;
  m.AddNotifySink(&sink);
  std::thread graph([&] { m.ApplyPending(0); });
  while (!sink.inside.load()) std::this_thread::sleep_for(1ms);
  std::atomic<bool> removed{false};
  std::thread page([&] {
    m.RemoveNotifySink(&sink);
    removed = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(removed.load());
  sink.release = true;
  page.join();
  EXPECT_TRUE(removed.load());
  EXPECT_FALSE(sink.inside.load());
  graph.join();
}

// A page closing from its own notification: the removal inside the notification returns at
// once, the other sinks of the round are still told, the removed one is not told again; and
// two threads each removing the sink inside their notification do not wait for each other.
struct SelfRemovingSink : IConfigChangeSink {
  explicit SelfRemovingSink(IModuleConfig* m) : module(m) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnConfigChanged(LONG, const GUID*) override {
    heard.fetch_add(1);
    if (wait_for_two) {
      arrived.fetch_add(1);
      while (arrived.load() < 2) std::this_thread::sleep_for(1ms);
    }
    module->RemoveNotifySink(this);
    return S_OK;
  }
  IModuleConfig* module;
  bool wait_for_two = false;
  std::atomic<int> heard{0}, arrived{0};
};

struct CountingSink : IConfigChangeSink {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnConfigChanged(LONG, const GUID*) override {
    heard.fetch_add(1);
    return S_OK;
  }
  std::atomic<int> heard{0};
};

TEST(ParamThreads, SinkRemovingItselfInsideItsNotification) {
  KvModule m;
  SelfRemovingSink closing(&m);
  CountingSink other;
  m.AddNotifySink(&closing);
  m.AddNotifySink(&closing);
  m.AddNotifySink(&other);
  EXPECT_EQ(m.ApplyPending(0), S_OK);
  EXPECT_EQ(closing.heard.load(), 1);  // the second entry went with the first
  EXPECT_EQ(other.heard.load(), 1);
  m.ApplyPending(0);
  EXPECT_EQ(closing.heard.load(), 1);
  EXPECT_EQ(other.heard.load(), 2);

  SelfRemovingSink both(&m);
  both.wait_for_two = true;
  m.AddNotifySink(&both);
  std::thread a([&] { m.ApplyPending(0); });
  std::thread b([&] { m.ApplyPending(0); });
  a.join();
  b.join();
  EXPECT_EQ(both.heard.load(), 2);
}

TEST(ParamThreads, TextsSetAndReadWhileAnotherThreadCommits) {
  KvModule kv;
  NsModule ns;
  struct Target {
    IModuleConfig* module;
    const GUID* id;
  } targets[] = {{&kv, &kName}, {&ns, &kTitle}};
  for (const Target& t : targets) {
    IParamConfig* p = nullptr;
    ASSERT_EQ(t.module->GetParam(t.id, &p), S_OK);
    std::atomic<bool> stop{false};
    std::thread graph([&] {
      while (!stop.load()) t.module->ApplyPending(0);
    });
    std::thread reader([&] {
      while (!stop.load()) {
        VARIANT v{};
        p->GetValue(&v, FALSE);
        const std::u16string pending = TextOf(v);
        VariantClear(&v);
        p->GetValue(&v, TRUE);
        const std::u16string committed = TextOf(v);
        VariantClear(&v);
        EXPECT_TRUE(pending == u"first" || pending == u"second" || pending == u"third");
        // The KV text's field holds nothing until its first commit.
        EXPECT_TRUE(committed.empty() || committed == u"first" || committed == u"second" || committed == u"third");
      }
    });
    for (int i = 0; i < 500; ++i) {
      VARIANT v = Text(i % 2 ? u"second" : u"third");
      EXPECT_TRUE(SUCCEEDED(p->SetValue(&v, i % 3 == 0)));
      VariantClear(&v);
    }
    stop = true;
    graph.join();
    reader.join();
    VARIANT v = Text(u"second");
    EXPECT_TRUE(SUCCEEDED(p->SetValue(&v, FALSE)));
    VariantClear(&v);
    EXPECT_EQ(t.module->ApplyPending(0), S_OK);
    ASSERT_EQ(t.module->GetValue(t.id, &v), S_OK);
    EXPECT_EQ(TextOf(v), u"second");
    VariantClear(&v);
    p->Release();
  }
}

}  // namespace
