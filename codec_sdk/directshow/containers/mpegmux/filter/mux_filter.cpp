// The filter object and the mux session.
#include "mux_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FilterPageList.h"
#include "mux_ids.h"
#include "com/api.h"
#include "output_streams.h"
#include "win32/files.h"
#include "win32/system.h"
#include "win32/text.h"

namespace muxmpeg {

namespace {

// Formats into a fixed buffer, so the message part is cut at 1023 characters. Prefix and suffix
// are joined afterwards, which keeps the line ending even on a cut message.
void print_line(const char* prefix, const char* format, va_list args, const char* suffix) {
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  std::string line = std::string(prefix) + text + suffix;
  OutputDebugStringA(line.c_str());
}

void err_printf(const char* format, ...) {
  va_list a;
  va_start(a, format);
  print_line("", format, a, "\n");
  va_end(a);
}
void wrn_printf(const char* format, ...) {
  va_list a;
  va_start(a, format);
  print_line("", format, a, "\r\n");
  va_end(a);
}
// The message goes out without a line ending and the number follows in a second call, so the two
// read as one line: "muxing" with progress 42 gives "muxing 42".
void prg_printf(int32_t progress, const char* format, ...) {
  va_list a;
  va_start(a, format);
  print_line("", format, a, "");
  va_end(a);
  char tail[32];
  std::snprintf(tail, sizeof tail, " %d\n", progress);
  OutputDebugStringA(tail);
}

// Whether a file can be created at `path`: it is made exclusively and removed again.
bool probe_new_file(const std::string& path) {
  // O_EXCL makes the open fail if the name already exists, so the unlink below can remove no file
  // but the one just created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

}  // namespace

// Every line goes to debugger output; nothing is printed on standard output.
void* mux_resource_lookup(const char* name) {
  // The multiplexer asks for its services by name and gets plain function pointers back.
  // wrn_printf and inf_printf share one function. An unknown name is logged and answered with
  // null, as is a null name without the log line.
  if (!name) return nullptr;
  if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(&std::malloc);
  if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(&std::free);
  if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(&err_printf);
  if (!std::strcmp(name, "prg_printf")) return reinterpret_cast<void*>(&prg_printf);
  if (!std::strcmp(name, "wrn_printf") || !std::strcmp(name, "inf_printf")) return reinterpret_cast<void*>(&wrn_printf);
  char line[300];
  std::snprintf(line, sizeof line, "NotInitialized: %s\n", name);
  OutputDebugStringA(line);
  return nullptr;
}

// Handed to the bufstream openers as their error printer, so it has no object to work on and marks
// its lines with "Err:" instead.
void CMpegMuxFilter::printer(const char* format, ...) {
  va_list a;
  va_start(a, format);
  print_line("Err:", format, a, "\n");
  va_end(a);
}

// The constructor cannot return a failure, so it reports through phr; a filter that was built but
// set a failure there is deleted here and the caller gets null.
CUnknown* CMpegMuxFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* f = new (std::nothrow) CMpegMuxFilter(outer, phr);
  if (!f) {
    if (phr) *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  if (phr && FAILED(*phr)) {
    delete f;
    return nullptr;
  }
  return f;
}

CMpegMuxFilter::CMpegMuxFilter(IUnknown* outer, HRESULT* phr)
    : CBaseFilter("Korvane (Zandu) MPEG Multiplexer", outer, &filter_lock_, CLSID_MpegMuxFilter, phr),
      lookup_(mux_resource_lookup) {
  // The configuration object works directly on params_ and calls apply_params with this filter
  // when values are committed. params_ therefore has to live at least as long as config_ is in
  // use.
  config_ = std::make_unique<mux_config>(static_cast<IBaseFilter*>(this), &params_, apply_params, this);
  // The defaults go into the working settings first and are copied to the parameter block, so both
  // start out equal. MPEGType 2 names the same type in the block.
  mpegOutMuxDefaults(&work_settings_, MPGMUX_TYPE_MPEG2);
  params_.settings = work_settings_;
  params_.MPEGType = 2;
  HRESULT hr = S_OK;
  output_ = new (std::nothrow) CMpegMuxOutputPin(this, &hr);
  if (!output_ || FAILED(hr)) {
    if (phr) *phr = E_FAIL;
    return;
  }
  add_input_pin();
  if (inputs_.empty() && phr) *phr = E_FAIL;
  work_options_ = mux_output_options{};
  params_.options = mux_output_options{};
  // Loading comes after all defaults are written; done earlier, the stored values would be
  // overwritten by them.
  config_->LoadFromRegistry(HKEY_CURRENT_USER, kParamsKey, TRUE);
  if (params_.options.MuxExtFeatureFlags & MUX_EXT_DVD_VR_NAV) {
    option68_ = true;
    work_options_.MuxExtFeatureFlags |= MUX_EXT_DVD_VR_NAV;
  }
  option65_ = false;
}

// The order matters. Parameters are saved while everything still exists, the session is aborted
// while the multiplexer it belongs to is alive, and the pins go last because end_session detaches
// their fifos. output_ may be null here, as after SetFileName, which delete accepts.
CMpegMuxFilter::~CMpegMuxFilter() {
  if (config_) config_->SaveToRegistry(HKEY_CURRENT_USER, kParamsKey, TRUE);
  end_session(1);
  if (mux_) mpegOutMuxFree(mux_);
  delete output_;
  for (CMpegMuxInputPin* p : inputs_) delete p;
}

// Adds one unconnected input, up to 24. next_number_ advances after success alone, so a pin that
// failed to build leaves no gap in the numbering. The raised pin version tells running enumerators
// that the pin list changed.
void CMpegMuxFilter::add_input_pin() {
  if (inputs_.size() >= 24) return;
  HRESULT hr = S_OK;
  auto* pin = new (std::nothrow) CMpegMuxInputPin(this, next_number_, &hr);
  if (!pin || FAILED(hr)) {
    delete pin;
    return;
  }
  ++next_number_;
  inputs_.push_back(pin);
  IncrementPinVersion();
}

HRESULT CMpegMuxFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // Interfaces implemented by the filter itself are answered first, then the configuration object,
  // then the position interfaces taken from an input; what remains goes to the base class.
  if (!ppv) return E_POINTER;
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  if (riid == IID_IMpegMuxSettings) return GetInterface(static_cast<IMpegMuxSettings*>(this), ppv);
  if (riid == IID_IMpegMuxOptions) return GetInterface(static_cast<IMpegMuxOptions*>(this), ppv);
  if (riid == IID_IMpegMuxTypeMask) return GetInterface(static_cast<IMpegMuxTypeMask*>(this), ppv);
  if (riid == IID_ICodecAPI) return GetInterface(static_cast<ICodecAPI*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IModuleConfig || riid == IID_IPersistStream || riid == IID_IPersist) {
    // The parameters' interfaces, counted on the filter (IModuleConfig derives from both).
    return GetInterface(static_cast<IModuleConfig*>(config_.get()), ppv);
  }
  if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
    // The position of the first connected input that answers: its upstream's, passed through.
    *ppv = nullptr;
    // The lock keeps the pin list and its connections steady during the walk. If no input is
    // connected the answer stays E_NOINTERFACE; if several refuse, the code of the last one is
    // returned.
    CAutoLock lock(&filter_lock_);
    HRESULT hr = E_NOINTERFACE;
    for (CMpegMuxInputPin* pin : inputs_) {
      if (!pin->IsConnected()) continue;
      hr = pin->NonDelegatingQueryInterface(riid, ppv);
      if (SUCCEEDED(hr) && *ppv) return S_OK;
    }
    return hr;
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The inputs take indices 0 to n-1 and the output pin, when there is one, comes last at index n.
// With a file name set output_ is null, so the count is one smaller and GetPin returns null for
// index n.
int CMpegMuxFilter::GetPinCount() { return static_cast<int>(inputs_.size()) + (output_ ? 1 : 0); }

CBasePin* CMpegMuxFilter::GetPin(int n) {
  if (n < 0) return nullptr;
  if (n < static_cast<int>(inputs_.size())) return inputs_[static_cast<size_t>(n)];
  if (n == static_cast<int>(inputs_.size())) return output_;
  return nullptr;
}

// Decides between the two destinations: true means data goes through the output pin, false leaves
// room for the file writer.
bool CMpegMuxFilter::downstream() const { return output_ && output_->IsConnected(); }

// Adapter for file_output, which holds a plain function pointer and an untyped context rather than
// the filter type.
void CMpegMuxFilter::post_event(void* self, int32_t code) {
  static_cast<CMpegMuxFilter*>(self)->NotifyEvent(code, 0, 0);
}

// Ending the old session comes before freeing the old multiplexer, because end_session still calls
// mpegOutMuxDone on it. The new one is built from work_settings_, so changes made since the last
// session take effect here. On failure mux_ is null, which start_session checks before use.
HRESULT CMpegMuxFilter::create_mux() {
  end_session(1);
  if (mux_) mpegOutMuxFree(mux_);
  mux_ = mpegOutMuxNew(lookup_, &work_settings_);
  return mux_ ? S_OK : E_OUTOFMEMORY;
}

// ---- state changes -----------------------------------------------------------------------

HRESULT CMpegMuxFilter::Pause() {
  CAutoLock lock(&filter_lock_);
  // A repeated Pause must not start a second session, so it returns before any of the work below.
  if (m_State == State_Paused) return S_OK;
  bool connected = false;
  for (CMpegMuxInputPin* p : inputs_) connected |= p->IsConnected() != FALSE;
  // With no connected input there is nothing to multiplex. An output stream left open towards a
  // connected pin still gets its end of stream, so the downstream side does not wait for data.
  if (!connected) {
    if (out_stream_ && downstream()) deliver_end(this);
    return CBaseFilter::Pause();
  }
  // Neither a connected output nor a file name means there is no destination, so just the state
  // changes. With a file name set output_ is null and the code goes on.
  if (output_ && !output_->IsConnected() && file_name_.empty()) return CBaseFilter::Pause();
  HRESULT session = S_OK;
  // The video's start belongs to the streaming run, which begins here: sources deliver while
  // paused, so a start found before Run (or before a pause and a second Run) stays.
  if (m_State == State_Stopped) sync_.reset();
  // A session for a file starts on the step from stopped to paused, before the base class
  // activates the pins. When the output pin is connected no session is started here.
  if (m_State == State_Stopped && !downstream()) {
    // On a FAT volume the size limit is held to 4095: a setting of 0 (no limit) or 5000 becomes
    // 4095, while 2000 stays as it is. fat_limited_ passes the fact on to the file writer.
    if (fat_ && (work_settings_.maxFileSize == 0 || work_settings_.maxFileSize > 4095)) {
      work_settings_.maxFileSize = 4095;
      fat_limited_ = true;
    }
    // The failure flag and the start time are set before the session starts, because the file
    // writer receives the address of the one and a copy of the other.
    failed_.store(false);
    start_ms_ = timeGetTime();
    session = start_session();
  }
  const HRESULT hr = CBaseFilter::Pause();
  // A session that could not start is reported; the transition still completes.
  return FAILED(hr) ? hr : session;
}

HRESULT CMpegMuxFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&filter_lock_);
  if (m_State == State_Stopped) {
    const HRESULT hr = Pause();
    // Pause may return the session's error although the filter did reach the paused state. Run
    // goes on in that case and gives up just when the state was not reached.
    if (FAILED(hr) && m_State != State_Paused) return hr;
  }
  // The time base restarts with each Run, so the elapsed time in the statistics counts from the
  // latest Run and not from the Pause before it. An open file writer is given the same new start.
  start_ms_ = timeGetTime();
  if (file_) file_->restart_clock(start_ms_);
  failed_.store(false);
  // The start time and state are set directly instead of through CBaseFilter::Run, and the
  // connected inputs alone are told to run.
  m_tStart = start;
  for (CMpegMuxInputPin* p : inputs_)
    if (p->IsConnected()) p->Run(start);
  m_State = State_Running;
  return S_OK;
}

