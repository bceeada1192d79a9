// A highlight that was added (both ranges the added range): Undo cuts the whole range out, Redo joins it in.
#pragma once

#include "UndoHEElement.h"

namespace EditMediaUndo {

class HighlightElement : public UndoRangeElement {
 public:
  explicit HighlightElement(EditMediaVideoSource* pVideoSource)
      : UndoRangeElement(pVideoSource, &EditMediaVideoSource::m_highlightKeeper, true) {}
  HighlightElement* Clone() const override { return new HighlightElement(*this); }
};

}  // namespace EditMediaUndo
