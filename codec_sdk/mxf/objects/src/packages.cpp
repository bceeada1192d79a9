/*
 * Builds the package sets of the header metadata with their tracks, sequences, clips and
 * descriptors. A CPackageSet turns each TrackDescription into a CDataTrack, whose sets refer to
 * one another by instance UID: package to track, track to sequence, sequence to its components.
 * Edit rate and duration set on the package are handed down to the tracks already added. In each
 * set, the value length has to equal the bytes that write() emits, so an item added to one must be
 * added to the other.
 */
#include "mxf/packages.h"

#include <new>

namespace QRT_MXF {


// ---- Leaf sets ---------------------------------------------------------------------------

CDataTrackSet::CDataTrackSet(CKLVObject* parent) : CKLVObject(labelForName("TrackSet"), parent) { setInstanceUID(nullptr); }

// The base version counts only the header and the UID item; this one takes the full value length,
// items included.
void CDataTrackSet::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
}

// After the UID item come 8 + 8 + 12 + 12 + 20 = 60 bytes of items, so the value is 80 bytes long.
int CDataTrackSet::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeU32Item(s, 0x4801, track_id)) < 0) return r;
  if ((r = writeU32Item(s, 0x4804, track_number)) < 0) return r;
  if ((r = writeRationalItem(s, 0x4B01, rate_num, rate_den)) < 0) return r;
  if ((r = writeU64Item(s, 0x4B02, 0)) < 0) return r;
  // This UUID is the link to the sequence set and must equal that set's instance UID.
  return writeLabel(s, 0x4803, sequence.data(), 16);
}

CDataSequenceSet::CDataSequenceSet(CKLVObject* parent) : CKLVObject(labelForName("SequenceSet"), parent) {
  setInstanceUID(nullptr);
}

void CDataSequenceSet::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
}

int CDataSequenceSet::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeLabel(s, 0x0201, data_definition.data(), 16)) < 0) return r;
  // The sequence spans the leading part as well as the clip: a duration of 250 after a lead of 3
  // is written as 253. The sum is formed only here, so the stored duration stays that of the clip.
  if ((r = writeU64Item(s, 0x0202, duration + (leading_filler ? track_value : 0))) < 0) return r;
  return writeBatchItem(s, 0x1001, components);
}

CDataSourceClipSet::CDataSourceClipSet(CKLVObject* parent, bool timecode)
    : CKLVObject(labelForName(timecode ? "TimeCode12MComponentSet" : "SourceClipSet"), parent), timecode_(timecode) {
  setInstanceUID(nullptr);
}

// Each term is one item with its 4-byte header, the first being the instance UID. A timecode
// component comes to 75 bytes and a source clip to 108, matching the two branches of write().
void CDataSourceClipSet::updateValueLength() { value_length_ = timecode_ ? 20 + 20 + 12 + 6 + 12 + 5 : 20 + 20 + 12 + 12 + 36 + 8; }

void CDataSourceClipSet::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
}

int CDataSourceClipSet::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeLabel(s, 0x0201, data_definition.data(), 16)) < 0) return r;
  if (timecode_) {
    // A timecode component has no separate filler in front of it, so its own duration takes in the
    // lead.
    if ((r = writeU64Item(s, 0x0202, duration + track_value)) < 0) return r;
    if ((r = writeU16Item(s, 0x1502, rounded_timecode_base)) < 0) return r;
    if ((r = writeU64Item(s, 0x1501, start_timecode)) < 0) return r;
    return writeU8Item(s, 0x1503, drop_frame);
  }
  if ((r = writeU64Item(s, 0x1201, 0)) < 0) return r;
  if ((r = writeU64Item(s, 0x0202, duration)) < 0) return r;
  if ((r = writeLabel(s, 0x1101, source_package.data(), 32)) < 0) return r;
  return writeU32Item(s, 0x1102, source_track_id);
}

CDataSourceClipFillerSet::CDataSourceClipFillerSet(CKLVObject* parent)
    : CKLVObject(labelForName("Filler Component"), parent) {
  setInstanceUID(nullptr);
}

void CDataSourceClipFillerSet::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
}

int CDataSourceClipFillerSet::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeLabel(s, 0x0201, data_definition.data(), 16)) < 0) return r;
  return writeU64Item(s, 0x0202, duration);
}

// ---- Track -------------------------------------------------------------------------------

