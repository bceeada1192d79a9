// One element held by value: copying the wrapper clones the element, so copies never share.
#pragma once

#include <memory>

#include "UndoElement.h"

namespace EditMediaUndo {

class UndoElementWrapper : public UndoElement {
 public:
  UndoElementWrapper() = default;
  UndoElementWrapper(const UndoElementWrapper& other);
  UndoElementWrapper& operator=(const UndoElementWrapper& other);
  ~UndoElementWrapper() override = default;

  // Stores a clone of `undoElement`, the element held before deleted. Returns true.
  bool SetUndoElement(const UndoElement& undoElement);
  bool IsEmpty() const { return !m_undoElement; }
  // The held element, to look at (null when empty).
  const UndoElement* Element() const { return m_undoElement.get(); }

  UndoElementWrapper* Clone() const override;
  // Forward to the held element; without one, reported ("m_undoElement.get()") and false.
  bool Undo() override;
  bool Redo() override;

 private:
  void Reset(UndoElement* element);

  std::unique_ptr<UndoElement> m_undoElement;
};

}  // namespace EditMediaUndo
