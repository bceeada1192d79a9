// Sample tables, file type, edit list and track reference type boxes.
#include "mp4_boxes.h"


// --- stts ---------------------------------------------------------------------------------
int CMP4TimeToSampleAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // Built runs win over a table read from a file, and Write makes the same choice. entryCount_ is
  // fixed here, so CalculateSize has to run after the last change to the table and before Write,
  // or the written count and the entries differ.
  entryCount_ = uint32_t((entries_.empty() ? readTable_ : entries_).size());
  // Four bytes of count, then four of count and four of delta for each run. The product is taken
  // in 64 bits: 536870912 runs make 2^32 bytes, which 32 bits would turn into 0.
  AddSize(4 + 8 * uint64_t(entryCount_));
  return 0;
}

int CMP4TimeToSampleAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU32(s, entryCount_);
  for (auto& e : entries_.empty() ? readTable_ : entries_) {
    if (!r) r = WriteU32(s, e.count);
    if (!r) r = WriteU32(s, e.value);
  }
  return r ? r : EndWrite();
}

int CMP4TimeToSampleAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (!r) r = ReadU32(s, &entryCount_);
  if (r) return r;
  // The count is held against the bytes left in the box before resize, so a false count ends in an
  // error and not in a huge allocation.
  if (uint64_t(entryCount_) * 8 > Available(s)) return kMP4ReadMismatch;
  readTable_.resize(entryCount_);
  for (auto& e : readTable_) {
    if ((r = ReadU32(s, &e.count)) || (r = ReadU32(s, &e.value))) return r;
  }
  cursorEntry_ = cursorSample_ = 0;
  return EndRead();
}

// With a read table of several runs the answer comes from the cursors and n is ignored: the caller
// has to ask once per sample, in order, from the first. Runs {3, 10} and {1, 20} give 10, 10, 10,
// 20 and then 0.
uint32_t CMP4TimeToSampleAtom::GetSampleDelta(uint32_t n) {
  if (!readTable_.empty()) {
    if (readTable_.size() == 1) return readTable_[0].value;
    if (cursorEntry_ >= readTable_.size()) return 0;  // more calls than samples
    const MP4CountDelta& e = readTable_[cursorEntry_];
    if (e.count > 1) {
      // The last sample of a run falls through: cursorSample_ goes back to 0 and cursorEntry_
      // moves on, while e still refers to the run just finished.
      if (++cursorSample_ < e.count) return e.value;
      cursorSample_ = 0;
    }
    ++cursorEntry_;
    return e.value;
  }
  if (n == 0 || n > entries_.size()) return 0;
  return entries_[n - 1].value;
}

void CMP4TimeToSampleAtom::ReleaseEntries() {
  entryCount_ = cursorSample_ = cursorEntry_ = 0;
  readTable_.clear();
  entries_.clear();
}

// --- ctts ---------------------------------------------------------------------------------
int CMP4CompositionTimeToSampleAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // Unlike stts, the count is not taken from the table here; entryCount_ has to be right already.
  AddSize(4 + 8 * uint64_t(entryCount_));
  return 0;
}

int CMP4CompositionTimeToSampleAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU32(s, entryCount_);
  const auto& table = offsetList_.empty() ? readTable_ : offsetList_;
  for (uint32_t i = 0; i < entryCount_ && i < table.size(); ++i) {
    if (!r) r = WriteU32(s, table[i].count);
    if (!r) r = WriteU32(s, table[i].value);
  }
  return r ? r : EndWrite();
}

int CMP4CompositionTimeToSampleAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (!r) r = ReadU32(s, &entryCount_);
  if (r) return r;
  if (uint64_t(entryCount_) * 8 > Available(s)) return kMP4ReadMismatch;
  readTable_.resize(entryCount_);
  for (auto& e : readTable_)
    if ((r = ReadU32(s, &e.count)) || (r = ReadU32(s, &e.value))) return r;
  return EndRead();
}

