#include "marking.h"

namespace zandu::avcdec {

namespace {

int64_t frame_num_wrap(const avcdec_marked_picture& p, const avcdec_current_marking& cur) {
  return p.frame_num > cur.frame_num ? p.frame_num - cur.max_frame_num : p.frame_num;
}

// Short-term bits of each parity (reference and not long-term).
uint32_t short_bits(const avcdec_marked_picture& p) {
  return (p.marking & 1 && !(p.marking & 4) ? 1 : 0) | (p.marking & 2 && !(p.marking & 8) ? 2 : 0);
}
uint32_t long_bits(const avcdec_marked_picture& p) { return (p.marking & 12) >> 2 & (p.marking & 3); }

// The parity bits (1 top, 2 bottom) of `p` whose doubled picture number is `num`.
uint32_t match_pic_num(const avcdec_marked_picture& p, const avcdec_current_marking& cur, int64_t num,
                       uint32_t bits, int64_t base) {
  if (cur.structure == 0) return (bits == 3 && 2 * base == num) ? 3 : 0;
  uint32_t m = 0;
  for (int parity = 1; parity <= 2; ++parity) {
    if (!(bits & parity)) continue;
    if (2 * base + (parity == cur.structure ? 1 : 0) == num) m |= uint32_t(parity);
  }
  return m;
}

void unmark_long_idx(std::vector<avcdec_marked_picture>& dpb, int64_t idx, int keep_index) {
  for (auto& p : dpb)
    if ((p.marking & 12) && p.long_term_frame_idx == idx && p.index != keep_index) p.marking &= ~15u;
}

}  // namespace

bool avcdec_mark_references(std::vector<avcdec_marked_picture>& dpb, const avcdec_slice_header& sh,
                            avcdec_current_marking& cur) {
  bool ok = true;
  if (sh.idr_pic_flag) {
    for (auto& p : dpb) p.marking &= ~15u;
    cur.long_term = sh.long_term_reference_flag != 0;
    cur.long_term_frame_idx = cur.long_term ? 0 : -1;
    cur.max_long_term_frame_idx = cur.long_term ? 0 : -1;
    return true;
  }
  if (sh.adaptive_ref_pic_marking_mode_flag) {
    for (int i = 0; i < sh.mmco_count; ++i) {
      const avcdec_mmco& m = sh.mmco[i];
      switch (m.operation) {
        case 1: case 3: {
          bool found = false;
          for (auto& p : dpb) {
            const uint32_t bits = match_pic_num(p, cur, m.value1, short_bits(p), frame_num_wrap(p, cur));
            if (!bits) continue;
            found = true;
            if (m.operation == 1) {
              p.marking &= ~bits;
            } else {
              // Another frame holding this index loses it; the field pair keeps its index.
              for (auto& q : dpb)
                if (&q != &p && (q.marking & 12) && q.long_term_frame_idx == m.value2) q.marking &= ~15u;
              // The other field, long-term under another index, is no longer a reference.
              const uint32_t other = 3u & ~bits;
              if ((p.marking & 12) && p.long_term_frame_idx != m.value2) p.marking &= ~(other | other << 2);
              p.long_term_frame_idx = m.value2;
              p.marking |= bits << 2;
            }
          }
          ok &= found;
          break;
        }
        case 2: {
          bool found = false;
          for (auto& p : dpb) {
            // Frames number long-term pictures by their index; fields double it (+1 same parity).
            const int64_t num = cur.structure == 0 ? 2 * int64_t(m.value1) : m.value1;
            const uint32_t bits = match_pic_num(p, cur, num, long_bits(p), p.long_term_frame_idx);
            if (!bits) continue;
            found = true;
            p.marking &= ~(bits | bits << 2);
          }
          ok &= found;
          break;
        }
        case 4:
          cur.max_long_term_frame_idx = m.value2 - 1;
          for (auto& p : dpb)
            if ((p.marking & 12) && p.long_term_frame_idx > cur.max_long_term_frame_idx) p.marking &= ~15u;
          break;
        case 5:
          for (auto& p : dpb) p.marking &= ~15u;
          cur.max_long_term_frame_idx = -1;
          cur.mmco5 = true;
          break;
        case 6:
          // The first field of the current frame keeps the index it already holds.
          unmark_long_idx(dpb, m.value2, -2);
          cur.long_term = true;
          cur.long_term_frame_idx = m.value2;
          break;
        default:
          break;
      }
    }
    return ok;
  }
  // Sliding window; the second field of a stored reference frame does not move it.
  if (cur.second_field) return true;
  int short_frames = 0, long_frames = 0;
  for (const auto& p : dpb) {
    if (short_bits(p)) ++short_frames;
    else if (p.marking & 12) ++long_frames;
  }
  if (short_frames > 0 && short_frames >= cur.max_num_ref_frames - long_frames) {
    avcdec_marked_picture* oldest = nullptr;
    for (auto& p : dpb)
      if (short_bits(p) && (!oldest || frame_num_wrap(p, cur) < frame_num_wrap(*oldest, cur))) oldest = &p;
    if (oldest) oldest->marking &= ~short_bits(*oldest);
  }
  return true;
}

}  // namespace zandu::avcdec
