// The MXF file writer.
#include "mxf/writer/mxf_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace QRT_MXF {

namespace {

// Handed over with each queued sample as its release function, because write_object gives the
// stream's buffer away and does not free it itself.
void release_malloc(uint8_t* p) { std::free(p); }

// Reads the last four key bytes as a big-endian number, so 16 02 03 01 gives 0x16020301. MXF ties
// a track to its essence element by making the track number equal the end of the element key.
uint32_t key_number(const uint8_t* key) {
  return uint32_t(key[12]) << 24 | uint32_t(key[13]) << 16 | uint32_t(key[14]) << 8 | key[15];
}

bool is_label(const UL& l, const char* name) { return equal_bytes(l.data(), labelForName(name), 16) != 0; }

}  // namespace

CMXFFile::~CMXFFile() = default;

// In a mode other than 1 just the mode is stored and header_ stays null, which is why write_header
// and finish test the mode before touching it. In mode 1 the profile must fill settings_ first,
// since the header is built from them.
int CMXFFile::initialise(uint32_t profile, uint32_t mode, const UMID& material, const UMID& file, int atom) {
  mode_ = mode;
  if (mode != 1) return kMxfOk;
  profile_ = profile;
  const int r = applyProfile(profile, &settings_, atom);
  if (r < 0) return r;
  material_umid_ = material;
  file_umid_ = file;
  try {
    header_ = std::make_unique<CHeaderPartition>(nullptr, settings_, material, file);
    if (settings_.write_random_index_pack) {
      rip_owned_ = std::make_unique<CRandomIndexPack>(labelForName("RandomIndexPack"), nullptr);
      // The raw pointer keeps the pack reachable after finish moves its ownership into the footer,
      // where write_object still adds the footer's own entry.
      rip_ = rip_owned_.get();
    }
  } catch (const std::bad_alloc&) {
    return kMxfNoMemory;
  }
  // build_tracks and finish use these packages without a null check, so their presence is settled
  // here.
  if (!header_->headerMetadata() || !header_->headerMetadata()->materialPackage() ||
      !header_->headerMetadata()->filePackage())
    return kMxfNoMemory;
  return kMxfOk;
}

// Takes ownership of the description. n counts the held tracks with the same essence label, so the
// second of a kind has n = 1, gets track number 2 and is stored under kind + 1.
int CMXFFile::add_track_description(std::unique_ptr<FileTrack> t) {
  if (!t) return kMxfBadArgument;
  uint32_t n = 0;
  for (const auto& [key, held] : tracks_)
    if (held->d.essence_label == t->d.essence_label) ++n;
  t->d.track_number = n + 1;
  tracks_[t->kind + n] = std::move(t);
  return kMxfOk;
}

