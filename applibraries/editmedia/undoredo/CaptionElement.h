// A caption added, deleted, moved or re-worded: the caption before (over m_undoRange) and
// after (over m_redoRange), an empty range meaning that side has no caption. Undo removes the
// after caption and puts back the before one; Redo the other way round.
#pragma once

#include "OwnedCaption.h"
#include "UndoHEElement.h"

namespace EditMediaUndo {

class CaptionElement : public UndoHEElement {
 public:
  using UndoHEElement::UndoHEElement;
  CaptionElement* Clone() const override { return new CaptionElement(*this); }
  bool Undo() override;
  bool Redo() override;

  // Copy the text and format fields of a caption (its times are the element's ranges).
  void SetBeforeCaption(const CaptionRecord& caption) { m_before = OwnedCaption(caption); }
  void SetAfterCaption(const CaptionRecord& caption) { m_after = OwnedCaption(caption); }
  const CaptionRecord& BeforeCaption() const { return m_before.Record(); }
  const CaptionRecord& AfterCaption() const { return m_after.Record(); }

 private:
  OwnedCaption m_before;
  OwnedCaption m_after;
};

}  // namespace EditMediaUndo
