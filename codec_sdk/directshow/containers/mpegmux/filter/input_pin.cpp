// The input pins: media types, the library's input record, and each sample's way into the
// library's fifo through the rebuilders.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "mux_filter.h"
#include "mux_ids.h"
#include "win32/sync.h"
#include "win32/system.h"

namespace muxmpeg {

namespace {

std::u16string pin_name(int number) {
  std::u16string n = u"Input";
  for (char c : std::to_string(number)) n.push_back(static_cast<char16_t>(c));
  return n;
}

bool h264_subtype(const GUID& s) { return s == MEDIASUBTYPE_H264_F038 || s == MEDIASUBTYPE_H264_8D2D; }

constexpr size_t kH264Ring = 2097152;
constexpr size_t kH264Window = 16384;
constexpr size_t kH264RingTimes = 4096;  // the sample times a ring keeps for its bytes

}  // namespace

CMpegMuxInputPin::CMpegMuxInputPin(CMpegMuxFilter* filter, int number, HRESULT* phr)
    : CBaseInputPin("MPEG multiplexer input", filter, &filter->filter_lock_, phr, pin_name(number).c_str()),
      filter_(filter),
      number_(number) {}

CMpegMuxInputPin::~CMpegMuxInputPin() {
  stop_feeder(false);
  if (position_) position_->NonDelegatingRelease();
}

HRESULT CMpegMuxInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid != IID_IMediaSeeking && riid != IID_IMediaPosition) return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
  CAutoLock lock(m_pLock);
  // Counted on the pin (and so on the filter), like the pin's other interfaces.
  return PosPassThruInterface(position_, "MPEG multiplexer input position", static_cast<IPin*>(this), this, riid, ppv);
}

HRESULT CMpegMuxInputPin::CheckMediaType(const CMediaType* mt) {
  CAutoLock lock(m_pLock);
  for (const pin_type& t : kInputTypes)
    if (mt->majortype == *t.major && mt->subtype == *t.sub) return S_OK;
  return S_FALSE;
}

HRESULT CMpegMuxInputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 27) return VFW_S_NO_MORE_ITEMS;
  *mt = CMediaType();
  mt->SetType(kInputTypes[position].major);
  mt->SetSubtype(kInputTypes[position].sub);
  mt->SetFormatType(&FORMAT_None);
  mt->SetTemporalCompression(TRUE);
  return S_OK;
}

HRESULT CMpegMuxInputPin::SetMediaType(const CMediaType* mt) {
  CAutoLock lock(m_pLock);
  const GUID& sub = mt->subtype;
  const bool video_major = mt->majortype == MEDIATYPE_Video, audio_major = mt->majortype == MEDIATYPE_Audio;
  const bool video = sub == MEDIASUBTYPE_MPEG1Video || sub == MEDIASUBTYPE_MPEG2_VIDEO || h264_subtype(sub) ||
                     (video_major && (sub == MEDIASUBTYPE_MPEG1Payload || sub == MEDIASUBTYPE_MPEG1Packet));
  const bool audio = sub == MEDIASUBTYPE_MPEG1Audio || sub == MEDIASUBTYPE_MPEG2_AUDIO ||
                     sub == MEDIASUBTYPE_DVD_LPCM_AUDIO || sub == MEDIASUBTYPE_DOLBY_AC3 || sub == MEDIASUBTYPE_PCM ||
                     sub == MEDIASUBTYPE_AAC_A106 || sub == MEDIASUBTYPE_AAC_00FF ||
                     (audio_major && (sub == MEDIASUBTYPE_MPEG1Payload || sub == MEDIASUBTYPE_WAVE_0050 ||
                                      sub == MEDIASUBTYPE_MPEG1Packet));
  settings_ = stream_settings{};
  if (video) {
    if (filter_->video_count_ >= 8) return E_FAIL;
    if (mt->formattype != FORMAT_MPEGVideo && mt->formattype != FORMAT_MPEG2Video &&
        mt->formattype != MEDIASUBTYPE_H264_F038)
      return E_FAIL;
    settings_.flags = MPGMUX_STREAM_VIDEO;
    settings_.fifo_size = static_cast<int32_t>(filter_->video_fifo_kb_ * 1024);
    kind_ = kVideo;
    h264_subtype_ = h264_subtype(sub);
    return CBaseInputPin::SetMediaType(mt);
  }
  if (!audio) return E_FAIL;
  const auto* wf = mt->FormatLength() >= sizeof(WAVEFORMATEX) ? reinterpret_cast<const WAVEFORMATEX*>(mt->Format()) : nullptr;
  aac_info_ = audio_stream_info{};
  if (sub == MEDIASUBTYPE_AAC_A106) {
    if (!wf || mt->formattype != FORMAT_WaveFormatEx || wf->wFormatTag != 0x00FF || wf->cbSize != 22 ||
        mt->FormatLength() < 24)
      return E_FAIL;
    uint16_t kind;
    uint32_t rate;
    std::memcpy(&kind, mt->Format() + 18, 2);
    std::memcpy(&rate, mt->Format() + 20, 4);
    aac_info_.kind = kind;
    aac_info_.bit_rate = rate * 8;
    audio_ = audio_path::aac;
  } else if (sub == MEDIASUBTYPE_AAC_00FF) {
    if (!wf || wf->wFormatTag != 0x00FF) return E_FAIL;
    aac_info_.kind = 7;
    aac_info_.bit_rate = wf->nAvgBytesPerSec * 8;
    audio_ = audio_path::aac;
  } else if (sub == MEDIASUBTYPE_DVD_LPCM_AUDIO || sub == MEDIASUBTYPE_PCM) {
    if (!wf || (wf->nSamplesPerSec != 48000 && wf->nSamplesPerSec != 96000) || wf->wBitsPerSample != 16 ||
        wf->nChannels == 0 || wf->nChannels > 2)
      return E_FAIL;
    lpcm_rate_ = wf->nSamplesPerSec;
    lpcm_channels_ = wf->nChannels;
    pcm_ = sub == MEDIASUBTYPE_PCM;
    audio_ = audio_path::lpcm;
  } else if (sub == MEDIASUBTYPE_DOLBY_AC3) {
    audio_ = audio_path::ac3;
  } else {
    audio_ = audio_path::mpeg;
  }
  if (filter_->audio_count_ >= 8) return E_FAIL;
  settings_.flags = MPGMUX_STREAM_AUDIO;
  settings_.fifo_size = static_cast<int32_t>(filter_->audio_fifo_kb_ * 1024);
  kind_ = kAudio;
  h264_subtype_ = false;
  return CBaseInputPin::SetMediaType(mt);
}

