// The numbered sets of a picture's pan-and-zoom target rectangles: one set is active and is
// the one the engine media source is given. Sets are kept in ascending set ID; their XML form
// lives in the picture's user file under "targetrectsets".
#pragma once

#include <map>

#include "TargetRect.h"
#include "XMLUtils2.h"
#include "win32/types.h"

class TargetRectSets {
 public:
  static constexpr ULONG kNoSet = 0xFFFFFFFF;
  using Map = std::map<ULONG, TargetRectList>;

  // The engine's mode of a list: 0 empty, 2 one rectangle, 3 two or more.
  static DWORD ModeOf(size_t count) { return count == 0 ? 0 : (count == 1 ? 2 : 3); }

  Map& Sets() { return m_sets; }
  const Map& Sets() const { return m_sets; }
  ULONG Active() const { return m_active; }
  void SetActive(ULONG id) { m_active = id; }
  // The active set, null when no set is active or it does not exist.
  TargetRectList* ActiveSet();
  // The set of `id`, created empty when missing.
  TargetRectList& Ensure(ULONG id) { return m_sets[id]; }
  // Every set removed and none active.
  void Reset() {
    m_sets.clear();
    m_active = kNoSet;
  }
  // With no active set the smallest ID, else the next higher one; kNoSet when there is none.
  // An active ID without a set is reported and gives kNoSet.
  ULONG Next() const;

  // Adds "targetrectsets" under `parent` with every set in ascending ID (empty ones too).
  void WriteXml(XMLProperty2 parent) const;
  // Inserts the sets held by a "targetrectsets" element; a repeated ID is reported and the
  // later element's rectangles replace the earlier ones.
  void ReadXml(XMLProperty2 element);

  // Sends set `id` to the engine media source: ResetTargetRects, one AppendTargetRect per
  // rectangle, ApplyTargetRects, all with the set's mode (results are not looked at). A set
  // that does not exist sends nothing.
  template <class Engine>
  void Send(Engine* engine, ULONG id) const {
    auto it = m_sets.find(id);
    if (!engine || it == m_sets.end()) return;
    const DWORD mode = ModeOf(it->second.size());
    engine->ResetTargetRects(mode);
    for (const TargetRect& r : it->second) engine->AppendTargetRect(r.X1, r.Y1, r.X2, r.Y2, r.bearing, mode);
    engine->ApplyTargetRects(mode);
  }

 private:
  Map m_sets;
  ULONG m_active = kNoSet;
};
