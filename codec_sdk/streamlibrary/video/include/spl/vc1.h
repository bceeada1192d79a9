// VC-1: sequence layer, entry point and advanced-profile picture layer, the consumer that
// gates the latter two by the sequence layer, and the stream. Start codes are found by the
// MPEG-1/2 video start-code parser.
#pragma once

#include <cstdint>

#include "spl/parser_base.h"
#include "spl/processors.h"
#include "spl/relations.h"
#include "spl/ves.h"

namespace SPL_VC1 {

class VC1HdrSequenceLayer : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d) { return d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0x0F; }
  // Fails on profile 2, an advanced level above 4, a colour difference format other than 1,
  // or a header cut short.
  bool Parse(const uint8_t* data, uint32_t size);
  void Assign(const VC1HdrSequenceLayer& other) { *this = other; }
  uint32_t GetFrameDuration() const;  // 100 ns

  uint8_t profile = 0;
  // Advanced profile.
  uint8_t level = 0, colordiff_format = 0;
  uint8_t frmrtq_postproc = 0, bitrtq_postproc = 0, postprocflag = 0;
  uint16_t max_coded_width = 0, max_coded_height = 0;
  uint8_t pulldown = 0, interlace = 0, tfcntrflag = 0, finterpflag = 0, psf = 0;
  uint8_t display_ext = 0;
  uint16_t disp_horiz_size = 0, disp_vert_size = 0;
  uint8_t aspect_ratio_flag = 0, aspect_ratio = 0, aspect_horiz_size = 0, aspect_vert_size = 0;
  uint8_t framerate_flag = 0, framerateind = 0;
  uint16_t framerateexp = 0;
  uint8_t frameratenr = 0, frameratedr = 0;
  uint8_t color_format_flag = 0, color_prim = 0, transfer_char = 0, matrix_coef = 0;
  uint8_t hrd_param_flag = 0, hrd_num_leaky_buckets = 0, bit_rate_exponent = 0, buffer_size_exponent = 0;
  uint16_t hrd_rate[32] = {}, hrd_buffer[32] = {};
  // Simple and main profiles.
  uint8_t loopfilter = 0, multires = 0, fastuvmc = 0, extended_mv = 0, dquant = 0, vstransform = 0, overlap = 0,
          syncmarker = 0, rangered = 0, maxbframes = 0, quantizer = 0;
};

class VC1HdrEntryPoint : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d) { return d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0x0E; }
  // An entry point needs its sequence layer: this form always fails.
  bool Parse(const uint8_t*, uint32_t) { Reset(); return false; }
  bool ParseWithSequence(const uint8_t* data, uint32_t size, const VC1HdrSequenceLayer& seq);
  void Assign(const VC1HdrEntryPoint& other) { *this = other; }

  uint8_t broken_link = 0, closed_entry = 0, panscan_flag = 0, refdist_flag = 0, loopfilter = 0, fastuvmc = 0,
          extended_mv = 0, dquant = 0, vstransform = 0, overlap = 0, quantizer = 0;
  uint8_t hrd_full[32] = {};
  uint8_t coded_size_flag = 0;
  uint16_t coded_width = 0, coded_height = 0;
  uint8_t extended_dmv = 0, range_mapy_flag = 0, range_mapy = 0, range_mapuv_flag = 0, range_mapuv = 0;
};

class VC1HdrPictureLayer : public SPL::BaseHeaderSimple {
 public:
  static bool IsStartCode(const uint8_t* d) { return d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0x0D; }
  bool Parse(const uint8_t*, uint32_t) { Reset(); return false; }
  // Fails without a valid sequence layer and for skipped advanced-profile pictures.
  bool ParseWithSequence(const uint8_t* data, uint32_t size, const VC1HdrSequenceLayer& seq);
  bool IsReference() const { return pictureType == 1 || pictureType == 2 || pictureType == 5; }

  uint8_t interpfrm = 0, frmcnt = 0;
  uint32_t frameCodingMode = 0;
  uint32_t pictureType = 0;  // 0 unknown, 1 I, 2 P, 3 B, 4 BI, 5 skipped
};

class VC1ParserConsumer : public SPL::BaseParserConsumer {
 public:
  // With a sequence layer: picture layer, then entry point; then a new sequence layer (kept
  // only when it parses).
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override;

  VC1HdrSequenceLayer sequenceLayer;
  VC1HdrEntryPoint entryPoint;
  VC1HdrPictureLayer pictureLayer;

 private:
  SPL::BaseEventParser<VC1HdrSequenceLayer> sequenceLayerEvent;
  SPL::BaseEventParser<VC1HdrEntryPoint> entryPointEvent;
  SPL::BaseEventParser<VC1HdrPictureLayer> pictureLayerEvent;
};

enum E_VC1StreamState { VC1_ENTRY_POINT = 0, VC1_PICTURE_LAYER = 1, VC1_SEQUENCE_LAYER = 2 };

class VC1Stream : public SPL::BaseStream, public SPL::BaseEventConsumer, public SPL::StreamState<E_VC1StreamState> {
 public:
  VC1Stream() = default;
  explicit VC1Stream(const SPL::StreamID& id) : BaseStream(id, nullptr) {}
  virtual bool OnEntryPoint(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(VC1_ENTRY_POINT, e, r); }
  virtual bool OnPictureLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(VC1_PICTURE_LAYER, e, r); }
  virtual bool OnSequenceLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) { return Handle(VC1_SEQUENCE_LAYER, e, r); }
  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t, const uint8_t*, uint32_t, SPL::ConsumeResult*, uint8_t) override { return true; }
  int Reset() override { return 0; }

 private:
  bool Handle(E_VC1StreamState value, SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    Signal(value, e);
    r->consumed = 1;
    return true;
  }
};

using VC1ParserProcessor = SPL::ParserProcessor<SPL_VES::VESParser, VC1ParserConsumer, VC1Stream>;
using VC1ParserProcessorInPlace = SPL::ParserProcessorInPlace<SPL_VES::VESParser, VC1ParserConsumer, VC1Stream>;

}  // namespace SPL_VC1
