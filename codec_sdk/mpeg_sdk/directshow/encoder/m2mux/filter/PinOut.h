// The output pin: the one media type of the output setting, its allocator, and the packing of
// the engine's packs and transport packets into samples stamped with byte positions (for the
// File Writer) or the multiplexer time.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineIO.h"
#include "dshow/pins.h"

namespace m2mux {

class CR35;

class CPin_Out : public CBaseOutputPin, public IEngineOutput {
 public:
  CPin_Out(CR35* filter, CCritSec* lock, HRESULT* phr);
  ~CPin_Out() override;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

  // IEngineOutput: a pack, a 188-byte packet or a 192-byte timestamped packet.
  void Write(const uint8_t* data, uint32_t size) override;
  void FlushSample();
  uint64_t BytesDelivered() const { return delivered.load(); }
  int64_t FirstSampleTime() const { return firstTime.load(); }
  bool ToFileWriter() const { return fileWriter; }
  void BumpTypeVersion() { IncrementTypeVersion(); }

 private:
  void DeliverHeld();

  CR35* filter;
  CCritSec outputLock;
  std::atomic<uint64_t> delivered{0};
  std::atomic<int64_t> firstTime{-1};
  std::atomic<bool> inactive{true};
  bool flushing = false;
  bool fileWriter = false;
  uint32_t fill = 0;
  uint8_t* data = nullptr;
  IMediaSample* sample = nullptr;
  bool firstSample = true;
  int32_t packets = 0;
};

}  // namespace m2mux
