/*
 * Carries out the key presses of an editing user on one video. A typical paint reads the player's
 * position, adjusts it to a location in float seconds, changes the ranges through m_heData, seeks
 * the player to the result and hands the move to RecordPlayLoc, which keeps it only while an undo
 * group is open. A press held while playing spans two calls, HeldStart and HeldEnd, joined by a
 * start time per kind that is negative when no paint runs. A press held while paused comes as
 * phases of Paint and gathers its span in m_held. Public methods call one another under the lock,
 * so the lock must be recursive.
 */
#include "EditMediaData.h"

#include <algorithm>

#include "CritSecLock.h"
#include "OwnedCaption.h"
#include "PlaylocElement.h"
#include "TimeConverter.h"
#include "UndoElementWrapper.h"
#include "ZDDebugLog.h"

namespace {

float Length(const TimeRange& r) { return r.ctEnd - r.ctStart; }

// Bit 2 of the status word: the range grew longer than the long length.
ULONG LongerBit(const TimeRange& now, const TimeRange& before) {
  // The bit marks the crossing, not the state: from 8 s to 12 s sets it, from 11 s to 12 s does
  // not, and exactly 10 s is not yet longer. An empty earlier range has length 0, so a new 12 s
  // highlight sets it too.
  return Length(now) > EditMediaData::k_longHighlight && Length(before) <= EditMediaData::k_longHighlight
             ? static_cast<ULONG>(EditMediaData::kLonger)
             : 0;
}

}  // namespace

// The frame of one call: the lock, and for the operations the user sees, the player's picture
// updates switched off for the call's length.
class EditMediaData::Frame {
 public:
  // With bUpdates false, or with no player, the frame is only the lock.
  Frame(EditMediaData& data, bool bUpdates) : m_lock(data.m_cs), m_data(data), m_bUpdates(bUpdates && data.m_pZDPlayer) {
    if (m_bUpdates) m_data.m_pZDPlayer->SetVisible(0);
  }
  ~Frame() {
    if (m_bUpdates) m_data.m_pZDPlayer->SetVisible(-1);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  // Declared first, so it is taken before the player is touched and released last, after the
  // destructor body has switched the picture on again.
  CritSecLock m_lock;
  EditMediaData& m_data;
  bool m_bUpdates;
};

// A playing video paused for the length of a step or move and run again after it.
class EditMediaData::PauseWhile {
 public:
  // Built after the lock in its callers and so destroyed before it: the video runs again while the
  // lock is still held. A video that was already paused stays paused.
  explicit PauseWhile(EditMediaData& data)
      : m_player(data.m_pZDPlayer), m_bPlaying(m_player && !data.IsPlayerIdle()) {
    if (m_bPlaying) m_player->Pause();
  }
  ~PauseWhile() {
    if (m_bPlaying) m_player->Run();
  }
  PauseWhile(const PauseWhile&) = delete;
  PauseWhile& operator=(const PauseWhile&) = delete;
  bool WasPlaying() const { return m_bPlaying; }

