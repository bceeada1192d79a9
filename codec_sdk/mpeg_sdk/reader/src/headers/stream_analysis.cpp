/*
 * Turns the fields already parsed into the record into one integer class code. `classify_format`
 * works in three passes: the video parameters pick a candidate, `adjust_for_audio` may lower it,
 * and `system_stream_type` has the last word. The record is only read, so the sequence, picture
 * and audio headers and the measured GOP values must be in place before the call.
 */
#include "stream_analysis.h"

#include "video_headers.h"

namespace {

// The first matching rule returns, so the order of the tests matters; 2 is the result for MPEG-2
// video that fits no rule.
int32_t classify_mpeg2(const mpegInInfo* info) {
  const uint32_t W = info->horizontal_size, H = info->vertical_size, R = info->frame_rate_code;
  const uint32_t A = info->aspect_ratio_code, P = info->profile, L = info->level, PS = info->progressive_sequence;
  const double BR = info->video_bit_rate;
  const uint32_t T = info->system_stream_type;
  const int32_t gop = info->max_gop_length, ref = info->max_reference_distance;
  // Width 480 at these sizes is settled here as 3 or 2 and never reaches the later rules. The GOP
  // limits of 15 and 18 pictures both come to about 0.6 seconds (15 / 25 and 18 / 29.97).
  if (W == 480 && ((H == 480 && R == 4) || (H == 576 && R == 3))) {
    const bool ok = ref <= 3 && P == 4 && L == 8 && PS == 0 && (A == 2 || A == 3) && info->vbv_buffer_size <= 112 &&
                    gop <= (R == 3 ? 15 : 18);
    return ok ? 3 : 2;
  }
  // A miss in this block does not return: 720x480 at 12,000,000 bit/s fails the 9,800,000 limit
  // but can still become 9 below.
  if (R == 3 || R == 4) {
    bool ok = true;
    if (R == 4) ok = ok && (H == 480 || H == 240) && gop <= 18;
    if (R == 3) ok = ok && (H == 576 || H == 288) && gop <= 15;
    ok = ok && (P == 4 || P == 5) && L == 8;
    if (H == 240) ok = ok && PS == 1;
    ok = ok && (A == 2 || A == 3) && !(A == 3 && W == 352) && BR <= 9800000.0;
    ok = ok && ((W == 352 && H <= 288) || ((W == 704 || W == 720) && H >= 480));
    // The display extension is optional, so its values can only disqualify a stream that carries
    // one.
    if (ok && info->display_extension_seen) {
      const uint32_t cp = info->colour_primaries, tc = info->transfer_characteristics, mc = info->matrix_coefficients;
      if (R == 3) ok = cp == 5 && tc == 5;
      else ok = (cp == 4 || cp == 6) && (tc == 4 || tc == 6);
      ok = ok && (mc == 5 || mc == 6) && info->display_height == H;
      const uint32_t dw = info->display_width;
      ok = ok && (W == 352 ? (dw == 352 || dw == 360) : (dw == 720 || dw == 540));
    }
    // Offsets count sixteenths of a sample. A 540-wide window inside 720 can move (720 - 540) / 2
    // = 90 samples either way, 90 * 16 = 1440; inside 704 it is 82 * 16 = 1312.
    if (ok && info->picture_display_seen) {
      // Every frame centre stays on the picture's line and within the pan range of the width.
      const int32_t range = W == 720 ? 1440 : 1312;
      for (uint32_t i = 0; i < info->frame_centre_count && i < 3; ++i) {
        const int32_t h = info->frame_centre_offsets[i][0], v = info->frame_centre_offsets[i][1];
        if (v != 0 || h > range || h < -range) ok = false;
      }
    }
    if (ok) return 4;
  }
  // Exact comparison of doubles works for these rates because the header parser stores a whole
  // number times 400, here 30000 * 400.
  if (W == 720 && ((H == 480 && R == 4) || (H == 576 && R == 3)) && P == 4 && L == 8 && BR == 12000000.0) return 9;
  if (W == 1280 && H == 720 && P == 4 && (L == 6 || L == 4) && PS == 1 && A == 3) return BR <= 19850000.0 ? 18 : 10;
  const bool studio = W == 720 && ((H == 512 && R == 4) || (H == 608 && R == 3));
  if (!studio) {
    const bool unset_delay = info->vbv_delay == 0xFFFF;
    if (W == 1440 && H == 540 && P == 4 && A == 3 && T == 5) {
      if (BR == 8750000.0 && unset_delay) return 36;
      if (BR == 12500000.0 && !unset_delay) return 35;
      if (BR == 17500000.0 && unset_delay) return 37;
    }
    // With stream type 5 an unlisted rate falls through to 2, while other stream types always get
    // an answer here.
    if (W == 1440 && H == 1080 && P == 4 && A == 3) {
      if (T == 5) {
        if (BR == 17500000.0 && unset_delay) return 33;
        if (BR == 25000000.0 && !unset_delay) return 32;
        if (BR == 35000000.0 && unset_delay) return 34;
      } else {
        return BR == 25000000.0 ? 19 : 10;
      }
    }
    if (W == 1920 && H == 1080 && P == 4 && (L == 6 || L == 4) && A == 3) return 10;
    return 2;
  }
  // Both values at 1 mean every picture is intra coded. The rate's place in the table is added to
  // the base, so 40 Mbit/s (k = 2) gives 30 for stream type 6 and 22 otherwise.
  if (P == 7 && L == 8 && info->chroma_format == 2 && gop == 1 && ref == 1) {
    static const double kRates[4] = {25e6, 30e6, 40e6, 50e6};
    for (int k = 0; k < 4; ++k)
      if (BR == kRates[k]) return (T == 6 ? 28 : 20) + k;
  }
  return 2;
}

// The audio of a class must be what its format allows; MPEG audio fields of the open stream.
int32_t adjust_for_audio(const mpegInInfo* info, int32_t c) {
  const bool layer2 = info->audio_kind == 2;
  const uint32_t bri = info->bit_rate_index, mode = info->audio_mode;
  const bool mono = mode == 3;
  // A class whose audio does not fit drops to the general code of its kind: 1 to 0, 3, 4 and 9 to
  // 2, 18 and 19 to 10.
  switch (c) {
    case 1:
      return layer2 && (mode == 0 || mode == 3) && bri == 11 && info->sample_rate == 44100 ? 1 : 0;
    case 3:
      return layer2 && info->protection_bit == 0 && info->emphasis == 0 && info->sample_rate == 44100 &&
                     (mono ? bri >= 1 && bri <= 10 : bri > 3)
                 ? 3
                 : 2;
    case 4:
      // Without an MPEG audio stream the header fields tested below describe nothing, so the class
      // stands.
      if (info->mpeg_audio_stream_count <= 0) return 4;
      return layer2 && info->protection_bit == 0 && info->emphasis == 0 && info->private_bit == 0 &&
                     info->sample_rate == 48000 &&
                     (mono ? bri >= 4 && bri <= 10 : (mode == 0 || mode == 1) && bri > 3)
                 ? 4
                 : 2;
    case 9:
      return layer2 && bri == 12 && info->emphasis == 0 && info->private_bit == 0 && info->sample_rate == 48000 ? 9 : 2;
    case 18:
    case 19:
      return info->mpeg_audio_stream_count <= 0 ? 10 : c;
    default:
      return c;
  }
}

}  // namespace

int32_t classify_format(const mpegInInfo* info) {
  if (!info->has_video) return 0;
  int32_t c;
  if (!info->is_mpeg2) {
    const uint32_t H = info->vertical_size, R = info->frame_rate_code;
    // Rates are multiples of 400, so 1,151,600 is the highest that passes and 1,152,000 is
    // refused.
    c = info->constrained_parameters && info->horizontal_size == 352 && info->video_bit_rate <= 1151929.0 &&
                ((H == 240 && (R == 4 || R == 1)) || (H == 288 && R == 3))
            ? 1
            : 0;
  } else {
    c = classify_mpeg2(info);
  }
  // This must come before the container checks, because a class lowered to 10 here still has to
  // meet the stream type rule for 10.
  if (info->has_audio) c = adjust_for_audio(info, c);
  const uint32_t T = info->system_stream_type;
  if (c == 1 && T != 1) c = 0;
  if ((c == 3 || c == 4) && T != 2) c = 2;
  if ((c == 9 || c == 10 || c == 18 || c == 19) && T != 3) c = 2;
  return c;
}