// Fills both packages from the held tracks. Outside XDCAM, each track enters the material package,
// but the file package gets just those whose essence this file carries. In XDCAM, carried tracks
// enter both. It also sets the edit rate and, outside XDCAM, the essence element that later steps
// depend on.
int CMXFFile::build_tracks() {
  CHeaderMetadata* md = header_->headerMetadata();
  CPackageSet* material = md->materialPackage();
  CPackageSet* file = md->filePackage();
  // Every reference names the file package by its final UMID.
  file->setPackageUID(file_umid_);
  const char* sound_label = is_xdcam() ? "SonyAESFrameWrap" : "PanasonicAESFrameWrap";
  // Counted ahead of the main loop because each XDCAM sound key holds the total, so it must be
  // known before the first key is made.
  uint32_t sounds = 0;
  for (const auto& [key, t] : tracks_)
    if (t->essence_here && is_label(t->d.essence_label, sound_label)) ++sounds;
  if (is_xdcam()) {
    header_->addEssenceContainer(namedLabel("MultipleEC"));
    // labels_ is what open_body_partition copies into each new partition, so a label has to go
    // there as well as into the header.
    labels_.add(namedLabel("MultipleEC"));
  }
  uint32_t i = 0, sound_index = 0;
  for (auto& [key, tp] : tracks_) {
    FileTrack& t = *tp;
    TrackDescription& d = t.d;
    d.track_id = i++;
    // Every reference names the carrying file's package by its final UMID.
    const UMID& source = t.source_umid ? *t.source_umid : file_umid_;
    d.source_package_uid = source;
    if (!is_xdcam()) {
      const uint32_t number = d.track_number;
      // The material package's track is added with number 0, as it refers to no element directly.
      // The saved number is then put back into the shared description.
      d.track_number = 0;
      int r = material->addTrack(&d);
      d.track_number = number;
      if (r < 0) return r;
    }
    if (!t.essence_here) {
      // The time code track has no essence element here, yet XDCAM describes it in both packages,
      // with track id 1 and number 0.
      if (is_xdcam() && is_label(d.essence_label, "TimeCode12MData")) {
        d.track_id = 1;
        d.track_number = 0;
        int r = material->addTrack(&d);
        if (r < 0) return r;
        // Set again because addTrack receives a mutable description; the second call must start
        // from the same source.
        d.source_package_uid = source;
        if ((r = file->addTrack(&d)) < 0) return r;
      }
      continue;
    }
    DescriptorRequest req;
    if (!is_xdcam()) {
      rate_num_ = d.edit_rate_num, rate_den_ = d.edit_rate_den;
      file->setPackageName(clip_name_.c_str());
      int r = header_->createIndexTable();
      if (r < 0) return r;
      header_->setEditRate(d.edit_rate_num, d.edit_rate_den);
      const char* element;
      if (isDvEssence(d.essence_label.data())) {
        element = "DVElement";
        // Kept in a member because finish gives the footer's index table the same constant edit
        // unit size.
        p2_byte_count_ = services_->p2_video_divisor;
      } else if (is_label(d.essence_label, "PanasonicAESFrameWrap")) {
        element = "PanasonicAES3Elemant";
        p2_byte_count_ = services_->p2_sound_divisor;
      } else {
        return kMxfBadArgument;
      }
      header_->indexTable()->setEditUnitByteCount(p2_byte_count_);
      d.track_number = key_number(labelForName(element));
      try {
        essence_ = std::make_unique<CKLVObject>(labelForName(element), nullptr);
      } catch (const std::bad_alloc&) {
        return kMxfNoMemory;
      }
      essence_->setSettings(settings_);
      essence_->setLengthSize(8);
      // The final length is unknown now, so the largest value an 8-byte length can hold stands in.
      // finish writes the true count over it in place, which works because the length field keeps
      // its size.
      essence_->setValueLength(maxLengthFor(8));
      if ((r = file->addTrack(&d)) < 0) return r;
      req = {d.track_id, &d.essence_label, d.edit_rate_num, d.edit_rate_den};
      if ((r = file->attachDescriptor(&req, 0, 0)) < 0) return r;
    } else {
      d.track_id = i;  // i was already advanced: the description's number + 1
      req = {d.track_id, &d.essence_label, d.edit_rate_num, d.edit_rate_den};
      int r = file->attachDescriptor(&req, 1, 1);
      if (r < 0) return r;
      if (isMpegEssence(d.essence_label.data())) {
        d.track_number = key_number(labelForName("PictureElement"));
        rate_num_ = d.edit_rate_num, rate_den_ = d.edit_rate_den;
      } else if (is_label(d.essence_label, "SonyAESFrameWrap")) {
        // Element keys carry the real track count, so every count keeps its sound.
        uint8_t element[16];
        std::memcpy(element, labelForName("Sound2ChannelsElement"), 16);
        // With four sounds, byte 13 is 4 in each key and byte 15 runs from 0 to 3, which keeps the
        // track numbers distinct.
        element[13] = uint8_t(sounds);
        element[15] = uint8_t(sound_index++);
        d.track_number = key_number(element);
      }
      const uint32_t number = d.track_number;
      d.track_number = 0;
      if ((r = material->addTrack(&d)) < 0) return r;
      d.track_number = number;
      d.source_package_uid = source;
      if ((r = file->addTrack(&d)) < 0) return r;
    }
    // Must come before the label is registered: for DV, fill_descriptor replaces d.essence_label
    // with the container label chosen by the descriptor.
    int r = fill_descriptor(t);
    if (r < 0) return r;
    header_->addEssenceContainer(d.essence_label);
    if (!labels_.contains(d.essence_label)) labels_.add(d.essence_label);
  }
  return kMxfOk;
}

