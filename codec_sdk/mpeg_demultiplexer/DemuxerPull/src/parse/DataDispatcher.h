// The data dispatcher: the junction between the parsing side and the output pins. It owns the
// data parser and the time supervision of every stream, takes the input blocks into the parser
// and receives each adapter's payload (OnData): the payload is cut to its stream's delivery
// window, its presentation time becomes a stream time, a stream past its stop time ends, times
// are scaled for the playback rate, and the block goes to the stream's output pin.
#pragma once

#include <cstdint>
#include <vector>

#include "DataParser.h"
#include "DemuxerPinOutput.h"
#include "EConfig.h"
#include "TimeSupervisor.h"

struct IAsyncReader;

namespace DMX {

// What the parse stage asks of the filter that owns it, beyond what the pins ask (the filter
// implements it; the pins are constructed with it).
class DataDispatcherOwner : public DemuxerPinOwner {
 public:
  // Takes a reference on the pin, appends it to the pin list, adds the stream to the registry
  // and tells the graph it changed.
  virtual void AddPin(DemuxerPinOutput* pin, SRStream* stream) = 0;
  // The navigation manager's current playback rate (negative for backward playback).
  virtual double GetRate() = 0;
  // Shows the detected type in the read-only "Stream type" parameter.
  virtual void SetStreamType(_eStreamType type) = 0;
  // True for the stream parser filter (audio elementary streams only).
  virtual bool IsStreamParser() = 0;
};

class DataDispatcher {
 public:
  // `ptsJumpThreshold` points at the "PTS jump threshold" of the committed snapshot; the time
  // supervision reads it whenever it needs it.
  DataDispatcher(DataDispatcherOwner* owner, const long long* ptsJumpThreshold);
  virtual ~DataDispatcher();
  DataDispatcher(const DataDispatcher&) = delete;
  DataDispatcher& operator=(const DataDispatcher&) = delete;

  // Connection-time detection and initial scan (the initialising flag is set while it runs).
  HRESULT Init(IAsyncReader* reader, uint32_t initDataLength);
  bool IsInitialising() const { return m_bInitialising; }
  // One input block into the parser; `length` comes back as the bytes the caller may drop.
  HRESULT ProcessData(int64_t position, const uint8_t* data, uint32_t* length);
  // The last block of the input: parsed to its end (headers shorter than a parser's minimum
  // included); every byte counts as consumed.
  HRESULT ProcessLast(int64_t position, const uint8_t* data, uint32_t length);
  // Every stream's time supervisor reset, then the parser's.
  void Reset();
  // Every stream's time supervisor deleted, the parser cleared.
  void Clear();
  // After a seek (the pull thread paused): reset, then every registry stream's time reference
  // pair reseeds its supervisor, and its delivery window (start and end position, stop time) is
  // copied for OnData, which reads only the copy (navigation writes the registry's fields on
  // other threads while it searches).
  void Resync();

  // A stream adapter's payload: the output pin, the input position of the first byte, the
  // bytes, a start flag (the block begins a timed unit), the presentation time and the
  // adapter's calculated time (100 ns, 0x7FFFFFFFFFFFFFFF none).
  void OnData(DemuxerPinOutput* pin, int64_t position, const uint8_t* data, uint32_t length, uint8_t startFlag,
              int64_t presentationTime, int64_t calculatedTime);
  // Registers a new pin with its registry entry through the filter.
  void AddPin(DemuxerPinOutput* pin, SRStream* stream);
  void OnEndOfStream() {}

  DataParser* GetParser() { return &m_Parser; }
  DataDispatcherOwner* GetFilter() const { return m_pFilter; }
  TimeSupervisorCommon* GetTimeSupervisor() { return &m_TimeSupervisor; }

 protected:
  // The three calls OnData makes on a pin (a recording dispatcher replaces them in the tests).
  virtual bool PinEnded(DemuxerPinOutput* pin) { return pin->IsEndOfStreamDelivered(); }
  virtual void EndPin(DemuxerPinOutput* pin) { pin->DeliverEndOfStream(); }
  virtual void HandToPin(DemuxerPinOutput* pin, int64_t position, const uint8_t* data, uint32_t length, int64_t start,
                         bool startValid, double magnitude) {
    pin->OnData(position, data, LONG(length), start, startValid, false, magnitude);
  }

 private:
  // A stream's delivery window as the last Resync found it.
  struct Window {
    const SRStream* stream;
    int64_t startPosition;
    int64_t endPosition;
    int64_t stopTime;
    // The time reference pair, kept when the stream had no supervisor yet (no data of it passed
    // since the connection): the stream's first block makes the supervisor and takes it.
    int64_t syncPTS;
    int64_t syncTime;
    bool syncPending;
  };
  Window* FindWindow(const SRStream* stream);

  DataParser m_Parser;
  bool m_bInitialising = false;
  DataDispatcherOwner* m_pFilter;
  TimeSupervisorCommon m_TimeSupervisor;
  std::vector<Window> m_Windows;
};

}  // namespace DMX
