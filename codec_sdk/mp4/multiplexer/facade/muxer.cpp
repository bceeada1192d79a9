// The multiplexer facade. Memory the engine cannot get ends its call with -29: no exception
// leaves a slot.
#include "muxer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace mp4mux {

namespace {

// Frame durations in 27 MHz units by MPEG frame-rate code.
constexpr uint64_t kFrameDurations27[9] = {1126126, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};

// Passes the callable's result through unchanged and turns only std::bad_alloc into kNoMemory; an
// exception of another type would pass on to the caller.
template <class F>
int32_t Guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

}  // namespace

CMP4Muxer::CMP4Muxer() { cs_init(&lock_); }

// The engine goes first because it was built with a pointer to this object as its host, so the
// queue, settings and statistic must still exist while it is torn down. The lock is deleted last.
CMP4Muxer::~CMP4Muxer() {
  engine_.reset();
  queue_.clear();
  timeEntries_.clear();
  cs_delete(&lock_);
}

int32_t CMP4Muxer::init() {
  return Guarded([&] {
    std::memset(&statistic_, 0, sizeof(mux_statistic));
    // The nothrow form covers the engine object itself, which the null test below picks up; a
    // bad_alloc thrown inside its constructor is caught by Guarded.
    engine_.reset(new (std::nothrow) CMP4MuxerEngine(this));
    if (!engine_) return kNoMemory;
    // A failed set-up is reported (the interface prints it as M404).
    const int r = engine_->Setup();
    // Only a negative result counts as failure. Dropping the engine makes later calls such as
    // add_sample() answer kNoParser instead of reaching a half-prepared engine.
    if (r < 0) {
      engine_.reset();
      return r;
    }
    state_ = kStateInit;
    return 0;
  });
}

// Keeps the engine, the settings and the samples already queued; without an engine only the
// statistic is cleared.
int32_t CMP4Muxer::reset() {
  std::memset(&statistic_, 0, sizeof(mux_statistic));
  if (engine_) engine_->ResetFile();
  return 0;
}

// Queued samples outlive the engine and can still be fetched, since get_output_sample() works
// without one; taking the last of them then sets kStateFinished.
int32_t CMP4Muxer::release() {
  engine_.reset();
  return 0;
}

int32_t CMP4Muxer::set_settings(const mp4mux_engine_settings* settings) {
  if (!settings) return kBadArgument;
  std::memcpy(&settings_, settings, sizeof settings_);
  return 0;
}

int32_t CMP4Muxer::get_settings(mp4mux_engine_settings* settings) {
  if (!settings) return kBadArgument;
  std::memcpy(settings, &settings_, sizeof settings_);
  return 0;
}

int32_t CMP4Muxer::get_state() {
  ScopedSection lock(&lock_);
  return state_;
}

// The engine learns the count only if it already exists. init() does not hand on a count stored
// earlier, so call this after it.
int32_t CMP4Muxer::set_input_streams_count(uint32_t count) {
  inputCount_ = count;
  if (engine_) engine_->SetInputCount(count);
  return 0;
}

int32_t CMP4Muxer::add_sample(uint32_t* stream_record, const mux_sample* sample) {
  ScopedSection lock(&lock_);
  if (!engine_ || !stream_record) return kNoParser;
  // The state moves on before the engine sees the sample, so even a refused first sample leaves
  // kStateRunning.
  if (state_ == kStateInit) state_ = kStateRunning;
  return Guarded([&] { return engine_->AddSample(stream_record, sample); });
}

int32_t CMP4Muxer::output_ready() {
  ScopedSection lock(&lock_);
  if (!queue_.empty()) return kOutputReady;
  // Polling can change the state: an empty queue is the end only when the engine has finished or
  // is gone. Otherwise more output may follow and the state stays.
  if (!engine_ || engine_->Finished()) state_ = kStateFinished;
  return kOutputEmpty;
}

int32_t CMP4Muxer::get_output_sample_info(mux_output_sample_info* info) {
  if (!info) return kBadArgument;
  ScopedSection lock(&lock_);
  if (queue_.empty()) return kBadState;
  info->size = queue_.front()->size;
  info->position = queue_.front()->position;
  return 0;
}