CDataTrack::CDataTrack(TrackDescription* d, CKLVObject* parent) : CKLVObjectsContainer(parent), description_(d) {
  // The essence label picks the data definition: a timecode label serves as its own, MPEG and DV
  // map to picture, and AES3 maps to sound. d is read without a check and must not be null.
  const uint8_t* label = d->essence_label.data();
  const bool timecode = equal_bytes(label, labelForName("TimeCode12MData"), 16);
  UL definition;
  if (timecode) {
    definition = d->essence_label;
  } else if (isMpegEssence(label) || isDvEssence(label)) {
    definition.set(labelForName("PictureData"));
  } else if (isAes3Essence(label)) {
    definition.set(labelForName("SoundData"));
  } else {
    return;  // no data definition: the track cannot be described
  }
  track_ = make<CDataTrackSet>(this);
  sequence_ = make<CDataSequenceSet>(this);
  // Timecode tracks get no filler, and a lead of zero needs none.
  if (!timecode && d->leading_filler && d->track_value > 0) filler_ = make<CDataSourceClipFillerSet>(this);
  component_ = make<CDataSourceClipSet>(this, timecode);

  track_->track_id = d->track_id;
  track_->track_number = d->track_number;
  track_->rate_num = d->edit_rate_num;
  track_->rate_den = d->edit_rate_den;
  track_->sequence = *sequence_->getInstanceUID();
  if (filler_) {
    filler_->data_definition = definition;
    filler_->duration = d->track_value;
    // The filler goes into the batch before the component, because the order of the references is
    // the order of play.
    sequence_->components.add(*filler_->getInstanceUID());
  }
  sequence_->data_definition = definition;
  sequence_->components.add(*component_->getInstanceUID());
  sequence_->track_value = d->track_value;
  sequence_->leading_filler = d->leading_filler;

  component_->data_definition = definition;
  // The timecode base is the edit rate rounded to whole frames, so 30000 stands for 30 and 24000
  // for 24. Other rates keep the defaults of the component.
  switch (d->edit_rate_num) {
    case 30000: component_->rounded_timecode_base = 30, component_->drop_frame = 1; break;
    case 25: component_->rounded_timecode_base = 25; break;
    case 24000: component_->rounded_timecode_base = 24; break;
    case 50: component_->rounded_timecode_base = 50; break;
    case 60000: component_->rounded_timecode_base = 60; break;
    default: break;
  }
  component_->source_track_id = d->source_track_id;
  component_->source_package = d->source_package_uid;
  // Has to follow the switch, so that an explicit choice in the description overrides the drop
  // frame flag set for 30000.
  if (d->drop_frame_set) component_->drop_frame = d->drop_frame;
  component_->start_timecode = d->start_timecode;
  component_->track_value = d->track_value;
  ok_ = true;
}

void CDataTrack::setEditRate(uint32_t num, uint32_t den) {
  // Without a data definition the constructor returned before making any sets, so there is nothing
  // to update.
  if (!ok_) return;
  track_->rate_num = num;
  track_->rate_den = den;
  if (num == 30000) component_->drop_frame = 1;
}

void CDataTrack::setDuration(uint64_t duration) {
  if (!ok_) return;
  // Both sets receive the plain duration; any lead is added at write time, so calling this
  // repeatedly does not accumulate it.
  sequence_->duration = duration;
  component_->duration = duration;
}

// ---- Package -----------------------------------------------------------------------------

CPackageSet::CPackageSet(CKLVObject* parent) : CPackageSet(labelForName("MaterialPackageSet"), parent) {}

CPackageSet::CPackageSet(const uint8_t* key, CKLVObject* parent) : CKLVObjectsContainer(key, parent) {
  setInstanceUID(nullptr);
  mxf_timestamp(created_);
  mxf_timestamp(modified_);
}

// The key alone decides the kind of package, and with it how addTrack() fills in the source
// references.
bool CPackageSet::isMaterial() const {
  return key_ && equal_bytes(key_->data(), labelForName("MaterialPackageSet"), 16);
}

int CPackageSet::setPackageUID(const UMID& umid) {
  // Changed in place: the essence container data set keeps a pointer to it.
  if (package_uid_) *package_uid_ = umid;
  else package_uid_ = std::make_unique<UMID>(umid);
  return kMxfOk;
}

void CPackageSet::setPackageName(const char* text) { name_text_ = std::make_unique<UTFString>(text, 16); }

// Turns an allocation failure into a result code, so running out of memory does not reach the
// caller as an exception.
int CPackageSet::addTrack(TrackDescription* d) {
  try {
    return addTrackOrThrow(d);
  } catch (const std::bad_alloc&) {
    return kMxfNoMemory;
  }
}

int CPackageSet::addTrackOrThrow(TrackDescription* d) {
  if (!d) return kMxfBadArgument;
  // d is changed here, and stays changed even if the track is then refused. In a material package
  // a clip refers to the track with the same id in the source package, whose UMID the caller must
  // have put into d. In other packages the reference is reset.
  if (isMaterial()) {
    d->source_track_id = d->track_id;
    d->leading_filler = 1;
  } else {
    d->source_track_id = 0;
    d->source_package_uid = UMID();
    d->leading_filler = 0;
  }
  auto track = std::make_unique<CDataTrack>(d, this);
  if (!track->ok()) return kMxfBadArgument;
  CDataTrack* raw = track.get();
  addChild(std::move(track));
  tracks_.add(*raw->track()->getInstanceUID());
  // If an id is added twice, lookups and setters reach the later track, while the earlier one is
  // still owned and written.
  by_id_[d->track_id] = raw;
  return kMxfOk;
}

