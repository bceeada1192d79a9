// MPEG-1/2 video: the headers the demultiplexer needs (sequence header and extensions, GOP,
// picture header and coding extension, user data), the start-code parser, the consumer
// that tries them in turn and the stream that reports each one.
#pragma once

#include <cstdint>

#include "spl/parser_base.h"
#include "spl/processors.h"
#include "spl/relations.h"

namespace SPL_VES {

// Sequence header, 00 00 01 B3.
class VESSeqHdr : public SPL::BaseHeaderSimple {
 public:
  // `strict` checks the marker bit. Fails on a wrong start code, aspect ratio code 0 or 15,
  // or a header cut short.
  bool Parse(const uint8_t* data, uint32_t size, bool strict);
  static bool IsStartCode(const uint8_t* data, uint32_t size);

  uint16_t horizontal_size_value = 0;
  uint16_t vertical_size_value = 0;
  uint8_t aspect_ratio_information = 0;
  uint8_t frame_rate_code = 0;
  uint32_t bit_rate_value = 0;
  uint8_t marker_bit = 0;
  uint16_t vbv_buffer_size_value = 0;
  uint8_t constrained_parameters_flag = 0;
  uint8_t load_intra_quantiser_matrix = 0;
  uint8_t load_non_intra_quantiser_matrix = 0;

  uint16_t displayWidth = 0;
  uint16_t displayHeight = 0;
  double frameRate = 0;       // frames per second
  double pelAspectRatio = 0;  // ISO/IEC 11172-2 table
  uint32_t frameDuration = 0; // 100 ns
  uint32_t bitRate = 0;       // bits per second
};

// Sequence extension, 00 00 01 B5 with identifier 1.
class VESSeqExt : public SPL::BaseHeaderSimple {
 public:
  bool Parse(const uint8_t* data, uint32_t size, bool strict);
  static bool IsStartCode(const uint8_t* data, uint32_t size);

  uint8_t profile_and_level_indication = 0;
  uint8_t progressive_sequence = 0;
  uint8_t chroma_format = 0;
  uint8_t horizontal_size_extension = 0;
  uint8_t vertical_size_extension = 0;
  uint16_t bit_rate_extension = 0;
  uint8_t marker_bit = 0;
  uint8_t vbv_buffer_size_extension = 0;
  uint8_t low_delay = 0;
  uint8_t frame_rate_extension_n = 0;
  uint8_t frame_rate_extension_d = 0;

  uint32_t profile = 0;       // 1 Simple, 2 Main, 3 SNR, 4 Spatial, 5 High, 6 escape
  uint32_t level = 0;         // 1 Low, 2 Main, 3 High 1440, 4 High, 5 (4:2:2 Main)
  uint32_t chromaFormat = 0;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
};

// Sequence display extension, 00 00 01 B5 with identifier 2.
class VESHdrSeqDisplayExt : public SPL::BaseHeaderSimple {
 public:
  bool Parse(const uint8_t* data, uint32_t size, bool strict);
  static bool IsStartCode(const uint8_t* data, uint32_t size);

  uint8_t video_format = 0;
  uint8_t colour_description = 0;
  uint8_t colour_primaries = 0;
  uint8_t transfer_characteristics = 0;
  uint8_t matrix_coefficients = 0;
  uint16_t display_horizontal_size = 0;
  uint8_t marker_bit = 0;
  uint16_t display_vertical_size = 0;
};

// Group of pictures header, 00 00 01 B8.
class VESGop : public SPL::BaseHeaderSimple {
 public:
  // `strict` checks the marker bit and the time code ranges.
  bool Parse(const uint8_t* data, uint32_t size, bool strict);
  static bool IsStartCode(const uint8_t* data, uint32_t size);
  // Time of the time code in 100 ns units, pictures counted at `frameDuration`.
  int64_t GetTime(uint32_t frameDuration) const;

  uint8_t drop_frame_flag = 0;
  uint8_t time_code_hours = 0;
  uint8_t time_code_minutes = 0;
  uint8_t time_code_seconds = 0;
  uint8_t time_code_pictures = 0;
  uint8_t closed_gop = 0;
  uint8_t broken_link = 0;
};

// Picture header, 00 00 01 00.
class VESPictureHdr : public SPL::BaseHeaderSimple {
 public:
  // Fails on coding types 0 and 5 to 7.
  bool Parse(const uint8_t* data, uint32_t size);
  static bool IsStartCode(const uint8_t* data, uint32_t size);
  // Called by the demultiplexer's picture records; does nothing.
  void EmptyHook() {}

  uint32_t pictureType = 0;  // 1 I, 2 P, 3 B, 4 D
  uint16_t temporal_reference = 0;
  uint16_t vbv_delay = 0;
  uint8_t full_pel_forward_vector = 0;
  uint8_t full_pel_backward_vector = 0;
  uint8_t backward_f_code = 0;
  uint8_t forward_f_code = 0;
};

// Picture coding extension, 00 00 01 B5 with identifier 8.
class VESPictureCodingExt : public SPL::BaseHeaderSimple {
 public:
  bool Parse(const uint8_t* data, uint32_t size);
  static bool IsStartCode(const uint8_t* data, uint32_t size);

