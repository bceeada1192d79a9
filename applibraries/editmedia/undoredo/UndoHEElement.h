// The base of the elements that change a video's highlights, exclusions and captions: the
// video source they act on (not owned; it outlives the history), the ranges Undo and Redo
// work with and the source's modified flag before and after the change. The creator sets
// these fields directly. Not a concrete element itself.
#pragma once

#include "EditMediaVideoSource.h"
#include "UndoElement.h"

namespace EditMediaUndo {

class UndoHEElement : public UndoElement {
 public:
  explicit UndoHEElement(EditMediaVideoSource* pVideoSource) : m_pVideoSource(pVideoSource) {}

  // Never meant to run on the base: each reports "false"; Clone still copies the base fields.
  UndoHEElement* Clone() const override;
  bool Undo() override;
  bool Redo() override;

  EditMediaVideoSource* m_pVideoSource;
  TimeRange m_undoRange;
  TimeRange m_redoRange;
  bool m_bModifiedBefore = false;
  bool m_bModifiedAfter = false;

 protected:
  using Keeper = EditMediaTimeKeeper EditMediaVideoSource::*;
  // Reports "m_pVideoSource" when there is none; the element's work is then skipped.
  bool HasSource() const;
  void Join(Keeper keeper, const TimeRange& range) const;
  // Skipped when the keeper holds nothing.
  void CutIfAny(Keeper keeper, const TimeRange& range) const;
  void AddCaption(const CaptionRecord& caption, const TimeRange& range) const;
  void RemoveCaption(const CaptionRecord& caption, const TimeRange& range) const;
  void SetModified(bool modified) const { m_pVideoSource->m_bModified = modified; }
};

// The four range elements: one keeper of the source and whether the change added the range
// (Undo cuts m_undoRange out if the keeper holds anything, Redo joins m_redoRange in) or
// neutralised it (Undo joins m_undoRange in, Redo cuts m_redoRange out if the keeper holds
// anything). Each then sets the source's flag to the value recorded for that side.
class UndoRangeElement : public UndoHEElement {
 public:
  UndoRangeElement(EditMediaVideoSource* pVideoSource, Keeper keeper, bool added)
      : UndoHEElement(pVideoSource), m_keeper(keeper), m_added(added) {}
  bool Undo() override;
  bool Redo() override;

 private:
  Keeper m_keeper;
  bool m_added;
};

}  // namespace EditMediaUndo
