// Leaf boxes: the portable-player extended boxes, the movie, track and media headers, the
// handler, media information header and data reference boxes, the sample tables, the file
// type, edit list and track reference type boxes, and free space and media data.
#pragma once

#include <string>

#include "mp4_atom.h"

// Seconds since 1904-01-01 00:00:00 local time, from the platform's settable wall clock.
uint64_t MP4CurrentTime();

// Carries the state for text metadata as well as stream settings such as bit rates and track ids,
// all in separate members of one class.
class CMP4ExtendedAtom : public CMP4BaseAtom {
 public:
  // The constructor for a new box: MakeChild passes the tree's profile here, while a null profile
  // makes the box start a tree of its own.
  explicit CMP4ExtendedAtom(MP4ProfileRef profile = nullptr) : CMP4BaseAtom(MP4FourCC("uuid"), std::move(profile)) {}
  // The unnamed int only tells this constructor from the deleted copy constructor. While a
  // container reads, MakeChild passes the parsed header and 0, shares the tree's profile and then
  // calls Read; the other leaf boxes follow the same pattern.
  CMP4ExtendedAtom(const CMP4BaseAtom& header, int) : CMP4BaseAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  void SetUserType(uint32_t kind);
  void SetFrameRate(uint32_t a, uint32_t b, uint32_t c);
  void SetVideoSize(uint16_t w, uint16_t h) { videoWidth_ = w; videoHeight_ = h; }
  void SetBitrates(uint32_t video, uint32_t audio) { videoBitrate_ = video; audioBitrate_ = audio; }
  // Audio comes first here, while SetBitrates takes video first. The arguments have the same type,
  // so the compiler accepts them swapped.
  void SetTrackIds(uint32_t audio, uint32_t video) { audioTrackId_ = audio; videoTrackId_ = video; }
  void SetMpeg4ProfileLevel(uint8_t v) { mpeg4ProfileLevel_ = v; }
  int SetTitle(const char* text, size_t length);
  int SetDateText(const char* text, size_t length);
  uint32_t Kind() const { return kind_; }

  // The writer signature that opens the movie metadata (it ends with the space).
  static constexpr const char* kSignature = "Korvane MP4 Multiplexer ";

 private:
  int BuildEntry(uint32_t type, uint16_t language, const std::string& text, std::vector<uint8_t>* out);
  uint32_t kind_ = 0;
  std::vector<uint8_t> signatureEntry_, titleEntry_, dateEntry_;
  std::string titleText_;
  bool titleSet_ = false;
  std::string dateText_;
  uint8_t mpeg4ProfileLevel_ = 0;
  uint32_t frameRate_ = 0, audioSampleRate_ = 0;
  uint16_t extraWord1_ = 0, extraWord2_ = 0, videoWidth_ = 0, videoHeight_ = 0;
  uint32_t videoBitrate_ = 0, audioBitrate_ = 0, audioTrackId_ = 0, videoTrackId_ = 0;
};

// Times and durations of the three header boxes, in both widths.
struct MP4HeaderTimes {
  // A versioned read or write uses one width: the 64-bit field in version 1, otherwise the 32-bit
  // one. The other field is not updated along with it.
  uint32_t creationTime32 = 0;
  uint64_t creationTime64 = 0;
  uint32_t modificationTime32 = 0;
  uint64_t modificationTime64 = 0;
  // A count of seconds from 1904 outgrows 32 bits after about 136 years; beyond that point only
  // the 64-bit fields can hold the time.
  void SetNow();
};

// The fields are public and set directly. There is no SetDuration as in CMP4TrackHeaderAtom, so
// code that writes this box must fill the duration width that its version selects.
class CMP4MovieHeaderAtom : public CMP4FullAtom {
 public:
  explicit CMP4MovieHeaderAtom(MP4ProfileRef profile = nullptr);
  CMP4MovieHeaderAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;

  MP4HeaderTimes times;
  uint32_t timeScale = 0;
  uint32_t duration32 = 0;
  uint64_t duration64 = 0;
  // The file format stores this as 16.16 fixed point, where 1.0 is 0x00010000; volume is 8.8,
  // where 1.0 is 0x0100.
  float rate = 1.0f;
  float volume = 1.0f;
  // Holds raw fixed-point words. The identity matrix has 0x00010000 at indexes 0 and 4 and
  // 0x40000000 at index 8, because the last column is 2.30 rather than 16.16.
  uint32_t matrix[9] = {};
  uint32_t predefined[6] = {};
  // The format wants a value above the track ids in use; 0 is not a valid track id.
  uint32_t nextTrackId = 0;
};

