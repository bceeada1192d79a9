#include "cross_check.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "mpga_header_tables.h"

namespace {

constexpr double kClock = 27000000.0;  // ticks per second of the system clock
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

int32_t saturate32(int64_t v) { return v > kMax32 ? kMax32 : v < kMin32 ? kMin32 : static_cast<int32_t>(v); }

// Toward zero, saturated; NaN counts 0.
int32_t truncate32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return kMax32;
  if (v <= -2147483648.0) return kMin32;
  return static_cast<int32_t>(v);
}

int32_t ceil32(double v) { return truncate32(std::ceil(v)); }

int64_t add64(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

int64_t mul64(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r))
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}

bool in(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t s : set)
    if (v == s) return true;
  return false;
}

// Frames per second of a frame rate code; a code outside 1 to 8 counts as code 0 (no frames).
double frames_per_second(int32_t code) {
  static constexpr double kFps[9] = {0.0, 24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0, 50.0,
                                     60000.0 / 1001.0, 60.0};
  return code >= 1 && code <= 8 ? kFps[code] : 0.0;
}

// The fields the rules read, copied out of the packed block.
struct block_fields {
  int32_t video_type, frame_rate_code, bit_rate_mode;
  double bit_rate, avg_bit_rate;
  int32_t audio_first, audio_layer, audio_index;
  int32_t sector_size, packets_per_pack, mux_type, align_sequence_headers, user_mux_rate;
  int32_t sample_rate;
};

block_fields fields_of(const mpeg_all_settings* block) {
  block_fields f;
  f.video_type = block->video.mpeg_type;
  f.frame_rate_code = block->video.frame_rate_code;
  f.bit_rate_mode = block->video.bit_rate_mode;
  f.bit_rate = block->video.bit_rate;
  f.avg_bit_rate = block->video.avg_bit_rate;
  mpeg_a_settings a;
  std::memcpy(&a, block->audio.bytes, sizeof(a));
  f.audio_first = a.audioMode;
  f.audio_layer = a.audioLayer;
  f.audio_index = a.audioBitrate;
  mpeg_m_settings m;
  std::memcpy(&m, reinterpret_cast<const uint8_t*>(block) + offsetof(mpeg_all_settings, mux), sizeof(m));
  f.sector_size = m.sectorSize;
  f.packets_per_pack = m.packetsPerPack;
  f.mux_type = m.programStreamType;
  f.align_sequence_headers = m.alignSequenceHeaders;
  f.user_mux_rate = m.userMuxRate;
  f.sample_rate = block->audio_sample_rate;
  return f;
}

bool mpeg1_system_type(int32_t t) { return t == 0 || t == 1; }
bool program_type(int32_t t) { return in(t, {2, 3, 4, 13, 14, 15}); }
bool transport_type(int32_t t) { return !mpeg1_system_type(t) && !program_type(t); }

// Ba and the audio frames per second F of the audio record; false when the layer carries no
// audio the budget knows (layer 0 and the unknown layers count nothing).
bool audio_rates(const block_fields& f, int32_t* ba, int32_t* frames) {
  const int64_t rate = f.sample_rate;
  switch (f.audio_layer) {
    case 1:
    case 2:
    case 3: {
      // Each layer's own column of the MPEG-1 table; an index outside 0 to 14 counts 0 bit/s.
      const uint32_t index = f.audio_index >= 0 && f.audio_index <= 14 ? static_cast<uint32_t>(f.audio_index) : 0;
      *ba = static_cast<int32_t>(mpga_header::kbps(true, static_cast<uint32_t>(f.audio_layer), index) * 1000);
      const double samples = f.audio_layer == 1 ? 384.0 : 1152.0;
      if (rate == 0) {
        *frames = 0;  // no frame duration: no frames
      } else {
        const double duration = samples / static_cast<double>(rate) * kClock;
        *frames = ceil32(kClock / duration);
      }
      return true;
    }
    case 4:
    case 13:  // the LPCM families: one or two 16-bit channels by the channel code
      *ba = saturate32(rate * (f.audio_first == 0 ? 16 : 32));
      *frames = ceil32(kClock / 45000.0);
      return true;
    case 10:
    case 11:
    case 12:  // the AES3 families: a 16-bit pair
      *ba = saturate32(rate * 32);
      *frames = ceil32(kClock / 45000.0);
      return true;
    default:
      *ba = 0;
      *frames = 0;
      return false;
  }
}

}  // namespace

void mpgcheck_silent_printer(const char*, ...) {}

mpgcheck_printer mpgcheck_error_printer(resource_lookup lookup) {
  if (!lookup) return mpgcheck_silent_printer;
  auto p = reinterpret_cast<mpgcheck_printer>(lookup("err_printf"));
  return p ? p : mpgcheck_silent_printer;
}

