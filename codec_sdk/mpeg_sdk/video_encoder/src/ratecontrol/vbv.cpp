// Decoder-buffer model on a 90 kHz clock whose zero is the arrival of the first bit.
#include "vbv.h"

#include <algorithm>
#include <cmath>

#include "rate_control.h"
#include "status.h"

namespace {

// Types for which vbv_init_sequence also shortens the usable buffer outside constant bit rate.
bool reduced_types(int32_t t) { return t == 1 || t == 3 || t == 4 || t == 13 || t == 14 || t == 15; }
bool d10_type(int32_t t) { return (t >= 20 && t <= 23) || (t >= 28 && t <= 31); }

// Rate of the 90 kHz arrival clock: the bit rate in force; a stream without one (a
// constant-quantiser record without rates) takes the maximum rate, so no time is infinite.
double clock_rate(const venc_rate_control* rc) {
  if (rc->bit_rate_in_force > 0) return rc->bit_rate_in_force;
  if (rc->max_bit_rate > 0.0) return rc->max_bit_rate;
  return 1.0;
}

int64_t bit_count(const venc_rate_control* rc) {
  return rc->writer != nullptr ? static_cast<int64_t>(rc->writer->bit_count) : 0;
}

int32_t frame_for_messages(const venc_rate_control* rc) {
  return rc->picture.display_number + (rc->frame_number_offset != nullptr ? *rc->frame_number_offset : 0);
}

// Writes n zero bytes into the byte-aligned output and takes them from the fullness.
void stuff(venc_rate_control* rc, int64_t n) {
  // n counts bytes while B counts bits, hence the factor 8. Without a writer nothing is written,
  // so B stays untouched too.
  if (n <= 0 || rc->writer == nullptr) return;
  venc_put_fill_bytes(rc->writer, static_cast<uint32_t>(std::min<int64_t>(n, UINT32_MAX)), 0);
  rc->vbv.B = static_cast<int32_t>(std::max<int64_t>(rc->vbv.B - 8 * n, INT32_MIN));
}

// The outer modulo turns a full unit into zero: with alignment 4, 10 bytes need (4 - 2) % 4 = 2
// more, while 12 need (4 - 0) % 4 = 0. The writer must already be byte-aligned, since the division
// drops loose bits.
void pad_to_alignment(venc_rate_control* rc) {
  const int64_t a = rc->vbv.alignment > 1 ? rc->vbv.alignment : 1;
  const int64_t bytes = bit_count(rc) / 8;
  stuff(rc, (a - bytes % a) % a);
}

// Only raises the abort flag; the calling function still runs to its end.
void buffer_error(venc_rate_control* rc) {
  if (rc->abort_on_buffer_error) {
    if (rc->wrn != nullptr) rc->wrn("Abort.");
    rc->abort = 1;
  }
}

}  // namespace

