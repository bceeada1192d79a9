// The About page of the demultiplexer and of the stream parser: product name, the module's
// file version and the logo.
#pragma once

#include <string>

#include "ui/proppage.h"
#include "ui/resources.h"

inline constexpr CLSID CLSID_ZanduMpgDmxAboutPage = {0x2A3EAFF0, 0xEC92, 0x43B2, {0xBB, 0x3F, 0x32, 0x59, 0xFD, 0x12, 0xF9, 0xAD}};
inline constexpr CLSID CLSID_ZanduStreamParserAboutPage = {0x2B112C20, 0x6139, 0x44F8, {0x9A, 0x66, 0x0A, 0x7A, 0xB2, 0x40, 0x0B, 0xB8}};

class PropPageAbout : public CBasePropertyPage {
 public:
  PropPageAbout(IUnknown* outer, HRESULT* hr, int dialog_id);
  ~PropPageAbout() override;
  // Factory functions: the demultiplexer's page (dialog 101) and the stream parser's (108).
  static CUnknown* CreateInstanceDemux(IUnknown* outer, HRESULT* hr);
  static CUnknown* CreateInstanceParser(IUnknown* outer, HRESULT* hr);

  HRESULT OnConnect(IUnknown*) override { return S_OK; }
  HRESULT OnDisconnect() override { return S_OK; }
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override { return S_OK; }
  HRESULT OnApplyChanges() override { return S_OK; }
  intptr_t OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  // The module's file version as "a.b.c.d"; empty without a version record.
  static std::string VersionText(HINSTANCE instance);

 private:
  HBITMAP logo_ = nullptr;
};

// Draws `bitmap` at (x, y) with the pixels of `transparent` left out (the mask method).
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent);
