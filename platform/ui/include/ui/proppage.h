// Property pages: the page interfaces, the base class pages derive from, a page site that
// records what pages tell it, and a headless property frame that shows an object's pages.
#pragma once

#include <mutex>
#include <vector>

#include "com/persist.h"
#include "com/unknown.h"
#include "ui/window.h"

inline constexpr IID IID_IPropertyPage = {0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPropertyPageSite = {0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;  // task memory
  SIZE size;          // pixels
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};

struct IPropertyPageSite : IUnknown {
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
  virtual HRESULT GetLocaleID(LCID* locale) = 0;
  virtual HRESULT GetPageContainer(IUnknown** container) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

struct IPropertyPage : IUnknown {
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT Show(UINT command) = 0;
  virtual HRESULT Move(const RECT* rect) = 0;
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(LPCOLESTR help_dir) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

// The base of every page: its window is the dialog `dialog_id` of the module that compiled
// this library, its title the string `title_id`. Derived pages override the six operations;
// the dialog's messages reach OnReceiveMessage (WM_INITDIALOG first, with m_Dlg set).
class CBasePropertyPage : public IPropertyPage, public CUnknown {
 public:
  CBasePropertyPage(const char* name, IUnknown* outer, int dialog_id, int title_id);
  ~CBasePropertyPage() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // The last release lets go of the site and the object before the page goes.
  ULONG NonDelegatingRelease() override;

  virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
  virtual HRESULT OnDisconnect() { return S_OK; }
  virtual HRESULT OnActivate() { return S_OK; }
  virtual HRESULT OnDeactivate() { return S_OK; }
  virtual HRESULT OnApplyChanges() { return S_OK; }
  virtual intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT Show(UINT command) override;
  HRESULT Move(const RECT* rect) override;
  HRESULT IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

 protected:
  // Sets or clears the dirty flag and tells the site (when there is one) `status`.
  void SetDirty(bool dirty, DWORD status = PROPPAGESTATUS_DIRTY);
  static intptr_t DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HWND m_hwnd = nullptr;  // the page window while active
  HWND m_Dlg = nullptr;   // the same, as the dialog procedure knows it
  IPropertyPageSite* m_pPageSite = nullptr;
  bool m_bDirty = false;
  bool m_bObjectSet = false;
  int m_DialogId;
  int m_TitleId;
  HINSTANCE m_hInstance;
};

// A page site that records every status a page tells it.
class UiPropertyPageSite final : public IPropertyPageSite {
 public:
  static UiPropertyPageSite* Create();  // one reference
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ref_.increment(); }
  ULONG Release() override;
  HRESULT OnStatusChange(DWORD flags) override;
  HRESULT GetLocaleID(LCID* locale) override;
  HRESULT GetPageContainer(IUnknown** container) override;
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
  std::vector<DWORD> statuses() const;
  void clear();

 private:
  UiPropertyPageSite() = default;
  RefCount ref_{1};
  mutable std::mutex mutex_;
  std::vector<DWORD> statuses_;
};

// One page shown headless, as tests and hosts without a frame show it: on its own recording
// site, connected to the objects and activated in a popup parent window of `parent_width` x
// `parent_height` inside `rect`. `result` is the first failure of SetPageSite, SetObjects and
// Activate (S_OK when all succeeded); `dialog` is the page's window, the parent's first child
// (null when activation failed). The destructor deactivates, disconnects and releases the page
// and destroys the parent.
class UiShownPage {
 public:
  UiShownPage(IPropertyPage* page, IUnknown* const* objects, ULONG count, int parent_width = 480,
              int parent_height = 320, RECT rect = {0, 0, 400, 300});
  ~UiShownPage();
  UiShownPage(const UiShownPage&) = delete;
  UiShownPage& operator=(const UiShownPage&) = delete;

  IPropertyPage* page = nullptr;  // counted
  UiPropertyPageSite* site = nullptr;
  HWND parent = nullptr;
  HWND dialog = nullptr;
  HRESULT result = S_OK;
};

// The frame a host shows an object's pages in: one page window at a time inside a frame window
// of 480 x 320 pixels. Apply applies every dirty page; Close deactivates, disconnects and
// releases them.
class UiPropertyFrame {
 public:
  UiPropertyFrame() = default;
  ~UiPropertyFrame() { Close(); }
  UiPropertyFrame(const UiPropertyFrame&) = delete;
  UiPropertyFrame& operator=(const UiPropertyFrame&) = delete;

  // Asks the object for its pages, creates each by class, gives it a site and the object. A
  // page that fails to be created or connected fails the whole frame (nothing stays open).
  HRESULT Open(HWND owner, IUnknown* object);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  IPropertyPage* Page(int index) const;
  UiPropertyPageSite* Site(int index) const;
  HWND Window() const { return frame_; }
  // Shows page `index` (the shown one is deactivated first).
  HRESULT ShowPage(int index);
  int ShownPage() const { return shown_; }
  // Applies every dirty page; the first failure is answered, later pages still applied.
  HRESULT Apply();
  void Close();

 private:
  struct Entry {
    IPropertyPage* page;
    UiPropertyPageSite* site;
  };
  std::vector<Entry> pages_;
  IUnknown* object_ = nullptr;
  HWND frame_ = nullptr;
  int shown_ = -1;
};