void vbv_init_sequence(venc_rate_control* rc, int32_t first) {
  const mpeg_v_settings& s = *rc->settings;
  rc_vbv& v = rc->vbv;
  const double fr = rc->frame_rate;
  const int32_t units = rc->params->vbv_buffer_size;
  v.V = static_cast<int64_t>(units) * 16384;
  v.alignment = rc->params->picture_alignment > 1 ? rc->params->picture_alignment : 1;
  v.fixed_delay = s.fixed_vbv_delay != 0;
  v.one_frame_delay = d10_type(s.mpeg_type) && s.i_frame_distance == 1 && s.p_frame_distance == 1;

  double Vr = static_cast<double>(v.V);
  const bool cbr = rc->mode == VENC_RC_CBR;
  const double rate = cbr ? rc->bit_rate : rc->max_bit_rate;
  // vbv_delay has 16 bits, so the time to fill the buffer plus one frame must stay within 65500
  // ticks. At 1,000,000 bit/s, 25 fps and 112 units that time is 168750, so Vr becomes 687777
  // bits, reported as 41 units. V itself stays uncut; only U and the initial fullness follow Vr.
  if ((cbr || reduced_types(s.mpeg_type)) && rate > 0.0 && Vr * 90000.0 / rate + 90000.0 / fr > 65500.0) {
    Vr = std::max(0.0, std::trunc(rate * (65500.0 - 90000.0 / fr) / 90000.0));
    rc->inf(cbr ? "vbv_buffer_size(%d) is too big for given bitrate. Used %d"
                : "vbv_buffer_size(%d) is too big for given max bitrate. Used %d",
            units, static_cast<int32_t>(static_cast<int64_t>(Vr) >> 14));
  }
  // The working limit is 15/16 of the usable size: 1835008 bits give 1720320.
  const int64_t U = (15 * static_cast<int64_t>(Vr)) >> 4;
  v.U = static_cast<int32_t>(std::min<int64_t>(U, INT32_MAX));
  // Despite its name the setting measures empty space: with the top bit set, the low 31 bits are a
  // bit count below V, otherwise it is a percentage. A start at or above U is redone from U with
  // half the emptiness: 4 percent of 1835008 gives 1761607, too high, so 98 percent of 1720320 is
  // used, 1685913.
  const uint32_t e = static_cast<uint32_t>(s.initial_vbv_fullness);
  int64_t B0;
  if (e & 0x80000000u) {
    const int64_t empty = e & 0x7FFFFFFF;
    B0 = v.V - empty;
    if (B0 >= v.U) B0 = v.U - (empty >> 1);
  } else {
    B0 = rc_trunc_i64(Vr * (100.0 - e) * 0.01);
    if (B0 >= v.U) B0 = rc_trunc_i64((100 - static_cast<int64_t>(e / 2)) * static_cast<double>(v.U) * 0.01);
  }
  // With a fixed frame size the buffer is exactly one frame, rounded down to the alignment; the
  // mask needs a power of two. 5,000,000 bit/s at 30 fps with alignment 4 gives 20833, then 20832
  // bytes.
  if (rc->fixed_frame) {
    const int32_t bytes = rc_trunc_i32(rc_div(rc->bit_rate_in_force, fr) * 0.125) & ~(v.alignment - 1);
    B0 = v.U = bytes * 8;
  }
  v.initial = static_cast<int32_t>(std::clamp<int64_t>(B0, INT32_MIN, INT32_MAX));
  if (first) {
    // The buffer and the clock run for the whole stream; a later rate change only moves
    // the limits.
    v.B = v.initial;
    // The first decoding time is when the initial fullness has arrived: 1720320 bits at 4,000,000
    // bit/s take 38707.2 ticks.
    v.Dt = v.initial * 90000.0 / clock_rate(rc);
    v.running_frac = 0;
    v.deviation = 0;
    v.deviation_frac = 0;
  }
  if (first && rc_has_rate(rc)) v.prev_anchor_duration = s.fieldpic ? rc_trunc_i32(90000.0 / fr + 0.3) : 0.0;
}

void vbv_bits_per_frame(venc_rate_control* rc) {
  rc_vbv& v = rc->vbv;
  // 4,000,000 bit/s at 30000/1001 fps is 133466.67 bits, stored as 133466 and fraction 43691.
  const int64_t bpf = rc_trunc_i64(rc->bit_rate * 65536.0 / rc->frame_rate + 0.5);
  v.bpf_int = static_cast<int32_t>(std::min<int64_t>(bpf >> 16, INT32_MAX));
  v.bpf_frac = static_cast<int32_t>(bpf & 0xFFFF);
  if (rc->fixed_frame) {
    const int32_t mask = ~(8 * v.alignment - 1);
    v.bpf_int &= mask;
    v.bpf_frac &= mask & 0xFFFF;
  }
}

void vbv_plan_bits_per_frame(rc_vbv* v, int32_t bits) {
  v->bpf_int = bits;
  v->bpf_frac = 0;
}

// Must run once per picture, because an anchor call replaces prev_anchor_duration. A B picture
// returns its own duration; an anchor returns that of the anchor before it, since reordering
// displays that one while the new one is held back.
double picture_decode_interval(venc_rate_control* rc) {
  const mpeg_v_settings& s = *rc->settings;
  const rc_picture_info& p = rc->picture;
  const int32_t pd = s.pulldown_flag;
  double fr = rc->frame_rate;
  if (pd == 6 || pd == 7) fr *= 2.0;
  else if (pd != 0) fr *= s.progressive_sequence ? 2.5 : 1.25;
  const bool field = p.structure != 3;
  double own;
  if (field) own = 45000.0 / fr;
  else if (!s.progressive_sequence && pd != 0 && pd != 6 && pd != 7 && !p.repeat_first_field) own = 135000.0 / fr;
  else if (s.progressive_sequence && p.repeat_first_field)
    own = (p.top_field_first || pd == 6 || pd == 7) ? 180000.0 / fr : 270000.0 / fr;
  else own = 90000.0 / fr;

  if (p.type == VENC_PICTURE_B) return own;
  rc_vbv& v = rc->vbv;
  if (!field) {
    const double r = v.prev_anchor_duration;
    v.prev_anchor_duration = own;
    return r;
  }
  // True for a top field when the top comes first, and for a bottom field when it does not.
  const bool first_field = (p.top_field_first == 1) == (p.structure == 1);
  if (first_field) return 45000.0 / fr;
  // The second field takes what the first left of the previous anchor's duration: 3600 - 1800 =
  // 1800 ticks at 25 fps.
  const double r = v.prev_anchor_duration - 45000.0 / fr;
  // The pair lasts two field periods; that is the interval the next anchor pair takes.
  v.prev_anchor_duration = 2.0 * own;
  return r;
}

