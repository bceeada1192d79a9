// The navigation index builder: MPEG-1/2 video headers in, index entries out, and the points
// at which the buffered media bytes are released (one group of pictures at a time, when the
// next group's I picture is built).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sink_index_file.h"
#include "win32/types.h"
#include "spl/ves.h"

namespace sinkidx {

inline constexpr int64_t kNoValue = 0x7FFFFFFFFFFFFFFFLL;

// What the builder needs of the filter that owns it.
class SinkIndexHost {
 public:
  virtual ~SinkIndexHost() = default;
  // Writes the buffered media bytes between two stream positions, stamped with `time`.
  virtual HRESULT WriteGop(int64_t from, int64_t to, int64_t time) = 0;
  // The "Start time (msec)" value added to every entry's time.
  virtual int64_t IndexStartTime() = 0;
  // A batch of entries was written: its time span and count; `new_file` restarts the
  // per-file frame count first.
  virtual void IndexWritten(int64_t span, uint32_t entries, bool new_file) = 0;
};

// A picture record.
class CPictHdrWrpBase {
 public:
  virtual ~CPictHdrWrpBase() = default;
  virtual uint32_t TemporalReference() const = 0;
  virtual const char* Describe() const { return "picture"; }

  int64_t pts = kNoValue;
  int64_t time = kNoValue;
  uint32_t duration = 333333;
  int64_t position = kNoValue;
};

class CPictHdrWrpMpeg : public CPictHdrWrpBase {
 public:
  explicit CPictHdrWrpMpeg(const SPL_VES::VESPictureHdr& h)
      : temporal_reference(h.temporal_reference),
        type(h.pictureType),
        vbv_delay(h.vbv_delay),
        forward_f_code(h.forward_f_code),
        backward_f_code(h.backward_f_code) {}
  uint32_t TemporalReference() const override { return temporal_reference; }

  uint16_t temporal_reference;
  uint32_t type;  // 1 I, 2 P, 3 B, 4 D
  uint16_t vbv_delay;
  uint8_t forward_f_code, backward_f_code;
};

// The pictures of one group in decode order.
class CSinkGop {
 public:
  void AddPicture(std::unique_ptr<CPictHdrWrpMpeg> p);
  CPictHdrWrpMpeg* FindByTemporalReference(uint32_t r) const;
  CPictHdrWrpMpeg* GetAt(size_t i) const { return pictures_[i].get(); }
  size_t Count() const { return pictures_.size(); }
  uint32_t Smallest() const { return smallest_; }
  uint32_t Largest() const { return largest_; }
  // Display times from `start`, `duration` × `factor` apart, in temporal-reference order;
  // the time after the last picture.
  int64_t AssignTimes(uint32_t first, int64_t start, uint32_t duration, float factor);
  void Clear();

 private:
  std::vector<std::unique_ptr<CPictHdrWrpMpeg>> pictures_;
  uint32_t smallest_ = 0, largest_ = 0;
};

// The position tracker base: the latest packet starts (position, PTS), at most 100.
class CSinkPositionTracker {
 public:
  static constexpr size_t kRecords = 100;
  void OnPacketStart(int64_t position, int64_t pts, bool has_pts);
  // The newest record at or before `p` (its position, or `p` when there is none); with
  // `take_pts` its PTS is handed out once.
  int64_t Lookup(int64_t p, int64_t* pts, bool take_pts);
  void ClearRecords() { records_.clear(); }

 private:
  struct Record {
    int64_t position;
    int64_t pts;
  };
  std::deque<Record> records_;
};

class CSinkIndexBuilder : public CSinkPositionTracker {
 public:
  CSinkIndexBuilder(SinkIndexHost* host, int fd);

  void OnSequenceHeader(int64_t position, const SPL_VES::VESSeqHdr& h);
  void OnSequenceExtension(int64_t position, const SPL_VES::VESSeqExt& e);
  void OnGop(int64_t position, const SPL_VES::VESGop& g);
  // Null header: flush (the open picture and the group are closed).
  void OnPicture(int64_t position, const SPL_VES::VESPictureHdr* h);
  void OnPictureCodingExtension(int64_t position, const SPL_VES::VESPictureCodingExt& e);

  void Reset();
  void Enable(bool on);

  // Writes the pending entries (see the README's notes on rebasing). A descriptor >= 0
  // replaces the one used; `new_file` starts a new index file whose entries are rebased to
  // `base_position` (the stream position of the new media file's first byte; kNoValue takes
  // the first pending entry's position).
  static constexpr int kKeepFile = -2;
  void AppendEntries(int fd, bool new_file, int64_t base_position = kNoValue);
  // Starts a new index file without writing: the next batch is rebased to `base_position`.
  void StartNewFile(int fd, int64_t base_position);
  // Moves the pending entries at stream positions below `limit` into the current file and
  // keeps the others pending (the split of an oversized piece across two files).
  void AppendEntriesBelow(int64_t limit);

  void SetFile(int fd) { fd_ = fd; }
  int File() const { return fd_; }
  uint32_t EntriesWritten() const { return written_; }
  int64_t LatestBatchTime() const { return latest_batch_time_; }
  size_t PendingCount() const { return pending_.size(); }
  // The first write failure the host reported from a media write, or S_OK.
  HRESULT WriteFailure() const { return failure_; }
  void ClearWriteFailure() { failure_ = 0; }
  const std::vector<IndexEntry>& Pending() const { return pending_; }

 private:
  void CloseGroup();
  void BuildEntries();
  void WriteBatch(const IndexEntry* entries, size_t count);

  SinkIndexHost* host_;
  int fd_;
  bool enabled_ = true;
  int64_t running_time_ = 0;
  uint64_t frames_before_ = 0;
  uint64_t picture_counter_ = 0, entry_counter_ = 0;
  uint32_t frame_duration_ = 333333, current_duration_ = 333333;
  float repeat_factor_ = 1.0f;
  uint8_t progressive_sequence_ = 0;
  bool header_seen_ = false;
  int64_t pending_header_position_ = kNoValue;
  std::unique_ptr<CPictHdrWrpMpeg> open_;
  CSinkGop gop_;
  int64_t previous_i_ = 0, current_i_ = 0;

  std::vector<IndexEntry> pending_;
  uint32_t written_ = 0;
  int64_t write_position_ = int64_t(kEntriesOffset);
  int64_t base_time_ = 0, base_position_ = 0;
  uint32_t base_frame_ = 0;
  int64_t latest_batch_time_ = 0;
  bool rebase_pending_ = false;
  int64_t rebase_base_ = kNoValue;
  HRESULT failure_ = 0;
};

}  // namespace sinkidx
