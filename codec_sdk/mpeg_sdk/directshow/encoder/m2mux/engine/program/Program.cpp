/*
 * Keeps a program's settings and its list of streams, and exposes both through a configuration
 * object. Settings live in config.block, and CopyWorking carries them to the engine's copy, so a
 * change to the block takes effect there only after that call. Streams come from the owner and are
 * held in two lists, streams and engine.streams, which must change together. StreamJoined then
 * gives a stream its PID, ids and stream type byte, and SettlePCRStream picks the stream that
 * carries the PCR.
 */
#include "Program.h"

#include <algorithm>

namespace m2mux {

using ModuleConfig::CParamImpl;

ConfigProgramImpl::ConfigProgramImpl(CProgram& p, IUnknown* owner)
    : CModuleConfigImpl<ProgramBlock>(owner, &CLSID_ConfigProgram, &block, kVersion, ModuleConfig::ShownFlag::Dword),
      program(p) {}

void ConfigProgramImpl::CreateParams() {
  // Each parameter is given the address of its field in block, so the block must live as long as
  // the parameters.
  AddParam(new CParamImpl<long>(this, &kProgramBitrate, true, 0, &block.programBitrate, "Program Bitrate", false));
  auto* id = new CParamImpl<long>(this, &kProgramId, false, 0, &block.programId, "Program ID", true);
  // 8191 is the largest 13-bit PID.
  id->SetRange(0, 8191);
  AddParam(id);
  AddParam(new CParamImpl<long>(this, &kProgramNumber, false, 0, &block.programNumber, "Program #", true));
  AddParam(new CParamImpl<int>(this, &kPCRPID, false, 0, &block.pcrPid, "PCR PID", true));
  AddParam(new CParamImpl<int>(this, &kUserDefinedPCRPID, false, 0, &block.userDefinedPcrPid, "User Defined PCR PID", false));
}

HRESULT ConfigProgramImpl::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  const HRESULT hr = CommitParams(count, ids);
  // Runs even when the commit failed, so the engine's copy matches whatever the block now holds.
  program.CopyWorking();
  return hr;
}

HRESULT ConfigProgramImpl::SetValue(const GUID* id, VARIANT* value) {
  if (!id || !value) return E_POINTER;
  if (*id == kCreateStream) {
    ProgramStream s;
    const HRESULT hr = program.AddStream(0, &s);
    if (FAILED(hr)) return hr;
    // The caller's old value is released only once the new stream exists; a failure leaves it
    // untouched. The reference added below belongs to the caller.
    VariantClear(value);
    value->vt = VT_UNKNOWN;
    value->punkVal = s.config;
    if (s.config) s.config->AddRef();
    return S_OK;
  }
  if (*id == kRemoveStream) {
    if (value->vt != VT_UNKNOWN || !value->punkVal) return E_INVALIDARG;
    // Streams are matched by their IModuleConfig pointer, so the object passed in is first queried
    // for that interface.
    IModuleConfig* cfg = nullptr;
    if (FAILED(value->punkVal->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&cfg))) || !cfg)
      return E_INVALIDARG;
    const HRESULT hr = program.RemoveStream(cfg);
    cfg->Release();
    return hr;
  }
  return CModuleConfigImpl<ProgramBlock>::SetValue(id, value);
}

HRESULT ConfigProgramImpl::GetValue(const GUID* id, VARIANT* value) {
  if (!id || !value) return E_POINTER;
  if (*id != kEnumStreams) return CModuleConfigImpl<ProgramBlock>::GetValue(id, value);
  // Enumerates by handing back the previous result: any value that is not an object starts at the
  // first stream, and passing the second stream's config returns the third. An object not in the
  // list ends the enumeration, just as the last stream does.
  const auto& list = program.Streams();
  size_t next = 0;
  if (value->vt == VT_UNKNOWN && value->punkVal) {
    IModuleConfig* cfg = nullptr;
    value->punkVal->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&cfg));
    next = list.size();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].config == cfg) next = i + 1;
    if (cfg) cfg->Release();
  }
  // Clearing may release the object passed in, so it waits until the search is over.
  VariantClear(value);
  if (next >= list.size()) return E_FAIL;
  value->vt = VT_UNKNOWN;
  value->punkVal = list[next].config;
  list[next].config->AddRef();
  return S_OK;
}

