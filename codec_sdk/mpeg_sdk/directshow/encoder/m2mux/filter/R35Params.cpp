// The filter's parameter set, the rules and commands the filter adds to it, and its persisted
// record (its own parameters, then the programs that have a connected input).
#include <algorithm>

#include "DebugLog.h"
#include "ParamHelpers.h"
#include "R35.h"
#include "R35Ids.h"

namespace m2mux {

using ModuleConfig::CLimitImpl;
using ModuleConfig::CParamImpl;

// Publishes the filter's settings as parameters bound to one ConfigBrMux block and guards every
// change to them. CR35::SetValue applies the filter's own rules to a few ids, acts on inputs or
// programs where needed, and hands what remains to FilterSetValue. OnParamsChanged later commits
// each value and, when nothing is streaming, copies it to the engine's block with SyncParams. Save
// writes the parameters, a program count and the program records; Load empties the filter and
// reads them back in that same order. paramsLock covers the parameter operations, while the pin
// and program lists are walked outside it.
ConfigMuxerImpl::ConfigMuxerImpl(ConfigBrMux* block)
    : CModuleConfigImpl<ConfigBrMux>(nullptr, &CLSID_R35Muxer, block, kVersion, ModuleConfig::ShownFlag::Dword) {}

// Each parameter is tied to the address of a field in the block, so the block must outlive the
// parameters. They are allocated here, and the destructor's DeleteParams call disposes of them.
void ConfigMuxerImpl::CreateParams() {
  ConfigBrMux& b = *Settings();
  using Out = BrMuxer::OutputStreamType;
  auto* out = new CParamImpl<Out>(this, &fp::Output, false, BrMuxer::kTransportStream, As<Out>(&b.output), "Output", true);
  out->AddValidValue(new CLimitImpl<Out>(BrMuxer::kTransportStream, "Transport Stream"));
  out->AddValidValue(new CLimitImpl<Out>(BrMuxer::kProgramStream, "Program Stream"));
  // The range reaches one type further than the two named values. CR35::SetValue takes only 1 and
  // 2, so the timestamped type has to be set through the parameter object itself.
  out->SetRange(BrMuxer::kProgramStream, BrMuxer::kTimestampedTransportStream);
  AddParam(out);
  auto* req = new CParamImpl<I4>(this, &fp::RequiredBitrate, false, I4(0), As<I4>(&b.requiredBitrate),
                                 "Required Bitrate, bit/s", true);
  req->SetRange(I4(0), I4(100000000));
  AddParam(req);
  auto* pcr = new CParamImpl<I4>(this, &fp::PCRInterval, false, I4(50), As<I4>(&b.pcrInterval), "PCR Interval (ms)", true);
  pcr->SetRange(I4(10), I4(100));
  AddParam(pcr);
  using Compat = BrMuxer::PS_Compatibility;
  auto* compat = new CParamImpl<Compat>(this, &fp::Compatibility, false, BrMuxer::kCompatibilityNone,
                                        As<Compat>(&b.compatibility), "Compatibility", false);
  compat->AddValidValue(new CLimitImpl<Compat>(BrMuxer::kCompatibilityNone, "None"));
  compat->AddValidValue(new CLimitImpl<Compat>(BrMuxer::kCompatibilityDVD, "DVD"));
  compat->AddValidValue(new CLimitImpl<Compat>(BrMuxer::kCompatibilitySVCD, "SVCD"));
  compat->SetRange(BrMuxer::kCompatibilityNone, BrMuxer::kCompatibilitySVCD);
  AddParam(compat);
  auto* tsid = new CParamImpl<I4>(this, &fp::TransportStreamId, false, I4(0), As<I4>(&b.transportStreamId),
                                  "Transport Stream ID", true);
  // -1 is accepted besides the full 16-bit range.
  tsid->SetRange(I4(-1), I4(65535));
  AddParam(tsid);
  auto* obs = new CParamImpl<I4>(this, &fp::OutputBufferSize, false, I4(100000), As<I4>(&b.outputBufferSize),
                                 "Output Buffer Size(Byte)", false);
  obs->SetRange(I4(2047), I4(512001));
  AddParam(obs);
  auto* pins = new CParamImpl<I4>(this, &fp::CreatePins, false, I4(1), As<I4>(&b.createPinsAutomatically),
                                  "Need To Create Pins Automatically", false);
  YesNo(pins);
  AddParam(pins);
  auto* pad = new CParamImpl<I4>(this, &fp::UsePadding, false, I4(0), As<I4>(&b.usePadding), "Use Padding", true);
  YesNo(pad);
  AddParam(pad);
  auto* packets = new CParamImpl<int>(this, &fp::PacketsToDeliver, false, 5, &b.tsPacketsToDeliver,
                                      "Number of TS Packets to Deliver", true);
  packets->SetRange(1, 100);
  AddParam(packets);
  using Timing = BrMuxer::TimingMode;
  auto* timing = new CParamImpl<Timing>(this, &fp::TimingMode, false, BrMuxer::kCaptureMode, As<Timing>(&b.timingMode),
                                        "Timing Mode", true);
  timing->AddValidValue(new CLimitImpl<Timing>(BrMuxer::kCaptureMode, "Capture Mode"));
  timing->AddValidValue(new CLimitImpl<Timing>(BrMuxer::kReconstructionMode, "Reconstruction Mode"));
  AddParam(timing);
  // The third argument is true for this figure and the next three, and false for the settings
  // around them.
  AddParam(new CParamImpl<I4>(this, &fp::RealOutputBitrate, true, I4(0), As<I4>(&b.realOutputBitrate),
                              "Real Output Bitrate", true));
  // The cast relies on a 64-bit field. Narrowing muxerTime, or paddingPackets below, would let the
  // parameter access memory beyond it.
  AddParam(new CParamImpl<long long>(this, &fp::MuxerTime, true, 0, reinterpret_cast<long long*>(&b.muxerTime),
                                     "Muxer time", true));
  AddParam(new CParamImpl<I4>(this, &fp::Overhead, true, I4(0), As<I4>(&b.overheadPercent), "Overhead %", true));
  AddParam(new CParamImpl<long long>(this, &fp::PaddingPackets, true, 0, reinterpret_cast<long long*>(&b.paddingPackets),
                                     "Padding, packets", true));
  AddParam(new CParamImpl<I4>(this, &fp::FilterState, false, I4(0), As<I4>(&b.filterState), "Filter State", false));
  using Dmb = BrMuxer::DMB_Compatibility;
  auto* dmb = new CParamImpl<Dmb>(this, &fp::DMBCompatibility, false, BrMuxer::kDMBNone, As<Dmb>(&b.dmbCompatibility),
                                  "DMB Compatibility", false);
  dmb->AddValidValue(new CLimitImpl<Dmb>(BrMuxer::kDMBNone, "None"));
  dmb->AddValidValue(new CLimitImpl<Dmb>(BrMuxer::kDMB, "DMB"));
  AddParam(dmb);
  auto* wait = new CParamImpl<I4>(this, &fp::InitialWaiting, false, I4(500), As<I4>(&b.initialDataWaiting),
                                  "Initial data waiting mode", false);
  wait->SetRange(I4(0), I4(1000));
  AddParam(wait);
  auto* missing = new CParamImpl<I4>(this, &fp::AllowMissing, false, I4(0), As<I4>(&b.allowMissingInputs),
                                     "Allow missing Input Streams", true);
  YesNo(missing);
  AddParam(missing);
}

// An id with no parameter is ignored.
void ConfigMuxerImpl::SetParamShown(const GUID& id, bool shown) {
  if (ModuleConfig::CBaseParam* p = FindParam(&id)) p->SetShown(shown ? TRUE : FALSE);
}

// Names the base class explicitly, so the rules in CR35::SetValue are not run a second time.
HRESULT CR35::FilterSetValue(const GUID& id, VARIANT* value) {
  std::lock_guard<std::recursive_mutex> hold(paramsLock);
  return ConfigMuxerImpl::SetValue(&id, value);
}

// The mutex is recursive, so an OnParamsChanged call made on this thread during the operation can
// lock it again.
HRESULT CR35::ApplyPending(DWORD reason) {
  std::lock_guard<std::recursive_mutex> hold(paramsLock);
  return ConfigMuxerImpl::ApplyPending(reason);
}

HRESULT CR35::DiscardPending() {
  std::lock_guard<std::recursive_mutex> hold(paramsLock);
  return ConfigMuxerImpl::DiscardPending();
}

HRESULT CR35::ResetToDefaults() {
  std::lock_guard<std::recursive_mutex> hold(paramsLock);
  return ConfigMuxerImpl::ResetToDefaults();
}

// Ids without a special rule drop through to FilterSetValue at the end. An input's refusal is
// reported as S_FALSE, which SUCCEEDED() accepts, so callers have to compare with S_OK.
HRESULT CR35::SetValue(const GUID* id, VARIANT* value) {
  if (!id || !value) return E_POINTER;
  if (*id == fp::Compatibility) {
    LONG v = 0;
    const bool ok = VariantLong(value, v);
    if (!ok) return E_INVALIDARG;
    // The test uses the engine's block, so an output type that is still pending does not count.
    if ((v == 1 || v == 2) && settings.output != 1) return E_FAIL;
    // All present inputs are asked before any is altered, so a refusal leaves every stream as it
    // was.
    if (v != 0)
      for (CPin_In* p : inputs)
        if (p->IsPresent() && !p->CheckCompatibility(v)) return S_FALSE;
    // For example, value 2 gives each present input a packet size of 2304 and turns padding on,
    // while 0 sets both back to zero.
    const int32_t pes = v == 1 ? 2028 : v == 2 ? 2304 : 0;
    const int32_t flag = v == 1 || v == 2 ? 1 : 0;
    for (CPin_In* p : inputs) {
      if (!p->IsPresent()) continue;
      VARIANT size{};
      size.vt = VT_I4;
      size.lVal = pes;
      // The qualified call goes straight to the base implementation, past any override in the pin
      // class.
      p->ConfigStreamImpl::SetValue(&sp::PESPacketSize, &size);
      VARIANT pad{};
      pad.vt = VT_BOOL;
      pad.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
      VARIANT padI4{};
      padI4.vt = VT_I4;
      padI4.lVal = flag;
      // The boolean form is tried first and the integer form only if that fails, so either
      // parameter type works.
      if (FAILED(p->ConfigStreamImpl::SetValue(&sp::PaddingSmall, &pad))) p->ConfigStreamImpl::SetValue(&sp::PaddingSmall, &padI4);
      // The pin's values are applied here, but the filter's own value is only passed on below and
      // still needs the caller's ApplyPending.
      p->ApplyPending(0);
    }
    return FilterSetValue(*id, value);
  }
  if (*id == fp::DMBCompatibility) {
    LONG v = 0;
    const bool ok = VariantLong(value, v);
    if (!ok || (v != 0 && v != 1)) return E_FAIL;
    // Unlike the compatibility check, this asks every input, present or not, and does so for value
    // 0 too.
    for (CPin_In* p : inputs)
      if (!p->CheckDMB(v)) return S_FALSE;
    return FilterSetValue(*id, value);
  }
  if (*id == fp::Output) {
    if (!IsStopped()) return E_FAIL;
    LONG v = 0;
    const bool ok = VariantLong(value, v);
    if (!ok || (v != 1 && v != 2)) return E_FAIL;
    // One PCM input is enough to block the change to type 2.
    if (v == 2)
      for (CPin_In* p : inputs)
        if (p->Type() == BrMuxer::kPCM) return E_FAIL;
    // Non-zero compatibility is allowed only with output type 1, so it is reset before leaving
    // that type. The nested call also clears packet size and small-packet padding on the present
    // inputs. It runs even when the type turns out to be unchanged.
    if (v == 2) {
      VARIANT none{};
      none.vt = VT_I4;
      none.lVal = 0;
      SetValue(&fp::Compatibility, &none);
    }
    if (v == settings.output) return S_OK;
    const HRESULT hr = FilterSetValue(*id, value);
    if (FAILED(hr)) return hr;
    // Both blocks are written directly, so the reconnect, the stream updates and the merge below
    // already work with the new type instead of waiting for the commit.
    settings.output = v;
    params.output = v;
    if (output->IsConnected()) {
      output->BumpTypeVersion();
      ReconnectOutput();
    }
    for (CPin_In* p : inputs) {
      // Passing the pin its current type reruns the type setup under the new output type.
      p->SetStreamType(p->Type());
      StreamUpdated(*p);
      // Cleared after the two calls above, so nothing they put in these fields survives.
      p->Config().pesPacketSize = 0;
      p->Config().paddingInSmallPackets = 0;
    }
    // Type 1 accepts no added programs, so existing ones are merged.
    if (v == 1) MergePrograms();
    SetParamShown(fp::TransportStreamId, v == 2);
    SetParamShown(fp::UsePadding, v == 2);
    SetParamShown(fp::PCRInterval, v == 2);
    SetParamShown(fp::RequiredBitrate, v == 2);
    SetParamShown(fp::PacketsToDeliver, v == 2);
    SetParamShown(fp::Compatibility, v != 2);
    return S_OK;
  }
  if (*id == fp::AddProgram) {
    if (settings.output == 1 || (settings.output == 2 && settings.dmbCompatibility == 1)) return E_FAIL;
    CProgram* p = AddProgram();
    if (!p) return E_OUTOFMEMORY;
    // An empty or interface variant asks for the new program's configuration interface. With any
    // other variant type the program is added but nothing is returned.
    if (value->vt == VT_UNKNOWN || value->vt == VT_EMPTY) {
      IModuleConfig* cfg = nullptr;
      const HRESULT hr = p->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&cfg));
      // The slot is about to be overwritten, so the reference it held is dropped first. The caller
      // then owns the one returned.
      if (value->vt == VT_UNKNOWN && value->punkVal) value->punkVal->Release();
      value->vt = VT_UNKNOWN;
      value->punkVal = cfg;
      return hr;
    }
    return S_OK;
  }
  if (*id == fp::RemoveProgram) {
    if (settings.output == 1) return E_FAIL;
    if (value->vt != VT_UNKNOWN) return E_FAIL;
    // The program is identified by its configuration interface. The variant is left untouched, so
    // its reference stays with the caller.
    CProgram* p = ProgramOf(value->punkVal);
    return p && RemoveProgram(p) ? S_OK : E_FAIL;
  }
  return FilterSetValue(*id, value);
}

