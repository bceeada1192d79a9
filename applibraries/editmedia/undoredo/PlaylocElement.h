// Moves the player between the play locations before and after a change (reference times in
// 100-ns units). The player is not owned and not reference-counted: it outlives the history.
#pragma once

#include <cstdint>

#include "PreviewPlayer.h"
#include "UndoElement.h"

namespace EditMediaUndo {

class PlaylocElement : public UndoElement {
 public:
  PlaylocElement(int64_t newPlayLoc, int64_t oldPlayLoc, IZDPreviewPlayer* pZDPlayer)
      : m_newPlayLoc(newPlayLoc), m_oldPlayLoc(oldPlayLoc), m_pZDPlayer(pZDPlayer) {}

  PlaylocElement* Clone() const override { return new PlaylocElement(*this); }
  // Seek to the old (Undo) or new (Redo) location; true whatever the player answers.
  bool Undo() override { return MoveTo(m_oldPlayLoc); }
  bool Redo() override { return MoveTo(m_newPlayLoc); }

  int64_t NewPlayLoc() const { return m_newPlayLoc; }
  int64_t OldPlayLoc() const { return m_oldPlayLoc; }

 private:
  bool MoveTo(int64_t location);

  int64_t m_newPlayLoc;
  int64_t m_oldPlayLoc;
  IZDPreviewPlayer* m_pZDPlayer;
};

}  // namespace EditMediaUndo
