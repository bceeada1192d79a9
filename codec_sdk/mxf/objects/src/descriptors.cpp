/*
 * Builds the sets that describe picture and sound essence in an MXF header and serializes them as
 * tagged local items. CMultipleDescriptor picks a descriptor type from the essence label of a
 * request, keeps it as a child and files it by track; its video setters pass stream details on to
 * the MPEG child. Some setters read what others stored, so the frame layout comes first, then
 * picture size or height, then bit rate, then profile and level. Sizes are worked out before
 * writing, and a value length has to agree byte for byte with the items that write() puts out.
 */
#include "mxf/descriptors.h"

#include <new>

namespace QRT_MXF {

namespace {
// Covers just the first 14 label bytes. Byte 14 differs between DV kinds, as setDVKind shows, so
// comparing all 16 bytes would accept a single kind.
const uint8_t kDvPrefix[14] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x02};

// Fills the 16 bytes as an array of two 32-bit values, big-endian: element count 2, element size
// 4, then the two line numbers. For 21 and 584 the last eight bytes are 00 00 00 15 00 00 02 48.
void setLineMap(Identifier<16>* map, uint32_t first, uint32_t second) {
  const uint32_t words[4] = {2, 4, first, second};
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 4; ++i) map->setByte(4 * w + i, static_cast<uint8_t>(words[w] >> (24 - 8 * i)));
  }
}

// Exact multiples stay as they are; 1080 on a grid of 32 gives 1111 / 32 = 34, so 1088. The grid
// must not be zero, and v + grid - 1 has to fit in 32 bits.
uint32_t roundUp(uint32_t v, uint32_t grid) { return (v + grid - 1) / grid * grid; }
}  // namespace

// A null label matches nothing, here and in the two tests below.
bool isMpegEssence(const uint8_t* label) {
  return label && equal_bytes(label, labelForName("MPEGESFrameWrap"), 16);
}
bool isDvEssence(const uint8_t* label) { return label && equal_bytes(label, kDvPrefix, 14); }
// Two different labels lead to the same descriptor type, so addSubDescriptorOrThrow passes the
// matching one on as the essence container.
bool isAes3Essence(const uint8_t* label) {
  return label && (equal_bytes(label, labelForName("SonyAESFrameWrap"), 16) ||
                   equal_bytes(label, labelForName("PanasonicAESFrameWrap"), 16));
}

// ---- MPEG video --------------------------------------------------------------------------

CMPEGVideoDescriptor::CMPEGVideoDescriptor(CKLVObject* parent)
    : CMPEGVideoDescriptor(labelForName("MPEGVideoDescriptor"), parent) {}

// The labels set here are starting values: setBitRate and setProfileAndLevel may replace the
// coding label. The line map has no usable content until setFrameLayout runs.
CMPEGVideoDescriptor::CMPEGVideoDescriptor(const uint8_t* key, CKLVObject* parent) : CKLVObject(key, parent) {
  setInstanceUID(nullptr);
  essence_container_.set(labelForName("MPEGESFrameWrap"));
  transfer_.set(labelForName("ITU_R_BT_709_Gamma"));
  coding_.set(labelForName("MPEG2HLLongGOP"));
}

// Run this before setPictureSize and setBitRate, which read interlaced_ and frame_layout_; a later
// call doesn't recompute their results. Any non-zero argument counts as interlaced. The
// progressive map has one start line, 42, and a 0 in the second slot because the array keeps two
// elements.
void CMPEGVideoDescriptor::setFrameLayout(uint32_t interlaced) {
  interlaced_ = interlaced;
  if (interlaced) {
    frame_layout_ = 1;
    setLineMap(&line_map_, 21, 584);
    coded_content_type_ = 2;
  } else {
    frame_layout_ = 0;
    setLineMap(&line_map_, 42, 0);
    coded_content_type_ = 1;
  }
  // Lets write() proceed, which refuses the set while this flag is false.
  has_line_map_ = true;
}

// Derives the visible height by dropping to a multiple of ten: 1088 becomes 1080, 544 becomes 540,
// and 720 stays. Unlike setPictureSize it doesn't halve anything for interlaced pictures, so h has
// to be the field height there.
void CMPEGVideoDescriptor::setPictureHeight(uint32_t h) {
  stored_height_ = sampled_height_ = h;
  display_height_ = h / 10 * 10;
}

