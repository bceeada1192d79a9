/*
 * Creates renderer objects through COM and the window they can draw in, and keeps one renderer and
 * one window together for a caller. The analysis, window and file renderers go through one lookup
 * that asks the environment for the class id, while the HX renderer uses a fixed one. Rend2WndAdp
 * gets its window from the factory and gives up window and renderer in Shutdown or, failing that,
 * in its destructor.
 */
#include "RenderFactory.h"

#include "ZDDebugLog.h"
#include "com/api.h"
#include "ui/resources.h"
#include "win32/module.h"
#include "win32/system.h"

namespace {
constexpr char kClassName[] = "zandu render window";
constexpr char kWindowTitle[] = "render window";
}  // namespace

HRESULT RenderFactory::CreateByType(const Environment& env, DWORD type, REFIID iid, IUnknown** out) {
  GUID clsid{};
  if (!env.GetRenderGUID(type, &clsid)) return E_FAIL;
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(out));
}

HRESULT RenderFactory::CreateAnalysisRenderer(const Environment& env, IUnknown** out) {
  return CreateByType(env, ZD_RENDER_ANALYSIS, IID_IZDAnalysisRender, out);
}

HRESULT RenderFactory::CreateWndRenderer(const Environment& env, IUnknown** out) {
  return CreateByType(env, ZD_RENDER_WINDOW, IID_IZDWndRender, out);
}

HRESULT RenderFactory::CreateFileRenderer(const Environment& env, IUnknown** out) {
  return CreateByType(env, ZD_RENDER_FILE, IID_IZDFileRender, out);
}

HRESULT RenderFactory::CreateFileRendererByCLSID(const Environment& env, REFCLSID clsid, IUnknown** out) {
  // A failure here is not reported: the environment's file renderer is tried next, and the caller
  // sees only that second result.
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IZDFileRender, reinterpret_cast<void**>(out));
  if (SUCCEEDED(hr)) return hr;
  return CreateFileRenderer(env, out);
}

HRESULT RenderFactory::CreateHXRenderer(IUnknown** out) {
  return CoCreateInstance(CLSID_ZDRenderer_HX, nullptr, CLSCTX_ALL, IID_IZDRenderHX, reinterpret_cast<void**>(out));
}

HWND RenderFactory::CreateRenderWindow(LONG width, LONG height) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &RenderFactory::RenderWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  // Registration is repeated for every window, so from the second one on it fails with
  // ERROR_CLASS_ALREADY_EXISTS, which is expected.
  if (!RegisterClassA(&wc)) {
    const DWORD error = GetLastError();
    ZDASSERT(ERROR_CLASS_ALREADY_EXISTS == error);
  }
  // Width and height cover the whole window, caption and borders included, so the client area is
  // smaller.
  return CreateWindowExA(0, kClassName, kWindowTitle,
                         WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU, 0, 0, width, height,
                         nullptr, nullptr, instance, nullptr);
}

LRESULT RenderFactory::RenderWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // Handling the message here keeps DefWindowProcA from destroying the window. The thread's
      // message loop gets WM_QUIT, and the window stays until its owner destroys it.
      PostQuitMessage(0);
      return 0;
    case WM_SYSCOMMAND:
      if (wp == SC_SCREENSAVE || wp == SC_MONITORPOWER) return 0;
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

Rend2WndAdp::~Rend2WndAdp() {
  DestroyOwnWindow();
  m_hTL.reset();
  if (m_spRender) m_spRender->Release();
}

// Clearing the handle makes a second call do nothing, so Shutdown followed by the destructor is
// fine.
void Rend2WndAdp::DestroyOwnWindow() {
  if (m_hWnd) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

// The previous window goes first, so if creation fails the adapter is left with none and returns
// null.
HWND Rend2WndAdp::CreateRenderWindow(LONG width, LONG height) {
  DestroyOwnWindow();
  m_hWnd = RenderFactory::CreateRenderWindow(width, height);
  return m_hWnd;
}

void Rend2WndAdp::Shutdown() {
  if (m_hTL) m_hTL.reset();
  if (m_spRender) m_spRender->Release();
  // The pointer is released by hand, so it must be cleared or the destructor would release the
  // renderer again.
  m_spRender = nullptr;
  m_lfProg = -1.0;
  m_llEnd = 0;
  m_lVolume = 0;
  DestroyOwnWindow();
}