// Advances the clock, so it runs once per picture and before vbv_picture_limit, which reads the
// new delay. The delay grows by the decoding interval and shrinks by the arrival time of the bits
// since the last start: 30000 + 3600 - 4500 = 29100 for 200000 bits at 4,000,000 bit/s.
void compute_vbv_delay(venc_rate_control* rc) {
  rc_vbv& v = rc->vbv;
  const double R = clock_rate(rc);
  const int64_t bc = bit_count(rc);
  const double cur = bc * 90000.0 / R;
  const double full = static_cast<double>(v.V) * 90000.0 / R;
  const double inc = picture_decode_interval(rc);
  v.Dt += inc;
  v.last_inc = inc;
  v.prev_vbv_delay = v.vbv_delay;
  const int64_t aligned = (bc + 7) & ~int64_t{7};
  v.bits_between_starts = aligned - v.aligned_start;
  v.aligned_start = aligned;
  if (v.one_frame_delay) v.vbv_delay = rc->frame_rate == 25.0 ? 3600.0 : 3003.0;
  else if (v.coded_index == 0) v.vbv_delay = v.Dt;
  else v.vbv_delay = v.prev_vbv_delay + inc - v.bits_between_starts * 90000.0 / R;

  const int32_t frame = frame_for_messages(rc);
  // Bits waiting longer than the whole buffer takes to fill cannot all fit in it.
  if (v.Dt - cur > full && !v.fixed_delay && !v.one_frame_delay) {
    if (rc->wrn != nullptr)
      rc->wrn("V024:vbv_delay overflow! (decoding_time=%.1f, cur_time=%.0f, bit_rate=%.0f, vbv_buffer_size=%d, "
              "bitcount=%.0f, frame=%d)",
              v.Dt, cur, R, rc->params->vbv_buffer_size, static_cast<double>(bc), frame);
    ++v.overflows;
  }
  if (v.vbv_delay < 0.0) {
    if (!v.fixed_delay) {
      if (rc->wrn != nullptr)
        rc->wrn("V025:vbv_delay underflow=%d, bitcount=%.0f, frame=%d", rc_trunc_i32(v.vbv_delay),
                static_cast<double>(bc), frame);
      ++v.underflows;
      buffer_error(rc);
    }
    // The clamped value is also the base of the next picture's delay.
    v.vbv_delay = 0.0;
  } else if (v.vbv_delay > 65535.0) {
    if (!v.fixed_delay) {
      if (rc->wrn != nullptr)
        rc->wrn("V026:vbv_delay overflow=%d, bitcount=%.0f, frame=%d", rc_trunc_i32(v.vbv_delay),
                static_cast<double>(bc), frame);
      ++v.overflows;
    }
    v.vbv_delay = 65535.0;
  }
}

uint32_t vbv_delay_field(const venc_rate_control* rc) {
  if (rc->vbv.fixed_delay) return 0xFFFF;
  return static_cast<uint32_t>(std::clamp(rc_trunc_i32(rc->vbv.vbv_delay + 0.5), 0, 0xFFFF));
}

void vbv_picture_limit(venc_rate_control* rc) {
  rc_vbv& v = rc->vbv;
  const double V = static_cast<double>(v.V);
  if (v.coded_index == 0) {
    if (rc->mode != VENC_RC_CBR) {
      v.P = V;
    } else {
      const double aligned = static_cast<double>((bit_count(rc) + 7) & ~int64_t{7});
      // The first picture may use what arrives within its rounded delay, plus the bits already
      // written.
      v.P = std::min(V, rc->bit_rate * std::floor(v.vbv_delay + 0.5) / 90000.0 + aligned);
    }
    return;
  }
  double p = (rc->mode == VENC_RC_CBR ? rc->bit_rate : rc->max_bit_rate) / rc->frame_rate;
  const int32_t pd = rc->settings->pulldown_flag;
  // Pictures of three and two fields against a mean of 2.5: 3 / 2.5 = 1.2 and 2 / 2.5 = 0.8.
  if (pd == 1 || pd == 2 || pd == 4 || pd == 5) p *= rc->picture.repeat_first_field ? 1.2000000000000002 : 0.8;
  v.P = rc->mode == VENC_RC_CBR ? p + v.Pa : std::min(p + v.Pa, V);
}

