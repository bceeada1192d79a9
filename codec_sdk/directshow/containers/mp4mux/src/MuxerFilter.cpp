// The filter object: creation, interfaces, the input pin list with its free pin, the state
// changes that open and close the engine's file, and the engine's host side (settings, brands,
// output, progress).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "FilterModule.h"
#include "FilterPageList.h"
#include "MP4Muxer.h"
#include "com/api.h"
#include "demuxer.h"
#include "win32/text.h"

namespace mp4muxf {

namespace {
// QueryFilterInfo reports this text; the same words stand in kSetup and g_Templates and are kept
// alike by hand.
constexpr char16_t kFilterName[] = u"Korvane (Zandu) MP4 Multiplexer";
constexpr uint32_t kVideo = FourCC("vide"), kSound = FourCC("soun");
}  // namespace

// The parameter object gets a pointer to the filter's own settings, so both work on one structure
// and params_ must not outlive the filter.
CMP4MuxerFilter::CMP4MuxerFilter(IUnknown* outer, HRESULT* phr)
    : CBaseFilter("CMP4MuxerFilter", outer, &filterLock_, CLSID_MP4MuxerFilter, phr) {
  params_ = std::make_unique<CMP4MuxerParams>(this, GetOwner(), &settings);
}

CUnknown* CMP4MuxerFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  return FilterCreateInitialised<CMP4MuxerFilter>(outer, phr);
}

