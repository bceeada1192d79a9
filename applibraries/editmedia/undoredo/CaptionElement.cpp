/*
 * Swaps one caption state for the other, skipping the add when that side's range is empty.
 */
#include "CaptionElement.h"

namespace EditMediaUndo {

bool CaptionElement::Undo() {
  if (!HasSource()) return true;
  RemoveCaption(m_after.Record(), m_redoRange);
  if (!m_undoRange.IsEmpty()) AddCaption(m_before.Record(), m_undoRange);
  // Set last, because adding or removing a caption raises the flag.
  SetModified(m_bModifiedBefore);
  return true;
}

bool CaptionElement::Redo() {
  if (!HasSource()) return true;
  RemoveCaption(m_before.Record(), m_undoRange);
  if (!m_redoRange.IsEmpty()) AddCaption(m_after.Record(), m_redoRange);
  SetModified(m_bModifiedAfter);
  return true;
}

}  // namespace EditMediaUndo