HRESULT CMpegMuxFilter::Stop() {
  CAutoLock lock(&filter_lock_);
  if (m_State == State_Stopped) return S_OK;
  bool connected = false;
  for (CMpegMuxInputPin* p : inputs_) connected |= p->IsConnected() != FALSE;
  if (!connected) return CBaseFilter::Stop();
  {
    // Lock order is filter_lock_ first, then receive_lock_, as in the split request of SetOption.
    // Taking them the other way round elsewhere could deadlock with these two.
    CAutoLock receive(&receive_lock_);
    // The inputs are made inactive before the session ends, since end_session closes the fifos
    // they feed.
    for (CMpegMuxInputPin* p : inputs_)
      if (p->IsConnected()) p->Inactive();
    eos_count_ = 0;
    // Zero means a regular end, not an abort: the multiplexer may still write its remaining data
    // while the streams are open.
    end_session(0);
    if (mux_) mpegOutMuxFree(mux_);
    mux_ = nullptr;
    // The output pin goes inactive last. Closing the session can still push data through
    // deliver_write, which needs buffers from this pin's allocator.
    if (output_ && output_->IsConnected()) output_->Inactive();
  }
  // Clearing the flag lets the next run send its own end of stream.
  eos_delivered_ = false;
  m_State = State_Stopped;
  return S_OK;
}

