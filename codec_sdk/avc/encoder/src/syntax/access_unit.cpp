/*
 * Builds each unit in `scratch` and then wraps it into `out`, so `scratch` holds nothing of value
 * between steps. StreamType gates the work: above 0 enables the SEI units, above 1 also the
 * delimiter and parameter sets. The first failure ends the call, and units written before it stay
 * in `out`. Besides the output, the call updates the picture's carries flags and the state of the
 * sequence user data.
 */
#include "syntax/access_unit.h"

namespace avcenc {

namespace {

bool at_time(int32_t mode, const avcenc_au_picture* pic) {
  const bool idr = (pic->flags & AVCENC_PIC_IDR) != 0;
  return (mode == 0 && idr) || (mode == 1 && pic->type == 0);
}

bool long_gop_type(int32_t video_type) { return video_type == 7 || video_type == 64; }

// A total of 0 means no message was produced, and no empty NAL unit is written. With single_sei
// set, no wrapping takes place here. Every failure is reported as an overflow.
int32_t send_sei(avcenc_bitwriter* scratch, avcenc_bitwriter* out, avcenc_sei_request* req, uint32_t mask,
                 const avcenc_config* config) {
  const int64_t total = avcenc_sei_write(scratch, out, req, mask);
  if (total < 0) return AVCENC_BITS_OVERFLOW;
  if (total > 0 && !req->single_sei) {
    return avcenc_nal_write(scratch, out, AVCENC_NAL_SEI, 0, 0, config->AnnexB) == AVCENC_BITS_OK
               ? AVCENC_BITS_OK
               : AVCENC_BITS_OVERFLOW;
  }
  return AVCENC_BITS_OK;
}

}  // namespace

int32_t avcenc_access_unit_headers(const avcenc_config* config, const avcenc_sps* sps, const avcenc_pps* pps,
                                   avcenc_sequence_user_data* sequence, avcenc_au_picture* pic,
                                   avcenc_bitwriter* scratch, avcenc_bitwriter* out) {
  const int32_t stream_type = config->StreamType;
  const bool sps_time = at_time(config->WriteSPS, pic);
  const bool pps_time = at_time(config->WritePPS, pic);
  const uint32_t mask = avcenc_sei_enable_mask(config);
  const int32_t vt = config->video_type;
  // Cleared first so that a reused picture record cannot keep old values; each is set only once
  // its unit is in `out`.
  pic->carries_sps = 0;
  pic->carries_pps = 0;

  avcenc_sei_request req{};
  req.sps = sps;
  req.single_sei = config->WriteSingleSEI;
  req.start_code = config->AnnexB;
  req.buffering_period = {sps->seq_parameter_set_id, pic->initial_cpb_removal_delay, 0};

  if (stream_type > 1 && config->WriteAUD) {
    // The delimiter names the slice types allowed in the picture, so B and reference B (types 2
    // and 3) share the value 2.
    const uint32_t primary = pic->type == 0 ? 0u : pic->type == 1 ? 1u : 2u;
    if (avcenc_aud_write(scratch, out, primary, config->AnnexB) != AVCENC_BITS_OK) return AVCENC_BITS_OVERFLOW;
  }
  if (stream_type > 1 && sps_time) {
    avcenc_sps_write(scratch, sps);
    // H.264 requires a nonzero nal_ref_idc for parameter sets, hence the 3.
    if (avcenc_nal_write(scratch, out, AVCENC_NAL_SPS, 3, 0, config->AnnexB) != AVCENC_BITS_OK) return AVCENC_BITS_OVERFLOW;
    pic->carries_sps = 1;
  }
  if (stream_type > 0 && sps_time) {
    // First SEI unit: the buffering period of long-GOP types and the pending sequence user data,
    // sent with its own bytes.
    req.mask = long_gop_type(vt) ? uint32_t{AVCENC_SEI_BUFFERING_PERIOD} : 0u;
    // Pictures arrive in coding order, so the record waits for one at or after its own frame: with
    // frame_index 12, a picture with input_index 10 leaves it pending.
    if (sequence && sequence->state == 1 && pic->input_index >= sequence->frame_index) {
      const avcenc_sei_user_data ud{sequence->data, sequence->size};
      if (sequence->kind == 1) {
        req.mask |= AVCENC_SEI_USER_DATA_REGISTERED;
        req.registered = ud;
      } else if (sequence->kind == 2) {
        req.mask |= AVCENC_SEI_USER_DATA_UNREGISTERED;
        req.unregistered = ud;
      }
      sequence->state = 2;
    }
    if (send_sei(scratch, out, &req, mask, config) != AVCENC_BITS_OK) return AVCENC_BITS_OVERFLOW;
  }
  // The listed types repeat the PPS on every picture, whatever WritePPS says.
  if (stream_type > 1 && (pps_time || vt == 7 || vt == 8 || vt == 9 || vt == 14 || vt == 64)) {
    avcenc_pps_write(scratch, sps, pps);
    if (avcenc_nal_write(scratch, out, AVCENC_NAL_PPS, 3, 0, config->AnnexB) != AVCENC_BITS_OK) return AVCENC_BITS_OVERFLOW;
    pic->carries_pps = 1;
  }
  if (stream_type > 0) {
    // Starts from an empty request so the sequence user data of the first unit is not sent twice;
    // the common fields must then be set again.
    req = avcenc_sei_request{};
    req.sps = sps;
    req.single_sei = config->WriteSingleSEI;
    req.start_code = config->AnnexB;
    req.buffering_period = {sps->seq_parameter_set_id, pic->initial_cpb_removal_delay, 0};
    // Types 7 and 64 request their buffering period in the first unit, so it is left out here.
    if (pps_time) {
      req.mask = long_gop_type(vt) ? AVCENC_SEI_PIC_TIMING : AVCENC_SEI_BUFFERING_PERIOD | AVCENC_SEI_PIC_TIMING;
    } else {
      req.mask = AVCENC_SEI_PIC_TIMING;
    }
    if (long_gop_type(vt)) req.mask |= AVCENC_SEI_PAN_SCAN;
    // Picture timing: the delays, pic_struct and the clock timestamps.
    avcenc_sei_pic_timing& pt = req.pic_timing;
    pt.cpb_removal_delay = pic->cpb_removal_delay;
    pt.dpb_output_delay = pic->dpb_output_delay;
    // A field's own parity takes precedence over the frame's pic_struct: 1 is top, 2 is bottom.
    pt.pic_struct = (pic->flags & AVCENC_PIC_TOP) ? 1 : (pic->flags & AVCENC_PIC_BOTTOM) ? 2 : pic->pic_struct;
    pt.clock_timestamp_flag = config->WriteTS ? 1 : 0;
    if (config->ntsc_flag) {
      avcenc_sei_clock_timestamp_drop(&pt, pic->field_time, sps);
    } else {
      avcenc_sei_clock_timestamp(&pt, pic->field_time, sps);
    }
    const bool wide = vt == 6 || vt == 7 || vt == 64;
    req.pan_scan.pan_scan_rect_id = wide ? 0x44564432u : 0u;
    // Holds when the minus1 value is 33, that is 34 macroblocks or 544 samples. Pan-scan offsets
    // count sixteenths of a sample, so 32 trims 2 samples on each side.
    if (wide && sps->pic_width_in_mbs_minus1 * 16 == 528) {
      req.pan_scan.left_offset = 32;
      req.pan_scan.right_offset = -32;
    }
    // Keeps a frame's user data from being repeated with its second field.
    const bool frame_or_first = (pic->flags & AVCENC_PIC_FRAME) || (pic->flags & AVCENC_PIC_FIRST_FIELD);
    if (frame_or_first && pic->user_data) {
      const avcenc_sei_user_data ud{pic->user_data, pic->user_data_size};
      if (pic->user_data_kind == 1) {
        req.mask |= AVCENC_SEI_USER_DATA_REGISTERED;
        req.registered = ud;
      } else if (pic->user_data_kind == 2) {
        req.mask |= AVCENC_SEI_USER_DATA_UNREGISTERED;
        req.unregistered = ud;
      }
    }
    if (send_sei(scratch, out, &req, mask, config) != AVCENC_BITS_OK) return AVCENC_BITS_OVERFLOW;
  }
  return AVCENC_BITS_OK;
}

}  // namespace avcenc
