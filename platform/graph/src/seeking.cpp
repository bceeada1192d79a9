// Seeking through the graph: IMediaSeeking and IMediaPosition forward to the seeking interface of
// every renderer (its own pass-through, else the nearest upstream output pin that seeks). The
// duration is the longest; a rate of 0 is refused; a seek while running pauses, seeks and runs
// again. The current position is the last seek position plus the stream time at the rate.
#include <cmath>

#include "graph_impl.h"

namespace zandu::graph {

namespace {

// Gives an empty reference when the object does not offer the interface, so callers can test the
// result directly.
Ref<IMediaSeeking> SeekingOf(IUnknown* object) {
  Ref<IMediaSeeking> s;
  if (FAILED(object->QueryInterface(IID_IMediaSeeking, s.void_out()))) s.reset();
  return s;
}

// The seeking interface upstream of a filter's connected inputs (depth bounded).
Ref<IMediaSeeking> UpstreamSeeking(IBaseFilter* filter, int depth) {
  // Stops the walk if filters are connected in a loop or in a very long chain; depths 0 to 16 are
  // searched.
  if (depth > 16) return Ref<IMediaSeeking>();
  for (Ref<IPin>& pin : PinsOf(filter)) {
    if (DirectionOf(pin.get()) != PINDIR_INPUT) continue;
    Ref<IPin> peer = PeerOf(pin.get());
    if (!peer) continue;
    // The connected output pin is asked before the walk goes on through its filter, so the nearest
    // seeker wins. With several inputs, a later one is tried only if the earlier ones lead to
    // none.
    if (Ref<IMediaSeeking> s = SeekingOf(peer.get())) return s;
    if (Ref<IBaseFilter> up = FilterOf(peer.get()))
      if (Ref<IMediaSeeking> s = UpstreamSeeking(up.get(), depth + 1)) return s;
  }
  return Ref<IMediaSeeking>();
}

}  // namespace

// Called with lock_ held, and built anew for each request because filters and connections may have
// changed. The order matters: the first entry answers alone where results cannot be combined, as
// in GetAvailable and ConvertTimeFormat.
std::vector<Ref<IMediaSeeking>> FilterGraph::Seekers() {
  std::vector<Ref<IMediaSeeking>> out;
  for (Ref<IBaseFilter>& r : Renderers()) {
    Ref<IMediaSeeking> s = SeekingOf(r.get());
    if (!s) s = UpstreamSeeking(r.get(), 0);
    if (s) out.push_back(std::move(s));
  }
  return out;
}

// Runs change with the graph not running, and with lock_ held by the caller. A paused or stopped
// graph keeps its state. If the pause fails, change is never called.
template <class F>
HRESULT FilterGraph::WhilePaused(F change) {
  bool running = state_ == State_Running;
  if (running) {
    HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = change();
  if (running) {
    // The graph is started again even if change failed, so a refused seek does not leave it
    // paused. The error from change takes precedence over one from the restart.
    HRESULT r = RunLocked(0, false);
    if (FAILED(r) && SUCCEEDED(hr)) hr = r;
  }
  return hr;
}

HRESULT FilterGraph::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  CAutoLock lock(&lock_);
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  // Starts with every bit set and keeps those that all seekers have: 0x7 and 0x3 give 0x3. The
  // check for an empty list above is needed, or a graph without seekers would claim everything. A
  // seeker that fails counts as having none.
  DWORD all = ~DWORD(0);
  for (auto& s : seekers) {
    DWORD c = 0;
    if (FAILED(s->GetCapabilities(&c))) c = 0;
    all &= c;
  }
  *caps = all;
  return S_OK;
}

HRESULT FilterGraph::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  DWORD have = 0;
  HRESULT hr = GetCapabilities(&have);
  if (FAILED(hr)) return hr;
  // The request has to be kept before the mask overwrites it. Asking for 0x5 where 0x1 is
  // available returns S_FALSE with *caps at 0x1; if nothing is left it is E_FAIL. A request for 0
  // is met in full and gives S_OK.
  DWORD asked = *caps;
  *caps &= have;
  if (*caps == asked) return S_OK;
  return *caps ? S_FALSE : E_FAIL;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&lock_);
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  // Without seekers the graph still counts in media time, its own default; otherwise a format has
  // to suit every seeker.
  if (seekers.empty()) return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  for (auto& s : seekers)
    if (s->IsFormatSupported(format) != S_OK) return S_FALSE;
  return S_OK;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&lock_);
  *format = time_format_;
  return S_OK;
}

HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&lock_);
  return *format == time_format_ ? S_OK : S_FALSE;
}

