// The audio-extension clips of a production (voice-overs and other audio laid over it), kept
// in step three ways: the clips, their ranges and layers in a segment keeper, and the
// timeline they are applied to: clip by clip on a DES timeline through the outside editor,
// or on an engine show as a voice-over description rebuilt from the heard pieces.
#pragma once

#include <memory>
#include <vector>

#include "HTLObj.h"
#include "OutsideInterfaces.h"
#include "SegKeeper.h"

// One clip (the file name is owned and copied deeply).
struct AudioExtClip {
  BSTR bsFile = nullptr;
  double lfSrcStart = -1.0, lfSrcEnd = -1.0;  // within the file, seconds
  double lfTLStart = -1.0, lfTLEnd = -1.0;    // on the production timeline, seconds
  LONG lZ = -1;                               // layer; negative: chosen on insertion
  LONG lID = -1;                              // identifier; negative: given on insertion

  AudioExtClip() = default;
  AudioExtClip(const OLECHAR* file, double srcStart, double srcEnd, double tlStart, double tlEnd, LONG z = -1,
               LONG id = -1);
  AudioExtClip(const AudioExtClip& other);
  AudioExtClip& operator=(const AudioExtClip& other);
  ~AudioExtClip();
};

class TLAudioClipList {
 public:
  // Holds the analysis-information object and its voice-over description.
  explicit TLAudioClipList(IUnknown* const* analysisInfo);
  TLAudioClipList(const TLAudioClipList&) = delete;
  TLAudioClipList& operator=(const TLAudioClipList&) = delete;
  virtual ~TLAudioClipList();

  // Attaches to the holder and re-applies every clip: S_FALSE when it is attached there
  // already, the voice-over reset's failure as it came.
  HRESULT SetTimeline(const std::shared_ptr<HTLObj>& holder, IZDStyle* const* style);
  void ReleaseTimeline() { m_hTL.reset(); }
  // Inserts the clip (its identifier and layer filled in); applies it when asked.
  HRESULT Push(AudioExtClip* clip, bool apply);
  AudioExtClip RemoveAt(size_t index);  // a default clip for an invalid index
  bool RemoveByFile(BSTR file, AudioExtClip* out);
  bool RemoveAtTime(double seconds, AudioExtClip* out);  // the clip heard at the time
  void Clear(bool apply);
  AudioExtClip GetClip(size_t index) const { return m_Clips[index]; }
  bool FindClipById(const Seg& seg, AudioExtClip* out) const;
  void GetClipsAt(double seconds, std::vector<AudioExtClip>* out) const;
  void GetClipsInRange(double start, double end, std::vector<AudioExtClip>* out) const;
  // Rebuilds the voice-over description from the heard pieces and re-applies it to the show.
  bool ApplyToShow();
  size_t Count() const { return m_Clips.size(); }

 private:
  // The held DES timeline (a reference added), null when none.
  IAMTimeline* DESTimeline() const;
  bool HasShow() const { return m_hTL && m_hTL->GetShowTL().visual; }
  void CallEditor(bool add, const AudioExtClip& clip) const;
  void AfterRemoval(const AudioExtClip& removed);
  void RemakeShow();
  bool Held(LONG id) const;

  std::shared_ptr<HTLObj> m_hTL;
  IZDTimeline7* m_spZDTL = nullptr;
  std::vector<AudioExtClip> m_Clips;
  SegKeeper m_SegKeeper;
  LONG m_lLastClipID = 0;
  IZDStyle* m_spSty = nullptr;
  IUnknown* m_spAI = nullptr;
  IZDVOInfo* m_spVOInfo = nullptr;
};
