/*
 * Keeps a list of audio clips and their ranges in the segment keeper, and carries each change to
 * whatever the holder contains. Push and the removal methods update the list and the keeper, then
 * send the single clip to the editor through CallEditor when there is a DES timeline. When there
 * is a show, ApplyToShow rebuilds the whole voice-over description from the keeper's visible
 * pieces and RemakeShow has the style apply it. The clip identifier links a range to its clip, so
 * both must be changed together. SetTimeline replays the stored clips when the target changes.
 */
#include "TLAudioClipList.h"

#include <algorithm>
#include <new>

#include "TimeConverter.h"
#include "ZDDebugLog.h"
#include "com/api.h"

namespace {

constexpr DWORD kContext = 0x17;  // in-process, handler, local and remote servers
constexpr DWORD kMakeApplyAudioExt = 0x200000;

// Copies by stored length, so characters after an embedded null survive. A null name stays null,
// and only a failed allocation throws.
BSTR CopyName(BSTR name) {
  if (!name) return nullptr;
  BSTR copy = SysAllocStringLen(name, SysStringLen(name));
  if (!copy) throw std::bad_alloc();
  return copy;
}

}  // namespace

AudioExtClip::AudioExtClip(const OLECHAR* file, double srcStart, double srcEnd, double tlStart, double tlEnd, LONG z,
                           LONG id)
    : bsFile(file ? SysAllocString(file) : nullptr),
      lfSrcStart(srcStart),
      lfSrcEnd(srcEnd),
      lfTLStart(tlStart),
      lfTLEnd(tlEnd),
      lZ(z),
      lID(id) {
  if (file && !bsFile) throw std::bad_alloc();
}

AudioExtClip::AudioExtClip(const AudioExtClip& other)
    : bsFile(CopyName(other.bsFile)),
      lfSrcStart(other.lfSrcStart),
      lfSrcEnd(other.lfSrcEnd),
      lfTLStart(other.lfTLStart),
      lfTLEnd(other.lfTLEnd),
      lZ(other.lZ),
      lID(other.lID) {}

AudioExtClip& AudioExtClip::operator=(const AudioExtClip& other) {
  if (this == &other) return *this;
  // The copy is made before the old name is freed, so a throw leaves this clip as it was.
  BSTR copy = CopyName(other.bsFile);
  SysFreeString(bsFile);
  bsFile = copy;
  lfSrcStart = other.lfSrcStart, lfSrcEnd = other.lfSrcEnd;
  lfTLStart = other.lfTLStart, lfTLEnd = other.lfTLEnd;
  lZ = other.lZ, lID = other.lID;
  return *this;
}

AudioExtClip::~AudioExtClip() { SysFreeString(bsFile); }

// The pointer passed in is read at once and must not be null, though the object it points to may
// be. The later uses of m_spVOInfo check it for null.
TLAudioClipList::TLAudioClipList(IUnknown* const* analysisInfo) : m_spAI(*analysisInfo) {
  if (m_spAI) {
    m_spAI->AddRef();
    m_spAI->QueryInterface(IID_IZDVOInfo, reinterpret_cast<void**>(&m_spVOInfo));
  }
  ZDASSERT_AS(m_spVOInfo != nullptr, "m_spVOInfo.p");
}

// Drops references only; no removal is sent to the editor for clips still in the list.
TLAudioClipList::~TLAudioClipList() {
  if (m_spVOInfo) m_spVOInfo->Release();
  if (m_spAI) m_spAI->Release();
  if (m_spSty) m_spSty->Release();
  if (m_spZDTL) m_spZDTL->Release();
}

// The holder hands out a reference, which is released here; the one returned comes from
// QueryInterface and the caller must release it.
IAMTimeline* TLAudioClipList::DESTimeline() const {
  if (!m_hTL) return nullptr;
  IUnknown* held = m_hTL->GetDESTimeline();
  if (!held) return nullptr;
  IAMTimeline* timeline = nullptr;
  held->QueryInterface(IID_IAMTimeline, reinterpret_cast<void**>(&timeline));
  held->Release();
  return timeline;
}

