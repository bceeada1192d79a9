// VC-1 headers, consumer and stream. The headers are read with emulation-prevention bytes
// removed, as VC-1 in MPEG streams carries them.
#include "spl/vc1.h"

#include "spl/bitstream.h"

namespace SPL_VC1 {

// Reads one of two layouts chosen by the two profile bits: 3 is the advanced profile, 0 and 1 are
// simple and main, and 2 is refused. At least one byte must follow the start code, and valid is
// set only if the data did not run out.
bool VC1HdrSequenceLayer::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!data || size < 5 || !IsStartCode(data)) return false;
  SPL::BitstreamReader br(1);
  br.Init(data + 4, size - 4);
  profile = uint8_t(br.Read(2));
  // Several of these fields exist only in the layout for profiles 0 and 1, so with profile 3 they
  // keep the zeros set here.
  loopfilter = multires = fastuvmc = extended_mv = dquant = vstransform = overlap = syncmarker = rangered = 0;
  maxbframes = quantizer = 0;
  frmrtq_postproc = bitrtq_postproc = finterpflag = 0;
  if (profile == 3) {
    level = uint8_t(br.Read(3));
    if (level >= 5) return false;
    colordiff_format = uint8_t(br.Read(2));
    if (colordiff_format != 1) return false;
    frmrtq_postproc = uint8_t(br.Read(3));
    bitrtq_postproc = uint8_t(br.Read(5));
    postprocflag = uint8_t(br.Read(1));
    // The sizes are coded in units of two pixels, less one: a height of 539 stands for 2 * (539 +
    // 1) = 1080.
    max_coded_width = uint16_t(br.Read(12));
    max_coded_height = uint16_t(br.Read(12));
    pulldown = uint8_t(br.Read(1));
    interlace = uint8_t(br.Read(1));
    tfcntrflag = uint8_t(br.Read(1));
    finterpflag = uint8_t(br.Read(1));
    br.Skip(1);
    psf = uint8_t(br.Read(1));
    display_ext = uint8_t(br.Read(1));
    if (display_ext) {
      disp_horiz_size = uint16_t(br.Read(14));
      disp_vert_size = uint16_t(br.Read(14));
      aspect_ratio_flag = uint8_t(br.Read(1));
      if (aspect_ratio_flag) {
        aspect_ratio = uint8_t(br.Read(4));
        if (aspect_ratio == 15) {
          aspect_horiz_size = uint8_t(br.Read(8));
          aspect_vert_size = uint8_t(br.Read(8));
        }
      }
      framerate_flag = uint8_t(br.Read(1));
      if (framerate_flag) {
        // The indicator selects between one 16-bit rate in steps of 1/32 frame per second and a
        // pair of table codes. GetFrameDuration makes the same choice.
        framerateind = uint8_t(br.Read(1));
        if (framerateind) {
          framerateexp = uint16_t(br.Read(16));
        } else {
          frameratenr = uint8_t(br.Read(8));
          frameratedr = uint8_t(br.Read(4));
        }
      }
      color_format_flag = uint8_t(br.Read(1));
      if (color_format_flag) {
        color_prim = uint8_t(br.Read(8));
        transfer_char = uint8_t(br.Read(8));
        matrix_coef = uint8_t(br.Read(8));
      }
    }
    hrd_param_flag = uint8_t(br.Read(1));
    if (hrd_param_flag) {
      hrd_num_leaky_buckets = uint8_t(br.Read(5));
      bit_rate_exponent = uint8_t(br.Read(4));
      buffer_size_exponent = uint8_t(br.Read(4));
      // The count has five bits, so i never passes 30. The HasRunOut test stops the loop early on
      // truncated data.
      for (uint32_t i = 0; i < hrd_num_leaky_buckets && !br.HasRunOut(); ++i) {
        hrd_rate[i] = uint16_t(br.Read(16));
        hrd_buffer[i] = uint16_t(br.Read(16));
      }
    }
  } else if (profile == 0 || profile == 1) {
    br.Skip(2);
    frmrtq_postproc = uint8_t(br.Read(3));
    bitrtq_postproc = uint8_t(br.Read(5));
    loopfilter = uint8_t(br.Read(1));
    br.Skip(1);
    multires = uint8_t(br.Read(1));
    br.Skip(1);
    fastuvmc = uint8_t(br.Read(1));
    extended_mv = uint8_t(br.Read(1));
    dquant = uint8_t(br.Read(2));
    vstransform = uint8_t(br.Read(1));
    br.Skip(1);
    overlap = uint8_t(br.Read(1));
    syncmarker = uint8_t(br.Read(1));
    rangered = uint8_t(br.Read(1));
    maxbframes = uint8_t(br.Read(3));
    quantizer = uint8_t(br.Read(2));
    finterpflag = uint8_t(br.Read(1));
    br.Skip(1);
  } else {
    return false;
  }
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

// Returns the duration in units of 100 ns, from the coded rate if there is one and otherwise from
// a guess by height.
uint32_t VC1HdrSequenceLayer::GetFrameDuration() const {
  if (IsValid() && framerate_flag) {
    // The rate is (framerateexp + 1) / 32 frames per second. A value of 799 means 25, and
    // 320000000 / 800 gives 400000.
    if (framerateind) return uint32_t(320000000u / (uint32_t(framerateexp) + 1));
    static constexpr uint32_t kRates[8] = {0, 24, 25, 30, 50, 60, 48, 72};
    // The range check also keeps the 0 in kRates from being used as a divisor. Code 3 with
    // frameratedr 2 gives 333333 * 1001 / 1000 = 333666, the duration at 29.97 frames per second.
    // Other codes get the duration for 30.
    if (frameratenr >= 1 && frameratenr <= 7 && (frameratedr == 1 || frameratedr == 2))
      return 10000000 / kRates[frameratenr] * (frameratedr == 1 ? 1000 : 1001) / 1000;
    return 333333;
  }
  const uint32_t height = 2 * (uint32_t(max_coded_height) + 1);
  // Heights of 576 and 288 are taken as 25 frames per second, and everything else as about 30.
  return height == 576 || height == 288 ? 400000 : 333333;
}

