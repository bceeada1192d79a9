// The sink filter object: identity, interfaces, the file-name interfaces, state changes, the
// change hook of its parameters and their persistence.
#include "sink_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FilterPageList.h"
#include "com/api.h"
#include "registry/registry.h"
#include "win32/text.h"

namespace sink {

namespace {

// A relative name, so both the folder test and the file refer to the process's working directory.
const WCHAR kDefaultName[] = u"dump.mpg";

std::string Utf8(const std::u16string& s) { return platform_utf16_to_utf8(s); }

std::u16string GuidText(const GUID& g) {
  // The text takes 38 characters and a terminator, so 64 is ample.
  char b[64];
  std::snprintf(b, sizeof b, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return platform_utf8_to_utf16(b);
}

// Reads a parameter value as a number, starting from 0 in case the conversion writes nothing. The
// copy is shallow: a string in it still belongs to the caller's variant, so it must not be cleared
// here.
uint32_t UintOf(const VARIANT& v) {
  VARIANT c = v;
  unsigned int x = 0;
  VariantToValue(&c, &x);
  return x;
}

unsigned long long U64Of(const VARIANT& v) {
  VARIANT c = v;
  unsigned long long x = 0;
  VariantToValue(&c, &x);
  return x;
}

}  // namespace

// Expects the errno of a call that failed; 0 is not listed and would come back as 29. Several
// errnos may share a code: EACCES, EPERM and EROFS all give 5.
uint32_t Win32ErrorOf(int error) {
  switch (error) {
    case ENOENT: return 2;         // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;        // ERROR_PATH_NOT_FOUND
    case EMFILE: case ENFILE: return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES: case EPERM: case EROFS: return 5;  // ERROR_ACCESS_DENIED
    case EBADF: return 6;          // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;         // ERROR_NOT_ENOUGH_MEMORY
    case EEXIST: return 80;        // ERROR_FILE_EXISTS
    case EINVAL: return 87;        // ERROR_INVALID_PARAMETER
    case EPIPE: return 109;        // ERROR_BROKEN_PIPE
    case ENOSPC: case EDQUOT: return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG: return 206; // ERROR_FILENAME_EXCED_RANGE
    case EFBIG: return 223;        // ERROR_FILE_TOO_LARGE
    case EISDIR: return 267;       // ERROR_DIRECTORY
    default: return 29;            // ERROR_WRITE_FAULT
  }
}

HRESULT HResultOfError(uint32_t e) {
  // Zero has to be singled out, since with the prefix it would turn into the failure 0x80070000. A
  // full disk, 112, becomes 0x80070070.
  if (e == 0) return S_OK;
  return static_cast<HRESULT>(0x80070000u | (e & 0xFFFFu));
}

// ---- creation ----

CUnknown* CSinkFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  HRESULT hr = S_OK;
  auto* f = new (std::nothrow) CSinkFilter(outer, &hr);
  if (!f) {
    if (phr) *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  // The constructor can report a failure only through hr, so the object exists at this point and
  // has to be deleted.
  if (FAILED(hr)) {
    delete f;
    if (phr) *phr = hr;
    return nullptr;
  }
  if (phr) *phr = S_OK;
  return f;
}

CSinkFilter::CSinkFilter(IUnknown* outer, HRESULT* phr) : CUnknown("Sink filter", outer) {
  // The parameter set comes first and the pin after the base filter it is attached to. The change
  // hook uses both, so settings may be loaded and applied only once all three exist.
  config_ = std::make_unique<CSinkConfig>(&settings_, &CSinkFilter::Hook, this);
  config_->SetOuter(GetOwner());
  HRESULT hr = S_OK;
  base_ = std::make_unique<CSinkBaseFilter>(this, GetOwner(), &filter_lock_, &hr);
  pin_ = std::make_unique<CSinkInputPin>(this, base_.get(), &filter_lock_, &receive_lock_, &hr);
  if (FAILED(hr)) {
    *phr = hr;
    return;
  }
  std::memcpy(settings_.file_name, kDefaultName, sizeof kDefaultName);
  LoadSettings();
  // Comes after the loading, so the filter starts with the default name whatever name was stored.
  // The same goes for the file limit set to 0 below.
  SetFileName(kDefaultName, nullptr);
  settings_.max_files = 0;
  *phr = S_OK;
}

CSinkFilter::~CSinkFilter() {
  // Saving needs the parameter set, so it comes before the teardown. The position object is
  // released before the pin it was given, and the pin goes before its base filter.
  SaveSettings();
  CloseOutputFiles();
  if (position_) position_->NonDelegatingRelease();
  pin_.reset();
  base_.reset();
  config_.reset();
}

void CSinkFilter::LoadSettings() {
  const std::u16string key = SettingsKey();
  // An empty key means that nothing is loaded, and SaveSettings likewise stores nothing.
  if (key.empty()) return;
  try {
    // Loading leaves the values pending; applying them runs the change hook, which copies them
    // into settings_.
    if (SUCCEEDED(config_->LoadFromRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE))) config_->ApplyPending(0);
  } catch (...) {
    // Stored settings that cannot be read leave the defaults.
  }
}

void CSinkFilter::SaveSettings() {
  const std::u16string key = SettingsKey();
  if (!key.empty()) config_->SaveToRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
}

HRESULT CSinkFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  // One COM object answers for several parts: persistence goes to the parameter set and filter
  // interfaces go to the base filter, while file names and pages are answered here. The parts were
  // given GetOwner() as their outer unknown, so they share one identity.
  if (riid == IID_IPersist || riid == IID_IPersistStream || riid == IID_IModuleConfig)
    return GetInterface(static_cast<IModuleConfig*>(config_.get()), ppv);
  if (riid == IID_IFileSinkFilter || riid == IID_IFileSinkFilter2)
    return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IAMovieSetup)
    return base_->NonDelegatingQueryInterface(riid, ppv);
  // The object behind both interfaces is kept in position_ and released by the destructor.
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking)
    return PosPassThruInterface(position_, "Sink position", GetOwner(), pin_.get(), riid, ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSinkFilter::GetPages(CAUUID* pages) {
  return FilterPageList(pages, {CLSID_SinkAboutPage, CLSID_SinkPropPage});
}

bool CSinkFilter::Running() const { return base_->State() == State_Running; }

// ---- file names ----

HRESULT CSinkFilter::TestFolder(const std::u16string& name) {
  // Proves the folder writable by creating a name of our own there: exclusively, so an
  // existing file is never touched, and removed again by us alone.
  const std::string base = Utf8(name) + "~tmp";
  int error = 0;
  // For "out.mpg" the first probe is "out.mpg~tmp"; if that exists, the process id and the attempt
  // number are added, as in "out.mpg~tmp.4711.1". Only EEXIST leads to another try, since another
  // name would not cure the other errors.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string probe = attempt == 0 ? base : base + "." + std::to_string(getpid()) + "." + std::to_string(attempt);
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return S_OK;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  // An empty name probes "~tmp" in the working directory and may well succeed; only when that
  // fails is the error replaced, giving 0x80070057.
  if (name.empty()) error = EINVAL;
  return HResultOfError(Win32ErrorOf(error));
}

void CSinkFilter::SetNameField(const std::u16string& name) {
  // Through the parameter (so its pending value agrees) without running the hook's checks.
  name_direct_ = true;
  // An empty name clears only the field in force and leaves the parameter alone.
  if (name.empty()) {
    settings_.file_name[0] = 0;
  } else {
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(name.data(), UINT(name.size()));
    if (KVBaseParam* p = config_->FindParam(&SINK_FileName)) p->SetValue(&v, TRUE);
    // The string is ours to free; the flag is dropped afterwards, so later changes of the name are
    // checked by the hook again.
    SysFreeString(v.bstrVal);
  }
  name_direct_ = false;
}

HRESULT CSinkFilter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  const std::u16string text(name);
  // The name must fit the parameter's buffer with its terminator.
  if (text.size() >= kNameChars) return HResultOfError(206);  // ERROR_FILENAME_EXCED_RANGE
  // An empty name is no error: it asks for the null output and leaves the current name as it is,
  // so the folder test below runs on that earlier name.
  if (!text.empty()) {
    SetNameField(text);
  } else {
    VARIANT v{};
    v.vt = VT_UINT;
    v.uintVal = SINK_OUTPUT_NULL;
    if (KVBaseParam* p = config_->FindParam(&SINK_Output)) p->SetValue(&v, FALSE);
  }
  const HRESULT test = TestFolder(settings_.file_name);
  if (FAILED(test)) {
    // A refused name does not bring the previous one back: the name in force is emptied, the graph
    // is told and the test's error is returned.
    SetNameField(u"");
    base_->NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
    return test;
  }
  const HRESULT hr = config_->ApplyPending(0);
  if (FAILED(hr)) return hr;
  // Only a running filter has to change files; a stopped or paused one has the new name in place
  // when it opens its output.
  if (Running()) switch_request_ = true;
  next_number_ = -1;
  base_->NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
  return hr;
}

