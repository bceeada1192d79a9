// The per-track delivery state and the dispatcher: the library's sample index walked over the
// ring's pending bytes, samples stamped, rewritten or preceded by their configuration and
// handed to their pins as views into the read buffers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "MP4Splitter.h"

namespace MP4Demux {

// ---- CStreamInfoBase ----
CStreamInfoBase::CStreamInfoBase(CMP4SplitterFilter* filter, uint32_t id, bool v)
    : trackId(id), video(v), filter_(filter) {}

// Sample numbers start at 1, so a stopSample of 0 means no stop; Cut tests for that before it
// compares. The prepared values and the rate are left alone, which lets ApplySeek call this first
// and then load them.
void CStreamInfoBase::Reset() {
  nextSample = 1;
  stopSample = 0;
  runningTime = 0;
  startOffset = 0;
  preroll.clear();
}

// Moves the staged seek values into the live fields that Cut and Times read. Reset has to come
// first, since it would wipe the values set below it.
void CStreamInfoBase::ApplySeek() {
  Reset();
  nextSample = preparedStartSample;
  stopSample = preparedStopSample;
  startOffset = preparedStartOffset;
  runningTime = double(preparedTimeOffset);
  preroll = preparedPreroll;
  rate = preparedRate;
  if (outputPin) outputPin->SetSegmentStart(preparedSegmentStart);
}

// The reader is addressed in byte offsets multiplied by kUnits, the same scale that Dispatch
// divides out again.
void CStreamInfoBase::RestartReader() {
  if (inputPin) inputPin->RestartAt(REFERENCE_TIME(preparedStartOffset) * kUnits);
}

// ---- CStreamInfoCollector ----
void CStreamInfoCollector::ResetAll() {
  for (auto& s : list_) s->Reset();
}

// The pointer stays owned by the list. Null means the track has no stream here, and Cut then steps
// over its samples.
CStreamInfoBase* CStreamInfoCollector::FindByTrack(uint32_t trackId) {
  for (auto& s : list_)
    if (s->trackId == trackId) return s.get();
  return nullptr;
}

void CStreamInfoCollector::PrepareRateAndSegment(float rate, REFERENCE_TIME segmentStart) {
  for (auto& s : list_) {
    s->preparedRate = rate;
    s->preparedSegmentStart = segmentStart;
  }
}

// The first failure ends the walk, so streams later in the list are not asked to seek.
HRESULT CStreamInfoCollector::SeekAll(const CSeekPosition& position) {
  for (auto& s : list_) {
    if (!s->outputPin || !s->outputPin->IsConnected()) continue;
    const HRESULT hr = s->Seek(position);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// One reader serves every track, so it restarts at the lowest start offset among the connected
// streams. On a tie the later stream wins: offsets 900, 400, 400 pick the third. ApplySeekAll uses
// the same comparison, and the two must agree or the index cursor and the incoming bytes would
// start at different places.
void CStreamInfoCollector::RestartFromEarliest() {
  CStreamInfoBase* first = nullptr;
  for (auto& s : list_) {
    if (!s->outputPin || !s->outputPin->IsConnected()) continue;
    if (!first || s->preparedStartOffset <= first->preparedStartOffset) first = s.get();
  }
  if (first) first->RestartReader();
}

void CStreamInfoCollector::ApplySeekAll(DmuxSampleIndex& index) {
  CStreamInfoBase* first = nullptr;
  for (auto& s : list_) {
    if (!s->outputPin || !s->outputPin->IsConnected()) continue;
    if (!first || s->preparedStartOffset <= first->preparedStartOffset) {
      first = s.get();
      // Runs again for each new minimum, so the last call is the one for the stream
      // RestartFromEarliest picks.
      index.SeekCursor(s->trackId, s->preparedStartSample);
    }
  }
  for (auto& s : list_)
    if (s->outputPin && s->outputPin->IsConnected()) s->ApplySeek();
}

// ---- CDataDispatcher ----
bool CDataDispatcher::IsSync(const DmuxRecord& e) {
  // A track without a sync-sample table has only sync samples.
  const DmuxStream* ts = filter_->Parser().FindByTrack(e.trackId);
  // keyOffset equal to offset marks a sample that is its own key sample. A track the parser does
  // not know also counts as sync.
  return !ts || !ts->syncTable || e.keyOffset == e.offset;
}

HRESULT CDataDispatcher::Dispatch(IMediaSample* sample, REFERENCE_TIME position, DMX::CSequentialAllocator* allocator) {
  LONG before = 0;
  // Must be read before AddBuffer. The pending data begins this many bytes ahead of the new
  // buffer: with 300 bytes left over and a buffer at byte 1000, Cut starts at file offset 700.
  allocator->GetValid(&before);
  HRESULT hr = allocator->AddBuffer(sample);
  if (FAILED(hr)) return hr;
  LONG pending = 0;
  BYTE* data = allocator->GetValid(&pending);
  const LONGLONG at = position / kUnits - before;
  if (at < 0) return E_UNEXPECTED;
  LONG consumed = 0;
  hr = Cut(uint64_t(at), data, pending, &consumed);
  // Runs even when Cut failed, so bytes already handled leave the ring; Cut's own error takes
  // precedence over this one.
  const HRESULT advance = allocator->Advance(consumed);
  if (SUCCEEDED(hr) && FAILED(advance)) hr = advance;
  return hr;
}

void CDataDispatcher::DropGathered() {
  gathered_.clear();
  gathered_.shrink_to_fit();
  gatheredFill_ = 0;
  gathering_ = false;
}

// Call once per sample and before runningTime is advanced: it uses up a preroll entry or updates
// the track's carried fraction.
void CDataDispatcher::Times(const DmuxRecord& e, CStreamInfoBase* s, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  const double d = e.duration * double(kUnits);
  if (!s->preroll.empty()) {
    *start = s->preroll.front().time;
    *stop = *start + SaturatingTicks(d);
    s->preroll.erase(s->preroll.begin());
  } else {
    *start = SaturatingTicks(e.compOffset * double(kUnits) + s->runningTime);
    const double whole = std::trunc(d);
    // A duration outside the 32-bit range gives 0 ticks here, and its whole amount then passes
    // through the fraction below instead.
    const uint32_t ticks = whole >= 0 && whole < 4294967296.0 ? uint32_t(whole) : 0;
    double& fraction = fractions_[e.trackId];
    // Carries the part of a tick lost by truncation. With durations of 333.4 ticks the carry grows
    // 0.4, 0.8, 1.2, so the third sample lasts 334 and 0.2 remains.
    fraction += d - double(ticks);
    const double h = std::trunc(fraction);
    *stop = *start + REFERENCE_TIME(ticks) + SaturatingTicks(h);
    fraction -= h;
  }
  // A zero or negative rate counts as 1. At rate 2, times 100 to 300 become 50 to 150.
  const double rate = s->rate > 0 ? double(s->rate) : 1.0;
  *start = SaturatingTicks(double(*start) / rate);
  *stop = SaturatingTicks(double(*stop) / rate);
}

HRESULT CDataDispatcher::Deliver(const DmuxRecord& e, CStreamInfoBase* s, BYTE* data) {
  REFERENCE_TIME start = 0, stop = 0;
  Times(e, s, &start, &stop);
  CSplitterOutputPin* pin = s->outputPin;
  const uint32_t vcodec = filter_->videoCodec;
  const bool annexB = filter_->annexBOut.load();
  const bool sync = IsSync(e);
  // The configuration goes out as a sample of its own, with the times of the sync sample it
  // precedes.
  if (s->video && annexB && (vcodec == FourCC("mp4 ") || vcodec == FourCC("h264")) && sync) {
    const DmuxStream* ts = filter_->Parser().FindByTrack(e.trackId);
    if (ts) {
      std::vector<uint8_t> config = ts->desc.config;
      if (vcodec == FourCC("h264")) config = DmuxAvcConfigToAnnexB(config);
      if (!config.empty()) pin->DeliverCopy(config.data(), LONG(config.size()), start, stop, s->rate);
    }
  }
  if (!s->video && pin->audioCodec == FourCC("aac ") && filter_->audioCodec == FourCC("aac ") && filter_->adtsOut.load()) {
    const DmuxStream* ts = filter_->Parser().FindByTrack(e.trackId);
    uint8_t header[7];
    if (ts && DmuxAdtsHeader(ts->desc.config, e.size, header)) pin->DeliverCopy(header, 7, start, stop, s->rate);
  }
  BYTE* out = data;
  LONG size = LONG(e.size);
  if (s->video && vcodec == FourCC("h264") && annexB) {
    const uint32_t L = s->lengthSize;
    // Start codes of three or four bytes fit exactly over the length fields, so the sample is
    // rewritten in place in the read buffer and keeps its size.
    if (L == 4 || L == 3) {
      if (!DmuxLengthFieldsToStartCodes(data, e.size, L)) return E_FAIL;
    } else {
      // Length fields of one or two bytes leave no room for a start code: a copy with
      // four-byte start codes.
      std::vector<BYTE> copy;
      // The copy is larger than the sample: with two-byte fields, a 100-byte unit takes 102 bytes
      // in the file and 104 here.
      if (!DmuxStartCodeCopy(data, e.size, L, &copy)) return E_FAIL;
      const HRESULT hr = pin->DeliverOwned(std::move(copy), start, stop, s->rate, sync);
      s->nextSample += 1;
      s->runningTime += e.duration * double(kUnits);
      return hr;
    }
  }
  const HRESULT hr = pin->Deliver(out, size, start, stop, s->rate, sync);
  s->nextSample += 1;
  s->runningTime += e.duration * double(kUnits);
  return hr;
}

// Collects one sample over several calls. S_FALSE means more data is needed, S_OK that the sample
// was delivered. For a sample of 500 bytes at 1000, pending data of 250 bytes from 900 gives skip
// 100, take 150, consumed 250; the next call, from 1150, takes the other 350.
HRESULT CDataDispatcher::Gather(const DmuxRecord& e, CStreamInfoBase* s, uint64_t offset, BYTE* data, LONG length,
                                LONG* consumed) {
  // Bytes of the sample that lie in the pending data from `offset` on.
  if (!gathering_) {
    try {
      gathered_.assign(e.size, 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    gatheredFill_ = 0;
    gathering_ = true;
  }
  const uint64_t sampleAt = e.offset + gatheredFill_;
  // The next byte needed lies before the pending data, so the sample can no longer be completed.
  if (sampleAt < offset) return E_UNEXPECTED;
  const uint64_t skip = sampleAt - offset;
  if (skip >= uint64_t(length)) {
    *consumed = length;
    return S_FALSE;
  }
  const size_t take = size_t(std::min<uint64_t>(uint64_t(length) - skip, e.size - gatheredFill_));
  std::memcpy(gathered_.data() + gatheredFill_, data + skip, take);
  gatheredFill_ += take;
  *consumed = LONG(skip + take);
  if (gatheredFill_ < e.size) return S_FALSE;
  REFERENCE_TIME start = 0, stop = 0;
  Times(e, s, &start, &stop);
  std::vector<BYTE> bytes;
  // The gathering state is cleared before the conversion below, so an error there does not leave a
  // finished sample marked as still gathering.
  bytes.swap(gathered_);
  gathering_ = false;
  gatheredFill_ = 0;
  const bool sync = IsSync(e);
  if (s->video && filter_->videoCodec == FourCC("h264") && filter_->annexBOut.load()) {
    if (s->lengthSize >= 3) {
      if (!DmuxLengthFieldsToStartCodes(bytes.data(), e.size, s->lengthSize)) return E_FAIL;
    } else {
      std::vector<BYTE> copy;
      if (!DmuxStartCodeCopy(bytes.data(), e.size, s->lengthSize, &copy)) return E_FAIL;
      bytes.swap(copy);
    }
  }
  const HRESULT hr = s->outputPin->DeliverOwned(std::move(bytes), start, stop, s->rate, sync);
  s->nextSample += 1;
  s->runningTime += e.duration * double(kUnits);
  // Other success codes become S_OK, because Cut reads S_FALSE as a sample still incomplete.
  return FAILED(hr) ? hr : S_OK;
}

// Here offset is the file position of data[0], and consumed is how many leading bytes the ring may
// release. Whatever is not consumed is seen again, at the front, on the next call.
HRESULT CDataDispatcher::Cut(uint64_t offset, BYTE* data, LONG length, LONG* consumed) {
  *consumed = 0;
  DmuxSampleIndex& index = filter_->Parser().Index();
  DmuxRecord* current = index.Current();
  if (!current) {
    *consumed = length;
    return S_OK;
  }
  const uint64_t end = offset + uint64_t(length);
  // A sample that cannot lie in the ring with the pending bytes before it is gathered whole.
  const uint64_t ringBytes = uint64_t(kRingBuffers - 2) * kRingBufferSize;
  uint64_t position = offset;
  HRESULT last = S_OK;
  for (;;) {
    CStreamInfoBase* stream = filter_->Streams().FindByTrack(current->trackId);
    const bool wanted = stream && stream->outputPin && stream->outputPin->IsConnected();
    if (gathering_) {
      // The pin was disconnected part way through a sample, so the partial copy is dropped and the
      // cursor moves on.
      if (!wanted) {
        DropGathered();
      } else {
        LONG used = 0;
        const LONG from = LONG(position - offset);
        const HRESULT hr = Gather(*current, stream, position, data + from, length - from, &used);
        if (FAILED(hr)) return hr;
        *consumed = from + used;
        position += uint64_t(used);
        if (hr == S_FALSE) return S_OK;
        last = hr;
      }
      current = index.Next();
      if (!current) return last;
      continue;
    }
    if (current->offset + current->size > end) {
      if (current->offset >= end || current->offset < position) {
        // Nothing of the sample is here yet (the pending bytes are a gap), or it began before
        // the pending bytes and is passed over.
        *consumed = length;
        return S_OK;
      }
      // Counted from the start of the pending data, not of the sample, as the bytes in front take
      // up ring space too. With data from 1000, a sample of 5000 bytes at 1200 needs 5200.
      const uint64_t need = uint64_t(current->size) + (current->offset - offset);
      if (need <= ringBytes) break;  // the sample waits for more data
      // Too large for the ring and not to be delivered: its bytes are released as they arrive, and
      // later calls pass over it by the test above.
      if (!wanted || current->offset < stream->startOffset) {
        *consumed = length;
        return S_OK;
      }
      if (stream->stopSample && current->sampleNumber == stream->stopSample) {
        filter_->Input()->StopReading();
        return S_OK;
      }
      position = current->offset;
      *consumed = LONG(position - offset);
      LONG used = 0;
      const HRESULT hr = Gather(*current, stream, position, data + *consumed, length - *consumed, &used);
      if (FAILED(hr)) return hr;
      *consumed += used;
      return S_OK;
    }
    uint64_t gap = 0;
    if (index.DistanceToNextSample(position, &gap) != 0) {
      *consumed = length;
      return S_OK;
    }
    // The stop sample itself is not delivered: with stopSample 31, sample 30 is the last. The
    // cursor stays on it.
    if (stream && stream->stopSample && current->sampleNumber == stream->stopSample) {
      filter_->Input()->StopReading();
      return S_OK;
    }
    position += gap;
    *consumed = LONG(position - offset);
    // A sample that began before this position has lost its first bytes and is stepped over.
    if (current->offset >= position) {
      // Reading starts at the earliest stream, so others meet samples from before their own start.
      // With a restart at 400 and a startOffset of 900, a sample at 600 is skipped.
      if (wanted && position >= stream->startOffset)
        last = Deliver(*current, stream, data + (current->offset - offset));
      position = current->offset + current->size;
      *consumed = LONG(position - offset);
      if (FAILED(last)) return last;
    }
    current = index.Next();
    if (!current) return last;
  }
  return S_OK;
}

}  // namespace MP4Demux
