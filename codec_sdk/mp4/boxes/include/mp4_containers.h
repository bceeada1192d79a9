// Container boxes of a movie tree, free space, media data and sample dependency boxes, and
// the reader of a file's top-level boxes.
#pragma once

#include "mp4_boxes.h"
#include "mp4_descriptors.h"
#include "mp4_sample_description.h"

class CMP4FreeSpaceAtom : public CMP4AtomWithData {
 public:
  explicit CMP4FreeSpaceAtom(MP4ProfileRef profile = nullptr) : CMP4AtomWithData(MP4FourCC("free"), std::move(profile)) {}
  CMP4FreeSpaceAtom(const CMP4BaseAtom& header, int) : CMP4AtomWithData(header, 0) {}
  int Read(CMP4BaseStream* stream) override;  // skips the body
};

class CMP4MediaDataAtom : public CMP4AtomWithData {
 public:
  explicit CMP4MediaDataAtom(MP4ProfileRef profile = nullptr) : CMP4AtomWithData(MP4FourCC("mdat"), std::move(profile)) {}
  CMP4MediaDataAtom(const CMP4BaseAtom& header, int) : CMP4AtomWithData(header, 0) {}
  int Read(CMP4BaseStream* stream) override;  // skips the body
};

// One dependency byte per sample; left out of the file while empty. It reads as it is
// written: the bytes fill the rest of the box, with no count before them.
class CMP4SampleDependencyAtom : public CMP4FullAtom {
 public:
  explicit CMP4SampleDependencyAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("sdtp"), std::move(profile)) {}
  CMP4SampleDependencyAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  void AddDependency(uint8_t value) { bytes_.push_back(value); }
  // Building: B samples (frame type 3) are marked as samples nothing depends on; frame type
  // 0 (unknown) adds nothing.
  int AddSample(uint32_t frameType) {
    if (frameType) bytes_.push_back(frameType == 3 ? 0x08 : 0x00);
    return 0;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A container whose children are chosen from a fixed table of FourCCs.
class CMP4TableContainer : public CMP4ContainerAtom {
 public:
  using CMP4ContainerAtom::CMP4ContainerAtom;
  template <class T>
  T* Child(uint32_t type) const { return dynamic_cast<T*>(FindChild(type)); }
};

class CMP4DataInformationAtom : public CMP4TableContainer {
 public:
  explicit CMP4DataInformationAtom(MP4ProfileRef p = nullptr) : CMP4TableContainer(MP4FourCC("dinf"), std::move(p)) {}
  CMP4DataInformationAtom(const CMP4BaseAtom& h, int) : CMP4TableContainer(h, 0) {}
  int CreateChild(uint32_t type) override;
  void RegisterRequiredTypes() override;
};

class CMP4SampleTableAtom : public CMP4TableContainer {
 public:
  explicit CMP4SampleTableAtom(MP4ProfileRef p = nullptr) : CMP4TableContainer(MP4FourCC("stbl"), std::move(p)) {}
  CMP4SampleTableAtom(const CMP4BaseAtom& h, int) : CMP4TableContainer(h, 0) {}
  int CreateChild(uint32_t type) override;
  void RegisterRequiredTypes() override;
  // Frees the entry storage of every table child (after the movie box is written).
  void ReleaseTables();
  CMP4ChunkOffsetAtom* ChunkOffsets() const;
  CMP4SampleDescriptionAtom* Descriptions() const { return Child<CMP4SampleDescriptionAtom>(MP4FourCC("stsd")); }

  // Enters one sample into the tables: its delta from entry 1's rate, its size, a sync
  // sample when offset equals keyFrameOffset, its dependency byte (3GPP-branded profile) and
  // its chunk. -29 without sample entry 1.
  int AddSample(uint32_t number, uint64_t offset, uint64_t keyFrameOffset, uint32_t size, double duration,
                uint32_t frameType);
  // Composition offset of sample `number` in 100 ns units, at the description's time scale.
  int AddCompositionOffset(uint32_t number, int32_t offset);
  // Closes the chunk and delta runs and applies the constant forms.
  void FinishTables(bool constantDurations, bool constantSizes);
  // The earliest presentation time of the samples (decode time plus composition offset) in
  // the media's time scale, from the built or read tables; 0 without a composition table.
  uint64_t FirstPresentationTime() const;
};

class CMP4MediaInformationAtom : public CMP4TableContainer {
 public:
  explicit CMP4MediaInformationAtom(MP4ProfileRef p = nullptr) : CMP4TableContainer(MP4FourCC("minf"), std::move(p)) {}
  CMP4MediaInformationAtom(const CMP4BaseAtom& h, int) : CMP4TableContainer(h, 0) {}
  int CreateChild(uint32_t type) override;
  void RegisterRequiredTypes() override;
  int EnsureMediaHeader(uint32_t mediaType);
  CMP4MediaInformationHeaderAtom* MediaHeader() const;
  CMP4SampleTableAtom* SampleTable() const { return Child<CMP4SampleTableAtom>(MP4FourCC("stbl")); }
};

class CMP4MediaAtom : public CMP4TableContainer {
 public:
  explicit CMP4MediaAtom(MP4ProfileRef p = nullptr) : CMP4TableContainer(MP4FourCC("mdia"), std::move(p)) {}
  CMP4MediaAtom(const CMP4BaseAtom& h, int) : CMP4TableContainer(h, 0) {}
  int CreateChild(uint32_t type) override;
  void RegisterRequiredTypes() override;
  // An ES descriptor for the track's first sample entry (decoder and SL configuration).
  int BuildESDescriptor(std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES>* out) const;
};

// The metadata container: a handler and the XML box.
class CMP4MetaAtom : public CMP4TableContainer {
 public:
  explicit CMP4MetaAtom(MP4ProfileRef p = nullptr) : CMP4TableContainer(MP4FourCC("meta"), std::move(p)) {}
  CMP4MetaAtom(const CMP4BaseAtom& h, int) : CMP4TableContainer(h, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  int CreateChild(uint32_t type) override;
  void RegisterRequiredTypes() override;
  uint32_t versionAndFlags = 0;  // a full box: version and flags come before the children
};

class CMP4EditAtom : public CMP4TableContainer {
 public:
  explicit CMP4EditAtom(MP4ProfileRef p = nullptr) : CMP4TableContainer(MP4FourCC("edts"), std::move(p)) {}
  CMP4EditAtom(const CMP4BaseAtom& h, int) : CMP4TableContainer(h, 0) {}
  int CreateChild(uint32_t type) override;
  void RegisterRequiredTypes() override;
};

class CMP4TrackReferenceAtom : public CMP4TableContainer {
 public:
  explicit CMP4TrackReferenceAtom(MP4ProfileRef p = nullptr) : CMP4TableContainer(MP4FourCC("tref"), std::move(p)) {}
  CMP4TrackReferenceAtom(const CMP4BaseAtom& h, int) : CMP4TableContainer(h, 0) {}
  int CreateChild(uint32_t type) override;
  void RegisterRequiredTypes() override {}
};

class CMP4TrackAtom : public CMP4TableContainer {
 public:
  explicit CMP4TrackAtom(MP4ProfileRef p = nullptr) : CMP4TableContainer(MP4FourCC("trak"), std::move(p)) {}
  CMP4TrackAtom(const CMP4BaseAtom& h, int) : CMP4TableContainer(h, 0) {}
  int CreateChild(uint32_t type) override;
  void RegisterRequiredTypes() override;
  CMP4TrackHeaderAtom* Header() const { return Child<CMP4TrackHeaderAtom>(MP4FourCC("tkhd")); }
  CMP4MediaAtom* Media() const { return Child<CMP4MediaAtom>(MP4FourCC("mdia")); }
  // The sample table, through mdia and minf; null when one is missing.
  CMP4SampleTableAtom* SampleTable() const;

  // Track accessors; -29 (as unsigned) where the box they need is missing.
  uint32_t GetTrackID() const;
  uint32_t GetHandlerType() const;
  uint32_t GetSampleCount() const;
  // The media header's time scale, else 1; 0 without mdia.
  uint32_t GetTimeScale() const;
  uint64_t GetDuration() const;
  void SetDuration(uint64_t duration);
  // Sample entry n (1-based) of the description, or null.
  MP4SampleEntry* GetSampleEntry(uint32_t n) const;
  // Entry 1's second rate (PSP profile); 1 without an entry, 0 without mdia.
  uint32_t GetSecondTimeScale() const;
  // The delta of the time-to-sample run being extended; 0 without mdia.
  uint32_t GetLastSampleDelta() const;
  // Adds the descriptor's OCR stream as the track's sync reference.
  int SetSyncReference(const SPL_MPEG4::MPEG4DescriptorES& esDescriptor);
  CMP4SampleDescriptionAtom* Descriptions() const;
  CMP4MediaHeaderAtom* MediaHeader() const;
  CMP4HandlerReferenceAtom* Handler() const;
  CMP4MediaInformationAtom* MediaInformation() const;
};

class CMP4MovieAtom : public CMP4TableContainer {
 public:
  explicit CMP4MovieAtom(MP4ProfileRef p = nullptr) : CMP4TableContainer(MP4FourCC("moov"), std::move(p)) {}
  CMP4MovieAtom(const CMP4BaseAtom& h, int) : CMP4TableContainer(h, 0) {}
  int CreateChild(uint32_t type) override;
  void RegisterRequiredTypes() override;
  CMP4MovieHeaderAtom* Header() const { return Child<CMP4MovieHeaderAtom>(MP4FourCC("mvhd")); }
  // Tracks in file order.
  std::vector<CMP4TrackAtom*> Tracks() const;

  CMP4TrackAtom* FindTrackByHandler(uint32_t handler) const;
  // The track of that ID, created with its default children when asked and missing.
  CMP4TrackAtom* GetTrack(uint32_t trackId, bool create);
  // Raises the next-track-ID field to trackId + 2 when it is below trackId.
  int SetNextTrackID(uint32_t trackId);
  CMP4ObjectDescriptorAtom* ObjectDescriptor() const { return Child<CMP4ObjectDescriptorAtom>(MP4FourCC("iods")); }
  // Creates the movie's boxes the engine asks for ('iods', 'meta', 'uuid').
  int CreateBox(uint32_t type) { return CreateChild(type); }

  // Track operations; -29 where the track or a box the operation needs is missing.
  int SetTrackMedia(uint32_t trackId, uint32_t mediaType, uint32_t codec, const uint8_t* config, uint32_t configSize,
                    uint32_t mode);
  int SetTrackSystemHandler(uint32_t trackId, uint32_t type);
  int SetTrackTimeScale(uint32_t trackId, uint32_t timeScale);
  int SetTrackDimensions(uint32_t trackId, uint32_t width, uint32_t height);
  int AddTrackSample(uint32_t trackId, uint32_t number, uint64_t offset, uint64_t keyFrameOffset, uint32_t size,
                     double duration, uint32_t frameType, uint32_t audioFrameBytes);
  int AddCompositionOffset(uint32_t trackId, uint32_t number, int32_t offset);
  int FinishTrackTables(uint32_t trackId, bool constantDurations, bool constantSizes);
  int SetTrackBitrate(uint32_t trackId, double seconds, uint64_t bytes, uint32_t maxBitrate);
  int GetESDescriptor(uint32_t handler, std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES>* out);
  int ReleaseSampleTables();
  // Each track lasts the 64-bit sum of its time-to-sample deltas (the media header's
  // duration), scaled once to the movie time scale (the track header's); a header whose
  // duration passes 32 bits is written in version 1. The movie lasts its longest track.
  int UpdateDurations();
};

// Reads the top-level boxes of a file: ftyp, moov, free, mdat and uuid are kept (media data
// and free space as headers only), others are skipped. Ends at the end of data with 0.
int MP4ReadTopLevel(CMP4BaseStream* stream, std::vector<std::unique_ptr<CMP4BaseAtom>>* boxes,
                    MP4ProfileRef profile = nullptr);