// All seekers change or none should: time_format_ is stored only after each has accepted. A paused
// graph may change its format, a running one may not.
HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&lock_);
  if (state_ == State_Running) return VFW_E_WRONG_STATE;
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  for (size_t i = 0; i < seekers.size(); ++i) {
    HRESULT hr = seekers[i]->SetTimeFormat(format);
    if (FAILED(hr)) {
      // Puts the seekers that had already switched back to the old format, which time_format_
      // still holds.
      for (size_t k = 0; k < i; ++k) seekers[k]->SetTimeFormat(&time_format_);
      return hr;
    }
  }
  // With no seeker to ask, the loop above did nothing and media time is the one format left.
  if (seekers.empty() && *format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  time_format_ = *format;
  return S_OK;
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(&lock_);
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  HRESULT first_error = S_OK;
  bool any = false;
  LONGLONG longest = 0;
  for (auto& s : seekers) {
    LONGLONG d = 0;
    HRESULT hr = s->GetDuration(&d);
    if (FAILED(hr)) {
      // Kept for the case where no seeker answers; one good duration is enough for success.
      // Answers of 100, an error and 250 give 250.
      if (SUCCEEDED(first_error)) first_error = hr;
      continue;
    }
    // The test of any lets the first answer count whatever its value.
    if (!any || d > longest) longest = d;
    any = true;
  }
  if (!any) return first_error;
  *duration = longest;
  return S_OK;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  CAutoLock lock(&lock_);
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  HRESULT result = E_NOTIMPL;
  for (auto& s : seekers) {
    LONGLONG v = 0;
    // result also tells whether *stop holds a value yet: while it is still a failure the
    // comparison with *stop is skipped, so the caller's unset variable is never read. The latest
    // stop position wins, and seekers that fail are passed over.
    if (SUCCEEDED(s->GetStopPosition(&v)) && (FAILED(result) || v > *stop)) {
      *stop = v;
      result = S_OK;
    }
  }
  return result;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  CAutoLock lock(&lock_);
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  // Stream time is in 100-ns units and cannot be added to frames or bytes, so for other formats
  // the first seeker answers.
  if (time_format_ != TIME_FORMAT_MEDIA_TIME) return seekers.front()->GetCurrentPosition(current);
  // With position_ at 20,000,000 (2 s), a stream time of 10,000,000 and a rate of 2, the result is
  // 40,000,000 (4 s).
  LONGLONG pos = position_ + LONGLONG(double(StreamTime()) * rate_);
  LONGLONG stop = 0;
  // Stream time may run on after the data has ended, so the result is held at the first seeker's
  // stop position; below, a negative one becomes 0.
  if (SUCCEEDED(seekers.front()->GetStopPosition(&stop)) && pos > stop) pos = stop;
  *current = pos < 0 ? 0 : pos;
  return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                       const GUID* source_format) {
  if (!target) return E_POINTER;
  CAutoLock lock(&lock_);
  // A null format means the graph's current one, on either side. Seconds and SeekSeconds rely on
  // that.
  const GUID& to = target_format ? *target_format : time_format_;
  const GUID& from = source_format ? *source_format : time_format_;
  // Equal formats need no seeker, so this also works on a graph that cannot seek.
  if (to == from) {
    *target = source;
    return S_OK;
  }
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return seekers.front()->ConvertTimeFormat(target, &to, source, &from);
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  DWORD cur_mode = current_flags & AM_SEEKING_PositioningBitsMask;
  DWORD stop_mode = stop_flags & AM_SEEKING_PositioningBitsMask;
  // A pointer is required only where its flags ask for a move.
  if ((cur_mode && !current) || (stop_mode && !stop)) return E_POINTER;
  CAutoLock lock(&lock_);
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return WhilePaused([&]() -> HRESULT {
    LONGLONG now = 0;
    bool media = time_format_ == TIME_FORMAT_MEDIA_TIME;
    // Read after the pause and before any seeker moves, because a relative move counts from where
    // playback stood.
    if (media) now = position_ + LONGLONG(double(StreamTime()) * rate_);
    HRESULT result = S_OK;
    LONGLONG returned_cur = 0, returned_stop = 0;
    for (size_t i = 0; i < seekers.size(); ++i) {
      // Each seeker gets its own copies: it may write a returned time into them, and the next one
      // must still see the caller's values.
      LONGLONG c = current ? *current : 0, s = stop ? *stop : 0;
      HRESULT hr = seekers[i]->SetPositions(current ? &c : nullptr, current_flags, stop ? &s : nullptr, stop_flags);
      // Goes on after a failure, so the remaining seekers still get the request; the first error
      // is what the caller sees.
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      if (i == 0) {
        returned_cur = c;
        returned_stop = s;
      }
    }
    if (FAILED(result)) return result;
    if (cur_mode != AM_SEEKING_NoPositioning) {
      // A relative move of -10,000,000 from 30,000,000 gives 20,000,000. In other formats
      // position_ is left alone, as GetCurrentPosition does not use it there.
      if (media) position_ = cur_mode == AM_SEEKING_AbsolutePositioning ? *current : now + *current;
      paused_at_ = 0;  // stream time starts again at the new position
      ResetCompletion(true);
    }
    // Written back last, since *current is an input to the new position_ above. The times returned
    // are those of the first seeker.
    if ((current_flags & AM_SEEKING_ReturnTime) && current) *current = returned_cur;
    if ((stop_flags & AM_SEEKING_ReturnTime) && stop) *stop = returned_stop;
    return result;
  });
}