// --- stss ---------------------------------------------------------------------------------
int CMP4SyncSampleAtom::CalculateSize() {
  // Without entries the box is not part of the file: no size, nothing written.
  if (entries_.empty() && readTable_.empty()) {
    size32_ = 0;
    size64_ = 0;
    entryCount_ = 0;
    return 0;
  }
  CMP4FullAtom::CalculateSize();
  entryCount_ = uint32_t(entries_.empty() ? readTable_.size() : entries_.size());
  AddSize(4 + 4 * uint64_t(entryCount_));
  return 0;
}

int CMP4SyncSampleAtom::Write(CMP4BaseStream* s) {
  if (entries_.empty() && readTable_.empty()) {
    // The sizes are worked out again because the entries may have gone since the last size pass;
    // they become 0 and agree with bytesWritten_.
    CalculateSize();
    bytesWritten_ = 0;
    return 0;
  }
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU32(s, entryCount_);
  for (uint32_t v : entries_.empty() ? readTable_ : entries_)
    if (!r) r = WriteU32(s, v);
  return r ? r : EndWrite();
}

int CMP4SyncSampleAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (!r) r = ReadU32(s, &entryCount_);
  if (r) return r;
  if (uint64_t(entryCount_) * 4 > Available(s)) return kMP4ReadMismatch;
  readTable_.resize(entryCount_);
  for (auto& v : readTable_)
    if ((r = ReadU32(s, &v))) return r;
  cursorEntry_ = 0;
  return EndRead();
}

// --- stsc ---------------------------------------------------------------------------------
void CMP4SampleToChunkAtom::AppendRun(uint32_t firstChunk, uint32_t samplesPerChunk, uint32_t index) {
  // The fourth value is the number of the run's first sample. For the first run it is firstChunk
  // itself, which is 1 in a table that starts at chunk 1.
  MP4ChunkRun run{firstChunk, samplesPerChunk, index, firstChunk};
  if (!runs_.empty()) {
    const MP4ChunkRun& p = runs_.back();
    // The chunks from the previous run up to this one hold p.samplesPerChunk samples each. After a
    // run of 3 per chunk from chunk 1, a run from chunk 5 begins with sample 1 + (5 - 1) * 3 = 13.
    // Runs have to come in rising chunk order, or the unsigned difference wraps.
    run.firstSample = p.firstSample + (firstChunk - p.firstChunk) * p.samplesPerChunk;
  }
  runs_.push_back(run);
  entryCount_ = uint32_t(runs_.size());
  lastFirstChunk_ = firstChunk;
}

int CMP4SampleToChunkAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  AddSize(4 + 12 * uint64_t(entryCount_));
  return 0;
}

int CMP4SampleToChunkAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU32(s, entryCount_);
  for (auto& run : runs_) {
    if (!r) r = WriteU32(s, run.firstChunk);
    if (!r) r = WriteU32(s, run.samplesPerChunk);
    if (!r) r = WriteU32(s, run.descriptionIndex);
  }
  if (r) return r;
  return bytesWritten_ == DeclaredSize() ? 0 : kMP4SizeMismatchStsc;
}

int CMP4SampleToChunkAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  uint32_t count = 0;
  if (!r) r = ReadU32(s, &count);
  if (r) return r;
  if (count == 0) return 0;
  if (uint64_t(count) * 12 > Available(s)) return kMP4ReadMismatch;
  // AppendRun appends and works from the last run, so old runs have to go first. It also sets
  // entryCount_, which is why the count was read into a local.
  runs_.clear();
  runs_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t first = 0, per = 0, index = 0;
    if ((r = ReadU32(s, &first)) || (r = ReadU32(s, &per)) || (r = ReadU32(s, &index))) return r;
    AppendRun(first, per, index);
  }
  cursorRun_ = 0;
  return EndRead();
}

// --- stsz ---------------------------------------------------------------------------------
int CMP4SampleSizeAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // With constantFlag_ set the box carries a sample size of 1 and no table, whatever entries_
  // holds.
  if (constantFlag_)
    sampleSize_ = 1;
  else if (!entries_.empty())
    sampleCount_ = uint32_t(entries_.size());
  AddSize(8);
  if (sampleSize_ == 0 && !constantFlag_) AddSize(4 * uint64_t(sampleCount_));
  return 0;
}

