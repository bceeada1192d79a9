// The decoder filter's pages: "About" and "Settings" (a group list and the parameters of the
// chosen group that apply to the connected stream kind, refreshed every 300 ms, edited in place
// on a double click and closed through a keyboard hook).
#pragma once

#include <string>
#include <vector>

#include "ModuleConfig.h"
#include "ui/proppage.h"

CUnknown* L2DecCreateAboutPage(IUnknown* outer, HRESULT* phr);
CUnknown* L2DecCreateSettingsPage(IUnknown* outer, HRESULT* phr);

class CL2DecAboutPage : public CBasePropertyPage {
 public:
  explicit CL2DecAboutPage(IUnknown* outer);
  HRESULT OnActivate() override;
  // "Version: a.b.c (build d)" from the module's version resource; empty without one.
  static std::string VersionLine();
};

class CL2DecSettingsPage : public CBasePropertyPage {
 public:
  explicit CL2DecSettingsPage(IUnknown* outer);
  ~CL2DecSettingsPage() override;
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  HWND GroupList() const { return groups_; }
  HWND ParamList() const { return params_; }
  HWND Editor() const { return editor_; }
  // Fills the parameter list with group `row` (0 to 2).
  void Fill(int row);
  // Opens the in-place editor over row `item` of the parameter list (when it may be edited).
  bool OpenEditor(int item);
  // Commits and closes the editor; true when the commit was applied.
  bool CloseEditor();

 private:
  bool Applies(const GUID& id, int kind) const;
  bool Editable(IParamConfig* p, const GUID& id) const;
  int Kind() const;
  static LRESULT KeyboardHook(int code, WPARAM wp, LPARAM lp);

  IModuleConfig* config_ = nullptr;
  HWND groups_ = nullptr, params_ = nullptr, editor_ = nullptr;
  GUID editing_{};
  bool editor_is_combo_ = false;
  HHOOK hook_ = nullptr;
  UINT_PTR timer_ = 0;
  int shown_group_ = 0;
  std::vector<GUID> rows_;
};
