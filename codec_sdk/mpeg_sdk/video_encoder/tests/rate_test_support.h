// Helpers of the rate-control tests: an output stream into a vector, an independent VBV
// checker that reads an elementary stream and simulates the decoder buffer of the video
// standard's buffer annex, and a harness that runs the rate-control stages over a synthetic
// picture coder (sizes from a complexity model) so the stages can be judged as a closed loop.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitwriter.h"
#include "gop_planning.h"
#include "lookahead.h"
#include "mpegvout.h"
#include "quantisation.h"
#include "rate_control.h"
#include "settings/video_settings.h"
#include "vbv.h"

namespace rate_test {

// ---- output stream into a vector ----------------------------------------------------------

struct VectorStream {
  bufstream bs{};
  std::vector<uint8_t> data;
  std::vector<uint8_t> staging = std::vector<uint8_t>(65536);
  uint32_t staged = 0;

  static VectorStream* self(bufstream* b) { return static_cast<VectorStream*>(b->state); }
  VectorStream() {
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      VectorStream* s = self(b);
      if (n > s->staging.size()) s->staging.resize(n);
      return s->staging.data();
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      VectorStream* s = self(b);
      s->data.insert(s->data.end(), s->staging.begin(), s->staging.begin() + n);
      return n;
    };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 4096; };
    bs.direction = 1;
    bs.state = this;
  }
  VectorStream(const VectorStream&) = delete;
  VectorStream& operator=(const VectorStream&) = delete;
};

// ---- VBV checker ----------------------------------------------------------------------------

struct VbvReport {
  bool parsed = false;
  double bit_rate = 0;        // bit/s from the sequence header (and extension)
  int64_t vbv_bits = 0;       // vbv_buffer_size x 16384
  double frame_rate = 0;
  bool variable = false;      // every vbv_delay was 0xFFFF
  int pictures = 0;
  int underflows = 0;
  int overflows = 0;
  int delay_mismatches = 0;   // vbv_delay inconsistent with the decoding times
  std::vector<int64_t> au_bits;  // per picture, headers and stuffing included
  std::vector<int> types;
  std::vector<uint32_t> delays;
  std::string first_error;
  bool clean() const { return parsed && pictures > 0 && underflows == 0 && overflows == 0 && delay_mismatches == 0; }
  // What went wrong, for a failed clean(): the first error and the counts.
  std::string problems() const {
    return first_error + " (underflows " + std::to_string(underflows) + ", overflows " + std::to_string(overflows) +
           ", vbv_delay mismatches " + std::to_string(delay_mismatches) + ")";
  }
};

inline double frame_rate_code_value(int code) {
  static const double r[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  return code >= 1 && code <= 8 ? r[code] : 0;
}

struct BitReader {
  const uint8_t* p;
  size_t size, bit = 0;
  uint32_t get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) {
      const size_t byte = bit >> 3;
      const uint32_t b = byte < size ? (p[byte] >> (7 - (bit & 7))) & 1 : 0;
      v = (v << 1) | b;
    }
    return v;
  }
};