class CMP4TrackHeaderAtom : public CMP4FullAtom {
 public:
  explicit CMP4TrackHeaderAtom(MP4ProfileRef profile = nullptr);
  CMP4TrackHeaderAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  void SetDuration(uint64_t d);

  MP4HeaderTimes times;
  uint32_t trackId = 0;
  uint32_t duration32 = 0;
  uint64_t duration64 = 0;
  uint16_t layer = 0;
  uint16_t alternateGroup = 0;
  // The format expects 0 for tracks without sound, so an audio track needs its volume set,
  // normally to 1.0.
  float volume = 0.0f;
  uint32_t matrix[9] = {};
  // Sets the size in whole pixels for writing.
  void SetDimensions(uint32_t w, uint32_t h) { width = w; height = h; rawSize_ = false; }

  // A width of 1920 pixels is 1920 here before writing but 0x07800000 after reading, so shift
  // right by 16 to get whole pixels from a box that was read.
  uint32_t width = 0;   // whole pixels when set for writing; the raw 16.16 field after reading
  uint32_t height = 0;

 private:
  // Assigning width or height directly leaves this flag as it was. After a read, new pixel values
  // must go through SetDimensions, or they would still count as 16.16.
  bool rawSize_ = false;  // width and height hold the 16.16 fields as read
};

class CMP4MediaHeaderAtom : public CMP4FullAtom {
 public:
  explicit CMP4MediaHeaderAtom(MP4ProfileRef profile = nullptr);
  CMP4MediaHeaderAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;

  MP4HeaderTimes times;
  // Units per second for the duration: 90000 units at a scale of 30000 last 3 seconds. The movie
  // header has a scale of its own, so durations from the two boxes need converting before they are
  // compared.
  uint32_t timeScale = 0;
  uint32_t duration32 = 0;
  uint64_t duration64 = 0;
  // The format packs three lower-case letters, each as its character code minus 0x60 in five bits,
  // first letter highest. For example "und" is 21, 14, 4, which gives 0x55C4.
  uint16_t language = 0x15C7;
  uint16_t quality = 0;
};

class CMP4HandlerReferenceAtom : public CMP4FullAtom {
 public:
  explicit CMP4HandlerReferenceAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("hdlr"), std::move(profile)) {}
  CMP4HandlerReferenceAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  int SetHandlerType(uint32_t codec);
  uint32_t HandlerType() const { return handlerType_; }
  const std::vector<uint8_t>& Name() const { return name_; }  // with its terminating zero

 private:
  uint32_t predefined_ = 0;
  uint32_t handlerType_ = 0;
  std::vector<uint8_t> name_;
};

class CMP4MediaInformationHeaderAtom : public CMP4FullAtom {
 public:
  // Starts as the video form, for which the format requires flags 1. Sound and null media headers
  // use flags 0, so type and flags have to change together.
  explicit CMP4MediaInformationHeaderAtom(MP4ProfileRef profile = nullptr)
      : CMP4FullAtom(MP4FourCC("vmhd"), std::move(profile)) { flags_ = 1; }
  CMP4MediaInformationHeaderAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  int SetMediaType(uint32_t handler);

 private:
  // By the format, a video header has 8 bytes after version and flags, a sound header 4 and a null
  // header none, so the length depends on the type.
  uint32_t BodySize() const;
};

class CMP4DEAtom : public CMP4FullAtom {
 public:
  // Flag 1 says that the media data is in the same file as this box; the format then stores no
  // location string.
  explicit CMP4DEAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("url "), std::move(profile)) { flags_ = 1; }
  CMP4DEAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  const std::string& Location() const { return location_; }
  const std::string& Name() const { return name_; }

 private:
  uint32_t payloadLength_ = 0;
  std::string location_, name_;
};

class CMP4DataReferenceAtom : public CMP4FullAtom {
 public:
  explicit CMP4DataReferenceAtom(MP4ProfileRef profile = nullptr);
  CMP4DataReferenceAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  const std::vector<std::unique_ptr<CMP4DEAtom>>& Entries() const { return entries_; }

 private:
  uint32_t entryCount_ = 0;
  // Owned here and not in a container's children_, so FindChild cannot reach these boxes, and this
  // class has to size, read and write them itself.
  std::vector<std::unique_ptr<CMP4DEAtom>> entries_;
};

// --- Sample tables --------------------------------------------------------------------------
struct MP4CountDelta {
  // One run: `count` consecutive samples share `value`. {3, 100} followed by {1, 200} describes
  // four samples. The value is a duration in stts and a composition offset in ctts.
  uint32_t count;
  uint32_t value;
};

