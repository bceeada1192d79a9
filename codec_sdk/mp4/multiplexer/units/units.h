// Access units of the MP4 multiplexer: the time-stamped input buffer, the buffered sample,
// the parser framework (video frame sequence, audio running time) and the parsers that cut
// H.264, AAC, MPEG audio and AMR byte streams into samples.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "spl/buffers.h"

class WAVHdr;
namespace SPL_LPCM {
class LPCMHdr;
}  // namespace SPL_LPCM

namespace mp4mux {

constexpr int64_t kNoTime = 0x7FFFFFFFFFFFFFFFLL;
constexpr int kNoMemory = -29;
constexpr int kBadArgument = -30;
constexpr int kBadState = -28;
constexpr int kNoParser = -25;

inline uint32_t FourCC(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint32_t(uint8_t(t[3]));
}

// One complete access unit on its way into a chunk.
class CMP4BufferedSample {
 public:
  CMP4BufferedSample() = default;
  virtual ~CMP4BufferedSample() { delete[] data; }
  CMP4BufferedSample(const CMP4BufferedSample&) = delete;
  CMP4BufferedSample& operator=(const CMP4BufferedSample&) = delete;
  // A copy of (bytes, size) with its times; null when the copy cannot be allocated.
  static std::unique_ptr<CMP4BufferedSample> Create(const uint8_t* bytes, int32_t size, int64_t start, int64_t end);
  // The data pointer and size; 0 (out untouched) without data.
  int32_t GetData(uint8_t** out) const;
  // Replaces the data; -29 (and no data) when the block cannot be allocated.
  int SetData(const uint8_t* bytes, uint32_t size);
  // Hands the data block to the caller.
  uint8_t* Detach() {
    uint8_t* d = data;
    data = nullptr;
    return d;
  }

  uint8_t* data = nullptr;
  int32_t size = 0;
  uint32_t frameType = 0;  // 1 I, 2 P, 3 B, 0 unknown
  int64_t start = 0;
  int64_t end = 0;
  int64_t duration = 0;
  uint8_t sync = 0;
};

// Where a parser puts the samples it completes (the stream's chunk buffer).
class MP4SampleSink {
 public:
  virtual ~MP4SampleSink() = default;
  // Takes the sample over.
  virtual int AddSample(std::unique_ptr<CMP4BufferedSample> sample) = 0;
};

struct TimeStampEntry {
  const uint8_t* position;
  int64_t first;
  int64_t second;
};

// A growable linear byte buffer whose time-stamp entries point at the bytes where blocks with
// known times began; entries move with the bytes.
class CShiftedBuffer {
 public:
  static constexpr uint32_t kInitialCapacity = 0x100000;
  CShiftedBuffer() = default;
  virtual ~CShiftedBuffer() = default;
  // 0, or -29 when the buffer cannot grow (nothing changed).
  int AddData(const uint8_t* data, uint32_t size, int64_t first, int64_t second);
  const uint8_t* GetData() const { return bytes_.GetReadPtr(); }
  uint32_t GetSize() const { return bytes_.GetReadSize(); }
  void Consume(uint32_t n);
  // Cuts [position, position + length) out of the unconsumed bytes; the times of entries in
  // the range pass to the first later entry without times. False (nothing cut) for a range
  // outside the unconsumed bytes.
  bool EraseRange(const uint8_t* position, uint32_t length);
  // Appends copies of the entries with start <= position < end.
  void ExtractRange(const uint8_t* start, const uint8_t* end, std::vector<TimeStampEntry>* out) const;
  void Reset();
  const std::list<TimeStampEntry>& Entries() const { return entries_; }

 private:
  void Move(const uint8_t* oldBase, const uint8_t* newBase);
  std::list<TimeStampEntry> entries_;
  SPL::BufferSequential bytes_;
};

class CMP4StreamParserBase {
 public:
  CMP4StreamParserBase() = default;
  virtual ~CMP4StreamParserBase() = default;
  CMP4StreamParserBase(const CMP4StreamParserBase&) = delete;
  CMP4StreamParserBase& operator=(const CMP4StreamParserBase&) = delete;
  virtual int AddData(const uint8_t* data, uint32_t size, int64_t first, int64_t second);
  // Delivers what is left and resets the parser; -29 when a last unit could not be stored
  // (other parse results are ignored).
  virtual int End();
  virtual void Reset() { input.Reset(); }
  virtual void ChunkWritten() {}
  virtual void SetOption(uint8_t o) { option = o; }
  // Units take their durations from the stop and start times of the blocks they came from,
  // where both are known (a live source's own clock), in place of the stream's nominal ones.
  void SetTimesFromSamples(bool on) { timesFromSamples = on; }
  virtual int Parse(bool flush) = 0;
  // The constant size of one sample for the sample table (0: none).
  virtual int32_t GetFrameSamples() const { return 0; }
  void SetOwner(MP4SampleSink* sink) { owner = sink; }