 private:
  // Must stay declared before m_bPlaying, whose initializer reads it.
  IZDPreviewPlayer* m_player;
  bool m_bPlaying;
};

EditMediaData::EditMediaData(const float& duration, IZDPreviewPlayer* pZDPlayer, IZDPreviewPlayer* pDummyPlayer)
    : m_heData(duration, pDummyPlayer), m_pZDPlayer(pZDPlayer), m_pDummyPlayer(pDummyPlayer) {
  // A null player is reported but construction goes on, so the methods below test the pointer
  // themselves, mostly through ReadPosition.
  ZDASSERT(pZDPlayer);
  InitializeCriticalSection(&m_cs);
}

EditMediaData::~EditMediaData() { DeleteCriticalSection(&m_cs); }

// --- Construction and state ------------------------------------------------------------------

void EditMediaData::LoadEditData(const std::vector<float>& shotBounds, const RangeList& highlights,
                                 const RangeList& exclusions) {
  CritSecLock lock(m_cs);
  info().LoadEditData(shotBounds, highlights, exclusions);
}

void EditMediaData::SetCaptions(const std::vector<CaptionRecord>& captions) {
  CritSecLock lock(m_cs);
  info().m_videoSource.SetCaptions(captions);
}

void EditMediaData::SaveEditData(RangeList& highlights, RangeList& exclusions) {
  CritSecLock lock(m_cs);
  info().RefreshShotBounds();
  info().m_videoSource.GetRanges(highlights, exclusions);
}

void EditMediaData::GetCaptions(std::vector<CaptionRecord>& captions) {
  CritSecLock lock(m_cs);
  info().m_videoSource.GetCaptions(captions);
}

bool EditMediaData::IsPlayerIdle() {
  if (!m_pZDPlayer) return true;
  // Playing needs both queries to succeed; one failure is enough for idle, and a missing player
  // counts as idle as well.
  return FAILED(m_pZDPlayer->StateQuery12()) || FAILED(m_pZDPlayer->StateQuery13());
}

bool EditMediaData::IsPaintingHighlight() {
  CritSecLock lock(m_cs);
  return m_paintHighlightStart >= 0;
}

bool EditMediaData::IsPaintingExclusion() {
  CritSecLock lock(m_cs);
  return m_paintExclusionStart >= 0;
}

bool EditMediaData::IsPaintingNeutralize() {
  CritSecLock lock(m_cs);
  return m_paintNeutralizeStart >= 0;
}

// On failure `position` keeps its old value. Callers that read again after a frame step rely on
// this: they go on with the place they had.
bool EditMediaData::ReadPosition(LONGLONG& position) {
  if (!m_pZDPlayer) return false;
  LONGLONG current = 0;
  if (m_pZDPlayer->GetPositions(&current, nullptr) < 0) return false;
  position = current;
  return true;
}

// Gives a reference because HeldStart and HeldEnd write through it. Zero is a valid start, which
// is why "no paint" is -1 and tests use >= 0.
float& EditMediaData::PaintStart(Kind kind) {
  return kind == kHighlightKind ? m_paintHighlightStart
         : kind == kExclusionKind ? m_paintExclusionStart
                                  : m_paintNeutralizeStart;
}

// --- Navigation ------------------------------------------------------------------------------

void EditMediaData::SeekToPlayLocation(float loc) {
  CritSecLock lock(m_cs);
  // A plain seek: it records nothing for undo and uses no extended options.
  if (m_pZDPlayer) m_pZDPlayer->SetPosition(Clk2RefTime(loc));
}

void EditMediaData::ForwardFrame() {
  CritSecLock lock(m_cs);
  if (!m_pZDPlayer) return;
  PauseWhile paused(*this);
  LONGLONG position = 0;
  // The position is read after the pause, so it can't run on between the test and the step. At or
  // past the video end no step is made.
  if (ReadPosition(position) && RefTime2Clk(position) < info().m_videoEnd) m_pZDPlayer->StepForward();
}

void EditMediaData::BackFrame() {
  CritSecLock lock(m_cs);
  if (!m_pZDPlayer) return;
  PauseWhile paused(*this);
  m_pZDPlayer->StepBack();
}

void EditMediaData::ForwardSnappoint(bool bIncludeShots) {
  Frame frame(*this, true);
  if (!m_pZDPlayer) return;
  PauseWhile paused(*this);
  LONGLONG position = 0;
  if (ReadPosition(position)) {
    const float loc = RefTime2Clk(position);
    const float videoEnd = info().m_videoEnd;
    bool bIsStart = false, bIsEnd = false;
    float next = loc;
    // `next` goes in as the current location and comes out as the snap point, so a later call with
    // the same variable searches on from there.
    const bool moves = m_heData.NextSnapPoint(next, bIncludeShots, bIsStart, bIsEnd);
    LONGLONG reached = Clk2RefTime(next);
    DWORD a = 1, b = 0, c = 1;
    // The order of these tests matters. SeekPlayer is true only for the extended seek, which takes
    // `reached` by pointer so that it can tell where the player landed. After a plain SetPosition
    // it is false, `reached` still holds the wish, and the fallback below is skipped.
    if (moves && reached != position && SeekPlayer(&reached, true, &a, &b, &c) && reached == position) {
      // The player stayed on its frame: a point where one range ends and the next begins is
      // passed by one frame step.
      if (bIsStart && bIsEnd && next < videoEnd) {
        m_pZDPlayer->StepForward();
        // If the step moved the player, `reached` now differs from `position` and the second
        // search is skipped.
        ReadPosition(reached);
      }
      if (reached == position) {
        ZDASSERT(false);
        // Searches from the point that could not be reached, not from the play location, so it
        // tries the point after it instead of the same one again.
        if (m_heData.NextSnapPoint(next, bIncludeShots, bIsStart, bIsEnd) && Clk2RefTime(next) != position) {
          reached = Clk2RefTime(next);
          // The options are set afresh because the first seek was given pointers to them.
          a = 1, b = 0, c = 1;
          const bool bOK = SeekPlayer(&reached, true, &a, &b, &c);
          ZDASSERT(bOK);
          if (reached == position && bIsStart && bIsEnd && next < videoEnd) m_pZDPlayer->StepForward();
        }
      }
    }
  }
}

void EditMediaData::BackSnappoint(bool bIncludeShots) {
  Frame frame(*this, true);
  if (!m_pZDPlayer) return;
  PauseWhile paused(*this);
  // Asked of PauseWhile, which looked before it paused the player; asking the player now would no
  // longer tell how the press was made.
  const bool playing = paused.WasPlaying();
  LONGLONG position = 0;
  if (ReadPosition(position)) {
    const float loc = RefTime2Clk(position);
    bool bIsStart = false, bIsEnd = false;
    float prev = loc;
    if (m_heData.PrevSnapPoint(prev, bIncludeShots, bIsStart, bIsEnd)) {
      // A press made while playing does not land on the point just passed.
      if (playing && prev != 0 && loc - prev < 1.0f) m_heData.PrevSnapPoint(prev, bIncludeShots, bIsStart, bIsEnd);
      // With the video playing at 10.4 and a point at 10.0, the gap of 0.4 s is under one second,
      // so the search above runs again from 10.0 and the press goes to the point before it.
      // Paused, it goes to 10.0. The start of the video is kept as a target however near it is.
      LONGLONG reached = Clk2RefTime(prev);
      DWORD a = 1, b = 0, c = 1;
      // As in ForwardSnappoint, the retry applies only after an extended seek that left the player
      // where it was. There is no frame step here; the next earlier point is tried at once.
      if (reached != position && SeekPlayer(&reached, true, &a, &b, &c) && reached == position) {
        ZDASSERT(false);
        if (m_heData.PrevSnapPoint(prev, bIncludeShots, bIsStart, bIsEnd) && Clk2RefTime(prev) != position) {
          reached = Clk2RefTime(prev);
          a = 1, b = 0, c = 1;
          const bool bOK = SeekPlayer(&reached, true, &a, &b, &c);
          ZDASSERT(bOK);
        }
      }
    }
  }
}

// --- Painting --------------------------------------------------------------------------------

void EditMediaData::PrepareLocPlaying(float& loc) {
  // Snapping is the second choice: it happens only when ApplyReactionTime answers false.
  if (!info().ApplyReactionTime(loc)) m_heData.SnapPlayLoc(loc);
}

bool EditMediaData::InRange(Kind kind, float loc) {
  TimeRange range;
  // Any kind but highlight is looked up as an exclusion, so PrepareLoc must sort out the neutral
  // kind before it calls this.
  return kind == kHighlightKind ? m_heData.IsInHighlight(loc, range) : m_heData.IsInExclusion(loc, range);
}

// While playing, the location is adjusted and the answer is true. While paused, it is true at
// position 0 and inside a range of inRangeKind, false elsewhere. `loc` and `position` are changed
// together, since the caller paints with the one and records undo with the other.
bool EditMediaData::PrepareLoc(float& loc, LONGLONG& position, bool paused, Kind inRangeKind) {
  if (!paused) {
    PrepareLocPlaying(loc);
    position = Clk2RefTime(loc);
    return true;
  }
  // At the very start the answer is true without a lookup or a frame step.
  if (position == 0) return true;
  // A neutral press looks at no range here: it acts on whatever lies under it.
  if (inRangeKind == kNeutralKind || !InRange(inRangeKind, loc)) return false;
  if (loc < info().m_videoEnd) {
    // The player can't be null here: callers come this far only after ReadPosition succeeded. The
    // step gets past the range already painted, so that a repeated press moves on; at the video
    // end there is nowhere to step.
    m_pZDPlayer->StepForward();
    if (ReadPosition(position)) loc = RefTime2Clk(position);
  }
  return true;
}

void EditMediaData::Paint(Kind kind, int phase, bool toShot) {
  Frame frame(*this, true);
  // One slot per kind, shared by the brief and the to-shot paints of that kind.
  Held& held = m_held[kind];
  if (phase == kHeldEnd) {
    // A held press leaves one move for undo, from its start to the last place reached. A press
    // that got nowhere, such as the initial 0 and 0, fails the second test and records nothing.
    // This branch comes before the position is read, so the slot is cleared even when the player
    // can't answer.
    if (0 <= held.startLoc && held.startLoc < held.endLoc) RecordPlayLoc(held.startLoc, held.endLoc);
    held = Held{};
    return;
  }
  LONGLONG position = 0;
  if (!ReadPosition(position)) return;
  float loc = RefTime2Clk(position);
  const bool paused = IsPlayerIdle();
  const Kind inRangeKind = toShot ? kExclusionKind : kind;
  const bool bInclusive = PrepareLoc(loc, position, paused, inRangeKind);

  TimeRange proposed{0, 0}, earlier{0, 0};
  bool painted = false;
  if (toShot)
    painted = kind == kHighlightKind ? m_heData.HighlightToShot(loc, bInclusive) : m_heData.ExcludeToShot(loc);
  else if (kind == kHighlightKind)
    painted = m_heData.HighlightBrief(proposed, loc, bInclusive, earlier);
  else if (kind == kExclusionKind)
    painted = m_heData.ExcludeBrief(loc, bInclusive);
  else
    painted = m_heData.NeutralizeBrief(loc);

  // Taken from `loc` after the paint call, while `position` still holds the place from PrepareLoc;
  // if both are equal, SeekToNewPlayLoc does nothing.
  LONGLONG reached = Clk2RefTime(loc);
  // Option b is asked for only by paints that are not to a shot bound and do not stop at the video
  // end. A neutral paint passes null for it, which also rules out the second try in
  // SeekToNewPlayLoc.
  DWORD a = 1, b = !toShot && loc != info().m_videoEnd ? 1 : 0, c = paused ? 1 : 0;
  SeekToNewPlayLoc(&reached, position, paused, &a, kind == kNeutralKind ? nullptr : &b, &c);

  // A repeat that finds an empty span, because the start phase could not read the position or did
  // not move, takes over the role of the start.
  const bool restarted = phase == kHeldRepeat && held.startLoc >= held.endLoc;
  if (kind == kHighlightKind && !toShot) {
    m_lastHighlight = proposed;
    // Repeats leave m_prevHighlight alone, so CheckLastHighlightStatus compares the growing
    // highlight with what was there when the press began, not with the repeat before.
    if (phase != kHeldRepeat || restarted) m_prevHighlight = painted ? earlier : TimeRange{0, 0};
  }
  // A neutral press that changed nothing adds no move to undo and does not extend the held span.
  if (kind == kNeutralKind && !painted) return;
  if (phase == kBrief) {
    RecordPlayLoc(position, reached);
    return;
  }
  // Later repeats move only endLoc; the span is recorded in the kHeldEnd phase.
  if (phase == kHeldStart || restarted) held.startLoc = position;
  held.endLoc = reached;
}

void EditMediaData::HighlightAction(int phase) { Paint(kHighlightKind, phase, false); }
void EditMediaData::ExcludeAction(int phase) { Paint(kExclusionKind, phase, false); }
void EditMediaData::NeutralizeAction(int phase) { Paint(kNeutralKind, phase, false); }
void EditMediaData::HighlightToShot(int phase) { Paint(kHighlightKind, phase, true); }
void EditMediaData::ExcludeToShot(int phase) { Paint(kExclusionKind, phase, true); }

void EditMediaData::HeldStart(Kind kind, float reactionTime) {
  Frame frame(*this, true);
  LONGLONG position = 0;
  if (!ReadPosition(position)) return;
  float loc = RefTime2Clk(position);
  const bool bIsPlaying = !IsPlayerIdle();
  ZDASSERT(bIsPlaying);
  const float timeElapse = reactionTime;
  ZDASSERT(0 <= timeElapse);
  DWORD a = 1, b = 0, c = 1;
  // A paused neutral press sets no paint start. HeldEnd makes the same test and clears what lies
  // at the location instead of a span.
  if (!bIsPlaying && kind == kNeutralKind) {
    LONGLONG reached = position;
    SeekToNewPlayLoc(&reached, position, true, &a, &b, &c);
    RecordPlayLoc(position, reached);
    return;
  }
  if (bIsPlaying) {
    if (reactionTime > 0) {
      // At 12.0 with a reaction time of 0.5 the paint starts from 11.5, then snapped. At 0.3 the
      // result of -0.2 becomes 0; left negative, it would read as no paint running.
      loc -= reactionTime;
      if (loc < 0)
        loc = 0;
      else
        m_heData.SnapPlayLoc(loc);
    }
    PrepareLocPlaying(loc);
  } else {
    PrepareLoc(loc, position, true, kExclusionKind);
  }
  // From here the queries report a running paint, but no range is stored until HeldEnd.
  PaintStart(kind) = loc;
  // An empty range makes CheckLastHighlightStatus answer kNoHighlight until the press ends.
  if (kind == kHighlightKind) m_lastHighlight = TimeRange{loc, loc};
  LONGLONG reached = position;
  if (!bIsPlaying) {
    reached = Clk2RefTime(loc);
    b = loc != info().m_videoEnd ? 1 : 0;
    SeekToNewPlayLoc(&reached, position, true, &a, &b, &c);
  }
  // While playing, both values are the position at the press, not the start moved back by the
  // reaction time, so undo returns to where the user pressed.
  RecordPlayLoc(position, reached);
}

void EditMediaData::HighlightHeldStart(float reactionTime) { HeldStart(kHighlightKind, reactionTime); }
void EditMediaData::ExcludeHeldStart(float reactionTime) { HeldStart(kExclusionKind, reactionTime); }
void EditMediaData::NeutralizeHeldStart(float reactionTime) { HeldStart(kNeutralKind, reactionTime); }

void EditMediaData::HeldEnd(Kind kind) {
  Frame frame(*this, true);
  // A reference to the field itself: each way out must set it back to -1, or the queries would go
  // on reporting a paint.
  float& start = PaintStart(kind);
  if (kind == kHighlightKind) ZDASSERT_AS(start >= 0, "IsPaintingHighlight()");
  if (kind == kExclusionKind) ZDASSERT_AS(start >= 0, "IsPaintingExclusion()");
  if (kind == kNeutralKind) ZDASSERT_AS(start >= 0, "IsPaintingNeutralize()");
  LONGLONG position = 0;
  if (!ReadPosition(position)) {
    // Without an end position the paint is dropped and nothing is stored.
    start = -1.0f;
    return;
  }
  float loc = RefTime2Clk(position);
  const bool bIsPlaying = !IsPlayerIdle();
  ZDASSERT(bIsPlaying);
  bool changed = true;
  if (!bIsPlaying && kind == kNeutralKind) {
    changed = m_heData.NeutralizeAt(loc);
  } else {
    if (bIsPlaying)
      PrepareLocPlaying(loc);
    else
      PrepareLoc(loc, position, true, kExclusionKind);
    // With no start known the range becomes empty at the current location.
    if (start < 0) start = loc;
    const TimeRange range{start, loc};
    if (kind == kHighlightKind) {
      TimeRange earlier{0, 0};
      m_heData.AddHighlight(range, earlier);
      m_lastHighlight = range;
      // Kept together with m_lastHighlight, because CheckLastHighlightStatus needs the pair from
      // the same action.
      m_prevHighlight = earlier;
    } else if (kind == kExclusionKind) {
      m_heData.AddExclusion(range);
    } else {
      changed = m_heData.AddNeutral(range, true, true);
    }
  }
  // Only the neutral branches can leave this false; highlights and exclusions record a move in any
  // case.
  if (changed) {
    LONGLONG reached = position;
    if (!bIsPlaying) {
      reached = Clk2RefTime(loc);
      DWORD a = 1, b = kind != kNeutralKind && loc != info().m_videoEnd ? 1 : 0, c = 1;
      SeekToNewPlayLoc(&reached, position, true, &a, &b, &c);
    }
    RecordPlayLoc(position, reached);
  }
  start = -1.0f;
}

void EditMediaData::HighlightHeldEnd() { HeldEnd(kHighlightKind); }
void EditMediaData::ExcludeHeldEnd() { HeldEnd(kExclusionKind); }
void EditMediaData::NeutralizeHeldEnd() { HeldEnd(kNeutralKind); }

// --- Start and end presses -------------------------------------------------------------------

bool EditMediaData::CanPress(Kind kind, bool bStart) {
  CritSecLock lock(m_cs);
  LONGLONG position = 0;
  // Start and end presses belong to a paused video; a playing one is refused before its position
  // is read.
  if (!IsPlayerIdle() || !ReadPosition(position)) return false;
  const float loc = RefTime2Clk(position);
  if (kind == kHighlightKind) return bStart ? m_heData.CanHighlightStart(loc) : m_heData.CanHighlightEnd(loc);
  return bStart ? m_heData.CanExcludeStart(loc) : m_heData.CanExcludeEnd(loc);
}

bool EditMediaData::CanHighlightStart() { return CanPress(kHighlightKind, true); }
bool EditMediaData::CanHighlightEnd() { return CanPress(kHighlightKind, false); }
bool EditMediaData::CanExcludeStart() { return CanPress(kExclusionKind, true); }
bool EditMediaData::CanExcludeEnd() { return CanPress(kExclusionKind, false); }

ULONG EditMediaData::StartOrEnd(bool bStart, TimeRange& range) {
  if (bStart)
    ZDASSERT(CanHighlightStart());
  else
    ZDASSERT(CanHighlightEnd());
  // Opened after the checks above, which take the lock on their own. No picture updates are
  // switched off, since nothing is painted or moved here.
  Frame frame(*this, false);
  LONGLONG position = 0;
  if (!ReadPosition(position)) return kNoHighlight;
  const float loc = RefTime2Clk(position);
  TimeRange earlier{0, 0};
  const int answer = bStart ? m_heData.HighlightStart(loc, range, earlier) : m_heData.HighlightEnd(loc, range, earlier);
  ULONG status = kNoHighlight;
  if (answer) {
    // The range layer's answer 2 counts as a crossing only if the earlier range did not have
    // status 2 already. A new crossing that also grows from 8 s to 12 s gives 3 | 4 = 7.
    status = answer == 2 && m_heData.GetRangeStatus(earlier) != 2 ? kCrossesShot : kHighlight;
    status |= LongerBit(range, earlier);
  }
  // Old and new place are the same: the player does not move, but undo has a place to come back
  // to.
  RecordPlayLoc(position, position);
  return status;
}

ULONG EditMediaData::HighlightStart(TimeRange& range) { return StartOrEnd(true, range); }
ULONG EditMediaData::HighlightEnd(TimeRange& range) { return StartOrEnd(false, range); }

int EditMediaData::ExcludeStartOrEnd(bool bStart, TimeRange& range) {
  if (bStart)
    ZDASSERT(CanExcludeStart());
  else
    ZDASSERT(CanExcludeEnd());
  Frame frame(*this, false);
  LONGLONG position = 0;
  // An unreadable position gives 0, leaves `range` as it was and records nothing.
  if (!ReadPosition(position)) return 0;
  const float loc = RefTime2Clk(position);
  const int answer = bStart ? m_heData.ExcludeStart(loc, range) : m_heData.ExcludeEnd(loc, range);
  RecordPlayLoc(position, position);
  return answer;
}

int EditMediaData::ExcludeStart(TimeRange& range) { return ExcludeStartOrEnd(true, range); }
int EditMediaData::ExcludeEnd(TimeRange& range) { return ExcludeStartOrEnd(false, range); }

void EditMediaData::AddHighlight(const TimeRange& range) {
  CritSecLock lock(m_cs);
  TimeRange earlier;
  // The earlier range is dropped and m_lastHighlight and m_prevHighlight stay as they are, so
  // callers that want the status to follow set them, as Adjust does.
  m_heData.AddHighlight(range, earlier);
}

void EditMediaData::AddExclusion(const TimeRange& range) {
  CritSecLock lock(m_cs);
  m_heData.AddExclusion(range);
}

// --- Adjusting -------------------------------------------------------------------------------

bool EditMediaData::MovedRange(const TimeRange& range, bool bAdjustStart, TimeRange& moved, bool& grows) {
  LONGLONG position = 0;
  if (!ReadPosition(position)) return false;
  const float loc = RefTime2Clk(position);
  const float edge = bAdjustStart ? range.ctStart : range.ctEnd;
  // An edge already at the play location is no move; callers then change no range.
  if (edge == loc) return false;
  moved = bAdjustStart ? TimeRange{loc, range.ctEnd} : TimeRange{range.ctStart, loc};
  // For a range from 10 to 20, a start moved to 8 or an end moved to 22 grows it; a start moved to
  // 13 or an end moved to 18 does not.
  grows = bAdjustStart ? loc < edge : loc > edge;
  return true;
}

void EditMediaData::Adjust(Kind kind, const TimeRange& range, bool bAdjustStart) {
  Frame frame(*this, true);
  const bool highlight = kind == kHighlightKind;
  // Set before the position is read, as the range to compare with in CheckLastHighlightStatus.
  if (highlight) m_prevHighlight = range;
  TimeRange moved;
  bool grows = false;
  if (!MovedRange(range, bAdjustStart, moved, grows)) return;
  // A growing range is added; else the part given up is cut from both kinds.
  if (grows) {
    if (highlight)
      AddHighlight(moved);
    else
      AddExclusion(moved);
  } else {
    // Moving the start of 10 to 20 to 13 clears 10 to 13; moving its end to 18 clears 18 to 20.
    // The rest stays stored and need not be added again.
    m_heData.AddNeutral(bAdjustStart ? TimeRange{range.ctStart, moved.ctStart} : TimeRange{moved.ctEnd, range.ctEnd},
                        true, true);
  }
  if (highlight) m_lastHighlight = moved;
}

void EditMediaData::AdjustHighlight(const TimeRange& range, bool bAdjustStart) {
  Adjust(kHighlightKind, range, bAdjustStart);
}

void EditMediaData::AdjustExclusion(const TimeRange& range, bool bAdjustStart) {
  Adjust(kExclusionKind, range, bAdjustStart);
}

void EditMediaData::AdjustCaption(const TimeRange& range, bool bAdjustStart) {
  Frame frame(*this, true);
  TimeRange moved;
  bool grows = false;
  if (!MovedRange(range, bAdjustStart, moved, grows)) return;
  OwnedCaption caption;
  // The record must be fetched before the captions are cleared, since the text and format are
  // needed to store it again.
  info().m_videoSource.GetCaptionRecordAt(range.ctStart, caption.Record());
  // Clears the larger of the two spans. Moving the end of 10 to 14 to 16 clears 10 to 16,
  // including another caption from 14 on; moving it to 12 clears 10 to 14, and 10 to 12 is stored
  // below.
  info().NeutralizeCaptions(grows ? moved : range);
  // A boundary moved past the other one leaves no caption (a reversed range is never stored).
  if (!(moved.ctStart < moved.ctEnd)) return;
  const CaptionRecord& c = caption.Record();
  info().AddCaptionHighlight(true, c.text, c.color, c.rectX, c.rectY, c.rectWidth, c.rectHeight, c.vertAlign,
                             c.horAlign, c.font, moved);
}

// --- Removing and captioning -----------------------------------------------------------------

void EditMediaData::ClearHX(bool bHighlights, bool bExclusions) {
  Frame frame(*this, false);
  info().NeutralizeRange(TimeRange{0, info().m_videoEnd}, bHighlights, bExclusions);
}

void EditMediaData::NeutralizeCurrent(Kind kind) {
  Frame frame(*this, true);
  LONGLONG position = 0;
  if (!ReadPosition(position)) return;
  const bool highlight = kind == kHighlightKind;
  TimeRange range;
  // The two flags limit the cut to the kind asked for; a range of the other kind is left alone.
  if (highlight ? info().FindHighlightAt(RefTime2Clk(position), false, range)
                : info().FindExclusionAt(RefTime2Clk(position), false, range))
    info().NeutralizeRange(range, highlight, !highlight);
}

void EditMediaData::NeutralizeCurrentHighlight() { NeutralizeCurrent(kHighlightKind); }
void EditMediaData::NeutralizeCurrentExclusion() { NeutralizeCurrent(kExclusionKind); }

void EditMediaData::NeutralizeCurrentCaption() {
  Frame frame(*this, true);
  LONGLONG position = 0;
  TimeRange range;
  if (ReadPosition(position) && info().GetCaptionRangeAt(RefTime2Clk(position), range))
    info().NeutralizeCaptions(range);
}

void EditMediaData::CaptionBrief(const CaptionRecord& caption) {
  Frame frame(*this, true);
  LONGLONG position = 0;
  if (!ReadPosition(position)) return;
  float loc = RefTime2Clk(position);
  bool bInclusive = true;
  if (!IsPlayerIdle()) {
    PrepareLocPlaying(loc);
  } else if (position != 0) {
    TimeRange range;
    bInclusive = m_heData.IsInCaption(loc, range);
  }
  TimeRange range;
  m_heData.CaptionBrief(loc, bInclusive, range, caption);
}

void EditMediaData::RemoveCaptionBrief() {
  Frame frame(*this, true);
  LONGLONG position = 0;
  if (!ReadPosition(position)) return;
  float loc = RefTime2Clk(position);
  if (!IsPlayerIdle()) PrepareLocPlaying(loc);
  m_heData.RemoveCaptionBrief(loc);
}

void EditMediaData::ClearCaptions() {
  Frame frame(*this, false);
  info().NeutralizeCaptions(TimeRange{0, info().m_videoEnd});
}

// --- Queries ---------------------------------------------------------------------------------

std::pair<bool, bool> EditMediaData::GetHXStateAt(TimeRange& highlight, TimeRange& exclusion) {
  CritSecLock lock(m_cs);
  LONGLONG position = 0;
  if (!ReadPosition(position)) return {false, false};
  const float loc = RefTime2Clk(position);
  // While playing, a running paint takes the place of the stored ranges in the answer. Only the
  // output for its own kind is written, and a neutral paint writes neither. Paused, the stored
  // ranges decide.
  if (!IsPlayerIdle()) {
    if (m_paintHighlightStart >= 0) {
      ZDASSERT(!IsPaintingExclusion() && !IsPaintingNeutralize());
      highlight = TimeRange{m_paintHighlightStart, loc};
      return {true, false};
    }
    if (m_paintExclusionStart >= 0) {
      ZDASSERT(!IsPaintingHighlight() && !IsPaintingNeutralize());
      exclusion = TimeRange{m_paintExclusionStart, loc};
      return {false, true};
    }
    if (m_paintNeutralizeStart >= 0) {
      ZDASSERT(!IsPaintingHighlight() && !IsPaintingExclusion());
      return {false, false};
    }
  }
  return m_heData.GetHXState(loc, highlight, exclusion);
}

bool EditMediaData::GetPainted(Kind kind, RangeList& list, float& total) {
  CritSecLock lock(m_cs);
  const bool highlights = kind == kHighlightKind;
  // A copy, so the running paint can be appended below without touching the stored ranges.
  list = highlights ? info().m_highlights : info().m_exclusions;
  total = highlights ? info().m_highlightDuration : info().m_exclusionDuration;
  const bool has = !list.empty();
  // Only a playing video can have a paint to add; otherwise the stored list and total are the
  // answer.
  if (IsPlayerIdle()) return has;
  Kind painting;
  if (m_paintHighlightStart >= 0)
    painting = kHighlightKind;
  else if (m_paintExclusionStart >= 0)
    painting = kExclusionKind;
  else if (m_paintNeutralizeStart >= 0)
    painting = kNeutralKind;
  else
    return has;
  LONGLONG position = 0;
  if (!ReadPosition(position)) return has;
  const TimeRange w{PaintStart(painting), RefTime2Clk(position)};
  // Every running paint takes over what it crosses; a painted range of this kind counts once.
  EditMediaTimeKeeper& keeper =
      highlights ? info().m_videoSource.m_highlightKeeper : info().m_videoSource.m_exclusionKeeper;
  // With highlights of 20 s in total and a highlight paint from 30 to 40 over a stored one from 35
  // to 38, the total is 20 - 3 + 10 = 27. An exclusion paint over the same span gives 17. Only the
  // total is corrected: the list keeps its stored ranges whole, so the appended one may overlap
  // them.
  if (w.ctStart < w.ctEnd) total -= keeper.GetDurationIn(w.ctStart, w.ctEnd);
  if (painting == kind) {
    list.push_back(w);
    // A paint whose end lies before its start adds nothing to the total.
    total += std::max(0.0f, Length(w));
  }
  const float totalDur = total;
  ZDASSERT(0 <= totalDur);
  if (total < 0) total = 0;
  return true;
}

bool EditMediaData::GetHighlights(RangeList& highlights, float& total) {
  return GetPainted(kHighlightKind, highlights, total);
}

bool EditMediaData::GetExclusions(RangeList& exclusions, float& total) {
  return GetPainted(kExclusionKind, exclusions, total);
}

void EditMediaData::GetCurrentCaption(BSTR* text) {
  CritSecLock lock(m_cs);
  if (!text) return;
  LONGLONG position = 0;
  if (!ReadPosition(position)) {
    *text = SysAllocString(u"");
    return;
  }
  m_heData.GetCaptionAt(RefTime2Clk(position), text);
}

bool EditMediaData::GetCurrentCaptionFormat(CaptionRecord& record) {
  CritSecLock lock(m_cs);
  // Releases what the record held before, so the caller must pass one that is zeroed or filled by
  // an earlier call, not an uninitialised one.
  FreeCaptionRecord(record);
  record = CaptionRecord{};
  LONGLONG position = 0;
  if (!ReadPosition(position)) return false;
  return info().m_videoSource.GetCaptionRecordAt(RefTime2Clk(position), record);
}

ULONG EditMediaData::CheckLastHighlightStatus() {
  CritSecLock lock(m_cs);
  const TimeRange& last = m_lastHighlight;
  const TimeRange& prev = m_prevHighlight;
  if (last.ctEnd <= last.ctStart) return kNoHighlight;
  const EditMediaVideoInfo& vi = info();
  ULONG status = kHighlight;
  // With a shot bound at 30, growing from 24-28 to 24-32 is a crossing. If the previous range was
  // empty or already reached past its own bound, the status stays kHighlight. Growing to 24-36
  // also passes 10 s and gives 7.
  if (last.ctEnd > vi.GetNearestShotBound(last.ctStart, true) && prev.ctStart < prev.ctEnd &&
      prev.ctEnd <= vi.GetNearestShotBound(prev.ctStart, true))
    status = kCrossesShot;
  return status | LongerBit(last, prev);
}

// --- Undo ------------------------------------------------------------------------------------

void EditMediaData::BeginUndoGroup() {
  CritSecLock lock(m_cs);
  info().BeginUndoGroup();
}

bool EditMediaData::EndUndoGroup() {
  CritSecLock lock(m_cs);
  return info().EndUndoGroup();
}

bool EditMediaData::CanUndoHX() {
  CritSecLock lock(m_cs);
  return info().m_undoManager.CanUndo();
}

bool EditMediaData::CanRedoHX() {
  CritSecLock lock(m_cs);
  return info().m_undoManager.CanRedo();
}

bool EditMediaData::UndoHX() {
  // Picture updates are off because undoing can also move the player, through the elements
  // RecordPlayLoc added.
  Frame frame(*this, true);
  const bool done = info().m_undoManager.Undo();
  if (done) info().RefreshRanges();
  return done;
}

bool EditMediaData::RedoHX() {
  Frame frame(*this, true);
  const bool done = info().m_undoManager.Redo();
  if (done) info().RefreshRanges();
  return done;
}

// --- Moving the player -----------------------------------------------------------------------

void EditMediaData::RecordPlayLoc(LONGLONG oldLoc, LONGLONG newLoc) {
  EditMediaVideoInfo& vi = info();
  // Outside BeginUndoGroup and EndUndoGroup the move is dropped without a report.
  if (!vi.m_pUndoGroup) return;
  EditMediaUndo::UndoElementWrapper wrapper;
  // The element takes the new location first and the old one second, the reverse of this method's
  // parameters.
  wrapper.SetUndoElement(EditMediaUndo::PlaylocElement(newLoc, oldLoc, m_pZDPlayer));
  vi.m_pUndoGroup->AddUndoElement(wrapper);
}

// False does not mean the player stood still: the plain SetPosition below moves it and still
// answers false. Callers use the answer to know whether *pllNewPlayLoc can be read as the landing
// place.
bool EditMediaData::SeekPlayer(LONGLONG* pllNewPlayLoc, bool bMainPlayer, DWORD* a, DWORD* b, DWORD* c) {
  ZDASSERT(pllNewPlayLoc);
  if (!pllNewPlayLoc) return false;
  IZDPreviewPlayer* player = bMainPlayer ? m_pZDPlayer : m_pDummyPlayer;
  if (!player) return false;
  IZDPreviewPlayerEx* ex = nullptr;
  if (SUCCEEDED(player->QueryInterface(IID_IZDPreviewPlayerEx, reinterpret_cast<void**>(&ex))) && ex) {
    ex->SeekEx(pllNewPlayLoc, a, 0, b, c);
    // Gives back the reference QueryInterface added; the player itself is not owned here.
    ex->Release();
    return true;
  }
  // Passed by value, so the caller's variable keeps the wanted location.
  player->SetPosition(*pllNewPlayLoc);
  return false;
}

void EditMediaData::SeekToNewPlayLoc(LONGLONG* pllNewPlayLoc, LONGLONG current, bool bMainPlayer, DWORD* a, DWORD* b,
                                     DWORD* c) {
  ZDASSERT(pllNewPlayLoc);
  // Already there: no seek, and the options stay untouched.
  if (!pllNewPlayLoc || *pllNewPlayLoc == current) return;
  const LONGLONG wanted = *pllNewPlayLoc;
  SeekPlayer(pllNewPlayLoc, bMainPlayer, a, b, c);
  bool back = false;
  // From 100 to a wanted 105, landing at 98 is the wrong way. With b set, the seek is repeated
  // without it, and 104 is then kept, while 100 or less sends the player back to 100. Landing
  // exactly at 100 on the first try is accepted.
  if (wanted > current && *pllNewPlayLoc < current) {
    // Forward, but the player landed before where it was: once more without option B, else back.
    back = true;
    if (b && *b) {
      *b = 0;
      *pllNewPlayLoc = wanted;
      // The target had to be restored first, because the failed seek left its landing place in it.
      SeekPlayer(pllNewPlayLoc, bMainPlayer, a, b, c);
      back = *pllNewPlayLoc <= current;
    }
  } else if (wanted < current && *pllNewPlayLoc > current) {
    // A backward seek that lands ahead of the start has no second try and goes straight back.
    back = true;
  }
  if (back) {
    if (a) *a = 0;
    *pllNewPlayLoc = current;
    // After this, *pllNewPlayLoc no longer holds the wish, and it is this value that callers
    // record for undo.
    SeekPlayer(pllNewPlayLoc, bMainPlayer, a, b, c);
  }
}