// Does nothing without both a DES timeline and the editor, so clips can be pushed while detached.
// The editor takes the timeline range before the source range, the reverse of the order in
// AudioExtClip.
void TLAudioClipList::CallEditor(bool add, const AudioExtClip& c) const {
  IAMTimeline* timeline = DESTimeline();
  if (timeline && m_spZDTL) {
    // Each time goes to the editor as a 32-bit float's reference time.
    const LONGLONG tlStart = Clk2RefTime(static_cast<float>(c.lfTLStart)), tlEnd = Clk2RefTime(static_cast<float>(c.lfTLEnd));
    const LONGLONG srcStart = Clk2RefTime(static_cast<float>(c.lfSrcStart)), srcEnd = Clk2RefTime(static_cast<float>(c.lfSrcEnd));
    if (add) {
      m_spZDTL->AddAudioExtClip(timeline, c.bsFile, tlStart, tlEnd, srcStart, srcEnd, c.lID, 1.0);
    } else {
      m_spZDTL->RemoveAudioExtClip(timeline, c.bsFile, tlStart, tlEnd, srcStart, srcEnd, c.lID, 1.0);
    }
  }
  if (timeline) timeline->Release();
}

bool TLAudioClipList::Held(LONG id) const {
  return std::any_of(m_Clips.begin(), m_Clips.end(), [id](const AudioExtClip& c) { return c.lID == id; });
}

HRESULT TLAudioClipList::Push(AudioExtClip* clip, bool apply) {
  // Identifiers stay unique: the list's own skip those held, and a caller's identifier that
  // is held already is replaced the same way.
  if (clip->lID < 0 || Held(clip->lID)) {
    // Counting starts from 0, so the first identifier is 1; with 1, 2 and 7 held and the counter
    // at 2, the next is 3.
    do {
      ++m_lLastClipID;
    } while (Held(m_lLastClipID));
    clip->lID = m_lLastClipID;
  }
  // The answer is not used: a clip whose explicit layer is taken by an overlapping range still
  // joins m_Clips, but has no range in the keeper.
  m_SegKeeper.Add(Seg{clip->lID, clip->lfTLStart, clip->lfTLEnd, -1}, clip->lZ);
  if (apply) CallEditor(true, *clip);
  if (clip->lZ < 0) {
    Seg top;
    // Add chose a layer above everything the range overlaps, so the range is the top one at its
    // own midpoint and its layer can be read back there. A clip at 1 to 3 over one at 0 to 2 on
    // layer 0 is looked up at 2 and gets layer 1.
    const bool bSucceeded = m_SegKeeper.TopAt((clip->lfTLStart + clip->lfTLEnd) * 0.5, &top);
    ZDASSERT(bSucceeded);
    if (bSucceeded) clip->lZ = top.z;
  }
  m_Clips.push_back(*clip);
  if (apply && HasShow()) ApplyToShow();
  return S_OK;
}

// Call it once the clip has left both m_Clips and the keeper, because ApplyToShow rebuilds from
// those two.
void TLAudioClipList::AfterRemoval(const AudioExtClip& removed) {
  CallEditor(false, removed);
  if (HasShow()) ApplyToShow();
}

AudioExtClip TLAudioClipList::RemoveAt(size_t index) {
  AudioExtClip out;
  if (index >= m_Clips.size()) {
    ZDASSERT_AS(false, "RemoveClip invalid index");
    return out;  // nothing was removed
  }
  out = m_Clips[index];
  m_Clips.erase(m_Clips.begin() + static_cast<std::ptrdiff_t>(index));
  m_SegKeeper.RemoveById(out.lID);
  AfterRemoval(out);
  return out;
}

bool TLAudioClipList::RemoveByFile(BSTR file, AudioExtClip* out) {
  *out = AudioExtClip();
  for (auto it = m_Clips.begin(); it != m_Clips.end(); ++it) {
    if (VarBstrCmp(it->bsFile, file, 0x400, 0) == VARCMP_EQ) {
      *out = *it;
      m_Clips.erase(it);
      break;
    }
  }
  // A default clip has identifier -1 and Push stores no negative one, so -1 here means that no
  // name matched.
  if (out->lID == -1) return false;
  const int nRemoved = m_SegKeeper.RemoveById(out->lID);
  ZDASSERT(nRemoved);
  AfterRemoval(*out);
  return true;
}