// ---- the session ------------------------------------------------------------------------

HRESULT CMpegMuxFilter::start_session() {
  eos_count_ = 0;
  eos_delivered_ = false;
  // The result is not tested here; mux_ itself is checked before it is initialised further down,
  // which covers a failed allocation.
  create_mux();
  // Chooses the destination. A file name without a connected output opens the file writer,
  // otherwise an existing output pin takes the data, and with neither the graph is told by an
  // event and the start fails.
  if (!file_name_.empty() && !downstream()) {
    file_output::options o;
    o.name = file_name_;
    o.split_mode = params_.WriterMode == 1;
    // A list file is made in split mode alone, so CreateListFile has no effect while WriterMode is
    // 0.
    o.list = o.split_mode && params_.CreateListFile;
    o.fat_limited = fat_limited_;
    o.free_known = free_known_;
    o.free_space = free_space_;
    o.time_limit_ms = params_.TimeLimit;
    o.start_ms = start_ms_;
    const bool index_files = params_.WriteIndexFiles != 0;
    // An index is written just for the kinds of input that exist: with one video input and no
    // audio, video_index is true and audio_index false.
    o.video_index = index_files && video_count_ > 0;
    o.audio_index = index_files && audio_count_ > 0;
    file_ = std::make_unique<file_output>(o, post_event, this, &failed_);
    if (!file_->open()) {
      file_.reset();
      return E_FAIL;
    }
    // The file stream gets a split callback and no end callback, because end_session closes the
    // file itself. The pin stream below is the reverse: deliver_end at the end and no splitting.
    out_stream_ = open_bufstream_deliver(file_write, nullptr, file_split, this, deliver_size_, printer);
    if (o.video_index)
      video_side_ = open_bufstream_deliver(side_write_video, nullptr, side_split_video, this, 2048, printer);
    if (o.audio_index)
      audio_side_ = open_bufstream_deliver(side_write_audio, nullptr, side_split_audio, this, 2048, printer);
    if ((o.video_index && !video_side_) || (o.audio_index && !audio_side_)) {
      end_session(1);
      return E_FAIL;
    }
  } else if (output_) {
    // Sample times are byte positions in the output, so a new session has to count from zero
    // again.
    out_position_ = 0;
    out_stream_ = open_bufstream_deliver(deliver_write, deliver_end, nullptr, this, deliver_size_, printer);
  } else {
    NotifyEvent(EVENT_NO_OUTPUT, 0, 0);
    return E_FAIL;
  }
  if (!out_stream_) {
    end_session(1);
    return E_FAIL;
  }
  session_ = true;
  bufstream* target = out_stream_;
  // The filter's own index streams take precedence. Index streams supplied through SetOption are
  // used when WriteIndexFiles is off. In both calls the audio stream comes before the video
  // stream.
  if (video_side_ || audio_side_) {
    indexed_ = open_bufstream_write_with_index(out_stream_, audio_side_, video_side_, printer);
  } else if ((ext_video_index_ || ext_audio_index_) && !params_.WriteIndexFiles) {
    indexed_ = open_bufstream_write_with_index(out_stream_, ext_audio_index_, ext_video_index_, printer);
  }
  // The conditions of both branches are repeated here so that a null indexed_ counts as an error
  // just when an index was asked for; without one, null is the normal case.
  if ((video_side_ || audio_side_ || ((ext_video_index_ || ext_audio_index_) && !params_.WriteIndexFiles)) && !indexed_) {
    end_session(1);
    return E_FAIL;
  }
  // The multiplexer then writes to the indexing stream, which was opened on top of out_stream_ and
  // the index streams.
  if (indexed_) target = indexed_;
  if (!mux_ || mpegOutMuxInitStream(mux_, &work_options_, target) != 0) {
    end_session(1);
    return E_FAIL;
  }
  for (CMpegMuxInputPin* p : inputs_) {
    if (!p->IsConnected()) continue;
    fifo_bufstream* fifo = open_bufstream_fifo(p->fifo_bytes(), 4097);
    if (!fifo) {
      end_session(1);
      return E_OUTOFMEMORY;
    }
    // The fifo is attached to its pin before the multiplexer sees it, so that end_session finds
    // and closes it if adding the stream fails. The pin keeps the fifo and the multiplexer gets
    // its read end.
    p->attach_fifo(fifo);
    if (mpegOutMuxAddStream(mux_, &p->settings(), &fifo->read_end) != 0) {
      end_session(1);
      return E_FAIL;
    }
  }
  return S_OK;
}