void CMPEGVideoDescriptor::setPictureSize(uint32_t width, uint32_t frame_height) {
  stored_width_ = sampled_width_ = roundUp(width, 16);
  display_width_ = width;
  if (interlaced_) {
    // Interlaced heights describe one field, and a field must itself be a whole number of 16-line
    // macroblocks, hence the grid of 32 before halving. 1080 lines give 1088 / 2 = 544 stored and
    // 540 displayed; the progressive branch gives 1088 and 1080.
    stored_height_ = sampled_height_ = roundUp(frame_height, 32) / 2;
    display_height_ = frame_height / 2;
  } else {
    stored_height_ = sampled_height_ = roundUp(frame_height, 16);
    display_height_ = frame_height;
  }
}

// Maps the MPEG-2 chroma_format code to subsampling factors: 1 is 4:2:0, 2 is 4:2:2 and 3 is
// 4:4:4. An unknown code keeps the earlier factors.
void CMPEGVideoDescriptor::setChromaFormat(uint32_t chroma_format) {
  switch (chroma_format) {
    case 1: h_subsampling_ = 2, v_subsampling_ = 2; break;
    case 2: h_subsampling_ = 2, v_subsampling_ = 1; break;
    case 3: h_subsampling_ = 1, v_subsampling_ = 1; break;
    default: break;
  }
}

void CMPEGVideoDescriptor::setAspectRatio(uint32_t num, uint32_t den) {
  // A ratio with a zero on either side is ignored, so the previous one stays in force.
  if (num && den) aspect_num_ = num, aspect_den_ = den;
}

// Rates are matched by exact value, so 17500001 would keep the label already set. The 540-line
// cases read frame_layout_ and display_height_, so layout and picture size must be in place first.
// A rate that matches no case changes bit_rate_ alone.
void CMPEGVideoDescriptor::setBitRate(uint32_t rate, uint32_t cbr) {
  bit_rate_ = rate;
  if (rate == 25000000 && cbr) {
    profile_and_level_ = 0x46;
    coding_.set(labelForName("MPEG2H14LongGOP"));
  }
  if ((rate == 17500000 || rate == 8750000) && !cbr && frame_layout_ == 0 && display_height_ == 540) {
    coding_.set(labelForName("MPEG2HLLongGOPOverCrunk"));
  }
  // The level moves together with the label here, unlike the case above, which leaves
  // profile_and_level_ as it was.
  if (rate == 12500000 && cbr && frame_layout_ == 0 && display_height_ == 540) {
    profile_and_level_ = 0x46;
    coding_.set(labelForName("MPEG2H14LongGOPOverCrunk"));
  }
}

// Run this after setBitRate, because the label that call left behind tells whether the raster is
// crunched. With a constant 12500000 at 540 progressive lines the label is
// MPEG2H14LongGOPOverCrunk, and an indication of 0x44 then turns it into MPEG2HLLongGOPOverCrunk.
void CMPEGVideoDescriptor::setProfileAndLevel(uint32_t indication) {
  // The crunched-raster labels the rate chose keep their kind; the level is the stream's.
  const bool crunched = coding_ == UL(labelForName("MPEG2HLLongGOPOverCrunk")) ||
                        coding_ == UL(labelForName("MPEG2H14LongGOPOverCrunk"));
  const char* coding = nullptr;
  switch (indication) {
    case 0x85: coding = "MPEG2422PMLLongGOP"; break;
    case 0x82: coding = "MPEG2422PHLLongGOP"; break;
    case 0x48: coding = "MPEG2MPMLLongGOP"; break;
    case 0x46: coding = crunched ? "MPEG2H14LongGOPOverCrunk" : "MPEG2H14LongGOP"; break;
    case 0x44: coding = crunched ? "MPEG2HLLongGOPOverCrunk" : "MPEG2HLLongGOP"; break;
    // An indication outside the table leaves both label and level as they were; they change
    // together or not at all.
    default: return;
  }
  profile_and_level_ = static_cast<uint8_t>(indication);
  coding_.set(labelForName(coding));
}

