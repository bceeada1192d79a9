// The elements of one user action, undone last to first and redone first to last as one step.
#pragma once

#include <vector>

#include "UndoElementWrapper.h"

namespace EditMediaUndo {

class UndoGroup : public UndoElement {
 public:
  UndoGroup() = default;
  UndoGroup(const UndoGroup&) = default;  // element by element, each cloned
  UndoGroup& operator=(const UndoGroup&) = default;
  ~UndoGroup() override = default;

  // Appends a copy; a wrapper without element is reported ("!bIsEmpty") and refused (false).
  bool AddUndoElement(const UndoElementWrapper& wrapper);
  bool IsEmpty() const { return m_undoElements.empty(); }
  size_t Size() const { return m_undoElements.size(); }
  const UndoElementWrapper& At(size_t i) const { return m_undoElements[i]; }

  UndoGroup* Clone() const override;
  // True when the group holds an element; the elements' own results are not looked at.
  bool Undo() override;
  bool Redo() override;

 private:
  std::vector<UndoElementWrapper> m_undoElements;
};

}  // namespace EditMediaUndo
