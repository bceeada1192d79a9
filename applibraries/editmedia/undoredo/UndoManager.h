// The linear history of one video's edits: groups held by value, oldest first, and a cursor on
// the group the next Undo undoes (-1: nothing to undo). A new group drops the redo tail.
#pragma once

#include <cstdint>
#include <vector>

#include "UndoGroup.h"

namespace EditMediaUndo {

class UndoManager : public UndoElement {
 public:
  UndoManager() = default;
  UndoManager(const UndoManager&) = default;
  UndoManager& operator=(const UndoManager&) = default;
  ~UndoManager() override = default;

  // An empty group is reported ("!bIsEmpty") and refused (false); nothing changes.
  bool AddUndoGroup(const UndoGroup& group);
  bool CanUndo() const { return m_undoIndex >= 0; }
  bool CanRedo() const {
    return !m_undoGroupVec.empty() && static_cast<long>(m_undoGroupVec.size()) > m_undoIndex + 1;
  }
  long UndoIndex() const { return m_undoIndex; }
  size_t Size() const { return m_undoGroupVec.size(); }
  const UndoGroup& At(size_t i) const { return m_undoGroupVec[i]; }

  UndoManager* Clone() const override;
  // The cursor moves before the group runs: a group whose elements fail still counts.
  bool Undo() override;
  bool Redo() override;

 private:
  std::vector<UndoGroup> m_undoGroupVec;
  int32_t m_undoIndex = -1;
};

}  // namespace EditMediaUndo
