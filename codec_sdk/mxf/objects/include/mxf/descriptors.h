// Essence descriptors of the file package: MPEG video, CDCI picture (DV), AES3 audio, and the
// multiple descriptor that holds one sub-descriptor per interleaved stream.
#pragma once

#include <map>

#include "mxf/klv.h"

namespace QRT_MXF {

// What the file writer asks of a package for one stream's descriptor.
struct DescriptorRequest {
  uint32_t track_id = 0;
  const UL* essence_label = nullptr;  // not owned
  uint32_t edit_rate_num = 0;
  uint32_t edit_rate_den = 0;
};

// Essence kinds the descriptors are chosen by.
bool isMpegEssence(const uint8_t* label);
bool isDvEssence(const uint8_t* label);  // first 14 bytes
bool isAes3Essence(const uint8_t* label);

class CMPEGVideoDescriptor : public CKLVObject {
 public:
  explicit CMPEGVideoDescriptor(CKLVObject* parent);
  CMPEGVideoDescriptor(const uint8_t* key, CKLVObject* parent);

  void setFrameLayout(uint32_t interlaced);
  // Stored and sampled height h, display height h rounded down to ten lines.
  void setPictureHeight(uint32_t h);
  // The picture as the stream gives it (after setFrameLayout): stored width and height are
  // the coded ones (the height rounded up to 16 lines, or to 32 and halved per field),
  // display width and height the stream's own (per field when interlaced).
  void setPictureSize(uint32_t width, uint32_t frame_height);
  // chroma_format of the sequence extension: 1 4:2:0, 2 4:2:2, 3 4:4:4.
  void setChromaFormat(uint32_t chroma_format);
  void setAspectRatio(uint32_t num, uint32_t den);
  void setBitRate(uint32_t rate, uint32_t cbr);
  // profile_and_level_indication of the sequence extension (after setBitRate): 4:2:2 profile
  // at main (0x85) or high level (0x82) and main profile at main (0x48), high-1440 (0x46) or
  // high level (0x44) give their own ProfileAndLevel and Long GOP coding label (a crunched
  // raster the rate chose stays crunched); any other value leaves what setBitRate chose.
  void setProfileAndLevel(uint32_t indication);
  void setEditRate(uint32_t num, uint32_t den);
  void setMaxGOP(uint16_t v) { max_gop_ = v; }
  void setLinkedTrackID(uint32_t v) { linked_track_id_ = v; }

  uint32_t frameLayout() const { return frame_layout_; }
  uint32_t storedHeight() const { return stored_height_; }
  uint32_t displayHeight() const { return display_height_; }
  uint8_t profileAndLevel() const { return profile_and_level_; }
  const UL& pictureEssenceCoding() const { return coding_; }
  uint16_t maxGOP() const { return max_gop_; }

  void updateValueLength() override;
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  uint32_t linked_track_id_ = 0;
  uint32_t rate_num_ = 0, rate_den_ = 0;
  UL essence_container_;
  uint8_t signal_standard_ = 4;
  uint8_t frame_layout_ = 0;
  uint32_t stored_width_ = 1440, stored_height_ = 0;
  uint32_t sampled_width_ = 1440, sampled_height_ = 0;
  uint32_t display_width_ = 1440, display_height_ = 0;
  uint32_t aspect_num_ = 16, aspect_den_ = 9;
  Identifier<16> line_map_;
  bool has_line_map_ = false;
  UL transfer_;
  uint8_t field_dominance_ = 1;
  UL coding_;
  uint32_t component_depth_ = 8;
  uint32_t h_subsampling_ = 2, v_subsampling_ = 2;
  uint8_t color_siting_ = 0xFF;
  uint32_t black_ = 16, white_ = 235, range_ = 225;
  uint8_t coded_content_type_ = 0;
  uint16_t max_gop_ = 0;
  uint16_t b_picture_count_ = 2;
  uint32_t bit_rate_ = 0;
  uint8_t profile_and_level_ = 0x44;
  uint32_t interlaced_ = 0;
};

class CDCIPictureDescriptor : public CKLVObject {
 public:
  explicit CDCIPictureDescriptor(CKLVObject* parent);
  CDCIPictureDescriptor(const uint8_t* key, CKLVObject* parent);

  // Picture essence coding and essence container byte 14 from the DV format code (1 to 5)
  // and base frame-rate byte; -30 (nothing changed) for any other format code.
  int setDVKind(uint32_t format_code, uint32_t base_rate_byte);
  void setVideoLines(uint32_t first, uint32_t second);

  uint32_t rate_num = 0, rate_den = 0;
  uint64_t container_duration = 0;
  uint8_t frame_layout = 0;
  uint32_t stored_width = 720, stored_height = 0;
  uint32_t aspect_num = 16, aspect_den = 9;
  uint32_t component_depth = 8;
  uint32_t h_subsampling = 2, v_subsampling = 1;

  const UL& essenceContainer() const { return essence_container_; }
  const UL& pictureEssenceCoding() const { return coding_; }

  void updateValueLength() override { value_length_ = 161; }
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  UL essence_container_;
  Identifier<16> line_map_;
  UL coding_;
};

class CAES3AudioDescriptor : public CKLVObject {
 public:
  explicit CAES3AudioDescriptor(CKLVObject* parent);
  CAES3AudioDescriptor(const uint8_t* key, CKLVObject* parent);

  void setEssenceContainer(const uint8_t* label) { essence_container_.set(label), has_container_ = label != nullptr; }
  // Channel count and bits per sample of the stream, with block align and bytes per second
  // to match; -30 for zero channels or a sample width outside 1 to 32 bits.
  int setAudioFormat(uint32_t channels, uint32_t bits);

  uint32_t linked_track_id = 0;
  uint32_t rate_num = 0, rate_den = 0;
  uint64_t container_duration = 0;

  void updateValueLength() override;
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  UL essence_container_;
  bool has_container_ = false;
  uint32_t sampling_rate_ = 48000;
  uint8_t locked_ = 1;
  uint8_t ref_level_ = 0;
  uint32_t channel_count_ = 1;
  uint32_t quantization_bits_ = 16;
  uint16_t block_align_ = 2;
  uint32_t bytes_per_second_ = 96000;
  Identifier<9> channel_status_mode_;
  Identifier<32> fixed_channel_status_;
};

class CMultipleDescriptor : public CKLVObjectsContainer {
 public:
  explicit CMultipleDescriptor(CKLVObject* parent);
  CMultipleDescriptor(const uint8_t* key, CKLVObject* parent);

  int addSubDescriptor(const DescriptorRequest* r);
  CMPEGVideoDescriptor* mpegVideo();
  void setFrameLayout(uint32_t interlaced);
  void setPictureHeight(uint32_t h);
  void setBitRate(uint32_t rate, uint32_t cbr);
  void setProfileAndLevel(uint32_t indication);
  void setMaxGOP(uint16_t v);
  CKLVObject* subDescriptor(uint32_t track_id) const;
  const ULBatch& subDescriptorUIDs() const { return sub_uids_; }
  uint32_t sampleRateNum() const { return rate_num_; }
  uint32_t sampleRateDen() const { return rate_den_; }

  void updateValueLength() override { value_length_ = 20 + 12 + 20 + 4 + sub_uids_.length(); }
  void updateSize(int reset) override;
  int write(Stream& s) override;

 private:
  int addSubDescriptorOrThrow(const DescriptorRequest* r);

  uint32_t rate_num_ = 0, rate_den_ = 0;
  UL essence_container_;
  ULBatch sub_uids_;
  std::map<uint32_t, CKLVObject*> by_track_;
};

}  // namespace QRT_MXF
