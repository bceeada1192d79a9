// The input pin: one elementary or PES stream. Samples are copied on the upstream thread into
// the pin's memory with their start times in the timing queue; the output thread's delivery
// step runs the stream's scanner over them (or forwards the timing entries), and the pin's
// sender holds the packet queue the scheduler draws from. Its parameter set is the stream's.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "CModuleConfig.h"
#include "Descriptors.h"
#include "MemManager.h"
#include "PacketQueue.h"
#include "Program.h"
#include "ScannerBase.h"
#include "StreamSender.h"
#include "dshow/pins.h"

namespace m2mux {

class CR35;

// 32-bit values that the parameters report as VT_I4 (the fields are int32_t).
enum class I4 : int32_t {};

class ConfigStreamImpl : public ModuleConfig::CModuleConfigImpl<ConfigStream> {
 public:
  static constexpr ULONG kVersion = 16;
  explicit ConfigStreamImpl(ConfigStream* block);
  ~ConfigStreamImpl() override { DeleteParams(); }
  void CreateParams(BSTR* nameField);
  HRESULT CheckStoredVersion() override { return StoredVersion() == kVersion ? S_OK : E_FAIL; }
  // Shown flag of one parameter.
  void Show(const GUID& id, bool shown);
};

class CPin_In : public CBaseInputPin, public ConfigStreamImpl, private IMemoryMoves {
 public:
  static constexpr uint32_t kTimingQueueCapacity = 10000;

  CPin_In(CR35* filter, CCritSec* lock, HRESULT* phr, const char16_t* name, CProgram* program, int32_t number);
  ~CPin_In() override;

  // One identity: the pin's (its references are the filter's).
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBasePin::NonDelegatingAddRef(); }
  ULONG Release() override { return CBasePin::NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Media types and connection.
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT Disconnect() override;
  int32_t MapMediaType(const CMediaType& mt);
  bool CheckCompatibility(int32_t mode) const;
  bool CheckDMB(int32_t mode) const;

  // Streaming.
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT PrepareRun();
  int ProcessInput();

  // IModuleConfig overrides.
  HRESULT SetValue(const GUID* id, VARIANT* value) override;
  HRESULT GetValue(const GUID* id, VARIANT* value) override;
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;
  // The stream type and what follows from it (type byte, shown flags); whether it changed.
  bool SetStreamType(int32_t type);

  bool IsPresent() const { return IsConnected() || internal; }
  bool IsEndedOrAbsent() const { return ended.load() || !IsConnected(); }
  bool IsDrained();
  ConfigStream& Config() { return cfg; }
  const ConfigStream& Config() const { return cfg; }
  CStreamSender& Sender() { return *sender; }
  CProgram* Program() const { return program; }
  void SetProgram(CProgram* p);
  int32_t Number() const { return number; }
  int32_t Type() const { return cfg.streamType; }
  bool Internal() const { return internal; }
  void MarkInternal() { internal = true; }
  void MarkRemoved() { removed.store(true); }
  bool SeenTime() const { return firstTimeSeen.load(); }
  int64_t FirstStartTime() const { return firstStart; }
  void ClearLastStart() { lastStart.store(0); }
  CPacketQueue* TimingQueue() { return timing.get(); }
  CScannerBase* Scanner() { return scanner.get(); }
  const NS_DESCR::CDescriptorList& Descriptors() const { return descriptors; }
  size_t DescriptorCount() const { return descriptorCount; }
  uint64_t BytesReceived() const { return bytesReceived.load(); }
  int Growths() const;

  // Width, height, channels and DVD-LPCM flag as the connection gave them.
  int32_t width = 0, height = 0, channels = 0, bitsPerSample = 0;
  bool dvdLpcm = false;

 private:
  class ScanSide;
  class MemorySide;
  friend class ScanSide;
  friend class MemorySide;

  // IMemoryMoves: the memory moved; queues and scanner follow.
  void Shifted(uint32_t bytes) override;
  void Rebased(const uint8_t* oldBase, const uint8_t* newBase) override;
  // Writes the ADTS header of a raw AAC frame into the memory; `written` its length (0 when the
  // frame has its own).
  HRESULT InsertADTSHeader(const uint8_t* data, int32_t size, int32_t& written);
  // Waits for room (memory and a timing record): false when the pin stops meanwhile.
  bool WaitForRoom(bool grow);
  void ReleaseRun();
  void AddDescriptor(const uint8_t* bytes, int32_t length);
  HRESULT SetI4(const GUID& id, int32_t v);
  const GUID* ParamFor(size_t index) const;

  CR35* filter;
  CProgram* program;
  int32_t number;
  ConfigStream cfg;
  BSTR nameField = nullptr;
  std::u16string name;
  std::unique_ptr<MemorySide> memorySide;
  std::unique_ptr<CStreamSender> sender;
  std::unique_ptr<ScanSide> scanSide;
  std::unique_ptr<CMemManager> memory;
  std::unique_ptr<CPacketQueue> timing;
  std::unique_ptr<CScannerBase> scanner;
  CCritSec receiveLock;
  HANDLE roomEvent = nullptr;
  std::atomic<bool> inactive{true};
  std::atomic<bool> ended{false};
  std::atomic<bool> removed{false};
  std::atomic<bool> firstTimeSeen{false};
  bool internal = false;
  // Set by whatever gives the delivery step something to do (a sample, a step left unfinished).
  std::atomic<bool> pendingWork{true};
  int64_t firstStart = 0;
  std::atomic<int64_t> lastStart{0};
  std::atomic<uint64_t> bytesReceived{0};
  int64_t frameDuration = 0;
  // AAC: ADTS found in the stream, the first sample still to come, the last header built.
  bool adtsPresent = false;
  bool firstAACPending = true;
  uint8_t lastADTS[7] = {};
  // "Pointer to ES info" / "ES Info Length": the half of the pair given first.
  const uint8_t* esPointer = nullptr;
  int32_t esLength = 0;
  NS_DESCR::CDescriptorList descriptors;
  std::vector<std::unique_ptr<NS_DESCR::CRaw_descriptor>> rawDescriptors;
  size_t descriptorCount = 0;
};

}  // namespace m2mux
