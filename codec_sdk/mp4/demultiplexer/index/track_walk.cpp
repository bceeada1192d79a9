/*
 * Turns one track's MP4 sample tables into index records with offsets, times, sync links and
 * presentation indices. The walk gathers the table boxes once, then moves small cursors along them
 * sample by sample or chunk by chunk. The cursors keep their place between calls, so run values
 * and chunks have to be asked for in ascending order. Video samples can be read and classified by
 * frame type on the way. After the records are appended, a second pass closes gaps in the
 * presentation indices, and the totals are summed last.
 */
#include "track_walk.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kTwos = MP4FourCC("twos");

struct Tables {
  CMP4SampleToChunkAtom* stsc = nullptr;
  CMP4SampleSizeAtom* stsz = nullptr;
  CMP4ChunkOffsetAtom* chunks = nullptr;
  CMP4TimeToSampleAtom* stts = nullptr;
  CMP4CompositionTimeToSampleAtom* ctts = nullptr;
  CMP4SyncSampleAtom* stss = nullptr;
};

Tables TablesOf(CMP4TrackAtom* t) {
  Tables x;
  CMP4SampleTableAtom* stbl = t->SampleTable();
  if (!stbl) return x;
  x.stsc = stbl->Child<CMP4SampleToChunkAtom>(MP4FourCC("stsc"));
  x.stsz = stbl->Child<CMP4SampleSizeAtom>(MP4FourCC("stsz"));
  x.chunks = stbl->ChunkOffsets();
  x.stts = stbl->Child<CMP4TimeToSampleAtom>(MP4FourCC("stts"));
  x.ctts = stbl->Child<CMP4CompositionTimeToSampleAtom>(MP4FourCC("ctts"));
  x.stss = stbl->Child<CMP4SyncSampleAtom>(MP4FourCC("stss"));
  return x;
}

// Expands a run-length table (count, value) one value per call; 0 past its end. With a single
// entry every sample gets its value.
class RunCursor {
 public:
  explicit RunCursor(const std::vector<MP4CountDelta>* t) : t_(t) {}
  uint32_t Next() {
    if (!t_ || t_->empty()) return 0;
    if (t_->size() == 1) return (*t_)[0].value;
    // A loop, not a single step, because runs with a count of 0 are passed over. Runs (2, 10), (0,
    // 99), (1, 20) give 10, 10, 20 and then 0.
    while (e_ < t_->size() && passed_ >= (*t_)[e_].count) {
      ++e_;
      passed_ = 0;
    }
    if (e_ >= t_->size()) return 0;
    ++passed_;
    return (*t_)[e_].value;
  }
  // The value after the one last returned, without consuming it.
  uint32_t Peek() const {
    RunCursor c = *this;
    return c.Next();
  }

 private:
  const std::vector<MP4CountDelta>* t_;
  size_t e_ = 0;
  uint32_t passed_ = 0;
};

// Samples per chunk, chunk by chunk, from the sample-to-chunk runs.
class ChunkRuns {
 public:
  explicit ChunkRuns(const std::vector<MP4ChunkRun>* runs) : runs_(runs) {}
  // 0 for chunk k when no run covers it.
  uint32_t SamplesIn(uint32_t k) {
    // The cursor only moves forward, so k must not decrease between calls. Runs (1, 3) and (3, 2),
    // as first chunk and samples, give 3, 3, 2, 2 for chunks 1 to 4.
    if (!runs_ || runs_->empty()) return 0;
    while (r_ + 1 < runs_->size() && (*runs_)[r_ + 1].firstChunk <= k) ++r_;
    return (*runs_)[r_].firstChunk <= k ? (*runs_)[r_].samplesPerChunk : 0;
  }

 private:
  const std::vector<MP4ChunkRun>* runs_;
  size_t r_ = 0;
};

bool HasZeroRun(const CMP4SampleToChunkAtom* stsc) {
  if (!stsc) return false;
  for (const auto& r : stsc->Runs())
    if (r.samplesPerChunk == 0) return true;
  return false;
}

// Governing sync sample of n over an ascending list: the largest entry at or below n, 0 none.
class SyncCursor {
 public:
  explicit SyncCursor(const std::vector<uint32_t>* t) : t_(t) {}
  uint32_t Governing(uint32_t n) {
    if (!t_ || t_->empty()) return 0;
    // Starts over when the entry held lies above n. With entries 1, 31, 61, sample 30 gives 1 and
    // sample 31 gives 31.
    if (i_ < t_->size() && (*t_)[i_] > n) i_ = 0;
    while (i_ + 1 < t_->size() && (*t_)[i_ + 1] <= n) ++i_;
    return (*t_)[i_] <= n ? (*t_)[i_] : 0;
  }

