// Sources: the check of a source against output settings, attaching it as the wrapper's
// secondary input, detaching it.
#include <cstring>

#include "sr_wrapper.h"

namespace {

// MPEG-1 output types, as the encoder codes them; every other type writes MPEG-2.
bool is_mpeg2_video_type(int32_t type) {
  return !(type == MPEG_TYPE_MPEG1 || type == MPEG_TYPE_VCD || type == MPEG_TYPE_DVD_MPEG1 ||
           type == MPEG_TYPE_DVD_VR_MPEG1);
}

// Frame rates of frame_rate_code 0 to 8; NaN (equal to nothing) for any other code.
double rate_of_code(int32_t code) {
  // The source's rate is compared with these by ==, so the 1001 rates are written as quotients. A
  // rounded 23.976 would not equal 24000.0 / 1001.0, which is about 23.976024.
  static const double kRates[9] = {0, 24000.0 / 1001.0, 24, 25, 30000.0 / 1001.0, 30, 50, 60000.0 / 1001.0, 60};
  // Code 9 gives NaN, and since any == with NaN is false, such an output cannot pass as pulled
  // down.
  return code >= 0 && code <= 8 ? kRates[code] : __builtin_nan("");
}

// MPEG video streams carry 0xFFFF in vbv_delay when the bit rate is variable; any other value is
// taken as CBR.
bool vbr_source(const mpegInInfo* source) { return source->vbv_delay == 0xFFFF; }

// The output rate a source's bit rate is compared with: the maximum for a VBR source.
double output_rate_for(const mpeg_v_settings& v, const mpegInInfo* source) {
  return vbr_source(source) ? double(v.max_bit_rate) : double(v.bit_rate);
}

}  // namespace

