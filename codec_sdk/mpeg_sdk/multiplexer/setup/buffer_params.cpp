// STD and T-STD buffer parameters per input, checked against the profile and level limits.
#include <algorithm>
#include <cmath>

#include "header_analysis.h"

namespace {

bool dvd_navigation(const mpeg_mux* mux) { return mux->shared.dvd_navigation != 0; }

// Sets the size of the single program stream buffer in units of 1024 bytes and declares the same
// number as its bound. Returns 0, or 16 after printing an error.
int32_t ps_video(mpeg_mux* mux, mux_video_input* v) {
  mux_input& in = v->in;
  const mux_printer err = mux->shared.cb.err;
  const int32_t type = mux->shared.settings.programStreamType;
  int32_t kb;
  if (v->h264) {
    h264_limits lim;
    // analyse_h264 packs level_idc in the low byte and profile_idc above it: profile 100 at level
    // 41 is 0x6429.
    const int32_t level = v->profile_and_level & 0xFF, profile = v->profile_and_level >> 8;
    if (!h264_level_limits(level, profile, &lim)) {
      err("Invalid H264 level_idc value %d", level);
      return 16;
    }
    int64_t cpb = lim.cpb;
    if (v->hrd_cpb_size > lim.cpb) {
      err("Invalid H264 cpb size %d for level %d", static_cast<int32_t>(v->hrd_cpb_size), level);
      return 16;
    }
    // A size of 0 means that the stream states none, and the limit of the level stays in force.
    if (v->hrd_cpb_size > 0) cpb = v->hrd_cpb_size;
    kb = static_cast<int32_t>((cpb + 1023) / 1024);
  } else {
    // With both still flags set, the size comes from buffer_kb, which analyse_mpeg_video sets for
    // pictures 704 wide. Otherwise the caller's buffer_size counts, a negative one as 0. A zero
    // from either source leads to the defaults below.
    const bool still_sized = (in.settings.flags & (MPGMUX_VIDEO_STILL | MPGMUX_VIDEO_STILL_SIZE)) ==
                             (MPGMUX_VIDEO_STILL | MPGMUX_VIDEO_STILL_SIZE);
    kb = still_sized ? in.buffer_kb : std::max<int32_t>(int32_t{in.settings.buffer_size}, 0);
    // Disc types have fixed sizes. The other types take the stream's own vbv size, whose unit is
    // 2048 bytes and hence 2 KB: a value of 112 gives 224 KB.
    if (kb == 0) {
      if (type == 1 || type == 13 || type == 15) kb = 46;
      else if (type == 3) kb = 230;
      else if (type == 4 || type == 14) kb = 232;
      else kb = 2 * v->vbv_buffer_size_value;
    }
  }
  in.buffer_kb = kb;
  in.buffer_bound = kb;
  return 0;
}

// Gives the multiplex and elementary buffer sizes in bytes through the two pointers, and sets
// in.rx and in.rbx, the drain rates of the transport and multiplex buffers, in bytes per second.
// The pointers are written on success only.
int32_t ts_video(mpeg_mux* mux, mux_video_input* v, int64_t* mb_size, int64_t* eb_size) {
  mux_input& in = v->in;
  const mux_printer err = mux->shared.cb.err;
  if (v->h264) {
    const int32_t level = v->profile_and_level & 0xFF, profile = v->profile_and_level >> 8;
    if (mux->shared.settings.programStreamType == MPGMUX_TYPE_AVCHD) {
      // A rate in bytes per second. It caps the elementary buffer at one second's worth, except at
      // level 30, and below, times 8, it caps the drain rate in bits.
      const int64_t a = mux->avchd_rate;
      int64_t eb;
      switch (level) {
        case 30: eb = 1500000; break;
        case 31: eb = 2100000; break;
        case 32: eb = 3000000; break;
        case 40:
        case 41: eb = 3750000; break;
        default: eb = a; break;
      }
      if (level != 30) eb = std::min(eb, a);
      // The stream's bit rate selects the drain rate in steps. An interlaced 1080 line stream of
      // 18 Mbit/s at level 40 gets 24000000, so rbx is 3000000 and rx 3600000 bytes per second,
      // unless 8 * a is lower.
      const int64_t vr = in.known_bit_rate;
      int64_t bits;
      if (v->progressive_sequence) {
        bits = vr > 15000000 ? (level == 40 ? 24000000 : 40000000) : 15000000;
      } else if (vr <= 15000000) {
        bits = (v->vertical_size == 1080 || level != 30) ? 15000000 : 12000000;
      } else if (v->vertical_size == 1080) {
        bits = level == 40 ? 24000000 : 40000000;
      } else {
        bits = level == 30 ? 12000000 : level == 31 ? 16800000 : (level == 32 || level == 40) ? 24000000 : 40000000;
      }
      bits = std::min(bits, 8 * a);
      *mb_size = 40000;
      *eb_size = eb;
      in.rbx = bits / 8.0;
      in.rx = 1.2 * bits / 8.0;
      return 0;
    }
    h264_limits lim;
    if (!h264_level_limits(level, profile, &lim)) {
      err("Invalid H264 level_idc value %d", level);
      return 16;
    }
    int64_t cpb = v->hrd_cpb_size ? v->hrd_cpb_size : lim.cpb;
    if (cpb > lim.cpb) {
      err("Invalid H264 cpb size %d for level %d", static_cast<int32_t>(cpb), level);
      return 16;
    }
    // The multiplex buffer holds 4 ms plus 1/750 s of the level's rate, or a flat 1000 bytes for
    // rates up to 250000. What the level allows beyond the stream's own cpb is added, so both
    // buffers together have the same size for a given level whatever cpb the stream states.
    const int64_t r = lim.rate;
    *mb_size = (r <= 250000 ? 1000 : static_cast<int64_t>(std::floor(0.004 * r)) + r / 750) + lim.cpb - cpb;
    *eb_size = cpb;
    if (v->hrd_bit_rate > r) {
      err("Invalid H264 bitrate %d for level %d", static_cast<int32_t>(v->hrd_bit_rate * 8), level);
      return 16;
    }
    // The transport buffer drains at 1.2 times the stream's own rate if it states one, while the
    // multiplex buffer drains at the level's limit.
    in.rx = 1.2 * static_cast<double>(v->hrd_bit_rate ? v->hrd_bit_rate : r);
    in.rbx = static_cast<double>(r);
    return 0;
  }
  // The vbv unit is 2048 bytes: a value of 112 is 229376 bytes.
  const int64_t vbv = int64_t{v->vbv_buffer_size_value} * 2048;
  if (v->mpeg2) {
    int32_t g, f;
    if (!mpeg2_profile_level_class(v->profile_and_level, &g, &f)) {
      err("Invalid profile_level value %d", v->profile_and_level);
      return 16;
    }
    const mpeg2_limits lim = mpeg2_video_limits(g, f);
    if (vbv > lim.vbv) {
      err("Invalid vbv size %d for profile %d and level %d!", static_cast<int32_t>(vbv), g, f);
      return 16;
    }
    // The bit rate unit is 400 bit/s: a value of 15000 is 6 Mbit/s, or 750000 bytes per second.
    // The field can have 30 bits, so the product needs 64, and the message caps it to fit its %d.
    const int64_t bytes = int64_t{v->bit_rate_value} * 400 / 8;
    if (bytes > lim.rate) {
      err("Invalid bitrate %d for profile %d and level %d!", static_cast<int32_t>(std::min<int64_t>(bytes * 8, INT32_MAX)), g, f);
      return 16;
    }
    const int64_t r = lim.rate;
    // For a limit of 1875000 bytes per second this is 2500 + 7500 = 10000 bytes.
    const int64_t b = r / 750 + static_cast<int64_t>(std::floor(r * 0.004));
    // Level classes 0 and 1 get the bare overhead and drain at 1.05 times the stream's rate,
    // capped at the limit. The others also get the vbv space that the stream leaves unused and
    // drain at the limit itself.
    if (f == 0 || f == 1) {
      *mb_size = b;
      in.rbx = std::min(1.05 * static_cast<double>(bytes), static_cast<double>(r));
    } else {
      *mb_size = b + lim.vbv - vbv;
      in.rbx = static_cast<double>(r);
    }
    *eb_size = vbv;
    in.rx = 1.2 * r;
    return 0;
  }
  // MPEG-1 has no profile or level, so the constrained parameters flag picks the limits. A
  // constrained stream with a vbv of 40960 bytes gets 309 + 928 = 1237 bytes of multiplex buffer.
  // A vbv above the sum makes the size negative, which clamp_size turns into 0.
  const int64_t r = v->constrained_parameters ? 232000 : 1875000;
  const int64_t extra = v->constrained_parameters ? 40960 : 2095104;
  *mb_size = r / 750 + extra + static_cast<int64_t>(std::floor(r * 0.004)) - vbv;
  *eb_size = vbv;
  in.rbx = in.rx = 1.2 * r;
  return 0;
}

// Sets buffer_kb from the caller's size or a default per audio type, and the bound that goes with
// it.
int32_t ps_audio(mpeg_mux* mux, mux_audio_input* a) {
  mux_input& in = a->in;
  const int32_t given = std::max<int32_t>(int32_t{in.settings.buffer_size}, 0);
  switch (a->audio_type) {
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
      in.buffer_kb = given ? given : 4;
      // The bound of MPEG audio and AAC counts units of 128 bytes, so 4 KB become 32. The private
      // stream types below count units of 1024 bytes.
      in.buffer_bound = in.buffer_kb * 8;
      return 0;
    case 4:
    case 5:
      in.buffer_kb = given ? given : (dvd_navigation(mux) ? 58 : 4);
      in.buffer_bound = in.buffer_kb;
      return 0;
    case 10: {
      in.buffer_kb = given ? given : 64;
      in.buffer_bound = in.buffer_kb;
      // The unit is the frame plus 31 bytes, made even: a frame of 1000 bytes gives 1031 and so
      // 1032, and the padding flag is set. The mux keeps the largest unit of its AES3 inputs.
      const int32_t d = (a->frame_length[0] + 31) % 2 == 0 ? a->frame_length[0] + 31 : a->frame_length[0] + 32;
      if ((a->frame_length[0] + 31) % 2 != 0) mux->aes3_padding = 1;
      mux->aes3_unit = std::max(mux->aes3_unit, d);
      return 0;
    }
    default: return 16;
  }
}

// Audio has no multiplex buffer: this gives the elementary buffer size in bytes and the transport
// buffer's drain rate in bytes per second. Type 4, LPCM, ends in the default case and fails.
int32_t ts_audio(mpeg_mux* mux, mux_audio_input* a, int64_t* eb) {
  const int32_t type = mux->shared.settings.programStreamType;
  switch (a->audio_type) {
    case 5:
      *eb = type == 8 ? 5696 : (type == 11 || type == 12 || type == 24) ? 2592 : type == 38 ? 18640 : 3584;
      a->in.rx = 250000;
      return 0;
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
      *eb = 3584;
      a->in.rx = 250000;
      return 0;
    case 10:
      *eb = 65024;
      a->in.rx = 1.2 * a->bit_rate / 8.0;
      return 0;
    case 13:
      *eb = (a->channels <= 2) ? 536832 : 1073664;
      a->in.rx = mux->hdmv_rate;
      return 0;
    default: return 16;
  }
}

// Sizes are computed in 64 bits. Negative ones become 0 and large ones INT32_MAX, where a plain
// cast would change their value.
int32_t clamp_size(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

}  // namespace

// Needs the fields that the header analysis fills, such as profile, vbv size and bit rate. A
// transport stream gets three queues, tb, mb and eb, and a program stream the single std_queue.
// Returns nonzero on failure, possibly with some of the queues already set up.
int32_t mux_video_buffers(mpeg_mux* mux, mux_video_input* v) {
  const mux_callbacks* cb = &mux->shared.cb;
  if (mux->shared.transport) {
    int64_t mb = 0, eb = 0;
    if (ts_video(mux, v, &mb, &eb)) return 16;
    // Rounded up to whole KB, while the queue itself keeps the exact byte size.
    v->in.buffer_kb = clamp_size((eb + 1023) / 1024);
    if (std_queue_init(cb, &v->in.tb, 512) || std_queue_init(cb, &v->in.mb, clamp_size(mb)) ||
        std_queue_init(cb, &v->in.eb, clamp_size(eb)))
      return 16;
    return 0;
  }
  if (ps_video(mux, v)) return 16;
  return std_queue_init(cb, &v->in.std_queue, clamp_size(int64_t{v->in.buffer_kb} * 1024));
}

int32_t mux_audio_buffers(mpeg_mux* mux, mux_audio_input* a) {
  const mux_callbacks* cb = &mux->shared.cb;
  if (mux->shared.transport) {
    int64_t eb = 0;
    if (ts_audio(mux, a, &eb)) return 16;
    a->in.buffer_kb = clamp_size((eb + 1023) / 1024);
    if (std_queue_init(cb, &a->in.tb, 512) || std_queue_init(cb, &a->in.eb, clamp_size(eb))) return 16;
    return 0;
  }
  if (ps_audio(mux, a)) return 16;
  // With DVD navigation the queue is modelled at 4096 bytes even where buffer_kb is larger, such
  // as the 58 KB default of ps_audio. buffer_kb and the bound keep the larger number.
  const int32_t bytes = dvd_navigation(mux) ? 4096 : clamp_size(int64_t{a->in.buffer_kb} * 1024);
  return std_queue_init(cb, &a->in.std_queue, bytes);
}

// Releases the program stream queue and the three transport queues alike, without looking at the
// mode, so it also covers an initialisation that stopped halfway.
void mux_release_buffers(mpeg_mux* mux, mux_input* in) {
  const mux_callbacks* cb = &mux->shared.cb;
  std_queue_release(cb, &in->std_queue);
  std_queue_release(cb, &in->tb);
  std_queue_release(cb, &in->mb);
  std_queue_release(cb, &in->eb);
}
