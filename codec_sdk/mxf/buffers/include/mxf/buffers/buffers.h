// Sample buffers: one per input stream, owning the stream's access-unit parser and the queue
// of finished units; the manager knows the edit-unit duration and which streams hold one.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "mxf/parsers/framework.h"

namespace QRT_COMMON {
namespace BUFFERS {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Six words given when a stream is registered.
struct StreamDescription {
  uint32_t id = 0;
  uint32_t media = 0;  // "vide" or "soun"
  uint32_t codec = 0;  // "mpg2", "dv  ", "aes3", "h264", "avc ", "mpg4", "aac ", "mp3 "
  uint32_t parameter = 0;
  uint32_t rate = 0;  // frame rate x 1000
  uint32_t extra = 0;
};

class CBuffersManager;

class CBuffer : public CSampleSink {
 public:
  enum Mode : uint32_t { kTimeLimited = 0, kCountLimited = 1 };

  CBuffer(const StreamDescription& description, CBuffersManager* manager);
  ~CBuffer() override;
  // Forwards the block to the parser; the parser's result (0, or negative).
  int32_t AddData(const uint8_t* data, uint32_t size, int64_t start, int64_t stop);
  void Flush();
  int32_t AddSample(std::unique_ptr<CBufferedSample> sample) override;
  CSampleMemory* SampleMemory() override;
  // Front samples of the next edit unit: 0, or -28 for an unknown mode.
  int32_t CountEditUnit(uint32_t* count, int64_t* bytes);
  CBufferedSample* PeekFront();
  void PopFrontInfo(uint8_t** data, int32_t* size, int64_t* start, int64_t* end, uint32_t* flag, uint32_t* kind);
  // Deletes the front sample; with freeData false the caller keeps its bytes (and gives them
  // back to the manager's sample memory when it uses one, else frees them with delete[]).
  void ReleaseFront(bool freeData);
  void Reset();

  const StreamDescription& GetDescription() const { return description; }
  StreamDescription& Description() { return description; }
  PARSERS::CStreamParserBase* GetParser() const { return parser.get(); }
  uint32_t GetMode() const { return mode; }
  bool IsReady() const { return ready != 0; }
  uint32_t GetQueuedCount() const { return queued; }
  uint32_t GetNextEditUnitCount() const { return nextCount; }
  uint32_t GetSamplesPerEditUnit() const { return samplesPerEditUnit; }
  int64_t GetDeliveredBytes() const { return deliveredBytes; }
  int64_t GetTotalDuration() const { return totalDuration; }
  size_t GetSampleCount() const { return samples.size(); }

 private:
  friend class CBuffersManager;
  CBuffersManager* manager;
  uint32_t mode = kTimeLimited;
  std::list<std::unique_ptr<CBufferedSample>> samples;
  StreamDescription description;
  int64_t totalDuration = 0;
  int64_t accumulator = 0;  // mode 1: since the last boundary; mode 0: fallback edit-unit duration
  int64_t bufferedDuration = 0;
  int64_t carryOver = 0;
  uint32_t samplesAdded = 0;
  uint32_t samplesPerEditUnit = 0;
  int64_t totalBytes = 0;
  int64_t deliveredBytes = 0;
  uint32_t ready = 0;
  uint32_t queued = 0;
  uint32_t nextCount = 0;
  std::unique_ptr<PARSERS::CStreamParserBase> parser;
};

class CBuffersManager {
 public:
  // `settings`: the engine's settings record, whose first word is the profile.
  explicit CBuffersManager(const uint32_t* settings);
  virtual ~CBuffersManager();

  void AddStream(const StreamDescription& description, int64_t frameDuration);
  // From now on the parsers' samples take their bytes from memory the manager keeps (see
  // CSampleMemory); their holders give the bytes back before the manager goes. False when that
  // memory could not be had.
  bool UseSampleMemory();
  CSampleMemory* GetSampleMemory() const { return memory.get(); }
  CBuffer* CreateBuffer(const StreamDescription& description);
  // 10 when the buffer holds an edit unit after the block, 0 when not, -30 for an unknown
  // stream, a parser's negative result otherwise.
  int32_t AddData(uint32_t id, const uint8_t* data, uint32_t size, int64_t start, int64_t stop);
  // Silence for an AES3 stream: completes the unit its parser holds in part and adds whole
  // units after it, `units` in all (CStreamParserAES3::AddSilence). 10 when the buffer then
  // holds an edit unit, 0 when not (or the stream is not AES3), -30 for an unknown stream, the
  // parser's negative result otherwise.
  int32_t AddSilence(uint32_t id, uint32_t units);
  CBuffer* FindBuffer(uint32_t id, bool ready) const;
  CBuffer* NextReadyBuffer();
  CBuffer* FindReadyBufferByMedia(uint32_t media);
  void PruneReadyBuffers();
  int64_t EditUnitDuration(bool pop);
  // 0 when the stream is not registered.
  int32_t PopSampleInfo(uint32_t id, uint8_t** data, int32_t* size, int64_t* start, int64_t* end, uint32_t* flag,
                        uint32_t* kind);
  void ResetAll();
  void FlushAll();
  uint32_t StreamIdByIndex(uint32_t index) const;
  int64_t DeliveredBytes(uint32_t id) const;

  uint32_t GetProfile() const { return settings ? settings[0] : 0; }
  uint32_t GetFramesPerEditUnit() const { return framesPerEditUnit; }
  void SetFramesPerEditUnit(uint32_t n) { framesPerEditUnit = n ? n : 1; }
  uint32_t GetMasterVideoStream() const { return masterVideo; }
  uint32_t GetVideoRate() const { return videoRate; }
  size_t GetReadyCount() const { return readyBuffers.size(); }

 private:
  friend class CBuffer;
  // 10 and the buffer among the ready ones when it holds an edit unit, else 0.
  int32_t NoteReady(uint32_t id, CBuffer* b);
  const uint32_t* settings;
  std::unique_ptr<CSampleMemory> memory;  // before the buffers: it outlives their samples
  std::map<uint32_t, std::unique_ptr<CBuffer>> all;
  std::map<uint32_t, CBuffer*> readyBuffers;
  std::map<uint32_t, CBuffer*>::iterator cursor;
  int64_t videoFrameDuration = -1;
  int64_t audioFrameDuration = -1;
  std::list<std::pair<int64_t, uint32_t>> editUnitDurations;
  uint32_t masterVideo = 0;
  uint32_t framesPerEditUnit = 1;
  uint32_t videoRate = 0;
};

}  // namespace BUFFERS
}  // namespace QRT_COMMON
