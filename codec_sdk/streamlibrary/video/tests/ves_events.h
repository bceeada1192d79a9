// A subscriber that lists what an MPEG-1/2 video stream reports: the state, the input
// position and the header's fields under the names the standard gives them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "spl/ves.h"

namespace spl_video_test {

// One reported header, copied out of the stream. Equality covers the field names too, so a field
// missing on one side differs from the same field being 0 on the other.
struct VesEvent {
  int state;
  int64_t position;
  std::map<std::string, int64_t> fields;
  bool operator==(const VesEvent& o) const { return state == o.state && position == o.position && fields == o.fields; }
};

// Tries the header types one after another by dynamic_cast, as the event's base class does not say
// which header it carries. An event of another type, and also a null pointer, falls through every
// cast and gives an empty map.
inline std::map<std::string, int64_t> FieldsOf(const SPL::BaseEvent* e) {
  using SPL::BaseEventParser;
  using namespace SPL_VES;
  if (auto* s = dynamic_cast<const BaseEventParser<VESSeqHdr>*>(e)) {
    const VESSeqHdr& h = *s->header;
    // The keys must be spelled as the peer's header trace spells them: the peer test skips names
    // it cannot find, so a misspelt key would drop out of the comparison unnoticed. frameDuration
    // is computed and not a coded field, and serves to compare our own runs.
    return {{"horizontal_size_value", h.horizontal_size_value},
            {"vertical_size_value", h.vertical_size_value},
            {"aspect_ratio_information", h.aspect_ratio_information},
            {"frame_rate_code", h.frame_rate_code},
            {"bit_rate_value", h.bit_rate_value},
            {"marker_bit", h.marker_bit},
            {"vbv_buffer_size_value", h.vbv_buffer_size_value},
            {"constrained_parameters_flag", h.constrained_parameters_flag},
            {"load_intra_quantiser_matrix", h.load_intra_quantiser_matrix},
            {"load_non_intra_quantiser_matrix", h.load_non_intra_quantiser_matrix},
            {"frameDuration", h.frameDuration}};
  }
  if (auto* s = dynamic_cast<const BaseEventParser<VESSeqExt>*>(e)) {
    const VESSeqExt& h = *s->header;
    // These are the raw extension bits, not joined with the low bits from the sequence header,
    // because the trace is compared header by header.
    return {{"profile_and_level_indication", h.profile_and_level_indication},
            {"progressive_sequence", h.progressive_sequence},
            {"chroma_format", h.chroma_format},
            {"horizontal_size_extension", h.horizontal_size_extension},
            {"vertical_size_extension", h.vertical_size_extension},
            {"bit_rate_extension", h.bit_rate_extension},
            {"marker_bit", h.marker_bit},
            {"vbv_buffer_size_extension", h.vbv_buffer_size_extension},
            {"low_delay", h.low_delay},
            {"frame_rate_extension_n", h.frame_rate_extension_n},
            {"frame_rate_extension_d", h.frame_rate_extension_d}};
  }
  if (auto* s = dynamic_cast<const BaseEventParser<VESHdrSeqDisplayExt>*>(e)) {
    const VESHdrSeqDisplayExt& h = *s->header;
    std::map<std::string, int64_t> f = {{"video_format", h.video_format},
                                        {"colour_description", h.colour_description},
                                        {"display_horizontal_size", h.display_horizontal_size},
                                        {"marker_bit", h.marker_bit},
                                        {"display_vertical_size", h.display_vertical_size}};
    // The three colour fields are coded only when the flag is set. Without it their keys are left
    // out, so that no value is claimed for something the stream did not carry.
    if (h.colour_description) {
      f["colour_primaries"] = h.colour_primaries;
      f["transfer_characteristics"] = h.transfer_characteristics;
      f["matrix_coefficients"] = h.matrix_coefficients;
    }
    return f;
  }
  if (auto* s = dynamic_cast<const BaseEventParser<VESGop>*>(e)) {
    const VESGop& h = *s->header;
    // The 25-bit time code as one number, marker bit set.
    const int64_t tc = (int64_t(h.drop_frame_flag) << 24) | (int64_t(h.time_code_hours) << 19) |
                       (int64_t(h.time_code_minutes) << 13) | (1 << 12) | (int64_t(h.time_code_seconds) << 6) |
                       h.time_code_pictures;
    return {{"time_code", tc}, {"closed_gop", h.closed_gop}, {"broken_link", h.broken_link}};
  }
  if (auto* s = dynamic_cast<const BaseEventParser<VESPictureHdr>*>(e)) {
    const VESPictureHdr& h = *s->header;
    // The member pictureType goes under the standard's name picture_coding_type, which the peer
    // test looks up with at(); renaming the key would make that lookup throw.
    std::map<std::string, int64_t> f = {{"temporal_reference", h.temporal_reference},
                                        {"picture_coding_type", h.pictureType},
                                        {"vbv_delay", h.vbv_delay}};
    if (h.pictureType == 2 || h.pictureType == 3) {
      f["full_pel_forward_vector"] = h.full_pel_forward_vector;
      f["forward_f_code"] = h.forward_f_code;
    }
    if (h.pictureType == 3) {
      f["full_pel_backward_vector"] = h.full_pel_backward_vector;
      f["backward_f_code"] = h.backward_f_code;
    }
    return f;
  }
  if (auto* s = dynamic_cast<const BaseEventParser<VESPictureCodingExt>*>(e)) {
    const VESPictureCodingExt& h = *s->header;
    // The member is a flat array in coded order, where f_code[s][t] sits at index 2 * s + t:
    // f_code[1][0] is h.f_code[2]. The first index is the direction, forward then backward, the
    // second horizontal then vertical.
    return {{"f_code[0][0]", h.f_code[0]},
            {"f_code[0][1]", h.f_code[1]},
            {"f_code[1][0]", h.f_code[2]},
            {"f_code[1][1]", h.f_code[3]},
            {"intra_dc_precision", h.intra_dc_precision},
            {"picture_structure", h.picture_structure},
            {"top_field_first", h.top_field_first},
            {"frame_pred_frame_dct", h.frame_pred_frame_dct},
            {"concealment_motion_vectors", h.concealment_motion_vectors},
            {"q_scale_type", h.q_scale_type},
            {"intra_vlc_format", h.intra_vlc_format},
            {"alternate_scan", h.alternate_scan},
            {"repeat_first_field", h.repeat_first_field},
            {"chroma_420_type", h.chroma_420_type},
            {"progressive_frame", h.progressive_frame},
            {"composite_display_flag", h.composite_display_flag}};
  }
  // User data, for one, ends up here: it is compared by state and position alone.
  return {};
}

// Holds a reference to the stream and is registered with it by address. Create it after the
// processor and before feeding, or the first events are missed.
class VesRecorder : public SPL::BaseNotify {
 public:
  explicit VesRecorder(SPL_VES::VESStream& s) : stream(s) { s.Subscribe(this); }
  // The argument is not used; state and event are read from the stream, which must already hold
  // the new event when it notifies. The fields are copied during the call, so the list does not
  // depend on how long the event or its header lives.
  void Notify(SPL::StreamStateHelper*) override {
    const SPL::BaseEvent* e = stream.GetEvent();
    events.push_back({int(stream.GetState()), e->GetPosition(), FieldsOf(e)});
  }
  SPL_VES::VESStream& stream;
  std::vector<VesEvent> events;
};

}  // namespace spl_video_test