HRESULT CR35::GetValue(const GUID* id, VARIANT* value) {
  if (!id || !value) return E_POINTER;
  if (*id != fp::Programs) {
    std::lock_guard<std::recursive_mutex> hold(paramsLock);
    return ConfigMuxerImpl::GetValue(id, value);
  }
  // Programs is read as a walk: the caller passes back the previous result to get the next one.
  // With three programs, an empty variant yields index 0, program 0 yields index 1, and program 2
  // yields E_FAIL with the variant cleared.
  size_t next = 0;
  if (value->vt == VT_UNKNOWN) {
    CProgram* current = ProgramOf(value->punkVal);
    const auto it = std::find(programs.begin(), programs.end(), current);
    if (it == programs.end() || it + 1 == programs.end()) {
      VariantClear(value);
      return E_FAIL;
    }
    next = size_t(it - programs.begin()) + 1;
  }
  // Clearing releases the previous program's interface, so it must come after the lookup that uses
  // it.
  VariantClear(value);
  if (next >= programs.size()) return E_FAIL;
  IModuleConfig* cfg = nullptr;
  const HRESULT hr = programs[next]->NonDelegatingQueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&cfg));
  if (SUCCEEDED(hr)) {
    value->vt = VT_UNKNOWN;
    value->punkVal = cfg;
  }
  return hr;
}