 private:
  const std::vector<uint32_t>* t_;
  size_t i_ = 0;
};

// Reads one unsigned Exp-Golomb code: the number of leading zeros says how many bits follow the 1.
// Bits 00101 have two zeros and then 01, so the value is 4 - 1 + 1 = 4. Running out of data clears
// `ok` and yields a 1 bit, which ends the zero count.
uint32_t ReadUe(const uint8_t* d, uint32_t size, uint64_t* bit, bool* ok) {
  int zeros = 0;
  auto bitAt = [&](uint64_t b) -> int {
    if ((b >> 3) >= size) {
      *ok = false;
      return 1;
    }
    return (d[b >> 3] >> (7 - (b & 7))) & 1;
  };
  while (bitAt((*bit)++) == 0 && *ok)
    if (++zeros > 31) {
      *ok = false;
      return 0;
    }
  uint32_t v = 0;
  for (int i = 0; i < zeros && *ok; ++i) v = v << 1 | uint32_t(bitAt((*bit)++));
  return *ok ? (1u << zeros) - 1 + v : 0;
}

}  // namespace

bool DmuxKeptHandler(uint32_t h) { return h == kDmuxVide || h == kDmuxSoun || h == kDmuxOdsm || h == kDmuxSdsm; }

// A missing media header gives 600 as well, so the divisions by the scale never meet a zero.
uint32_t DmuxTimeScale(const CMP4TrackAtom* track) {
  CMP4MediaHeaderAtom* mdhd = track->MediaHeader();
  return mdhd && mdhd->timeScale ? mdhd->timeScale : 600;
}

// An upper bound: the walk stops at samples beyond the last chunk or the file's end, so it may
// append fewer records.
uint64_t DmuxCountRecords(CMP4TrackAtom* track) {
  const MP4SampleEntry* e = track->GetSampleEntry(1);
  Tables x = TablesOf(track);
  if (!e || !x.stsz) return 0;
  if (e->format == kTwos) return x.chunks ? x.chunks->EntryCount() : 0;
  return x.stsz->SampleCount();
}

uint8_t DmuxClassifyFrame(uint32_t entry, const uint8_t* d, uint32_t size, uint8_t* raw) {
  *raw = 0;
  if (entry == MP4FourCC("avc1")) {
    // Steps from unit to unit over the big-endian lengths; the first unit of type 1 to 5 decides,
    // and those before it, such as parameter sets, are skipped.
    for (uint64_t at = 0; at + 4 < size;) {
      const uint32_t len = uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
      const uint64_t body = at + 4;
      if (len == 0 || body + len > size) break;
      const uint8_t type = d[body] & 0x1F;
      if (type >= 1 && type <= 5) {
        // Bit 8 is just past the one-byte unit header. The first code read is the slice's first
        // macroblock address and is dropped; the second is the slice type.
        uint64_t bit = 8;
        bool ok = true;
        ReadUe(d + body, len, &bit, &ok);
        const uint32_t sliceType = ReadUe(d + body, len, &bit, &ok);
        if (!ok || sliceType > 9) return 0;
        *raw = uint8_t(sliceType);
        switch (sliceType % 5) {
          case 0: case 3: return 2;
          case 1: return 3;
          default: return 1;
        }
      }
      at = body + len;
    }
    return 0;
  }
  if (entry == MP4FourCC("mp4v")) {
    for (uint32_t i = 0; i + 4 < size; ++i) {
      if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB6) {
        // The top two bits after the VOP start code are the coding type: 0x50 gives 1, a P frame.
        // Type 3 is kept in `raw` but reported as unknown.
        const uint8_t t = d[i + 4] >> 6;
        *raw = t;
        return t == 0 ? 1 : t == 1 ? 2 : t == 2 ? 3 : 0;
      }
    }
    return 0;
  }
  if (entry == MP4FourCC("s263")) {
    // Picture start code (22 bits), temporal reference (8), PTYPE: 1, 0, split, camera, freeze,
    // source format (3), then the coding type bit or, for format 7, PLUSPTYPE.
    if (size < 8 || d[0] != 0 || d[1] != 0 || (d[2] & 0xFC) != 0x80) return 0;
    auto bits = [&](uint32_t from, uint32_t n) {
      uint32_t v = 0;
      for (uint32_t b = from; b < from + n; ++b) v = v << 1 | ((d[b >> 3] >> (7 - (b & 7))) & 1);
      return v;
    };
    const uint32_t format = bits(35, 3);
    if (format == 0 || format == 6) return 0;
    uint32_t kind = 0;
    if (format != 7) {
      kind = bits(38, 1) ? 2 : 1;
    } else {
      const uint32_t ufep = bits(38, 3);
      // With UFEP 1 an 18-bit OPPTYPE stands before the picture type, which then starts at bit 59
      // rather than 41.
      const uint32_t at = ufep == 1 ? 41 + 18 : 41;
      if ((at + 3) / 8 >= size) return 0;
      kind = bits(at, 3) + 1;
    }
    *raw = uint8_t(kind);
    return kind == 1 || kind == 5 ? 1 : 2;
  }
  return 0;
}

