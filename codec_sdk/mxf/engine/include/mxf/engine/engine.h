// The muxer engine: registers streams against outputs (one MXF file per output), recognises
// each stream from its first block, describes its tracks to every file, buffers access units
// and writes them: XDCAM HD as interleaved edit units of one OP1a file, P2 as clip-wrapped
// essence appended to each stream's own file. At the end it flushes and finishes every file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mxf/buffers/buffers.h"
#include "mxf/engine/muxer.h"

namespace QRT_MXF_MUXER {

class CMuxerEngine {
 public:
  explicit CMuxerEngine(CMuxer* owner);
  ~CMuxerEngine();

  int setup();
  int register_stream(uint32_t stream_id, uint32_t output_index);
  int sample_intake(uint32_t* stream_id, const QRT_MUXER::mux_sample* sample);
  int end_of_stream(uint32_t stream_id, int end_flag);
  void output_taken(uint32_t bytes);
  void reset();
  void set_expected(uint32_t n) { expected_ = n; }
  bool finished() const { return finished_; }
  const std::string& clip_name() const { return clip_name_; }
  const std::string& message() const { return message_; }

 private:
  struct StreamEnd {
    bool ended = false;
    int end_flag = 0;
    uint32_t output_index = 0;
    uint64_t bytes = 0;  // P2: essence bytes queued
    bool sound = false;
  };
  int setup_stream(uint32_t* stream_id, const uint8_t* data, uint32_t size);
  int describe_tracks(uint32_t id, bool picture, uint32_t codec, uint32_t rate_num, uint32_t rate_den,
                      uint32_t bits);
  int write_edit_units();
  // XDCAM: every AES3 stream that has ended and holds fewer units than the video has queued
  // is padded with silence to the video's count (an edit unit needs an element of every
  // track, so no picture is left out). Called when the video holds an edit unit, and at the
  // end after the video parser has delivered its last pictures.
  int pad_ended_sound();
  QRT_COMMON::BUFFERS::CBuffer* video_buffer() const;
  // P2: one access unit appended to its stream's output, its bytes handed over.
  int queue_essence(StreamEnd& e, QRT_COMMON::BUFFERS::CBufferedSample& s);
  bool ready_to_write(size_t ready) const;
  QRT_MXF::CMXFFile* file_of_output(uint32_t output_index);
  uint32_t output_of(uint32_t stream_id) const;
  uint32_t profile() const { return uint32_t(settings_.Profile); }

  CMuxer* owner_;
  uint32_t manager_settings_[4] = {};
  std::unique_ptr<QRT_COMMON::BUFFERS::CBuffersManager> buffers_;
  std::unique_ptr<QRT_MXF::Stream> stream_;
  QRT_MXF::FileServices services_;
  std::map<uint32_t, StreamEnd> ends_;
  std::map<uint32_t, std::vector<uint32_t>> outputs_;
  std::map<uint32_t, std::unique_ptr<QRT_MXF::CMXFFile>> files_;
  uint32_t expected_ = 0;
  uint32_t video_rate_num_ = 0, video_rate_den_ = 0;
  uint32_t first_sound_ = 0;
  bool finished_ = false;
  int64_t held_ = 0;
  std::string clip_name_;
  // The recognised video streams' detectors: the latest is handed to new picture tracks; the
  // earlier ones stay alive for the tracks that point at them.
  std::vector<std::unique_ptr<QRT_COMMON::PARSERS::SPL_VES::VESStreamDetector>> mpeg_kept_;
  std::vector<std::unique_ptr<QRT_COMMON::PARSERS::SPL_DV::DVStreamDescriptor>> dv_kept_;
  const QRT_COMMON::PARSERS::SPL_VES::VESStreamDetector* mpeg_ = nullptr;
  const QRT_COMMON::PARSERS::SPL_DV::DVStreamDescriptor* dv_ = nullptr;
  bool dv_timecode_found_ = false, dv_drop_frame_ = false;
  QRT_MUXER::muxer_settings settings_{};
  QRT_MXF::UMID material_umid_;
  std::string message_;
};

// The P2 clip name derived from a material UMID and a file number: four digits, then the XOR of
// the UMID's material words modulo 1,291 in base 36 (two characters, a blank before one).
std::string derive_clip_name(const QRT_MXF::UMID& umid, uint16_t file_number);

}  // namespace QRT_MXF_MUXER