// Reads the stream and simulates the buffer: constant rate from the first vbv_delay
// (checking every later vbv_delay against the decoding times), or, when every vbv_delay is
// 0xFFFF, the variable-rate model (filled at the rate of the header while not full, first
// decoding when full). Decoding times follow the display durations of the pictures.
inline VbvReport check_vbv(const std::vector<uint8_t>& es, double delay_tolerance_ticks = 3.0) {
  VbvReport r;
  struct Pic {
    size_t au_start, sc_end;
    int type, structure = 3, tff = 0, rff = 0;
    uint32_t delay;
  };
  std::vector<Pic> pics;
  int rate_value = 0, size_value = 0, rate_ext = 0, size_ext = 0, fr_code = 0, prog_seq = 1, low_delay = 0;
  bool mpeg2 = false;
  bool in_picture = false;
  size_t pending_au = SIZE_MAX;
  for (size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    BitReader br{es.data() + i + 4, es.size() - i - 4};
    if (code == 0xB3 || code == 0xB8) {
      if (pending_au == SIZE_MAX) pending_au = i;
      in_picture = false;
      if (code == 0xB3) {
        br.get(12), br.get(12), br.get(4);
        fr_code = static_cast<int>(br.get(4));
        rate_value = static_cast<int>(br.get(18));
        br.get(1);
        size_value = static_cast<int>(br.get(10));
        r.parsed = true;
      }
    } else if (code == 0x00) {
      Pic p{};
      p.au_start = pending_au == SIZE_MAX ? i : pending_au;
      pending_au = SIZE_MAX;
      p.sc_end = i + 4;
      br.get(10);
      p.type = static_cast<int>(br.get(3));
      p.delay = br.get(16);
      pics.push_back(p);
      in_picture = true;
    } else if (code == 0xB5) {
      const uint32_t id = br.get(4);
      if (id == 1) {
        mpeg2 = true;
        br.get(8);
        prog_seq = static_cast<int>(br.get(1));
        br.get(2), br.get(2), br.get(2);
        rate_ext = static_cast<int>(br.get(12));
        br.get(1);
        size_ext = static_cast<int>(br.get(8));
        low_delay = static_cast<int>(br.get(1));
      } else if (id == 8 && in_picture && !pics.empty()) {
        br.get(16), br.get(2);
        pics.back().structure = static_cast<int>(br.get(2));
        pics.back().tff = static_cast<int>(br.get(1));
        br.get(5);  // frame_pred_frame_dct, concealment vectors, q_scale_type, intra_vlc, alternate_scan
        pics.back().rff = static_cast<int>(br.get(1));
      }
    }
    i += 3;
  }
  if (!r.parsed || pics.empty()) return r;
  r.bit_rate = (static_cast<double>(rate_ext) * (1 << 18) + rate_value) * 400.0;
  r.vbv_bits = (static_cast<int64_t>(size_ext) << 10 | size_value) * 16384;
  r.frame_rate = frame_rate_code_value(fr_code);
  r.pictures = static_cast<int>(pics.size());
  r.variable = std::all_of(pics.begin(), pics.end(), [](const Pic& p) { return p.delay == 0xFFFF; });
  if (!mpeg2) prog_seq = 1;
  const double T = 1.0 / (r.frame_rate > 0 ? r.frame_rate : 25.0);
  auto duration = [&](const Pic& p) {
    if (p.structure != 3) return T / 2;
    if (!prog_seq) return p.rff ? 1.5 * T : T;
    return p.rff ? (p.tff ? 3 * T : 2 * T) : T;
  };
  std::vector<double> t(pics.size());
  double prev_anchor = -1;
  for (size_t n = 0; n < pics.size(); ++n) {
    const size_t next = n + 1 < pics.size() ? pics[n + 1].au_start : es.size();
    r.au_bits.push_back(8 * static_cast<int64_t>(next - pics[n].au_start));
    r.types.push_back(pics[n].type);
    r.delays.push_back(pics[n].delay);
    if (n == 0) continue;
    const Pic& p = pics[n - 1];
    double interval;
    if (low_delay || p.type == 3) {
      interval = duration(p);
    } else {
      interval = prev_anchor < 0 ? duration(p) : prev_anchor;
      prev_anchor = duration(p);
    }
    t[n] = t[n - 1] + interval;
  }
  const double R = r.bit_rate, V = static_cast<double>(r.vbv_bits);
  auto fail = [&](const std::string& what, size_t n) {
    if (r.first_error.empty()) r.first_error = what + " at picture " + std::to_string(n);
  };
  if (!r.variable) {
    const double t0 = pics[0].sc_end * 8.0 / R + pics[0].delay / 90000.0;
    for (size_t n = 0; n < pics.size(); ++n) {
      const double tn = t0 + t[n];
      const double expected = (tn - pics[n].sc_end * 8.0 / R) * 90000.0;
      if (std::fabs(expected - pics[n].delay) > delay_tolerance_ticks && !(pics[n].delay == 0xFFFF)) {
        ++r.delay_mismatches;
        fail("vbv_delay " + std::to_string(pics[n].delay) + " expected " + std::to_string(expected), n);
      }
      const double end = pics[n].au_start * 8.0 + r.au_bits[n];
      if (end / R > tn + 1e-9) {
        ++r.underflows;
        fail("underflow", n);
      }
      const double fullness = std::min(R * tn, es.size() * 8.0) - pics[n].au_start * 8.0;
      if (fullness > V + 8) {
        ++r.overflows;
        fail("overflow (" + std::to_string(fullness) + " > " + std::to_string(V) + ")", n);
      }
    }
  } else {
    const double total = es.size() * 8.0;
    double entered = std::min(total, V), removed = 0;
    const double t0 = entered / R;
    double now = t0;
    for (size_t n = 0; n < pics.size(); ++n) {
      const double tn = t0 + t[n];
      entered = std::min({total, entered + R * (tn - now), removed + V});
      now = tn;
      const double end = pics[n].au_start * 8.0 + r.au_bits[n];
      if (entered + 1e-6 < end) {
        ++r.underflows;
        fail("underflow", n);
      }
      removed = end;
      entered = std::max(entered, removed);
    }
  }
  return r;
}

