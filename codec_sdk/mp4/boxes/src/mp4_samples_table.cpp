/*
 * Gathers per-track totals and, where asked, copies of the sample records, keyed by their offsets.
 * AccumulateSample feeds both, creating a track's statistics at its first sample. The getters read
 * only the totals, so they also work when no records are kept. Clear resets everything, and Dump
 * prints the records followed by the totals. The flag borrowed_ decides whether Clear deletes the
 * records and whether Dump prints its per-track sections.
 */
#include "mp4_samples_table.h"

#include <cinttypes>

namespace {
constexpr uint32_t FourCC(const char (&t)[5]) {
  // The cast through uint8_t stops a character above 0x7F from being sign-extended over the other
  // bytes.
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// Whole microseconds, truncated toward zero (0 for what 32 bits cannot hold).
uint32_t Microseconds(double seconds) {
  const double us = seconds * 1000000.0;
  return us >= 0 && us < 4294967296.0 ? uint32_t(us) : 0;
}

const char kSeparator[] = "----------------------------------\n";
}  // namespace

// Null means that no sample of the track has been accumulated. The table owns the object, and
// Clear destroys it.
MP4TrackStatistics* CMP4SamplesTable::Statistics(uint32_t trackId) const {
  auto it = statistics_.find(trackId);
  return it == statistics_.end() ? nullptr : it->second.get();
}

int CMP4SamplesTable::AccumulateSample(MP4SampleRecord* record, bool keep) {
  if (!record) return 0;
  MP4TrackStatistics* st = Statistics(record->trackId);
  // Durations are compared in whole microseconds, so rounding noise does not count as a change:
  // 0.0333333 and 0.0333334 both give 33333.
  const uint32_t us = Microseconds(record->duration);
  if (st) {
    ++st->sampleCount;
    st->totalBytes += record->size;
    st->totalDuration += record->duration;
    // Once false, a flag stays false: with sizes 100, 120, 120 the second sample clears it and the
    // third does not restore it.
    if (st->constantDuration) st->constantDuration = st->lastDuration == us;
    if (st->constantSize) st->constantSize = st->lastSize == record->size;
  } else {
    auto fresh = std::make_unique<MP4TrackStatistics>();
    fresh->trackId = record->trackId;
    fresh->handlerType = record->handlerType;
    fresh->sampleCount = 1;
    fresh->totalBytes = record->size;
    fresh->totalDuration = record->duration;
    st = fresh.get();
    statistics_[record->trackId] = std::move(fresh);
  }
  // Updated only after the comparisons above, which need the previous sample's values.
  st->lastDuration = us;
  st->lastSize = record->size;
  // 0xFFFFFFFF asks for a number. The count already includes this sample, so a track's first one
  // gets 1. The caller's record is changed, and this precedes the copy so that the kept record has
  // the number too.
  if (record->sampleNumber == 0xFFFFFFFFu) record->sampleNumber = st->sampleCount;
  // A second record at the same offset is not kept, though its size and duration are already in
  // the totals.
  if (keep && !records_.count(record->offset)) {
    records_[record->offset] = new MP4SampleRecord(*record);
    // The first record gives the cursor a valid place to start; after Clear it stands at the end.
    if (records_.size() == 1) cursor_ = records_.begin();
  }
  return 0;
}

double CMP4SamplesTable::GetTotalDuration(uint32_t trackId) const {
  auto* st = Statistics(trackId);
  return st ? st->totalDuration : 0.0;
}

uint64_t CMP4SamplesTable::GetTotalBytes(uint32_t trackId) const {
  auto* st = Statistics(trackId);
  return st ? st->totalBytes : 0;
}

uint32_t CMP4SamplesTable::GetAverageBitrate(uint32_t trackId, uint32_t divisor) const {
  auto* st = Statistics(trackId);
  // The negated comparison also catches a NaN duration.
  if (!st || !(st->totalDuration > 0) || divisor == 0) return 0;  // no time, no rate
  const double bits = double(st->totalBytes * 8) / st->totalDuration;
  // 500000 bytes in 4 seconds are 1000000 bits per second, or 1000 with a divisor of 1000. A rate
  // beyond 32 bits is capped before the division.
  return bits < 4294967296.0 ? uint32_t(bits) / divisor : 0xFFFFFFFFu / divisor;
}

uint32_t CMP4SamplesTable::GetSampleCount(uint32_t trackId) const {
  auto* st = Statistics(trackId);
  return st ? st->sampleCount : 0;
}

uint32_t CMP4SamplesTable::GetNextSampleNumber(uint32_t trackId) const {
  auto* st = Statistics(trackId);
  // An unknown track gives 0, not 1.
  return st ? st->sampleCount + 1 : 0;
}

int CMP4SamplesTable::GetConstantFlags(uint32_t trackId, bool* constantDuration, bool* constantSize) const {
  auto* st = Statistics(trackId);
  // For an unknown track neither output is written. Either pointer may be null if the caller does
  // not want that flag.
  if (!st) return -30;
  if (constantDuration) *constantDuration = st->constantDuration;
  if (constantSize) *constantSize = st->constantSize;
  return 0;
}

void CMP4SamplesTable::Clear() {
  // The map holds raw pointers, so owned records must be deleted before the map is emptied.
  // Borrowed ones are left to their owner.
  if (!borrowed_)
    for (auto& [offset, record] : records_) delete record;
  records_.clear();
  // Emptying the map invalidates the old cursor, so it is set again afterwards.
  cursor_ = records_.end();
  statistics_.clear();
  readerTime_ = 0;
  readerWords_[0] = readerWords_[1] = 0;
}

void CMP4SamplesTable::Dump(FILE* f) const {
  // These four totals come from the kept records, while the per-track sections use the statistics.
  // Samples accumulated without keep therefore show up only in the latter.
  uint32_t videoCount = 0, audioCount = 0, videoSize = 0, audioSize = 0;
  for (auto& [offset, r] : records_) {
    fputs(kSeparator, f);
    switch (r->handlerType) {
      case FourCC("vide"):
        fputs("Type\t\tVideo\n", f);
        ++videoCount;
        videoSize += r->size;
        break;
      case FourCC("soun"):
        fputs("Type\t\tAudio\n", f);
        ++audioCount;
        audioSize += r->size;
        break;
      case FourCC("odsm"):
        fputs(kSeparator, f);
        fputs("Type\t\tObject descriptor\n", f);
        break;
      case FourCC("sdsm"): fputs("Type\t\tScene descriptor\n", f); break;
      default: fputs("Type\t\tUnknown\n", f); break;
    }
    switch (r->codec) {
      case FourCC("avc "):
      case FourCC("h264"): fputs("Sybtype\t\tH.264/AVC\n", f); break;
      case FourCC("mp4 "): fputs("Sybtype\t\tMPEG-4\n", f); break;
      case FourCC("aac "): fputs("Sybtype\t\tAAC\n", f); break;
      default: break;
    }
    fprintf(f, "Track ID \t%d\n", int(r->trackId));
    fprintf(f, "Number \t\t%d\t\n", int(r->sampleNumber));
    fprintf(f, "Offset \t\t%" PRId64 "\t(%X)\n", int64_t(r->offset), unsigned(uint32_t(r->offset)));
    if (r->handlerType == FourCC("vide"))
      fprintf(f, "KFOffset \t%" PRId64 "\t(%X)\n", int64_t(r->keyFrameOffset), unsigned(uint32_t(r->keyFrameOffset)));
    fprintf(f, "Size   \t\t%d\n", int(r->size));
    fprintf(f, "Duration \t%f\n", r->duration);
    fprintf(f, "Time \t\t(%f, %f)\n", r->startTime, r->endTime);
    if (r->skipped) fputs("Skipped \tTrue\n", f);
    switch (r->frameType) {
      case 1: fputs("FrameType\tI\n", f); break;
      case 2: fputs("FrameType\tP\n", f); break;
      case 3: fputs("FrameType\tB\n", f); break;
      default: fputs("FrameType\tUnknown\n", f); break;
    }
  }
  fputs("\n", f);
  if (!borrowed_) {
    fputs(kSeparator, f);
    fputs("\tTrack samples count\n", f);
    fputs(kSeparator, f);
    for (auto& [id, st] : statistics_) fprintf(f, "Track[%d]\t\t%d\n", int(id), int(st->sampleCount + 1));
    fputs("\n", f);
  }
  fputs("\n", f);
  fputs(kSeparator, f);
  fprintf(f, "Total video count \t%d\n", int(videoCount));
  fprintf(f, "Total audio count \t%d\n", int(audioCount));
  fputs(kSeparator, f);
  fputs("\n", f);
  if (!borrowed_) {
    fputs(kSeparator, f);
    fputs("\t   Track size\n", f);
    fputs(kSeparator, f);
    for (auto& [id, st] : statistics_) fprintf(f, "Track[%d]\t\t%d\n", int(id), int(uint32_t(st->totalBytes)));
    fputs("\n", f);
  }
  fputs(kSeparator, f);
  fprintf(f, "Total video size \t%d\n", int(videoSize));
  fprintf(f, "Total audio size \t%d\n", int(audioSize));
  fputs(kSeparator, f);
  if (!borrowed_) {
    fputs("\n", f);
    fputs(kSeparator, f);
    fputs("\tTrack data flag\n", f);
    fputs(kSeparator, f);
    for (auto& [id, st] : statistics_) {
      fprintf(f, "Track[%d] ", int(id));
      // AccumulateSample sets neither dataFlag nor shuffledWith; both are only printed here. A
      // flag value outside 0 to 2 prints no text and no line end.
      switch (st->dataFlag) {
        case 0: fputs("Unknown\n", f); break;
        case 1: fputs("Shuffled\n", f); break;
        case 2: fputs("Solid\n", f); break;
        default: break;
      }
    }
    fputs("\n", f);
    fputs("\n", f);
    fputs(kSeparator, f);
    fputs("\tShuffled with tracks\n", f);
    fputs(kSeparator, f);
    for (auto& [id, st] : statistics_) {
      fprintf(f, "Track[%d] ", int(id));
      if (st->shuffledWith.empty()) fputs("None", f);
      // The comma goes before every element but the first: tracks 2 and 3 print as "2,3".
      for (size_t i = 0; i < st->shuffledWith.size(); ++i) fprintf(f, i ? ",%d" : "%d", int(st->shuffledWith[i]));
      fputs("\n", f);
    }
  }
}