HRESULT CMpegMuxFilter::end_session(int32_t abort) {
  // The flag makes a second call harmless: Stop, the destructor and create_mux may each end a
  // session that input_ended has already ended, and get S_OK back.
  if (!session_) return S_OK;
  session_ = false;
  // The multiplexer finishes first, while its fifos and output streams still exist. Its result
  // alone decides the return value; the closing steps below do not change it.
  const int32_t done = mux_ ? mpegOutMuxDone(mux_, abort) : 0;
  for (CMpegMuxInputPin* p : inputs_) {
    if (p->fifo()) {
      close_bufstream_fifo(p->fifo());
      p->attach_fifo(nullptr);
    }
  }
  // The indexing stream is closed before the streams it writes to, and file_ after all of them,
  // because their callbacks reach the disk through file_. Index streams supplied by the caller are
  // not closed by this function.
  close_bufstream(&indexed_, abort);
  close_bufstream(&out_stream_, abort);
  close_bufstream(&video_side_, abort);
  close_bufstream(&audio_side_, abort);
  if (file_) {
    file_->close();
    file_.reset();
  }
  return done != 0 ? E_FAIL : S_OK;
}

// Called once for each input that reaches its end; the work is done on the last one. With one
// video and two audio inputs the first two calls return early and the third finishes.
void CMpegMuxFilter::input_ended() {
  ++eos_count_;
  if (eos_count_ < video_count_ + audio_count_) return;
  // Towards a connected pin the session is ended at once, so the remaining data and the end of
  // stream travel downstream. When writing a file the graph is told that all is complete, and the
  // session stays open until Stop ends it.
  if (downstream()) {
    end_session(0);
  } else {
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  }
}

// ---- writers ------------------------------------------------------------------------------

int32_t CMpegMuxFilter::deliver_write(void* self, const uint8_t* data, uint32_t length) {
  auto* f = static_cast<CMpegMuxFilter*>(self);
  CMpegMuxOutputPin* pin = f->output_;
  // One write may need several samples. With 2048-byte buffers a write of 5000 bytes goes out as
  // 2048, 2048 and 904.
  while (length > 0) {
    IMediaSample* sample = nullptr;
    HRESULT hr = pin ? pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0) : E_FAIL;
    BYTE* p = nullptr;
    if (SUCCEEDED(hr)) hr = sample->GetPointer(&p);
    // The failure may come before or after a sample was obtained, hence the test before Release.
    // The event informs the graph, while the returned code tells the stream that its write failed.
    if (FAILED(hr)) {
      if (sample) sample->Release();
      f->NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, hr, 0);
      return hr;
    }
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(sample->GetSize()));
    std::memcpy(p, data, n);
    sample->SetActualDataLength(static_cast<LONG>(n));
    // The times carry byte offsets, not clock times: the first 2048 bytes get 0 to 2048 and the
    // next sample starts at 2048. The downstream side can thus tell where each piece belongs.
    REFERENCE_TIME start = f->out_position_, stop = f->out_position_ + n;
    sample->SetTime(&start, &stop);
    hr = pin->Deliver(sample);
    // The reference is given up before the result is looked at, so both outcomes release it once.
    sample->Release();
    if (FAILED(hr)) {
      f->NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, hr, 0);
      return hr;
    }
    // The position moves on after a successful delivery alone, so it equals the number of bytes
    // handed over; the statistics report it when there is no file.
    f->out_position_ += n;
    data += n;
    length -= n;
  }
  return 0;
}

void CMpegMuxFilter::deliver_end(void* self) {
  auto* f = static_cast<CMpegMuxFilter*>(self);
  // Pause and the closing of the output stream can both lead here; the flag lets one end of stream
  // through per run. start_session and Stop clear it.
  if (f->eos_delivered_ || !f->output_) return;
  f->eos_delivered_ = true;
  f->output_->DeliverEndOfStream();
}

// file_ exists just during a file session. A call outside one gets an error instead of reaching a
// null writer, and the callbacks below follow the same rule.
int32_t CMpegMuxFilter::file_write(void* self, const uint8_t* data, uint32_t length) {
  auto* f = static_cast<CMpegMuxFilter*>(self);
  return f->file_ ? f->file_->write(data, length) : E_FAIL;
}
int32_t CMpegMuxFilter::file_split(void* self) {
  auto* f = static_cast<CMpegMuxFilter*>(self);
  return f->file_ ? f->file_->split() : E_FAIL;
}
// Index streams are told apart by number: 1 is video and 2 is audio. The split callbacks have to
// use the same numbers as the write callbacks.
int32_t CMpegMuxFilter::side_write_video(void* self, const uint8_t* data, uint32_t length) {
  auto* f = static_cast<CMpegMuxFilter*>(self);
  return f->file_ ? f->file_->write_side(1, data, length) : E_FAIL;
}
int32_t CMpegMuxFilter::side_write_audio(void* self, const uint8_t* data, uint32_t length) {
  auto* f = static_cast<CMpegMuxFilter*>(self);
  return f->file_ ? f->file_->write_side(2, data, length) : E_FAIL;
}
int32_t CMpegMuxFilter::side_split_video(void* self) {
  auto* f = static_cast<CMpegMuxFilter*>(self);
  return f->file_ ? f->file_->split_side(1) : E_FAIL;
}
int32_t CMpegMuxFilter::side_split_audio(void* self) {
  auto* f = static_cast<CMpegMuxFilter*>(self);
  return f->file_ ? f->file_->split_side(2) : E_FAIL;
}