// ---- rate-control harness -------------------------------------------------------------------

inline std::vector<std::string> g_inf, g_wrn, g_err;
inline std::string vfmt(const char* f, va_list a) {
  char line[1024];
  std::vsnprintf(line, sizeof line, f, a);
  return line;
}
inline void cap_inf(const char* f, ...) { va_list a; va_start(a, f); g_inf.push_back(vfmt(f, a)); va_end(a); }
inline void cap_wrn(const char* f, ...) { va_list a; va_start(a, f); g_wrn.push_back(vfmt(f, a)); va_end(a); }
inline void cap_err(const char* f, ...) { va_list a; va_start(a, f); g_err.push_back(vfmt(f, a)); va_end(a); }
inline bool has_message(const std::vector<std::string>& v, const std::string& prefix) {
  for (const auto& m : v)
    if (m.rfind(prefix, 0) == 0) return true;
  return false;
}

// Settings of a small MPEG-2 stream.
inline mpeg_v_settings small_settings(int32_t mode_cbr, double rate, int32_t n = 12, int32_t m = 3) {
  mpeg_v_settings s;
  std::memset(&s, 0, sizeof s);
  mpegOutVideoDefaults(&s, MPEG_TYPE_MPEG2, 1);
  s.horizontal_size = 176;
  s.vertical_size = 144;
  s.i_frame_distance = n;
  s.p_frame_distance = m;
  s.bit_rate_mode = mode_cbr ? 1 : 0;
  s.bit_rate = rate;
  s.avg_bit_rate = mode_cbr ? 0 : rate;
  s.max_bit_rate = mode_cbr ? rate : 2 * rate;
  s.vbv_buffer_size = 20;
  s.fixed_vbv_delay = mode_cbr ? 0 : 1;
  s.min_bit_rate = 0;
  s.progressive_sequence = 1;
  s.fieldpic = 0;
  return s;
}

// Rate control on its own: settings, derived parameters, a planning state, a source ring of
// frame records and an output writer, wired as the encoder wires them.
struct Harness {
  mpeg_v_settings settings;
  venc_video_params params{};
  std::unique_ptr<v_content> content = std::make_unique<v_content>();
  std::unique_ptr<encode_reordering_buffer> queue = std::make_unique<encode_reordering_buffer>();
  std::vector<std::unique_ptr<src_buffer>> frames;
  VectorStream out;
  venc_bitwriter writer{};
  venc_rate_control rc{};
  int32_t frame_number_offset = 0;
  int32_t balanced = -1;
  const uint32_t* forced = nullptr;

  explicit Harness(const mpeg_v_settings& s, int32_t start_offset = 0) : settings(s) {
    g_inf.clear(), g_wrn.clear(), g_err.clear();
    derive_video_params(&settings, &params);
    std::memset(content.get(), 0, sizeof(v_content));
    venc_bitwriter_bind(&writer, &out.bs);
    rc_attach(&rc, &settings, &params, &writer, queue.get(), content.get(), &frame_number_offset, &balanced,
              &forced, cap_err, cap_wrn, cap_inf);
    rc_init_sequence(&rc);
    rate_control_init(&rc, start_offset);
  }

