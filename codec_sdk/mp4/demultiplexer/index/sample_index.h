// The reader's sample index: one record per sample (per chunk for PCM tracks) of every
// indexed track, ordered by file offset, with a cursor that delivery walks in file order and
// the lookups seeking needs (by time, by presentation index, by sample number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DmuxRecord {
  uint32_t trackId = 0;
  uint32_t handler = 0;        // 'vide', 'soun', 'odsm', 'sdsm'
  uint32_t sampleNumber = 0;   // from 1, decoding order (PCM: chunk number)
  uint32_t decodeIndex = 0;    // from 0
  uint32_t presentIndex = 0;   // from 0, presentation order
  uint64_t offset = 0;
  uint64_t keyOffset = 0;      // offset of the governing sync sample (own offset for a sync sample)
  uint32_t size = 0;
  double duration = 0;         // seconds
  double start = 0;            // decoding time, seconds
  double end = 0;
  double compOffset = 0;       // presentation time = start + compOffset
  uint8_t overlap = 0;         // runs into the next sample in the file: never delivered
  uint8_t frameType = 0;       // 1 I, 2 P, 3 B, 0 unknown
  uint8_t rawType = 0;         // the coding type read from the picture
  int16_t stream = -1;         // the engine's stream object of the track, -1 none
};

class DmuxSampleIndex {
 public:
  static constexpr size_t npos = SIZE_MAX;

  // Takes the records of all tracks and orders them by offset (equal offsets keep their order).
  void Assign(std::vector<DmuxRecord> records);
  void Clear();
  bool Empty() const { return records_.empty(); }
  size_t Size() const { return records_.size(); }
  DmuxRecord& At(size_t i) { return records_[i]; }
  const DmuxRecord& At(size_t i) const { return records_[i]; }
  std::vector<DmuxRecord>& Records() { return records_; }

  // Overlap flags; the first record's offset. Needs at least one record.
  void Finalise();
  uint64_t FirstSampleOffset() const { return records_.empty() ? 0 : records_.front().offset; }
  uint64_t FirstOffsetOf(uint32_t trackId) const;

  void Rewind() { cursor_ = 0; }
  size_t Cursor() const { return cursor_; }
  void SetCursor(size_t i) { cursor_ = i < records_.size() ? i : records_.size(); }
  DmuxRecord* Current() { return cursor_ < records_.size() ? &records_[cursor_] : nullptr; }
  // The next record that does not overlap its successor; null at the end.
  DmuxRecord* Next();
  DmuxRecord* FindNextOfTrack(uint32_t trackId);
  // Distance from p to the first record at or after p, looking from the cursor's record on.
  // 0, or -27 when there is none (distance 0).
  int DistanceToNextSample(uint64_t p, uint64_t* distance) const;
  // mode 1: the cursor goes to the match; mode 2: to its governing sync sample; else stays.
  size_t FindSampleByTime(uint32_t trackId, double seconds, int mode);
  size_t FindSample(uint32_t trackId, uint64_t presentIndex, int mode);
  void SeekCursor(uint32_t trackId, uint32_t sampleNumber);
  // Decoding time of the record before the first one at or after p (+ first offset).
  double GetTimeAtOffset(uint64_t p) const;
  // Walks back from `from` to the record at `offset`; npos when there is none.
  size_t FindBackByOffset(size_t from, uint64_t offset) const;

 private:
  void MoveToSync(size_t match);
  std::vector<DmuxRecord> records_;
  size_t cursor_ = 0;
};