int DmuxWalkTrack(CMP4TrackAtom* track, const DmuxByteReader* reader, uint64_t fileSize, std::vector<DmuxRecord>* out,
                  DmuxTrackSummary* summary) {
  const MP4SampleEntry* entry = track->GetSampleEntry(1);
  if (!entry) return kMP4NoMemory;
  Tables x = TablesOf(track);
  if (!x.stsz) return kMP4NoMemory;
  if (HasZeroRun(x.stsc)) return kMP4Malformed;
  const uint32_t trackId = track->GetTrackID();
  const uint32_t handler = track->GetHandlerType();
  const double scale = DmuxTimeScale(track);
  const uint32_t chunkCount = x.chunks ? x.chunks->EntryCount() : 0;
  // `out` may already hold other tracks' records; the steps below touch only those from `first`
  // on.
  const size_t first = out->size();
  ChunkRuns runs(x.stsc ? &x.stsc->Runs() : nullptr);
  const bool noRuns = !x.stsc || x.stsc->Runs().empty();
  double d = 0;
  int64_t ticks = 0;
  summary->trackId = trackId;
  summary->handler = handler;
  summary->entryType = entry->format;

  if (entry->format == kTwos) {
    const uint64_t frameBytes = uint64_t((entry->sampleSize + 7) / 8) * entry->channelCount;
    for (uint32_t k = 1; k <= chunkCount; ++k) {
      const uint32_t n = noRuns ? x.stsz->SampleCount() : runs.SamplesIn(k);
      DmuxRecord r;
      r.trackId = trackId;
      r.handler = handler;
      r.sampleNumber = k;
      r.decodeIndex = r.presentIndex = k - 1;
      r.offset = x.chunks->Offset(k - 1);
      r.keyOffset = 0;
      r.size = uint32_t(std::min<uint64_t>(frameBytes * n, UINT32_MAX));
      if (r.offset + r.size > fileSize) break;
      r.duration = n / scale;
      ticks += n;
      r.start = d;
      r.end = d + r.duration;
      d += r.duration;
      out->push_back(r);
    }
  } else {
    const uint32_t count = x.stsz->SampleCount();
    const uint32_t constant = x.stsz->SampleSize();
    const std::vector<uint32_t>& sizes = x.stsz->Table();
    RunCursor durations(x.stts ? &x.stts->Table() : nullptr);
    RunCursor offsets(x.ctts ? &x.ctts->Table() : nullptr);
    const bool composition = x.ctts && x.ctts->Table().size() > 1;
    SyncCursor sync(x.stss ? &x.stss->Table() : nullptr);
    const bool isVideo = handler == kDmuxVide;
    const bool classify = reader && isVideo &&
                          (entry->format == MP4FourCC("avc1") || entry->format == MP4FourCC("mp4v") ||
                           entry->format == MP4FourCC("s263"));
    uint32_t chunk = 1, inChunk = 0, chunkSamples = noRuns ? count : runs.SamplesIn(1);
    uint64_t at = chunkCount ? x.chunks->Offset(0) : 0;
    uint64_t remembered = 0;
    double b = 0;
    int64_t h = 0;
    std::vector<uint8_t> bytes;
    for (uint32_t k = 1; k <= count; ++k) {
      // Moves on to the next chunk that holds samples; its offset restarts `at`, since samples lie
      // back to back only within a chunk.
      while (inChunk >= chunkSamples) {
        if (++chunk > chunkCount) break;
        chunkSamples = noRuns ? 0 : runs.SamplesIn(chunk);
        inChunk = 0;
        at = x.chunks->Offset(chunk - 1);
      }
      if (chunk > chunkCount) break;  // samples without a chunk are not in the file
      ++inChunk;
      const uint32_t size = constant ? constant : (k - 1 < sizes.size() ? sizes[k - 1] : 0);
      if (at + size > fileSize) break;
      DmuxRecord r;
      r.trackId = trackId;
      r.handler = handler;
      r.sampleNumber = k;
      r.offset = at;
      r.size = size;
      at += size;
      const uint32_t g = sync.Governing(k);
      if (g == k) remembered = r.offset;
      r.keyOffset = g ? remembered : 0;
      // Video without a governing sync sample counts as its own, so in a track with no stss every
      // frame is a sync sample; other handlers keep 0.
      if (isVideo && r.keyOffset == 0) r.keyOffset = r.offset;
      const double u = double(int32_t(durations.Next()));
      int64_t v = 0;
      if (composition) {
        const double c = double(int32_t(offsets.Next()));
        const double ratio = u != 0 ? c / u : 0;
        // `b` is the first sample's composition delay in sample durations, and `h` the same in
        // whole samples for the indices. With u = 100 and offsets 100, 300, 0, 0 both are 1, and
        // the samples get presentation indices 0, 3, 1, 2.
        if (k == 1) b = ratio;
        if (c > 0) v = int64_t(ratio + 0.5);
        if (c < 0) v = int64_t(ratio - 0.5);
        if (k == 1 && c > 0) {
          const double c2 = double(int32_t(offsets.Peek()));
          // When the second sample is shown before the first, the delay is taken from the second.
          // With u = 100 and offsets 300, 0, the test 300 > 100 holds and b = 1, so the first
          // sample gets index 2 and the second index 0.
          if (d + c / scale > d + (c2 + u) / scale && u != 0) {
            b = (c2 + u) / u;
            h = int64_t(b);
          } else {
            h = v;
          }
        }
        r.compOffset = (c - b * u) / scale;
      }
      r.duration = u / scale;
      ticks += int64_t(u);
      r.start = d;
      r.end = d + r.duration;
      r.decodeIndex = k - 1;
      const int64_t p = v - h + int64_t(k - 1);
      r.presentIndex = p < 0 ? 0 : uint32_t(std::min<int64_t>(p, UINT32_MAX));
      if (classify && size) {
        bytes.resize(size);
        const int rr = (*reader)(r.offset, size, bytes.data());
        // A failed read ends the walk with the reader's result; the records appended so far stay
        // in `out` and the summary's totals are not filled in.
        if (rr < 0) return rr;
        r.frameType = DmuxClassifyFrame(entry->format, bytes.data(), size, &r.rawType);
      }
      d += r.duration;
      out->push_back(r);
    }
  }

  // Presentation indices closed up where the composition offsets leave gaps.
  const size_t n = out->size() - first;
  uint32_t largest = 0;
  for (size_t i = first; i < out->size(); ++i) largest = std::max(largest, (*out)[i].presentIndex);
  if (n && n != size_t(largest) + 1) {
    int64_t m = -1;
    bool seenSync = false;
    for (size_t i = first; i < out->size(); ++i) {
      DmuxRecord& r = (*out)[i];
      if (r.keyOffset == r.offset) {
        if (seenSync) {
          uint32_t s = r.presentIndex;
          for (size_t j = i; j < out->size(); ++j) {
            if (j > i && (*out)[j].keyOffset == (*out)[j].offset) break;
            s = std::min(s, (*out)[j].presentIndex);
          }
          // `m` is the largest index before this group and `s` the smallest in it. For 0 1 2 and
          // then 5 6 7, m = 2 and s = 5 take 2 off every record from here on, giving 3 4 5. Groups
          // that already touch or overlap stay as they are.
          if (m + 1 < int64_t(s)) {
            const uint32_t drop = uint32_t(int64_t(s) - m - 1);
            for (size_t j = i; j < out->size(); ++j) {
              uint32_t& x = (*out)[j].presentIndex;
              x = x > drop ? x - drop : 0;
            }
          }
        }
        seenSync = true;
      }
      m = std::max<int64_t>(m, r.presentIndex);
    }
  }
  summary->samples = uint32_t(n);
  // Added to what the caller passed in, so the summary must arrive zeroed.
  for (size_t i = first; i < out->size(); ++i) summary->bytes += (*out)[i].size;
  summary->seconds = float(d);
  summary->ticks = ticks;
  summary->timeScale = uint32_t(scale);
  return 0;
}