HRESULT CMpegMuxInputPin::CompleteConnect(IPin* pin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pin);
  if (FAILED(hr)) return hr;
  if (kind_ == kVideo) {
    if (filter_->video_count_++ == 0) {
      sync_video_ = true;
      filter_->sync_video_ = true;
    }
  } else if (kind_ == kAudio) {
    ++filter_->audio_count_;
  }
  int free_pins = 0;
  for (CMpegMuxInputPin* p : filter_->inputs_) free_pins += !p->IsConnected() && p != this;
  if (free_pins == 0) filter_->add_input_pin();
  return S_OK;
}

HRESULT CMpegMuxInputPin::BreakConnect() {
  if (kind_ == kVideo) {
    --filter_->video_count_;
    if (sync_video_) {
      filter_->sync_video_ = false;
      sync_video_ = false;
    }
  } else if (kind_ == kAudio) {
    --filter_->audio_count_;
  }
  kind_ = kNone;
  return CBaseInputPin::BreakConnect();
}

void CMpegMuxInputPin::attach_fifo(fifo_bufstream* fifo) {
  fifo_ = fifo;
  out_.attach(fifo ? &fifo->write_end : nullptr);
}

bool CMpegMuxInputPin::room_wait(void* self, uint64_t written, uint64_t left) {
  auto* pin = static_cast<CMpegMuxInputPin*>(self);
  if (pin->feeder_quit_.load() || !pin->active_.load() || pin->h264_aborted_.load()) return false;
  // The library takes a unit once it is whole: a unit larger than the whole fifo never goes,
  // and ends the input.
  if (pin->h264_ && pin->h264_->unit_bytes() + written + left > pin->fifo_bytes()) {
    pin->h264_aborted_.store(true);
    pin->filter_->NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return false;
  }
  if (pin->sync_video_) pin->filter_->sync_.video_waiting.store(1);
  Sleep(10);
  return !pin->feeder_quit_.load() && pin->active_.load();
}