void vbv_end_of_picture(venc_rate_control* rc) {
  rc_vbv& v = rc->vbv;
  // Stuffing and padding work in whole bytes, so alignment comes before any measurement.
  if (rc->writer != nullptr) venc_align(rc->writer);
  int64_t bc = bit_count(rc);
  v.S = bc - rc->model.picture_start;
  // St also covers headers written between the pictures, and is what drains the buffer.
  v.St = static_cast<int32_t>(static_cast<uint32_t>(bc - v.prev_end));
  const char* letters[4] = {"I", "I", "P", "B"};
  const int32_t t = rc->picture.type >= 1 && rc->picture.type <= 3 ? rc->picture.type : 1;

  if (rc->fixed_frame && !rc->picture.multi_thread_coding && v.St > v.U && rc->wrn != nullptr)
    rc->wrn("V291:frame size overflow at frame %d! (%d bytes too much)", v.coded_index,
            static_cast<int32_t>((v.St - v.U) >> 3));
  for (int i : {t, 4}) {
    ++rc->stats[i].vbv_pictures;
    rc->stats[i].size_sum += static_cast<double>(v.S);
  }

  // Constant-quantiser modes stop here, without refill, deviation or underflow check.
  if (rc->mode == VENC_RC_CQ || rc->mode == VENC_RC_CQ_STRICT) {
    pad_to_alignment(rc);
    v.prev_end = bit_count(rc);
    ++v.coded_index;
    return;
  }

  if (v.B < v.St && rc->la.skip_allowance == -1) {
    rc->err("Attention: Frame %d (%s) needs more bits than allowed. Abort.", v.coded_index, letters[t]);
    rc->abort = 1;
  }
  // Constant bit rate carries a shortage on as negative fullness; other modes restart from zero.
  if (rc->mode == VENC_RC_CBR || v.St <= v.B) v.B = static_cast<int32_t>(std::max<int64_t>(v.B - v.St, INT32_MIN));
  else v.B = 0;

  if (rc->mode == VENC_RC_VBR) {
    const int32_t pct = rc->settings->pad_frame_percentage;
    if (pct != 0) {
      int64_t g = rc_trunc_i64(pct * rc->model.T * 0.01 - static_cast<double>(v.St));
      if (g >= 1) {
        // Stuffing takes at most half the fullness: with 20000 bits missing and B at 30000, only
        // 15000 are added.
        if (v.B < 2 * g) g = std::min<int64_t>(g, v.B >> 1);
        if (g >= 1) stuff(rc, (g + 7) >> 3);
      }
    }
    pad_to_alignment(rc);
    // At variable rate, arrival simply stops at U, so no overflow stuffing is needed.
    v.B = static_cast<int32_t>(std::min<int64_t>(rc_trunc_i64(rc->max_bit_rate / rc->frame_rate + v.B), v.U));
  } else {
    // The fraction carries over: 43691 twice makes 87382, one extra bit and 21846 left.
    const int32_t frac = v.bpf_frac + v.running_frac;
    v.B = static_cast<int32_t>(std::min<int64_t>(int64_t{v.B} + v.bpf_int + (frac >> 16), INT32_MAX));
    v.running_frac = frac & 0xFFFF;
    if (rc->fixed_frame) v.B &= ~7;
    if (v.B > v.U) {
      // Rounds the excess up to whole bytes: 20 bits over gives n = 27, so 3 bytes leave B 4 bits
      // below U.
      const int64_t n = int64_t{v.B} - v.U + 7;
      if ((n & ~int64_t{7}) >= 1) {
        const int64_t* sums = rc->picture.sums;
        if ((rc->settings->feature_flags & MPEG_V_FEATURE_STATIC_QUANT_FLOORS) && sums[1] == 0 && sums[2] == 0 &&
            sums[3] == 0)
          v.static_floor = rc->picture.q_scale_type ? 12 : 24;
        stuff(rc, n >> 3);
      }
    }
    pad_to_alignment(rc);
  }

  // Read again because stuffing and padding count towards the budget, the deviation and the
  // arrival time.
  bc = bit_count(rc);
  v.Pa = v.P - static_cast<double>((bc - v.prev_end + 7) & ~int64_t{7});
  const int32_t dev_frac = v.bpf_frac + v.deviation_frac;
  v.deviation = v.deviation - (bc - v.prev_end) + v.bpf_int + (dev_frac >> 16);
  v.deviation_frac = dev_frac & 0xFFFF;
  v.prev_end = bc;
  const double t_end = bc * 90000.0 / clock_rate(rc);
  // The picture's last bit arrives after its decoding time.
  if (v.Dt < t_end && !v.fixed_delay) {
    if (rc->wrn != nullptr)
      rc->wrn("V022:vbv_delay underflow! (decoding_time=%.1f, t_EOP=%.1f, bitcount=%.1f, frame=%d)", v.Dt, t_end,
              static_cast<double>(bc), frame_for_messages(rc));
    ++v.underflows;
    buffer_error(rc);
  }
  // Advanced last, since the messages above use this picture's index.
  ++v.coded_index;
}
