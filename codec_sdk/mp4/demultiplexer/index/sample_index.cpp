/*
 * Holds the samples of every track in one list sorted by file offset, with a single cursor that
 * iteration and seeks share. Finalise compares neighbours, so it relies on the order Assign sets
 * up. The searches by time and by number scan from the start and return an index; mode 1 also
 * moves the cursor to the match, mode 2 to its sync sample, and other modes leave it alone.
 */
#include "sample_index.h"

#include <algorithm>

namespace {
constexpr uint32_t kVide = 0x76696465, kSoun = 0x736F756E;
}

void DmuxSampleIndex::Assign(std::vector<DmuxRecord> records) {
  records_ = std::move(records);
  // Stable, so records with equal offsets keep the order they were given in.
  std::stable_sort(records_.begin(), records_.end(),
                   [](const DmuxRecord& a, const DmuxRecord& b) { return a.offset < b.offset; });
  cursor_ = 0;
}

void DmuxSampleIndex::Clear() {
  records_.clear();
  cursor_ = 0;
}

void DmuxSampleIndex::Finalise() {
  for (size_t i = 0; i + 1 < records_.size(); ++i) {
    const DmuxRecord& q = records_[i];
    // A record at 100 of size 50 is marked when the next starts at 140 but not at 150; Next()
    // passes over marked records.
    if (q.offset + q.size > records_[i + 1].offset) records_[i].overlap = 1;
  }
}

uint64_t DmuxSampleIndex::FirstOffsetOf(uint32_t trackId) const {
  for (const auto& r : records_)
    if (r.trackId == trackId) return r.offset;
  return 0;
}

DmuxRecord* DmuxSampleIndex::Next() {
  if (records_.empty()) return nullptr;
  // Stepping back to the last record makes a further call run off the end again and return null.
  if (cursor_ >= records_.size()) {
    cursor_ = records_.size() - 1;
    return nullptr;
  }
  // Advances before testing, so the record already under the cursor is not returned.
  while (++cursor_ < records_.size())
    if (!records_[cursor_].overlap) return &records_[cursor_];
  return nullptr;
}

DmuxRecord* DmuxSampleIndex::FindNextOfTrack(uint32_t trackId) {
  if (cursor_ >= records_.size()) return nullptr;
  while (++cursor_ < records_.size())
    if (records_[cursor_].trackId == trackId) return &records_[cursor_];
  cursor_ = records_.size() - 1;
  return nullptr;
}

int DmuxSampleIndex::DistanceToNextSample(uint64_t p, uint64_t* distance) const {
  *distance = 0;
  for (size_t i = cursor_; i < records_.size(); ++i) {
    if (records_[i].offset >= p) {
      *distance = records_[i].offset - p;
      return 0;
    }
  }
  return -27;
}

void DmuxSampleIndex::MoveToSync(size_t match) {
  const DmuxRecord& m = records_[match];
  if (m.keyOffset == m.offset) {
    cursor_ = match;
    return;
  }
  const size_t sync = FindBackByOffset(match, m.keyOffset);
  // Without a record at keyOffset, the cursor settles for the match itself.
  cursor_ = sync == npos ? match : sync;
}

size_t DmuxSampleIndex::FindBackByOffset(size_t from, uint64_t offset) const {
  // Tests `from` first and stops after index 0 without wrapping the unsigned counter.
  for (size_t i = from + 1; i-- > 0;)
    if (records_[i].offset == offset) return i;
  return npos;
}

size_t DmuxSampleIndex::FindSampleByTime(uint32_t trackId, double x, int mode) {
  for (size_t i = 0; i < records_.size(); ++i) {
    const DmuxRecord& r = records_[i];
    if (r.trackId != trackId) continue;
    double u = r.duration, b = r.start + r.compOffset, e = r.end + r.compOffset;
    if (u == 0.0) {
      u = 1.0;
      e = 1.0;
    }
    double probe = x;
    // The net effect rounds late times forward: for start 30, end 60, duration 30 and no
    // composition offset, x = 26 probes 41 within [40, 70) and matches.
    if (r.handler == kVide || r.handler == kSoun) {
      b += u / 3;
      e += u / 3;
      probe = x + u * 0.5;
    }
    if (b <= probe && probe < e) {
      if (mode == 1) cursor_ = i;
      if (mode == 2) MoveToSync(i);
      return i;
    }
  }
  return npos;
}

size_t DmuxSampleIndex::FindSample(uint32_t trackId, uint64_t n, int mode) {
  // The cast below would otherwise let 2^32 + 5 match sample 5.
  if (n >> 32) return npos;
  for (size_t i = 0; i < records_.size(); ++i) {
    const DmuxRecord& r = records_[i];
    if (r.trackId != trackId || r.presentIndex != uint32_t(n)) continue;
    if (mode == 1) cursor_ = i;
    if (mode == 2) MoveToSync(i);
    return i;
  }
  return npos;
}

void DmuxSampleIndex::SeekCursor(uint32_t trackId, uint32_t n) {
  if (records_.empty()) return;
  if (cursor_ >= records_.size()) Rewind();
  auto is = [&](size_t i) { return records_[i].trackId == trackId && records_[i].sampleNumber == n; };
  if (!is(cursor_)) FindNextOfTrack(trackId);
  // Picks the walking direction, which presumes that a track's sample numbers rise with file
  // offset.
  const uint32_t c = records_[cursor_].sampleNumber;
  // The sample exists (callers ask only for those), but a walk that misses it stays in bounds.
  const size_t keep = cursor_;
  if (c < n) {
    while (cursor_ < records_.size() && !is(cursor_)) ++cursor_;
  } else if (c > n) {
    while (cursor_ > 0 && !is(cursor_)) --cursor_;
    if (!is(cursor_)) cursor_ = keep;
  }
  if (cursor_ >= records_.size()) cursor_ = keep;
}

double DmuxSampleIndex::GetTimeAtOffset(uint64_t p) const {
  const uint64_t q = p + FirstSampleOffset();
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].offset >= q) return i == 0 ? records_[0].start : records_[i - 1].start;
  }
  return 0.0;
}