HRESULT CMpegMuxInputPin::Active() {
  CAutoLock lock(m_pLock);
  if (!IsConnected()) return S_OK;
  eos_done_ = aborted_ = first_audio_known_ = false;
  h264_aborted_.store(false);
  audio_gate gate;
  gate.open = !(filter_->params_.SyncOnInput && filter_->sync_video_);
  gate.sync = &filter_->sync_;
  // Held frames go into the fifo at once when the start becomes known: half of it is theirs.
  gate.hold_limit = std::max<size_t>(fifo_bytes() / 2, 1);
  video_.reset();
  h264_.reset();
  framer_.reset();
  lpcm_.reset();
  // Only the feeder thread waits for room as it writes (it holds no lock); the other inputs
  // wait before they take the receive lock.
  out_.set_wait(kind_ == kVideo && h264_subtype_ ? room_wait : nullptr, this);
  if (kind_ == kVideo && h264_subtype_) {
    h264_ = std::make_unique<h264_units>(out_, sync_video_ && filter_->params_.SyncOnInput ? &filter_->sync_ : nullptr);
    ring_.assign(kH264Ring, 0);
    ring_head_ = ring_size_ = 0;
    ring_times_.clear();
    ring_timed_ = sync_video_ && filter_->params_.SyncOnInput;
    feeder_stop_ = feeder_drain_ = false;
    feeder_quit_.store(false);
    std::lock_guard<std::mutex> join(feeder_join_m_);
    feeder_ = std::thread([this] { feeder_main(); });
  } else if (kind_ == kVideo) {
    mpeg_video_options o;
    o.svcd_scan_offsets = filter_->work_settings_.muxSVCDScanOffsets != 0;
    o.pulldown = filter_->work_settings_.muxPulldownFlag;
    o.sync = sync_video_ && filter_->params_.SyncOnInput ? &filter_->sync_ : nullptr;
    video_ = std::make_unique<mpeg_video_units>(out_, o);
  } else if (audio_ == audio_path::lpcm) {
    lpcm_ = std::make_unique<lpcm_framer>(out_, lpcm_rate_, lpcm_channels_, pcm_);
  } else {
    const audio_kind k = audio_ == audio_path::ac3 ? audio_kind::ac3 : audio_ == audio_path::aac ? audio_kind::aac : audio_kind::mpeg;
    framer_ = std::make_unique<audio_framer>(out_, k, gate);
    if (k == audio_kind::aac) framer_->set_stream_info(aac_info_);
  }
  active_.store(true);
  return CBaseInputPin::Active();
}

void CMpegMuxInputPin::stop_feeder(bool drain) {
  if (!drain) {
    // A feeder another thread is draining and joining quits now, so that join ends.
    {
      std::lock_guard<std::mutex> l(ring_m_);
      feeder_stop_ = true;
      feeder_quit_.store(true);
    }
    ring_cv_.notify_all();
  }
  std::lock_guard<std::mutex> join(feeder_join_m_);
  if (!feeder_.joinable()) return;
  {
    std::lock_guard<std::mutex> l(ring_m_);
    feeder_stop_ = true;
    feeder_drain_ = drain;
    if (!drain) feeder_quit_.store(true);
  }
  ring_cv_.notify_all();
  feeder_.join();
}

void CMpegMuxInputPin::release_state() {
  video_.reset();
  h264_.reset();
  framer_.reset();
  lpcm_.reset();
  // An upstream thread may still be on its way into the ring (it checks the state under the
  // ring's lock).
  std::lock_guard<std::mutex> l(ring_m_);
  std::vector<uint8_t>().swap(ring_);
  std::deque<ring_time_span>().swap(ring_times_);
  ring_head_ = ring_size_ = 0;
}

HRESULT CMpegMuxInputPin::Inactive() {
  CAutoLock lock(m_pLock);
  active_.store(false);
  const HRESULT hr = CBaseInputPin::Inactive();
  stop_feeder(false);
  release_state();
  return hr;
}

bool CMpegMuxInputPin::running_or_paused() const {
  return filter_->m_State != State_Stopped && active_.load() && !m_bFlushing.load();
}

size_t CMpegMuxInputPin::room_needed(size_t length) const {
  if (video_) return video_->room_needed(length);
  if (framer_) return framer_->room_needed(length);
  if (lpcm_) return lpcm_->room_needed(length);
  return length;
}

uint64_t CMpegMuxInputPin::unit_in_fifo() const {
  if (video_) return video_->unit_bytes();
  if (framer_) return framer_->frame_bytes();
  return 0;
}

