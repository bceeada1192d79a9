// The MXF file writer: one per output. Builds the partitions, metadata and index tables of one
// file from track descriptions and edit units, serialises each object into the engine's byte
// stream and hands the bytes to the output queue with their file position (-1: append; a
// position: a rewrite in place at the end of the job).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mxf/edit_unit.h"
#include "mxf/partitions.h"
#include "mxf/parsers/dv.h"
#include "mxf/parsers/mpeg2.h"

namespace QRT_MXF {

// One block of output bytes; `release` frees `data` (the byte stream's buffers are malloc'ed,
// parsed essence comes from new[]).
struct output_sample {
  uint32_t size = 0;
  uint8_t* data = nullptr;
  void (*release)(uint8_t*) = nullptr;
  int64_t position = -1;  // -1: append at the end
  uint32_t output_index = 0;
  bool timed = false;
  int64_t start = 0, end = 0;
  ~output_sample() {
    if (data && release) release(data);
  }
};

// Where the writer's bytes go (the muxer object's queue).
class IOutputQueue {
 public:
  virtual ~IOutputQueue() = default;
  virtual int queue_output_sample(std::unique_ptr<output_sample> sample) = 0;
  // Bytes queued for appending to the output so far.
  virtual uint64_t queued_bytes(uint32_t output_index) const = 0;
};

// Track kinds; a description's map key is kind + the number of earlier ones with its label.
enum : uint32_t { kTrackTimecode = 0, kTrackPicture = 10, kTrackSound = 20 };

// A track description as the engine hands it over.
struct FileTrack {
  TrackDescription d;
  uint32_t kind = 0;
  uint64_t duration = 0;
  bool essence_here = false;
  const QRT_COMMON::PARSERS::SPL_VES::VESStreamDetector* mpeg = nullptr;  // picture tracks, not owned
  const QRT_COMMON::PARSERS::SPL_DV::DVStreamDescriptor* dv = nullptr;
  uint32_t bits_per_sample = 16;  // sound tracks
  uint32_t output_index = 0;      // the output that carries the track's stream
  const UMID* source_umid = nullptr;  // the file package UMID of that output's file, not owned
};

// Given for every XDCAM edit unit.
struct edit_unit_index_entry {
  int8_t temporal_offset = 0;
  int8_t key_frame_offset = 0;
  uint8_t flags = 0;
  uint64_t stream_offset = 0;
  uint32_t layout_offset = 0;
};

// What the file needs of its engine.
struct FileServices {
  IOutputQueue* queue = nullptr;
  Stream* stream = nullptr;
  uint32_t expected_streams = 0;
  uint32_t p2_video_divisor = 0, p2_sound_divisor = 0;
};

constexpr uint64_t kP2HeaderSize = 32620;

class CMXFFile {
 public:
  explicit CMXFFile(FileServices* services) : services_(services) {}
  ~CMXFFile();

  int initialise(uint32_t profile, uint32_t mode, const UMID& material, const UMID& file, int atom);
  int add_track_description(std::unique_ptr<FileTrack> t);
  void set_clip_name(const std::string& name) { clip_name_ = name; }
  int write_header();
  int maybe_new_body_partition();
  int add_index_entry(const edit_unit_index_entry& e);
  int write_edit_unit(CEditUnit& unit);
  // Every track of the stream that output `output_index` carries (its timecode track too).
  void set_track_duration(uint32_t output_index, uint64_t duration);
  int finish(uint64_t p2_essence_bytes);
  int write_object(CKLVObject& o, int64_t position);

  void set_output_index(uint32_t i) { output_index_ = i; }
  uint32_t output_index() const { return output_index_; }
  void set_stream_id(uint32_t id) { stream_id_ = id; }
  uint32_t stream_id() const { return stream_id_; }
  void set_frame_duration(int64_t d) { frame_duration_ = d; }
  UMID& file_umid() { return file_umid_; }
  const KLVSettings& settings() const { return settings_; }
  SystemItemCounters& counters() { return counters_; }
  uint64_t essence_offset() const { return essence_offset_; }
  uint64_t edit_units() const { return file_units_; }
  bool header_written() const { return header_written_; }
  const std::map<uint32_t, std::unique_ptr<FileTrack>>& tracks() const { return tracks_; }

 private:
  int build_tracks();
  int fill_descriptor(FileTrack& t);
  int open_body_partition();
  int close_and_open_body_partition();
  bool is_xdcam() const { return profile_ == 0; }

  FileServices* services_;
  uint32_t mode_ = 3, profile_ = 0;
  KLVSettings settings_;
  UMID material_umid_, file_umid_;
  uint32_t output_index_ = 0, stream_id_ = 0;
  std::string clip_name_;
  uint32_t rate_num_ = 0, rate_den_ = 0;
  ULBatch labels_;
  std::unique_ptr<CHeaderPartition> header_;
  std::unique_ptr<CBodyPartition> body_;
  std::unique_ptr<CRandomIndexPack> rip_owned_;  // until the footer takes it
  CRandomIndexPack* rip_ = nullptr;
  uint32_t p2_byte_count_ = 0;
  std::vector<std::unique_ptr<CBasePartition>> closed_;  // written partitions after the header
  std::map<uint32_t, std::unique_ptr<FileTrack>> tracks_;
  std::unique_ptr<CKLVObject> essence_;  // P2 clip-wrapped element (key and length)
  uint64_t previous_partition_ = 0, footer_offset_ = 0, essence_offset_ = 0;
  int64_t frame_duration_ = 0;
  int64_t partition_duration_ = 0;
  uint32_t partition_units_ = 0;
  uint64_t file_units_ = 0;
  SystemItemCounters counters_;
  bool header_written_ = false;
};

}  // namespace QRT_MXF
