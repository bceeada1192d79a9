// The About page.
#include "PropPageAbout.h"

#include <cstdio>
#include <new>

#include "Logging.h"
#include "PageResources.h"
#include "ui/window.h"

namespace {
const char kNotice[] = "Copyright (c) the zandu media toolkit authors";
const char kWeb[] = "https://zandu.example.org";
}  // namespace

PropPageAbout::PropPageAbout(IUnknown* outer, HRESULT* hr, int dialog_id)
    : CBasePropertyPage(nullptr, outer, dialog_id, IDS_ABOUT_TITLE) {
  DMX_TRACE(1, "PropPageAbout::PropPageAbout %d, %d", dialog_id, IDS_ABOUT_TITLE);
  // The logo may fail to load without failing the page: hr still reports S_OK, and painting skips
  // a null bitmap.
  logo_ = static_cast<HBITMAP>(LoadImageA(m_hInstance, MAKEINTRESOURCEA(IDB_LOGO), IMAGE_BITMAP, 0, 0,
                                          LR_CREATEDIBSECTION | LR_MONOCHROME));
  if (hr) *hr = S_OK;
}

PropPageAbout::~PropPageAbout() {
  if (logo_) DeleteObject(logo_);
}

CUnknown* PropPageAbout::CreateInstanceDemux(IUnknown* outer, HRESULT* hr) {
  DMX_TRACE(1, "PropPageAbout::CreateInstance");
  // The non-throwing new turns lack of memory into a null page plus E_OUTOFMEMORY, so no exception
  // leaves the factory.
  CUnknown* page = new (std::nothrow) PropPageAbout(outer, hr, IDD_ABOUT_DEMUX);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

// Differs from the demultiplexer's factory only in the dialog template it selects.
CUnknown* PropPageAbout::CreateInstanceParser(IUnknown* outer, HRESULT* hr) {
  DMX_TRACE(1, "PropPageAbout::CreateInstance");
  CUnknown* page = new (std::nothrow) PropPageAbout(outer, hr, IDD_ABOUT_PARSER);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

std::string PropPageAbout::VersionText(HINSTANCE instance) {
  HRSRC res = FindResourceA(instance, MAKEINTRESOURCEA(1), RT_VERSION);
  if (!res) return {};
  HGLOBAL_RES data = LoadResource(instance, res);
  const void* block = data ? LockResource(data) : nullptr;
  void* fixed = nullptr;
  UINT len = 0;
  // The "\\" query asks for the root block, the fixed version record; the length is checked before
  // the cast relies on it.
  if (!block || !VerQueryValueA(block, "\\", &fixed, &len) || !fixed || len < sizeof(VS_FIXEDFILEINFO)) return {};
  const auto* f = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(f->dwFileVersionMS), LOWORD(f->dwFileVersionMS),
                HIWORD(f->dwFileVersionLS), LOWORD(f->dwFileVersionLS));
  return text;
}

// Serves both About dialogs. Each template has just one of the two name controls, and setting the
// text of the absent one simply fails.
HRESULT PropPageAbout::OnActivate() {
  DMX_TRACE(1, "PropPageAbout::OnActivate");
  SetDlgItemTextA(m_Dlg, IDC_ABOUT_VERSION, VersionText(m_hInstance).c_str());
  SetDlgItemTextA(m_Dlg, IDC_ABOUT_DEMUX_NAME, "Korvane (Zandu) MPEG Demultiplexer");
  SetDlgItemTextA(m_Dlg, IDC_ABOUT_PARSER_NAME, "Korvane (Zandu) Stream Parser");
  SetDlgItemTextA(m_Dlg, IDC_ABOUT_NOTICE, kNotice);
  SetDlgItemTextA(m_Dlg, IDC_ABOUT_WEB, kWeb);
  return S_OK;
}

intptr_t PropPageAbout::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    // Default painting runs first, so the logo drawn afterwards is not painted over. The base
    // class still receives the message below.
    DefWindowProcA(hwnd, msg, wp, lp);
    if (logo_) {
      HDC dc = GetDC(hwnd);
      DrawTransparentBitmap(dc, logo_, 30, 10, 0xFFFFFF);
      ReleaseDC(hwnd, dc);
    }
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, msg, wp, lp);
}