  // Puts frame `number` into ring slot number % 128 and announces it to planning.
  src_buffer* add_frame(uint32_t number, uint32_t flags = 0, int32_t gop_word = 0) {
    auto b = std::make_unique<src_buffer>();
    b->display_number = number;
    b->flags = flags;
    b->scene_type_request = gop_word;
    queue->ring[number % VENC_PICTURE_RING] = b.get();
    frames.push_back(std::move(b));
    rc_plan_add_frame(&rc, number % VENC_PICTURE_RING);
    return frames.back().get();
  }
};

// Result of a simulated stream.
struct SimResult {
  std::vector<uint8_t> es;
  std::vector<int> coded_types;    // in coding order
  std::vector<int> coded_frames;   // display numbers in coding order
  double bits_per_second = 0;      // stream bits x frame rate / pictures
};

// Picture coder model. Each picture type has motion-search sums per macroblock (activity,
// intra, one-directional and bidirectional cost); the coder spends on a macroblock the bits
// for which the encoder's own quantiser law gives its quantiser at the picture's true
// complexity, times `mismatch` (the law is not exact for real content).
struct CoderModel {
  double intra = 40000, uni = 20000, bidir = 12000;
  double mismatch = 1.0;
  int busy_from = -1, busy_to = -1;  // a harder stretch of frames
  double busy_factor = 1;
  bool recode = true;  // the coder's re-coding when a picture would not fit
  double scale(int frame) const { return frame >= busy_from && frame < busy_to ? busy_factor : 1.0; }
};

// Bits per macroblock b with rc_quant_model(b, X) = q.
inline double inverse_law(double q, double X, int32_t mbs) {
  double lo = 8, hi = 1e7;
  if (rc_quant_model(hi, X, 1e300, mbs) >= q) return hi;
  if (rc_quant_model(lo, X, 1e300, mbs) <= q) return lo;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (rc_quant_model(mid, X, 1e300, mbs) > q) lo = mid;
    else hi = mid;
  }
  return 0.5 * (lo + hi);
}

inline void write_sequence_header(venc_bitwriter* w, const mpeg_v_settings& s, const venc_video_params& p) {
  venc_putbits(w, 0x1B3, 32);
  venc_putbits(w, static_cast<uint32_t>(s.horizontal_size), 12);
  venc_putbits(w, static_cast<uint32_t>(s.vertical_size), 12);
  venc_putbits(w, 1, 4);
  venc_putbits(w, static_cast<uint32_t>(s.frame_rate_code), 4);
  const double rate = s.bit_rate_mode == 1 ? s.bit_rate : s.max_bit_rate;
  venc_putbits(w, static_cast<uint32_t>(std::ceil(rate / 400.0)) & 0x3FFFF, 18);
  venc_putbits(w, 1, 1);
  venc_putbits(w, static_cast<uint32_t>(p.vbv_buffer_size) & 0x3FF, 10);
  venc_putbits(w, 0, 3);  // constrained, no matrices
  venc_putbits(w, 0x1B8, 32);
  venc_putbits(w, 0, 25);
  venc_putbits(w, 0, 2);
  venc_align(w);
}

