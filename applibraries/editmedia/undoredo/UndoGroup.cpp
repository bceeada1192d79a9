/*
 * Keeps empty wrappers out at the door, so Undo and Redo can call each stored wrapper without a
 * check of their own; both run the whole list whatever a single element returns.
 */
#include "UndoGroup.h"

#include "ZDDebugLog.h"

namespace EditMediaUndo {

bool UndoGroup::AddUndoElement(const UndoElementWrapper& wrapper) {
  const bool bIsEmpty = wrapper.IsEmpty();
  ZDASSERT(!bIsEmpty);
  if (bIsEmpty) return false;
  m_undoElements.push_back(wrapper);
  return true;
}

UndoGroup* UndoGroup::Clone() const { return new UndoGroup(*this); }

bool UndoGroup::Undo() {
  // Backwards, since a later element may build on what an earlier one left: A, B, C is undone as
  // C, B, A.
  for (auto it = m_undoElements.rbegin(); it != m_undoElements.rend(); ++it) it->Undo();
  return !m_undoElements.empty();
}

bool UndoGroup::Redo() {
  for (auto& element : m_undoElements) element.Redo();
  return !m_undoElements.empty();
}

}  // namespace EditMediaUndo