// Draws the bitmap with one colour left out, using two monochrome masks. The result is composed in
// a memory bitmap and reaches the target in one copy, so no half-drawn stage is visible.
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent) {
  HDC temp = CreateCompatibleDC(dc);
  HGDIOBJ temp_old = SelectObject(temp, bitmap);
  BITMAP bm{};
  GetObjectA(bitmap, sizeof bm, &bm);
  POINT size = {bm.bmWidth, bm.bmHeight};
  DPtoLP(temp, &size, 1);

  HDC back = CreateCompatibleDC(dc);
  HDC object = CreateCompatibleDC(dc);
  HDC memory = CreateCompatibleDC(dc);
  HDC save = CreateCompatibleDC(dc);
  HBITMAP back_bm = CreateBitmap(size.x, size.y, 1, 1, nullptr);
  HBITMAP object_bm = CreateBitmap(size.x, size.y, 1, 1, nullptr);
  HBITMAP memory_bm = CreateCompatibleBitmap(dc, size.x, size.y);
  HBITMAP save_bm = CreateCompatibleBitmap(dc, size.x, size.y);
  HGDIOBJ back_old = SelectObject(back, back_bm);
  HGDIOBJ object_old = SelectObject(object, object_bm);
  HGDIOBJ memory_old = SelectObject(memory, memory_bm);
  HGDIOBJ save_old = SelectObject(save, save_bm);
  SetMapMode(temp, GetMapMode(dc));

  // The masking below alters the caller's bitmap itself, so its pixels are saved here and put back
  // by the last copy; otherwise a second paint would start from a damaged picture.
  BitBlt(save, 0, 0, size.x, size.y, temp, 0, 0, SRCCOPY);
  const COLORREF old_bk = SetBkColor(temp, transparent);
  // Copying to a monochrome bitmap turns pixels of the background colour to 1 and others to 0, so
  // this mask is 1 where the bitmap is transparent. The next mask is its inverse.
  BitBlt(object, 0, 0, size.x, size.y, temp, 0, 0, SRCCOPY);
  SetBkColor(temp, old_bk);
  BitBlt(back, 0, 0, size.x, size.y, object, 0, 0, NOTSRCCOPY);
  BitBlt(memory, 0, 0, size.x, size.y, dc, x, y, SRCCOPY);
  // At a transparent pixel the target colour survives this AND and the bitmap's is cleared by the
  // next, so the OR gives the target. At an opaque pixel the roles swap and the bitmap's colour
  // wins.
  BitBlt(memory, 0, 0, size.x, size.y, object, 0, 0, SRCAND);
  BitBlt(temp, 0, 0, size.x, size.y, back, 0, 0, SRCAND);
  BitBlt(memory, 0, 0, size.x, size.y, temp, 0, 0, SRCPAINT);
  BitBlt(dc, x, y, size.x, size.y, memory, 0, 0, SRCCOPY);
  BitBlt(temp, 0, 0, size.x, size.y, save, 0, 0, SRCCOPY);

  // SelectObject hands back the bitmap it replaces, which is then free to be deleted; GDI does not
  // delete one still selected into a device context.
  DeleteObject(SelectObject(back, back_old));
  DeleteObject(SelectObject(object, object_old));
  DeleteObject(SelectObject(memory, memory_old));
  DeleteObject(SelectObject(save, save_old));
  // The caller's bitmap is only deselected, since PropPageAbout keeps it and deletes it in its
  // destructor.
  SelectObject(temp, temp_old);
  DeleteDC(back);
  DeleteDC(object);
  DeleteDC(memory);
  DeleteDC(save);
  DeleteDC(temp);
}