// Either pointer may be null. The stop position is asked for only if the current one was obtained.
HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
  HRESULT hr = S_OK;
  if (current) hr = GetCurrentPosition(current);
  if (SUCCEEDED(hr) && stop) hr = GetStopPosition(stop);
  return hr;
}

HRESULT FilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  CAutoLock lock(&lock_);
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return seekers.front()->GetAvailable(earliest, latest);
}

HRESULT FilterGraph::SetRate(double rate) {
  // Positions are divided by the rate downstream.
  if (rate == 0 || !std::isfinite(rate)) return E_INVALIDARG;
  CAutoLock lock(&lock_);
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return WhilePaused([&]() -> HRESULT {
    // Books the time played so far at the old rate before the rate changes. After 1 s at rate 1
    // and 1 s at rate 2 the position is 3 s; without this step the new rate would apply to both
    // seconds and give 4 s.
    position_ += LONGLONG(double(StreamTime()) * rate_);
    if (state_ != State_Stopped) paused_at_ = 0;
    for (size_t i = 0; i < seekers.size(); ++i) {
      HRESULT hr = seekers[i]->SetRate(rate);
      if (FAILED(hr)) {
        // Restores the old rate on the seekers already changed; rate_ still holds it.
        for (size_t k = 0; k < i; ++k) seekers[k]->SetRate(rate_);
        return hr;
      }
    }
    rate_ = rate;
    return S_OK;
  });
}

HRESULT FilterGraph::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(&lock_);
  *rate = rate_;
  return S_OK;
}

HRESULT FilterGraph::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  CAutoLock lock(&lock_);
  std::vector<Ref<IMediaSeeking>> seekers = Seekers();
  *preroll = 0;
  // The largest preroll covers the needs of every seeker. One that fails is ignored, and with none
  // the answer is 0 with S_OK.
  for (auto& s : seekers) {
    LONGLONG p = 0;
    if (SUCCEEDED(s->GetPreroll(&p)) && p > *preroll) *preroll = p;
  }
  return S_OK;
}

// --- IMediaPosition: seconds, converted from the time format when it is not media time.
namespace {
constexpr double kUnitsPerSecond = double(UNITS);
}

// Shared by the get_ methods below: calls the given getter, converts from the current format to
// media time and divides, so 25,000,000 becomes 2.5. *seconds is written only on success.
HRESULT FilterGraph::Seconds(HRESULT (FilterGraph::*get)(LONGLONG*), REFTIME* seconds) {
  if (!seconds) return E_POINTER;
  LONGLONG v = 0, media = 0;
  HRESULT hr = (this->*get)(&v);
  if (SUCCEEDED(hr)) hr = ConvertTimeFormat(&media, &TIME_FORMAT_MEDIA_TIME, v, nullptr);
  if (SUCCEEDED(hr)) *seconds = double(media) / kUnitsPerSecond;
  return hr;
}

// The reverse of Seconds: 1.5 s becomes 15,000,000 units and is then converted to the current
// format. set_current picks which of the two times is used; the other is ignored and its position
// is left unmoved.
HRESULT FilterGraph::SeekSeconds(REFTIME current, REFTIME stop, bool set_current) {
  LONGLONG t = 0;
  HRESULT hr = ConvertTimeFormat(&t, nullptr, LONGLONG((set_current ? current : stop) * kUnitsPerSecond),
                                 &TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) return hr;
  if (set_current) return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}

HRESULT FilterGraph::get_Duration(REFTIME* length) { return Seconds(&FilterGraph::GetDuration, length); }
HRESULT FilterGraph::put_CurrentPosition(REFTIME time) { return SeekSeconds(time, 0, true); }
HRESULT FilterGraph::get_CurrentPosition(REFTIME* time) { return Seconds(&FilterGraph::GetCurrentPosition, time); }
HRESULT FilterGraph::get_StopTime(REFTIME* time) { return Seconds(&FilterGraph::GetStopPosition, time); }
HRESULT FilterGraph::put_StopTime(REFTIME time) { return SeekSeconds(0, time, false); }

HRESULT FilterGraph::get_PrerollTime(REFTIME* time) {
  if (!time) return E_POINTER;
  LONGLONG p = 0;
  HRESULT hr = GetPreroll(&p);
  if (SUCCEEDED(hr)) *time = double(p) / kUnitsPerSecond;
  return hr;
}

// A graph that cannot report capabilities answers OATRUE to nothing: the call still returns S_OK,
// with OAFALSE.
HRESULT FilterGraph::CanSeekForward(LONG* can) {
  if (!can) return E_POINTER;
  DWORD caps = 0;
  HRESULT hr = GetCapabilities(&caps);
  *can = SUCCEEDED(hr) && (caps & AM_SEEKING_CanSeekForwards) ? OATRUE : OAFALSE;
  return S_OK;
}

HRESULT FilterGraph::CanSeekBackward(LONG* can) {
  if (!can) return E_POINTER;
  DWORD caps = 0;
  HRESULT hr = GetCapabilities(&caps);
  *can = SUCCEEDED(hr) && (caps & AM_SEEKING_CanSeekBackwards) ? OATRUE : OAFALSE;
  return S_OK;
}

}  // namespace zandu::graph