int CMP4SampleSizeAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU32(s, sampleSize_);
  if (!r) r = WriteU32(s, sampleCount_);
  if (sampleSize_ == 0 && !constantFlag_) {
    const auto& table = entries_.empty() ? readTable_ : entries_;
    for (uint32_t v : table)
      if (!r) r = WriteU32(s, v);
  }
  return r ? r : EndWrite();
}

int CMP4SampleSizeAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (!r) r = ReadU32(s, &sampleSize_);
  if (!r) r = ReadU32(s, &sampleCount_);
  if (r) return r;
  if (sampleCount_ == 0) return kMP4ReadMismatch;
  // A common size other than 0 stands for every sample, so no table follows it.
  if (sampleSize_ == 0) {
    if (uint64_t(sampleCount_) * 4 > Available(s)) return kMP4ReadMismatch;
    readTable_.resize(sampleCount_);
    for (auto& v : readTable_)
      if ((r = ReadU32(s, &v))) return r;
  }
  return EndRead();
}

// --- stco / co64 --------------------------------------------------------------------------
bool CMP4ChunkOffsetAtom::Wide() const {
  // Built offsets decide by value: 4294967296 makes the box wide, 4294967295 does not. Without
  // them the type the box already has decides.
  if (!offsetList_.empty())
    for (uint64_t o : offsetList_)
      if (o >> 32) return true;
  return type_ == MP4FourCC("co64") && offsetList_.empty();
}

uint64_t CMP4ChunkOffsetAtom::Offset(uint32_t i) const {
  if (i < offsets64_.size()) return offsets64_[i];
  if (i < offsets32_.size()) return offsets32_[i];
  if (i < offsetList_.size()) return offsetList_[i];
  return 0;
}

int CMP4ChunkOffsetAtom::CalculateSize() {
  // An offset from 2^32 on cannot be held by a 32-bit entry: the box becomes co64.
  if (!offsetList_.empty()) type_ = Wide() ? MP4FourCC("co64") : MP4FourCC("stco");
  // The type is settled before sizes are added, and Write picks the entry width by type_ too, so a
  // new offset list needs CalculateSize before Write.
  CMP4FullAtom::CalculateSize();
  if (!offsetList_.empty()) entryCount_ = uint32_t(offsetList_.size());
  AddSize(4 + (type_ == MP4FourCC("co64") ? 8 : 4) * uint64_t(entryCount_));
  return 0;
}

int CMP4ChunkOffsetAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU32(s, entryCount_);
  const bool wide = type_ == MP4FourCC("co64");
  for (uint32_t i = 0; i < entryCount_ && !r; ++i) {
    const uint64_t o = Offset(i);
    // The narrowing loses nothing when CalculateSize chose the type from the built list, since
    // stco is then kept for offsets below 2^32.
    r = wide ? WriteU64(s, o) : WriteU32(s, uint32_t(o));
  }
  return r ? r : EndWrite();
}

int CMP4ChunkOffsetAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (!r) r = ReadU32(s, &entryCount_);
  if (r) return r;
  const bool wide = type_ == MP4FourCC("co64");
  if (uint64_t(entryCount_) * (wide ? 8 : 4) > Available(s)) return kMP4ReadMismatch;
  if (wide) {
    offsets64_.resize(entryCount_);
    for (auto& o : offsets64_)
      if ((r = ReadU64(s, &o))) return r;
  } else {
    offsets32_.resize(entryCount_);
    for (auto& o : offsets32_)
      if ((r = ReadU32(s, &o))) return r;
  }
  return EndRead();
}

// --- ftyp ---------------------------------------------------------------------------------
int CMP4FileTypeAtom::CalculateSize() {
  CMP4BaseAtom::CalculateSize();
  AddSize(8 + 4 * uint64_t(compatibleBrands_.size()));
  return 0;
}

