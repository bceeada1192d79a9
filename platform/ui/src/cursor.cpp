// The cursor's position and the conversions between client and screen coordinates.
#include "ui/cursor.h"

#include <atomic>

namespace {

std::atomic<long long> g_cursor_at{0};  // x in the high half, y in the low half

// The screen position of the window's client origin.
bool origin(HWND hwnd, POINT* out) {
  if (!IsWindow(hwnd)) return false;
  POINT at{0, 0};
  for (HWND w = hwnd; w; w = GetParent(w)) {
    RECT r{};
    if (!GetWindowRect(w, &r)) return false;
    at.x += r.left;
    at.y += r.top;
  }
  *out = at;
  return true;
}

}  // namespace

BOOL GetCursorPos(POINT* at) {
  if (!at) return FALSE;
  const long long v = g_cursor_at.load();
  at->x = static_cast<LONG>(static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
  at->y = static_cast<LONG>(static_cast<int32_t>(static_cast<uint32_t>(v)));
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  g_cursor_at.store(static_cast<long long>((static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) |
                                           static_cast<uint32_t>(y)));
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* at) {
  POINT o{};
  if (!at || !origin(hwnd, &o)) return FALSE;
  at->x += o.x;
  at->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* at) {
  POINT o{};
  if (!at || !origin(hwnd, &o)) return FALSE;
  at->x -= o.x;
  at->y -= o.y;
  return TRUE;
}
