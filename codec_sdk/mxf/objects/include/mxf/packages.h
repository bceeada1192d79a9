// Material and file packages with their tracks: Track, Sequence, an optional leading
// Filler and a Source Clip or Timecode Component per track; the file package's descriptor.
#pragma once

#include <map>
#include <memory>

#include "mxf/descriptors.h"
#include "mxf/klv.h"

namespace QRT_MXF {

// Input for one track, passed to CPackageSet::addTrack and on to CDataTrack. Its values reappear
// across the track's sets: number and edit rate in the Track, track_value and leading_filler in
// the Sequence, source and timecode values in the component.
struct TrackDescription {
  uint32_t track_id = 0;
  uint32_t track_number = 0;
  uint32_t edit_rate_num = 0, edit_rate_den = 0;
  UL essence_label;
  uint32_t source_track_id = 0;
  UMID source_package_uid;
  uint64_t track_value = 0;
  uint32_t drop_frame_set = 0;
  uint8_t drop_frame = 0;
  uint32_t start_timecode = 0;
  uint32_t leading_filler = 0;
};

class CDataTrackSet : public CKLVObject {
 public:
  explicit CDataTrackSet(CKLVObject* parent);
  uint32_t track_id = 0, track_number = 0;
  uint32_t rate_num = 0, rate_den = 0;
  // A default UUID is already a new UID, so this refers to nothing until it equals the instance
  // UID of the track's sequence set.
  UUID sequence;
  // Fixed at 80 bytes. Each item is a 4-byte header plus its value: 16 for each of the two UIDs, 4
  // for the ID and the number, 8 for the edit rate and for one further 64-bit value.
  void updateValueLength() override { value_length_ = 20 + 8 + 8 + 12 + 12 + 20; }
  void updateSize(int reset) override;
  int write(Stream& s) override;
};

class CDataSequenceSet : public CKLVObject {
 public:
  explicit CDataSequenceSet(CKLVObject* parent);
  UL data_definition;
  uint64_t duration = 0;
  uint64_t track_value = 0;
  uint32_t leading_filler = 0;
  ULBatch components;
  // Only the component batch varies, at 8 + 16n bytes. One component gives 56 + 24 = 80; a leading
  // filler in front of it makes two, so 56 + 40 = 96. Add components before sizing the set.
  void updateValueLength() override { value_length_ = 20 + 20 + 12 + 4 + components.length(); }
  void updateSize(int reset) override;
  int write(Stream& s) override;
};

// One class serves both component kinds. The kind is fixed at construction and has no setter; the
// source fields belong to a Source Clip, the timecode base, start and drop-frame fields to a
// Timecode Component.
class CDataSourceClipSet : public CKLVObject {
 public:
  CDataSourceClipSet(CKLVObject* parent, bool timecode);
  bool timecode() const { return timecode_; }
  UL data_definition;
  uint64_t duration = 0;
  uint64_t track_value = 0;
  UMID source_package;
  uint32_t source_track_id = 0;
  uint16_t rounded_timecode_base = 0;
  uint64_t start_timecode = 0;
  uint8_t drop_frame = 0;
  void updateValueLength() override;
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  bool timecode_;
};

class CDataSourceClipFillerSet : public CKLVObject {
 public:
  explicit CDataSourceClipFillerSet(CKLVObject* parent);
  UL data_definition;
  uint64_t duration = 0;
  // Always 52 bytes: instance UID 4 + 16, data definition 4 + 16, duration 4 + 8.
  void updateValueLength() override { value_length_ = 20 + 20 + 12; }
  void updateSize(int reset) override;
  int write(Stream& s) override;
};

// The sets of one track; writes nothing of its own.
class CDataTrack : public CKLVObjectsContainer {
 public:
  // -29/-30 through ok(): a track whose essence kind has no data definition is refused.
  CDataTrack(TrackDescription* d, CKLVObject* parent);
  // The constructor cannot return a code, so check this before using the set accessors, whose
  // pointers start as null. Even on a track that is ok, filler() can be null, since the leading
  // filler is optional.
  bool ok() const { return ok_; }
  void setEditRate(uint32_t num, uint32_t den);
  void setDuration(uint64_t duration);
  CDataTrackSet* track() const { return track_; }
  CDataSequenceSet* sequence() const { return sequence_; }
  CDataSourceClipSet* component() const { return component_; }
  CDataSourceClipFillerSet* filler() const { return filler_; }
  TrackDescription* description() const { return description_; }

 private:
  TrackDescription* description_;
  CDataTrackSet* track_ = nullptr;
  CDataSequenceSet* sequence_ = nullptr;
  CDataSourceClipSet* component_ = nullptr;
  CDataSourceClipFillerSet* filler_ = nullptr;
  bool ok_ = false;
};

// Both a set with a value of its own and the container of its tracks and descriptor, so its value
// length covers only its own items, while the children add to the total size.
class CPackageSet : public CKLVObjectsContainer {
 public:
  explicit CPackageSet(CKLVObject* parent);
  CPackageSet(const uint8_t* key, CKLVObject* parent);

  int setPackageUID(const UMID& umid);
  // Points into package_uid_ and is null while no UMID is held. Replacing that object invalidates
  // pointers handed out earlier, such as one given to CEssenceContainerSet::setLinkedPackage.
  const UMID* packageUID() const { return package_uid_.get(); }
  void setPackageName(const char* text);
  // 0; -29 when the track cannot be made; -30 when its essence kind is none this package
  // can describe (no data definition).
  int addTrack(TrackDescription* d);
  int attachDescriptor(const DescriptorRequest* r, int multiple, int at_front);
  void setEditRate(uint32_t num, uint32_t den);
  void setDuration(uint64_t duration, int32_t track_id);
  void setFrameLayout(uint32_t interlaced);
  void setBitRate(uint32_t rate, uint32_t cbr);
  void setPictureHeight(uint32_t h);
  void setMaxGOP(uint16_t v);

  bool isMaterial() const;
  CMultipleDescriptor* multipleDescriptor() const { return descriptor_; }
  CDataTrack* track(uint32_t id) const;
  const ULBatch& tracks() const { return tracks_; }

  void updateValueLength() override;
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  int addTrackOrThrow(TrackDescription* d);
  int attachDescriptorOrThrow(const DescriptorRequest* r, int multiple, int at_front);

  std::unique_ptr<UMID> package_uid_;
  // UTFString has room for 32 bytes, so a stored name is limited to 16 UTF-16 units.
  std::unique_ptr<UTFString> name_text_;
  uint8_t created_[8] = {}, modified_[8] = {};
  ULBatch tracks_;
  CMultipleDescriptor* descriptor_ = nullptr;
  // Null means there is no descriptor to refer to; a default UUID would look like a valid
  // reference.
  std::unique_ptr<UUID> descriptor_ref_;
  uint32_t rate_num_ = 0, rate_den_ = 0;
  // Index by track ID with at most one track for each ID. The pointers do not own the tracks.
  std::map<uint32_t, CDataTrack*> by_id_;
};

}  // namespace QRT_MXF
