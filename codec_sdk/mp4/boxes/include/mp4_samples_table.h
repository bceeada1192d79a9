// The per-file sample index: per-track statistics of the samples handed to the tracks
// (counts, bytes, seconds, constant durations and sizes), optionally the sample records in
// file order, and the text dump of both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

struct MP4SampleRecord {
  uint32_t trackId = 0;
  uint32_t handlerType = 0;
  uint32_t streamWord = 0;
  uint32_t sampleNumber = 0;  // 0xFFFFFFFF: numbered by the table
  uint32_t reserved[2] = {};
  uint64_t offset = 0;
  uint64_t keyFrameOffset = 0;
  uint32_t size = 0;
  double duration = 0;  // seconds
  double startTime = 0;
  double endTime = 0;
  uint8_t skipped = 0;
  uint32_t reserved2[3] = {};
  uint32_t frameType = 0;  // 1 I, 2 P, 3 B, else unknown
  uint32_t codec = 0;
};

struct MP4TrackStatistics {
  uint32_t trackId = 0;
  uint32_t handlerType = 0;
  uint32_t sampleCount = 0;
  uint64_t totalBytes = 0;
  uint32_t dataFlag = 0;  // 0 unknown, 1 shuffled, 2 solid
  std::vector<uint32_t> shuffledWith;
  double totalDuration = 0;
  bool constantDuration = true;
  bool constantSize = true;
  uint32_t lastDuration = 0;  // whole microseconds
  uint32_t lastSize = 0;
};

class CMP4SamplesTable {
 public:
  CMP4SamplesTable() = default;
  virtual ~CMP4SamplesTable() { Clear(); }
  CMP4SamplesTable(const CMP4SamplesTable&) = delete;
  CMP4SamplesTable& operator=(const CMP4SamplesTable&) = delete;

  // Updates the track's statistics and numbers the sample when asked; with keep, a copy of
  // the record joins the index unless one of its offset is there already.
  int AccumulateSample(MP4SampleRecord* record, bool keep);
  double GetTotalDuration(uint32_t trackId) const;
  uint64_t GetTotalBytes(uint32_t trackId) const;
  // Bits per second over the track's seconds, divided by divisor (1000: kbit/s).
  uint32_t GetAverageBitrate(uint32_t trackId, uint32_t divisor) const;
  uint32_t GetSampleCount(uint32_t trackId) const;
  uint32_t GetNextSampleNumber(uint32_t trackId) const;
  // -30 for a track without samples (the flags are left alone).
  int GetConstantFlags(uint32_t trackId, bool* constantDuration, bool* constantSize) const;
  void Clear();
  void Dump(FILE* stream) const;

  const std::map<uint64_t, MP4SampleRecord*>& Records() const { return records_; }
  MP4TrackStatistics* Statistics(uint32_t trackId) const;
  void SetBorrowed(bool borrowed) { borrowed_ = borrowed ? 1 : 0; }

 private:
  std::map<uint64_t, MP4SampleRecord*>::const_iterator cursor_{};
  std::map<uint64_t, MP4SampleRecord*> records_;
  std::map<uint32_t, std::unique_ptr<MP4TrackStatistics>> statistics_;
  uint32_t readerWord_ = 0;
  double readerTime_ = 0;
  uint32_t readerWords_[2] = {};
  uint32_t borrowed_ = 0;  // the records belong to someone else
};
