// A cut into a highlight: Undo joins back the whole range that was cut into, Redo cuts the piece out again.
#pragma once

#include "UndoHEElement.h"

namespace EditMediaUndo {

class NeutralHighlightElement : public UndoRangeElement {
 public:
  explicit NeutralHighlightElement(EditMediaVideoSource* pVideoSource)
      : UndoRangeElement(pVideoSource, &EditMediaVideoSource::m_highlightKeeper, false) {}
  NeutralHighlightElement* Clone() const override { return new NeutralHighlightElement(*this); }
};

}  // namespace EditMediaUndo