// The GOP limit follows the numerator alone: 30000 gives 15, and any other value, 25 or 60000 for
// example, gives 12.
void CMPEGVideoDescriptor::setEditRate(uint32_t num, uint32_t den) {
  rate_num_ = num;
  rate_den_ = den;
  max_gop_ = num == 30000 ? 15 : 12;
}

// The length is constant because write() has no optional items: it sends 44 itself, and the
// instance UID item makes 45. Adding or dropping an item there means changing 386 as well.
void CMPEGVideoDescriptor::updateValueLength() {
  // 45 items of 4 header bytes: 180, and their widths: 206.
  value_length_ = 386;
}

void CMPEGVideoDescriptor::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
}

int CMPEGVideoDescriptor::write(Stream& s) {
  // The line map comes from setFrameLayout; without it the set would be incomplete.
  if (!has_line_map_) return kMxfBadArgument;
  // The base part goes out first, ahead of the items. A negative result ends the write at once,
  // here and below, and what was already sent stays in the stream.
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeU32Item(s, 0x3006, linked_track_id_)) < 0) return r;
  if ((r = writeRationalItem(s, 0x3001, rate_num_, rate_den_)) < 0) return r;
  if ((r = writeLabel(s, 0x3004, essence_container_.data(), 16)) < 0) return r;
  if ((r = writeU8Item(s, 0x3215, signal_standard_)) < 0) return r;
  if ((r = writeU8Item(s, 0x320C, frame_layout_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3203, stored_width_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3202, stored_height_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3216, 0)) < 0) return r;
  if ((r = writeU32Item(s, 0x3205, sampled_width_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3204, sampled_height_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3206, 0)) < 0) return r;
  if ((r = writeU32Item(s, 0x3207, 0)) < 0) return r;
  if ((r = writeU32Item(s, 0x3208, display_height_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3209, display_width_)) < 0) return r;
  if ((r = writeU32Item(s, 0x320A, 0)) < 0) return r;
  if ((r = writeU32Item(s, 0x320B, 0)) < 0) return r;
  if ((r = writeU32Item(s, 0x3217, 0)) < 0) return r;
  if ((r = writeRationalItem(s, 0x320E, aspect_num_, aspect_den_)) < 0) return r;
  if ((r = writeLabel(s, 0x320D, line_map_.data(), 16)) < 0) return r;
  if ((r = writeLabel(s, 0x3210, transfer_.data(), 16)) < 0) return r;
  if ((r = writeU32Item(s, 0x3211, 0)) < 0) return r;
  if ((r = writeU32Item(s, 0x3213, 0)) < 0) return r;
  if ((r = writeU32Item(s, 0x3214, 0)) < 0) return r;
  if ((r = writeU8Item(s, 0x3212, field_dominance_)) < 0) return r;
  if ((r = writeLabel(s, 0x3201, coding_.data(), 16)) < 0) return r;
  if ((r = writeU32Item(s, 0x3301, component_depth_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3302, h_subsampling_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3308, v_subsampling_)) < 0) return r;
  if ((r = writeU8Item(s, 0x3303, color_siting_)) < 0) return r;
  if ((r = writeU8Item(s, 0x330B, 0)) < 0) return r;
  if ((r = writeU16Item(s, 0x3307, 0)) < 0) return r;
  if ((r = writeU32Item(s, 0x3304, black_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3305, white_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3306, range_)) < 0) return r;
  // Tags from 0x8000 up are dynamic in MXF, so a reader resolves them through the primer pack,
  // which has to list these ten.
  if ((r = writeU8Item(s, 0x8000, 0)) < 0) return r;
  if ((r = writeU8Item(s, 0x8001, 0)) < 0) return r;
  if ((r = writeU8Item(s, 0x8002, coded_content_type_)) < 0) return r;
  if ((r = writeU8Item(s, 0x8003, 0)) < 0) return r;
  if ((r = writeU8Item(s, 0x8004, 0)) < 0) return r;
  if ((r = writeU8Item(s, 0x8005, 0)) < 0) return r;
  if ((r = writeU16Item(s, 0x8006, max_gop_)) < 0) return r;
  if ((r = writeU16Item(s, 0x8007, b_picture_count_)) < 0) return r;
  if ((r = writeU32Item(s, 0x8008, bit_rate_)) < 0) return r;
  return writeU8Item(s, 0x8009, profile_and_level_);
}

