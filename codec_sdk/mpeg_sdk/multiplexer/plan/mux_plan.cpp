// The multiplexing plan (program streams).
#include "mux_plan.h"

#include <algorithm>
#include <cmath>

#include "header_analysis.h"
#include "stream_info.h"
#include "stream_setup.h"

namespace {

// Times in the plan are counted in ticks of the 27 MHz system clock: 27,000 are a millisecond, and
// a 90 kHz stamp is multiplied by 300.
constexpr double kTicks = 27000000.0;
constexpr int64_t kH264MaxDelay = 269865000;

// Rounds up for non-negative a, and gives 0 for a zero or negative divisor, so an unset period
// adds nothing: ceil_div(27000000, 900900) is 30.
int64_t ceil_div(int64_t a, int64_t b) { return b > 0 ? (a + b - 1) / b : 0; }

// ceil(S / L × data rate): the rate of packs the payload needs, in bytes per second.
int64_t payload_rate(int32_t s, const mux_input& in) {
  // No payload size means no rate, which also avoids the division by zero.
  if (in.payload_l <= 0) return 0;
  return static_cast<int64_t>(std::ceil(static_cast<double>(s) / in.payload_l * in.data_rate));
}

// The two flags choose how a low rate is reported; 0x400 is tested first and wins when both are
// set. Only the 0x800 case sets rc, which makes mux_build_plan stop.
void report_low_rate(mpeg_mux* m, int32_t* rc) {
  const int32_t ext = m->shared.options.MuxExtFeatureFlags;
  const mux_callbacks& cb = m->shared.cb;
  if (ext & 0x400) {
    cb.wrn("Mux rate may be too low for data rate, watch for PTS/DTS underflows.");
  } else if (ext & 0x800) {
    cb.err("Mux rate is too low for audio and video data rates.");
    *rc = 16;
  } else {
    cb.inf("NOTE: Mux rate may be too low for data rate, watch for PTS/DTS underflows.");
  }
}

// AVCHD: a mux rate up to 2,250,000 bytes per second is the optical disc format, whose lower rate
// value every video and audio buffer is set up again with; above 3,000,000 is refused.
int32_t avchd_rate_switch(mpeg_mux* m, int64_t bytes_per_second) {
  const mux_callbacks& cb = m->shared.cb;
  if (bytes_per_second > 3000000) {
    cb.err("The mux rate %lld bits/sec is too high for AVCHD", static_cast<long long>(bytes_per_second) * 8);
    return 16;
  }
  if (bytes_per_second > 2250000) return 0;
  cb.inf("Switching to AVCHD optical disc format");
  // Set before the loops, because the buffer set-up depends on the new rate. Each input's old
  // buffers are released before they are set up again.
  m->avchd_rate = m->hdmv_rate = 2250000;
  for (int32_t k = 0; k < m->video_count; ++k) {
    mux_release_buffers(m, &m->video[k]->in);
    if (mux_video_buffers(m, m->video[k])) return 16;
  }
  for (int32_t k = 0; k < m->audio_count; ++k) {
    mux_release_buffers(m, &m->audio[k]->in);
    if (mux_audio_buffers(m, m->audio[k])) return 16;
  }
  return 0;
}

// Transport streams: the packets of the periodic tables, of PCRs in packets of their own and of
// the extra padding, in bytes per second.
int64_t transport_overhead(const mpeg_mux* m) {
  const mpeg_m_settings& set = m->shared.settings;
  const int32_t s = set.sectorSize;
  const int32_t type = set.programStreamType;
  int64_t bytes = 0;
  // Flag 0x02 leaves the table share out. Otherwise a pat_period of 2,700,000 ticks gives 10
  // rounds a second, which for type TS with 188-byte packets adds 10 * 2 * 188 = 3,760 bytes per
  // second.
  if (!(set.MuxFeatureFlags & 0x02) && m->pat_period > 0) {
    const int64_t rounds = std::llround(27000000.0 / double(m->pat_period));
    const int64_t packets = (type == MPGMUX_TYPE_TS || type == MPGMUX_TYPE_CABLELABS) ? 2
                            : type == MPGMUX_TYPE_DVB                                  ? 6
                            : (type == MPGMUX_TYPE_ATSC || type == MPGMUX_TYPE_ATSCHI)  ? 10
                                                                                        : 5;
    bytes += rounds * packets * s;
  }
  bool pcr_carried = false;
  for (int32_t k = 0; k < m->video_count; ++k) pcr_carried |= m->video[k]->in.settings.pid == m->pcr_pid;
  for (int32_t k = 0; k < m->audio_count; ++k) pcr_carried |= m->audio[k]->in.settings.pid == m->pcr_pid;
  // Separate PCR packets are counted only if no video or audio input uses the PCR's PID; otherwise
  // mux_build_plan adds 8 bytes per PCR to that input's rate.
  if (!pcr_carried && m->pcr_period > 0) bytes += std::llround(27000000.0 / double(m->pcr_period)) * s;
  bytes += int64_t{std::max(set.extraPadding, 0)} * s;
  return bytes;
}

}  // namespace