int CMP4FileTypeAtom::Write(CMP4BaseStream* s) {
  int r = CMP4BaseAtom::Write(s);
  if (!r) r = WriteU32(s, majorBrand_);
  if (!r) r = WriteU32(s, minorVersion_);
  for (uint32_t b : compatibleBrands_)
    if (!r) r = WriteU32(s, b);
  return r ? r : EndWrite();
}

int CMP4FileTypeAtom::Read(CMP4BaseStream* s) {
  int r = ReadU32(s, &majorBrand_);
  if (!r) r = ReadU32(s, &minorVersion_);
  if (r) return r;
  // The brands have no count field and fill the rest of the box: 18 bytes left give 4 brands. They
  // go to readBrands_, apart from the compatibleBrands_ that CalculateSize and Write use.
  const uint64_t words = Available(s) / 4;
  readBrands_.resize(words);
  for (auto& b : readBrands_)
    if ((r = ReadU32(s, &b))) return r;
  return EndRead();
}

// --- elst ---------------------------------------------------------------------------------
uint32_t CMP4EditListAtom::AddEntry(uint64_t duration, uint64_t mediaTime, uint16_t rateInt, uint16_t rateFrac) {
  MP4EditEntry e;
  // version_ has to be set before the first entry is added: it chooses which pair of fields is
  // filled, and CalculateSize and Write go by the same test. Version 0 keeps the low 32 bits; the
  // media time -1 of an empty edit still comes out as 0xFFFFFFFF.
  if (version_ == 1) {
    e.segmentDuration64 = duration;
    e.mediaTime64 = mediaTime;
  } else {
    e.segmentDuration32 = uint32_t(duration);
    e.mediaTime32 = uint32_t(mediaTime);
  }
  e.mediaRateInteger = rateInt;
  e.mediaRateFraction = rateFrac;
  entries_.push_back(e);
  return uint32_t(entries_.size());
}

int CMP4EditListAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  AddSize(4 + entries_.size() * (version_ == 1 ? 20 : 12));
  return 0;
}

int CMP4EditListAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU32(s, uint32_t(entries_.size()));
  for (auto& e : entries_) {
    if (version_ == 1) {
      if (!r) r = WriteU64(s, e.segmentDuration64);
      if (!r) r = WriteU64(s, e.mediaTime64);
    } else {
      if (!r) r = WriteU32(s, e.segmentDuration32);
      if (!r) r = WriteU32(s, e.mediaTime32);
    }
    if (!r) r = WriteU16(s, e.mediaRateInteger);
    if (!r) r = WriteU16(s, e.mediaRateFraction);
  }
  return r ? r : EndWrite();
}

int CMP4EditListAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  uint32_t count = 0;
  if (!r) r = ReadU32(s, &count);
  if (r) return r;
  const uint64_t each = version_ == 1 ? 20 : 12;
  // The entry size is a 64-bit value, so the product cannot wrap at 32 bits before it is compared.
  if (count * each > Available(s)) return kMP4ReadMismatch;
  entries_.clear();
  for (uint32_t i = 0; i < count && !r; ++i) {
    MP4EditEntry e;
    if (version_ == 1) {
      if (!r) r = ReadU64(s, &e.segmentDuration64);
      if (!r) r = ReadU64(s, &e.mediaTime64);
    } else {
      if (!r) r = ReadU32(s, &e.segmentDuration32);
      if (!r) r = ReadU32(s, &e.mediaTime32);
    }
    if (!r) r = ReadU16(s, &e.mediaRateInteger);
    if (!r) r = ReadU16(s, &e.mediaRateFraction);
    entries_.push_back(e);
  }
  return r ? r : EndRead();
}

// --- mpod / sync --------------------------------------------------------------------------
int CMP4TrackReferenceTypeAtom::CalculateSize() {
  CMP4BaseAtom::CalculateSize();
  AddSize(4 * uint64_t(trackIds_.size()));
  return 0;
}

