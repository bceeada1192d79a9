// The input pin: takes samples of any type, writes them straight through (index off) or
// gathers, detects and parses them for the navigation index (index on).
#include <unistd.h>

#include "sink_filter.h"
#include "spl/ps_parsers.h"
#include "spl/ts_parsers.h"

namespace sink {

namespace {
using VESProcessor = SPL_VES::VESParserProcessor;
using PSProcessor = SPL_PS::PSProgramStreamProcessor;
using TSProcessor = SPL_TS::TSTransportStreamProcessor;
}  // namespace

CSinkInputPin::CSinkInputPin(CSinkFilter* filter, CBaseFilter* base, CCritSec* lock, CCritSec* receive_lock, HRESULT* phr)
    : CRenderedInputPin("Sink input pin", base, lock, phr, u"Input"), filter_(filter), receive_lock_(receive_lock) {
  ves_index_.SetType(0);
  ps_attach_.Index().SetType(1);
  ts_attach_.Index().SetType(2);
}

CSinkInputPin::~CSinkInputPin() { ReleaseProcessor(); }

sinkidx::CSinkIndex& CSinkInputPin::IndexOf(uint32_t type) {
  if (type == 1) return ps_attach_.Index();
  if (type == 2) return ts_attach_.Index();
  return ves_index_;
}

HRESULT CSinkInputPin::CheckMediaType(const CMediaType*) {
  if (filter_->IndexOn()) ves_index_.ClearCounts();
  return S_OK;
}

HRESULT CSinkInputPin::Active() {
  {
    CAutoLock lock(m_pLock);
    sink_settings& s = filter_->Settings();
    s.total_frames = s.file_frames = 0;
    s.file_time = s.total_time = 0;
    s.file_bytes = s.total_bytes = 0;
    filter_->file_start_time_ = 0;
    filter_->detection_done_ = false;
    filter_->index_suspended_ = false;
    filter_->next_number_ = 0;
    filter_->limit_reached_ = false;
    if (filter_->IndexOn()) SetupAnalysis(stream_type_);
  }
  return CRenderedInputPin::Active();
}

HRESULT CSinkInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
  CAutoLock lock(m_pLock);
  filter_->Settings().file_bytes = 0;
  filter_->file_start_time_ = start > 0 ? start : 0;
  return S_OK;
}

HRESULT CSinkInputPin::EndOfStream() {
  CAutoLock lock(receive_lock_);
  return CRenderedInputPin::EndOfStream();
}

void CSinkInputPin::SetIndexFile(int fd) {
  ves_index_.SetFile(fd);
  ps_attach_.Index().SetFile(fd);
  ts_attach_.Index().SetFile(fd);
}

void CSinkInputPin::ResetBuffers() {
  analysis_.Clear();
  write_.Clear();
  stream_position_ = 0;
  write_start_ = 0;
  skip_ = 0;
}

void CSinkInputPin::ReleaseProcessor() {
  ves_index_.Detach();
  ps_attach_.Detach();
  ts_attach_.Detach();
  processor_.reset();
}

void CSinkInputPin::SetupAnalysis(uint32_t type) {
  CAutoLock lock(m_pLock);
  if (parsing_) {
    // Asked from a write made while the parser runs: done once it has returned.
    deferred_setup_ = true;
    deferred_type_ = type;
    return;
  }
  if (!filter_->Stopped()) {
    // While streaming, bytes held for the index are written unindexed and the index rests
    // for the rest of the run; the new analysis starts with the next run's data.
    filter_->HoldBackOverflow(true);
  } else {
    filter_->ResetOutput();
  }
  stream_type_ = type;
  ReleaseProcessor();
  sinkidx::CSinkIndex& index = IndexOf(type);
  if (type == 0) {
    auto p = std::make_unique<VESProcessor>();
    p->Reset();
    ves_index_.CreateBuilder(&p->GetStream(), filter_);
    ves_index_.SetTag(0);
    processor_ = std::move(p);
  } else if (type == 1) {
    auto p = std::make_unique<PSProcessor>();
    p->Reset();
    ps_attach_.Setup(&p->GetStream(), 0, stream_id_, false, filter_);
    index.SetTag(stream_id_);
    processor_ = std::move(p);
  } else if (type == 2) {
    auto p = std::make_unique<TSProcessor>();
    p->Reset();
    SPL_TS::SetPacketSize(*p, 188);
    ts_attach_.Setup(&p->GetStream(), filter_->Settings().stream_pid, stream_id_, filter_);
    processor_ = std::move(p);
  }
  index.SetType(int(type));
  index.SetFile(filter_->index_fd_);
}