// ---- IFileSinkFilter ------------------------------------------------------------------------

void CMpegMuxFilter::volume_facts() {
  uint64_t free_bytes = 0;
  bool fat = false;
  // When the query fails the free space is recorded as 0 and marked unknown, and the volume is not
  // taken for FAT, so Pause applies no size cap.
  free_known_ = platform_volume_query(file_name_, &free_bytes, &fat);
  free_space_ = free_known_ ? free_bytes : 0;
  fat_ = free_known_ && fat;
}

HRESULT CMpegMuxFilter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
  CAutoLock lock(&filter_lock_);
  // The name decides whether the output pin exists, so it cannot change while that pin is
  // connected or while the filter is paused or running.
  if ((output_ && output_->IsConnected()) || m_State != State_Stopped) return E_UNEXPECTED;
  if (!name || !*name) {
    file_name_.clear();
    // An empty name returns the filter to pin output. The pin is created again if an earlier file
    // name had removed it, and the pin version is raised for enumerators.
    if (!output_) {
      HRESULT hr = S_OK;
      output_ = new (std::nothrow) CMpegMuxOutputPin(this, &hr);
      IncrementPinVersion();
    }
    return S_OK;
  }
  const std::u16string wide(name);
  if (wide.size() > 260) return static_cast<HRESULT>(0x800700CEu);  // ERROR_FILENAME_EXCED_RANGE
  const std::string ansi = platform_utf16_to_utf8(wide);
  // file_name_ holds UTF-8 and GetCurFile converts it back, so a name that does not come through
  // both conversions unchanged is refused before anything is altered.
  if (ansi.empty() || platform_utf8_to_utf16(ansi) != wide) return static_cast<HRESULT>(0x8007007Bu);  // ERROR_INVALID_NAME
  file_name_ = ansi;
  HRESULT result = S_OK;
  // The name is checked without touching an existing file: a new file is created and
  // removed again; an existing one is only opened for writing.
  if (platform_file_access(file_name_, 0)) {
    if (!platform_file_access(file_name_, 2)) result = static_cast<HRESULT>(0x80070005u);  // access denied
  } else if (!probe_new_file(file_name_)) {
    result = static_cast<HRESULT>(0x80070003u);  // path not found
  }
  // With a file name the filter writes the output itself, so the pin is removed. It cannot be
  // connected at this point, as the check at the top has ruled that out.
  delete output_;
  output_ = nullptr;
  IncrementPinVersion();
  // Runs after file_name_ is set, because the volume is looked up by that name.
  volume_facts();
  return result;
}

HRESULT CMpegMuxFilter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  const std::u16string wide = platform_utf8_to_utf16(file_name_);
  // The caller owns the string and frees it with CoTaskMemFree. The extra character is the
  // terminator, so without a file name the result is an empty string and not null.
  auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  *name = out;
  if (mt) {
    *mt = AM_MEDIA_TYPE{};
    mt->majortype = MEDIATYPE_Stream;
    mt->subtype = GUID_NULL;
  }
  return S_OK;
}

// ---- settings and options ----------------------------------------------------------------

HRESULT CMpegMuxFilter::GetMuxType(int32_t* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  *type = work_settings_.programStreamType;
  return S_OK;
}

HRESULT CMpegMuxFilter::SetMuxType(int32_t type) {
  CAutoLock lock(&filter_lock_);
  if (active()) return E_UNEXPECTED;
  // The accepted types are 0 to 5, 8 to 12 and 38; 6, 7 and 13, for example, are refused.
  if (!((type >= 0 && type <= 5) || (type >= 8 && type <= 12) || type == 38)) return E_INVALIDARG;
  // The type is kept twice: work_settings_ is what create_mux uses, params_ is what the
  // configuration object reads and saves. Every setter has to write both or they drift apart.
  work_settings_.programStreamType = type;
  params_.settings.programStreamType = type;
  return S_OK;
}

HRESULT CMpegMuxFilter::GetSettings(mpeg_m_settings* settings) {
  if (!settings) return E_INVALIDARG;
  CAutoLock lock(&filter_lock_);
  *settings = work_settings_;
  return S_OK;
}

HRESULT CMpegMuxFilter::SetSettings(const mpeg_m_settings* settings) {
  CAutoLock lock(&filter_lock_);
  if (active()) return E_UNEXPECTED;
  if (!settings) return E_INVALIDARG;
  // Replaces the whole structure in both copies, and is refused while active because a session was
  // built from the old one.
  work_settings_ = *settings;
  params_.settings = *settings;
  return S_OK;
}

HRESULT CMpegMuxFilter::GetDefaults(int32_t type, mpeg_m_settings* settings) {
  if (!settings) return E_INVALIDARG;
  // Fills the caller's structure alone and touches no filter state, which is why no lock is taken.
  mpegOutMuxDefaults(settings, type);
  return S_OK;
}

HRESULT CMpegMuxFilter::SetDefaults(int32_t type) {
  CAutoLock lock(&filter_lock_);
  if (active()) return E_UNEXPECTED;
  // Unlike SetMuxType, which changes one field, this overwrites all settings with the defaults of
  // the type, including values set earlier, and records the type as MPEGType.
  mpegOutMuxDefaults(&work_settings_, type);
  params_.settings = work_settings_;
  params_.MPEGType = static_cast<unsigned long>(type);
  return S_OK;
}