// Copies the parsed stream details into the descriptor that attachDescriptor created, so it has to
// run after that call. A missing descriptor, or missing DV or MPEG details, gives kMxfBadArgument;
// an essence of another kind is left as it is.
int CMXFFile::fill_descriptor(FileTrack& t) {
  CHeaderMetadata* md = header_->headerMetadata();
  CPackageSet* file = md->filePackage();
  TrackDescription& d = t.d;
  if (isDvEssence(d.essence_label.data())) {
    auto* cdci = static_cast<CDCIPictureDescriptor*>(md->findPath("FilePackageSet.CDCIPictureDescriptor"));
    if (!cdci || !t.dv) return kMxfBadArgument;
    const uint32_t* v = t.dv->video;
    const uint32_t format = v[19];
    // Format 4 covers both HD sizes and the line count v[1] separates them: 1080 is taken as
    // hd1080, 720 as hd720.
    const bool hd1080 = format == 4 && v[1] >= 1035, hd720 = format == 4 && !hd1080;
    cdci->frame_layout = hd720 ? 0 : 1;
    // Other formats leave the stored size, aspect ratio, subsampling and video lines untouched.
    if (format >= 1 && format <= 5) {
      cdci->stored_width = hd1080 ? 1920 : hd720 ? 1280 : 720;
      // With frame layout 1 the height is that of one field: 1080 lines are stored as 540, and 576
      // as 288. The 720-line case has layout 0 and keeps its full height.
      cdci->stored_height = hd1080 ? 540 : hd720 ? 720 : (v[6] == 0x30 ? 240 : 288);
      if (hd1080 || hd720) cdci->aspect_num = 16, cdci->aspect_den = 9;
      else if (v[2] && v[3]) cdci->aspect_num = v[2], cdci->aspect_den = v[3];
      cdci->h_subsampling = 2;
      // Format 1 ends as 4:1:1 (4 and 1) when v[6] is 0x30 and as 4:2:0 (2 and 2) otherwise. The
      // other formats get 4:2:2 (2 and 1).
      cdci->v_subsampling = (format == 1 && v[6] != 0x30) ? 2 : 1;
      if (format == 1 && v[6] == 0x30) cdci->h_subsampling = 4;
      if (hd720) cdci->setVideoLines(26, 0);
      else if (hd1080) cdci->setVideoLines(21, 584);
      else if (v[6] == 0x30) cdci->setVideoLines(23, 285);
      else cdci->setVideoLines(23, 335);
    }
    int r = cdci->setDVKind(format, v[6]);
    if (r < 0) return r;
    d.essence_label = cdci->essenceContainer();
    return kMxfOk;
  }
  if (isMpegEssence(d.essence_label.data())) {
    CMultipleDescriptor* multi = file->multipleDescriptor();
    if (!multi || !multi->mpegVideo() || !t.mpeg) return kMxfBadArgument;
    const auto& det = *t.mpeg;
    // A stream without a sequence extension, as in MPEG-1, counts as progressive here and as
    // chroma format 1, 4:2:0, below.
    const uint32_t interlaced = det.seqExt.IsValid() ? (det.seqExt.progressiveSequence == 0) : 0;
    multi->setFrameLayout(interlaced);
    CMPEGVideoDescriptor* v = multi->mpegVideo();
    v->setPictureSize(det.seqHdr.width, det.seqHdr.height);
    v->setChromaFormat(det.seqExt.IsValid() ? det.seqExt.chromaFormat : 1);
    // Codes 2 to 4 are display aspect ratios, the last being 2.21:1. For other codes the
    // descriptor keeps the ratio it had.
    switch (det.seqHdr.aspectRatioInformation) {
      case 2: v->setAspectRatio(4, 3); break;
      case 3: v->setAspectRatio(16, 9); break;
      case 4: v->setAspectRatio(221, 100); break;
      default: break;
    }
    // In MPEG video a vbv_delay of 0xFFFF marks a variable bit rate, so the second argument is
    // true for other values.
    multi->setBitRate(det.seqHdr.bitRate, det.vbvDelay != 0xFFFF);
    if (det.seqExt.IsValid()) multi->setProfileAndLevel(det.seqExt.profileAndLevel);
    return kMxfOk;
  }
  if (isAes3Essence(d.essence_label.data())) {
    CAES3AudioDescriptor* a = nullptr;
    // With several tracks in the file the descriptor is found by track id, so d.track_id must
    // already hold the value given to attachDescriptor. The checked cast turns a descriptor of
    // another kind into null.
    if (CMultipleDescriptor* multi = file->multipleDescriptor())
      a = dynamic_cast<CAES3AudioDescriptor*>(multi->subDescriptor(d.track_id));
    else
      a = static_cast<CAES3AudioDescriptor*>(md->findPath("FilePackageSet.AES3AudioDescriptor"));
    if (!a) return kMxfBadArgument;
    return a->setAudioFormat(1, t.bits_per_sample);
  }
  return kMxfOk;
}