// Needs at least one program, which OnParamsChanged checks before calling. It may run repeatedly:
// identifiers and visibility are set each time, but the internal PCR stream is created once.
void CR35::SetUpTimestampedProgram() {
  CProgram* p = programs.front();
  VARIANT id{};
  id.vt = VT_I4;
  id.lVal = 0x0100;
  p->Config().SetValue(&kProgramId, &id);
  p->Config().ApplyPending(0);
  for (CPin_In* pin : inputs) {
    if (!pin->IsConnected()) continue;
    const int32_t t = pin->Type();
    int32_t pid = pin->Config().streamId;
    if (IsVideoClass(t)) {
      pid = 0x1011;
    } else if (IsAudioClass(t) || t == BrMuxer::kIGPES) {
      // The count includes this pin, which is why each base lies one below the first identifier. A
      // single audio input gets 0x10FF + 1 = 0x1100; a count of 33 would give 0x1120, past 0x111F,
      // and so becomes -1.
      int32_t same = 0;
      for (CPin_In* q : inputs)
        if (q->Type() == t) ++same;
      const int32_t base = t == BrMuxer::kIGPES ? 0x13FF : 0x10FF;
      const int32_t last = t == BrMuxer::kIGPES ? 0x141F : 0x111F;
      pid = base + same > last ? -1 : base + same;
    } else {
      // Other stream types keep the identifier they have.
      continue;
    }
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = pid;
    pin->ConfigStreamImpl::SetValue(&sp::StreamId, &v);
    pin->ApplyPending(0);
  }
  SetParamShown(fp::TransportStreamId, true);
  SetParamShown(fp::UsePadding, true);
  SetParamShown(fp::PCRInterval, true);
  SetParamShown(fp::RequiredBitrate, false);
  SetParamShown(fp::PacketsToDeliver, false);
  SetParamShown(fp::Compatibility, false);
  SetParamShown(fp::DMBCompatibility, false);
  for (CPin_In* pin : inputs)
    if (pin->Internal() && pin->Program() == p) return;  // already set up
  // The size comparison proves that a pin was really appended. Without it, inputs.back() could be
  // an ordinary input, which would then be turned into the internal PCR stream.
  const size_t before = inputs.size();
  if (FAILED(p->CreatePCROnlyStream()) || inputs.size() == before) return;
  CPin_In* pcr = inputs.back();
  pcr->MarkInternal();
  pcr->SetStreamType(BrMuxer::kPCROnly);
  pcr->Config().streamId = 0x1001;
  pcr->Config().autoCreated = 1;
  // The identifier was written straight into the pin's configuration, so the program is told of
  // the change separately, old value first.
  p->StreamPIDChanged(p->Engine().pcrPid, 0x1001);
}