// Keeps the table read from a file (Table) apart from the runs built for writing (Runs). Building
// feeds AddDelta sample by sample and ends with Finish, which must come before the size is
// computed.
class CMP4TimeToSampleAtom : public CMP4FullAtom {
 public:
  explicit CMP4TimeToSampleAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("stts"), std::move(profile)) {}
  CMP4TimeToSampleAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  // Read table: the delta of the next sample in file order. Write side: entry n (1-based).
  uint32_t GetSampleDelta(uint32_t n);
  void ReleaseEntries();
  // Write side: appends one run (host order).
  void AppendRun(uint32_t count, uint32_t delta) { entries_.push_back({count, delta}); }
  // Building: the delta of sample `first` (1 starts a new table); equal deltas extend the
  // open run, which Finish closes.
  int AddDelta(uint32_t first, uint32_t delta);
  // After deltas 100, 100, 200 the run of one sample with delta 200 is still open; without this
  // call the table would lack it.
  void Finish();
  // One entry for every sample when all durations were equal.
  void ApplyConstantDuration(bool constant);
  // Taken from the run being built, so it is 0 while no delta has been added to a new box.
  uint32_t GetLastSampleDelta() const { return runDelta_; }
  const std::vector<MP4CountDelta>& Table() const { return readTable_; }
  const std::vector<MP4CountDelta>& Runs() const { return entries_; }

 private:
  uint32_t entryCount_ = 0;
  std::vector<MP4CountDelta> readTable_;
  // Place of GetSampleDelta in the read table, carried from one call to the next; its results
  // therefore depend on the calls made before.
  uint32_t cursorEntry_ = 0, cursorSample_ = 0;
  std::vector<MP4CountDelta> entries_;
  uint32_t runDelta_ = 0, runCount_ = 0, finishIndex_ = 0;
  uint64_t samples_ = 0;
};

class CMP4CompositionTimeToSampleAtom : public CMP4FullAtom {
 public:
  explicit CMP4CompositionTimeToSampleAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("ctts"), std::move(profile)) {}
  CMP4CompositionTimeToSampleAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  // Keeps entryCount_ in step with the list, which the stts AppendRun does not do. It does not
  // merge: two calls with equal offsets give two entries.
  void AppendRun(uint32_t count, uint32_t offset) { offsetList_.push_back({count, offset}); entryCount_ = uint32_t(offsetList_.size()); }
  // Building: equal offsets of consecutive samples share one entry.
  int AddOffset(uint32_t number, int32_t value);
  // AddOffset takes a signed offset but the entry's value is unsigned, so -512 appears as
  // 0xFFFFFE00; cast it back to int32_t before use.
  const std::vector<MP4CountDelta>& Runs() const { return offsetList_; }
  void ReleaseEntries() { entryCount_ = 0; offsetList_.clear(); readTable_.clear(); }
  const std::vector<MP4CountDelta>& Table() const { return readTable_; }

 private:
  uint32_t entryCount_ = 0;
  std::vector<MP4CountDelta> readTable_;
  std::vector<MP4CountDelta> offsetList_;
};

class CMP4SyncSampleAtom : public CMP4FullAtom {
 public:
  explicit CMP4SyncSampleAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("stss"), std::move(profile)) {}
  CMP4SyncSampleAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  // Sample numbers are 1-based and must increase through the table. The list keeps the order of
  // the calls, so append in decoding order.
  void AppendSample(uint32_t n) { entries_.push_back(n); }
  int AddSample(uint32_t n) { entries_.push_back(n); return 0; }
  const std::vector<uint32_t>& Samples() const { return entries_; }
  void ReleaseEntries() { entryCount_ = 0; cursorEntry_ = 0; entries_.clear(); readTable_.clear(); }
  const std::vector<uint32_t>& Table() const { return readTable_; }

 private:
  uint32_t entryCount_ = 0;
  std::vector<uint32_t> readTable_;
  uint32_t cursorEntry_ = 0;
  std::vector<uint32_t> entries_;
};

// Covers the chunks from firstChunk up to the one before the next run. With {1, 3, 1, 1} and {5,
// 2, 1, 13}, chunks 1 to 4 hold 3 samples each, 12 in total, so sample 13 begins chunk 5. The file
// stores just the first three fields; firstSample is derived.
struct MP4ChunkRun {
  uint32_t firstChunk;
  uint32_t samplesPerChunk;
  uint32_t descriptionIndex;
  uint32_t firstSample;  // 1-based number of the run's first sample
};