bool CMpegMuxInputPin::wait_room(size_t needed) {
  int tries = 0;
  bool warned = false;
  const char* kind = kind_ == kVideo ? "Video" : "Audio";
  while (running_or_paused()) {
    {
      // The session closes the fifo under the receive lock; the wait itself holds no lock.
      CAutoLock lock(&filter_->receive_lock_);
      fifo_bufstream* fifo = fifo_;
      if (!fifo || fifo->write_end.bytes_available(&fifo->write_end) >= needed) break;
    }
    if (sync_video_) filter_->sync_.video_waiting.store(1);
    Sleep(10);
    if (++tries > 100) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "Warning! %s muxer input fifo buffer (%d kB) full, blocking input %d until fifo has space!\n", kind,
                    static_cast<int>(fifo_bytes() / 1024), number_);
      OutputDebugStringA(line);
      warned = true;
      tries = 0;
    }
  }
  if (sync_video_) filter_->sync_.video_waiting.store(0);
  if (warned && running_or_paused()) {
    char line[256];
    std::snprintf(line, sizeof line,
                  " %s muxer input fifo buffer (%d kB) has space again, unblocked input %d to recieve data again\n", kind,
                  static_cast<int>(fifo_bytes() / 1024), number_);
    OutputDebugStringA(line);
  }
  return running_or_paused();
}

HRESULT CMpegMuxInputPin::push(const uint8_t* data, size_t length, int64_t time, bool resync) {
  if (video_) {
    video_->push(data, length, time);
  } else if (lpcm_) {
    if (resync) lpcm_->resync();
    lpcm_->push(data, length);
  } else if (framer_) {
    if (resync) framer_->resync();
    if (framer_->push(data, length) == audio_framer::result::no_sync) {
      filter_->NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
      aborted_ = true;
      return E_FAIL;
    }
  }
  return S_OK;
}

HRESULT CMpegMuxInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (!active_.load() || filter_->failed_.load()) return S_OK;
  {
    CAutoLock lock(&filter_->receive_lock_);
    if (aborted_ || h264_aborted_.load() || !fifo_) return E_FAIL;
  }
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  const bool resync = filter_->params_.SyncOnInput && sample->IsDiscontinuity() == S_OK;
  AM_MEDIA_TYPE* attached = nullptr;
  if (sample->GetMediaType(&attached) == S_OK && attached) DeleteMediaType(attached);
  REFERENCE_TIME start = 0, stop = 0;
  if (FAILED(sample->GetTime(&start, &stop))) start = 0;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_FAIL;
  // The unit state belongs to the receive lock: Inactive drops it under that lock while this
  // thread may still be delivering, so it is read only under the lock and after `active_`.
  if (kind_ == kVideo && h264_subtype_) {
    {
      CAutoLock lock(&filter_->receive_lock_);
      if (!active_.load()) return S_OK;
      const HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
    }
    // The ring is filled outside the receive lock: its wait depends on the feeder, whose
    // writes depend on the other inputs.
    return receive_h264(data, static_cast<size_t>(length), start);
  }
  if (kind_ == kAudio) {
    CAutoLock lock(&filter_->receive_lock_);
    if (!active_.load()) return S_OK;
    if (!first_audio_known_ && start != 0) {
      first_audio_known_ = true;
      if (framer_) framer_->set_first_time(start);
    }
    if (filter_->params_.SyncOnInput && filter_->sync_video_ && !first_audio_known_) return S_OK;
  }
  // The sample goes in pieces that the fifo has room for; a unit that can never fit ends the
  // input.
  const size_t capacity = fifo_bytes();
  size_t at = 0;
  bool first = true;
  while (at < static_cast<size_t>(length)) {
    size_t piece = std::min<size_t>(static_cast<size_t>(length) - at, std::max<size_t>(capacity / 4, 1));
    size_t need = 0;
    bool never_fits = false;
    {
      CAutoLock lock(&filter_->receive_lock_);
      if (!fifo_ || !active_.load()) return S_OK;
      const uint64_t held = unit_in_fifo();
      while (piece > 1 && held + room_needed(piece) > capacity) piece /= 2;
      need = room_needed(piece);
      never_fits = held + need > capacity;
      if (never_fits) aborted_ = true;
    }
    if (never_fits) {
      filter_->NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
      return E_FAIL;
    }
    if (!wait_room(need)) return S_OK;
    CAutoLock lock(&filter_->receive_lock_);
    if (!fifo_ || !active_.load()) return S_OK;
    if (first) {
      const HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      first = false;
    }
    const HRESULT hr = push(data + at, piece, start, resync && at == 0);
    if (FAILED(hr)) return hr;
    at += piece;
  }
  return S_OK;
}

// ---- H.264: the ring and its feeder ---------------------------------------------------------

