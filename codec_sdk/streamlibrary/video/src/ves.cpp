// MPEG-1/2 video headers, consumer and stream.
#include "spl/ves.h"

#include "spl/bitstream.h"

namespace SPL_VES {
namespace {

// A null pointer or fewer than four bytes gives false. The && chain stops at the first failed
// test, so the four reads stay inside the buffer.
bool HasCode(const uint8_t* d, uint32_t size, uint8_t code) {
  return d && size >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == code;
}
// Extension start code with its 4-bit identifier in the fifth byte.
bool HasExtension(const uint8_t* d, uint32_t size, uint8_t id) {
  // The size test has to come before d[4] is read. For the bytes 00 00 01 B5 14 the identifier is
  // 0x14 >> 4 = 1, which VESSeqExt accepts.
  return HasCode(d, size, 0xB5) && size >= 5 && (d[4] >> 4) == id;
}

// Both tables are indexed by a 4-bit field without a range check, so they need all 16 entries.
// Codes without a rate hold 0.
constexpr double kFrameRates[16] = {0, 23.976, 24, 25, 29.97, 30, 50, 59.94, 60, 0, 0, 0, 0, 0, 0, 0};
constexpr double kPelAspect[16] = {0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                   0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015, 0};

}  // namespace

bool VESSeqHdr::IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0xB3); }

// The fixed part is 64 bits, so a header needs 12 bytes, or 76 with an intra matrix. A failure
// part way leaves the fields read so far filled in, so go by the result and not by the fields.
bool VESSeqHdr::Parse(const uint8_t* data, uint32_t size, bool strict) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  SPL::BitstreamReader br;
  br.Init(data + 4, size - 4);
  horizontal_size_value = uint16_t(br.Read(12));
  vertical_size_value = uint16_t(br.Read(12));
  aspect_ratio_information = uint8_t(br.Read(4));
  frame_rate_code = uint8_t(br.Read(4));
  bit_rate_value = br.Read(18);
  marker_bit = uint8_t(br.Read(1));
  vbv_buffer_size_value = uint16_t(br.Read(10));
  constrained_parameters_flag = uint8_t(br.Read(1));
  load_intra_quantiser_matrix = uint8_t(br.Read(1));
  if (strict && !marker_bit) return false;
  // The matrix is 64 entries of 8 bits. Its values are not kept, but it must be stepped over
  // because the next flag lies behind it.
  if (load_intra_quantiser_matrix) br.Skip(512);
  load_non_intra_quantiser_matrix = uint8_t(br.Read(1));
  if (br.HasRunOut()) return false;
  frameRate = kFrameRates[frame_rate_code];
  // Durations count 100 ns units: code 3 is 25 frames per second and gives 400000. A code with
  // rate 0 gets duration 0 and does not reject the header.
  frameDuration = frameRate > 0 ? uint32_t(10000000.0 / frameRate) : 0;
  pelAspectRatio = kPelAspect[aspect_ratio_information];
  if (aspect_ratio_information == 0 || aspect_ratio_information == 15) return false;
  // The field counts units of 400 bits per second, so 10000 becomes 4000000. The largest 18-bit
  // value gives 104857200, which still fits 32 bits.
  bitRate = bit_rate_value * 400;
  displayWidth = horizontal_size_value;
  displayHeight = vertical_size_value;
  valid = 1;
  return true;
}

bool VESSeqExt::IsStartCode(const uint8_t* d, uint32_t size) { return HasExtension(d, size, 1); }

bool VESSeqExt::Parse(const uint8_t* data, uint32_t size, bool strict) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  SPL::BitstreamReader br;
  br.Init(data + 4, size - 4);
  // The reader starts on the fifth byte, whose upper half is the identifier that IsStartCode has
  // checked; the first field begins in its lower half.
  br.Skip(4);
  profile_and_level_indication = uint8_t(br.Read(8));
  progressive_sequence = uint8_t(br.Read(1));
  chroma_format = uint8_t(br.Read(2));
  horizontal_size_extension = uint8_t(br.Read(2));
  vertical_size_extension = uint8_t(br.Read(2));
  bit_rate_extension = uint16_t(br.Read(12));
  marker_bit = uint8_t(br.Read(1));
  vbv_buffer_size_extension = uint8_t(br.Read(8));
  low_delay = uint8_t(br.Read(1));
  frame_rate_extension_n = uint8_t(br.Read(2));
  frame_rate_extension_d = uint8_t(br.Read(5));
  if (br.HasRunOut() || (strict && !marker_bit)) return false;
  // For 0x48 the upper half 4 gives profile 2 and the lower half 8 gives level 2. Values not
  // listed map to 0 and the extension still counts as valid.
  switch (profile_and_level_indication >> 4) {
    case 5: profile = 1; break;
    case 4: profile = 2; break;
    case 3: profile = 3; break;
    case 2: profile = 4; break;
    case 1: profile = 5; break;
    case 8: profile = 6; break;
    default: profile = 0;
  }
  switch (profile_and_level_indication & 15) {
    case 10: level = 1; break;
    case 8: level = 2; break;
    case 6: level = 3; break;
    case 4: level = 4; break;
    case 5: level = 5; profile = 2; break;
    default: level = 0;
  }
  // A coded 0 leaves chromaFormat as Reset set it.
  if (chroma_format != 0) chromaFormat = chroma_format;
  valid = 1;
  return true;
}