HRESULT CMpegMuxFilter::GetOptions(mux_output_options* options) {
  if (!options) return E_INVALIDARG;
  CAutoLock lock(&filter_lock_);
  *options = work_options_;
  return S_OK;
}

HRESULT CMpegMuxFilter::SetOptions(const mux_output_options* options) {
  CAutoLock lock(&filter_lock_);
  if (active()) return VFW_E_FILTER_ACTIVE;
  option65_ = option68_ = false;
  if (!options) {
    work_options_ = mux_output_options{};
    return S_OK;
  }
  work_options_ = *options;
  // The two switches mirror bits of the feature flags, so they are worked out again from the new
  // options. SetOption keeps the same pairs in step when one switch is set alone.
  option65_ = (options->MuxExtFeatureFlags & MUX_EXT_DVD_NAV_OPTION) != 0;
  option68_ = (options->MuxExtFeatureFlags & MUX_EXT_DVD_VR_NAV) != 0;
  params_.options = *options;
  return S_OK;
}

HRESULT CMpegMuxFilter::GetPages(CAUUID* pages) {
  return FilterPageList(pages, {CLSID_MpegMuxPropPage});
}

HRESULT CMpegMuxFilter::GetMaskValue(uint32_t* mask) {
  if (!mask) return E_POINTER;
  *mask = 0x3FFF;
  return S_OK;
}

HRESULT CMpegMuxFilter::GetOption(uint32_t id, intptr_t* value) {
  if (!value) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  switch (id) {
    case MPEGMUX_OPT_STATISTICS: {
      // The caller's record: its first word gives its size; the fields that fit are filled.
      auto* record = reinterpret_cast<uint8_t*>(*value);
      // For this id the value is also an input: the caller stores the address of its record there
      // before the call.
      if (!record) return E_POINTER;
      uint32_t size;
      std::memcpy(&size, record, 4);
      // A size too small to cover even the size word is read as a request for the full 28 bytes.
      if (size < 4) size = 28;
      const uint64_t bytes = file_ ? file_->session_bytes() : static_cast<uint64_t>(out_position_);
      // Unsigned subtraction stays right when the millisecond counter wraps: a start of 0xFFFFFF9C
      // and a present time of 100 give 200.
      const uint32_t now = timeGetTime(), elapsed = now - start_ms_;
      // A field is written when it fits completely, so a record of 20 bytes gets the byte count
      // and the start time and nothing beyond. Bytes 4 to 7 are left alone.
      if (size >= 12) std::memcpy(record + 8, &bytes, 8);
      if (size >= 20) std::memcpy(record + 16, &start_ms_, 4);
      if (size >= 24) std::memcpy(record + 20, &now, 4);
      if (size >= 28) std::memcpy(record + 24, &elapsed, 4);
      return S_OK;
    }
    case MPEGMUX_OPT_SPLIT_MODE: *value = static_cast<intptr_t>(params_.WriterMode); return S_OK;
    case MPEGMUX_OPT_MAX_FILE_SIZE: *value = work_settings_.maxFileSize; return S_OK;
    case MPEGMUX_OPT_LIST_FILE: *value = params_.CreateListFile == 1; return S_OK;
    case MPEGMUX_OPT_SHOW_SPLIT: *value = static_cast<intptr_t>(params_.ShowSplitOptions); return S_OK;
    case MPEGMUX_OPT_SYNC_ON_INPUT: *value = static_cast<intptr_t>(params_.SyncOnInput); return S_OK;
    case MPEGMUX_OPT_TIME_LIMIT: *value = static_cast<intptr_t>(params_.TimeLimit); return S_OK;
    case MPEGMUX_OPT_INDEX_FILES: *value = params_.WriteIndexFiles; return S_OK;
    case MPEGMUX_OPT_65: *value = option65_; return S_OK;
    case MPEGMUX_OPT_VIDEO_INDEX_STREAM: *value = reinterpret_cast<intptr_t>(ext_video_index_); return S_OK;
    case MPEGMUX_OPT_AUDIO_INDEX_STREAM: *value = reinterpret_cast<intptr_t>(ext_audio_index_); return S_OK;
    case MPEGMUX_OPT_68: *value = option68_; return S_OK;
    case MPEGMUX_OPT_DISPLAY_MODE: *value = static_cast<intptr_t>(params_.DisplayMode); return S_OK;
    case MPEGMUX_OPT_RESOURCE_LOOKUP: *value = reinterpret_cast<intptr_t>(lookup_); return S_OK;
    case MPEGMUX_OPT_VIDEO_FIFO_KB: *value = static_cast<intptr_t>(video_fifo_kb_); return S_OK;
    case MPEGMUX_OPT_AUDIO_FIFO_KB: *value = static_cast<intptr_t>(audio_fifo_kb_); return S_OK;
    case MPEGMUX_OPT_OUTPUT_CONNECTED: *value = output_ && output_->IsConnected(); return S_OK;
    default: return E_INVALIDARG;
  }
}