// Building has two stages: AddSample groups samples into chunks by their file position, then
// Finish condenses the chunks into runs. Until Finish has run, the entries to be written do not
// reflect the added samples.
class CMP4SampleToChunkAtom : public CMP4FullAtom {
 public:
  explicit CMP4SampleToChunkAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("stsc"), std::move(profile)) {}
  CMP4SampleToChunkAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  void AppendRun(uint32_t firstChunk, uint32_t samplesPerChunk, uint32_t index);
  // Building: true when the sample begins a chunk (it does not start where the previous
  // sample of the track ended).
  bool AddSample(uint32_t number, uint64_t offset, uint32_t size);
  // Runs of consecutive chunks with equal sample counts become the entries.
  void Finish();
  // Counts chunks gathered while building, not table entries: five chunks of equal sample count
  // are 5 here, although Finish makes one run of them.
  uint32_t ChunkCount() const { return uint32_t(chunks_.size()); }
  void ReleaseEntries() {
    entryCount_ = 0;
    runs_.clear();
    chunks_.clear();
    // clear() keeps the capacity. This list grows with the number of chunks, not runs, so the
    // extra call asks the vector to give that memory back.
    chunks_.shrink_to_fit();
    cursorRun_ = 0;
    lastFirstChunk_ = 0;
  }
  const std::vector<MP4ChunkRun>& Runs() const { return runs_; }
  uint32_t LastFirstChunk() const { return lastFirstChunk_; }

 private:
  uint32_t entryCount_ = 0;
  std::vector<MP4ChunkRun> runs_;
  size_t cursorRun_ = 0;
  uint32_t lastFirstChunk_ = 0;
  struct Chunk {
    uint32_t number, samples, firstSample;
    uint64_t offset;
  };
  std::vector<Chunk> chunks_;
  // File position where the previous sample ended. A sample at 1000 with 200 bytes makes it 1200:
  // the next one stays in the chunk if it starts at 1200 and begins a new chunk if it starts at
  // 1500.
  uint64_t expectedNext_ = 0;
};

class CMP4SampleSizeAtom : public CMP4FullAtom {
 public:
  explicit CMP4SampleSizeAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("stsz"), std::move(profile)) {}
  CMP4SampleSizeAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  // Adds to the count, while SetSampleCount replaces it. The count is separate from entries_
  // because a constant size needs a count but no list.
  int AddSampleCount(uint32_t n) { sampleCount_ += n; return 0; }
  void SetConstantFlag(bool on) { constantFlag_ = on; }
  // By the format, a nonzero value is the size of all samples and no list follows; 0 means that
  // the sizes are listed one by one.
  void SetSampleSize(uint32_t size) { sampleSize_ = size; }
  void SetSampleCount(uint32_t n) { sampleCount_ = n; }
  void AppendSize(uint32_t size) { entries_.push_back(size); }
  // Building: the first sample's size is the constant size ApplyConstantSize keeps.
  int AddSize(uint32_t number, uint32_t size);
  // With a first sample of 160 bytes, true sets the common size to 160; false sets 0, which
  // selects the per-sample list.
  void ApplyConstantSize(bool constant) { sampleSize_ = constant ? constSize_ : 0; }
  const std::vector<uint32_t>& Sizes() const { return entries_; }
  void ReleaseEntries() { sampleSize_ = 0; sampleCount_ = 0; entries_.clear(); readTable_.clear(); }
  uint32_t SampleSize() const { return sampleSize_; }
  uint32_t SampleCount() const { return sampleCount_; }
  const std::vector<uint32_t>& Table() const { return readTable_; }

 private:
  using CMP4FullAtom::AddSize;  // the box's own size, beside the table's AddSize
  uint32_t sampleSize_ = 0;
  uint32_t sampleCount_ = 0;
  std::vector<uint32_t> readTable_;
  bool constantFlag_ = false;
  std::vector<uint32_t> entries_;
  uint32_t constSize_ = 0;
};