bool VESHdrSeqDisplayExt::IsStartCode(const uint8_t* d, uint32_t size) { return HasExtension(d, size, 2); }

bool VESHdrSeqDisplayExt::Parse(const uint8_t* data, uint32_t size, bool strict) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  SPL::BitstreamReader br;
  br.Init(data + 4, size - 4);
  br.Skip(4);
  video_format = uint8_t(br.Read(3));
  colour_description = uint8_t(br.Read(1));
  // The three colour bytes exist only when the flag is set; reading them regardless would shift
  // the display sizes by 24 bits.
  if (colour_description) {
    colour_primaries = uint8_t(br.Read(8));
    transfer_characteristics = uint8_t(br.Read(8));
    matrix_coefficients = uint8_t(br.Read(8));
  }
  display_horizontal_size = uint16_t(br.Read(14));
  marker_bit = uint8_t(br.Read(1));
  display_vertical_size = uint16_t(br.Read(14));
  if (br.HasRunOut() || (strict && !marker_bit)) return false;
  valid = 1;
  return true;
}

bool VESGop::IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0xB8); }

bool VESGop::Parse(const uint8_t* data, uint32_t size, bool strict) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  SPL::BitstreamReader br;
  br.Init(data + 4, size - 4);
  drop_frame_flag = uint8_t(br.Read(1));
  time_code_hours = uint8_t(br.Read(5));
  time_code_minutes = uint8_t(br.Read(6));
  const uint32_t marker = br.Read(1);
  time_code_seconds = uint8_t(br.Read(6));
  time_code_pictures = uint8_t(br.Read(6));
  closed_gop = uint8_t(br.Read(1));
  broken_link = uint8_t(br.Read(1));
  if (br.HasRunOut()) return false;
  // The bit widths allow hours up to 31 and the other parts up to 63, so the ranges need their own
  // test. Without strict such values are accepted.
  if (strict && (!marker || time_code_hours > 23 || time_code_minutes > 59 || time_code_seconds > 59 ||
                 time_code_pictures > 59))
    return false;
  valid = 1;
  return true;
}

int64_t VESGop::GetTime(uint32_t frameDuration) const {
  // Widening before the multiplications matters: 01:02:03 is 3723 seconds, or 37230000000 units,
  // beyond 32 bits. With 12 pictures of 400000 the result is 37234800000.
  const int64_t seconds = (int64_t(time_code_hours) * 60 + time_code_minutes) * 60 + time_code_seconds;
  return seconds * 10000000 + int64_t(time_code_pictures) * frameDuration;
}

bool VESPictureHdr::IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0x00); }

bool VESPictureHdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  SPL::BitstreamReader br;
  br.Init(data + 4, size - 4);
  temporal_reference = uint16_t(br.Read(10));
  const uint32_t type = br.Read(3);
  vbv_delay = uint16_t(br.Read(16));
  // Three bits can hold 0 to 7, but only 1 to 4 are picture types. Rejecting here leaves
  // pictureType unset.
  if (type == 0 || type > 4) return false;
  pictureType = type;
  if (type == 2 || type == 3) {
    full_pel_forward_vector = uint8_t(br.Read(1));
    forward_f_code = uint8_t(br.Read(3));
  }
  if (type == 3) {
    full_pel_backward_vector = uint8_t(br.Read(1));
    backward_f_code = uint8_t(br.Read(3));
  }
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

bool VESPictureCodingExt::IsStartCode(const uint8_t* d, uint32_t size) { return HasExtension(d, size, 8); }