int32_t CMP4Muxer::get_output_sample(mux_output_sample_info* info) {
  if (!info) return kBadArgument;
  ScopedSection lock(&lock_);
  // A buffer is needed only for a sample that has bytes, and a refused call leaves the sample at
  // the front for another try. info->size is not read as a capacity, so the buffer must hold the
  // size get_output_sample_info() reported.
  if (queue_.empty() || (queue_.front()->size && !info->buffer)) return kBadState;
  // Ownership moves out before pop_front(), which keeps the bytes alive for the copy below.
  std::unique_ptr<mux_output_sample> s = std::move(queue_.front());
  queue_.pop_front();
  if (s->size) std::memcpy(info->buffer, s->data.get(), s->size);
  info->size = s->size;
  info->position = s->position;
  if (engine_) engine_->BytesLeft(s->size);
  // Taking the last sample of a finished engine ends the state here, without waiting for another
  // output_ready() call.
  if (queue_.empty() && (!engine_ || engine_->Finished())) state_ = kStateFinished;
  return 0;
}

int32_t CMP4Muxer::end_of_stream(uint32_t stream_id) {
  ScopedSection lock(&lock_);
  if (!engine_) return kNoParser;
  return Guarded([&] { return engine_->EndOfStream(stream_id); });
}

int32_t CMP4Muxer::get_statistic(mux_statistic* out) {
  if (!out) return kBadArgument;
  std::memcpy(out, &statistic_, sizeof(mux_statistic));
  return 0;
}

// An existing file is truncated, and without an engine the result is an empty file and still 0.
int32_t CMP4Muxer::dump_tracks(const char* file_name) {
  if (!file_name) return kBadArgument;
  FILE* f = std::fopen(file_name, "wb");
  if (!f) return kBadState;
  if (engine_) engine_->Dump(f);
  std::fclose(f);
  return 0;
}

int32_t CMP4Muxer::remove_stream(uint32_t stream_id) {
  if (!engine_) return kNoParser;
  return Guarded([&] { return engine_->RemoveStream(stream_id); });
}

int32_t CMP4Muxer::add_stream(mux_stream_info* info) {
  if (!info) return kBadArgument;
  if (!engine_) return kNoParser;
  return Guarded([&] { return engine_->AddStream(info); });
}

int32_t CMP4Muxer::write_header() {
  if (!engine_) return kNoParser;
  ScopedSection lock(&lock_);
  return Guarded([&] { return engine_->WriteHeader(); });
}

// Answers 1 on success, not 0 as most slots do. The second word is the frame-rate code that
// add_time_entry() reads, so set it before adding entries.
int32_t CMP4Muxer::set_video_info(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5) {
  const uint32_t words[6] = {w0, w1, w2, w3, w4, w5};
  std::memcpy(videoInfo_, words, sizeof words);
  return 1;
}

const uint32_t* CMP4Muxer::get_video_info(uint32_t* out) {
  if (out) std::memcpy(out, videoInfo_, sizeof videoInfo_);
  return out;
}

int32_t CMP4Muxer::get_input_streams_count(uint32_t* out) {
  if (out) *out = inputCount_;
  return 0;
}

// The record must hold at least 32 bytes, with the start time at byte 24; memcpy reads it at any
// alignment. With code 3 a start of 2700000 gives a stop of 2700000 + 1080000 = 3780000. Codes
// above 8 use entry 0. An entry that finds no memory is dropped, as there is no result to report
// it with.
void CMP4Muxer::add_time_entry(const uint8_t* record) {
  if (!record) return;
  uint64_t start = 0;
  std::memcpy(&start, record + 24, sizeof start);
  const uint32_t code = videoInfo_[1] < 9 ? videoInfo_[1] : 0;
  try {
    timeEntries_.push_back({start, start + kFrameDurations27[code]});
  } catch (const std::bad_alloc&) {
  }
}

// Takes no lock itself; add_sample(), end_of_stream() and write_header() already hold it while the
// engine runs.
int CMP4Muxer::QueueOutput(std::unique_ptr<mux_output_sample> sample) {
  if (!sample) return kNoMemory;
  // Size, position and duration are read now because the pointer is null after the move into the
  // queue.
  const uint32_t size = sample->size;
  const uint64_t position = sample->position;
  // The difference counts in ten-millionths of a second: 400000 gives 0.04.
  const double seconds =
      sample->timesPresent && sample->times ? double(sample->times[1] - sample->times[0]) * 0.0000001 : 0.0;
  // Queued before anything is counted, so a bad_alloc here leaves the statistic unchanged.
  queue_.push_back(std::move(sample));
  // Only appended samples count. After 100 bytes at position 0 and 8 bytes at position 40, the sum
  // is 100.
  if (!position) {
    statistic_.bytes_appended += size;
    statistic_.bytes_appended2 += size;
  }
  statistic_.timed_output += float(seconds);
  return 0;
}

void CMP4Muxer::PrintError(const char* format, ...) {
  if (!err_) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished line goes through "%s" so that a percent sign in it is not read as a format
  // again. Text beyond 511 characters is cut.
  err_("%s", line);
}

}  // namespace mp4mux
