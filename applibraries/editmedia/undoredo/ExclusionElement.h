// An exclusion that was added (both ranges the added range): Undo cuts the whole range out, Redo joins it in.
#pragma once

#include "UndoHEElement.h"

namespace EditMediaUndo {

class ExclusionElement : public UndoRangeElement {
 public:
  explicit ExclusionElement(EditMediaVideoSource* pVideoSource)
      : UndoRangeElement(pVideoSource, &EditMediaVideoSource::m_exclusionKeeper, true) {}
  ExclusionElement* Clone() const override { return new ExclusionElement(*this); }
};

}  // namespace EditMediaUndo