// Gives the time between the start of delivery and the first decoding (delay) and the furthest a
// stamp may lead the clock (limit). H.264 works from the coded picture buffer, other video from
// vbv_delay or the buffer size.
void mux_video_start_delay(const mpeg_mux* m, const mux_video_input* v, int64_t* delay, int64_t* limit) {
  // An unknown rate becomes 1 so that the divisions below are defined; the caps then bound the
  // very long delay that results.
  const double rate = v->in.data_rate > 0 ? v->in.data_rate : 1.0;
  const int32_t type = m->shared.settings.programStreamType;
  int64_t w, lim;
  if (v->h264) {
    const int64_t u = v->hrd_cpb_size;
    // Counted at 90 kHz, hence the factor 300 below: 45,000 gives 45,000 * 300 + 540,000 =
    // 14,040,000 ticks, or 520 ms.
    const int64_t vd = v->parser.initial_cpb_removal_delay;
    w = kH264DefaultDelay;
    if (u > 0) {
      if (vd > 0)
        w = vd * 300 + 540000;
      else if (v->initial_fullness >= 1)
        w = static_cast<int64_t>(std::ceil((100 - v->initial_fullness) * u / 100.0) / rate * kTicks) + 810000;
      // Time to fill the whole buffer at the data rate, plus 180 ms.
      lim = static_cast<int64_t>(u / rate * kTicks) + 4860000;
      // A delay above the limit raises the limit instead of being cut; otherwise the limit is held
      // to 10 seconds.
      if (w > lim)
        lim = w;
      else
        lim = std::min<int64_t>(lim, 270000000);
      w = std::min(w, kH264MaxDelay);
    } else {
      lim = kH264MaxDelay;
      if (vd > 0) w = std::min(vd * 300 + 540000, kH264MaxDelay);
    }
  } else {
    // 0xFFFF is MPEG's mark for a vbv_delay that is not given. The delay is then the time to fill
    // the buffer: 224 KB at 1,000,000 bytes per second takes 6,193,152 ticks.
    if (v->first_vbv_delay != 0xFFFF)
      w = int64_t{v->first_vbv_delay} * 300;
    else
      w = static_cast<int64_t>(int64_t{v->in.buffer_kb} * 1024 / rate * kTicks);
    // These types are held to 0.7 s. The others get one second less a margin that grows with
    // pulldown: for a period of 900,900 ticks the limit is 26,099,100 without pulldown and
    // 24,297,300 for a progressive sequence with it.
    if (type == 1 || type == 3 || type == 4)
      lim = 18900000;
    else if (v->pulldown == 0)
      lim = 27000000 - v->period;
    else if (v->progressive_sequence)
      lim = (9000000 - v->period) * 3;
    else
      lim = 27000000 - (v->period + v->half_period);
    w = std::min(w, lim);
  }
  *delay = w;
  *limit = lim;
}

void mux_release_plan(mpeg_mux* m) {
  std_queue_release(&m->shared.cb, &m->plan.system_tb);
  std_queue_release(&m->shared.cb, &m->plan.system_buffer);
}

