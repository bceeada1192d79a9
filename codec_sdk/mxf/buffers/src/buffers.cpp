// Sample buffers and the buffers manager.
#include "mxf/buffers/buffers.h"

#include <new>

#include "mxf/parsers/audio.h"
#include "mxf/parsers/dv.h"
#include "mxf/parsers/h264.h"
#include "mxf/parsers/mpeg2.h"
#include "mxf/parsers/mpeg4.h"

namespace QRT_COMMON {
namespace BUFFERS {

namespace {

// Takes the description by reference because the DV and AES3 parsers are handed the addresses of
// its extra and rate fields; it has to be the buffer's own copy, which lives as long as the
// parser. An unlisted codec gets the MP3 parser. Null when memory runs out, which CreateBuffer
// turns into a refusal.
std::unique_ptr<PARSERS::CStreamParserBase> MakeParser(CBuffer* owner, StreamDescription& d) {
  using namespace PARSERS;
  CStreamParserBase* p;
  switch (d.codec) {
    case FourCC("mpg2"): p = new (std::nothrow) CStreamParserMPEG2(owner); break;
    case FourCC("h264"):
    case FourCC("avc "): p = new (std::nothrow) CStreamParserH264(owner); break;
    case FourCC("mpg4"): p = new (std::nothrow) CStreamParserMPEG4(owner); break;
    case FourCC("dv  "): p = new (std::nothrow) CStreamParserDV(owner, &d.extra); break;
    case FourCC("aes3"): p = new (std::nothrow) CStreamParserAES3(owner, &d.rate); break;
    case FourCC("aac "): p = new (std::nothrow) CStreamParserAAC(owner, d.parameter); break;
    default: p = new (std::nothrow) CStreamParserMP3(owner); break;
  }
  return std::unique_ptr<CStreamParserBase>(p);
}

}  // namespace

CBuffer::CBuffer(const StreamDescription& d, CBuffersManager* m) : manager(m), description(d) {
  // The member is passed, not the argument d, whose lifetime is the caller's.
  parser = MakeParser(this, description);
  if (parser && manager) parser->SetProfile(manager->GetProfile());
}

CBuffer::~CBuffer() = default;

int32_t CBuffer::AddData(const uint8_t* data, uint32_t size, int64_t start, int64_t stop) {
  if (!parser) return -29;
  return parser->AddData(data, size, start, stop);
}

// Asked of the manager at each call, so UseSampleMemory also takes effect for buffers made before
// it.
CSampleMemory* CBuffer::SampleMemory() { return manager ? manager->GetSampleMemory() : nullptr; }

void CBuffer::Flush() {
  if (parser) parser->EndOfStream();
}

int32_t CBuffer::AddSample(std::unique_ptr<CBufferedSample> sample) {
  if (!sample) return -30;
  // Read before the move below empties the pointer.
  const int64_t duration = sample->duration;
  totalBytes += sample->size;
  samples.push_back(std::move(sample));
  totalDuration = saturating_add(totalDuration, duration);
  ++samplesAdded;
  ++queued;
  if (mode == kTimeLimited) {
    bufferedDuration = saturating_add(bufferedDuration, duration);
    // Only looks at the duration. While it is still kNoTime the sample just adds up, and a later
    // AddSample makes the comparison again.
    const int64_t unit = manager ? manager->EditUnitDuration(false) : kNoTime;
    if (unit != kNoTime && bufferedDuration >= unit) ready = 1;
  } else if (mode == kCountLimited) {
    accumulator = saturating_add(accumulator, duration);
    // Each full group of samples records its measured length with the manager: at 12 samples per
    // edit unit, each lasting 40, the 12th and the 24th both record 480. The zero test guards the
    // division.
    if (samplesPerEditUnit && samplesAdded % samplesPerEditUnit == 0) {
      if (manager) manager->editUnitDurations.emplace_back(accumulator, description.id);
      accumulator = 0;
    }
    if (samples.size() >= samplesPerEditUnit) ready = 1;
  }
  return 0;
}

// Call once per edit unit: each call adds to deliveredBytes and moves carryOver on, though no
// sample leaves the queue. If the queue ends before the boundary, everything queued is counted and
// carryOver stays as it was.
int32_t CBuffer::CountEditUnit(uint32_t* count, int64_t* bytes) {
  uint32_t n = 0;
  int64_t b = 0;
  if (mode != kTimeLimited && mode != kCountLimited) return -28;
  int64_t boundary = manager ? manager->EditUnitDuration(false) : kNoTime;
  if (boundary == kNoTime) boundary = accumulator;
  // The overshoot of one unit shortens the next. With a boundary of 40 and samples of 24, the
  // first unit takes two samples (48, carry 8), the second two (56, carry 16) and the third one
  // (40, carry 0): five samples for three units.
  int64_t running = carryOver;
  for (const auto& s : samples) {
    ++n;
    b += s->size;
    deliveredBytes += s->size;
    if (mode == kTimeLimited) {
      running = saturating_add(running, s->duration);
      if (boundary != kNoTime && running >= boundary) {
        carryOver = saturating_sub(running, boundary);
        break;
      }
    } else if (n >= samplesPerEditUnit) {
      break;
    }
  }
  nextCount = n;
  if (count) *count = n;
  if (bytes) *bytes = b;
  return 0;
}

CBufferedSample* CBuffer::PeekFront() {
  if (samples.empty()) return nullptr;
  // The sample stays in the list, but queued drops as if it were handed out. PopFrontInfo does the
  // same, so using both on one sample takes two off the count.
  if (queued) --queued;
  return samples.front().get();
}

void CBuffer::PopFrontInfo(uint8_t** data, int32_t* size, int64_t* start, int64_t* end, uint32_t* flag,
                           uint32_t* kind) {
  // On an empty queue flag and kind are left untouched.
  if (samples.empty()) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (start) *start = 0;
    if (end) *end = 0;
    return;
  }
  CBufferedSample& s = *samples.front();
  // The bytes still belong to the sample, which stays at the front until ReleaseFront.
  if (data) *data = s.data;
  if (size) *size = s.size;
  if (start) *start = s.start;
  if (end) *end = s.end;
  if (flag) *flag = s.flag;
  if (kind) *kind = s.kind;
  if (queued) --queued;
  // Delivered bytes were counted when the edit unit was counted.
  if (mode == kTimeLimited) bufferedDuration = saturating_sub(bufferedDuration, s.duration);
}

void CBuffer::ReleaseFront(bool freeData) {
  if (samples.empty()) return;
  // Detaches the bytes first, since removing the sample destroys it.
  if (!freeData) samples.front()->TakeBytes(nullptr);
  samples.pop_front();
  // Where samplesPerEditUnit is 0xFFFFFFFF, every release clears the flag, and the next AddSample
  // works it out again from the duration.
  if (samples.empty() || samples.size() < samplesPerEditUnit) ready = 0;
}

void CBuffer::Reset() {
  samples.clear();
  totalDuration = accumulator = bufferedDuration = carryOver = 0;
  samplesAdded = 0;
  totalBytes = deliveredBytes = 0;
  ready = queued = nextCount = 0;
  if (parser) parser->Reset();
}

CBuffersManager::CBuffersManager(const uint32_t* s) : settings(s), cursor(readyBuffers.end()) {}

CBuffersManager::~CBuffersManager() = default;

bool CBuffersManager::UseSampleMemory() {
  if (!memory) memory.reset(new (std::nothrow) CSampleMemory);
  return memory != nullptr;
}

void CBuffersManager::AddStream(const StreamDescription& d, int64_t frameDuration) {
  // A second registration of an id is ignored, its frame duration included.
  if (all.count(d.id)) return;
  if (d.media == FourCC("soun")) audioFrameDuration = frameDuration;
  else if (d.media == FourCC("vide")) videoFrameDuration = frameDuration;
  CreateBuffer(d);
}

// Sets the mode and edit-unit size from the media and codec. framesPerEditUnit is copied here, so
// changing it later does not reach existing buffers. A buffer without a parser is dropped
// unregistered, and AddData then answers -30 for its id.
CBuffer* CBuffersManager::CreateBuffer(const StreamDescription& d) {
  auto buffer = std::unique_ptr<CBuffer>(new (std::nothrow) CBuffer(d, this));
  if (!buffer || !buffer->parser) return nullptr;
  CBuffer& b = *buffer;
  if (d.media == FourCC("vide")) {
    b.mode = CBuffer::kCountLimited;
    b.samplesPerEditUnit = framesPerEditUnit;
    videoRate = d.rate;
    uint32_t counted = 0;
    // Sound registered before the video gets its rate now; sound registered later takes it from
    // videoRate below. What remains to be counted is earlier video, so the first video stream
    // stays the master.
    for (auto& [id, other] : all) {
      if (other->mode == CBuffer::kTimeLimited) {
        other->accumulator = kNoTime;
        other->samplesPerEditUnit = 0xFFFFFFFFu;
        other->description.rate = videoRate;
      } else if (other->description.codec == FourCC("aes3")) {
        other->description.rate = videoRate;
      } else {
        ++counted;
      }
    }
    if (counted == 0) masterVideo = d.id;
  } else if (d.media == FourCC("soun") && d.codec == FourCC("aes3")) {
    b.mode = CBuffer::kCountLimited;
    b.samplesPerEditUnit = framesPerEditUnit;
    b.description.rate = videoRate;
  } else if (d.media == FourCC("soun")) {
    if (videoFrameDuration != 0) {
      b.accumulator = kNoTime;
      b.samplesPerEditUnit = 0xFFFFFFFFu;
    } else {
      b.accumulator = int64_t(framesPerEditUnit) * audioFrameDuration;
      b.samplesPerEditUnit = framesPerEditUnit;
    }
    b.description.rate = videoRate;
  }
  CBuffer* raw = buffer.get();
  all[d.id] = std::move(buffer);
  return raw;
}

int32_t CBuffersManager::AddData(uint32_t id, const uint8_t* data, uint32_t size, int64_t start, int64_t stop) {
  CBuffer* b = FindBuffer(id, false);
  if (!b) return -30;
  const int32_t r = b->AddData(data, size, start, stop);
  if (r < 0) return r;
  return NoteReady(id, b);
}

int32_t CBuffersManager::AddSilence(uint32_t id, uint32_t units) {
  CBuffer* b = FindBuffer(id, false);
  if (!b) return -30;
  auto* aes = dynamic_cast<PARSERS::CStreamParserAES3*>(b->GetParser());
  if (!aes) return 0;
  const int32_t r = aes->AddSilence(units);
  if (r < 0) return r;
  return NoteReady(id, b);
}

int32_t CBuffersManager::NoteReady(uint32_t id, CBuffer* b) {
  if (!b->IsReady()) return 0;
  // The cursor is set only when the set was empty; otherwise the rotation goes on from where it
  // was.
  if (readyBuffers.emplace(id, b).second && readyBuffers.size() == 1) cursor = readyBuffers.begin();
  return 10;
}

CBuffer* CBuffersManager::FindBuffer(uint32_t id, bool ready) const {
  if (ready) {
    auto it = readyBuffers.find(id);
    return it == readyBuffers.end() ? nullptr : it->second;
  }
  auto it = all.find(id);
  return it == all.end() ? nullptr : it->second.get();
}

// Takes turns in ascending id order, wrapping at the end.
CBuffer* CBuffersManager::NextReadyBuffer() {
  if (readyBuffers.empty()) return nullptr;
  if (readyBuffers.size() == 1) return readyBuffers.begin()->second;
  if (cursor == readyBuffers.end()) cursor = readyBuffers.begin();
  CBuffer* b = cursor->second;
  ++cursor;
  return b;
}

// Restarts at the lowest id, so it also moves the rotation of NextReadyBuffer.
CBuffer* CBuffersManager::FindReadyBufferByMedia(uint32_t media) {
  cursor = readyBuffers.begin();
  for (size_t i = 0; i <= readyBuffers.size(); ++i) {
    CBuffer* b = NextReadyBuffer();
    if (b && b->description.media == media) return b;
  }
  return nullptr;
}

void CBuffersManager::PruneReadyBuffers() {
  for (auto it = readyBuffers.begin(); it != readyBuffers.end();) {
    // Drops a buffer with fewer samples left than its last counted edit unit had, such as 11 after
    // a unit of 12.
    if (it->second->queued < it->second->nextCount) it = readyBuffers.erase(it);
    else ++it;
  }
  // The erasures may have invalidated the old cursor.
  cursor = readyBuffers.begin();
}

// Without video the length is a fixed product and pop has no effect. With video it is the oldest
// recorded length, or kNoTime before any is recorded. Popping moves on to the next unit, so
// CountEditUnit has to run for the current one first.
int64_t CBuffersManager::EditUnitDuration(bool pop) {
  if (videoFrameDuration < 0) return int64_t(framesPerEditUnit) * audioFrameDuration;
  if (editUnitDurations.empty()) return kNoTime;
  const int64_t d = editUnitDurations.front().first;
  if (pop) editUnitDurations.pop_front();
  return d;
}

int32_t CBuffersManager::PopSampleInfo(uint32_t id, uint8_t** data, int32_t* size, int64_t* start, int64_t* end,
                                       uint32_t* flag, uint32_t* kind) {
  CBuffer* b = FindBuffer(id, false);
  if (!b) return 0;
  b->PopFrontInfo(data, size, start, end, flag, kind);
  // Also 1 when the stream is known but empty; data is then null and size 0.
  return 1;
}

void CBuffersManager::ResetAll() {
  for (auto& [id, b] : all) b->Reset();
  readyBuffers.clear();
  cursor = readyBuffers.end();
}

void CBuffersManager::FlushAll() {
  for (auto& [id, b] : all) {
    // Flushing comes first so the parser can still deliver its last samples. Each buffer then
    // joins the ready ones without a test, which lets a short last edit unit out.
    b->Flush();
    readyBuffers.emplace(id, b.get());
  }
  cursor = readyBuffers.begin();
}

// The index follows ascending ids, not the order of registration; past the end the answer is 0.
uint32_t CBuffersManager::StreamIdByIndex(uint32_t index) const {
  for (auto& [id, b] : all)
    if (index-- == 0) return id;
  return 0;
}

// Includes an edit unit as soon as CountEditUnit has counted it, before its samples are popped.
int64_t CBuffersManager::DeliveredBytes(uint32_t id) const {
  CBuffer* b = FindBuffer(id, false);
  return b ? b->GetDeliveredBytes() : 0;
}

}  // namespace BUFFERS
}  // namespace QRT_COMMON