// Does the part of creation that can fail. The order matters: settings are cleared and loaded
// before the first pin exists, then come the free input pin, the output pin and an engine. A
// failure returns at once and leaves what was already built to the destructor.
HRESULT CMP4MuxerFilter::Init() {
  try {
    params_->SetStoredVersion(3);
    // Committed values start at 0 until saved settings are committed; the parameter owns the
    // text in the name field, which is freed here.
    if (settings.bstrOutputFileName) SysFreeString(settings.bstrOutputFileName);
    // Clearing the whole structure also drops the pointer to the text just freed, so nothing can
    // free or read it a second time.
    std::memset(&settings, 0, sizeof settings);
    LoadSettings();
    HRESULT hr = AddInputPin();
    if (FAILED(hr)) return hr;
    hr = S_OK;
    output_ = new (std::nothrow) CMP4BaseOutputPin(this, &pinLock_, &hr);
    if (!output_) return E_OUTOFMEMORY;
    if (FAILED(hr)) return hr;
    engine_.reset(new (std::nothrow) mp4mux::CMP4MuxerEngine(this));
    if (!engine_) return E_OUTOFMEMORY;
    return engine_->Setup() < 0 ? E_FAIL : S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The pins go first, while the filter's locks and engine still exist. SaveSettings reads through
// params_, so the parameter object is released last.
CMP4MuxerFilter::~CMP4MuxerFilter() {
  ReleaseAllPins();
  delete output_;
  output_ = nullptr;
  engine_.reset();
  SaveSettings();
  params_.reset();
}

void CMP4MuxerFilter::LoadSettings() {
  bool perHost = false;
  const std::u16string key = SettingsKey(nullptr, &perHost);
  // Only an existing key is read (reading would create it, and the settings would then never
  // fall back to "\Default").
  HKEY probe = nullptr;
  // Without a per-host key, or when that key doesn't exist, nothing is read here, and ApplyPending
  // still runs on whatever params_ holds.
  if (perHost && RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &probe) == ERROR_SUCCESS) {
    RegCloseKey(probe);
    params_->LoadFromRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  }
  params_->ApplyPending(0);
}

void CMP4MuxerFilter::SaveSettings() {
  bool perHost = false;
  std::u16string key = SettingsKey(nullptr, &perHost);
  HKEY probe = nullptr;
  // The per-host key is written only if it exists already; otherwise the default key takes the
  // values. A failed open leaves probe null, which is why the close below is conditional.
  if (!perHost || RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
    key = DefaultSettingsKey();
  if (probe) RegCloseKey(probe);
  params_->SaveToRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  params_->ApplyPending(0);
}

// Works in two passes. The first disconnects from a copy of the list, with pinLock_ released while
// peers are called; the second takes the lock again and deletes the pins.
void CMP4MuxerFilter::ReleaseAllPins() {
  std::vector<CMP4BaseInputPin*> pins;
  {
    CAutoLock lock(&pinLock_);
    // A peer letting its reference go must not delete a pin of this list under the walk.
    destroying_ = true;
    pins.assign(inputs_.begin(), inputs_.end());
  }
  for (CMP4BaseInputPin* p : pins) {
    IPin* peer = nullptr;
    if (SUCCEEDED(p->ConnectedTo(&peer)) && peer) {
      // Both ends are disconnected, the peer first; ConnectedTo added a reference to the peer,
      // which is released here.
      peer->Disconnect();
      peer->Release();
      p->Disconnect();
    }
  }
  CAutoLock lock(&pinLock_);
  for (CMP4BaseInputPin* p : inputs_) delete p;
  inputs_.clear();
}

HRESULT CMP4MuxerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Configuration and persistence are answered by the parameter object, IPersist included, before
  // the base class can offer its own.
  if (riid == IID_IModuleConfig || riid == IID_IPersistStream || riid == IID_IPersist)
    return GetInterface(static_cast<IModuleConfig*>(params_.get()), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CMP4MuxerFilter::GetPinCount() {
  CAutoLock lock(&pinLock_);
  // The extra one is the output pin, which GetPin hands out at the index after the last input.
  return int(inputs_.size()) + 1;
}

CBasePin* CMP4MuxerFilter::GetPin(int n) {
  CAutoLock lock(&pinLock_);
  // With two inputs, 0 and 1 are inputs, 2 is the output pin and 3 gives null. An index equal to
  // the list size is therefore valid.
  if (n < 0 || n > int(inputs_.size())) return nullptr;
  if (n < int(inputs_.size())) {
    auto it = inputs_.begin();
    std::advance(it, n);
    return *it;
  }
  return output_;
}

HRESULT CMP4MuxerFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::memset(info->achName, 0, sizeof info->achName);
  // At most 127 characters are copied, so the last place of the cleared 128-character field stays
  // 0 and ends the text.
  const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(kFilterName), 127);
  std::memcpy(info->achName, kFilterName, n * sizeof(char16_t));
  info->pGraph = m_pGraph;
  // The graph pointer leaves with a reference of its own, which the caller has to release.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CMP4MuxerFilter::QueryVendorInfo(LPWSTR* info) {
  return FilterVendorInfo(info);
}

HRESULT CMP4MuxerFilter::GetPages(CAUUID* pages) {
  return FilterPageList(pages, {CLSID_MP4MuxAboutPage, CLSID_MP4MuxPropPage});
}

// ---- pins ----
HRESULT CMP4MuxerFilter::AddInputPin() {
  char16_t name[32];
  char narrow[32];
  // pinCounter_ isn't lowered when a pin is removed, so names and track ids aren't handed out
  // twice: the first pin is "Input 0" with track id 1, the next "Input 1" with track id 2.
  std::snprintf(narrow, sizeof narrow, "Input %u", pinCounter_);
  size_t i = 0;
  // The text is plain ASCII, so widening it byte by byte gives correct UTF-16. The longest result,
  // "Input " and ten digits, fits well within 32 places.
  for (; narrow[i]; ++i) name[i] = char16_t(uint8_t(narrow[i]));
  name[i] = 0;
  HRESULT hr = S_OK;
  auto* pin = new (std::nothrow) CMP4BaseInputPin(name, this, &pinLock_, &hr);
  if (!pin) return E_OUTOFMEMORY;
  CAutoLock lock(&pinLock_);
  pin->desc.trackId = pinCounter_ + 1;
  ++pinCounter_;
  pin->NonDelegatingAddRef();  // the list's reference
  inputs_.push_back(pin);
  IncrementPinVersion();
  return hr;
}

// Takes the pin off the list first, then out of the engine, then deletes it. pinLock_ is let go
// before RemoveStream takes dataLock_, because PrepareFile and StartFile take dataLock_ first and
// pinLock_ inside it; the opposite order here could deadlock.
void CMP4MuxerFilter::RemoveInputPin(CMP4BaseInputPin* pin) {
  {
    CAutoLock lock(&pinLock_);
    inputs_.remove(pin);
    IncrementPinVersion();
  }
  (void)RemoveStream(pin);
  delete pin;
}

HRESULT CMP4MuxerFilter::RemoveStream(CMP4BaseInputPin* pin) {
  CAutoLock lock(&dataLock_);
  if (!engine_ || !pin->desc.registered) return S_OK;
  // Cleared before the engine is called, so a second call does nothing and ReceiveSample refuses
  // later samples of this pin.
  pin->desc.registered = false;
  return engine_->RemoveStream(pin->desc.record[0]) < 0 ? E_FAIL : S_OK;
}

int CMP4MuxerFilter::CountConnectedInputs() {
  CAutoLock lock(&pinLock_);
  int n = 0;
  for (CMP4BaseInputPin* p : inputs_) n += p->IsConnected() ? 1 : 0;
  return n;
}

// Counts by kind alone, connected or not, unlike connectedKinds_, which PrepareFile fills from
// connected pins.
int CMP4MuxerFilter::CountStreamsOfKind(uint32_t kind) {
  CAutoLock lock(&pinLock_);
  int n = 0;
  for (CMP4BaseInputPin* p : inputs_) n += p->desc.kind == kind ? 1 : 0;
  return n;
}

int CMP4MuxerFilter::CountFreeInputs() {
  CAutoLock lock(&pinLock_);
  int n = 0;
  for (CMP4BaseInputPin* p : inputs_) n += p->IsConnected() ? 0 : 1;
  return n;
}

// ---- state changes ----
HRESULT CMP4MuxerFilter::Pause() {
  CAutoLock lock(&filterLock_);
  // The file is opened only on the way out of the stopped state; a pause while running goes
  // straight to the base class and keeps the current file.
  if (m_State != State_Stopped) return CBaseFilter::Pause();
  try {
    const int connected = CountConnectedInputs();
    // For an MP4 file (format 0) the PSP and ISMA modes demand exactly two connected inputs; one
    // or three fail before anything is opened.
    if ((settings.bPspCompatible || settings.bIsmaCompatible) && settings.nOutputFormat == 0 && connected != 2)
      return E_FAIL;
    (void)output_->Active();
    {
      // Locks are taken in the order filterLock_, stateLock_, dataLock_, pinLock_, as in Stop. The
      // output pin is already active here, because StartFile makes the engine write its header
      // through that pin's stream.
      CAutoLock state(&stateLock_);
      HRESULT hr = PrepareFile();
      std::vector<CMP4BaseInputPin*> pins;
      {
        CAutoLock pl(&pinLock_);
        for (CMP4BaseInputPin* p : inputs_)
          if (p->IsConnected()) pins.push_back(p);
      }
      // Runs on a copy of the list, so pinLock_ isn't held by this method during Active. After the
      // first failure the remaining pins are skipped.
      for (CMP4BaseInputPin* p : pins)
        if (SUCCEEDED(hr)) hr = p->Active();
      if (SUCCEEDED(hr)) hr = StartFile();
      if (FAILED(hr)) {
        fileOpen_ = false;
        (void)output_->Inactive();
        return hr;
      }
      // The state is set before the base class is called: CBaseFilter::Pause activates the pins
      // when it finds the filter stopped, and they have been activated above.
      m_State = State_Paused;
    }
    return CBaseFilter::Pause();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CMP4MuxerFilter::Run(REFERENCE_TIME start) {
  // Without a connected output there is nowhere to write, so running is refused even if the inputs
  // are connected.
  if (!output_ || !output_->IsConnected()) return E_FAIL;
  return CBaseFilter::Run(start);
}

HRESULT CMP4MuxerFilter::Stop() {
  CAutoLock lock(&filterLock_);
  if (m_State == State_Stopped) return S_OK;
  CAutoLock state(&stateLock_);
  // The state changes before the pins are told, so OnStop already sees a stopped filter.
  m_State = State_Stopped;
  std::vector<CMP4BaseInputPin*> pins;
  {
    CAutoLock pl(&pinLock_);
    for (CMP4BaseInputPin* p : inputs_)
      if (p->IsConnected()) pins.push_back(p);
  }
  for (CMP4BaseInputPin* p : pins) (void)p->OnStop();
  // Taken after the OnStop calls, which run without it. With fileOpen_ cleared, a late
  // EndOfStreamForPin returns S_OK and leaves the engine alone.
  CAutoLock data(&dataLock_);
  settings.llMuxerCurrentTime = 0;
  fileOpen_ = false;
  return S_OK;
}

// Resets everything that belongs to one file and copies the settings into engineSettings_, so that
// changing an output mode later doesn't alter the file in progress. StartFile relies on it: the
// new engine has no streams until that method adds them.
HRESULT CMP4MuxerFilter::PrepareFile() {
  CAutoLock data(&dataLock_);
  // The settings in force: the filter's format numbers are not the library's.
  std::memset(&engineSettings_, 0, sizeof engineSettings_);
  const int format = settings.nOutputFormat;
  // Format 1 gives MJ2, 2 gives 3GP and any other number MP4. A compatibility mode is chosen only
  // for 0, so the other formats keep the cleared value.
  engineSettings_.format_type = format == 1 ? MP4MUX_FORMAT_MJ2 : format == 2 ? MP4MUX_FORMAT_3GP : MP4MUX_FORMAT_MP4;
  // One mode per file, whatever a loaded set of flags says (ISMA before PSP before iPod).
  if (format == 0) {
    engineSettings_.stream_compatibility = settings.bIsmaCompatible  ? MP4MUX_COMPAT_MPEG4_SYSTEMS
                                           : settings.bPspCompatible ? MP4MUX_COMPAT_PSP
                                           : settings.bIpodCompatible ? MP4MUX_COMPAT_IPOD
                                                                      : MP4MUX_COMPAT_NORMAL;
  }
  engineSettings_.interleave_length = 10;
  const std::string title = PspTitle();
  // One byte is held back from the copy; with the structure cleared above, a title that is too
  // long is cut and still ends in 0.
  std::memcpy(engineSettings_.text, title.data(), std::min(title.size(), sizeof engineSettings_.text - 1));
  std::memset(&statistic_, 0, sizeof statistic_);
  // The error and abort marks belong to a file; left standing, an old writeError_ would make
  // QueueOutput refuse every write of the new one.
  writeError_ = S_OK;
  abortSent_ = false;
  lastError.clear();
  // Each file has an engine of its own: a finished engine keeps no file objects.
  engine_.reset(new (std::nothrow) mp4mux::CMP4MuxerEngine(this));
  if (!engine_) return E_OUTOFMEMORY;
  if (engine_->Setup() < 0) return E_FAIL;
  connectedKinds_[0] = connectedKinds_[1] = 0;
  uint32_t count = 0;
  CAutoLock pl(&pinLock_);
  for (CMP4BaseInputPin* p : inputs_) {
    // Cleared for unconnected pins too, since the ids in desc.record came from the engine that was
    // just replaced.
    p->desc.registered = false;
    if (!p->IsConnected()) continue;
    ++count;
    if (p->desc.kind == kVideo) ++connectedKinds_[0];
    if (p->desc.kind == kSound) ++connectedKinds_[1];
  }
  // The engine learns the number of connected inputs before StartFile adds the streams.
  engine_->SetInputCount(count);
  fileOpen_ = true;
  return S_OK;
}

// Adds each connected pin's stream and then has the engine write the header. Needs PrepareFile to
// have run, and Pause activates the pins in between.
HRESULT CMP4MuxerFilter::StartFile() {
  CAutoLock data(&dataLock_);
  CAutoLock pl(&pinLock_);
  // An ISMA file numbers its media by kind whenever the mode was turned on: pins connected
  // before kept their creation-order ids, which the file's own scene (1) and object
  // descriptor (2) tracks would overwrite.
  const bool isma = engineSettings_.format_type == MP4MUX_FORMAT_MP4 &&
                    engineSettings_.stream_compatibility == MP4MUX_COMPAT_MPEG4_SYSTEMS;
  uint32_t ismaKinds = 0;
  for (CMP4BaseInputPin* p : inputs_) {
    if (!p->IsConnected()) continue;
    MP4StreamDesc& d = p->desc;
    if (isma) {
      // One stream of each kind (two of a kind connected before the mode was turned on).
      const uint32_t bit = d.kind == kVideo ? 1 : d.kind == kSound ? 2 : 4;
      // Bit 1 stands for video, 2 for sound and 4 for any other kind. A second video pin finds bit
      // 1 already set and fails the start.
      if (ismaKinds & bit) {
        lastError = "an ISMA file takes one stream of each kind";
        return E_FAIL;
      }
      ismaKinds |= bit;
      d.trackId = d.kind == kVideo ? 201 : d.kind == kSound ? 101 : 1;
    }
    mux_stream_info info = d.info;
    info.stream_id = d.trackId;
    // Points into the pin's own vector and is stored in d.info below, so d.config must not be
    // resized while that pointer is in use.
    info.config = d.config.empty() ? nullptr : d.config.data();
    info.config_size = uint32_t(d.config.size());
    if (engine_->AddStream(&info) < 0) {
      lastError = "the engine refused the stream of " + std::to_string(d.trackId);
      return E_FAIL;
    }
    d.info = info;
    // The id is read back from info after AddStream, not taken from trackId; later samples, end of
    // stream and removal name the stream by this record.
    d.record[0] = info.stream_id;
    d.registered = true;
  }
  // The header's bytes come back through QueueOutput during this call, and a failed write leaves
  // its HRESULT in writeError_.
  if (engine_->WriteHeader() >= 0) return S_OK;
  // A write that failed (a full disk, the file size limit) is reported under its own cause.
  return FAILED(writeError_) ? writeError_ : E_FAIL;
}

// Prefers the name from the settings, then the base name of the writer's file, and falls back to a
// fixed text, so the result isn't empty for lack of a name.
std::string CMP4MuxerFilter::PspTitle() {
  std::u16string name;
  if (settings.bstrOutputFileName && settings.bstrOutputFileName[0]) name = settings.bstrOutputFileName;
  else if (output_) name = output_->SinkBaseName();
  if (name.empty()) return "file_name_empty";
  return platform_utf16_to_utf8(name);
}

// ---- samples and ends ----
HRESULT CMP4MuxerFilter::ReceiveSample(IMediaSample* sample, CMP4BaseInputPin* pin) {
  CAutoLock lock(&dataLock_);
  // A pin is registered only after StartFile has added its stream, so samples that come earlier,
  // or after RemoveStream, are turned away.
  if (!engine_ || !pin->desc.registered) return VFW_E_WRONG_STATE;
  REFERENCE_TIME start = kNoTime, stop = kNoTime;
  const HRESULT th = sample->GetTime(&start, &stop);
  // With no stop time the start is kept; any other result but S_OK makes both times absent.
  if (th == VFW_S_NO_STOP_TIME) stop = kNoTime;
  else if (th != S_OK) start = stop = kNoTime;
  BYTE* data = nullptr;
  const HRESULT ph = sample->GetPointer(&data);
  if (FAILED(ph)) return ph;
  const LONG length = sample->GetActualDataLength();
  // Empty samples are dropped here, before the conversions below could build a header around no
  // data.
  if (length <= 0 || !data) return S_FALSE;
  MP4StreamDesc& d = pin->desc;
  std::vector<uint8_t> bytes;
  const uint8_t* in = data;
  uint32_t size = uint32_t(length);
  if (d.form == MP4StreamDesc::Form::RawAac) {
    // One raw frame per sample: the engine's AAC units come behind an ADTS header.
    uint8_t header[7];
    // An ADTS header holds 13 bits of frame length.
    if (size + 7 > 0x1FFF || !DmuxAdtsHeader(d.config, size, header)) return E_FAIL;
    bytes.assign(header, header + 7);
    bytes.insert(bytes.end(), in, in + size);
  } else if (d.form == MP4StreamDesc::Form::LengthPrefixed) {
    if (!DmuxStartCodeCopy(in, size, d.lengthSize, &bytes)) return E_FAIL;
  }
  // Samples in other forms are passed on from their own buffer without a copy.
  if (!bytes.empty()) {
    in = bytes.data();
    size = uint32_t(bytes.size());
  }
  if (pin->NeedsConfigFirst(in, size)) {
    // Built in a second vector because in may point into bytes; bytes takes over the joined data
    // only after the old data has been copied.
    std::vector<uint8_t> primed(d.config);
    primed.insert(primed.end(), in, in + size);
    bytes.swap(primed);
    in = bytes.data();
    size = uint32_t(bytes.size());
  }
  // 100 ns to the engine's 27 MHz; an absent time stays absent.
  int64_t times[2] = {start == kNoTime ? kNoTime : start * 27 / 10, stop == kNoTime ? kNoTime : stop * 27 / 10};
  // The last field is 1 only when there is a start time. The data pointer may lead into the local
  // vector bytes, so it is good only until this method returns.
  mux_sample s{const_cast<uint8_t*>(in), size, times, start == kNoTime ? 0u : 1u};
  int r = 0;
  try {
    r = engine_->AddSample(d.record, &s);
  } catch (const std::bad_alloc&) {
    r = mp4mux::kNoMemory;
  }
  if (r >= 0) return S_OK;
  // The cause kept by QueueOutput, such as a full disk, takes precedence over the engine's general
  // code.
  if (FAILED(writeError_)) return writeError_;
  return r == mp4mux::kNoMemory ? E_OUTOFMEMORY : E_FAIL;
}

// Tells the engine that one stream has ended. As long as other streams are open that is all; the
// call after which the engine reports Finished also passes the end downstream. Later calls return
// at the Finished test, so this method doesn't deliver the end twice for one file.
HRESULT CMP4MuxerFilter::EndOfStreamForPin(CMP4BaseInputPin* pin) {
  CAutoLock lock(&dataLock_);
  if (!output_ || !output_->IsConnected() || !engine_ || !fileOpen_) return S_OK;
  if (engine_->Finished()) return S_OK;
  int r = 0;
  try {
    r = engine_->EndOfStream(pin->desc.record[0]);
  } catch (const std::bad_alloc&) {
    r = mp4mux::kNoMemory;
  }
  if (!engine_->Finished()) return r < 0 ? E_FAIL : S_OK;
  // The file is complete (or failed): end of stream goes downstream either way, and a
  // failure is reported.
  HRESULT hr = S_OK;
  if (r < 0) {
    // Looks for the cause from the most exact to the least: the writer's own error, lack of
    // memory, then a general failure.
    hr = FAILED(writeError_) ? writeError_ : r == mp4mux::kNoMemory ? E_OUTOFMEMORY : E_FAIL;
    ReportAbort(hr);
  }
  const HRESULT down = output_->DeliverEndOfStream();
  // The file's failure outranks the result of the delivery, which is returned only when the file
  // itself went well.
  return FAILED(hr) ? hr : down;
}

// ---- the engine's host side ----
int CMP4MuxerFilter::QueueOutput(std::unique_ptr<mp4mux::mux_output_sample> sample) {
  if (!sample) return mp4mux::kNoMemory;
  // After one failed write nothing more goes out, so the first cause stays in writeError_.
  if (FAILED(writeError_)) return mp4mux::kBadState;
  HRESULT hr = S_OK;
  // insert is tested first, which lets data be inserted at position 0. Without insert, position 0
  // means append, so a plain overwrite can't be aimed at the first byte.
  if (sample->insert) hr = output_->InsertAt(sample->data.get(), sample->size, sample->position);
  else if (sample->position) hr = output_->WriteAt(sample->data.get(), sample->size, sample->position);
  else hr = output_->Append(sample->data.get(), sample->size);
  if (FAILED(hr)) {
    writeError_ = hr;
    return mp4mux::kBadState;
  }
  // Only appended bytes are counted; overwrites and inserts leave both totals as they are.
  if (!sample->position && !sample->insert) {
    statistic_.bytes_appended += sample->size;
    statistic_.bytes_appended2 += sample->size;
  }
  return 0;
}

void CMP4MuxerFilter::PrintError(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off. Each call replaces lastError, so it holds the latest
  // message.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lastError = line;
}

bool CMP4MuxerFilter::FileBrands(uint32_t* major, uint32_t* minor, std::vector<uint32_t>* compatible) {
  // The settings the file began with decide it, whatever changed since.
  const uint32_t format = engineSettings_.format_type;
  *minor = 0;
  if (format == MP4MUX_FORMAT_MJ2) {
    *major = FourCC("mjp2");
    *compatible = {FourCC("isom"), FourCC("mjp2")};
  } else if (format == MP4MUX_FORMAT_3GP) {
    *major = FourCC("3gp4");
    *compatible = {FourCC("isom"), FourCC("3gp5")};
  } else if (engineSettings_.stream_compatibility == MP4MUX_COMPAT_MPEG4_SYSTEMS) {
    *major = FourCC("mmp4");
    *minor = 1;
    *compatible = {FourCC("mmp4"), FourCC("3gp5")};
  } else if (engineSettings_.stream_compatibility == MP4MUX_COMPAT_PSP) {
    // The version fills the upper 16 bits and the owner code the lower: 0x0100 and 0x0786 give
    // 0x01000786, the value also used when both are 0.
    const uint32_t v = uint32_t(settings.wPspFormatVersion) << 16 | settings.wPspOwnerCode;
    *major = FourCC("MSNV");
    *minor = v ? v : 0x01000786;
    *compatible = {FourCC("MSNV"), FourCC("mp42"), FourCC("isom")};
  } else if (engineSettings_.stream_compatibility == MP4MUX_COMPAT_IPOD) {
    // Counts video and sound inputs only. One video input gives "M4V ", one sound input "M4A ",
    // and one of each makes 2 and gives "mp42".
    const uint32_t inputs = connectedKinds_[0] + connectedKinds_[1];
    *major = inputs == 1 ? (connectedKinds_[0] ? FourCC("M4V ") : FourCC("M4A ")) : FourCC("mp42");
    *minor = 1;
    *compatible = {FourCC("M4V "), FourCC("mp42"), FourCC("isom")};
  } else {
    *major = FourCC("isom");
    *compatible = {FourCC("isom"), FourCC("mp41")};
  }
  return true;
}

bool CMP4MuxerFilter::MovieFirst() const {
  const uint32_t mode = engineSettings_.stream_compatibility;
  // True for MP4 files in the MPEG-4 Systems or iPod mode; PSP and normal files, MJ2 and 3GP give
  // false.
  return engineSettings_.format_type == MP4MUX_FORMAT_MP4 && (mode == MP4MUX_COMPAT_MPEG4_SYSTEMS || mode == MP4MUX_COMPAT_IPOD);
}

void CMP4MuxerFilter::ReportAbort(HRESULT hr) {
  // EndOfStreamForPin calls this with dataLock_ already held, which works because the same thread
  // may enter a critical section again.
  CAutoLock lock(&dataLock_);
  if (abortSent_) return;
  // Set before the event is sent, so one file reports at most one abort; PrepareFile clears it for
  // the next.
  abortSent_ = true;
  NotifyEvent(EC_ERRORABORT, hr, 0);
}

// Adds up over the file and is set back to 0 by Stop.
void CMP4MuxerFilter::SoundWritten(int64_t duration) { settings.llMuxerCurrentTime += duration; }

// Keeps at most one mode on after a change, with the flag named by id winning: turning on PSP
// while ISMA is set clears ISMA and iPod. Turning a flag off leaves the others alone, and any
// format but 0 clears all three.
void CMP4MuxerFilter::UpdateCompatibilityFlags(const GUID& id) {
  if (settings.nOutputFormat != 0) {
    settings.bIsmaCompatible = settings.bPspCompatible = settings.bIpodCompatible = 0;
    return;
  }
  if (id == MP4MUX_IsmaCompatible && settings.bIsmaCompatible) settings.bPspCompatible = settings.bIpodCompatible = 0;
  if (id == MP4MUX_PspCompatible && settings.bPspCompatible) settings.bIsmaCompatible = settings.bIpodCompatible = 0;
  if (id == MP4MUX_IpodCompatible && settings.bIpodCompatible) settings.bIsmaCompatible = settings.bPspCompatible = 0;
}

}  // namespace mp4muxf
