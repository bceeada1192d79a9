/*
 * Puts back or removes one whole caption; both directions use m_undoRange, since the neutralised
 * range may cover only part of it.
 */
#include "NeutralCaptionElement.h"

namespace EditMediaUndo {

bool NeutralCaptionElement::Undo() {
  if (!HasSource()) return true;
  AddCaption(m_caption.Record(), m_undoRange);
  SetModified(m_bModifiedBefore);
  return true;
}

bool NeutralCaptionElement::Redo() {
  if (!HasSource()) return true;
  RemoveCaption(m_caption.Record(), m_undoRange);
  SetModified(m_bModifiedAfter);
  return true;
}

}  // namespace EditMediaUndo