int CPackageSet::attachDescriptor(const DescriptorRequest* r, int multiple, int at_front) {
  try {
    return attachDescriptorOrThrow(r, multiple, at_front);
  } catch (const std::bad_alloc&) {
    return kMxfNoMemory;
  }
}

// With multiple set, the first call creates one CMultipleDescriptor and later calls add to it, so
// at_front matters only the first time. Otherwise a DV or AES3 label gets a descriptor of its own,
// and another label returns kMxfOk without one.
int CPackageSet::attachDescriptorOrThrow(const DescriptorRequest* r, int multiple, int at_front) {
  if (!r || !r->essence_label) return kMxfBadArgument;
  if (multiple) {
    if (!descriptor_) {
      auto d = std::make_unique<CMultipleDescriptor>(this);
      descriptor_ = d.get();
      addChild(std::move(d), at_front);
      descriptor_ref_ = std::make_unique<UUID>(*descriptor_->getInstanceUID());
    }
    descriptor_->addSubDescriptor(r);
    return kMxfOk;
  }
  const uint8_t* label = r->essence_label->data();
  CKLVObject* d = nullptr;
  if (isDvEssence(label)) {
    auto* cdci = make<CDCIPictureDescriptor>(this);
    cdci->rate_num = r->edit_rate_num, cdci->rate_den = r->edit_rate_den;
    d = cdci;
  } else if (isAes3Essence(label)) {
    auto* aes = make<CAES3AudioDescriptor>(this);
    aes->setEssenceContainer(label);
    aes->linked_track_id = r->track_id;
    aes->rate_num = r->edit_rate_num, aes->rate_den = r->edit_rate_den;
    d = aes;
  } else {
    return kMxfOk;
  }
  // write() emits this reference as item 0x4701; a later single descriptor replaces it.
  descriptor_ref_ = std::make_unique<UUID>(*d->getInstanceUID());
  return kMxfOk;
}

void CPackageSet::setEditRate(uint32_t num, uint32_t den) {
  rate_num_ = num;
  rate_den_ = den;
  // A track added afterwards takes its rate from its own description.
  for (auto& [id, t] : by_id_) t->setEditRate(num, den);
}

void CPackageSet::setDuration(uint64_t duration, int32_t track_id) {
  for (auto& [id, t] : by_id_) {
    // A negative track_id addresses every track in the map.
    if (track_id < 0 || static_cast<uint32_t>(track_id) == id) t->setDuration(duration);
  }
}

void CPackageSet::setFrameLayout(uint32_t interlaced) {
  // descriptor_ is set only for a multiple descriptor, so this setter and the three after it do
  // nothing for a single one.
  if (descriptor_) descriptor_->setFrameLayout(interlaced);
}
void CPackageSet::setBitRate(uint32_t rate, uint32_t cbr) {
  if (descriptor_) descriptor_->setBitRate(rate, cbr);
}
void CPackageSet::setPictureHeight(uint32_t h) {
  if (descriptor_) descriptor_->setPictureHeight(h);
}
void CPackageSet::setMaxGOP(uint16_t v) {
  if (descriptor_) descriptor_->setMaxGOP(v);
}

CDataTrack* CPackageSet::track(uint32_t id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

void CPackageSet::updateValueLength() {
  // UID item 20, package UID 36, two timestamps of 12, and 4 for the batch header. With two tracks
  // the batch holds 8 + 32 bytes, giving 84 + 40 = 124 before name and descriptor.
  uint64_t v = 20 + 36 + 12 + 12 + 4 + tracks_.length();
  if (name_text_) v += 4 + name_text_->size();
  if (descriptor_ref_) v += 20;
  value_length_ = v;
}

void CPackageSet::updateSize(int) {
  updateValueLength();
  // The children follow the set in the stream: they count towards the total but not towards the
  // length field.
  total_size_ = headerSize() + value_length_ + sizeChildren();
}

int CPackageSet::write(Stream& s) {
  if (!package_uid_) return kMxfBadArgument;
  // Called by its class name because the container version would write just the children, without
  // key or length.
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeLabel(s, 0x4401, package_uid_->data(), 32)) < 0) return r;
  if (name_text_ && (r = writeLabel(s, 0x4402, name_text_->data(), name_text_->size())) < 0) return r;
  if ((r = writeLabel(s, 0x4405, created_, 8)) < 0) return r;
  if ((r = writeLabel(s, 0x4404, modified_, 8)) < 0) return r;
  if ((r = writeBatchItem(s, 0x4403, tracks_)) < 0) return r;
  if (descriptor_ref_ && (r = writeLabel(s, 0x4701, descriptor_ref_->data(), 16)) < 0) return r;
  return writeChildren(s);
}

}  // namespace QRT_MXF