HRESULT CMpegMuxFilter::SetOption(uint32_t id, intptr_t value) {
  CAutoLock lock(&filter_lock_);
  const uint32_t v = static_cast<uint32_t>(value);  // numeric ids use the low 32 bits
  // Keeps three places in step: the switch, the bit in the working options and the flags in the
  // parameter block. Other bits stay as they are; setting the switch to 0 clears just its own.
  auto follow_bit = [&](bool& flag, int32_t bit) {
    flag = v != 0;
    work_options_.MuxExtFeatureFlags = flag ? (work_options_.MuxExtFeatureFlags | bit) : (work_options_.MuxExtFeatureFlags & ~bit);
    params_.options.MuxExtFeatureFlags = work_options_.MuxExtFeatureFlags;
    return S_OK;
  };
  switch (id) {
    case MPEGMUX_OPT_SPLIT_MODE:
      // The value is unsigned here, so -1 arrives as 0xFFFFFFFF and is refused along with anything
      // else above 1.
      if (v > 1) return E_INVALIDARG;
      params_.WriterMode = v;
      return S_OK;
    case MPEGMUX_OPT_MAX_FILE_SIZE:
      // Accepted while active too. The new limit is in work_settings_ and goes into the
      // multiplexer that create_mux builds for the next session.
      work_settings_.maxFileSize = static_cast<int32_t>(v);
      params_.settings.maxFileSize = static_cast<int32_t>(v);
      return S_OK;
    case MPEGMUX_OPT_LIST_FILE: params_.CreateListFile = static_cast<int>(v); return S_OK;
    case MPEGMUX_OPT_SHOW_SPLIT: params_.ShowSplitOptions = v; return S_OK;
    case MPEGMUX_OPT_SPLIT_NOW: {
      if (params_.WriterMode != 1) return E_INVALIDARG;
      if (video_count_ == 0) return E_NOINTERFACE;
      // Taken after filter_lock_, in the same order as in Stop, so the fifo cannot be closed
      // between the test and the send.
      CAutoLock receive(&receive_lock_);
      for (CMpegMuxInputPin* p : inputs_) {
        // The split command goes to the first connected video input that has a fifo. Fifos exist
        // during a session alone, so a request outside one ends in E_NOINTERFACE.
        if (p->IsConnected() && p->kind() == CMpegMuxInputPin::kVideo && p->fifo()) {
          p->out_.send(MPGMUX_IN_SPLIT);
          return S_OK;
        }
      }
      return E_NOINTERFACE;
    }
    case MPEGMUX_OPT_SYNC_ON_INPUT:
      if (active()) return VFW_E_FILTER_ACTIVE;
      params_.SyncOnInput = v;
      return S_OK;
    case MPEGMUX_OPT_TIME_LIMIT: params_.TimeLimit = v; return S_OK;
    case MPEGMUX_OPT_INDEX_FILES: params_.WriteIndexFiles = static_cast<int>(v); return S_OK;
    case MPEGMUX_OPT_65: return follow_bit(option65_, MUX_EXT_DVD_NAV_OPTION);
    case MPEGMUX_OPT_68: return follow_bit(option68_, MUX_EXT_DVD_VR_NAV);
    case MPEGMUX_OPT_VIDEO_INDEX_STREAM:
    case MPEGMUX_OPT_AUDIO_INDEX_STREAM:
      // These ids carry pointers, so the full value is stored and not the 32-bit v, which would
      // cut an address on a 64-bit system. A running session already holds the old stream, hence
      // the refusal while active.
      if (active()) return VFW_E_FILTER_ACTIVE;
      (id == MPEGMUX_OPT_VIDEO_INDEX_STREAM ? ext_video_index_ : ext_audio_index_) = reinterpret_cast<bufstream*>(value);
      return S_OK;
    case MPEGMUX_OPT_DISPLAY_MODE: params_.DisplayMode = v; return S_OK;
    case MPEGMUX_OPT_RESOURCE_LOOKUP:
      if (active()) return VFW_E_FILTER_ACTIVE;
      // Null brings back the built-in lookup. The function is passed to the multiplexer when
      // create_mux builds the next one.
      lookup_ = value ? reinterpret_cast<resource_lookup>(value) : mux_resource_lookup;
      return S_OK;
    case MPEGMUX_OPT_VIDEO_FIFO_KB:
    case MPEGMUX_OPT_AUDIO_FIFO_KB: {
      if (active()) return VFW_E_FILTER_ACTIVE;
      // One connected input is enough to refuse, whichever of the two sizes is being set.
      for (CMpegMuxInputPin* p : inputs_)
        if (p->IsConnected()) return VFW_E_ALREADY_CONNECTED;
      unsigned long& size = id == MPEGMUX_OPT_VIDEO_FIFO_KB ? video_fifo_kb_ : audio_fifo_kb_;
      // The size can grow but not shrink: with 512 in force a request for 256 leaves 512, and 1024
      // raises it. Both sizes are then written to the block so that it shows what is in force.
      size = std::max<unsigned long>(size, v);
      params_.VideoInputBufsize = video_fifo_kb_;
      params_.AudioInputBufsize = audio_fifo_kb_;
      return S_OK;
    }
    default: return E_INVALIDARG;
  }
}

// ---- parameters ---------------------------------------------------------------------------

HRESULT CMpegMuxFilter::GetValue(const GUID* api, VARIANT* value) { return config_->GetValue(api, value); }
HRESULT CMpegMuxFilter::SetValue(const GUID* api, VARIANT* value) { return config_->SetValue(api, value); }

