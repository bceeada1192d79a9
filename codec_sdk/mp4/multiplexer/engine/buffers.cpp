// Stream buffers and their manager: chunks by sample count for video, by the video chunk
// durations for sound, by the video chunk's time in scene units for scene description.
#include "buffers.h"

#include <algorithm>
#include <cmath>

namespace mp4mux {

// Queues the samples of each stream until a chunk's worth is there, and lets the manager offer the
// full streams in turn. Samples enter through the manager's AddSample, and a buffer that reports
// itself full joins the ready set. Buffers with rule 1 (video) publish the measured duration of
// each complete chunk through the manager, and buffers with rule 0 (sound) use that duration as
// their limit, so both cover about the same time. The manager owns the buffers in all_; ready_ and
// cursor_ only refer to them.
int CMP4Buffer::Init(const MP4StreamEntry& entry, CMP4BuffersManager* manager, uint8_t option, bool timesFromSamples) {
  manager_ = manager;
  entry_ = entry;
  chunkRule = 0;
  parser_ = CreateStreamParser(entry.codec, entry.codecWord, this, entry.codecPointer);
  if (!parser_) return kNoParser;
  parser_->SetOption(option);
  parser_->SetTimesFromSamples(timesFromSamples);
  return 0;
}

int CMP4Buffer::AddSample(std::unique_ptr<CMP4BufferedSample> sample) {
  // Samples without bytes have nothing to place in a chunk: they are dropped here.
  if (!sample || sample->size <= 0 || !sample->data) return 0;
  const int64_t duration = sample->duration;
  const int64_t limit = manager_->PeekChunkDuration(false);
  totalDuration_ += duration;
  ++samplesAdded_;
  totalBytes_ += sample->size;
  queue_.push_back(std::move(sample));
  if (chunkRule == 0) {
    queuedDuration_ += duration;
    if (queuedDuration_ >= limit) full_ = 1;
  } else if (chunkRule == 2) {
    if (queue_.size() >= samplesPerChunk) full_ = 1;
  } else if (chunkRule == 1) {
    ownDuration += duration;
    // Counts samples since the start, not the queue, so taking samples out does not shift the
    // chunk borders. With 25 samples per chunk of 400000 each, every 25th sample publishes
    // 10000000. The first test avoids a division by zero.
    if (samplesPerChunk && samplesAdded_ % samplesPerChunk == 0) {
      manager_->PushChunkDuration(ownDuration);
      ownDuration = 0;
    }
    if (queue_.size() >= samplesPerChunk) full_ = 1;
  }
  return 0;
}

// Counts the samples and bytes of the next chunk without removing them. If the queue ends before
// the limit, all of it is counted, which covers the last short chunk. Call it once per chunk:
// under rule 0 it changes carry_.
int CMP4Buffer::CountChunk(uint32_t* count, uint64_t* bytes, uint32_t maxCount) {
  int64_t limit = manager_->PeekChunkDuration(false);
  if (limit == kNoTime) limit = ownDuration;
  *count = 0;
  *bytes = 0;
  if (chunkRule > 2) return kBadState;
  int64_t sum = carry_;
  for (const auto& s : queue_) {
    if (maxCount && *count >= maxCount) break;
    ++*count;
    *bytes += uint64_t(s->size);
    if (chunkRule == 0) {
      sum += s->duration;
      if (sum >= limit) {
        // The overshoot counts towards the next chunk, so sound does not drift from the video.
        // With a limit of 100 and samples of 30, the first chunk takes 4 (120, carry 20) and the
        // next takes 3 (20 + 90 = 110, carry 10).
        carry_ = sum - limit;
        break;
      }
    } else if (*count >= samplesPerChunk) {
      break;
    }
  }
  return 0;
}

// Only does the accounting for the front sample, so it has to come before PopFront, once per
// sample; otherwise queuedDuration_ would still include samples that are gone.
void CMP4Buffer::TakeFront() {
  if (queue_.empty()) return;
  if (chunkRule == 0) queuedDuration_ -= queue_.front()->duration;
  bytesTaken_ += uint64_t(queue_.front()->size);
}

void CMP4Buffer::PopFront() {
  if (queue_.empty()) return;
  queue_.pop_front();
  if (queue_.empty() || queue_.size() < samplesPerChunk) full_ = 0;
}

// Durations are in 100 ns units: 5000 bytes over 400000 units (0.04 s) give 1000000 bit/s.
void CMP4Buffer::UpdateMaxBitrate(uint64_t size, uint64_t duration) {
  // A sample without duration has no rate: the maximum stays.
  if (!duration) return;
  const double rate = double(size) * 8.0 / (double(duration) / 10000000.0);
  if (!std::isfinite(rate) || rate < 0) return;
  // Converting a double beyond the 32-bit range is undefined, so the rate saturates first.
  const uint32_t r = rate >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(rate);
  if (r > maxBitrate_) maxBitrate_ = r;
}

void CMP4Buffer::Reset() {
  queue_.clear();
  totalDuration_ = queuedDuration_ = carry_ = totalBytes_ = 0;
  samplesAdded_ = 0;
  bytesTaken_ = 0;
  maxBitrate_ = 0;
  full_ = 0;
  if (parser_) parser_->Reset();
}

int CMP4Buffer::Flush() { return parser_ ? parser_->End() : 0; }

// --- manager ------------------------------------------------------------------------------------
CMP4Buffer* CMP4BuffersManager::AddStream(const MP4StreamEntry& entry, int64_t frameDuration) {
  // A known stream id returns its existing buffer; the new entry and frame duration are ignored.
  if (CMP4Buffer* b = Find(entry.streamId, false)) return b;
  if (entry.handlerType == FourCC("soun")) soundFrameDuration_ = frameDuration;
  if (entry.handlerType == FourCC("vide")) videoFrameDuration_ = frameDuration;
  return CreateBuffer(entry, frameDuration);
}

// Converts the time of n_ video frames into scene units. With n_ = 25, video frames of 400000 and
// a unit of 2000000, the chunk holds 10000000 / 2000000 = 5 samples. A unit longer than the span
// still gives 1.
void CMP4BuffersManager::SetSceneChunk(CMP4Buffer* b) const {
  const int64_t span = int64_t(n_) * (videoFrameDuration_ > 0 ? videoFrameDuration_ : 300000);
  const int64_t count = b->ownDuration > 0 ? span / b->ownDuration : int64_t(n_);
  b->samplesPerChunk = uint32_t(std::clamp<int64_t>(count, 1, 0xFFFFFFFF));
}

CMP4Buffer* CMP4BuffersManager::CreateBuffer(const MP4StreamEntry& entry, int64_t frameDuration) {
  std::unique_ptr<CMP4Buffer> b(new (std::nothrow) CMP4Buffer);
  if (!b || b->Init(entry, this, option_, timesFromSamples_) < 0) return nullptr;
  if (entry.handlerType == FourCC("vide")) {
    b->chunkRule = 1;
    b->samplesPerChunk = n_;
    // Streams may be added before the video, so those already present are switched to its timing
    // here: sound gives up its own limit, and scene description is recalculated.
    for (auto& [id, other] : all_)
      if (other->chunkRule == 0) {
        other->ownDuration = kNoTime;
        other->samplesPerChunk = 0xFFFFFFFFu;
      } else if (other->chunkRule == 2) {
        SetSceneChunk(other.get());
      }
  } else if (entry.handlerType == FourCC("soun")) {
    b->chunkRule = 0;
    if (videoFrameDuration_ == 0) {
      b->ownDuration = int64_t(n_) * soundFrameDuration_;
      b->samplesPerChunk = n_;
    } else {
      b->ownDuration = kNoTime;
      b->samplesPerChunk = 0xFFFFFFFFu;
    }
  } else if (entry.handlerType == FourCC("sdsm")) {
    b->chunkRule = 2;
    // Has to be set before SetSceneChunk, which divides by it.
    b->ownDuration = frameDuration;
    SetSceneChunk(b.get());
  }
  CMP4Buffer* raw = b.get();
  all_[entry.streamId] = std::move(b);
  return raw;
}

// Returns 10 while the stream has a full chunk waiting, 0 when it needs more data, and otherwise
// the result of AddData.
int CMP4BuffersManager::AddSample(uint32_t streamId, const uint8_t* data, uint32_t size, int64_t start, int64_t stop) {
  CMP4Buffer* b = Find(streamId, false);
  if (!b) return kBadArgument;
  const int r = b->AddData(data, size, start, stop);
  if (r) return r;
  if (!b->Full()) return 0;
  if (!ready_.count(streamId)) {
    ready_[streamId] = b;
    if (ready_.size() == 1) cursor_ = ready_.begin();
  }
  return 10;
}

CMP4Buffer* CMP4BuffersManager::Find(uint32_t streamId, bool ready) const {
  if (ready) {
    auto it = ready_.find(streamId);
    return it == ready_.end() ? nullptr : it->second;
  }
  auto it = all_.find(streamId);
  return it == all_.end() ? nullptr : it->second.get();
}

// Goes round the ready streams: with A, B and C it yields A, B, C, A. The stream stays in the
// ready set, and a single ready stream is returned without moving the cursor.
CMP4Buffer* CMP4BuffersManager::NextReady() {
  if (ready_.empty()) return nullptr;
  if (ready_.size() == 1) return ready_.begin()->second;
  if (cursor_ == ready_.end()) cursor_ = ready_.begin();
  CMP4Buffer* b = cursor_->second;
  ++cursor_;
  return b;
}

CMP4Buffer* CMP4BuffersManager::FindReadyByHandler(uint32_t handler) {
  // Enough tries for a full round from wherever the cursor stands; an empty set ends with nullptr.
  const size_t tries = ready_.size() + 1;
  for (size_t i = 0; i < tries; ++i) {
    CMP4Buffer* b = NextReady();
    if (b && b->HandlerType() == handler) return b;
  }
  return nullptr;
}

CMP4Buffer* CMP4BuffersManager::FirstReadyByHandler(uint32_t handler) {
  cursor_ = ready_.begin();
  return FindReadyByHandler(handler);
}

int64_t CMP4BuffersManager::PeekChunkDuration(bool remove) {
  if (videoFrameDuration_ < 0) return int64_t(n_) * soundFrameDuration_;
  // Until a video chunk has been measured, the nominal length of n_ video frames stands in.
  if (chunkDurations_.empty()) return int64_t(n_) * videoFrameDuration_;
  const int64_t d = chunkDurations_.front();
  if (remove) chunkDurations_.pop_front();
  return d;
}

void CMP4BuffersManager::DropEmptyReady() {
  for (auto it = ready_.begin(); it != ready_.end();) it = it->second->Empty() ? ready_.erase(it) : std::next(it);
  // The cursor may have pointed at an erased entry, so it starts over.
  cursor_ = ready_.begin();
}

// Marks every stream ready, even one with a part-filled or empty queue, so that the remainder can
// be written. An error does not stop the loop: the others are still flushed and the first negative
// result is returned.
int CMP4BuffersManager::FlushAll() {
  int result = 0;
  for (auto& [id, b] : all_) {
    const int r = b->Flush();
    if (r < 0 && result >= 0) result = r;
    if (!ready_.count(id)) {
      ready_[id] = b.get();
      if (ready_.size() == 1) cursor_ = ready_.begin();
    }
  }
  return result;
}

uint64_t CMP4BuffersManager::TotalBytesTaken() const {
  uint64_t sum = 0;
  for (const auto& [id, b] : all_) sum += b->BytesTaken();
  return sum;
}

uint32_t CMP4BuffersManager::StreamIdAt(uint32_t i) const {
  if (i >= all_.size()) return 0;
  auto it = all_.begin();
  std::advance(it, i);
  return it->first;
}

int CMP4BuffersManager::RemoveStream(uint32_t streamId) {
  // The ready set never keeps a destroyed buffer.
  if (ready_.erase(streamId)) cursor_ = ready_.begin();
  all_.erase(streamId);
  return 0;
}

int CMP4BuffersManager::Reset() {
  for (auto& [id, b] : all_) b->Reset();
  ready_.clear();
  // Clearing the set invalidates the cursor; the next stream to become ready sets it again.
  cursor_ = ready_.end();
  return 0;
}

}  // namespace mp4mux
