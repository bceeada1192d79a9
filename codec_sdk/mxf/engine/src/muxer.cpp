// The muxer object: settings, state, statistics and the output queue around the engine.
#include <cstdio>
#include <cstring>
#include <new>

#include "mxf/engine/engine.h"
#include "settings_text.h"

namespace QRT_MXF_MUXER {

using namespace QRT_MUXER;

// Wraps the engine with what a caller deals with: settings, state, statistics and a queue of
// finished output samples. Init builds the engine and hands it this object; samples go in through
// add_sample, queue_output_sample appends results, and get_output_sample takes them off the front.
// The state turns to finished once the queue is empty and the engine reports it is done. The mutex
// is recursive, so the thread that holds it can enter another locking method.
CMuxer::CMuxer() = default;
// The engine holds a pointer to this object, so it goes first, while the queue and statistics
// still exist.
CMuxer::~CMuxer() { engine_.reset(); }

int CMuxer::init() {
  std::lock_guard<std::recursive_mutex> lock(section_);
  statistic_ = muxer_statistic{};
  engine_.reset(new (std::nothrow) CMuxerEngine(this));
  if (!engine_) return QRT_MXF::kMxfNoMemory;
  const int r = engine_->setup();
  if (r < 0) return r;
  // The state moves on only after setup has succeeded; on failure the caller gets the engine's
  // code.
  state_ = kStateInitialised;
  return 0;
}

int CMuxer::reset() {
  std::lock_guard<std::recursive_mutex> lock(section_);
  statistic_ = muxer_statistic{};
  if (engine_) engine_->reset();
  return 0;
}

int CMuxer::close() {
  std::lock_guard<std::recursive_mutex> lock(section_);
  engine_.reset();
  return 0;
}

int CMuxer::read_settings_file(const char* name, muxer_settings* settings, muxer_file_names* names) {
  if (!settings || !names) return -30;
  // FileNumber has 16 bits but the table's integers are 32-bit, so a local stands in. It starts
  // from the current value, so text without that key leaves FileNumber as it was.
  int32_t file_number = settings->FileNumber;
  const settings_key table[] = {
      {"SrcFileName", names->SrcFileName, SETTINGS_LIST, 50},
      {"DestFileName", names->DestFileName, SETTINGS_LIST, 50},
      {"StatFileName", names->StatFileName, SETTINGS_TEXT, 1},
      {"SamplesTableFileName", names->SamplesTableFileName, SETTINGS_TEXT, 1},
      {"Profile", &settings->Profile, SETTINGS_INT, 1},
      {"LiveMode", &settings->LiveMode, SETTINGS_INT, 1},
      {"FileNumber", &file_number, SETTINGS_INT, 1},
      {nullptr, nullptr, 0, 0},
  };
  const int r = read_settings_text(name, table);
  // Narrowing keeps the low 16 bits: 65537 is stored as 1.
  settings->FileNumber = uint16_t(file_number);
  return r < 0 ? -28 : 0;
}

int CMuxer::set_settings(const muxer_settings* s) {
  if (!s) return -30;
  std::lock_guard<std::recursive_mutex> lock(section_);
  settings_ = *s;
  return 0;
}

int CMuxer::get_settings(muxer_settings* s) {
  if (!s) return -30;
  std::lock_guard<std::recursive_mutex> lock(section_);
  *s = settings_;
  return 0;
}

int CMuxer::get_state() {
  std::lock_guard<std::recursive_mutex> lock(section_);
  return state_;
}

int CMuxer::set_input_streams_count(uint32_t count) {
  if (engine_) engine_->set_expected(count);
  return 0;
}

int CMuxer::add_input_stream(uint32_t stream_id, uint32_t output_index) {
  if (!engine_) return -30;
  if (output_index >= 50) return -30;  // the statistics hold 50 outputs
  return engine_->register_stream(stream_id, output_index);
}

int CMuxer::add_sample(uint32_t* stream_id, const mux_sample* sample) {
  std::lock_guard<std::recursive_mutex> lock(section_);
  if (!engine_) return -30;
  if (state_ != kStateFull) state_ = kStateRunning;
  const int r = engine_->sample_intake(stream_id, sample);
  // Positive results become 0, because feed_file_input takes any nonzero code as a failure.
  return r < 0 ? r : 0;
}

int CMuxer::get_output_state() {
  std::lock_guard<std::recursive_mutex> lock(section_);
  return queue_.empty() ? kOutputNone : kOutputWaiting;
}

// Only looks at the front sample, so a caller can learn the size and allocate before
// get_output_sample removes it.
int CMuxer::get_output_sample_info(output_sample_record* r) {
  std::lock_guard<std::recursive_mutex> lock(section_);
  if (!r) return -30;
  if (queue_.empty()) return kOutputNone;
  const auto& s = *queue_.front();
  r->size = s.size;
  r->position = s.position;
  r->output_index = s.output_index;
  return 0;
}

int CMuxer::get_output_sample(output_sample_record* r) {
  std::lock_guard<std::recursive_mutex> lock(section_);
  if (!r) return -30;
  if (queue_.empty()) return kOutputNone;
  // Ownership leaves the queue here, so the sample is freed on return. A null data pointer skips
  // the copy but still uses up the sample.
  std::unique_ptr<QRT_MXF::output_sample> s = std::move(queue_.front());
  queue_.pop_front();
  if (r->data && s->size) std::memcpy(r->data, s->data, s->size);
  r->size = s->size;
  r->position = s->position;
  r->output_index = s->output_index;
  if (engine_) engine_->output_taken(s->size);
  if (queue_.empty() && engine_ && engine_->finished()) state_ = kStateFinished;
  return 0;
}

int CMuxer::end_of_stream(uint32_t stream_id) {
  std::lock_guard<std::recursive_mutex> lock(section_);
  if (!engine_) return -30;
  const int r = engine_->end_of_stream(stream_id, 1);
  // Covers a queue that is already empty; otherwise get_output_sample changes the state when it
  // takes the last sample.
  if (queue_.empty() && engine_->finished()) state_ = kStateFinished;
  return r;
}

int CMuxer::get_statistic(muxer_statistic* s) {
  if (!s) return -30;
  *s = statistic_;
  return 0;
}

int CMuxer::create_output_file(const char* name) {
  if (!name) return -28;
  FILE* f = std::fopen(name, "wb");
  if (!f) return -28;
  std::fclose(f);
  return 0;
}

int CMuxer::queue_output_sample(std::unique_ptr<QRT_MXF::output_sample> sample) {
  std::lock_guard<std::recursive_mutex> lock(section_);
  if (!sample) return -30;
  // A negative position means append. Patches overwrite bytes already counted, so 1000 appended
  // bytes and a 16-byte patch count as 1000.
  if (sample->position < 0 && sample->output_index < 50) {
    statistic_.bytes[sample->output_index] += sample->size;
    statistic_.bytes_copy[sample->output_index] += sample->size;
  }
  // Times are scaled by 1e-7 to seconds: a difference of 400000 adds 0.04.
  if (sample->timed) statistic_.duration += float(double(sample->end - sample->start) * 1e-7);
  queue_.push_back(std::move(sample));
  return 0;
}

// A running total of appended bytes since the statistics were last cleared; taking samples off the
// queue does not lower it.
uint64_t CMuxer::queued_bytes(uint32_t output_index) const {
  return output_index < 50 ? statistic_.bytes[output_index] : 0;
}

const char* CMuxer::message() const { return engine_ ? engine_->message().c_str() : ""; }

}  // namespace QRT_MXF_MUXER