// Starts a partition with the labels gathered by build_tracks and clears the per-partition
// counters. file_units_ and essence_offset_ run on, since they count over the whole file.
int CMXFFile::open_body_partition() {
  try {
    body_ = std::make_unique<CBodyPartition>(nullptr);
  } catch (const std::bad_alloc&) {
    return kMxfNoMemory;
  }
  body_->setSettings(settings_);
  body_->setEditRate(rate_num_, rate_den_);
  for (const auto& l : labels_.items()) body_->addEssenceContainer(UL(l.data()));
  partition_duration_ = 0;
  partition_units_ = 0;
  return kMxfOk;
}

int CMXFFile::close_and_open_body_partition() {
  int r = write_object(*body_, -1);
  if (r < 0) return r;
  // The written partition is kept, not destroyed, because finish rewrites it once the footer's
  // offset is known.
  closed_.push_back(std::move(body_));
  return open_body_partition();
}

// Appends the header, then a body partition with no index entries yet, and leaves a fresh one open
// in body_. That open partition collects entries for the units that follow and is written after
// them, so an index segment comes behind the essence it describes.
int CMXFFile::write_header() {
  if (mode_ == 3) return -25;
  if (mode_ != 1) return kMxfOk;
  int r = build_tracks();
  if (r < 0) return r;
  if ((r = write_object(*header_, -1)) < 0) return r;
  if ((r = open_body_partition()) < 0) return r;
  if ((r = close_and_open_body_partition()) < 0) return r;
  if (!is_xdcam() && essence_) {
    // The position is noted before queueing, so that finish can return to this key and length.
    essence_->setPosition(services_->queue->queued_bytes(output_index_));
    if ((r = write_object(*essence_, -1)) < 0) return r;
  }
  header_written_ = true;
  return kMxfOk;
}

// Leaves room for one more group before cutting. With groups of 15 and a limit of 300, 285 units
// still fit (285 + 15 = 300), while at 300 the partition is closed, provided the index limit did
// not cut it earlier.
int CMXFFile::maybe_new_body_partition() {
  if (!is_xdcam() || !body_) return kMxfOk;
  const bool fifty = rate_num_ == 24000 || rate_num_ == 24 || rate_num_ == 25000 || rate_num_ == 25;
  const uint32_t gop = fifty ? 12 : 15, limit = fifty ? 240 : 300;
  // A segment holds at most kMaxIndexEntries entries: cut before it overflows too.
  if (partition_units_ + gop <= limit && partition_units_ + gop < kMaxIndexEntries) return kMxfOk;
  // The first unit of the segment: with 600 units in the file and 300 in this partition, the index
  // starts at 300 and covers 300.
  body_->setIndexStartPosition(file_units_ - partition_units_);
  body_->setIndexDuration(partition_units_);
  return close_and_open_body_partition();
}