// A count of zero is valid even with a null list. Ids are committed one by one, from last to
// first.
HRESULT CR35::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  if (count > 0 && !ids) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(paramsLock);
  for (LONG i = count - 1; i >= 0; --i) {
    const GUID& g = ids[i];
    CommitParams(1, &g);
    // Stopped, the engine's block follows at once; streaming, at the output thread's next pass.
    if (!streaming.load()) SyncParams();
    if (g == fp::Output) {
      // This hides the PCR interval for type 3, and the setup call after it shows it again, so the
      // order matters.
      SetParamShown(fp::PCRInterval, settings.output == 2);
      if (settings.output == BrMuxer::kTimestampedTransportStream && !programs.empty()) SetUpTimestampedProgram();
    }
  }
  return S_OK;
}

// A failure part way returns at once and leaves a partly written stream.
HRESULT CR35::Save(IStream* stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  dlog::Scope mark(">%08X %d: Save", 0);
  HRESULT hr;
  {
    std::lock_guard<std::recursive_mutex> hold(paramsLock);
    hr = ConfigMuxerImpl::Save(stream, clear_dirty);
  }
  if (FAILED(hr)) return hr;
  // The count precedes the records, so the programs are selected first. With three programs of
  // which one has a connected input, the stream gets the count 1 and one record.
  std::vector<CProgram*> written;
  for (CProgram* p : programs) {
    bool connected = false;
    for (const ProgramStream& s : p->Streams()) connected = connected || (s.sender && s.sender->Connected());
    if (connected) written.push_back(p);
  }
  const uint32_t n = uint32_t(written.size());
  hr = stream->Write(&n, 4, nullptr);
  if (FAILED(hr)) return hr;
  for (CProgram* p : written) {
    hr = p->Config().Save(stream, clear_dirty);
    if (FAILED(hr)) return hr;
  }
  return hr;
}

