// The parts of the filter that face the host and downstream filters: the host's seeking
// callbacks (IMPEGSplitterSeeking, a base of the filter) and the stream information of every
// output pin (IDemuxStreamInfo, a base of the pins). IUnknown comes from the containing object.
#pragma once

#include <cstdint>

#include "spl/stream_id.h"
#include "zandumpgdmx.h"

namespace DMX {

class DemuxerIMPEGSplitterSeeking : public IMPEGSplitterSeeking {
 public:
  DemuxerIMPEGSplitterSeeking() = default;

  HRESULT SetSeekCallback(SeekCallback callback, void* context) override;
  HRESULT SetDurationCallback(DurationCallback callback, void* context) override;
  HRESULT SetGetGOPIndexCallback(GOPIndexCallback callback, void* context) override;
  HRESULT SetGetGOPInfoCallback(GOPInfoCallback callback, void* context) override;

  // Both GOP callbacks are installed.
  bool HasGOPCallbacks() const { return m_pGOPIndexCallback && m_pGOPInfoCallback; }
  // Where the host says the GOP of `time` lies. E_FAIL without the index callback (the record
  // untouched) or without the info callback (the record holding 1 and the index); S_FALSE when
  // the info callback answers 0.
  HRESULT GetGOPByTime(int64_t time, GOPInfo* info);
  // The host's duration in 100 ns units; 0x7FFFFFFFFFFFFFFF without a duration callback (or an
  // answer that is no finite number of seconds).
  int64_t GetExternalDuration();

 private:
  GOPIndexCallback m_pGOPIndexCallback = nullptr;
  void* m_pGOPIndexContext = nullptr;
  GOPInfoCallback m_pGOPInfoCallback = nullptr;
  void* m_pGOPInfoContext = nullptr;
  DurationCallback m_pDurationCallback = nullptr;
  void* m_pDurationContext = nullptr;
};

class IDemuxStreamInfoImpl : public IDemuxStreamInfo {
 public:
  IDemuxStreamInfoImpl(const SPL::StreamID& id, uint32_t tag) : m_StreamID(id), m_dwTag(tag) {}
  virtual ~IDemuxStreamInfoImpl() = default;

  HRESULT GetProgramNumber(uint32_t* value) override { return Answer(value, m_StreamID.programNumber); }
  HRESULT GetStreamId(uint32_t* value) override { return Answer(value, m_StreamID.streamId); }
  HRESULT GetSubStreamId(uint32_t* value) override { return Answer(value, m_StreamID.subStreamId); }
  HRESULT GetPid(uint32_t* value) override { return Answer(value, m_StreamID.pid); }
  HRESULT GetTag(uint32_t* value) override { return Answer(value, m_dwTag); }

  const SPL::StreamID& GetStreamID() const { return m_StreamID; }

 private:
  static HRESULT Answer(uint32_t* out, uint32_t value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  SPL::StreamID m_StreamID;
  uint32_t m_dwTag;
};

}  // namespace DMX