 protected:
  // The start of the latest block with a known start among the input bytes [from, to)
  // (kNoTime without one); in live mode that block's own length (stop - start, where its stop
  // is known and later) replaces `*duration`.
  int64_t BlockTimes(const uint8_t* from, const uint8_t* to, int64_t* duration) const;
  // A unit of the bytes [data, data + size) that otherwise starts at `running`: in live mode it
  // starts and lasts as its block says (where known).
  int64_t LiveStart(const uint8_t* data, uint32_t size, int64_t running, int64_t* duration) const {
    const int64_t start = BlockTimes(data, data + size, duration);
    return timesFromSamples && start != kNoTime ? start : running;
  }
  // A copy of the unit [data, data + size) that starts at `*running` and lasts `nominal` (in
  // live mode as its block says); `*running` moves to its end. Null when the copy fails.
  std::unique_ptr<CMP4BufferedSample> TimedUnit(const uint8_t* data, uint32_t size, int64_t nominal,
                                                int64_t* running) const {
    int64_t duration = nominal;
    const int64_t start = LiveStart(data, size, *running, &duration);
    auto sample = CMP4BufferedSample::Create(data, int32_t(size), start, start + duration);
    if (sample) *running = start + duration;
    return sample;
  }
  CShiftedBuffer input;
  MP4SampleSink* owner = nullptr;
  uint8_t option = 0;
  bool timesFromSamples = false;
};

class CMP4StreamParserVideo : public CMP4StreamParserBase {
 public:
  // Turns decode order into presentation times, group by group.
  class CFrameSequence {
   public:
    virtual ~CFrameSequence() = default;
    int Add(std::unique_ptr<CMP4BufferedSample> sample, int64_t key, int64_t time, int64_t duration);
    void Order();
    // Hands every sample, in decode order, to the sink; the first failure is returned (the
    // remaining samples are dropped with the list).
    int Flush();
    void Clear();
    void SetOwner(MP4SampleSink* sink) { owner_ = sink; }
    int64_t NextTime() const { return nextTime_; }
    size_t Count() const { return records_.size(); }

   private:
    struct Record {
      int64_t key;
      int64_t time;
      int64_t duration;
      std::unique_ptr<CMP4BufferedSample> sample;
    };
    std::list<Record> records_;
    int64_t nextTime_ = 0;
    MP4SampleSink* owner_ = nullptr;
  };

  void Reset() override;
  void SetSequenceOwner(MP4SampleSink* sink) { sequence.SetOwner(sink); }

 protected:
  CFrameSequence sequence;
};

class CMP4StreamParserAudio : public CMP4StreamParserBase {
 public:
  void Reset() override;
  int Parse(bool) override { return 0; }

 protected:
  // One frame: its start from the input's time stamps (those on its bytes, or on its header
  // from `header` on when the header is not part of the sample) or the running time.
  int DeliverAccessUnit(const uint8_t* data, uint32_t size, int64_t duration, const uint8_t* header = nullptr);
  int64_t runningTime = 0;
};

// Creates the parser of a codec FourCC ('h264', 'avc ', 'mp4 ', 'h263', 'mpg2', 'jp2c', 'aac ',
// 'mp3 ', 'amr ', 'twos', 'lpcm', 'bifs'); null for a codec without a parser here or when memory
// runs out. `formatRecord`: the stream's `mux_stream_info` (H.263 and "bifs" read its unit
// duration, "lpcm" its rate, sample bits and channels), or null.
std::unique_ptr<CMP4StreamParserBase> CreateStreamParser(uint32_t codec, uint32_t codecWord, MP4SampleSink* owner,
                                                         const void* formatRecord = nullptr);

// The highest rate a PCM sample entry holds: its rate field is 16.16 fixed point, so 96 kHz
// would be read as 30,464 Hz.
constexpr uint32_t kPcmEntryMaxRate = 65535;
// A WAV header the "twos" parser takes: valid, 16-bit, 1 to 8 channels, 1,000 to 65,535 Hz.
bool WavAccepted(const ::WAVHdr& h);
// An LPCM stream header the "lpcm" parser takes: valid, 16-bit, 1 to 8 channels, at most
// 65,535 Hz (so 48 kHz, not 96 kHz).
bool LpcmAccepted(const SPL_LPCM::LPCMHdr& h);

// AMR and AMR-WB storage files (the "#!AMR\n" and "#!AMR-WB\n" magic and six frames of one type).
struct AmrStreamInfo {
  bool Detect(const uint8_t* data, uint32_t size);
  uint32_t samplingRate = 0;
};
// Bytes of one AMR (wideband: AMR-WB) frame of a type, header included; 0 for types past 7.
uint32_t AmrFrameSize(uint32_t frameType, bool wideband);

// The Annex B start code at or after `from`: its position (at the 00 00 00 01 form's first
// byte when the three-byte code has a zero before it) or `size` when there is none.
uint32_t FindStartCode(const uint8_t* data, uint32_t size, uint32_t from);

}  // namespace mp4mux
