/*
 * Turns the undo and redo of range and caption changes into calls on the video source.
 * UndoRangeElement chooses between joining and cutting by m_added, and its Redo mirrors its Undo.
 * The keeper is a pointer to member, so one class can serve several keepers of the source.
 * HasSource has to be asked first, because the helpers dereference m_pVideoSource without a check
 * of their own.
 */
#include "UndoHEElement.h"

#include "ZDDebugLog.h"

namespace EditMediaUndo {

UndoHEElement* UndoHEElement::Clone() const {
  ZDASSERT(false);
  return new UndoHEElement(*this);
}

bool UndoHEElement::Undo() {
  ZDASSERT(false);
  return false;
}

bool UndoHEElement::Redo() {
  ZDASSERT(false);
  return false;
}

bool UndoHEElement::HasSource() const {
  ZDASSERT(m_pVideoSource);
  return m_pVideoSource != nullptr;
}

void UndoHEElement::Join(Keeper keeper, const TimeRange& range) const {
  (m_pVideoSource->*keeper).AddFreeSeg(range.ctStart, range.ctEnd);
}

void UndoHEElement::CutIfAny(Keeper keeper, const TimeRange& range) const {
  EditMediaTimeKeeper& k = m_pVideoSource->*keeper;
  if (!k.IsEmpty()) k.RemoveFreeSeg(range.ctStart, range.ctEnd);
}

void UndoHEElement::AddCaption(const CaptionRecord& c, const TimeRange& range) const {
  m_pVideoSource->AddCaption(c.text, c.color, c.rectX, c.rectY, c.rectWidth, c.rectHeight, c.vertAlign, c.horAlign,
                             c.font, range);
}

void UndoHEElement::RemoveCaption(const CaptionRecord& c, const TimeRange& range) const {
  m_pVideoSource->RemoveCaption(c.text, range);
}

bool UndoRangeElement::Undo() {
  // A missing source counts as handled: the result is true, and neither a range nor the flag is
  // touched.
  if (!HasSource()) return true;
  if (m_added) CutIfAny(m_keeper, m_undoRange);
  else Join(m_keeper, m_undoRange);
  // Comes after the range change, so the recorded value is the one that stands.
  SetModified(m_bModifiedBefore);
  return true;
}

bool UndoRangeElement::Redo() {
  if (!HasSource()) return true;
  if (m_added) Join(m_keeper, m_redoRange);
  else CutIfAny(m_keeper, m_redoRange);
  SetModified(m_bModifiedAfter);
  return true;
}

}  // namespace EditMediaUndo