bool mux_rate_budget_of(const mpeg_all_settings* block, mux_rate_budget* b) {
  *b = mux_rate_budget{};
  const block_fields f = fields_of(block);
  const int64_t s = f.sector_size, n = f.packets_per_pack;
  const int32_t t = f.mux_type;
  if (n <= 0) return false;

  // Payload sizes: MPEG-1 system, program and transport packets.
  int64_t p, pt;
  if (mpeg1_system_type(t)) {
    p = (s - 7 * n - 12) / n;
    pt = (s - 18 * n - 12) / n;
  } else if (program_type(t)) {
    p = (s - 9 * n - 14) / n;
    pt = (s - 22 * n - 14) / n;
  } else {
    p = s - 4;
    pt = s - 34;
  }
  // VCD (type 1) counts its audio packets 20 bytes smaller and their stamped payload 15 bytes below PT.
  const int64_t p_audio = t == 1 ? p - 20 : p;
  const int64_t q = t == 1 ? pt - 15 : pt + 5;
  if (p <= 0 || pt <= 0 || p_audio <= 0) return false;
  b->payload = saturate32(p);
  b->payload_stamped = saturate32(pt);
  const bool transport = transport_type(t);

  int32_t ba = 0, audio_frames = 0;
  if (audio_rates(f, &ba, &audio_frames)) {
    b->audio = ceil32(static_cast<double>(s) / static_cast<double>(p_audio * n) * static_cast<double>(ba >> 3));
    b->audio = add64(b->audio, transport ? mul64(2 * p_audio - q, audio_frames) : mul64(p_audio - q, audio_frames >> 1));
  }
  b->audio_bit_rate = ba;

  const int32_t bv = truncate32(f.bit_rate_mode == 1 ? f.bit_rate : f.avg_bit_rate);
  b->video_bit_rate = bv;
  b->video = ceil32(static_cast<double>(s) / static_cast<double>(p * n) * static_cast<double>(bv >> 3));

  const double fps = frames_per_second(f.frame_rate_code);
  const double period = fps > 0 ? kClock / fps : 0;  // Tf in ticks
  const int64_t video_frames = fps > 0 ? ceil32(kClock / period) : 0;
  if (transport) {
    const int32_t e = t == 5 || t == 24 ? 2 : t == 11 || t == 12 ? 6 : 5;
    b->frames = add64(mul64(p + (p >> 1) - pt, video_frames), mul64(10 * e, s));
    if (t == 19 && fps > 0) {
      // HDV auxiliary packets: about fps / 3 of them.
      const int64_t aux = truncate32(std::trunc(333.3333333333333 / (period * 0.000037037037037037037) + 0.5));
      b->frames = add64(b->frames, mul64(2 * s, aux));
    }
  } else {
    b->frames = mul64(p - pt, video_frames);
    if (f.align_sequence_headers != 0) b->frames = add64(b->frames, p);
    if (in(t, {4, 13, 14, 15})) b->frames = add64(b->frames, 2 * s);
  }
  b->total = add64(add64(b->audio, b->video), b->frames);
  return true;
}

namespace {

// A video type of a rule's pair (or its one type, given twice) must go into a mux type of the
// same pair.
struct pair_rule {
  int32_t type_a, type_b;
  const char* message;
  int32_t code;
};

const pair_rule kPairRules[] = {
    {1, 1, "C002:Invalid multiplex type for VCD video, should be VCD", MPGCHECK_VCD_MUX},
    {3, 3, "C003:Invalid multiplex type for SVCD video, should be SVCD", MPGCHECK_SVCD_MUX},
    {4, 13, "C005:Invalid multiplex type for DVD, should be DVD", MPGCHECK_DVD_MUX},
    {8, 8, "C007:Invalid multiplex type for DVB, should be DVB", MPGCHECK_DVB_MUX},
    {9, 9, "C008:Invalid multiplex type for MMV, should be MMV", MPGCHECK_MMV_MUX},
    {10, 10, "C009:Invalid multiplex type for DVHS, should be DVHS", MPGCHECK_DVHS_MUX},
    {11, 12, "C014:Invalid multiplex type for ATSC, should be ATSC", MPGCHECK_ATSC_MUX},
    {14, 15, "C011:Invalid multiplex type for DVD-VR, should be DVD-VR", MPGCHECK_DVD_VR_MUX},
    {18, 19, "C013:Invalid multiplex type for HDV, should be HDV", MPGCHECK_HDV_MUX},
};

}  // namespace

int32_t cross_check_all(const mpeg_all_settings* block, mpgcheck_printer print, uint32_t flags) {
  const block_fields f = fields_of(block);
  const bool go_on = (flags & MPGCHECK_CONTINUE) != 0;
  int32_t result = 0;

  // The MXF types and a record the multiplexer's Defaults could not fill are not checked.
  if (in(f.mux_type, {7, 28, 32})) return 0;

  if (!in(f.video_type, {0, 1, 13, 15}) && f.mux_type < 2) {
    print("C000:Invalid multiplex type for MPEG2 video, must be MPEG2");
    result = MPGCHECK_MPEG1_MUX_FOR_MPEG2;
    if (!go_on) return result;
  }

  const int64_t mux_rate = static_cast<int64_t>(f.user_mux_rate) * 50;  // bytes per second
  mux_rate_budget budget;
  if (mux_rate > 0 && mux_rate_budget_of(block, &budget) && mux_rate < budget.total) {
    print("C001:Video (%d) and audio (%d) bitrates are too high for the User mux rate (%d)", budget.video_bit_rate,
          budget.audio_bit_rate, saturate32(mux_rate * 8));
    if (result == 0) result = MPGCHECK_MUX_RATE_TOO_LOW;
    if (!go_on) return MPGCHECK_MUX_RATE_TOO_LOW;
  }

  if (flags & MPGCHECK_SKIP_PAIR_RULES) return result;

  for (const pair_rule& rule : kPairRules) {
    if (!in(f.video_type, {rule.type_a, rule.type_b})) continue;
    if (in(f.mux_type, {rule.type_a, rule.type_b})) break;
    print(rule.message);
    return result != 0 ? result : rule.code;
  }
  return result;
}
