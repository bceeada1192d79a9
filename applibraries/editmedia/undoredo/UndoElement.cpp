/*
 * Catches derived classes lacking their own overrides: an inherited Clone would lose their data.
 */
#include "UndoElement.h"

#include "ZDDebugLog.h"

namespace EditMediaUndo {

UndoElement* UndoElement::Clone() const {
  ZDASSERT(false);
  return new UndoElement();
}

bool UndoElement::Undo() {
  ZDASSERT(false);
  return false;
}

bool UndoElement::Redo() {
  ZDASSERT(false);
  return false;
}

}  // namespace EditMediaUndo
