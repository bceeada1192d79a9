// The buffered sample and the parser framework: input intake, the video frame sequence and
// the audio running time.
#include <cstring>
#include <map>
#include <new>

#include "units.h"

namespace mp4mux {

// Turns blocks of stream bytes into timed samples and hands them to a sink. A block enters the
// input buffer with its times, then the derived parser's Parse looks for units that are complete;
// End runs Parse once more with the flush flag and resets. Video samples wait in the frame
// sequence, where Order rewrites their times and Flush, called afterwards, delivers them in decode
// order. Audio frames go straight to the owner, timed by a block stamp or by the running time.
std::unique_ptr<CMP4BufferedSample> CMP4BufferedSample::Create(const uint8_t* bytes, int32_t size, int64_t start,
                                                               int64_t end) {
  std::unique_ptr<CMP4BufferedSample> s(new (std::nothrow) CMP4BufferedSample);
  if (!s) return nullptr;
  s->size = size;
  s->start = start;
  s->end = end;
  s->duration = end - start;
  if (size >= 1) {
    // A failed copy is reported as no sample, never written into.
    s->data = new (std::nothrow) uint8_t[size_t(size)];
    if (!s->data) return nullptr;
    if (bytes) std::memcpy(s->data, bytes, size_t(size));
  }
  return s;
}

int32_t CMP4BufferedSample::GetData(uint8_t** out) const {
  if (!data) return 0;
  *out = data;
  return size;
}

int CMP4BufferedSample::SetData(const uint8_t* bytes, uint32_t n) {
  // The old block is freed before the copy, so the new bytes must not lie inside it.
  delete[] data;
  data = n ? new (std::nothrow) uint8_t[n] : nullptr;
  if (n && !data) {
    size = 0;
    return kNoMemory;
  }
  if (n) std::memcpy(data, bytes, n);
  size = int32_t(n);
  return 0;
}

int CMP4StreamParserBase::AddData(const uint8_t* data, uint32_t size, int64_t first, int64_t second) {
  int r = input.AddData(data, size, first, second);
  if (r < 0) return r;
  r = Parse(false);
  return r < 0 ? r : 0;
}

int CMP4StreamParserBase::End() {
  const int r = Parse(true);
  Reset();
  return r == kNoMemory ? r : 0;
}

int64_t CMP4StreamParserBase::BlockTimes(const uint8_t* from, const uint8_t* to, int64_t* duration) const {
  std::vector<TimeStampEntry> entries;
  input.ExtractRange(from, to, &entries);
  int64_t start = kNoTime;
  // The largest known start wins, whatever the list order: blocks at 100 and 300 give 300.
  for (const TimeStampEntry& e : entries)
    if (e.first != kNoTime && (start == kNoTime || e.first > start)) {
      start = e.first;
      if (timesFromSamples && e.second != kNoTime && e.second > e.first) *duration = e.second - e.first;
    }
  return start;
}

// --- video ------------------------------------------------------------------------------------
int CMP4StreamParserVideo::CFrameSequence::Add(std::unique_ptr<CMP4BufferedSample> sample, int64_t key, int64_t time,
                                               int64_t duration) {
  records_.push_back({key, time, duration, std::move(sample)});
  return 0;
}

void CMP4StreamParserVideo::CFrameSequence::Order() {
  std::map<int64_t, Record*> byKey;
  // Sorting by key leaves the list itself in decode order. With keys 0, 2, 1, no times of their
  // own, durations of 40 and a next time of 0, the starts become 0, 80, 40.
  for (Record& r : records_) byKey[r.key] = &r;  // the last of equal keys takes part
  int64_t t = nextTime_;
  for (auto& [key, r] : byKey) {
    if (r->time != kNoTime && r->time != t) t = r->time;
    r->sample->start = t;
    r->sample->end = t + r->duration;
    r->sample->duration = r->duration;
    t += r->duration;
  }
  nextTime_ = t;
}

int CMP4StreamParserVideo::CFrameSequence::Flush() {
  int result = 0;
  // The list is emptied even after the sink fails, and without an owner the samples are just
  // dropped.
  while (!records_.empty()) {
    std::unique_ptr<CMP4BufferedSample> s = std::move(records_.front().sample);
    records_.pop_front();
    if (result >= 0 && s && owner_) {
      const int r = owner_->AddSample(std::move(s));
      if (r < 0) result = r;
    }
  }
  return result;
}

void CMP4StreamParserVideo::CFrameSequence::Clear() {
  records_.clear();
  nextTime_ = 0;
}

void CMP4StreamParserVideo::Reset() {
  sequence.Clear();
  CMP4StreamParserBase::Reset();
}

// --- audio ------------------------------------------------------------------------------------
void CMP4StreamParserAudio::Reset() {
  runningTime = 0;
  CMP4StreamParserBase::Reset();
}

int CMP4StreamParserAudio::DeliverAccessUnit(const uint8_t* data, uint32_t size, int64_t duration,
                                             const uint8_t* header) {
  // A header that lies before the frame widens the range, so a stamp on the header's bytes counts
  // too.
  int64_t start = BlockTimes(header && header < data ? header : data, data + size, &duration);
  if (start == kNoTime) start = runningTime;
  const int64_t end = start + duration;
  // A stamp also moves the clock: a frame stamped 1000 that lasts 200 lets the next unstamped one
  // start at 1200.
  runningTime = end;
  auto sample = CMP4BufferedSample::Create(data, int32_t(size), start, end);
  if (!sample) return kNoMemory;
  return owner ? owner->AddSample(std::move(sample)) : 0;
}

}  // namespace mp4mux