HRESULT CSinkFilter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  // The length leaves out the terminator, hence n + 1 for the allocation and the copy. The caller
  // owns the returned string and frees it with CoTaskMemFree.
  const size_t n = std::char_traits<char16_t>::length(settings_.file_name);
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (!*name) return E_OUTOFMEMORY;
  std::memcpy(*name, settings_.file_name, (n + 1) * sizeof(WCHAR));
  if (mt) std::memset(mt, 0, sizeof *mt);
  return S_OK;
}

HRESULT CSinkFilter::SetMode(DWORD flags) {
  CAutoLock lock(&filter_lock_);
  VARIANT v{};
  v.vt = VT_UINT;
  // Any flags other than exactly AM_FILE_OVERWRITE mean append. GetMode answers 0 for append and
  // for the null output alike.
  v.uintVal = flags == AM_FILE_OVERWRITE ? SINK_OUTPUT_OVERWRITE : SINK_OUTPUT_APPEND;
  if (KVBaseParam* p = config_->FindParam(&SINK_Output)) p->SetValue(&v, TRUE);
  return S_OK;
}

HRESULT CSinkFilter::GetMode(DWORD* flags) {
  if (!flags) return E_POINTER;
  *flags = settings_.output_mode == SINK_OUTPUT_OVERWRITE ? AM_FILE_OVERWRITE : 0;
  return S_OK;
}