// ---- CDCI (DV) ---------------------------------------------------------------------------

CDCIPictureDescriptor::CDCIPictureDescriptor(CKLVObject* parent)
    : CDCIPictureDescriptor(labelForName("CDCIPictureDescriptor"), parent) {}

// The line map has a value from the start, so write() needs no check like the MPEG one. The coding
// label and byte 14 of the container label are provisional until setDVKind replaces them.
CDCIPictureDescriptor::CDCIPictureDescriptor(const uint8_t* key, CKLVObject* parent) : CKLVObject(key, parent) {
  setInstanceUID(nullptr);
  static const uint8_t kContainer[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                         0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x60, 0x02};
  essence_container_.set(kContainer);
  setLineMap(&line_map_, 21, 584);
  coding_.set(labelForName("MPEG2HLLongGOP"));
}

// Chooses the coding label and the container byte from the DV format code and the rate. The range
// test comes first, so a bad code returns with both labels unchanged. Code 3 with 0x25 takes row 2
// and yields coding bytes 02 04 and container byte 0x51; with a rate byte of the other family it
// yields 02 03 and 0x50.
int CDCIPictureDescriptor::setDVKind(uint32_t format_code, uint32_t base_rate_byte) {
  struct Row {
    uint8_t coding60[2], container60, coding50[2], container50;
  };
  // Index: format code - 1; the coding bytes are the label's bytes 13 and 14.
  static const Row kRows[5] = {
      {{0x01, 0x01}, 0x01, {0x01, 0x02}, 0x02},
      {{0x02, 0x01}, 0x40, {0x02, 0x02}, 0x41},
      {{0x02, 0x03}, 0x50, {0x02, 0x04}, 0x51},
      {{0x02, 0x07}, 0x62, {0x02, 0x08}, 0x63},
      {{0x02, 0x05}, 0x60, {0x02, 0x06}, 0x61},
  };
  if (format_code < 1 || format_code > 5) return kMxfBadArgument;
  const Row& row = kRows[format_code - 1];
  // The rate byte reads as decimal digits written in hex, 0x25 for 25. The value 0x50 selects the
  // 50 column just for code 4; with the other codes it falls to the 60 column.
  const bool fifty = base_rate_byte == 0x25 || (format_code == 4 && base_rate_byte == 0x50);
  const uint8_t* tail = fifty ? row.coding50 : row.coding60;
  const uint8_t coding[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                              0x04, 0x01, 0x02, 0x02, 0x02, tail[0], tail[1], 0x00};
  coding_.set(coding);
  essence_container_.setByte(14, fifty ? row.container50 : row.container60);
  return kMxfOk;
}

void CDCIPictureDescriptor::setVideoLines(uint32_t first, uint32_t second) { setLineMap(&line_map_, first, second); }

void CDCIPictureDescriptor::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
}

int CDCIPictureDescriptor::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeRationalItem(s, 0x3001, rate_num, rate_den)) < 0) return r;
  if ((r = writeU64Item(s, 0x3002, container_duration)) < 0) return r;
  if ((r = writeLabel(s, 0x3004, essence_container_.data(), 16)) < 0) return r;
  if ((r = writeU8Item(s, 0x320C, frame_layout)) < 0) return r;
  if ((r = writeU32Item(s, 0x3203, stored_width)) < 0) return r;
  if ((r = writeU32Item(s, 0x3202, stored_height)) < 0) return r;
  if ((r = writeRationalItem(s, 0x320E, aspect_num, aspect_den)) < 0) return r;
  if ((r = writeLabel(s, 0x320D, line_map_.data(), 16)) < 0) return r;
  if ((r = writeLabel(s, 0x3201, coding_.data(), 16)) < 0) return r;
  if ((r = writeU32Item(s, 0x3301, component_depth)) < 0) return r;
  if ((r = writeU32Item(s, 0x3302, h_subsampling)) < 0) return r;
  return writeU32Item(s, 0x3308, v_subsampling);
}

// ---- AES3 --------------------------------------------------------------------------------

CAES3AudioDescriptor::CAES3AudioDescriptor(CKLVObject* parent)
    : CAES3AudioDescriptor(labelForName("AES3AudioDescriptor"), parent) {}

