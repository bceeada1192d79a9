/*
 * Checks how renderers are made by type and by class, how the render window behaves, and how an
 * adapter holding both lets them go. The registered classes are fakes: their creation function
 * logs the class and interface in made(), and their constructor and destructor keep the count in
 * live(). Tests read the log to see which class was chosen, and TearDown demands a count of zero,
 * so an unreleased renderer fails its test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../base/tests/assert_capture.h"
#include "RenderFactory.h"
#include "com/api.h"
#include "ui/resources.h"
#include "win32/module.h"
#include "zandu_test/peers.h"

namespace {

// The three ids differ in their last byte. kNowhere is never registered here, so that creating it
// fails.
constexpr CLSID kRendererA = {0x7A11C001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
constexpr CLSID kRendererB = {0x7A11C001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
constexpr CLSID kNowhere = {0x7A11C001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};

// A renderer that records which class made it, the interface it was asked for, and its count.
struct Made {
  CLSID clsid;
  IID iid;
};
std::vector<Made>& made() {
  static std::vector<Made> m;
  return m;
}
int& live() {
  static int n = 0;
  return n;
}

// Starts with one reference, which belongs to whoever called Create. QueryInterface refuses
// everything, so the code under test has to take the pointer as Create returned it.
class FakeRenderer final : public IUnknown {
 public:
  FakeRenderer() { ++live(); }
  ~FakeRenderer() { --live(); }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }

 private:
  ULONG refs_ = 1;
};

// A creation function is not told its class id, so the id is a template argument and each
// registered class has its own instance.
template <const CLSID* Clsid>
HRESULT Create(IUnknown* outer, REFIID iid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  made().push_back({*Clsid, iid});
  *ppv = static_cast<IUnknown*>(new FakeRenderer);
  return S_OK;
}

class RenderFactoryTest : public ::testing::Test {
 protected:
  // With the registry pointed at an empty directory, the registrations made here decide which
  // classes can be created, and kNowhere reliably gives REGDB_E_CLASSNOTREG.
  void SetUp() override {
    made().clear();
    ComRegisterBuiltinClass(kRendererA, &Create<&kRendererA>);
    ComRegisterBuiltinClass(kRendererB, &Create<&kRendererB>);
    ::setenv("ZANDU_REGISTRY_DIR", registry_.path().c_str(), 1);  // an empty registry
  }
  void TearDown() override {
    ComUnregisterBuiltinClass(kRendererA);
    ComUnregisterBuiltinClass(kRendererB);
    ::unsetenv("ZANDU_REGISTRY_DIR");
    ui_reset();
    EXPECT_EQ(live(), 0) << "every renderer released";
  }
  zandu_test::TempDir registry_;
  Environment env_;
};

}  // namespace

TEST_F(RenderFactoryTest, ByRenderType) {
  using Creator = HRESULT (*)(const Environment&, IUnknown**);
  struct Row {
    Creator create;
    DWORD type;
    IID iid;
  };
  for (Row r : {Row{&RenderFactory::CreateAnalysisRenderer, 1, IID_IZDAnalysisRender},
                Row{&RenderFactory::CreateWndRenderer, 2, IID_IZDWndRender},
                Row{&RenderFactory::CreateFileRenderer, 3, IID_IZDFileRender}}) {
    Environment env;
    // A value no real object has: finding it unchanged after the failure shows that nothing, not
    // even null, was written.
    IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(r.create(env, &out), E_FAIL) << "type " << r.type << " not registered";
    EXPECT_EQ(out, reinterpret_cast<IUnknown*>(0x1)) << "out untouched";
    env.SetRenderGUID(r.type, kRendererA);
    // Type 1 gives 2, 2 gives 3 and 3 gives 1, so the decoy class sits under a type other than the
    // one asked for.
    env.SetRenderGUID(r.type % 3 + 1, kRendererB);  // another type's class is not taken
    made().clear();
    ASSERT_EQ(r.create(env, &out), S_OK);
    ASSERT_EQ(made().size(), 1u);
    EXPECT_EQ(made()[0].clsid, kRendererA);
    EXPECT_EQ(made()[0].iid, r.iid);
    out->Release();
    env.SetRenderGUID(r.type, kNowhere);
    EXPECT_EQ(r.create(env, &out), REGDB_E_CLASSNOTREG) << "the creation's failure as it came";
  }
}

TEST_F(RenderFactoryTest, FileRendererByClassFallsBackToTheRegisteredType) {
  IUnknown* out = nullptr;
  ASSERT_EQ(RenderFactory::CreateFileRendererByCLSID(env_, kRendererB, &out), S_OK);
  EXPECT_EQ(made().back().clsid, kRendererB);
  EXPECT_EQ(made().back().iid, IID_IZDFileRender);
  out->Release();
  out = nullptr;
  // kNowhere cannot be made and env_ names no class for type 3 yet, so the fallback's E_FAIL comes
  // back, not the class error. Once kRendererA is set below, the same call succeeds.
  EXPECT_EQ(RenderFactory::CreateFileRendererByCLSID(env_, kNowhere, &out), E_FAIL) << "nothing for type 3";
  EXPECT_EQ(out, nullptr);
  env_.SetRenderGUID(ZD_RENDER_FILE, kRendererA);
  made().clear();
  ASSERT_EQ(RenderFactory::CreateFileRendererByCLSID(env_, kNowhere, &out), S_OK);
  ASSERT_EQ(made().size(), 1u);
  EXPECT_EQ(made()[0].clsid, kRendererA);
  out->Release();
  EXPECT_EQ(RenderFactory::CreateHXRenderer(&out), REGDB_E_CLASSNOTREG) << "the runtime's class is not registered here";
}

TEST_F(RenderFactoryTest, RenderWindowsShareOneClass) {
  AssertCapture asserts;
  HWND first = RenderFactory::CreateRenderWindow(320, 240);
  HWND second = RenderFactory::CreateRenderWindow(640, 360);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr) << "the class that exists already is used";
  EXPECT_TRUE(asserts.Take().empty()) << "class already registered is no failure";
  WNDCLASSA wc{};
  ASSERT_TRUE(GetClassInfoA(nullptr, "zandu render window", &wc));
  EXPECT_EQ(wc.style, 0x23u);
  EXPECT_EQ(wc.lpfnWndProc, &RenderFactory::RenderWndProc);
  EXPECT_NE(wc.hInstance, nullptr);
  EXPECT_EQ(wc.hInstance, GetModuleHandleA(nullptr)) << "the program's own";
  EXPECT_EQ(wc.hIcon, LoadIconA(nullptr, IDI_WINLOGO));
  EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(wc.hbrBackground, nullptr);
  EXPECT_EQ(wc.cbClsExtra + wc.cbWndExtra, 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(second, GWL_STYLE)), 0x16C80000u);
  EXPECT_EQ(GetWindowLongPtrA(second, GWL_EXSTYLE), 0);
  EXPECT_EQ(ui_window_text(second), "render window");
  EXPECT_EQ(GetParent(second), nullptr);
  RECT r{};
  GetWindowRect(second, &r);
  // The requested size is that of the whole window with its frame, not of the client area, and the
  // window sits at the screen's origin.
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 640, 360}));
}

TEST_F(RenderFactoryTest, WindowProcedure) {
  HWND w = RenderFactory::CreateRenderWindow(100, 100);
  ASSERT_NE(w, nullptr);
  // Screen saver and monitor power-off are swallowed only for the exact commands.
  EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
  EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_MONITORPOWER, 0), 0);
  EXPECT_EQ(ui_screen_saver_starts(), 0);
  // 0xF141 is SC_SCREENSAVE (0xF140) with a low bit set. The default handling ignores the low four
  // bits and starts the saver, so the count of 1 shows that the procedure compares the whole
  // value.
  SendMessageA(w, WM_SYSCOMMAND, 0xF141, 0);
  EXPECT_EQ(ui_screen_saver_starts(), 1) << "0xF141 reaches the default handling";
  MSG m{};
  // The queue must be empty at this point, or the WM_QUIT found below could have come from an
  // earlier message.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

  // Closing through the system menu: WM_CLOSE posts WM_QUIT and the window stays.
  EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  EXPECT_TRUE(IsWindow(w));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 0u);
  EXPECT_EQ(SendMessageA(w, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(w));
  SetWindowTextA(w, "other");  // everything else is the default handling
  EXPECT_EQ(ui_window_text(w), "other");
}

TEST_F(RenderFactoryTest, AdapterLifecycle) {
  // Declared outside the block so that the handle can be tested after the adapter's destructor has
  // run.
  HWND old_window = nullptr;
  {
    Rend2WndAdp a;
    EXPECT_EQ(a.m_spRender, nullptr);
    EXPECT_EQ(a.m_llEnd, 0);
    EXPECT_EQ(a.m_lfProg, -1.0);
    EXPECT_EQ(a.m_lVolume, 0);
    EXPECT_FALSE(a.m_hTL);
    EXPECT_EQ(a.m_hWnd, nullptr);

    HWND first = a.CreateRenderWindow(200, 100);
    ASSERT_NE(first, nullptr);
    HWND second = a.CreateRenderWindow(300, 100);
    EXPECT_EQ(a.m_hWnd, second);
    EXPECT_FALSE(IsWindow(first)) << "the old window goes";

    env_.SetRenderGUID(ZD_RENDER_WINDOW, kRendererA);
    ASSERT_EQ(RenderFactory::CreateWndRenderer(env_, &a.m_spRender), S_OK);
    // The count is 2 while the adapter shares the object; the local holder keeps it alive so that
    // the drop to 1 can be read after Shutdown.
    auto holder = std::make_shared<HTLObj>();
    a.m_hTL = holder;
    a.m_llEnd = 1234;
    a.m_lfProg = 0.5;
    a.m_lVolume = -300;
    a.Shutdown();
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(a.m_spRender, nullptr);
    EXPECT_EQ(holder.use_count(), 1) << "the adapter's share is dropped";
    EXPECT_EQ(a.m_llEnd, 0);
    EXPECT_EQ(a.m_lfProg, -1.0);
    EXPECT_EQ(a.m_lVolume, 0);
    EXPECT_EQ(a.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindow(second));

    // An adapter that was shut down can be filled again. This time Shutdown is not called, which
    // leaves the cleanup to the destructor.
    old_window = a.CreateRenderWindow(50, 50);
    ASSERT_EQ(RenderFactory::CreateWndRenderer(env_, &a.m_spRender), S_OK);
    EXPECT_EQ(live(), 1);
  }
  EXPECT_EQ(live(), 0) << "the destructor releases the renderer";
  EXPECT_FALSE(IsWindow(old_window)) << "and destroys the window";
}