// ---- states ----

HRESULT CSinkFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&filter_lock_);
  if (base_->IsStopped() || base_->State() == State_Paused) {
    // The output is opened before the base filter runs, so a file that cannot be made fails Run
    // and the state does not change. The null output and a file that is already open skip this.
    if (base_->State() != State_Running && !SinkToNull() && media_fd_ < 0) {
      const HRESULT hr = OpenOutputFile(nullptr);
      if (FAILED(hr)) return hr;
      // With the index on, the opening serves only as a trial: the files are closed again at once
      // and the index file it left is deleted.
      if (IndexOn()) {
        CloseOutputFiles();
        if (!index_name_.empty()) ::unlink(index_name_.c_str());
      }
    }
  }
  return base_->BaseRun(start);
}

HRESULT CSinkFilter::Pause() {
  CAutoLock lock(&filter_lock_);
  return base_->BasePause();
}

HRESULT CSinkFilter::Stop() {
  CAutoLock lock(&filter_lock_);
  // Cleared first, so the error read further down comes from the writes of this stop and not from
  // an earlier one.
  last_write_error_ = S_OK;
  if (!base_->IsStopped() && IndexOn()) {
    // The bytes still in the analysis buffer can complete the last entries, but they mean
    // something to the parser only once the stream was detected.
    if (detection_done_) pin_->ParseRemainder();
    pin_->UpdateIndexHeader(true);
    if (media_fd_ < 0 && !SinkToNull()) {
      // The stream ended before detection was done, so there is nothing to index. The switch goes
      // off before the file is opened, and index_suspended_ records that it must come back on
      // below.
      if (!detection_done_) {
        settings_.index_switch = 0;
        index_suspended_ = true;
      }
      OpenOutputFile(nullptr);
    }
    pin_->FlushWriteBuffer(0);
    pin_->UpdateIndexHeader(false);
    pin_->ReleaseProcessor();
  } else if (!base_->IsStopped() && index_suspended_) {
    pin_->ReleaseProcessor();
  }
  // Taken before the files are closed and the output is reset, so that neither step can alter the
  // result.
  const HRESULT written = last_write_error_;
  CloseOutputFiles();
  ResetOutput();
  // A suspension lasts for one run: the switch returns to 1 here, and the next run indexes again.
  if (index_suspended_) {
    settings_.index_switch = 1;
    index_suspended_ = false;
  }
  limit_reached_ = false;
  const HRESULT hr = base_->BaseStop();
  // The base filter is stopped even after a failed write; the write error then takes precedence
  // over its result.
  return FAILED(written) ? written : hr;
}