HRESULT CMpegMuxInputPin::receive_h264(const uint8_t* data, size_t length, int64_t time) {
  std::unique_lock<std::mutex> l(ring_m_);
  ring_time_ = time;
  // The sync video input's bytes keep their own sample's time through the ring: the video's
  // start is that of the sample its first parameter set came in, however far the feeder lags.
  const bool timed = ring_timed_;
  while (length > 0) {
    // A sample larger than the ring's free room waits for the feeder, as does a new time while
    // the ring holds as many as it keeps.
    const auto room_for_time = [&] {
      return !timed || (!ring_times_.empty() && ring_times_.back().time == time) || ring_times_.size() < kH264RingTimes;
    };
    ring_cv_.wait(l, [&] { return (ring_size_ < ring_.size() && room_for_time()) || feeder_stop_ || !active_.load(); });
    if (feeder_stop_ || !active_.load() || ring_.empty()) return S_OK;
    const size_t room = ring_.size() - ring_size_;
    const size_t n = std::min(room, length);
    if (timed) {
      if (!ring_times_.empty() && ring_times_.back().time == time)
        ring_times_.back().bytes += n;
      else
        ring_times_.push_back({n, time});
    }
    size_t tail = (ring_head_ + ring_size_) % ring_.size();
    size_t first = std::min(n, ring_.size() - tail);
    std::memcpy(ring_.data() + tail, data, first);
    std::memcpy(ring_.data(), data + first, n - first);
    ring_size_ += n;
    data += n;
    length -= n;
    ring_cv_.notify_all();
  }
  return S_OK;
}

void CMpegMuxInputPin::feeder_main() {
  std::vector<uint8_t> window(kH264Window);
  for (;;) {
    size_t n = 0;
    int64_t time = 0;
    {
      std::unique_lock<std::mutex> l(ring_m_);
      ring_cv_.wait(l, [&] { return ring_size_ > 0 || feeder_stop_; });
      if (feeder_quit_.load() || (feeder_stop_ && (!feeder_drain_ || ring_size_ == 0))) return;
      n = std::min(ring_size_, window.size());
      time = ring_time_;
      if (!ring_times_.empty()) {
        // A window ends where its sample's bytes end.
        ring_time_span& span = ring_times_.front();
        n = std::min(n, span.bytes);
        time = span.time;
        span.bytes -= n;
        if (span.bytes == 0) ring_times_.pop_front();
      }
      const size_t first = std::min(n, ring_.size() - ring_head_);
      std::memcpy(window.data(), ring_.data() + ring_head_, first);
      std::memcpy(window.data() + first, ring_.data(), n - first);
      ring_head_ = (ring_head_ + n) % ring_.size();
      ring_size_ -= n;
    }
    ring_cv_.notify_all();
    if (h264_ && !h264_aborted_.load()) h264_->push(window.data(), n, time);
    if (sync_video_) filter_->sync_.video_waiting.store(0);
  }
}

// ---- end of stream and flushes ------------------------------------------------------------

bool CMpegMuxInputPin::wait_video_start() {
  while (running_or_paused()) {
    {
      CAutoLock lock(&filter_->receive_lock_);
      const start_sync& sync = filter_->sync_;
      if (!framer_ || !framer_->holding() || !sync.pending() || sync.video_waiting.load()) return true;
    }
    Sleep(10);
  }
  return false;
}

HRESULT CMpegMuxInputPin::EndOfStream() {
  if (filter_->m_State == State_Stopped || eos_done_ || !active_.load()) return S_OK;
  // The feeder drains the ring first, outside the receive lock (its writes wait for the
  // library, which waits for the other inputs).
  stop_feeder(true);
  // Audio frames held for SyncOnInput wait (outside the lock) for the video's start: an audio
  // input that ends before the video input has begun keeps what lies after that start. While
  // the video input waits for the library (which waits for the sound), they are dropped, as
  // the closed gate drops them.
  if (kind_ == kAudio && !wait_video_start()) return S_OK;
  CAutoLock lock(&filter_->receive_lock_);
  if (eos_done_ || !active_.load()) return S_OK;
  if (fifo_) {
    if (h264_) h264_->end();
    if (video_) video_->end();
    if (framer_) framer_->end();
    if (lpcm_) lpcm_->end();
    out_.send(MPGMUX_IN_END);
  }
  eos_done_ = true;
  // A start the sync video input has not found by its end is never found: the audio inputs
  // stop holding for it.
  if (sync_video_) filter_->sync_.end_video();
  filter_->input_ended();
  return S_OK;
}

HRESULT CMpegMuxInputPin::BeginFlush() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (filter_->output_ && (kind_ == kVideo || filter_->video_count_ == 0)) filter_->output_->DeliverBeginFlush();
  return hr;
}

HRESULT CMpegMuxInputPin::EndFlush() {
  const HRESULT hr = CBaseInputPin::EndFlush();
  if (filter_->output_ && (kind_ == kVideo || filter_->video_count_ == 0)) filter_->output_->DeliverEndFlush();
  return hr;
}

}  // namespace muxmpeg
