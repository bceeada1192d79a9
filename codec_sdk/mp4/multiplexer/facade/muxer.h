// The multiplexer facade: the multiplexer interface over one engine, with the engine
// settings, the statistic, the output queue and the lock that serialises the sample flow.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "engine.h"

namespace QRT_MUXER {

// The multiplexer interface, in its slot order. Codes are negative on failure.
class IMuxer {
 public:
  virtual int32_t init() = 0;
  virtual int32_t reset() = 0;
  virtual int32_t release() = 0;
  // Its place among the declarations matters: a virtual destructor has its own place in the
  // virtual table, so moving it would shift the slots around it.
  virtual ~IMuxer() = default;
  virtual int32_t load_settings_text(uint32_t, uint32_t, uint32_t) = 0;
  virtual int32_t set_settings(const mp4mux_engine_settings* settings) = 0;
  virtual int32_t get_settings(mp4mux_engine_settings* settings) = 0;
  virtual int32_t get_state() = 0;
  virtual int32_t set_input_streams_count(uint32_t count) = 0;
  virtual int32_t add_sample(uint32_t* stream_record, const mux_sample* sample) = 0;
  // Answers kOutputReady or kOutputEmpty. To drain the output, repeat while ready:
  // get_output_sample_info() for the size, then get_output_sample() with a buffer that large.
  virtual int32_t output_ready() = 0;
  virtual int32_t get_output_sample_info(mux_output_sample_info* info) = 0;
  virtual int32_t get_output_sample(mux_output_sample_info* info) = 0;
  virtual int32_t end_of_stream(uint32_t stream_id) = 0;
  virtual int32_t get_statistic(mux_statistic* out) = 0;
  virtual int32_t dump_tracks(const char* file_name) = 0;
  virtual int32_t remove_stream(uint32_t stream_id) = 0;
  virtual int32_t add_stream(mux_stream_info* info) = 0;
  virtual int32_t write_header() = 0;
  virtual int32_t set_video_info(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5) = 0;
  virtual const uint32_t* get_video_info(uint32_t* out) = 0;
  virtual int32_t get_input_streams_count(uint32_t* out) = 0;
  virtual void add_time_entry(const uint8_t* record) = 0;
};

}  // namespace QRT_MUXER

namespace mp4mux {

using ErrorPrinter = void (*)(const char* format, ...);

// Callers see the IMuxer side, the engine the MP4EngineHost side. The engine is given this
// object's address in init(), so the object must stay where it is while the engine lives. Until
// init() succeeds, the stream and sample calls answer kNoParser.
class CMP4Muxer final : public QRT_MUXER::IMuxer, public MP4EngineHost {
 public:
  CMP4Muxer();
  ~CMP4Muxer() override;

  int32_t init() override;
  int32_t reset() override;
  int32_t release() override;
  // Ignores its arguments and reports success; settings arrive through set_settings().
  int32_t load_settings_text(uint32_t, uint32_t, uint32_t) override { return 0; }
  int32_t set_settings(const mp4mux_engine_settings* settings) override;
  int32_t get_settings(mp4mux_engine_settings* settings) override;
  int32_t get_state() override;
  int32_t set_input_streams_count(uint32_t count) override;
  int32_t add_sample(uint32_t* stream_record, const mux_sample* sample) override;
  int32_t output_ready() override;
  int32_t get_output_sample_info(mux_output_sample_info* info) override;
  int32_t get_output_sample(mux_output_sample_info* info) override;
  int32_t end_of_stream(uint32_t stream_id) override;
  int32_t get_statistic(mux_statistic* out) override;
  int32_t dump_tracks(const char* file_name) override;
  int32_t remove_stream(uint32_t stream_id) override;
  int32_t add_stream(mux_stream_info* info) override;
  int32_t write_header() override;
  int32_t set_video_info(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5) override;
  const uint32_t* get_video_info(uint32_t* out) override;
  int32_t get_input_streams_count(uint32_t* out) override;
  void add_time_entry(const uint8_t* record) override;

  // MP4EngineHost
  int32_t State() const override { return state_; }
  // Writes the same field that the facade moves in init(), add_sample() and the output calls, so
  // either side can change the state. Unlike get_state(), it takes no lock.
  void SetState(int32_t state) override { state_ = state; }
  // Hands out the record itself, not a copy, so changes made through it show in get_statistic()
  // until init() or reset() clears them.
  mux_statistic& Statistic() override { return statistic_; }
  const mp4mux_engine_settings& Settings() const override { return settings_; }
  int QueueOutput(std::unique_ptr<mux_output_sample> sample) override;
  void PrintError(const char* format, ...) override;

  // Until a printer is set, PrintError() drops its messages; set it before init() to see those of
  // the set-up.
  void SetErrorPrinter(ErrorPrinter err) { err_ = err; }
  // Borrowed pointer, null without an engine. init(), release() and the destructor destroy the
  // engine, so do not keep it across them.
  CMP4MuxerEngine* Engine() { return engine_.get(); }

 private:
  // One frame's span in 27 MHz units; stop is start plus one frame duration.
  struct TimeEntry {
    uint64_t start, stop;
  };
  // Held by get_state(), the sample and output calls, end_of_stream() and write_header(). The
  // settings, statistic and stream registration calls do not take it, so their caller must keep
  // them in order.
  CRITICAL_SECTION lock_;
  // Goes from kStateNew to kStateInit in init(), to kStateRunning at the first add_sample(), and
  // to kStateFinished once the queue is empty and the engine is finished or gone.
  int32_t state_ = kStateNew;
  mp4mux_engine_settings settings_{};
  mux_statistic statistic_{};
  // Null before init(), after release() and after a failed set-up.
  std::unique_ptr<CMP4MuxerEngine> engine_;
  // Owns the waiting samples in output order: QueueOutput() adds at the back, get_output_sample()
  // takes from the front.
  std::list<std::unique_ptr<mux_output_sample>> queue_;
  // Zero until set_video_info(), which makes add_time_entry() use duration entry 0.
  uint32_t videoInfo_[6] = {};
  std::list<TimeEntry> timeEntries_;
  uint32_t inputCount_ = 0;
  ErrorPrinter err_ = nullptr;
};

}  // namespace mp4mux
