/*
 * Owns one cloned element and forwards Undo and Redo to it; an empty wrapper copies as empty.
 */
#include "UndoElementWrapper.h"

#include "ZDDebugLog.h"

namespace EditMediaUndo {

UndoElementWrapper::UndoElementWrapper(const UndoElementWrapper& other)
    : UndoElement(other), m_undoElement(other.m_undoElement ? other.m_undoElement->Clone() : nullptr) {}

UndoElementWrapper& UndoElementWrapper::operator=(const UndoElementWrapper& other) {
  // The clone is made before Reset deletes the old element, so a throwing Clone changes nothing.
  if (&other != this) Reset(other.m_undoElement ? other.m_undoElement->Clone() : nullptr);
  return *this;
}

void UndoElementWrapper::Reset(UndoElement* element) {
  // Resetting to the pointer already held would delete the element and keep a dangling pointer.
  if (element != m_undoElement.get()) m_undoElement.reset(element);
}

bool UndoElementWrapper::SetUndoElement(const UndoElement& undoElement) {
  ZDASSERT(&undoElement != NULL);
  Reset(undoElement.Clone());
  return true;
}

UndoElementWrapper* UndoElementWrapper::Clone() const { return new UndoElementWrapper(*this); }

bool UndoElementWrapper::Undo() {
  ZDASSERT(m_undoElement.get());
  return m_undoElement ? m_undoElement->Undo() : false;
}

bool UndoElementWrapper::Redo() {
  ZDASSERT(m_undoElement.get());
  return m_undoElement ? m_undoElement->Redo() : false;
}

}  // namespace EditMediaUndo