// ---- the change hook ----

HRESULT CSinkFilter::Hook(void* self, LONG count, const GUID* ids) {
  return static_cast<CSinkFilter*>(self)->OnParamsChanged(count, ids);
}

HRESULT CSinkFilter::OnParamsChanged(LONG count, const GUID* ids) {
  CAutoLock lock(&filter_lock_);
  // While this is above 0, ApplyAtWrite returns at once. The hook may write held bytes itself, and
  // that write must not apply the same batch again.
  ++hook_depth_;
  // Remembered before the loop, because switching off a running index needs extra work after it.
  const bool index_was_on = IndexOn();
  HRESULT hr = S_OK;
  for (LONG i = 0; i < count; ++i) {
    const GUID& id = ids[i];
    VARIANT v{};
    // An unknown parameter ends the batch, but the values taken over before it stay in force.
    if (FAILED(PendingValue(config_.get(), id, &v))) {
      config_->SetLastError(u"Could not find the parameter identified by PropID = " + GuidText(id));
      hr = E_FAIL;
      break;
    }
    if (id == SINK_IndexFile) {
      settings_.index_switch = UintOf(v);
      // Index and append exclude each other, and append wins. The branch for the output mode makes
      // the same check, so the order of the two within a batch does not matter.
      if (settings_.index_switch == 1 && settings_.output_mode == SINK_OUTPUT_APPEND) settings_.index_switch = 0;
    } else if (id == SINK_FileName) {
      // With name_direct_ set, SetNameField is storing the name, and its caller SetFileName tests
      // the folder itself.
      if (!name_direct_) {
        const std::u16string name = (v.vt == VT_BSTR && v.bstrVal) ? std::u16string(v.bstrVal) : std::u16string();
        const HRESULT test = TestFolder(name);
        if (FAILED(test)) {
          // The refusal stays the batch's result (the batch stays pending) while the other
          // parameters are still put in force.
          hr = test;
          settings_.file_name[0] = 0;
          base_->NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
        } else {
          std::memcpy(settings_.file_name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
          // A name set by the writer itself must not restart the numbering or ask for another
          // switch.
          if (!writer_sets_name_) {
            next_number_ = -1;
            if (Running()) switch_request_ = true;
          }
        }
      }
    } else if (id == SINK_IndexExtension) {
      // An extension that would not fit with its terminator is passed over, and the previous one
      // stays.
      if (v.vt == VT_BSTR && v.bstrVal && SysStringLen(v.bstrVal) < kNameChars)
        std::memcpy(settings_.index_ext, v.bstrVal, (SysStringLen(v.bstrVal) + 1) * sizeof(WCHAR));
    } else if (id == SINK_StartTime) {
      VARIANT c = v;
      long long t = 0;
      VariantToValue(&c, &t);
      settings_.start_time = t;
    } else if (id == SINK_Output) {
      settings_.output_mode = UintOf(v);
      if (settings_.output_mode == SINK_OUTPUT_APPEND && settings_.index_switch == 1) settings_.index_switch = 0;
    } else if (id == SINK_CropMode) {
      const uint32_t mode = UintOf(v);
      if (mode == SINK_CROP_SIZE || mode == SINK_CROP_TIME) {
        VARIANT s{};
        // The pending size is read, not the one in force, because both may change in one batch:
        // with the mode listed first and a size of 1000 after it, the check already sees 1000.
        PendingValue(config_.get(), SINK_CropSize, &s);
        const unsigned long long size = U64Of(s);
        VariantClear(&s);
        if (size == 0) {
          config_->SetLastError(u"The cropping size should be greater then 0");
          // The break skips the clearing at the end of the loop, so the value is released here.
          VariantClear(&v);
          hr = E_FAIL;
          break;
        }
        settings_.crop_mode = mode;
        settings_.crop_size = size;
      } else {
        settings_.crop_mode = mode;
      }
    } else if (id == SINK_CropSize) {
      settings_.crop_size = U64Of(v);
    } else if (id == SINK_MaxFiles) {
      settings_.max_files = UintOf(v);
    } else if (id == SINK_StreamType) {
      const uint32_t type = UintOf(v);
      if (type <= 2) {
        // For types 1 and 2 the pin gets the pending stream id before the analysis is set up, so a
        // batch that changes both does not set it up with the old id.
        if (type == 1 || type == 2) {
          VARIANT s{};
          PendingValue(config_.get(), SINK_StreamID, &s);
          pin_->SetStreamId(UintOf(s));
          VariantClear(&s);
        }
        settings_.stream_type = type;
        if (type != pin_->StreamTypeInUse()) pin_->SetupAnalysis(type);
      }
    } else if (id == SINK_StreamID) {
      settings_.stream_id = UintOf(v);
      pin_->SetStreamId(settings_.stream_id);
      // The type is unchanged, but the analysis is set up again so that it works with the new id.
      pin_->SetupAnalysis(pin_->StreamTypeInUse());
    } else if (id == SINK_StreamPID) {
      settings_.stream_pid = UintOf(v);
      pin_->SetupAnalysis(pin_->StreamTypeInUse());
    }
    VariantClear(&v);
  }
  if (index_was_on && !IndexOn() && !Stopped() && !index_suspended_) {
    // The index goes off while streaming: the bytes held for it are written first, in order,
    // and the index file gets what was made so far. The switch stays off after the run.
    settings_.index_switch = 1;
    // The loop has already turned the switch off, so it was put back to 1 for the index to be
    // completed; SuspendIndex turns it off again. It also sets index_suspended_, which is cleared
    // next, or Stop would switch the index back on.
    SuspendIndex(false);
    index_suspended_ = false;
  }
  --hook_depth_;
  if (FAILED(hr)) {
    // The refused values are recorded, so that a write does not present the same batch over and
    // over.
    refused_ = true;
    refused_snapshot_ = PendingSnapshot();
  } else if (!internal_apply_) {
    refused_ = false;
  }
  return hr;
}

// Strings the id, type and value of each changed, writable parameter together, so two equal
// results mean the same pending batch. Text goes in as UTF-8, other values as the full eight bytes
// of the variant's value.
std::string CSinkFilter::PendingSnapshot() {
  std::string s;
  for (KVBaseParam* p : config_->Params()) {
    if (!p->IsChanged() || p->IsReadOnly()) continue;
    s.append(reinterpret_cast<const char*>(&p->Id()), sizeof(GUID));
    VARIANT v{};
    if (SUCCEEDED(p->GetValue(&v, FALSE))) {
      s.append(reinterpret_cast<const char*>(&v.vt), sizeof v.vt);
      if (v.vt == VT_BSTR) {
        if (v.bstrVal) s.append(Utf8(v.bstrVal));
      } else {
        s.append(reinterpret_cast<const char*>(&v.llVal), sizeof v.llVal);
      }
    }
    VariantClear(&v);
  }
  return s;
}

void CSinkFilter::ApplyAtWrite() {
  // A write made by the hook itself leaves the batch being applied alone.
  if (hook_depth_ > 0) return;
  // A refused batch waits for a change of its values (or a host's own apply).
  if (refused_ && PendingSnapshot() == refused_snapshot_) return;
  internal_apply_ = true;
  const HRESULT hr = config_->ApplyPending(0);
  internal_apply_ = false;
  if (SUCCEEDED(hr)) refused_ = false;
}

HRESULT CSinkFilter::SuspendIndex(bool failed_detection) {
  if (!failed_detection) {
    // The entries made so far point at bytes that are about to be written.
    pin_->AppendIndexEntries(sinkidx::CSinkIndexBuilder::kKeepFile, false, sinkidx::kNoValue);
    FinishIndexHeader();
  }
  // The switch goes off before the file is opened and the bytes are flushed, so both happen as in
  // a run without an index. Marking detection as done records that no more of it is wanted in this
  // run.
  settings_.index_switch = 0;
  index_suspended_ = true;
  detection_done_ = true;
  HRESULT hr = S_OK;
  if (media_fd_ < 0 && !SinkToNull()) hr = OpenOutputFile(nullptr);
  // The flush is tried even if the file could not be opened, and the buffers are emptied either
  // way; the opening error is the one reported first.
  const HRESULT written = pin_->FlushWriteBuffer(0);
  pin_->ResetBuffers();
  return FAILED(hr) ? hr : written;
}

HRESULT CSinkFilter::HoldBackOverflow(bool settings_change) {
  if (!IndexOn()) return S_OK;
  // If the analysis changes before detection and with no byte held back, nothing would be written
  // unindexed, so the index can stay on.
  if (settings_change && !detection_done_ && pin_->WriteBuffer().Size() == 0) return S_OK;
  return SuspendIndex(false);
}

HRESULT CSinkFilter::WriteGop(int64_t from, int64_t to, int64_t time) { return pin_->WriteGop(from, to, time); }

void CSinkFilter::IndexWritten(int64_t span, uint32_t entries, bool new_file) {
  // The reset comes before the adding, so the entries count for the new file: with 300 frames so
  // far and 12 new entries, the file count becomes 12 while the total grows by 12.
  if (new_file) settings_.file_frames = 0;
  settings_.total_time += span;
  settings_.file_time += span;
  settings_.total_frames += entries;
  settings_.file_frames += entries;
}

// ---- the base filter ----

namespace {
// GUID_NULL for both type and subtype registers the pin without naming a particular format.
const REGPINTYPES kPinTypes = {&GUID_NULL, &GUID_NULL};
const REGFILTERPINS kPins = {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 1, &kPinTypes};
const AMOVIESETUP_FILTER kSetup = {&CLSID_SinkFilter, u"Korvane (Zandu) Sink Filter", 0x00600000, 1, &kPins};
}  // namespace

// Gives the module's factory table access to the data, which is local to this file.
const AMOVIESETUP_FILTER* SinkSetupData() { return &kSetup; }

CSinkBaseFilter::CSinkBaseFilter(CSinkFilter* owner, IUnknown* outer, CCritSec* lock, HRESULT* phr)
    : CBaseFilter("Sink base filter", outer, lock, CLSID_SinkFilter, phr), owner_(owner) {}

// The single pin belongs to the owner, and any index other than 0 gives null.
CBasePin* CSinkBaseFilter::GetPin(int n) { return n == 0 ? owner_->Pin() : nullptr; }
const AMOVIESETUP_FILTER* CSinkBaseFilter::GetSetupData() { return &kSetup; }
// The three state changes go to the owner, which handles the files and then calls BaseRun,
// BasePause or BaseStop. Those name CBaseFilter's methods explicitly; calling the virtual ones
// from the owner would lead straight back here without end.
HRESULT CSinkBaseFilter::Run(REFERENCE_TIME start) { return owner_->Run(start); }
HRESULT CSinkBaseFilter::Pause() { return owner_->Pause(); }
HRESULT CSinkBaseFilter::Stop() { return owner_->Stop(); }

}  // namespace sink
