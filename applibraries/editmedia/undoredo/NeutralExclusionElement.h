// A cut into an exclusion: Undo joins back the whole range that was cut into, Redo cuts the piece out again.
#pragma once

#include "UndoHEElement.h"

namespace EditMediaUndo {

class NeutralExclusionElement : public UndoRangeElement {
 public:
  explicit NeutralExclusionElement(EditMediaVideoSource* pVideoSource)
      : UndoRangeElement(pVideoSource, &EditMediaVideoSource::m_exclusionKeeper, false) {}
  NeutralExclusionElement* Clone() const override { return new NeutralExclusionElement(*this); }
};

}  // namespace EditMediaUndo