bool TLAudioClipList::RemoveAtTime(double seconds, AudioExtClip* out) {
  Seg top;
  // Only the top range goes, so what it covered is heard again after the rebuild: with 14 to 16
  // taken off a clip at 12 to 20, that clip's two pieces become one.
  if (!m_SegKeeper.RemoveTopAt(seconds, &top)) return false;
  auto it = std::find_if(m_Clips.begin(), m_Clips.end(), [&](const AudioExtClip& c) { return c.lID == top.id; });
  if (it == m_Clips.end()) return false;
  *out = *it;
  m_Clips.erase(it);
  AfterRemoval(*out);
  return true;
}

void TLAudioClipList::Clear(bool apply) {
  // The removals are sent first, since they need the clips that are cleared below. Without apply,
  // the voice-over description is still reset but the show is not made again.
  if (apply)
    for (const AudioExtClip& c : m_Clips) CallEditor(false, c);
  m_Clips.clear();
  m_SegKeeper.m_Segs.clear();
  if (m_spVOInfo) m_spVOInfo->Reset();
  if (apply && HasShow() && m_spSty) RemakeShow();
}

// The style re-makes the show's audio extension from the voice-over description.
void TLAudioClipList::RemakeShow() {
  // m_spSty and m_hTL are used unchecked here, so callers test both first.
  IZDStyle2* spSty2 = nullptr;
  m_spSty->QueryInterface(IID_IZDStyle2, reinterpret_cast<void**>(&spSty2));
  ZDASSERT(spSty2);
  if (!spSty2) return;
  ZDShowTL av = m_hTL->GetShowTL();
  // Our own hold on the pair, so storing it back cannot free it while it is released.
  FRetain(av.timeline);
  FRetain(av.visual);
  // MakeShow may put another pair into av, so held remembers the one retained above and the
  // releases below match it.
  ZDShowTL held = av;
  spSty2->MakeShow(m_spAI, kMakeApplyAudioExt, &av, nullptr);
  ZDASSERT(av.visual);
  m_hTL->SetShowTL(av);
  FRelease(held.timeline);
  FRelease(held.visual);
  spSty2->Release();
}

bool TLAudioClipList::ApplyToShow() {
  FAutoReleasePool pool;
  // Emptied first because the loop adds each piece anew.
  if (m_spVOInfo) m_spVOInfo->Reset();
  std::vector<Seg> segs;
  m_SegKeeper.VisibleSegs(&segs);
  for (size_t i = 0; i < segs.size(); ++i) {
    AudioExtClip clip;
    const bool bStat = FindClipById(segs[i], &clip);
    ZDASSERT(bStat);
    if (!bStat) continue;
    Seg segref;
    // The piece carries only its cut times, so the range's full extent is fetched again at the
    // piece's start, where that range is on top.
    m_SegKeeper.TopAt(segs[i].start, &segref);
    ZDASSERT(segref.id == segs[i].id);
    // The clip cut to its heard piece: the source range shrinks with the hidden parts.
    const Seg& refseg = segref;
    const Seg& clippedseg = segs[i];
    ZDASSERT_AS(refseg.start <= clippedseg.start, "refseg.st<=clippedseg.st");
    ZDASSERT_AS(refseg.end >= clippedseg.end, "refseg.en>=clippedseg.en");
    const double d = refseg.end - refseg.start;
    // The hidden share of the timeline range is taken off the source range. For source 0 to 10 on
    // timeline 10 to 20 and a piece at 12 to 14, head is 0.2 and tail 0.6, leaving source 2 to 4.
    // The source length s must be read before either end moves.
    const double head = d > 0 ? (clippedseg.start - refseg.start) / d : 0;
    const double tail = d > 0 ? (refseg.end - clippedseg.end) / d : 0;
    const double s = clip.lfSrcEnd - clip.lfSrcStart;
    clip.lfSrcStart += head * s;
    clip.lfSrcEnd -= tail * s;
    clip.lfTLStart = clippedseg.start;
    clip.lfTLEnd = clippedseg.end;
    if (m_spVOInfo) m_spVOInfo->AddClip(clip.bsFile, clip.lfSrcStart, clip.lfSrcEnd, clip.lfTLStart, clip.lfTLEnd);
  }
  ZDASSERT(m_spSty);
  ZDASSERT(m_hTL.get());
  if (m_spSty && m_hTL) RemakeShow();
  return true;
}