bool CSinkInputPin::Detect(uint32_t type) const {
  const uint8_t* d = analysis_.Data();
  const uint32_t n = uint32_t(analysis_.Size());
  SPL_VES::VESStreamDetector ves;
  if (!ves.Detect(d, n, 1)) return false;
  if (type == 0) return !SPL_PS::DetectPES::DetectProgramStream(d, n);
  if (type == 1) return SPL_PS::DetectPES::DetectProgramStream(d, n);
  if (type == 2) {
    SPL_TS::TSStreamDescriptor ts;
    if (!ts.Detect(d, n)) return false;
    if (auto* p = dynamic_cast<TSProcessor*>(processor_.get())) SPL_TS::SetPacketSize(*p, ts.GetPacketSize());
    return true;
  }
  return false;
}

void CSinkInputPin::ParseAnalysis() {
  if (!processor_) return;
  parsing_ = true;
  processor_->Process(stream_position_, analysis_.Data(), uint32_t(analysis_.Size()), 0, 0);
  parsing_ = false;
  Consume();
}

void CSinkInputPin::ParseRemainder() {
  if (!processor_) return;
  parsing_ = true;
  processor_->ProcessLast(stream_position_, analysis_.Data(), uint32_t(analysis_.Size()), 0, 0);
  processor_->End();
  parsing_ = false;
  Consume();
  analysis_.Clear();
}

void CSinkInputPin::Consume() {
  if (!processor_) return;
  const size_t n = std::min<size_t>(processor_->GetConsumed(), analysis_.Size());
  analysis_.RemoveFront(n);
  stream_position_ += int64_t(n);
  skip_ += processor_->GetLeftover();
  DropSkipped();
  if (deferred_setup_) {
    deferred_setup_ = false;
    SetupAnalysis(deferred_type_);
  }
}

void CSinkInputPin::DropSkipped() {
  const size_t n = std::min<size_t>(skip_, analysis_.Size());
  analysis_.RemoveFront(n);
  stream_position_ += int64_t(n);
  skip_ -= uint32_t(n);
}

HRESULT CSinkInputPin::WriteGop(int64_t from, int64_t to, int64_t time) {
  int64_t length = to - from;
  if (length <= 0) return S_OK;
  if (uint64_t(length) > write_.Size()) length = int64_t(write_.Size());
  filter_->piece_position_ = write_start_;
  const HRESULT hr = filter_->WriteData(write_.Data(), uint64_t(length), time);
  write_.RemoveFront(size_t(length));
  write_start_ += length;
  return hr;
}

void CSinkInputPin::AppendIndexEntries(int fd, bool new_file, int64_t base_position) {
  if (sinkidx::CSinkIndexBuilder* b = CurrentIndex().Builder()) b->AppendEntries(fd, new_file, base_position);
}

void CSinkInputPin::UpdateIndexHeader(bool flush) { CurrentIndex().WriteHeader(flush); }

HRESULT CSinkInputPin::Receive(IMediaSample* sample) {
  CAutoLock receive(receive_lock_);
  CAutoLock lock(m_pLock);
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  const long length = sample->GetActualDataLength();
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  REFERENCE_TIME start = 0, stop = 1;
  if (FAILED(sample->GetTime(&start, &stop))) {
    start = 0;
    stop = 1;
  }
  if (length <= 0 || !data) return S_OK;
  if (filter_->Settings().max_files != 0 && filter_->LimitReached()) return S_OK;
  if (filter_->SinkToNull() || !filter_->IndexOn()) return filter_->WriteData(data, uint64_t(length), start);
  if (!processor_) return S_FALSE;
  analysis_.Append(data, size_t(length));
  write_.Append(data, size_t(length));
  DropSkipped();
  if (!filter_->detection_done_) {
    if (analysis_.Size() <= kDetectAbove) return S_OK;
    if (Detect(filter_->Settings().stream_type)) {
      hr = filter_->OpenOutputFile(nullptr);
      filter_->WriteInitialIndexHeader(nullptr);
      filter_->detection_done_ = true;
      if (FAILED(hr)) return hr;
    } else {
      filter_->detection_done_ = true;
      return filter_->SuspendIndex(true);
    }
  }
  if (filter_->IndexOn()) {
    if (sinkidx::CSinkIndexBuilder* b = CurrentIndex().Builder()) b->ClearWriteFailure();
    ParseAnalysis();
    hr = S_OK;
    if (sinkidx::CSinkIndexBuilder* b = CurrentIndex().Builder()) hr = b->WriteFailure();
    if (SUCCEEDED(hr) && write_.Size() > kHeldBackLimit) hr = filter_->HoldBackOverflow(false);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace sink