int CMXFFile::add_index_entry(const edit_unit_index_entry& e) {
  if (!body_) return kMxfBadArgument;
  // A full table is closed first. body_ then points to the new partition, and the entry below goes
  // there.
  if (body_->indexTable() && body_->indexTable()->indexEntries() &&
      body_->indexTable()->indexEntries()->entries.size() >= kMaxIndexEntries) {
    body_->setIndexStartPosition(file_units_ - partition_units_);
    body_->setIndexDuration(partition_units_);
    const int r = close_and_open_body_partition();
    if (r < 0) return r;
  }
  IndexEntry x;
  x.temporal_offset = e.temporal_offset;
  x.key_frame_offset = e.key_frame_offset;
  x.flags = e.flags;
  x.stream_offset = e.stream_offset;
  x.slice_offset = e.layout_offset;
  return body_->addIndexEntry(x);
}

// Appends one unit and advances the counters behind index positions and body offsets. The
// partition's element sizes are taken from its first unit.
int CMXFFile::write_edit_unit(CEditUnit& unit) {
  if (!body_) return kMxfBadArgument;
  unit.set_edit_rate(rate_num_, rate_den_);
  if (file_units_ == 0) unit.systemItem()->setMark(0);
  unit.setSettings(settings_);
  if (partition_duration_ == 0) {
    int r = body_->setPictureOffset(uint32_t(unit.system_item_size()));
    if (r < 0) return r;
    // One of the expected streams is not counted as sound, so five streams give four sound
    // elements.
    const int count = int(services_->expected_streams) - 1;
    body_->setSoundElementSize(uint32_t(unit.sound_element_size(count)));
    body_->setSoundElementCount(uint8_t(count));
  }
  // Adds at least 1, so the sum leaves zero and the setup above runs once per partition.
  partition_duration_ += frame_duration_ ? frame_duration_ : 1;
  unit.updateSize(1);
  ++partition_units_;
  ++file_units_;
  // The running total becomes the body offset of the next body partition, so the size must be
  // updated before it is read.
  essence_offset_ += unit.getTotalSize();
  return write_object(unit, -1);
}

// finish uses these durations outside XDCAM; in XDCAM it uses the number of units written.
void CMXFFile::set_track_duration(uint32_t output_index, uint64_t duration) {
  for (auto& [key, t] : tracks_)
    if (t->output_index == output_index) t->duration = duration;
}

// Serialises an object and queues it. A negative position appends, and for a partition also links
// it to the previous one, notes its position and adds it to the random index. A position of zero
// or more rewrites bytes already queued, so none of that is repeated.
int CMXFFile::write_object(CKLVObject& o, int64_t position) {
  o.setSettings(settings_);
  // Applied after the general settings, so the essence length keeps the 8 bytes reserved for it.
  if (&o == essence_.get()) o.setLengthSize(8);
  auto* partition = dynamic_cast<CBasePartition*>(&o);
  const uint32_t out = output_index_;
  if (position < 0 && partition) {
    partition->setPreviousPartition(previous_partition_);
    if (partition == header_.get()) partition->setBodyOffset(0);
    else if (dynamic_cast<CBodyPartition*>(partition) && partition->pack()->getKey() &&
             equal_bytes(partition->pack()->getKey()->data(), labelForName("BodyPartitionPack"), 16))
      partition->setBodyOffset(essence_offset_);
    const uint64_t at = services_->queue->queued_bytes(out);
    partition->setPosition(at);
    if (rip_) rip_->addEntry(partition->getBodySID(), at);
  }
  Stream& s = *services_->stream;
  s.Reset(true);
  o.updateSize(1);
  uint64_t fill = 0;
  if (!is_xdcam() && position < 0 && partition == header_.get()) {
    if (o.getTotalSize() > kP2HeaderSize) return -120;  // the fill would be negative
    fill = kP2HeaderSize - o.getTotalSize();
    // A fill item needs a 16-byte key and a length field. With 4 length bytes the minimum is 20,
    // and a gap of 100 leaves a value of 80 bytes.
    if (fill && fill < uint64_t(16) + settings_.length_size) return -120;  // no fill item fits
    partition->setIndexByteCount((partition->indexTable() ? partition->indexTable()->getTotalSize() : 0) + fill);
  }
  const uint64_t total = o.getTotalSize() + fill;
  // The sample stores its size in 32 bits.
  if (total > 0xFFFFFFFFull) return kMxfBadArgument;
  int r = s.InitUnclearedWriteBuffer(total);  // every byte taken is written below
  if (r < 0) return r;
  if ((r = o.write(s)) < 0) return r;
  if (fill) {
    uint8_t ber[9];
    const uint64_t v = fill - 16 - settings_.length_size;
    encodeLength(ber, v, settings_.length_size);
    if ((r = s.writeBytes(labelForName("Filler"), 16)) < 0 || (r = s.writeBytes(ber, settings_.length_size)) < 0 ||
        (r = s.writeBytes(nullptr, v)) < 0)
      return r;
  }
  // Updated after writing, since the partition itself had to carry the older value.
  if (position < 0 && partition) previous_partition_ = partition->pack()->getPosition();
  auto sample = std::make_unique<output_sample>();
  sample->size = uint32_t(s.GetWrittenSize());
  sample->data = s.GetBuffer();
  sample->release = release_malloc;
  s.Reset(false);
  sample->position = position;
  sample->output_index = out;
  return services_->queue->queue_output_sample(std::move(sample));
}

