// A caption that a neutralisation removed as a whole: m_undoRange is the caption's whole
// range, m_redoRange the range neutralised. Undo puts the whole caption back, Redo removes it.
#pragma once

#include "OwnedCaption.h"
#include "UndoHEElement.h"

namespace EditMediaUndo {

class NeutralCaptionElement : public UndoHEElement {
 public:
  using UndoHEElement::UndoHEElement;
  NeutralCaptionElement* Clone() const override { return new NeutralCaptionElement(*this); }
  bool Undo() override;
  bool Redo() override;

  void SetCaption(const CaptionRecord& caption) { m_caption = OwnedCaption(caption); }
  const CaptionRecord& Caption() const { return m_caption.Record(); }

 private:
  OwnedCaption m_caption;
};

}  // namespace EditMediaUndo
