// The clipboard and the system colours.
#include "com/stream.h"
#include "state.h"
#include "ui/controls.h"
#include "win32/sync.h"

using namespace zandu_ui;

namespace {

// The clipboard is open for the calling thread.
bool opened_here(const State& s) { return s.clipboard_open && s.clipboard_thread == GetCurrentThreadId(); }

}  // namespace

// COLORREF keeps red in its low byte, so 0xD77800 is red 0, green 0x78 and blue 0xD7. An index
// outside the list answers 0, the same as COLOR_WINDOWTEXT.
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return 0xFFFFFF;
    case COLOR_WINDOWTEXT: return 0x000000;
    case COLOR_HIGHLIGHT: return 0xD77800;
    case COLOR_HIGHLIGHTTEXT: return 0xFFFFFF;
    case COLOR_GRAYTEXT: return 0x6D6D6D;
    default: return 0;
  }
}

BOOL OpenClipboard(HWND) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  // Opens do not nest: a second open fails even on the thread that already holds the clipboard.
  if (s.clipboard_open) return FALSE;
  s.clipboard_open = true;
  s.clipboard_thread = GetCurrentThreadId();
  return TRUE;
}

BOOL CloseClipboard() {
  auto& s = state();
  std::lock_guard lock(s.tree);
  if (!opened_here(s)) return FALSE;
  s.clipboard_open = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  auto& s = state();
  std::lock_guard lock(s.tree);
  if (!opened_here(s)) return FALSE;
  // The clipboard owns its blocks, so they are freed before the map drops their pointers.
  for (auto& f : s.clipboard) GlobalFree(f.second);
  s.clipboard.clear();
  return TRUE;
}

void* SetClipboardData(UINT format, void* block) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  if (!opened_here(s) || !block) return nullptr;
  void*& slot = s.clipboard[format];
  // Storing the same block again must not free it, as the slot would then keep a dead pointer.
  if (slot && slot != block) GlobalFree(slot);
  slot = block;
  return block;
}

// Needs no open clipboard, so IsClipboardFormatAvailable can ask at any time.
void* GetClipboardData(UINT format) {
  auto& s = state();
  std::lock_guard lock(s.tree);
  auto it = s.clipboard.find(format);
  return it == s.clipboard.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) { return GetClipboardData(format) ? TRUE : FALSE; }