// Turns the open body partition into the footer, then goes back to fill in what was unknown
// earlier: durations, the footer offset and, outside XDCAM, the essence length. It needs
// write_header to have succeeded.
int CMXFFile::finish(uint64_t p2_essence_bytes) {
  if (mode_ != 1) return kMxfOk;
  if (!body_ || !header_written_) return kMxfBadArgument;
  CBodyPartition& footer = *body_;
  footer.setPackKey(labelForName("FooterPartitionPack"));
  footer.setBodySID(0);
  footer.setBodyOffset(0);
  if (rip_owned_) footer.addChild(std::move(rip_owned_));
  if (!is_xdcam()) {
    int r = footer.createIndexTable();
    if (r < 0) return r;
    footer.setEditRate(rate_num_, rate_den_);
    footer.indexTable()->setEditUnitByteCount(p2_byte_count_);
  }
  footer.setIndexStartPosition(file_units_ - partition_units_);
  footer.setIndexDuration(partition_units_);
  // Taken before the write because the footer's own pack stores this offset. Nothing is queued in
  // between, so write_object arrives at the same position.
  footer_offset_ = services_->queue->queued_bytes(output_index_);
  footer.setFooterPartition(footer_offset_);
  int r = write_object(footer, -1);
  if (r < 0) return r;
  CHeaderMetadata* md = header_->headerMetadata();
  if (is_xdcam()) {
    md->materialPackage()->setDuration(file_units_, -1);
    md->filePackage()->setDuration(file_units_, -1);
  } else {
    for (const auto& [key, t] : tracks_) {
      md->materialPackage()->setDuration(t->duration, int32_t(t->d.track_id));
      md->filePackage()->setDuration(t->duration, int32_t(t->d.track_id));
      // The container durations belong to the essence in this file, so tracks carried elsewhere
      // must not overwrite them.
      if (!t->essence_here) continue;
      if (auto* cdci = dynamic_cast<CDCIPictureDescriptor*>(md->findPath("FilePackageSet.CDCIPictureDescriptor")))
        cdci->container_duration = t->duration;
      if (auto* a = dynamic_cast<CAES3AudioDescriptor*>(md->findPath("FilePackageSet.AES3AudioDescriptor")))
        a->container_duration = t->duration;
    }
  }
  // Partitions rewritten in place with the footer's offset.
  header_->setFooterPartition(footer_offset_);
  // Passing the stored position makes this a rewrite, so no fill is added and the fill item queued
  // with the first header stays in place.
  if ((r = write_object(*header_, int64_t(header_->getPosition()))) < 0) return r;
  for (auto& p : closed_) {
    p->setFooterPartition(footer_offset_);
    if ((r = write_object(*p, int64_t(p->getPosition()))) < 0) return r;
  }
  if (!is_xdcam() && essence_) {
    essence_->setValueLength(p2_essence_bytes);
    if ((r = write_object(*essence_, int64_t(essence_->getPosition()))) < 0) return r;
  }
  return kMxfOk;
}

}  // namespace QRT_MXF
