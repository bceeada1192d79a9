/*
 * Seeks through the extended player interface when there is one, otherwise through SetPosition.
 */
#include "PlaylocElement.h"

#include "ZDDebugLog.h"

namespace EditMediaUndo {

bool PlaylocElement::MoveTo(int64_t location) {
  ZDASSERT(m_pZDPlayer);
  if (!m_pZDPlayer) return true;
  IZDPreviewPlayerEx* ex = nullptr;
  if (SUCCEEDED(m_pZDPlayer->QueryInterface(IID_IZDPreviewPlayerEx, reinterpret_cast<void**>(&ex))) && ex) {
    LONGLONG target = location;
    DWORD optionC = 1;
    ex->SeekEx(&target, nullptr, 0, nullptr, &optionC);
    // Balances the reference QueryInterface added; m_pZDPlayer itself is never released.
    ex->Release();
  } else {
    m_pZDPlayer->SetPosition(location);
  }
  return true;
}

}  // namespace EditMediaUndo