// The sequence header must be valid, because it tells whether bucket fullness values are present
// and how many there are.
bool VC1HdrEntryPoint::ParseWithSequence(const uint8_t* data, uint32_t size, const VC1HdrSequenceLayer& seq) {
  Reset();
  if (!data || size < 4 || !IsStartCode(data) || !seq.IsValid()) return false;
  SPL::BitstreamReader br(1);
  br.Init(data + 4, size - 4);
  broken_link = uint8_t(br.Read(1));
  closed_entry = uint8_t(br.Read(1));
  panscan_flag = uint8_t(br.Read(1));
  refdist_flag = uint8_t(br.Read(1));
  loopfilter = uint8_t(br.Read(1));
  fastuvmc = uint8_t(br.Read(1));
  extended_mv = uint8_t(br.Read(1));
  dquant = uint8_t(br.Read(2));
  vstransform = uint8_t(br.Read(1));
  overlap = uint8_t(br.Read(1));
  quantizer = uint8_t(br.Read(2));
  // One byte per bucket comes before coded_size_flag, so the count must be the one from the
  // sequence header or the later flags are read from the wrong place.
  if (seq.hrd_param_flag)
    for (uint32_t i = 0; i < seq.hrd_num_leaky_buckets && i < 32 && !br.HasRunOut(); ++i)
      hrd_full[i] = uint8_t(br.Read(8));
  coded_size_flag = uint8_t(br.Read(1));
  if (coded_size_flag) {
    coded_width = uint16_t(br.Read(12));
    coded_height = uint16_t(br.Read(12));
  }
  // Depends on the extended_mv just read from this entry point, not on the sequence header's
  // field.
  if (extended_mv) extended_dmv = uint8_t(br.Read(1));
  range_mapy_flag = uint8_t(br.Read(1));
  if (range_mapy_flag) range_mapy = uint8_t(br.Read(3));
  range_mapuv_flag = uint8_t(br.Read(1));
  if (range_mapuv_flag) range_mapuv = uint8_t(br.Read(3));
  valid = 1;
  return true;
}

bool VC1HdrPictureLayer::ParseWithSequence(const uint8_t* data, uint32_t size, const VC1HdrSequenceLayer& seq) {
  Reset();
  if (!data || size < 4 || !IsStartCode(data) || !seq.IsValid()) return false;
  pictureType = 0;
  SPL::BitstreamReader br(1);
  br.Init(data + 4, size - 4);
  // For these profiles pictureType stays 0; only the path for profile 3 works out a type.
  if (seq.profile != 3) {
    if (seq.finterpflag) interpfrm = uint8_t(br.Read(1));
    frmcnt = uint8_t(br.Read(2));
    br.ReadUE();
    valid = 1;
    return true;
  }
  // The frame coding mode is one bit, or two if the first is 1. It has to be stepped over so that
  // the type code below starts at the right bit.
  if (seq.interlace && br.Read(1)) br.Skip(1);
  frameCodingMode = 0;
  uint32_t ones = 0;
  while (ones < 4 && br.Read(1)) ++ones;
  static constexpr uint32_t kTypes[5] = {2, 3, 1, 4, 5};
  pictureType = kTypes[ones];
  // Four ones mean a skipped picture, which is refused like truncated data, so no picture event
  // results from it.
  if (br.HasRunOut() || pictureType == 5) return false;
  valid = 1;
  return true;
}

// Pictures and entry points are tried only once a sequence header is stored, as both need its
// fields. The returned event points to members that later calls overwrite.
SPL::BaseEvent* VC1ParserConsumer::ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) {
  if (sequenceLayer.IsValid()) {
    if (pictureLayer.ParseWithSequence(data, size, sequenceLayer)) {
      pictureLayerEvent.Set(&pictureLayer, position, data, size, 0);
      return &pictureLayerEvent;
    }
    if (entryPoint.ParseWithSequence(data, size, sequenceLayer)) {
      entryPointEvent.Set(&entryPoint, position, data, size, 0);
      return &entryPointEvent;
    }
  }
  // Parsing into a local keeps the stored sequence header intact when the data turns out to be
  // something else or is damaged.
  VC1HdrSequenceLayer next;
  if (next.Parse(data, size)) {
    sequenceLayer.Assign(next);
    sequenceLayerEvent.Set(&sequenceLayer, position, data, size, 0);
    return &sequenceLayerEvent;
  }
  return nullptr;
}

// Passes the event to the handler for its header type and returns that result; false means that
// the event is none of the three.
bool VC1Stream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (SPL::EventAs<VC1HdrEntryPoint>(e)) return OnEntryPoint(e, r);
  if (SPL::EventAs<VC1HdrPictureLayer>(e)) return OnPictureLayer(e, r);
  if (SPL::EventAs<VC1HdrSequenceLayer>(e)) return OnSequenceLayer(e, r);
  return false;
}

}  // namespace SPL_VC1