// The old pins and programs are removed before anything is read, so a failed load does not bring
// them back.
HRESULT CR35::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  if (!IsStopped()) return E_FAIL;
  dlog::Scope mark(">%08X %d: Load", 0);
  tearingDown = true;
  while (!inputs.empty()) RemoveInputPin(inputs.back());
  while (!programs.empty()) RemoveProgram(programs.back());
  tearingDown = false;
  HRESULT hr = ConfigMuxerImpl::Load(stream);
  if (SUCCEEDED(hr)) {
    uint32_t n = 0;
    ULONG got = 0;
    // A stream may report success for a short read, so the byte count is checked as well.
    if (FAILED(stream->Read(&n, 4, &got)) || got != 4) hr = E_FAIL;
    // Each program record holds at least its signature and version.
    for (uint32_t i = 0; SUCCEEDED(hr) && i < n && i < 65536; ++i) {
      // The loop ends at the first record that fails, and its fixed limit bounds the work a
      // damaged count can cause.
      CProgram* p = AddProgram();
      if (!p) {
        hr = E_OUTOFMEMORY;
        break;
      }
      hr = p->Config().Load(stream);
    }
    const bool ts = settings.output == 2 || settings.output == 3;
    SetParamShown(fp::TransportStreamId, ts);
    SetParamShown(fp::RequiredBitrate, ts);
    SetParamShown(fp::Compatibility, !ts);
  }
  // Done after failure too, so the filter is left with a fresh input that belongs to no program.
  AddInputPin(-1, nullptr);
  return hr;
}

}  // namespace m2mux
