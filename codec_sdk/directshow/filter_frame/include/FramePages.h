// The generic pages of the filter modules: the parameter list page (a report list of every
// shown, writable parameter with in-place editors, refreshed by a thread of its own or by the
// page's timer) and the About page (product name, version line, notice, logo).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "ModuleConfig.h"
#include "PropPageView.h"
#include "ui/proppage.h"
#include "ui/resources.h"

constexpr UINT kFramePageDirty = WM_USER + 101;

struct FrameListOptions {
  const GUID* lock_param;       // "Is running": the list is disabled while it is not 0
  const char* double_format;    // "%.2f", or "%.3f" for the pages that ask for it
  bool timer_refresh;           // refresh woken by the page's 100-ms timer instead of a thread
};

// The text of a parameter's pending value as the list shows it.
std::string FrameValueText(IParamConfig* param, const char* double_format = "%.2f");

// Paints `logo` with per-pixel alpha into the window at (x, y), centred across the window when
// x is below 0 (for a page's WM_PAINT; the memory DC is made and deleted each time).
void FramePaintLogo(HWND hwnd, HBITMAP logo, int x, int y);

class FrameListPage : public CBasePropertyPage {
 public:
  FrameListPage(IUnknown* outer, int dialog_id, int title_id, const FrameListOptions& options);
  ~FrameListPage() override;

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  // On the page's thread: asks for the values to be written again and enables the list by the
  // lock parameter at once.
  void RequestRefresh();
  PropPageView& View() { return view_; }
  bool RefreshThreadRunning() const { return thread_.joinable(); }

 private:
  struct Sink : IConfigChangeSink {
    FrameListPage* page;
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // A configuration tells its sinks under its own lock, and the page's window procedures
    // store into it holding the window layer's: the sink touches no window, on any thread.
    HRESULT OnConfigChanged(LONG, const GUID*) override {
      page->WakeRefresh();
      return S_OK;
    }
  };

  // Wakes the refresh (thread or timer), from any thread.
  void WakeRefresh();
  void ListParams();
  void StopList();
  void ThreadMain();
  // Enables the list while the lock parameter is 0. Never called from a notification: a
  // configuration may tell its sinks under its own lock, and the page's thread may be waiting
  // for that lock inside a window procedure.
  void ApplyLock();
  // The page's hook on the list: releasing the space key starts editing (a double click does
  // through the list helper).
  static LRESULT ListHook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  WNDPROC list_proc_ = nullptr;

  FrameListOptions options_;
  IModuleConfig* config_ = nullptr;
  Sink sink_;
  PropPageView view_;
  std::mutex refresh_lock_;  // the handles below, between the page and committing threads
  HWND list_ = nullptr;
  HANDLE invalidate_ = nullptr;
  HANDLE terminate_ = nullptr;
  std::thread thread_;
  UINT_PTR timer_ = 0;
};

// The fixed part of a module's version resource; null when it has none.
const VS_FIXEDFILEINFO* FrameModuleVersion(HINSTANCE module);

class FrameAboutPage : public CBasePropertyPage {
 public:
  // `product` in control 1054, "Version a.b.c (build <build_date>)" in 1055, `notice` in 1020.
  FrameAboutPage(IUnknown* outer, int dialog_id, int title_id, const char* product, const char* build_date,
                 const char* notice);
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  // Draws the logo (bitmap 135, per-pixel alpha) at (120, 30) after the default painting.
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
  static constexpr int kLogoId = 135;

  // "Version " and the file version's three leading parts, " (build ", the date and ")".
  static std::string VersionLine(HINSTANCE module, const char* build_date);

 private:
  std::string product_, build_date_, notice_;
  IModuleConfig* config_ = nullptr;
  HBITMAP logo_ = nullptr;
};