  uint8_t f_code[4] = {};  // [0][0], [0][1], [1][0], [1][1]
  uint8_t intra_dc_precision = 0;
  uint8_t picture_structure = 0;
  uint8_t top_field_first = 0;
  uint8_t frame_pred_frame_dct = 0;
  uint8_t concealment_motion_vectors = 0;
  uint8_t q_scale_type = 0;
  uint8_t intra_vlc_format = 0;
  uint8_t alternate_scan = 0;
  uint8_t repeat_first_field = 0;
  uint8_t chroma_420_type = 0;
  uint8_t progressive_frame = 0;
  uint8_t composite_display_flag = 0;
  uint8_t v_axis = 0;
  uint8_t field_sequence = 0;
  uint8_t sub_carrier = 0;
  uint8_t burst_amplitude = 0;
  uint8_t sub_carrier_phase = 0;
};

// User data, 00 00 01 B2: only the start code; the bytes are those of the event.
class VESHdrUserData : public SPL::BaseHeaderSimple {
 public:
  bool Parse(const uint8_t* data, uint32_t size);
  static bool IsStartCode(const uint8_t* data, uint32_t size);
};

// Start-code parser, also used for VC-1. Positions are tested while more than 76 bytes
// follow: the longest header read (a sequence header with an intra matrix) is then whole,
// and the tail a block leaves is scanned again in front of the next one.
class VESParser : public SPL::BaseParserSimple {
 public:
  static constexpr uint32_t kMinHeaderSize = 76;
  VESParser() : BaseParserSimple(1, kMinHeaderSize) { SetSyncStartCode(); }
  bool IsSync(const uint8_t* p) override { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
  // The next start code of the current block from the offset, with the offset moved 4
  // bytes past it; null when there is none, the offset then left on the last 4 bytes and
  // `endReached` false when the block's last bytes may begin a start code that the next
  // block completes (always false when the block has fewer than 3 bytes).
  const uint8_t* FindNextStartCode(bool* endReached);
};

class VESParserConsumer : public SPL::BaseParserConsumer {
 public:
  // Picture header, picture coding extension, then the sequence header, sequence
  // extension, GOP and sequence display extension (strictly), then user data.
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override;

  VESSeqHdr seqHdr;
  VESSeqExt seqExt;
  VESGop gop;
  VESPictureHdr pictureHdr;
  VESPictureCodingExt pictureCodingExt;
  VESHdrSeqDisplayExt seqDisplayExt;
  VESHdrUserData userData;

 private:
  SPL::BaseEventParser<VESSeqHdr> seqHdrEvent;
  SPL::BaseEventParser<VESSeqExt> seqExtEvent;
  SPL::BaseEventParser<VESGop> gopEvent;
  SPL::BaseEventParser<VESPictureHdr> pictureHdrEvent;
  SPL::BaseEventParser<VESPictureCodingExt> pictureCodingExtEvent;
  SPL::BaseEventParser<VESHdrSeqDisplayExt> seqDisplayExtEvent;
  SPL::BaseEventParser<VESHdrUserData> userDataEvent;
};

enum E_VESStreamState {
  VES_SEQ_HDR = 0,
  VES_SEQ_EXT = 1,
  VES_GOP = 2,
  VES_PICTURE_HDR = 3,
  VES_PICTURE_CODING_EXT = 4,
  VES_SEQ_DISPLAY_EXT = 5,
  VES_USER_DATA = 6,
};

// Records each header as its state and notifies the subscribers; takes one byte, so the
// next start-code search begins right after this one.
class VESStream : public SPL::BaseStream, public SPL::BaseEventConsumer, public SPL::StreamState<E_VESStreamState> {
 public:
  VESStream() = default;
  explicit VESStream(const SPL::StreamID& id) : BaseStream(id, nullptr) {}

  virtual bool OnSeqHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(VES_SEQ_HDR, e, r); }
  virtual bool OnSeqExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(VES_SEQ_EXT, e, r); }
  virtual bool OnGop(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(VES_GOP, e, r); }
  virtual bool OnPictureHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(VES_PICTURE_HDR, e, r); }
  virtual bool OnPictureCodingExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    return Handle(VES_PICTURE_CODING_EXT, e, r);
  }
  virtual bool OnSeqDisplayExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(VES_SEQ_DISPLAY_EXT, e, r); }
  virtual bool OnUserData(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(VES_USER_DATA, e, r); }

  bool OnEvent(SPL::BaseEvent* event, SPL::ConsumeResult* result) override;
  bool AddData(int64_t, const uint8_t*, uint32_t, SPL::ConsumeResult*, uint8_t) override { return true; }
  int Reset() override { return 0; }

 private:
  bool Handle(E_VESStreamState value, SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    Signal(value, e);
    r->consumed = 1;
    return true;
  }
};

using VESParserProcessor = SPL::ParserProcessor<VESParser, VESParserConsumer, VESStream>;
using VESParserProcessorInPlace = SPL::ParserProcessorInPlace<VESParser, VESParserConsumer, VESStream>;

}  // namespace SPL_VES