// The committed parameters put in force: the values go into the parameter block, then each
// takes effect as the settings and options interfaces would make it.
HRESULT CMpegMuxFilter::apply_params(void* self, LONG count, const GUID* ids) {
  auto* f = static_cast<CMpegMuxFilter*>(self);
  // The setters called below take this lock again on the same thread, so it has to be recursive.
  // Holding it throughout keeps other callers from seeing a half-applied commit.
  CAutoLock lock(&f->filter_lock_);
  mux_params& b = f->params_;
  // What the options refuse must not be written first: the block keeps the values in force.
  // A refused value does not stay in the block either (a discard would otherwise report it
  // again, and one refused split request made every later commit fail): the values in force
  // are kept to be put back.
  const unsigned long video_kb = f->video_fifo_kb_, audio_kb = f->audio_fifo_kb_;
  // Both copies have to be made before CommitParams, which writes the new values into the same
  // block. A negative count is treated as zero, since as an unsigned size it would be enormous.
  const mux_params before = b;
  std::vector<VARIANT> in_force(static_cast<size_t>(std::max<LONG>(count, 0)));
  for (LONG k = 0; k < count; ++k) {
    VariantInit(&in_force[static_cast<size_t>(k)]);
    f->config_->value_in_force(ids[k], &in_force[static_cast<size_t>(k)]);
  }
  HRESULT hr = f->config_->CommitParams(count, ids);
  if (FAILED(hr)) return hr;
  bool settings = false, options = false;
  HRESULT result = S_OK;
  // Shares its index with ids and in_force, so entry k tells whether ids[k] was refused.
  std::vector<bool> refused(in_force.size(), false);
  HRESULT settings_result = S_OK, options_result = S_OK;
  LONG current = 0;
  // Notes a refusal for the current id and lets the loop go on, so one bad value does not hold up
  // the others. If several fail, the last failure is the one returned.
  auto take = [&](HRESULT r) {
    if (FAILED(r)) {
      result = r;
      refused[static_cast<size_t>(current)] = true;
    }
  };
  for (LONG k = 0; k < count; ++k) {
    const GUID& id = ids[k];
    current = k;
    if (id == PARAM_MPEGType) {
      b.settings.programStreamType = static_cast<int32_t>(b.MPEGType);
      take(f->SetDefaults(static_cast<int32_t>(b.MPEGType)));
    } else if (id == PARAM_MplexType) {
      b.MPEGType = static_cast<unsigned long>(b.settings.programStreamType);
      take(f->SetMuxType(b.settings.programStreamType));
    } else if (id == PARAM_WriterMode) {
      take(f->SetOption(MPEGMUX_OPT_SPLIT_MODE, static_cast<intptr_t>(b.WriterMode)));
    } else if (id == PARAM_MaxFileSize) {
      take(f->SetOption(MPEGMUX_OPT_MAX_FILE_SIZE, b.settings.maxFileSize));
    } else if (id == PARAM_SyncOnInput) {
      take(f->SetOption(MPEGMUX_OPT_SYNC_ON_INPUT, static_cast<intptr_t>(b.SyncOnInput)));
    } else if (id == PARAM_DisplayMode) {
      take(f->SetOption(MPEGMUX_OPT_DISPLAY_MODE, static_cast<intptr_t>(b.DisplayMode)));
    } else if (id == PARAM_ShowSplitOptions) {
      take(f->SetOption(MPEGMUX_OPT_SHOW_SPLIT, static_cast<intptr_t>(b.ShowSplitOptions)));
    } else if (id == PARAM_CreateListFile) {
      take(f->SetOption(MPEGMUX_OPT_LIST_FILE, b.CreateListFile));
    } else if (id == PARAM_TimeLimit) {
      take(f->SetOption(MPEGMUX_OPT_TIME_LIMIT, static_cast<intptr_t>(b.TimeLimit)));
    } else if (id == PARAM_WriteIndexFiles) {
      take(f->SetOption(MPEGMUX_OPT_INDEX_FILES, b.WriteIndexFiles));
    } else if (id == PARAM_VideoInputBufsize || id == PARAM_AudioInputBufsize) {
      const bool video = id == PARAM_VideoInputBufsize;
      const unsigned long asked = video ? b.VideoInputBufsize : b.AudioInputBufsize;
      b.VideoInputBufsize = video_kb;
      b.AudioInputBufsize = audio_kb;
      take(f->SetOption(video ? MPEGMUX_OPT_VIDEO_FIFO_KB : MPEGMUX_OPT_AUDIO_FIFO_KB, static_cast<intptr_t>(asked)));
    } else if (id == PARAM_SplitOutput) {
      // This is a request and not a lasting state: a non-zero value asks for one split now, and
      // zero does nothing.
      if (b.SplitOutput) take(f->SetOption(MPEGMUX_OPT_SPLIT_NOW, b.SplitOutput));
    } else if (home_of(id) == param_home::settings) {
      // Ordinary fields of the two structures are just noted here and applied once after the loop,
      // so a commit of five settings makes one SetSettings call.
      settings = true;
    } else if (home_of(id) == param_home::options) {
      options = true;
    }
  }
  // The two group results are kept apart so that refused settings do not mark the options as
  // refused, or the other way round.
  if (settings && FAILED(settings_result = f->SetSettings(&b.settings))) result = settings_result;
  if (options && FAILED(options_result = f->SetOptions(&b.options))) result = options_result;
  for (LONG k = 0; k < count; ++k) {
    const GUID& id = ids[k];
    const param_home home = home_of(id);
    // MplexType and MaxFileSize went through their own setters in the loop, so they are judged by
    // their own entry in refused. The result of the whole structure counts for the other fields of
    // settings and options.
    const bool grouped = id != PARAM_MplexType && id != PARAM_MaxFileSize && home != param_home::own;
    const bool was_refused = refused[static_cast<size_t>(k)] || (grouped && home == param_home::settings && FAILED(settings_result)) ||
                             (grouped && home == param_home::options && FAILED(options_result));
    if (was_refused) {
      // Puts the value saved before the commit back, so a refused value is neither reported later
      // nor committed again.
      f->config_->keep_in_force(id, &in_force[static_cast<size_t>(k)]);
      // MPEGType and MplexType write each other's field before they are refused.
      if (id == PARAM_MPEGType) b.settings.programStreamType = before.settings.programStreamType;
      if (id == PARAM_MplexType) b.MPEGType = before.MPEGType;
    }
    // Runs for accepted and refused values alike, because value_in_force may have stored something
    // that needs freeing.
    VariantClear(&in_force[static_cast<size_t>(k)]);
  }
  return result;
}

}  // namespace muxmpeg
