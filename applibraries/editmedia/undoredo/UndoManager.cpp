/*
 * Moves a cursor over the stored groups and runs the group it passes. Undo runs the group at the
 * old cursor position and Redo the one at the new position, so the two calls meet the same group
 * in turn. The cursor stays between -1 and the last group's index.
 */
#include "UndoManager.h"

#include "ZDDebugLog.h"

namespace EditMediaUndo {

bool UndoManager::AddUndoGroup(const UndoGroup& group) {
  const bool bIsEmpty = group.IsEmpty();
  ZDASSERT(!bIsEmpty);
  if (bIsEmpty) return false;
  if (m_undoGroupVec.empty()) {
    m_undoGroupVec.push_back(group);
    m_undoIndex = 0;
    return true;
  }
  ZDASSERT(static_cast<long>(m_undoGroupVec.size()) > m_undoIndex);
  // With five groups and the cursor on 2, groups 3 and 4 go and the new one becomes 3. After
  // everything was undone the cursor is -1, so the erase starts at the first group and the new one
  // becomes 0.
  if (static_cast<long>(m_undoGroupVec.size()) > m_undoIndex + 1)
    m_undoGroupVec.erase(m_undoGroupVec.begin() + (m_undoIndex + 1), m_undoGroupVec.end());
  m_undoGroupVec.push_back(group);
  ++m_undoIndex;
  return true;
}

UndoManager* UndoManager::Clone() const { return new UndoManager(*this); }

bool UndoManager::Undo() {
  if (m_undoIndex < 0) return false;
  const long undoGroupSize = static_cast<long>(m_undoGroupVec.size());
  ZDASSERT((0 < undoGroupSize) && (0 <= m_undoIndex) && (undoGroupSize > m_undoIndex));
  if (undoGroupSize <= m_undoIndex) return false;  // never the case while the invariant holds
  const int32_t i = m_undoIndex--;
  return m_undoGroupVec[i].Undo();
}

bool UndoManager::Redo() {
  const long undoGroupSize = static_cast<long>(m_undoGroupVec.size());
  if (m_undoGroupVec.empty() || undoGroupSize <= m_undoIndex + 1) return false;
  ZDASSERT((0 < undoGroupSize) && (undoGroupSize > m_undoIndex + 1));
  ++m_undoIndex;
  return m_undoGroupVec[m_undoIndex].Redo();
}

}  // namespace EditMediaUndo