HRESULT TLAudioClipList::SetTimeline(const std::shared_ptr<HTLObj>& holder, IZDStyle* const* style) {
  // The style is taken over even when the call then answers S_FALSE. The new one is retained
  // before the old one is released.
  if (*style != m_spSty) {
    if (*style) (*style)->AddRef();
    if (m_spSty) m_spSty->Release();
    m_spSty = *style;
  }
  IUnknown* incoming = holder ? holder->GetDESTimeline() : nullptr;
  IUnknown* current = m_hTL ? m_hTL->GetDESTimeline() : nullptr;
  // The two pointers serve only for this comparison, so their references can be dropped straight
  // after it.
  const bool newDES = incoming && incoming != current;
  if (incoming) incoming->Release();
  if (current) current->Release();

  const std::vector<AudioExtClip> clips = m_Clips;
  if (!newDES) {
    FObject* visual = holder ? holder->GetShowTL().visual : nullptr;
    // A null holder, or one without a show, also ends here and leaves the present attachment in
    // place.
    if (!visual || (m_hTL && m_hTL->GetShowTL().visual == visual)) return S_FALSE;
    m_hTL = holder;
    // Resetting before the list is cleared means that a failure leaves the clips listed.
    const HRESULT hr = m_spVOInfo ? m_spVOInfo->Reset() : E_POINTER;
    if (FAILED(hr)) return hr;
    m_Clips.clear();
    m_SegKeeper.m_Segs.clear();
    // The clips carry the identifiers and layers given earlier, and the emptied list holds none
    // that could clash. Not applying here lets the show be made once, after the loop, rather than
    // once per clip.
    for (AudioExtClip c : clips) Push(&c, false);
    ApplyToShow();
    return S_OK;
  }
  if (!m_spZDTL)
    CoCreateInstance(CLSID_ZDTimeline, nullptr, kContext, IID_IZDTimeline7, reinterpret_cast<void**>(&m_spZDTL));
  // Must be set before the pushes, as CallEditor finds the timeline through it.
  m_hTL = holder;
  m_Clips.clear();
  m_SegKeeper.m_Segs.clear();
  for (AudioExtClip c : clips) Push(&c, true);
  return S_OK;
}

bool TLAudioClipList::FindClipById(const Seg& seg, AudioExtClip* out) const {
  for (const AudioExtClip& c : m_Clips) {
    if (c.lID == seg.id) {
      *out = c;
      return true;
    }
  }
  return false;
}

void TLAudioClipList::GetClipsAt(double seconds, std::vector<AudioExtClip>* out) const {
  std::vector<Seg> segs;
  m_SegKeeper.SegsAt(seconds, &segs);
  // One entry per range, in the keeper's order; a range whose clip is not found leaves a default
  // clip with identifier -1.
  out->assign(segs.size(), AudioExtClip());
  for (size_t i = 0; i < segs.size(); ++i) FindClipById(segs[i], &(*out)[i]);
}

void TLAudioClipList::GetClipsInRange(double start, double end, std::vector<AudioExtClip>* out) const {
  std::vector<Seg> segs;
  // Only start and end matter to the search; the identifier and layer are fillers.
  m_SegKeeper.SegsInRange(Seg{-1, start, end, -1}, &segs);
  out->assign(segs.size(), AudioExtClip());
  for (size_t i = 0; i < segs.size(); ++i) FindClipById(segs[i], &(*out)[i]);
}
