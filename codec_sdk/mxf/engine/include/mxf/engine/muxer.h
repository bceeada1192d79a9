// The multiplexer as an object: the abstract muxer interface (settings in, streams registered,
// samples in, output samples out, end of stream, statistics) and the MXF muxer behind it, which
// owns the engine, the settings, the statistics and the queue of finished output samples.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "mxf/writer/mxf_file.h"

namespace QRT_MUXER {

#pragma pack(push, 1)
// The muxer's settings record.
struct muxer_settings {
  int32_t LiveMode;
  int32_t reserved0[3];
  int32_t Profile;  // 0 XDCAM HD, 1 XDCAM DV, 2 XDCAM IMX, 3 P2 DVCPRO, 4 P2 AVC-Intra
  uint16_t FileNumber;
  char clip_name[7];           // up to 6 characters and a NUL; empty: derive one
  uint8_t material_umid[32];   // first byte 0: generate one
  uint8_t reserved1[3];
  int32_t start_timecode;      // frames
  int32_t picture_filler_length;
  uint32_t sound_filler_length_lo, sound_filler_length_hi;
};
#pragma pack(pop)
static_assert(sizeof(muxer_settings) == 80, "muxer_settings is 80 bytes");

constexpr int kNameSize = 1024;
// Names read by read_settings_file; this library opens none of them.
struct muxer_file_names {
  char SrcFileName[50][kNameSize];
  char DestFileName[50][kNameSize];
  char StatFileName[kNameSize];
  char SamplesTableFileName[kNameSize];
};

struct mux_timing {
  int64_t start, stop;  // 100-ns units
};

struct mux_sample {
  const uint8_t* data;
  uint32_t size;
  const mux_timing* timing;
  int32_t timed;
};

// What get_output_sample_info fills; get_output_sample copies the bytes into `data`.
struct output_sample_record {
  uint32_t size;
  uint8_t* data;
  int64_t position;
  uint32_t output_index;
};

struct muxer_statistic {
  float duration;  // seconds
  uint64_t bytes[50];
  uint64_t bytes_copy[50];
  uint8_t streams, pictures, sounds;
};

// Results.
constexpr int kStateFinished = 0, kStateInitialised = 1, kStateRunning = 2, kStateConstructed = 3, kStateFull = 4;
constexpr int kOutputWaiting = 20, kOutputNone = 21;
constexpr uint64_t kHeldLimit = 52428800;

class IMuxer {
 public:
  virtual int init() = 0;
  virtual int reset() = 0;
  virtual int close() = 0;
  virtual int read_settings_file(const char* name, muxer_settings* settings, muxer_file_names* names) = 0;
  virtual int set_settings(const muxer_settings* s) = 0;
  virtual int get_settings(muxer_settings* s) = 0;
  virtual int get_state() = 0;
  virtual int set_input_streams_count(uint32_t count) = 0;
  virtual int add_input_stream(uint32_t stream_id, uint32_t output_index) = 0;
  virtual int add_sample(uint32_t* stream_id, const mux_sample* sample) = 0;
  virtual int get_output_state() = 0;
  virtual int get_output_sample_info(output_sample_record* r) = 0;
  virtual int get_output_sample(output_sample_record* r) = 0;
  virtual int end_of_stream(uint32_t stream_id) = 0;
  virtual int get_statistic(muxer_statistic* s) = 0;
  virtual int create_output_file(const char* name) = 0;

 protected:
  ~IMuxer() = default;
};

}  // namespace QRT_MUXER

namespace QRT_MXF_MUXER {

class CMuxerEngine;

class CMuxer : public QRT_MUXER::IMuxer, public QRT_MXF::IOutputQueue {
 public:
  CMuxer();
  virtual ~CMuxer();

  int init() override;
  int reset() override;
  int close() override;
  int read_settings_file(const char* name, QRT_MUXER::muxer_settings* settings,
                         QRT_MUXER::muxer_file_names* names) override;
  int set_settings(const QRT_MUXER::muxer_settings* s) override;
  int get_settings(QRT_MUXER::muxer_settings* s) override;
  int get_state() override;
  int set_input_streams_count(uint32_t count) override;
  int add_input_stream(uint32_t stream_id, uint32_t output_index) override;
  int add_sample(uint32_t* stream_id, const QRT_MUXER::mux_sample* sample) override;
  int get_output_state() override;
  int get_output_sample_info(QRT_MUXER::output_sample_record* r) override;
  int get_output_sample(QRT_MUXER::output_sample_record* r) override;
  int end_of_stream(uint32_t stream_id) override;
  int get_statistic(QRT_MUXER::muxer_statistic* s) override;
  int create_output_file(const char* name) override;

  // The output queue the files write into.
  int queue_output_sample(std::unique_ptr<QRT_MXF::output_sample> sample) override;
  uint64_t queued_bytes(uint32_t output_index) const override;

  // The object's re-entrant section; the C layer holds it around a stream-mode feeding step.
  std::recursive_mutex& section() { return section_; }
  // Engine side: state word and statistics.
  void set_state(int s) { state_ = s; }
  QRT_MUXER::muxer_statistic& statistic() { return statistic_; }
  // The engine's last message for a refused stream (empty when none).
  const char* message() const;

 private:
  std::recursive_mutex section_;
  int state_ = QRT_MUXER::kStateConstructed;
  std::unique_ptr<CMuxerEngine> engine_;
  QRT_MUXER::muxer_settings settings_{};
  QRT_MUXER::muxer_statistic statistic_{};
  std::list<std::unique_ptr<QRT_MXF::output_sample>> queue_;
};

}  // namespace QRT_MXF_MUXER