CAES3AudioDescriptor::CAES3AudioDescriptor(const uint8_t* key, CKLVObject* parent) : CKLVObject(key, parent) {
  setInstanceUID(nullptr);
  static const uint8_t kMode[9] = {0, 0, 0, 1, 0, 0, 0, 1, 1};
  // Both arrays begin with a count and an element size of four bytes apiece. The mode holds one
  // element of one byte, 9 bytes in total; the fixed status holds one element of 24 bytes, so 8 +
  // 24 = 32, the width write() sends.
  channel_status_mode_.set(kMode);
  fixed_channel_status_.setByte(3, 1);
  fixed_channel_status_.setByte(7, 24);
  fixed_channel_status_.setByte(8, 0x85);
}

// Both ranges are checked before anything is stored, so a refused call changes nothing. Samples
// take whole bytes: 8 channels of 20 bits give 8 * ((20 + 7) / 8) = 24 for block_align_, and at
// 48000 samples a second 1152000 bytes. The limits keep the block at 64 * 4 = 256 or less, well
// inside 16 bits. The sampling rate is read as it stands at the call.
int CAES3AudioDescriptor::setAudioFormat(uint32_t channels, uint32_t bits) {
  if (channels == 0 || channels > 64 || bits == 0 || bits > 32) return kMxfBadArgument;
  channel_count_ = channels;
  quantization_bits_ = bits;
  block_align_ = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  bytes_per_second_ = sampling_rate_ * block_align_;
  return kMxfOk;
}

// Adds up the items write() sends under the same profile tests, each as 4 header bytes plus its
// width. The common part is 99 bytes; profile 0 adds 62 for 161, and profile 3 adds 12 for 111. A
// condition changed in one method has to change in the other.
void CAES3AudioDescriptor::updateValueLength() {
  const bool p0 = settings_.profile == 0, p3 = settings_.profile == 3;
  uint64_t v = 20 + 12 + 20 + 12 + 5 + 8 + 8 + 6 + 8;
  if (p0) v += 8 + 5 + 13 + 36;
  if (p3) v += 12;
  value_length_ = v;
}

void CAES3AudioDescriptor::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
}

int CAES3AudioDescriptor::write(Stream& s) {
  // The essence container comes from the attaching code; without it the set is incomplete.
  if (!has_container_) return kMxfBadArgument;
  const bool p0 = settings_.profile == 0, p3 = settings_.profile == 3;
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if (p0 && (r = writeU32Item(s, 0x3006, linked_track_id)) < 0) return r;
  if ((r = writeRationalItem(s, 0x3001, rate_num, rate_den)) < 0) return r;
  if (p3 && (r = writeU64Item(s, 0x3002, container_duration)) < 0) return r;
  if ((r = writeLabel(s, 0x3004, essence_container_.data(), 16)) < 0) return r;
  if ((r = writeRationalItem(s, 0x3D03, sampling_rate_, 1)) < 0) return r;
  if ((r = writeU8Item(s, 0x3D02, locked_)) < 0) return r;
  if (p0 && (r = writeU8Item(s, 0x3D04, ref_level_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3D07, channel_count_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3D01, quantization_bits_)) < 0) return r;
  if ((r = writeU16Item(s, 0x3D0A, block_align_)) < 0) return r;
  if ((r = writeU32Item(s, 0x3D09, bytes_per_second_)) < 0) return r;
  if (p0) {
    if ((r = writeLabel(s, 0x3D10, channel_status_mode_.data(), 9)) < 0) return r;
    if ((r = writeLabel(s, 0x3D11, fixed_channel_status_.data(), 32)) < 0) return r;
  }
  return r;
}

// ---- Multiple ----------------------------------------------------------------------------

CMultipleDescriptor::CMultipleDescriptor(CKLVObject* parent)
    : CMultipleDescriptor(labelForName("MuitipleDescriptorSet"), parent) {}

CMultipleDescriptor::CMultipleDescriptor(const uint8_t* key, CKLVObject* parent) : CKLVObjectsContainer(key, parent) {
  setInstanceUID(nullptr);
  essence_container_.set(labelForName("MultipleEC"));
}