int CMP4TrackReferenceTypeAtom::Write(CMP4BaseStream* s) {
  int r = CMP4BaseAtom::Write(s);
  for (uint32_t id : trackIds_)
    if (!r) r = WriteU32(s, id);
  return r ? r : EndWrite();
}

int CMP4TrackReferenceTypeAtom::Read(CMP4BaseStream* s) {
  trackIds_.clear();
  int r = 0;
  // The track numbers fill the box without a count, so reading goes on while a whole one is left.
  while (!r && Left() >= 4) {
    uint32_t id = 0;
    if (!(r = ReadU32(s, &id))) trackIds_.push_back(id);
  }
  return r ? r : EndRead();
}

// --- table building -------------------------------------------------------------------------
int CMP4TimeToSampleAtom::AddDelta(uint32_t first, uint32_t delta) {
  // Samples are gathered into runs, and a run is stored when the delta changes. From a runCount_
  // of 0, deltas 10, 10, 20 store {2, 10} and leave {1, 20} open for Finish. Sample 1 sets
  // runDelta_ beforehand, so the first comparison matches and no empty run is stored.
  if (first == 1) {
    runDelta_ = delta;
    finishIndex_ = 0;
  }
  if (runDelta_ != delta) {
    entries_.push_back({runCount_, runDelta_});
    runDelta_ = delta;
    runCount_ = 1;
  } else {
    ++runCount_;
  }
  ++samples_;
  return 0;
}

void CMP4TimeToSampleAtom::Finish() {
  // The last run is still open and is stored now. finishIndex_ is then above 0, so a second call
  // adds nothing until a new sample 1 sets it back.
  if (finishIndex_ == 0) entries_.push_back({runCount_, runDelta_});
  finishIndex_ = uint32_t(entries_.size());
}

void CMP4TimeToSampleAtom::ApplyConstantDuration(bool constant) {
  // This works on the runs that Finish completes, so it belongs after it. The first run's delta is
  // the one that stays.
  if (!constant || entries_.empty()) return;
  // The single entry covers every sample of the track.
  entries_.resize(1);
  entries_[0].count = uint32_t(samples_);
}

int CMP4CompositionTimeToSampleAtom::AddOffset(uint32_t, int32_t value) {
  // Equal offsets in a row share an entry. The sign survives as a bit pattern: -1 is compared and
  // stored as 0xFFFFFFFF.
  if (offsetList_.empty() || offsetList_.back().value != uint32_t(value))
    AppendRun(1, uint32_t(value));
  else
    ++offsetList_.back().count;
  return 0;
}

bool CMP4SampleToChunkAtom::AddSample(uint32_t number, uint64_t offset, uint32_t size) {
  bool began = false;
  // A sample that does not continue the previous one (also one placed before it) opens a chunk.
  if (chunks_.empty() || offset != expectedNext_) {
    // Chunks count from 1. Samples of 50 bytes at 100 and 150 share chunk 1, since 100 + 50 = 150;
    // one at 300 opens chunk 2.
    chunks_.push_back({uint32_t(chunks_.size()) + 1, 0, number, offset});
    began = true;
  }
  ++chunks_.back().samples;
  expectedNext_ = offset + size;
  return began;
}

void CMP4SampleToChunkAtom::Finish() {
  // The runs are rebuilt from chunks_ on every call, so calling it again does not double them.
  runs_.clear();
  entryCount_ = 0;
  // A run starts where the samples per chunk change: chunks of 3, 3 and 2 samples give a run of 3
  // from chunk 1 and a run of 2 from chunk 3.
  for (size_t i = 0; i < chunks_.size(); ++i)
    if (i == 0 || chunks_[i].samples != chunks_[i - 1].samples) AppendRun(chunks_[i].number, chunks_[i].samples, 1);
}

// This overload with two arguments records a sample; the one with a single argument, used in
// CalculateSize, adds to the size of the box.
int CMP4SampleSizeAtom::AddSize(uint32_t number, uint32_t size) {
  if (number == 1) constSize_ = size;
  entries_.push_back(size);
  sampleCount_ = uint32_t(entries_.size());
  return 0;
}