bool VESPictureCodingExt::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  SPL::BitstreamReader br;
  br.Init(data + 4, size - 4);
  br.Skip(4);
  for (uint8_t& f : f_code) f = uint8_t(br.Read(4));
  intra_dc_precision = uint8_t(br.Read(2));
  picture_structure = uint8_t(br.Read(2));
  top_field_first = uint8_t(br.Read(1));
  frame_pred_frame_dct = uint8_t(br.Read(1));
  concealment_motion_vectors = uint8_t(br.Read(1));
  q_scale_type = uint8_t(br.Read(1));
  intra_vlc_format = uint8_t(br.Read(1));
  alternate_scan = uint8_t(br.Read(1));
  repeat_first_field = uint8_t(br.Read(1));
  chroma_420_type = uint8_t(br.Read(1));
  progressive_frame = uint8_t(br.Read(1));
  composite_display_flag = uint8_t(br.Read(1));
  // These 20 bits are present only with the flag, so the extension takes 9 bytes without them and
  // 11 with them.
  if (composite_display_flag) {
    v_axis = uint8_t(br.Read(1));
    field_sequence = uint8_t(br.Read(3));
    sub_carrier = uint8_t(br.Read(1));
    burst_amplitude = uint8_t(br.Read(7));
    sub_carrier_phase = uint8_t(br.Read(8));
  }
  if (br.HasRunOut()) return false;
  valid = 1;
  return true;
}

bool VESHdrUserData::IsStartCode(const uint8_t* d, uint32_t size) { return HasCode(d, size, 0xB2); }

// Only the start code is checked. The payload reaches subscribers through the data and size that
// ParseAtSync puts in the event.
bool VESHdrUserData::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!IsStartCode(data, size)) return false;
  valid = 1;
  return true;
}

const uint8_t* VESParser::FindNextStartCode(bool* endReached) {
  *endReached = false;
  if (!data) return nullptr;
  // The first start code at the offset or after it with a byte after its 01.
  if (offset + 3 < size) {
    if (const uint8_t* hit = SPL::FindStartCodePrefix(data + offset, size - 3 - offset)) {
      const uint32_t p = uint32_t(hit - data);
      // Moves past the code byte, so the next call looks for the following start code and does not
      // return this one again.
      offset = p + 4;
      return data + p;
    }
  }
  offset = size >= 4 ? size - 4 : 0;
  if (size >= 3) {
    // A final 0, or a final 00 00 01, may be the beginning of a start code that later bytes
    // complete, so endReached stays false for those tails. It also stays false below three bytes.
    const uint8_t a = data[size - 3], b = data[size - 2], c = data[size - 1];
    *endReached = !(c == 0 || (a == 0 && b == 0 && c == 1));
  }
  return nullptr;
}

// Tries one header after another and returns the first that parses. The kinds have distinct codes
// or identifiers, so at most one can match. Each attempt resets its header, matching or not, so a
// header must be used or copied before the next call. The returned event is a member of this
// consumer and is reused.
SPL::BaseEvent* VESParserConsumer::ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) {
  if (pictureHdr.Parse(data, size)) {
    pictureHdrEvent.Set(&pictureHdr, position, data, size, 0);
    return &pictureHdrEvent;
  }
  if (pictureCodingExt.Parse(data, size)) {
    pictureCodingExtEvent.Set(&pictureCodingExt, position, data, size, 0);
    return &pictureCodingExtEvent;
  }
  if (seqHdr.Parse(data, size, true)) {
    seqHdrEvent.Set(&seqHdr, position, data, size, 0);
    return &seqHdrEvent;
  }
  if (seqExt.Parse(data, size, true)) {
    seqExtEvent.Set(&seqExt, position, data, size, 0);
    return &seqExtEvent;
  }
  if (gop.Parse(data, size, true)) {
    gopEvent.Set(&gop, position, data, size, 0);
    return &gopEvent;
  }
  if (seqDisplayExt.Parse(data, size, true)) {
    seqDisplayExtEvent.Set(&seqDisplayExt, position, data, size, 0);
    return &seqDisplayExtEvent;
  }
  if (userData.Parse(data, size)) {
    userDataEvent.Set(&userData, position, data, size, 0);
    return &userDataEvent;
  }
  return nullptr;
}

// The event's header type selects the handler, whose result is passed on. An event of another type
// gives false.
bool VESStream::OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  if (SPL::EventAs<VESSeqHdr>(e)) return OnSeqHdr(e, r);
  if (SPL::EventAs<VESSeqExt>(e)) return OnSeqExt(e, r);
  if (SPL::EventAs<VESGop>(e)) return OnGop(e, r);
  if (SPL::EventAs<VESPictureHdr>(e)) return OnPictureHdr(e, r);
  if (SPL::EventAs<VESPictureCodingExt>(e)) return OnPictureCodingExt(e, r);
  if (SPL::EventAs<VESHdrSeqDisplayExt>(e)) return OnSeqDisplayExt(e, r);
  if (SPL::EventAs<VESHdrUserData>(e)) return OnUserData(e, r);
  return false;
}

}  // namespace SPL_VES
