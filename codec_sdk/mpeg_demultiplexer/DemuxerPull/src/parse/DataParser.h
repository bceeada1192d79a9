// The data parser: decides what the input is (blocked formats, the MPEG containers, then the
// elementary formats in a fixed order), builds one parser processor of the stream parser
// library around a demultiplexer adapter, runs the initial scan that finds the container's
// streams and their pins, and afterwards feeds every block the pull thread reads into that
// processor. For navigation and indexing it builds a second processor over plain library
// streams (CreateNavProcessor).
#pragma once

#include <cstdint>
#include <memory>

#include "EConfig.h"
#include "InputStreamReader.h"
#include "spl/buffers.h"
#include "spl/processors.h"
#include "spl/relations.h"
#include "spl/sync.h"

struct IAsyncReader;

namespace DMX {

class DataDispatcher;

class DataParser {
 public:
  // Reads of the connection-time detection and scan.
  static constexpr uint32_t kInitBufferSize = 0x400000;  // 4 MB
  static constexpr uint32_t kFirstRead = 0x40000;        // 256 KB: containers and audio
  static constexpr uint32_t kSecondRead = 0x200000;      // 2 MB more for the video probes
  static constexpr uint32_t kScanRead = 0x10000;         // 64 KB per scan step
  static constexpr uint32_t kScanFreeMin = 0x20000;      // compaction below 128 KB free

  explicit DataParser(DataDispatcher* dispatcher);
  virtual ~DataParser();
  DataParser(const DataParser&) = delete;
  DataParser& operator=(const DataParser&) = delete;

  // Detection, processor and initial scan over the start of the input; VFW_E_UNSUPPORTED_STREAM
  // for an input this filter does not take.
  HRESULT Init(IAsyncReader* reader, uint32_t initDataLength);
  // The processor reset, the pending count 0 (after a flush or a seek).
  void Reset();
  // Processor and reader deleted, the type back to unknown.
  void Clear();
  // One block: the pending skip first, then the processor; `length` comes back as the bytes
  // the caller may drop (unconsumed bytes come again with more data).
  HRESULT ProcessData(int64_t position, const uint8_t* data, uint32_t* length);
  // The input's last block, parsed to its very end.
  HRESULT ProcessLast(int64_t position, const uint8_t* data, uint32_t length);
  // A fresh processor over plain library streams of the detected format with `notify` as its
  // hook; containers hand over the streams found so far. Null for none; the caller owns it.
  SPL::ParserProcessorBase* CreateNavProcessor(SPL::BaseNotify* notify);

  // True when the first bytes are a container this filter refuses (RIFF, EBML, ASF, MP4,
  // Ogg, MXF).
  static bool CheckBlockedFormat(const uint8_t* data, uint32_t length);

  _eStreamType GetStreamType() const { return static_cast<_eStreamType>(m_eStreamType); }
  SPL::ParserProcessorBase* GetProcessor() const { return m_pProcessor.get(); }
  uint32_t GetPendingCount() const { return m_dwPending; }

 private:
  HRESULT InitDetectType(bool blocked);
  HRESULT InitScan();
  HRESULT ScanStep();
  HRESULT ScanContainer();
  HRESULT ReadMore(uint32_t limit);
  // The scan buffer's free space as a buffer of kInitBufferSize bytes.
  uint32_t ScanFreeSize() const { return InputStreamReader::GrowingFreeSize(m_InitBuffer, kInitBufferSize); }
  // The container adapter's probe (any: one stream known, else all) and finish.
  bool ContainerProbe(bool any);
  void ContainerFinish();
  void CopyAnchors();

  SPL::CriticalSection m_Lock;
  std::unique_ptr<SPL::ParserProcessorBase> m_pProcessor;
  uint32_t m_dwPending = 0;
  uint32_t m_dwInitDataLength = 0;
  uint32_t m_eStreamType = ST_UNKNOWN;
  DataDispatcher* m_pDispatcher;
  std::unique_ptr<InputStreamReader> m_pReader;
  SPL::BufferSequential m_InitBuffer;
};

}  // namespace DMX