// Runs `frames` source frames through planning, targets, quantisers and the buffer model,
// with a picture coder that writes a picture header (carrying vbv_delay) and filler bytes
// of the size the model gives for the macroblock quantisers.
inline SimResult simulate(Harness& h, int frames, const CoderModel& model) {
  SimResult res;
  venc_rate_control& rc = h.rc;
  std::vector<int> ring_frames;
  int last_anchor = -1;  // display number of the last coded anchor
  auto code = [&](int frame, int type) {
    rc.picture.type = type;
    rc.picture.display_number = frame;
    rc.picture.structure = 3;
    const double k = model.scale(frame);
    const double a1 = model.intra * k, a2 = type >= 2 ? model.uni * k : 0, a3 = type == 3 ? model.bidir * k : 0;
    const double a0 = a1;
    const int64_t m = rc.mbs;
    rc.picture.sums[0] = static_cast<int64_t>(a0) * 256 * m;
    rc.picture.sums[1] = static_cast<int64_t>(a1) * m;
    rc.picture.sums[2] = static_cast<int64_t>(a2) * m;
    rc.picture.sums[3] = static_cast<int64_t>(a3) * m;
    if (type == 1) write_sequence_header(&h.writer, h.settings, h.params);
    compute_vbv_delay(&rc);
    vbv_picture_limit(&rc);
    rc_analyse_picture(&rc, frame, 0, a0, a1, a2, a3, type);
    rc_set_picture_target(&rc, frame, -1);
    // Picture header.
    venc_putbits(&h.writer, 0x100, 32);
    venc_putbits(&h.writer, static_cast<uint32_t>(frame) & 0x3FF, 10);
    venc_putbits(&h.writer, static_cast<uint32_t>(type), 3);
    venc_putbits(&h.writer, vbv_delay_field(&rc), 16);
    venc_align(&h.writer);
    rc_begin_picture(&rc);
    const rc_model& md = rc.model;
    const double s0 = a1, s1 = type >= 2 ? a2 : 0, s2 = type == 3 ? a3 : 0;
    const double X = model.mismatch * std::sqrt(md.c0[type] * s0 + md.c1[type] * s1 + md.c2[type] * s2 + 1);
    std::vector<int32_t> quant(static_cast<size_t>(rc.mbs));
    const uint8_t mb_type = static_cast<uint8_t>(type == 1 ? 1 : type == 2 ? 8 : 12);
    // Every macroblock of average activity (the activities carry 8 fraction bits).
    const uint32_t act = static_cast<uint32_t>(std::min(a0 * 256.0, 4e9));
    for (int j = 0; j < rc.mbs; ++j)
      quant[static_cast<size_t>(j)] = rc_macroblock_quant_threaded(&rc, j, rc_mb_activity{mb_type, act, act, act, act});
    // The picture coder's own guard: while the picture would not fit the buffer, it is
    // coded again with coarser quantisers (linear scale, steps of 4, 2 for intra).
    double bits = 0;
    for (;;) {
      bits = 0;
      for (int32_t q : quant) bits += 10 + inverse_law(q, X, rc.mbs);
      if (!model.recode || rc.vbv.B >= bits * 16 / 15) break;
      bool raised = false;
      for (int32_t& q : quant)
        if (q < 62) q = std::min(62, q + (mb_type == 1 ? 2 : 4)), raised = true;
      if (!raised) break;
    }
    venc_put_fill_bytes(&h.writer, static_cast<uint32_t>(bits / 8), 0xFF);
    vbv_end_of_picture(&rc);
    rc_update_picture_size_stats(&rc);
    rc_end_of_picture(&rc);
    rc_picture_done_slot(&rc, frame);
    res.coded_types.push_back(type);
    res.coded_frames.push_back(frame);
  };
  for (int f = 0; f <= frames; ++f) {
    const bool flush = f == frames;
    if (!flush) h.add_frame(static_cast<uint32_t>(f));
    const int newest = flush ? frames - 1 : f;
    for (;;) {
      const int n = newest - last_anchor;
      if (n <= 0) break;
      rc_plan_choice choice{};
      const int32_t r = rc_plan_decide(&rc, &choice, n, flush ? 1 : 0);
      if (r < 0) break;
      const int anchor = newest - r;
      rc.nb_last = anchor - last_anchor - 1;
      code(anchor, choice.picture_type);
      for (int b = last_anchor + 1; b < anchor; ++b) code(b, 3);
      rc_plan_release(&rc, choice.planning_index);
      last_anchor = anchor;
      if (r == 0) break;
    }
  }
  h.writer.flush(&h.writer);
  h.writer.close(&h.writer);
  res.es = h.out.data;
  const double pictures = static_cast<double>(res.coded_types.size());
  res.bits_per_second = pictures > 0 ? res.es.size() * 8.0 * h.rc.frame_rate / pictures : 0;
  return res;
}

}  // namespace rate_test