// Builds one word from two independent halves, video and audio. A null settings record fails its
// own half only; both null, or a null source, is refused. Each half ends with either its smart bit
// or its failed bit set, so a match word cannot be mistaken for SR_FAILED.
int32_t sr_input_check(const mpeg_v_settings* video, const mpeg_a_settings* audio, const mpegInInfo* source,
                       int32_t sample_rate) {
  if (video == nullptr && audio == nullptr) {
    sr_debug_printer("SRWrapper::InputCheck() -> Invalid mpeg_v_settings and mpeg_a_settings parameters");
    return SR_FAILED;
  }
  if (source == nullptr) {
    sr_debug_printer("SRWrapper::InputCheck() -> Invalid mpegInInfo parameter");
    return SR_FAILED;
  }
  const mpegInInfo& in = *source;
  uint32_t bits = 0;
  // Kept apart from `bits` because a differing bit rate rules out copying but not smart rendering.
  bool rates_differ = false;
  if (video == nullptr) {
    bits |= SR_MATCH_NO_VIDEO | SR_MATCH_VIDEO_FAILED;
  } else {
    const mpeg_v_settings& v = *video;
    // A difference sets its own bit and the shared failed bit together. Widening to int64_t lets
    // bools and fields of different integer types compare by value.
    const auto differ = [&](int64_t a, int64_t b, uint32_t bit) {
      if (a != b) bits |= bit | SR_MATCH_VIDEO_FAILED;
    };
    differ(in.horizontal_size, v.horizontal_size, SR_MATCH_WIDTH);
    differ(in.vertical_size, v.vertical_size, SR_MATCH_HEIGHT);
    differ(in.is_mpeg2 != 0, is_mpeg2_video_type(v.mpeg_type), SR_MATCH_MPEG_KIND);
    differ(in.max_gop_length, v.i_frame_distance, SR_MATCH_I_DISTANCE);
    differ(in.max_reference_distance, v.p_frame_distance, SR_MATCH_P_DISTANCE);
    differ(vbr_source(source), v.fixed_vbv_delay == 1, SR_MATCH_RATE_KIND);
    const bool progressive = in.progressive_frame != 0;
    // Field order has a meaning only for interlaced pictures, so it is compared only when both
    // sides are interlaced; both being progressive matches whatever topfirst says.
    if (progressive != (v.progressive_frame != 0)) {
      bits |= SR_MATCH_STRUCTURE | SR_MATCH_VIDEO_FAILED;
    } else if (!progressive) {
      differ(in.first_top_field_first != 0, v.topfirst != 0, SR_MATCH_STRUCTURE);
    }
    if (int64_t(in.frame_rate_code) != v.frame_rate_code) {
      // A pulled-down source matches an output that pulls down the rate of its coded pictures.
      const bool pulled_down = v.pulldown_flag != 0 && in.frame_rate != in.source_frame_rate &&
                               in.source_frame_rate == rate_of_code(v.frame_rate_code);
      // For example, a source of code 4 whose coded pictures run at 24000/1001 matches an output
      // of code 1 with pulldown on. With pulldown off the same pair fails.
      if (!pulled_down) bits |= SR_MATCH_FRAME_RATE | SR_MATCH_VIDEO_FAILED;
    }
    // Only the video comparisons have touched `bits` so far, so zero means that every one of them
    // matched. The audio block must stay after this line.
    if (bits == 0) rates_differ = in.video_bit_rate != output_rate_for(v, source);
  }
  if (audio == nullptr) {
    bits |= SR_MATCH_NO_AUDIO | SR_MATCH_AUDIO_FAILED;
  } else {
    const mpeg_a_settings& a = *audio;
    const auto differ = [&](int64_t x, int64_t y, uint32_t bit) {
      if (x != y) bits |= bit | SR_MATCH_AUDIO_FAILED;
    };
    differ(in.mpeg_layer, a.audioLayer, SR_MATCH_LAYER);
    // The output's sample rate is the function's own argument, compared here with the source's.
    differ(sample_rate, in.sample_rate, SR_MATCH_SAMPLE_RATE);
    differ(in.bit_rate_index, a.audioBitrate, SR_MATCH_AUDIO_BIT_RATE);
    // The header's protection_bit is 0 when the frames carry a CRC.
    differ(in.protection_bit == 0, a.errorProtection != 0, SR_MATCH_CRC);
    differ(in.audio_mode, a.audioMode, SR_MATCH_AUDIO_MODE);
  }
  uint32_t word = bits;
  // The bit-rate flag joins the word after the failed test. By the words the tests expect it is
  // 0x10140, which shares 0x100 with the failed bit, so putting it into `bits` earlier would cost
  // the source its smart bit.
  if (!(bits & SR_MATCH_VIDEO_FAILED)) word |= SR_MATCH_VIDEO_SMART | (rates_differ ? uint32_t(SR_MATCH_BIT_RATE) : 0u);
  if (!(bits & SR_MATCH_AUDIO_FAILED)) word |= SR_MATCH_AUDIO_SMART;
  return int32_t(word);
}

// Tests is_open first, so a record that is zeroed or whose open failed early can be passed here.
void sr_close_source(srwrapper_tt* w) {
  if (w->reader.is_open) w->calls->close_secondary(&w->reader);
}

