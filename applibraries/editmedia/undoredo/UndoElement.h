// The root of every undoable change of the edit data: a heap copy of itself, undo and redo.
// The framework takes no lock: its owner calls it under the edit data's critical section.
#pragma once

namespace EditMediaUndo {

class UndoElement {
 public:
  UndoElement() = default;
  UndoElement(const UndoElement&) = default;
  UndoElement& operator=(const UndoElement&) = default;
  virtual ~UndoElement() = default;

  // A new heap copy of the same concrete class; the caller owns it. The root's own versions
  // are never meant to run: they report "false", then give a bare element and false.
  virtual UndoElement* Clone() const;
  virtual bool Undo();
  virtual bool Redo();
};

}  // namespace EditMediaUndo