// Turns an allocation failure into a return code, so callers have one way of handling errors from
// here.
int CMultipleDescriptor::addSubDescriptor(const DescriptorRequest* r) {
  try {
    return addSubDescriptorOrThrow(r);
  } catch (const std::bad_alloc&) {
    return kMxfNoMemory;
  }
}

int CMultipleDescriptor::addSubDescriptorOrThrow(const DescriptorRequest* r) {
  if (!r || !r->essence_label) return kMxfBadArgument;
  const uint8_t* label = r->essence_label->data();
  CKLVObject* sub = nullptr;
  if (isMpegEssence(label)) {
    auto* d = make<CMPEGVideoDescriptor>(this);
    d->setLinkedTrackID(r->track_id);
    d->setEditRate(r->edit_rate_num, r->edit_rate_den);
    // Video also sets the rate of the multiple descriptor itself, and with several video requests
    // the last one wins. The sound branch leaves that rate alone and keeps its own in the
    // sub-descriptor.
    rate_num_ = r->edit_rate_num, rate_den_ = r->edit_rate_den;
    sub = d;
  } else if (isDvEssence(label)) {
    auto* d = make<CDCIPictureDescriptor>(this);
    rate_num_ = d->rate_num = r->edit_rate_num;
    rate_den_ = d->rate_den = r->edit_rate_den;
    sub = d;
  } else if (isAes3Essence(label)) {
    auto* d = make<CAES3AudioDescriptor>(this);
    d->setEssenceContainer(label);
    d->linked_track_id = r->track_id;
    d->rate_num = r->edit_rate_num, d->rate_den = r->edit_rate_den;
    sub = d;
  } else {
    // Essence of another kind is no error: nothing is added, and subDescriptor() finds no entry
    // for that track unless an earlier request made one.
    return kMxfOk;
  }
  // The UID list becomes the batch that links this set to its children in the file. The map holds
  // plain pointers to the children; a repeated track number replaces the earlier pointer, while
  // the earlier UID stays listed.
  sub_uids_.add(*sub->getInstanceUID());
  by_track_[r->track_id] = sub;
  return kMxfOk;
}

// Null means there is no MPEG child, which is why the setters below test the result and do nothing
// for DV or sound alone. The cast relies on this key belonging to objects made as
// CMPEGVideoDescriptor.
CMPEGVideoDescriptor* CMultipleDescriptor::mpegVideo() {
  return static_cast<CMPEGVideoDescriptor*>(find(labelForName("MPEGVideoDescriptor"), nullptr, 0));
}

void CMultipleDescriptor::setFrameLayout(uint32_t interlaced) {
  if (auto* d = mpegVideo()) d->setFrameLayout(interlaced);
}
void CMultipleDescriptor::setPictureHeight(uint32_t h) {
  if (auto* d = mpegVideo()) d->setPictureHeight(h);
}
void CMultipleDescriptor::setBitRate(uint32_t rate, uint32_t cbr) {
  if (auto* d = mpegVideo()) d->setBitRate(rate, cbr);
}
void CMultipleDescriptor::setProfileAndLevel(uint32_t indication) {
  if (auto* d = mpegVideo()) d->setProfileAndLevel(indication);
}
void CMultipleDescriptor::setMaxGOP(uint16_t v) {
  if (auto* d = mpegVideo()) d->setMaxGOP(v);
}

CKLVObject* CMultipleDescriptor::subDescriptor(uint32_t track_id) const {
  auto it = by_track_.find(track_id);
  return it == by_track_.end() ? nullptr : it->second;
}

// The children are KLV sets of their own that follow this one, so they count in the total and not
// in this set's value length.
void CMultipleDescriptor::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_ + sizeChildren();
}

int CMultipleDescriptor::write(Stream& s) {
  // Calls the plain object's write and not the container's, so that this set's key and items come
  // out ahead of the children sent at the end.
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  if ((r = writeRationalItem(s, 0x3001, rate_num_, rate_den_)) < 0) return r;
  if ((r = writeLabel(s, 0x3004, essence_container_.data(), 16)) < 0) return r;
  if ((r = writeBatchItem(s, 0x3F01, sub_uids_)) < 0) return r;
  return writeChildren(s);
}

}  // namespace QRT_MXF