// Detaches the old source, judges the new one, and opens it only if smart rendering is possible.
// Returns the match word, or SR_FAILED if an argument, the state or the reader fails.
int32_t sr_input_attach(srwrapper_tt* w, mpegInInfo* source) {
  if (w == nullptr) {
    sr_debug_printer("SRWrapper::InputAttach() -> Invalid srwrapper_tt parameter");
    return SR_FAILED;
  }
  if (source == nullptr) {
    sr_print(w->err_printf, "SRWrapper::InputAttach() -> Invalid mpegInInfo parameter");
    return SR_FAILED;
  }
  if (!(w->state & SR_STATE_INITIALISED)) {
    sr_print(w->err_printf, "SRWrapper::InputAttach() -> Output settings not yet initialized");
    return SR_FAILED;
  }
  // Must come first: B frames held from the old source are decoded through its reader, which is
  // overwritten further down.
  sr_input_detach(w);
  // Without audio settings the audio half always fails, hence the fixed "NO" for audio below.
  const int32_t match = sr_input_check(&w->settings, nullptr, source, 0);
  if (match == SR_FAILED) return match;
  w->video_smart = (match & SR_MATCH_VIDEO_SMART) ? 1 : 0;
  sr_print(w->inf_printf, "SRWrapper::InputAttach() -> Video SmartRendering available: %s",
           w->video_smart ? "YES" : "NO");
  if (w->video_smart && w->smart_copy != 0) {
    const double in = source->video_bit_rate, out = output_rate_for(w->settings, source);
    if (in != out) {
      sr_print(w->inf_printf,
               vbr_source(source)
                   ? "SRWrapper::InputAttach() -> Video SmartCopy available: NO (VBR max_bit_rate dismatch, in: "
                     "%.2fkbits, out: %.2fkbits)"
                   : "SRWrapper::InputAttach() -> Video SmartCopy available: NO (CBR bit_rate dismatch, in: "
                     "%.2fkbits, out: %.2fkbits)",
               in * 0.001, out * 0.001);
      // Stays -1 through later attaches, even when their rates agree; then neither SmartCopy
      // message is printed.
      w->smart_copy = -1;
    }
  }
  if (w->video_smart && w->smart_copy > 0) {
    sr_print(w->inf_printf, "SRWrapper::InputAttach() -> Video SmartCopy available: YES");
  }
  sr_print(w->inf_printf, "SRWrapper::InputAttach() -> Audio SmartRendering available: %s", "NO");
  // A source that cannot be smart-rendered still counts as attached, but no reader is opened for
  // it.
  if (!w->video_smart) {
    w->state |= SR_STATE_ATTACHED;
    return match;
  }
  // The record starts afresh for every source: nothing of an earlier one is kept.
  sr_close_source(w);
  // Zeroing before the close would wipe is_open and leave an open reader behind.
  std::memset(static_cast<void*>(&w->reader), 0, sizeof w->reader);
  w->reader.output_fourcc = MPEG_V_FOURCC('Y', 'V', '1', '2');
  w->reader.lookup = w->lookup;
  bool ok = w->calls->open_secondary(&w->reader, source) == 0;
  if (ok) {
    // The decode bit is set before the first seek, so frame 0 is decoded at once; a failed seek
    // takes the bit back.
    w->reader.decode_flags |= 1;
    if (w->calls->seek_frame(&w->reader, 0) != 0) {
      w->reader.decode_flags &= ~1u;
      ok = false;
    }
  }
  if (!ok) {
    // The wrapper stays initialised, without a source: frame calls must be rendered.
    sr_print(w->err_printf, "SRWrapper::InputAttach() -> %s", w->calls->last_error());
    sr_close_source(w);
    w->video_smart = 0;
    return SR_FAILED;
  }
  w->state |= SR_STATE_ATTACHED;
  return match;
}

// Folds success into 0. A source that attached without smart rendering still returns its nonzero
// match word.
int32_t sr_input_open(srwrapper_tt* w, mpegInInfo* source) {
  const int32_t match = sr_input_attach(w, source);
  return match != SR_FAILED && (match & SR_MATCH_VIDEO_SMART) ? 0 : match;
}

int32_t sr_input_detach(srwrapper_tt* w) {
  if (w == nullptr) {
    sr_debug_printer("SRWrapper::InputDetach() -> Invalid srwrapper_tt parameter");
    return SR_FAILED;
  }
  // Needs the reader still open and bframe_count intact. Its result is not passed on: whatever
  // could not be encoded is dropped when the count is cleared below.
  sr_flush_held_decoded(w);
  if (w->video_smart) sr_close_source(w);
  w->bframe_count = 0;
  w->reader.decode_flags &= ~1u;
  w->video_smart = 0;
  w->state &= ~uint32_t(SR_STATE_ATTACHED);
  // The next source's frame numbers do not continue the old ones, so encoding restarts from
  // pictures with no previous frame. last_copied is left alone, which lets the first rendered
  // frame after a detach still begin a new GOP.
  w->reencode = 1;
  w->last_source_frame = -1;
  return int32_t(w->state);
}