// stco, or co64 when an offset reaches 2^32 (a 32-bit entry would wrap) or when read so.
class CMP4ChunkOffsetAtom : public CMP4FullAtom {
 public:
  explicit CMP4ChunkOffsetAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("stco"), std::move(profile)) {}
  CMP4ChunkOffsetAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  // Held in 64 bits while building, so the choice between stco and co64 can wait until the final
  // positions are known.
  void AddOffset(uint64_t offset) { offsetList_.push_back(offset); }
  // Moves every built offset by `delta` bytes (the media data moved behind a box placed before it).
  void ShiftOffsets(uint64_t delta) {
    // Shift before computing the size: 0xFFFFFFF0 + 0x20 is 0x100000010, which no longer fits 32
    // bits, so the table needs 8-byte entries and the box grows. Offsets read from a file are not
    // moved.
    for (uint64_t& o : offsetList_) o += delta;
  }
  void ReleaseEntries() { entryCount_ = 0; offsets32_.clear(); offsets64_.clear(); offsetList_.clear(); }
  // AddOffset does not change this count; the number of built offsets is Offsets().size().
  uint32_t EntryCount() const { return entryCount_; }
  // Offset of entry i (0-based) as read.
  uint64_t Offset(uint32_t i) const;
  const std::vector<uint64_t>& Offsets() const { return offsetList_; }

 private:
  // Sizing and writing must get the same answer, since an entry takes 4 or 8 bytes and the written
  // byte count is checked against the computed size.
  bool Wide() const;
  uint32_t entryCount_ = 0;
  std::vector<uint32_t> offsets32_;
  std::vector<uint64_t> offsets64_;
  std::vector<uint64_t> offsetList_;
};

// --- File type, edit list, track reference type -----------------------------------------------
class CMP4FileTypeAtom : public CMP4BaseAtom {
 public:
  explicit CMP4FileTypeAtom(MP4ProfileRef profile = nullptr) : CMP4BaseAtom(MP4FourCC("ftyp"), std::move(profile)) {}
  CMP4FileTypeAtom(const CMP4BaseAtom& header, int) : CMP4BaseAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  virtual uint32_t SetMajorBrand(uint32_t brand) { return majorBrand_ = brand; }
  virtual uint32_t SetMinorVersion(uint32_t v) { return minorVersion_ = v; }
  virtual void AddCompatibleBrand(uint32_t brand) { compatibleBrands_.push_back(brand); }
  virtual uint32_t GetCompatibleBrandCount() const { return uint32_t(compatibleBrands_.size()); }
  uint32_t MajorBrand() const { return majorBrand_; }
  uint32_t MinorVersion() const { return minorVersion_; }
  // Brands read from a file stay apart from those added for writing, so GetCompatibleBrandCount
  // does not include them.
  const std::vector<uint32_t>& ReadBrands() const { return readBrands_; }

 private:
  uint32_t majorBrand_ = 0, minorVersion_ = 0;
  // The box stores no count; the list runs to its end. A 24-byte box has 8 header bytes and 8 for
  // major brand and minor version, which leaves room for two brands.
  std::vector<uint32_t> readBrands_;
  std::vector<uint32_t> compatibleBrands_;
};

// The segment duration is in the movie's time scale but the media time is in the track's media
// time scale. A media time of -1, all bits set in the width used, marks an empty edit.
struct MP4EditEntry {
  uint32_t segmentDuration32 = 0, mediaTime32 = 0;
  uint64_t segmentDuration64 = 0, mediaTime64 = 0;
  // Integer 1 with fraction 0 is normal speed. The default of 0 means a dwell, which holds one
  // media time for the whole segment.
  uint16_t mediaRateInteger = 0, mediaRateFraction = 0;
};

class CMP4EditListAtom : public CMP4FullAtom {
 public:
  explicit CMP4EditListAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("elst"), std::move(profile)) {}
  CMP4EditListAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  // An entry takes 12 bytes, or 20 in version 1, so the version must be settled before this call.
  int CalculateSize() override;
  uint32_t AddEntry(uint64_t duration, uint64_t mediaTime, uint16_t rateInt, uint16_t rateFrac);
  const std::vector<MP4EditEntry>& Entries() const { return entries_; }

 private:
  std::vector<MP4EditEntry> entries_;
};

// A plain box without version and flags, whose body is a list of 32-bit track ids.
class CMP4TrackReferenceTypeAtom : public CMP4BaseAtom {
 public:
  explicit CMP4TrackReferenceTypeAtom(MP4ProfileRef profile = nullptr) : CMP4BaseAtom(MP4FourCC("mpod"), std::move(profile)) {}
  CMP4TrackReferenceTypeAtom(const CMP4BaseAtom& header, int) : CMP4BaseAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  // The result is the 1-based position of the new id: the first call returns 1. Adding an id twice
  // gives two entries.
  uint32_t AddTrackId(uint32_t id) { trackIds_.push_back(id); return uint32_t(trackIds_.size()); }
  const std::vector<uint32_t>& TrackIds() const { return trackIds_; }

 private:
  std::vector<uint32_t> trackIds_;
};