HRESULT ConfigProgramImpl::Save(IStream* stream, BOOL clearDirty) {
  HRESULT hr = CModuleConfigImpl<ProgramBlock>::Save(stream, clearDirty);
  if (FAILED(hr)) return hr;
  // Only connected streams are stored. After the block come a 4-byte count and, per stream, its
  // number and its own config; Load reads in this same order.
  std::vector<const ProgramStream*> active;
  for (const ProgramStream& s : program.Streams())
    if (s.sender && s.sender->Connected()) active.push_back(&s);
  const uint32_t count = uint32_t(active.size());
  hr = stream->Write(&count, 4, nullptr);
  for (const ProgramStream* s : active) {
    if (FAILED(hr)) return hr;
    const int32_t number = s->sender->Config().streamNumber;
    hr = stream->Write(&number, 4, nullptr);
    if (SUCCEEDED(hr)) hr = s->config->Save(stream, clearDirty);
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ConfigProgramImpl::Load(IStream* stream) {
  HRESULT hr = CModuleConfigImpl<ProgramBlock>::Load(stream);
  if (FAILED(hr)) return hr;
  // Adding streams can fill in a PCR PID when the block has none, so the loaded value is kept here
  // and put back at the end.
  const int32_t savedPcr = block.pcrPid;
  block.programId = program.PIDFor(int32_t(block.programId), &program);
  program.CopyWorking();
  uint32_t count = 0;
  ULONG got = 0;
  if (FAILED(stream->Read(&count, 4, &got)) || got != 4) return E_FAIL;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t number = 0;
    if (FAILED(stream->Read(&number, 4, &got)) || got != 4) return E_FAIL;
    ProgramStream s;
    hr = program.AddStream(number, &s);
    if (FAILED(hr)) return hr;
    if (s.config && FAILED(s.config->Load(stream))) return E_FAIL;
    // AddStream already ran this with the initial settings. It runs again because the loaded
    // config may have brought another PID or type.
    program.StreamJoined(program.streams.size() - 1);
  }
  block.pcrPid = savedPcr;
  program.CopyWorking();
  return S_OK;
}

CProgram::CProgram(IProgramOwner& o) : CUnknown("R35Program", nullptr), owner(o), config(*this, GetOwner()) {
  config.CreateParams();
  // Numbers used by the other programs are gathered so that a different one can be chosen; this
  // program is skipped in case the owner already lists it.
  std::vector<uint32_t> numbers;
  for (CProgram* p : owner.Programs())
    if (p != this) numbers.push_back(uint32_t(p->config.block.programNumber));
  config.block.programNumber = ChooseProgramNumber(uint32_t(std::max<long>(config.block.programNumber, 0)), numbers);
  if (owner.OutputType() == BrMuxer::kTimestampedTransportStream) {
    config.block.programId = 0x0100;
  } else {
    config.block.programId = PIDFor(0, this);
  }
  CopyWorking();
}

HRESULT CProgram::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // These interfaces are answered by the config member, so a client can configure or persist the
  // program directly through it.
  if (riid == IID_IPersist || riid == IID_IPersistStream || riid == IID_IModuleConfig)
    return GetInterface(static_cast<IModuleConfig*>(&config), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

void CProgram::CopyWorking() {
  engine.programBitrate = int32_t(config.block.programBitrate);
  engine.programId = int32_t(config.block.programId);
  engine.programNumber = int32_t(config.block.programNumber);
  engine.pcrPid = config.block.pcrPid;
  userDefinedPcrPid = config.block.userDefinedPcrPid;
}

// Looks at all programs of the owner, since their PIDs share one output. self is the address of
// the program or stream config asking; its own current PID is not counted as taken, so asking
// again does not make it collide with itself.
int32_t CProgram::PIDFor(int32_t value, const void* self) const {
  std::vector<uint32_t> taken;
  for (CProgram* p : owner.Programs()) {
    if (p != self) taken.push_back(uint32_t(p->config.block.programId));
    for (const ProgramStream& s : p->streams)
      if (s.sender && &s.sender->Config() != self) taken.push_back(uint32_t(s.sender->Config().streamId));
  }
  return ChoosePID(uint32_t(std::max(value, 0)), taken);
}

bool CProgram::HasProgramStream() const {
  for (const ProgramStream& s : streams)
    if (s.sender && s.sender->Type() == BrMuxer::kMpeg2Program) return true;
  return false;
}

HRESULT CProgram::AddStream(int32_t number, ProgramStream* out) {
  // A program holding a program stream takes no further streams, and nothing is added while
  // streaming.
  if (owner.IsStreaming() || HasProgramStream()) return E_FAIL;
  ProgramStream s;
  const HRESULT hr = owner.CreateStream(*this, number, &s);
  if (FAILED(hr) || !s.sender) return FAILED(hr) ? hr : E_FAIL;
  streams.push_back(s);
  engine.streams.push_back(s.sender);
  // The stream must be in the list first, as StreamJoined reaches it by index.
  StreamJoined(streams.size() - 1);
  if (out) *out = s;
  return S_OK;
}

HRESULT CProgram::CreatePCROnlyStream() {
  ProgramStream s;
  const HRESULT hr = owner.CreateStream(*this, 0, &s);
  if (FAILED(hr) || !s.sender) return FAILED(hr) ? hr : E_FAIL;
  ConfigStream& c = s.sender->Config();
  c.streamType = BrMuxer::kPCROnly;
  c.autoCreated = 1;
  // The PID is set directly, without PIDFor or StreamJoined, and the PCR PID is pointed at it
  // whatever it was before.
  c.streamId = 0x1001;
  streams.push_back(s);
  engine.streams.push_back(s.sender);
  config.block.pcrPid = 0x1001;
  CopyWorking();
  return S_OK;
}

void CProgram::StreamJoined(size_t index) {
  ConfigStream& c = streams[index].sender->Config();
  // The PID is settled first because the PCR choice below may copy it. The method can be repeated
  // for a stream already in the list.
  c.streamId = PIDFor(c.streamId, &c);
  std::vector<StreamIds> ids;
  for (const ProgramStream& s : streams) {
    const ConfigStream& k = s.sender->Config();
    ids.push_back({k.streamType, uint8_t(k.pesId), uint8_t(k.subId), 0});
  }
  // The defaults are worked out from the ids of all streams together, and the results are written
  // back to all of them, not just the one that joined.
  DefaultStreamIds(ids, index, owner.OutputType());
  for (size_t i = 0; i < streams.size(); ++i) {
    ConfigStream& k = streams[i].sender->Config();
    k.pesId = ids[i].pesId;
    k.subId = ids[i].subId;
  }
  c.pmtStreamType = StreamTypeByte(c.streamType, owner.AACStreamTypeByte());
  // 0 means not chosen yet. The first connected stream in list order is taken, and a PID already
  // set is left alone.
  if (config.block.pcrPid == 0)
    for (const ProgramStream& s : streams)
      if (s.sender->Connected()) {
        config.block.pcrPid = s.sender->Config().streamId;
        break;
      }
  CopyWorking();
}

HRESULT CProgram::RemoveStream(IModuleConfig* cfg) {
  if (owner.IsStreaming()) return E_FAIL;
  auto it = std::find_if(streams.begin(), streams.end(), [&](const ProgramStream& s) { return s.config == cfg; });
  if (it == streams.end()) return E_INVALIDARG;
  // The owner may refuse (its last stream); only a stream it let go leaves the lists.
  const ProgramStream gone = *it;
  const HRESULT hr = owner.RemoveStream(*this, gone);
  if (FAILED(hr)) return hr;
  // If the stream has already left the lists by now, LetGo simply returns.
  LetGo(gone);
  return hr;
}

// Runs the joining steps again after a stream's settings changed; a sender not in the list has no
// effect.
void CProgram::StreamUpdated(const CStreamSender* sender) {
  for (size_t i = 0; i < streams.size(); ++i)
    if (streams[i].sender == sender) StreamJoined(i);
}

// Takes in a stream that already exists, without asking the owner to create one. Its PID is still
// checked against the others and may change.
void CProgram::AdoptStream(const ProgramStream& s) {
  streams.push_back(s);
  engine.streams.push_back(s.sender);
  StreamJoined(streams.size() - 1);
}

void CProgram::LetGo(const ProgramStream& gone) {
  auto it = std::find_if(streams.begin(), streams.end(), [&](const ProgramStream& s) { return s.config == gone.config; });
  if (it == streams.end()) return;
  streams.erase(it);
  engine.streams.erase(std::remove(engine.streams.begin(), engine.streams.end(), gone.sender), engine.streams.end());
  // The PCR PID follows the streams still here (the one gone is never read again).
  bool pcrHere = false;
  for (const ProgramStream& s : streams)
    if (s.sender->Config().streamId == config.block.pcrPid) pcrHere = true;
  if (!pcrHere) {
    // With no connected stream left this stays 0, which lets StreamJoined choose again later.
    // Otherwise the loop runs to its end, so the last connected stream is the one kept.
    config.block.pcrPid = 0;
    for (const ProgramStream& s : streams)
      if (s.sender->Connected()) config.block.pcrPid = s.sender->Config().streamId;
  }
  CopyWorking();
}

void CProgram::StreamPIDChanged(int32_t oldPid, int32_t newPid) {
  // Keeps the PCR on the same stream when its PID moves: with the PCR PID at 0x1011, a change from
  // 0x1011 to 0x1012 moves it too, while a change of another PID does nothing.
  if (config.block.pcrPid == oldPid) {
    config.block.pcrPid = newPid;
    CopyWorking();
  }
}

void CProgram::SettlePCRStream() {
  // Cleared first so that an earlier choice cannot outlive a search that finds nothing.
  engine.pcrStream = nullptr;
  // The PCR-only stream of the timestamped form counts as present without a connection.
  for (const ProgramStream& s : streams)
    if (s.sender->Present() && s.sender->Config().streamId == config.block.pcrPid) {
      engine.pcrStream = s.sender;
      break;
    }
  // If no present stream has the configured PID, the first connected one takes over and the
  // configured PID is overwritten with its own. Without a connected stream, pcrStream stays null.
  if (!engine.pcrStream)
    for (const ProgramStream& s : streams)
      if (s.sender->Connected()) {
        engine.pcrStream = s.sender;
        config.block.pcrPid = s.sender->Config().streamId;
        break;
      }
  CopyWorking();
}

}  // namespace m2mux
