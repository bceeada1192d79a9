// The renderers the runtime drives, created by render type from the environment's map or by
// class id, the runtime's own single-source renderer, and the plain window a renderer draws
// into when the host gives none. `Rend2WndAdp` keeps one timeline-to-window renderer.
#pragma once

#include <memory>

#include "Environment.h"
#include "HTLObj.h"
#include "ZDRenderInterfaces.h"
#include "ZDRuntimeIds.h"
#include "com/unknown.h"
#include "ui/window.h"

// Render types: keys of the environment's render-type map.
constexpr DWORD ZD_RENDER_ANALYSIS = 1, ZD_RENDER_WINDOW = 2, ZD_RENDER_FILE = 3;
// The interfaces the factory asks the renderer classes for.
inline constexpr IID IID_IZDAnalysisRender = {0xF578EEFD, 0x7EF2, 0x4A88, {0xB5, 0xAD, 0x9D, 0x5B, 0xE7, 0xF9, 0x91, 0xC0}};
inline constexpr IID IID_IZDWndRender = {0x94085091, 0x5CD6, 0x4556, {0x81, 0xB5, 0xED, 0x7A, 0x88, 0x88, 0xFA, 0xAD}};
inline constexpr IID IID_IZDFileRender = {0xBCD444F6, 0xD9D0, 0x4C57, {0xA4, 0xEC, 0x1D, 0x1C, 0xD9, 0x0C, 0x46, 0xCA}};

class RenderFactory {
 public:
  // The class registered for the type, created for its interface; E_FAIL (out untouched)
  // when the environment has no class for the type.
  static HRESULT CreateAnalysisRenderer(const Environment& env, IUnknown** out);
  static HRESULT CreateWndRenderer(const Environment& env, IUnknown** out);
  static HRESULT CreateFileRenderer(const Environment& env, IUnknown** out);
  // The given class first; when it cannot be created, the class registered for type 3.
  static HRESULT CreateFileRendererByCLSID(const Environment& env, REFCLSID clsid, IUnknown** out);
  static HRESULT CreateHXRenderer(IUnknown** out);
  // Registers the "zandu render window" class once (a class that exists already is no
  // failure) and creates a visible captioned window at (0, 0); null on failure.
  static HWND CreateRenderWindow(LONG width, LONG height);
  // Close posts WM_QUIT and keeps the window; screen-saver and monitor power-off requests
  // are swallowed; everything else is the default handling.
  static LRESULT RenderWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  static HRESULT CreateByType(const Environment& env, DWORD type, REFIID iid, IUnknown** out);
};

class Rend2WndAdp {
 public:
  Rend2WndAdp() = default;
  Rend2WndAdp(const Rend2WndAdp&) = delete;
  Rend2WndAdp& operator=(const Rend2WndAdp&) = delete;
  virtual ~Rend2WndAdp();

  // Replaces the adapter's window with a new render window; answers (and keeps) its handle.
  HWND CreateRenderWindow(LONG width, LONG height);
  // Back to the state of construction: timeline share, renderer and window let go.
  void Shutdown();

  IUnknown* m_spRender = nullptr;  // the window renderer (owned reference)
  LONGLONG m_llEnd = 0;
  double m_lfProg = -1.0;
  LONG m_lVolume = 0;
  std::shared_ptr<HTLObj> m_hTL;
  HWND m_hWnd = nullptr;

 private:
  void DestroyOwnWindow();
};
