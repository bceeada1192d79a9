// One tweak: the exchange of the clip at a play location of the production's DES timeline for
// another source (a video range or a picture), with what is needed to take it back, carried
// out through the outside timeline editor and timeline-information object.
#pragma once

#include <vector>

#include "OutsideInterfaces.h"
#include "ParamTrack.h"
#include "ZDInterfaces.h"
#include "ZDSourceInterfaces.h"

// One side of a tweak. Copies hold their own reference to the source.
struct TweakInfo {
  LONGLONG rtTLPlayLoc = 0;        // play location, 100-ns units
  IZDSource* spZDSrc = nullptr;    // counted
  double lfSrcStart = 0, lfSrcEnd = 0;  // the used range of the source, seconds

  TweakInfo() = default;
  TweakInfo(LONGLONG at, IZDSource* source, double start, double end);
  TweakInfo(const TweakInfo& other);
  TweakInfo& operator=(const TweakInfo& other);
  ~TweakInfo();
};

class TweakParamGen;

class TweakAction {
 public:
  TweakAction() = default;
  TweakAction(const TweakAction& other) = default;
  TweakAction& operator=(const TweakAction& other) = default;
  virtual ~TweakAction() = default;

  TweakInfo GetDoInfo() const { return m_DoInfo; }
  TweakInfo GetUndoInfo() const { return m_UndoInfo; }
  void SetDoInfo(const TweakInfo& info) { m_DoInfo = info; }
  void SetUndoInfo(const TweakInfo& info) { m_UndoInfo = info; }
  LONG SegIdx() const { return m_lSegIdx; }
  void SetSegIdx(LONG index) { m_lSegIdx = index; }
  bool IsDone() const { return m_bDone; }

  // Puts the Do side in (S_FALSE when it is in already). A failure leaves the timeline as it
  // was; sources of different types give E_ACCESSDENIED, types other than video and picture
  // E_FAIL, a video without its information interface E_UNEXPECTED.
  HRESULT Do(IZDTimeline5* editor, IZDTLInfo* info, IAMTimeline* timeline, const DWORD* seed);
  // Puts the Undo side back (S_FALSE when the tweak is not in), likewise.
  HRESULT Undo(IZDTimeline5* editor, IZDTLInfo* info, IAMTimeline* timeline);

 private:
  bool PrepareParamGen(IZDTLInfo* info, TweakParamGen* gen) const;
  void SendKeys(IZDTimeline5* editor) const;
  // Exchanges the video at `from`'s play location for `to`'s source and range, then the sync
  // sound; a failing sync exchange puts `from`'s clip back.
  static HRESULT ExchangeVideo(IZDTimeline5* editor, IZDTLInfo* info, IAMTimeline* timeline, const TweakInfo& to,
                               const TweakInfo& from);

  DWORD m_dwSeed = 0;
  LONG m_lSegIdx = 0;
  TweakInfo m_DoInfo;
  TweakInfo m_UndoInfo;
  bool m_bDone = false;
  std::vector<ParamTrack> m_FloatTracks;
  std::vector<ParamTrack> m_IntTracks;
  std::vector<StringParamTrack> m_StringTracks;
};