// Works out rates, pack timing and start offsets from the analysed inputs, and returns 16 on
// failure. The needed rate is summed first, then the mux rate is chosen, and the pack duration and
// the offsets follow from these. p.done is set only at the very end.
int32_t mux_build_plan(mpeg_mux* m) {
  mux_plan& p = m->plan;
  const mpeg_m_settings& set = m->shared.settings;
  const mux_callbacks& cb = m->shared.cb;
  const int32_t ext = m->shared.options.MuxExtFeatureFlags;
  // Has to come before the reset below, which would otherwise drop the queues of an earlier plan
  // without freeing them.
  mux_release_plan(m);
  p = mux_plan{};
  // Without inputs this is a success, but done stays 0.
  if (m->video_count + m->audio_count + m->other_count == 0) return 0;
  const int32_t s = set.sectorSize;
  if (s <= 0) {
    cb.err("The pack size %d is too small", s);
    return 16;
  }
  int64_t needed = 0;

  for (int32_t k = 0; k < m->audio_count; ++k) {
    mux_audio_input* a = m->audio[k];
    mux_input& in = a->in;
    const int64_t frames = a->frame_duration > 0 ? static_cast<int64_t>(std::ceil(kTicks / a->frame_duration)) : 0;
    mux_set_payload_sizes(m, &in);
    int64_t rate = payload_rate(s, in);
    if (m->shared.transport) {
      // Allows for packets that are not filled when a frame starts a new PES packet, by the
      // difference between the two payload sizes; program streams below count this for half of the
      // frames.
      rate += frames * (2 * int64_t{in.payload_l} - in.payload_w);
      if (in.settings.pid == m->pcr_pid) rate += 8 * ceil_div(27000000, m->pcr_period);
    } else {
      rate += int64_t{in.payload_l - in.payload_w} * (frames >> 1);
    }
    // Capped at INT32_MAX to fit the field; the sum below adds the capped value.
    in.needs_rate = static_cast<int32_t>(std::min<int64_t>(rate, INT32_MAX));
    needed += in.needs_rate;
    // How far audio stamps may lead the clock: 75 ms for both limits with MMV, otherwise 100 ms
    // for presentation and 250 ms for decoding.
    in.pts_lead_limit = set.programStreamType == MPGMUX_TYPE_MMV ? 2025000 : 2700000;
    in.dts_lead_limit = set.programStreamType == MPGMUX_TYPE_MMV ? 2025000 : 6750000;
    if (k == 0) mux_send_audio_info(m, a, (ext & MUX_EXT_INFO_MESSAGES) != 0);
  }

  int64_t largest_w = 0;
  for (int32_t k = 0; k < m->video_count; ++k) {
    mux_video_input* v = m->video[k];
    mux_input& in = v->in;
    const int64_t pictures = v->period > 0 ? ceil_div(27000000, v->period) : 0;
    mux_set_payload_sizes(m, &in);
    int64_t rate = payload_rate(s, in);
    if (m->shared.transport) {
      rate += pictures * (int64_t{in.payload_l} + in.payload_l / 2 - in.payload_w);
      if (set.programStreamType == MPGMUX_TYPE_DVB) rate += pictures * 20;
      if (in.settings.pid == m->pcr_pid) rate += 8 * ceil_div(27000000, m->pcr_period);
    } else {
      rate += in.payload_l + pictures * (in.payload_l - in.payload_w);
      if (set.alignSequenceHeaders) rate += in.payload_l;
    }
    in.needs_rate = static_cast<int32_t>(std::min<int64_t>(rate, INT32_MAX));
    needed += in.needs_rate;
    int64_t w = 0, limit = 0;
    mux_video_start_delay(m, v, &w, &limit);
    v->start_delay = w;
    in.dts_lead_limit = limit;
    in.pts_lead_limit = limit;
    // The longest video delay sets the common start delay further down, so that the slowest buffer
    // has time to fill.
    largest_w = std::max(largest_w, w);
    if (k == 0) mux_send_video_info(m, v);
  }
  for (int32_t k = 0; k < m->other_count; ++k) mux_set_payload_sizes(m, &m->other[k]->in);
  if (m->shared.transport) {
    needed += transport_overhead(m);
    // If the second queue fails, the first stays in the plan and is freed by mux_release_plan,
    // which Done and the next build call.
    if (std_queue_init(&cb, &p.system_tb, 512) || std_queue_init(&cb, &p.system_buffer, 1536)) return 16;
    p.system_rate = 125000;
  }
  // DVD navigation packs and the HDV HD2 auxiliary packets.
  if (m->shared.dvd_navigation && m->video_count) needed += 3 * s;
  if (set.programStreamType == MPGMUX_TYPE_HDV_HD2 && m->video_count && m->video[0]->period > 0)
    needed += 2 * int64_t{s} * std::llround(333.333 * 27000.0 / double(m->video[0]->period));

  p.needed_rate = needed;
  // Mux rates are in units of 50 bytes per second, rounded up: 1,000,001 bytes per second need
  // 20,001 units.
  const int64_t r50 = static_cast<int64_t>(std::ceil(static_cast<double>(needed) * 0.02));
  int32_t rc = 0;
  // An explicit bit rate wins over userMuxRate. It is kept to the byte in bytes_per_second, while
  // mux_rate is cut down to whole units: 19,392,658 bits give 48,481 units and 2,424,082 bytes.
  if (set.userMuxRateBPS >= 2) {
    if (set.userMuxRateBPS / 400 < r50) report_low_rate(m, &rc);
    p.mux_rate = set.userMuxRateBPS / 400;
    p.bytes_per_second = set.userMuxRateBPS / 8;
  } else if (set.userMuxRate > 0) {
    if (set.userMuxRate < r50) report_low_rate(m, &rc);
    p.mux_rate = set.userMuxRate;
    p.bytes_per_second = int64_t{p.mux_rate} * 50;
  } else {
    // The mux rate field of an MPEG pack header has 22 bits. The byte rate is taken from the
    // capped, rounded value so that the two agree.
    p.mux_rate = static_cast<int32_t>(std::min<int64_t>(r50, (1 << 22) - 1));
    p.bytes_per_second = int64_t{p.mux_rate} * 50;
  }
  if (rc) return rc;
  // Comes after the rate is chosen and before any pack timing, since it can refuse the rate or set
  // the buffers up again.
  if (set.programStreamType == MPGMUX_TYPE_AVCHD && avchd_rate_switch(m, p.bytes_per_second)) return 16;

  // A pack must fit in a second at the mux rate: with fewer than one pack per second the pack
  // duration would be a division by zero.
  p.packs_per_second = p.bytes_per_second / s;
  if (p.packs_per_second < 1) {
    cb.err("The mux rate of %d bytes/sec gives less than one pack of %d bytes per second",
           static_cast<int32_t>(std::min<int64_t>(p.bytes_per_second, INT32_MAX)), s);
    return 16;
  }
  // Replaces the rounded quotient: 3528 units are 176,400 bytes per second, which would give 86
  // packs of 2048 bytes. With 75 packs each lasts 360,000 ticks.
  if (set.programStreamType == 1 && p.mux_rate == 3528) p.packs_per_second = 75;
  p.pack_duration = kTicks / static_cast<double>(p.packs_per_second);
  // The two ATSC rates have exact packet durations.
  if (set.userMuxRateBPS == 19392658 || set.userMuxRateBPS == 38785316) {
    p.exact_atsc = set.userMuxRateBPS == 19392658 ? 1 : 2;
    // Uses the fractional bit rate, because whole packets per second would drift: for 188 bytes at
    // the lower rate, 12,894 packets give about 2093.997 ticks each, the exact rate about
    // 2093.988.
    p.pack_duration = double(s) * 8.0 / (p.exact_atsc == 1 ? 19392658.45975111 : 38785316.91950222) * kTicks;
  }

  // Stays one second of output below maxFileSize, which counts in units of 1,048,576 bytes. 0
  // means no splitting.
  p.split_threshold = (m->video_count > 0 && set.maxFileSize > 0)
                          ? static_cast<int64_t>(std::ceil(double(set.maxFileSize) * 1048576.0 - double(p.bytes_per_second)))
                          : 0;
  p.clock_start = double(set.sectorDelay) * 27000.0;
  p.start_bytes = static_cast<int64_t>(std::ceil(double(s) * double(p.packs_per_second) * set.sectorDelay / 1000.0));
  p.video_start_delay = largest_w;
  // Rounded to the nearest 10 ms and at least 180 ms: 5,000,000 ticks become 5,130,000, and
  // 1,000,000 become 4,860,000.
  p.start_delay = std::max<int64_t>(static_cast<int64_t>(std::floor(largest_w / 270000.0 + 0.5)) * 270000, 4860000);
  // Assumes that no stream carries the PCR; the loops below clear it when a video or audio input
  // of a transport stream has the PCR's PID.
  p.no_pcr_stream = 1;

  for (int32_t k = 0; k < m->video_count; ++k) {
    mux_input& in = m->video[k]->in;
    // Flag 0x1000 leaves all start offsets at 0. Otherwise an input's own delay in milliseconds
    // replaces the common start delay, and a delay of 0 means the common one.
    double start = 0;
    if (!(ext & 0x1000))
      start = (in.settings.delay ? double(in.settings.delay) * 27000.0 : double(p.start_delay)) + p.clock_start;
    in.start_offset = start;
    // The lead limit must cover the start offset, or the first picture would already be too far
    // ahead of the clock.
    in.dts_lead_limit = std::max(in.dts_lead_limit, static_cast<int64_t>(start));
    in.time_base = static_cast<int64_t>(std::ceil(start));
    if (in.settings.pid == m->pcr_pid && m->shared.transport) p.no_pcr_stream = 0;
  }
  // With no stamp seen the field still holds INT64_MAX, which would ruin the sums below, so 0 is
  // used.
  const int64_t earliest = m->shared.earliest_pts == INT64_MAX ? 0 : m->shared.earliest_pts;
  for (int32_t k = 0; k < m->audio_count; ++k) {
    mux_input& in = m->audio[k]->in;
    double start = 0;
    if (!(ext & 0x1000))
      start = double(earliest) + p.clock_start + (in.settings.delay ? double(in.settings.delay) * 27000.0 : double(p.start_delay));
    in.start_offset = start;
    in.time_base = static_cast<int64_t>(std::ceil(start));
    if (in.settings.pid == m->pcr_pid && m->shared.transport) p.no_pcr_stream = 0;
    // HDV HD2 audio may lead the clock by the multiplex's time offset and a millisecond.
    if (set.programStreamType == MPGMUX_TYPE_HDV_HD2) in.pts_lead_limit = in.dts_lead_limit = p.start_delay + 27000;
  }
  for (int32_t k = 0; k < m->other_count; ++k) {
    mux_input& in = m->other[k]->in;
    double start = 0;
    if (!(ext & 0x1000))
      start = p.clock_start + (in.settings.delay ? double(in.settings.delay) * 27000.0 : double(p.start_delay));
    in.start_offset = start;
    in.time_base = static_cast<int64_t>(std::ceil(start));
  }

  // DVD navigation marks a still-picture first video with an odd number of audio inputs.
  if (m->shared.dvd_navigation && m->video_count > 0 && (m->video[0]->in.settings.flags & MPGMUX_VIDEO_STILL) &&
      (m->audio_count & 1))
    m->nav_still_mark = 1;
  // The clock may start at the first decoding time of the first video input (else the first
  // presentation time of the first audio input).
  if (ext & MUX_EXT_CLOCK_AT_FIRST_STAMP) {
    // Added after the offsets were computed from clock_start, so this shift moves the clock alone
    // and not the inputs' start offsets.
    if (m->video_count > 0)
      p.clock_start += double(m->video[0]->in.first_time);
    else if (m->audio_count > 0)
      p.clock_start += double(m->audio[0]->in.first_time);
  }

  cb.inf("Multiplexing information");
  int64_t sum = 0;
  for (int32_t k = 0; k < m->video_count; ++k) {
    const int32_t r = m->video[k]->in.data_rate;
    sum += r;
    cb.inf(" Video stream %d data rate : %d bytes/sec (%lld bits/sec)", k, r, static_cast<long long>(r) * 8);
  }
  for (int32_t k = 0; k < m->audio_count; ++k) {
    const int32_t r = m->audio[k]->in.data_rate;
    sum += r;
    cb.inf(" Audio stream %d data rate : %d bytes/sec (%lld bits/sec)", k, r, static_cast<long long>(r) * 8);
  }
  const int32_t total = static_cast<int32_t>(std::min<int64_t>(p.bytes_per_second, INT32_MAX / 8));
  // The overhead line appears only for a rate the plan chose itself; it is the mux rate less the
  // video and audio data rates.
  if (set.userMuxRateBPS < 2 && set.userMuxRate <= 0) {
    const long long overhead = static_cast<long long>(p.bytes_per_second) - sum;
    cb.inf(" Overhead data rate : %lld bytes/sec (%lld bits/sec)", overhead, overhead * 8);
  }
  cb.inf(" Total data rate : %d bytes/sec (%lld bits/sec)", total, static_cast<long long>(total) * 8);
  p.done = 1;
  return 0;
}
