// The stand-in timeline editor and timeline-information object over the model.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "OutsideInterfaces.h"
#include "com/object.h"
#include "com/server.h"
#include "outside/recording.h"
#include "timeline_standin/model.h"
#include "timeline_standin/xml2dex.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

// Units per second of the 64-bit times: 25,000,000 becomes 2.5 seconds.
constexpr double kUnits = 10000000.0;
float Seconds(LONGLONG t) { return static_cast<float>(t / kUnits); }
// Takes the length stored with the BSTR, so embedded nulls are kept; a null BSTR reads as empty
// text.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Slots the runtime never calls: logged, and not implemented.
#define STANDIN_RESERVED(n)          \
  HRESULT Reserved##n() override {   \
    outside_call(kName, n, "");      \
    return E_NOTIMPL;                \
  }

// Edits the model behind a timeline passed in with the call. A method logs its slot first and
// returns a failure from the log call before it changes anything, so a test can make a call fail
// and find the model untouched. Parameter keys, captions, levels and the silent file's path wait
// in the editor itself until ReplaceImageAt, CommitCaptions, MixAudioLevels or Stitch carries them
// into a timeline.
class StandinEditor : public ComObjectRoot, public IZDTimeline7 {
 public:
  static constexpr const char* kName = "ZDTimeline";
  using InterfaceMapClass = StandinEditor;
  // The four ids lead to the same IZDTimeline7 base, so which release a caller sees depends only
  // on the ids InternalQueryInterface lets through.
  static const InterfaceEntry* interface_map() {
    static const InterfaceEntry entries[] = {
        INTERFACE_ENTRY(IID_IZDTimeline, IZDTimeline7) INTERFACE_ENTRY(IID_IZDTimeline3, IZDTimeline7)
        INTERFACE_ENTRY(IID_IZDTimeline5, IZDTimeline7) INTERFACE_ENTRY(IID_IZDTimeline7, IZDTimeline7){nullptr, nullptr}};
    return entries;
  }
  // An editor of an older release: the environment variable ZANDU_STANDIN_EDITOR_WITHOUT lists
  // the interface numbers (3, 5, 7) that editors made while it is set do not answer.
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    for (auto [number, iid] : {std::pair{'3', &IID_IZDTimeline3}, std::pair{'5', &IID_IZDTimeline5},
                               std::pair{'7', &IID_IZDTimeline7}}) {
      // With the variable set to "57", ids 5 and 7 are refused while 3 still answers.
      // IID_IZDTimeline is not in the list, so it cannot be hidden. The out pointer is cleared
      // because COM callers expect null on failure.
      if (riid == *iid && without_.find(number) != std::string::npos) {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
      }
    }
    return query_map(this, interface_map(), riid, ppv);
  }

  STANDIN_RESERVED(3) STANDIN_RESERVED(4) STANDIN_RESERVED(5) STANDIN_RESERVED(6) STANDIN_RESERVED(10)
  STANDIN_RESERVED(12) STANDIN_RESERVED(13) STANDIN_RESERVED(17) STANDIN_RESERVED(18) STANDIN_RESERVED(19)
  STANDIN_RESERVED(27) STANDIN_RESERVED(28) STANDIN_RESERVED(29) STANDIN_RESERVED(32) STANDIN_RESERVED(37)
  STANDIN_RESERVED(39) STANDIN_RESERVED(40) STANDIN_RESERVED(41) STANDIN_RESERVED(42) STANDIN_RESERVED(43)

  // Title, production and credits one after the other, each overlapping the part before it by
  // the production's stitch overlap.
  HRESULT Stitch(IAMTimeline** final, IAMTimeline* production, IAMTimeline* title, IAMTimeline* credits, LONG preview,
                 LONG reserved) override {
    // Title and credits are logged as 1 or 0 for present or absent, which keeps pointer values out
    // of the log.
    HRESULT hr = outside_call(kName, 7, outside_args(static_cast<LONG>(title != nullptr),
                                                     static_cast<LONG>(credits != nullptr), preview, reserved));
    if (FAILED(hr)) return hr;
    StandinTimelineModel* main = StandinModelOf(production);
    // Only the production is required, as it supplies the overlap and the rest of the joined
    // model.
    if (!final || !main) return E_POINTER;
    // Starting from a copy of the production means that clips, keys, captions, proxies and levels
    // come from it alone. Just the two tracks are emptied and rebuilt from the parts.
    StandinTimelineModel joined = *main;
    joined.visual.clear();
    joined.audio.clear();
    float at = 0;
    bool first = true;
    for (IAMTimeline* part : {title, production, credits}) {
      const StandinTimelineModel* m = StandinModelOf(part);
      // A missing title or credits has no model and drops out here, without using up the `first`
      // flag.
      if (!m) continue;
      // The first visual segment marks where a part begins; a part without visual segments counts
      // as beginning at 0.
      const float begin = m->visual.empty() ? 0.0f : m->visual.front().tlStart;
      // With a title that ends at 5, an overlap of 1 and a production that begins at 0, the shift
      // is 5 - 1 - 0 = 4, so the production starts at 4. The first part present is shifted by
      // minus its own beginning and so starts at 0.
      const float shift = (first ? 0.0f : at - main->stitchOverlap) - begin;
      // Both tracks of a part move by the same shift, which keeps its sound in step with its
      // picture.
      for (auto [from, to] : {std::pair{&m->visual, &joined.visual}, std::pair{&m->audio, &joined.audio}}) {
        for (StandinSegment seg : *from) {
          seg.tlStart += shift;
          seg.tlEnd += shift;
          // Holds the latest end on either track, so sound that outlasts the picture moves the
          // next part later. The shift of the current part is already fixed and does not change
          // while this grows.
          at = std::max(at, seg.tlEnd);
          to->push_back(seg);
        }
      }
      first = false;
    }
    joined.silentAudio = silent_;
    // Replaces whatever the production's copy brought along; -1 stays unless the size is read
    // below.
    joined.silentBytes = -1;
    if (!silent_.empty()) {
      std::error_code ec;
      // The overload with an error code reports a missing file through `ec` instead of throwing
      // out of a COM method.
      const auto size = std::filesystem::file_size(platform_utf16_to_utf8(silent_), ec);
      if (!ec) joined.silentBytes = static_cast<long long>(size);
    }
    *final = StandinCreateTimeline(joined);
    return S_OK;
  }
  HRESULT CopyTimeline(IAMTimeline** copy, IAMTimeline* source) override {
    HRESULT hr = outside_call(kName, 8, "");
    if (FAILED(hr)) return hr;
    // The new timeline gets its own copy of the whole model, so later edits to one do not show in
    // the other.
    StandinTimelineModel* m = StandinModelOf(source);
    if (!copy || !m) return E_POINTER;
    *copy = StandinCreateTimeline(*m);
    return S_OK;
  }
  HRESULT SetSilentAudio(BSTR path) override {
    HRESULT hr = outside_call(kName, 9, outside_args(path));
    // Kept in the editor only; Stitch reads the path and the file's size when it runs, so the file
    // may still change until then.
    if (SUCCEEDED(hr)) silent_ = Text(path);
    return hr;
  }
  HRESULT MixAudio(IAMTimeline* timeline, double sync, double music) override {
    HRESULT hr = outside_call(kName, 11, outside_args(sync, music));
    StandinTimelineModel* m = StandinModelOf(timeline);
    // A failure from the log call wins over E_INVALIDARG, the answer for an object that holds no
    // model. The other editing methods use the same order.
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    m->syncLevel = sync;
    m->musicLevel = music;
    return S_OK;
  }
  HRESULT PrepareBackup(IAMTimeline* timeline, LONG mode) override {
    HRESULT hr = outside_call(kName, 14, outside_args(mode));
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    m->backupMode = mode;
    return S_OK;
  }
  HRESULT SetVideoProxy(IAMTimeline* timeline, BSTR video, BSTR proxy) override {
    return SetProxy(15, timeline, video, proxy, outside_args(video, proxy));
  }
  // The formats go to the log and nowhere else. Video words 1 and 2 followed by audio words 3 and
  // 4 would be logged as "1 2 / 3 4".
  HRESULT SetOutputFormat(ZDVideoFormatRecord video, ZDAudioFormatRecord audio) override {
    std::string args;
    for (DWORD w : video.words) args += std::to_string(w) + " ";
    args += "/";
    for (DWORD w : audio.words) args += " " + std::to_string(w);
    return outside_call(kName, 16, args);
  }
  HRESULT GetDuration(IAMTimeline* timeline, double* seconds) override {
    HRESULT hr = outside_call(kName, 20, "");
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m || !seconds) return FAILED(hr) ? hr : E_POINTER;
    // The duration is the latest end on either track, measured from 0 and not from the first
    // segment's start. With no segments it stays 0.
    float end = 0;
    for (const auto* track : {&m->visual, &m->audio})
      for (const StandinSegment& s : *track) end = std::max(end, s.tlEnd);
    *seconds = end;
    return S_OK;
  }
  // Turns the visual segment at the given time into a picture and hands it the parameter keys set
  // since the last exchange. The segment keeps its place on the timeline and its source range.
  HRESULT ReplaceImageAt(IAMTimeline* timeline, LONGLONG at, BSTR picture, LONG uid, double degrees) override {
    HRESULT hr = outside_call(kName, 21, outside_args(at, picture, uid, degrees));
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    const LONG i = StandinSegmentAt(m->visual, at / kUnits);
    // Returning here leaves the waiting keys queued, so they go with the next exchange that finds
    // a segment.
    if (i < 0) return E_INVALIDARG;
    StandinSegment& s = m->visual[i];
    s.type = 2;
    s.path = Text(picture);
    s.uid = uid;
    // A value of -1 keeps the orientation the segment already has.
    if (degrees != -1.0) s.degrees = degrees;
    // The keys were queued with segment -1 and now receive this segment's index. The queue is
    // emptied afterwards, or the next exchange would attach the same keys again.
    for (StandinKey& k : pending_) {
      k.segment = i;
      m->keys.push_back(k);
    }
    pending_.clear();
    return S_OK;
  }
  // The video counterpart of ReplaceImageAt: it also sets the source range, converted to float
  // seconds, and leaves waiting keys in the queue.
  HRESULT ReplaceVideoAt(IAMTimeline* timeline, LONGLONG at, BSTR video, LONG uid, LONGLONG start,
                         LONGLONG end) override {
    HRESULT hr = outside_call(kName, 22, outside_args(at, video, uid, start, end));
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    const LONG i = StandinSegmentAt(m->visual, at / kUnits);
    if (i < 0) return E_INVALIDARG;
    StandinSegment& s = m->visual[i];
    s.type = 1;
    s.path = Text(video);
    s.uid = uid;
    s.srcStart = Seconds(start);
    s.srcEnd = Seconds(end);
    return S_OK;
  }
  // The audio segment over the timeline range takes the incoming video's sound (or none).
  HRESULT ReplaceSyncSoundAt(IAMTimeline* timeline, BSTR video, LONG inSync, LONG outSync, LONGLONG segStart,
                             LONGLONG segEnd, LONGLONG inStart, LONGLONG inEnd, LONGLONG outStart,
                             LONGLONG outEnd) override {
    // outSync and the outgoing range are logged so that a test can check them, but they do not
    // affect the model.
    HRESULT hr = outside_call(kName, 23, outside_args(video, inSync, outSync, segStart, segEnd, inStart, inEnd, outStart, outEnd));
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    for (StandinSegment& s : m->audio) {
      // Both ends must agree to within a millisecond, because converted 64-bit times and the
      // model's floats need not be equal to the last bit. A range of 20,000,000 to 50,000,000
      // finds the segment from 2.0 to 5.0. Only the first match is changed.
      if (std::fabs(s.tlStart - Seconds(segStart)) < 0.001f && std::fabs(s.tlEnd - Seconds(segEnd)) < 0.001f) {
        // With inSync at 0 the segment stays on the track without a path, and its source range is
        // still set.
        s.path = inSync ? Text(video) : std::u16string();
        s.sync = inSync != 0;
        s.srcStart = Seconds(inStart);
        s.srcEnd = Seconds(inEnd);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  // The three key setters differ in slot, kind letter and value type. Each turns its value into
  // log text first, so one queue can hold floats, integers and strings.
  HRESULT SetFloatParamKey(BSTR track, LONGLONG time, LONG interpolated, double value) override {
    return Key(24, track, time, interpolated, 'f', outside_arg(value));
  }
  HRESULT SetIntParamKey(BSTR track, LONGLONG time, LONG interpolated, LONG value) override {
    return Key(25, track, time, interpolated, 'i', outside_arg(value));
  }
  HRESULT SetStringParamKey(BSTR track, LONGLONG time, LONG interpolated, BSTR value) override {
    return Key(26, track, time, interpolated, 's', outside_arg(value));
  }
  // Captions are gathered in three steps: this call empties the list, AddCaption appends to it and
  // CommitCaptions copies it into a timeline.
  HRESULT BeginCaptions() override {
    HRESULT hr = outside_call(kName, 30, "");
    // CommitCaptions leaves the list in place, so without this the captions of an earlier round
    // would be committed again with the new ones.
    if (SUCCEEDED(hr)) captions_.clear();
    return hr;
  }
  HRESULT AddCaption(LONG where, BSTR text, float start, float end) override {
    // The position goes to the log only; the stored caption has just the text and its two times.
    HRESULT hr = outside_call(kName, 31, outside_args(where, text, static_cast<double>(start), static_cast<double>(end)));
    if (SUCCEEDED(hr)) captions_.push_back({Text(text), start, end});
    return hr;
  }
  HRESULT CommitCaptions(IAMTimeline* timeline, BSTR font, ULONG colour, LONG reserved, LONG mode) override {
    HRESULT hr = outside_call(kName, 33, outside_args(font, static_cast<LONGLONG>(colour), reserved, mode));
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    // Replaces the timeline's captions as a whole. The editor keeps its list, so the same captions
    // can be committed to a second timeline.
    m->captions = captions_;
    m->captionFont = Text(font);
    m->captionColour = colour;
    return S_OK;
  }
  HRESULT SetCaptionLayout(double left, double right, double top, double bottom) override {
    return outside_call(kName, 34, outside_args(left, right, top, bottom));
  }
  HRESULT AddAudioExtClip(IAMTimeline* timeline, BSTR file, LONGLONG tlStart, LONGLONG tlEnd, LONGLONG srcStart,
                          LONGLONG srcEnd, LONG id, double level) override {
    HRESULT hr = outside_call(kName, 35, outside_args(file, tlStart, tlEnd, srcStart, srcEnd, id, level));
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    // Nothing checks for duplicates: adding the same clip twice stores it twice, and it then takes
    // two removals.
    m->clips.push_back({Text(file), tlStart, tlEnd, srcStart, srcEnd, id, level});
    return S_OK;
  }
  HRESULT RemoveAudioExtClip(IAMTimeline* timeline, BSTR file, LONGLONG tlStart, LONGLONG tlEnd, LONGLONG srcStart,
                             LONGLONG srcEnd, LONG id, double level) override {
    HRESULT hr = outside_call(kName, 36, outside_args(file, tlStart, tlEnd, srcStart, srcEnd, id, level));
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    // The id and the file decide the match. The times and the level are logged but not compared,
    // and of several equal clips the first one goes.
    auto it = std::find_if(m->clips.begin(), m->clips.end(), [&](const StandinClip& c) { return c.id == id && c.file == Text(file); });
    if (it == m->clips.end()) return E_INVALIDARG;
    m->clips.erase(it);
    return S_OK;
  }
  HRESULT SetLevel(LONG level, double value) override {
    HRESULT hr = outside_call(kName, 38, outside_args(level, value));
    // Setting a level again overwrites its value. No timeline sees it before MixAudioLevels.
    if (SUCCEEDED(hr)) levels_[level] = value;
    return hr;
  }
  HRESULT SetImageProxy(IAMTimeline* timeline, BSTR picture, BSTR proxy, LONG mode) override {
    return SetProxy(44, timeline, picture, proxy, outside_args(picture, proxy, mode));
  }
  HRESULT MixAudioLevels(IAMTimeline* timeline) override {
    HRESULT hr = outside_call(kName, 45, "");
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    // The timeline's whole map is replaced by the levels set on this editor so far. The editor
    // does not clear its own map, so a later mix applies them again.
    m->levels = levels_;
    m->levelsMixed = true;
    return S_OK;
  }

 private:
  // Shared by the video and picture setters, which differ only in slot and logged arguments. A
  // second proxy for the same media path replaces the first in the map.
  HRESULT SetProxy(int slot, IAMTimeline* timeline, BSTR media, BSTR proxy, const std::string& args) {
    HRESULT hr = outside_call(kName, slot, args);
    StandinTimelineModel* m = StandinModelOf(timeline);
    if (FAILED(hr) || !m) return FAILED(hr) ? hr : E_INVALIDARG;
    m->proxies[Text(media)] = Text(proxy);
    // Visual segments are found by path, so several uses of one file change together; audio
    // segments keep their paths.
    for (StandinSegment& s : m->visual)
      if (s.path == Text(media)) s.path = Text(proxy);
    return S_OK;
  }
  // Keys wait for the picture exchange that follows them.
  HRESULT Key(int slot, BSTR track, LONGLONG time, LONG interpolated, char kind, const std::string& value) {
    HRESULT hr = outside_call(kName, slot, outside_args(track, time, interpolated) + ", " + value);
    // Segment -1 marks a key as not yet attached; ReplaceImageAt fills in the index.
    if (SUCCEEDED(hr)) pending_.push_back({Text(track), time, interpolated, kind, value, -1});
    return hr;
  }
  std::vector<StandinKey> pending_;
  std::vector<StandinCaption> captions_;
  std::map<LONG, double> levels_;
  std::u16string silent_;  // SetSilentAudio's path
  // Read once as the editor is made, so changing the variable later does not alter editors that
  // already exist. When it is unset, nothing is hidden.
  const std::string without_ = [] {
    const char* list = std::getenv("ZANDU_STANDIN_EDITOR_WITHOUT");
    return std::string(list ? list : "");
  }();
};

// Answers questions about the timeline given to SetTimeline, on which it holds a reference until
// another replaces it or the object goes away. The model is looked up anew on each query and not
// copied, so edits made after SetTimeline show in the answers.
class StandinTLInfo : public ComObjectRoot, public IZDTLInfo {
 public:
  static constexpr const char* kName = "ZDTLInfo";
  BEGIN_INTERFACE_MAP(StandinTLInfo)
  INTERFACE_ENTRY(IID_IZDTLInfo, IZDTLInfo)
  END_INTERFACE_MAP()
  void FinalRelease() {
    if (timeline_) timeline_->Release();
  }

  STANDIN_RESERVED(3) STANDIN_RESERVED(4) STANDIN_RESERVED(5) STANDIN_RESERVED(6) STANDIN_RESERVED(8)
  STANDIN_RESERVED(9) STANDIN_RESERVED(11) STANDIN_RESERVED(12) STANDIN_RESERVED(13) STANDIN_RESERVED(15)
  STANDIN_RESERVED(16) STANDIN_RESERVED(18) STANDIN_RESERVED(19) STANDIN_RESERVED(20) STANDIN_RESERVED(21)

  HRESULT SetTimeline(IAMTimeline* timeline) override {
    HRESULT hr = outside_call(kName, 7, "");
    if (FAILED(hr)) return hr;
    // An object without a model is refused, and the timeline set before stays in use.
    if (!StandinModelOf(timeline)) return E_INVALIDARG;
    // The new reference is taken before the old one is dropped; otherwise setting the same
    // timeline again could destroy it in between.
    timeline->AddRef();
    if (timeline_) timeline_->Release();
    timeline_ = timeline;
    return S_OK;
  }
  HRESULT GetSourceUseCount(LONG visual, LONG uid, LONG* count) override {
    HRESULT hr = outside_call(kName, 10, outside_args(visual, uid));
    if (FAILED(hr)) return hr;
    const std::vector<StandinSegment>* track = Track(visual);
    // Without a timeline the answer is E_UNEXPECTED; with one but no place for the result it is
    // E_POINTER. The other queries tell the two cases apart in the same way.
    if (!track || !count) return track ? E_POINTER : E_UNEXPECTED;
    *count = static_cast<LONG>(std::count_if(track->begin(), track->end(), [uid](const StandinSegment& s) { return s.uid == uid; }));
    return S_OK;
  }
  HRESULT GetSourceUse(LONG visual, LONG uid, LONG index, ZDSegTimes* range) override {
    HRESULT hr = outside_call(kName, 14, outside_args(visual, uid, index));
    if (FAILED(hr)) return hr;
    const std::vector<StandinSegment>* track = Track(visual);
    if (!track || !range) return track ? E_POINTER : E_UNEXPECTED;
    for (const StandinSegment& s : *track) {
      // The index counts only segments with this uid. For index 1, the first match is skipped and
      // lowers it to 0, and the second match is taken. The uid is tested first so that other
      // segments leave the index alone.
      if (s.uid != uid || index-- > 0) continue;
      *range = {s.srcStart, s.srcEnd};
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT GetKindCount(LONG kind, LONG* count) override {
    HRESULT hr = outside_call(kName, 17, outside_args(kind));
    if (FAILED(hr)) return hr;
    StandinTimelineModel* m = StandinModelOf(timeline_);
    if (!m || !count) return m ? E_POINTER : E_UNEXPECTED;
    // Uses find because operator[] would add an entry to the model, and a mere question would then
    // show up when a test compares it.
    auto it = m->kinds.find(kind);
    *count = it == m->kinds.end() ? 0 : it->second;
    return S_OK;
  }
  HRESULT GetSegmentCount(LONG track, LONG* count) override {
    HRESULT hr = outside_call(kName, 22, outside_args(track));
    if (FAILED(hr)) return hr;
    const std::vector<StandinSegment>* t = Track(track);
    if (!t || !count) return t ? E_POINTER : E_UNEXPECTED;
    *count = static_cast<LONG>(t->size());
    return S_OK;
  }
  // The six result pointers are all required. The text is returned as a newly allocated BSTR,
  // which the caller must free.
  HRESULT GetSegment(LONG track, LONG index, DWORD* aux, DWORD* uid, DWORD* type, ZDSegTimes* source, ZDSegTimes* times,
                     BSTR* text) override {
    HRESULT hr = outside_call(kName, 23, outside_args(track, index));
    if (FAILED(hr)) return hr;
    const std::vector<StandinSegment>* t = Track(track);
    if (!t) return E_UNEXPECTED;
    if (!aux || !uid || !type || !source || !times || !text) return E_POINTER;
    // Checked before the first result is written, so a bad index leaves the caller's variables as
    // they were.
    if (index < 0 || index >= static_cast<LONG>(t->size())) return E_INVALIDARG;
    const StandinSegment& s = (*t)[index];
    *aux = s.aux;
    *uid = static_cast<DWORD>(s.uid);
    *type = s.type;
    *source = {s.srcStart, s.srcEnd};
    *times = {s.tlStart, s.tlEnd};
    *text = SysAllocStringLen(s.info.data(), static_cast<UINT>(s.info.size()));
    return S_OK;
  }

 private:
  // Any number other than TL_TRACK_VISUAL selects the audio track. Null means that no timeline is
  // set. The pointer leads into the live model, so it must be used at once and not kept across
  // edits.
  const std::vector<StandinSegment>* Track(LONG track) const {
    StandinTimelineModel* m = StandinModelOf(timeline_);
    if (!m) return nullptr;
    return track == TL_TRACK_VISUAL ? &m->visual : &m->audio;
  }
  IAMTimeline* timeline_ = nullptr;
};

// The editor and the information object are created straight from their classes; the converter and
// the timeline go through the functions in xml2dex.cpp.
const CFactoryTemplate kTemplates[] = {
    {u"Timeline editor stand-in", &CLSID_ZDTimeline, nullptr, nullptr, nullptr, &ComCreateInstance<StandinEditor>},
    {u"Timeline information stand-in", &CLSID_ZDTLInfo, nullptr, nullptr, nullptr, &ComCreateInstance<StandinTLInfo>},
    {u"XML timeline converter stand-in", &CLSID_Xml2Dex, nullptr, nullptr, nullptr, &StandinCreateXml2Dex},
    {u"Timeline stand-in", &CLSID_AMTimeline, nullptr, nullptr, nullptr, &StandinCreateAMTimeline},
};
// Must match the number of rows in kTemplates: a smaller count would leave out the last classes, a
// larger one would run past the table.
constexpr int kCount = 4;

}  // namespace

ZANDU_COM_SERVER_EXPORTS(kTemplates, kCount)

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return ComRegisterTemplates(kTemplates, kCount, true, &platform_module_anchor, "Both");
}
