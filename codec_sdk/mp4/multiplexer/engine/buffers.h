// The stream buffers of one engine: each stream's queue of access units with its chunk rule,
// and the manager that routes samples, keeps the ready set and the video chunk durations.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "units.h"

namespace mp4mux {

class CMP4BuffersManager;

// Stream entry: stream id, handler type, codec, codec word, codec pointer.
struct MP4StreamEntry {
  uint32_t streamId = 0;
  uint32_t handlerType = 0;
  uint32_t codec = 0;
  uint32_t codecWord = 0;
  const void* codecPointer = nullptr;
};

class CMP4Buffer : public MP4SampleSink {
 public:
  CMP4Buffer() = default;
  ~CMP4Buffer() override = default;
  // 0, or -25 when the codec has no parser or it cannot be made.
  int Init(const MP4StreamEntry& entry, CMP4BuffersManager* manager, uint8_t option, bool timesFromSamples = false);
  int AddData(const uint8_t* data, uint32_t size, int64_t first, int64_t second) {
    return parser_->AddData(data, size, first, second);
  }
  int AddSample(std::unique_ptr<CMP4BufferedSample> sample) override;
  // The samples from the front that form the next chunk, and their bytes; -28 for an unknown rule.
  int CountChunk(uint32_t* count, uint64_t* bytes, uint32_t maxCount);
  CMP4BufferedSample* Front() { return queue_.empty() ? nullptr : queue_.front().get(); }
  // Takes the front sample's accounting (queued duration, bytes taken) before PopFront.
  void TakeFront();
  void PopFront();
  void UpdateMaxBitrate(uint64_t size, uint64_t duration);
  void Reset();
  int Flush();
  void ChunkWritten() {
    if (parser_) parser_->ChunkWritten();
  }
  int32_t GetFrameSamples() const { return parser_ ? parser_->GetFrameSamples() : 0; }
  bool Empty() const { return queue_.empty(); }
  bool Full() const { return full_ != 0; }

  uint32_t StreamId() const { return entry_.streamId; }
  uint32_t HandlerType() const { return entry_.handlerType; }
  uint32_t Codec() const { return entry_.codec; }
  int64_t TotalDuration() const { return totalDuration_; }
  uint64_t BytesTaken() const { return bytesTaken_; }
  uint32_t MaxBitrate() const { return maxBitrate_; }

  // 0 by duration (sound), 1 by sample count (video), 2 by sample count without reporting
  // chunk durations (scene description)
  uint32_t chunkRule = 0;
  uint32_t samplesPerChunk = 0;  // N
  int64_t ownDuration = 0;       // rule 0: fallback chunk duration; rule 1: duration since the last report;
                                 // rule 2: the unit duration

 private:
  CMP4BuffersManager* manager_ = nullptr;
  MP4StreamEntry entry_;
  std::list<std::unique_ptr<CMP4BufferedSample>> queue_;
  int64_t totalDuration_ = 0;
  int64_t queuedDuration_ = 0;
  int64_t carry_ = 0;
  uint32_t samplesAdded_ = 0;
  int64_t totalBytes_ = 0;
  uint64_t bytesTaken_ = 0;
  uint32_t maxBitrate_ = 0;
  uint8_t full_ = 0;
  std::unique_ptr<CMP4StreamParserBase> parser_;
};

class CMP4BuffersManager {
 public:
  // N: the engine's interleave length; option: the parsers' option byte.
  CMP4BuffersManager(uint32_t interleave, uint8_t option) : n_(interleave), option_(option) {}
  // The parsers of the streams added from now on take durations from the samples' times.
  void SetTimesFromSamples(bool on) { timesFromSamples_ = on; }
  virtual ~CMP4BuffersManager() = default;

  CMP4Buffer* AddStream(const MP4StreamEntry& entry, int64_t frameDuration);
  // 10 when the stream's chunk is complete, 0 when not, -30 without a buffer, else the parser's.
  int AddSample(uint32_t streamId, const uint8_t* data, uint32_t size, int64_t start, int64_t stop);
  CMP4Buffer* Find(uint32_t streamId, bool ready) const;
  CMP4Buffer* NextReady();
  CMP4Buffer* FirstReadyByHandler(uint32_t handler);
  int64_t PeekChunkDuration(bool remove);
  void PushChunkDuration(int64_t duration) { chunkDurations_.push_back(duration); }
  void DropEmptyReady();
  int FlushAll();
  uint64_t TotalBytesTaken() const;
  uint32_t StreamIdAt(uint32_t i) const;
  size_t StreamCount() const { return all_.size(); }
  size_t ReadyCount() const { return ready_.size(); }
  // Forgets the stream, in the ready set too, and destroys its buffer.
  int RemoveStream(uint32_t streamId);
  int Reset();
  int64_t VideoFrameDuration() const { return videoFrameDuration_; }
  uint32_t Interleave() const { return n_; }

 private:
  CMP4Buffer* CreateBuffer(const MP4StreamEntry& entry, int64_t frameDuration);
  // A scene-description chunk spans the video chunk's time (10 video frames, 300,000 units
  // each without video) in units of its own duration.
  void SetSceneChunk(CMP4Buffer* b) const;
  CMP4Buffer* FindReadyByHandler(uint32_t handler);

  uint32_t n_;
  uint8_t option_;
  bool timesFromSamples_ = false;
  std::map<uint32_t, std::unique_ptr<CMP4Buffer>> all_;
  std::map<uint32_t, CMP4Buffer*> ready_;
  std::map<uint32_t, CMP4Buffer*>::iterator cursor_ = ready_.end();
  int64_t videoFrameDuration_ = -1;
  int64_t soundFrameDuration_ = -1;
  std::list<int64_t> chunkDurations_;
};

}  // namespace mp4mux
