// Frame-type planning queue.
#include "gop_planning.h"

#include <cstring>

#include "rate_control.h"
#include "status.h"

namespace {

// Ends the forced-frame list, which is a run of pairs: frame number, then a word of option bits.
constexpr uint32_t kListEnd = 0xFFFFFFFFu;

int32_t history_span(const v_content* c) {
  // A lookup never walks further back than the queue holds.
  const int32_t h = c->history_depth;
  // The upper limit keeps plan_lookup, which visits span + 1 entries, from going once round the
  // ring and meeting its starting entry again.
  return h < 0 ? 0 : h > VENC_PLAN_ENTRIES - 2 ? VENC_PLAN_ENTRIES - 2 : h;
}

// Capped at half the ring because plan_fill_predictions writes 2 x window entries from the head; a
// larger window would wrap and write entries twice.
int32_t window_span(const v_content* c) {
  const int32_t w = c->window_length;
  return w < 1 ? 1 : w > VENC_PLAN_ENTRIES / 2 ? VENC_PLAN_ENTRIES / 2 : w;
}

// Average rounded to nearest, halves up: a sum of 7 over 2 gives 4. The count must not be 0, so
// callers test it first and fall back to defaults.
uint32_t avg_u32(uint64_t sum, uint32_t count) { return static_cast<uint32_t>((sum + count / 2) / count); }

// First pair of the forced-frame list with a frame number at or after `frame`; null when
// there is no list or none is left.
const uint32_t* next_forced(const venc_rate_control* rc, int32_t frame) {
  // Both pointer levels may be null. The scan restarts at the first pair on each call and stops at
  // the first match, so the pairs must be in ascending frame order for that match to be the
  // nearest.
  const uint32_t* p = rc->forced_frames != nullptr ? *rc->forced_frames : nullptr;
  if (p == nullptr) return nullptr;
  while (p[0] != kListEnd && static_cast<int64_t>(p[0]) < frame) p += 2;
  return p[0] == kListEnd ? nullptr : p;
}

// Distance to the next forced frame at or after `frame`, -1 when none.
int32_t forced_distance(const venc_rate_control* rc, int32_t frame) {
  const uint32_t* p = next_forced(rc, frame);
  return p == nullptr ? -1 : static_cast<int32_t>(static_cast<int64_t>(p[0]) - frame);
}

// Anchors per GOP, rounded up: N = 15, M = 3 gives 5 and N = 16 gives 6. The result is at least 1,
// which plan_reset needs for its modulo.
int32_t anchors_per_gop(const venc_rate_control* rc) {
  const int32_t m = rc->gop_m > 0 ? rc->gop_m : 1;
  const int32_t a = (rc->gop_n + m - 1) / m;
  return a > 0 ? a : 1;
}

// Gives an entry from before the start default statistics in place of measured ones. Its type and
// its s values stay 0 from the memset.
void seed_history(plan_entry* e, int32_t frame) {
  std::memset(e, 0, sizeof *e);
  e->frame = frame;
  e->state = 0x3000030;
  e->activity = kPlanDefaultActivity;
  std::memcpy(e->p_stats, kPlanDefaultP, sizeof e->p_stats);
  std::memcpy(e->b_stats, kPlanDefaultB, sizeof e->b_stats);
}

// Anchor type and GOP bookkeeping for anchor entry `a` (step 6 of the anchor decision).
void place_anchor(venc_rate_control* rc, int32_t a, int32_t n) {
  v_content* c = rc->content;
  plan_entry& A = c->entries[a];
  const uint32_t ff = rc->settings->feature_flags;
  // plan_decide_anchor has already used the old value for this anchor. From here on the switch for
  // later GOPs replaces the first-GOP rule set by plan_reset.
  if (c->anchor_position == 0) c->no_leading_b = (ff & MPEG_V_FEATURE_CLOSE_LATER_GOPS) ? 1 : 0;
  const bool copied = (A.source_flags & SRC_CODED_FRAME) != 0;
  int32_t type;
  if (copied) {
    type = static_cast<int32_t>(A.copy_words[1] & 7);
    if (type == VENC_PICTURE_I) {
      c->anchor_position = 0;
      // A countdown of 0 makes plan_assign_gop_pattern report a closed GOP; otherwise it is raised
      // to at least 1, so that leading B pictures make the GOP open.
      if (A.copy_words[1] & 0x10) c->closed_countdown = 0;
      else if (c->closed_countdown < 1) c->closed_countdown = 1;
    }
  } else {
    type = c->anchor_position == 0 ? 1 : 2;
  }
  A.type = type;
  if (type == VENC_PICTURE_I) {
    int32_t count = 0;
    for (int32_t j = plan_prev(a); count < n - 1 && count < VENC_PLAN_ENTRIES - 1; j = plan_prev(j)) {
      if (c->entries[j].type != VENC_PICTURE_B || (c->entries[j].state & PLAN_CODED)) break;
      ++count;
    }
    vobu_verifier_add_gop(&c->vobu, A.frame - count - c->gop_start);
    c->gop_start = A.frame - count;
    const int32_t closed = plan_assign_gop_pattern(rc, count);
    c->current_gop_closed = copied ? ((A.copy_words[1] & 0x10) ? 1 : 0) : closed;
    c->first_gop = 0;
  }
}

}  // namespace

int32_t plan_lookup(const v_content* c, int32_t frame) {
  const int32_t span = history_span(c);
  for (int32_t i = 0; i <= span; ++i) {
    const int32_t idx = plan_prev(c->head, i);
    // A cleared entry has frame number 0, so without the in-use test a search for frame 0 could
    // stop at an empty one.
    if (c->entries[idx].frame == frame && (c->entries[idx].state & PLAN_IN_USE)) return idx;
  }
  // A frame that is not found, one ahead of the head included, yields the head entry; the caller
  // gets no sign of the miss.
  return c->head;
}

// Empties the queue and starts planning at offset a inside a GOP, 0 being the start of a stream.
// Frame 0 then has position a in its GOP, which is why gop_start becomes -a.
void plan_reset(venc_rate_control* rc, int32_t a) {
  v_content* c = rc->content;
  const uint32_t ff = rc->settings->feature_flags;
  std::memset(c->entries, 0, sizeof c->entries);
  vobu_verifier_init(&c->vobu, rc->frame_rate, (ff & MPEG_V_FEATURE_VOBU_VERIFY_MODE4) ? 4 : rc->settings->mpeg_type);
  vobu_verifier_reset(&c->vobu);
  c->head = 0;
  c->history_depth = 16;
  c->window_length = 16;
  c->last_anchor_scene = 0;
  if (a == 0) {
    c->current_gop_closed = 1;
    c->no_leading_b = (ff & MPEG_V_FEATURE_OPEN_FIRST_GOP) ? 0 : 1;
  } else {
    c->current_gop_closed = c->no_leading_b = (ff & MPEG_V_FEATURE_CLOSE_LATER_GOPS) ? 1 : 0;
  }
  c->gop_start = -a;
  // A start in the middle of a GOP continues a stream whose first I picture is placed: the
  // reference before the new frames is in the ring, so the first GOP's rule of placing the
  // I picture at M buffered frames would place it one frame early.
  c->first_gop = a == 0 ? 1 : 0;
  c->closed_countdown = 0;
  const int32_t m = rc->gop_m > 0 ? rc->gop_m : 1;
  const int32_t anchors = anchors_per_gop(rc);
  // Anchors of the GOP already passed at offset a. With N = 15, M = 3 and a = 6 there are 5
  // anchors and (15 - 6) / 3 = 3 are left, so the position is 2; a = 0 gives 0.
  int32_t pos = rc_trunc_i32(anchors - static_cast<double>(rc->gop_n - a) / m);
  // A start offset beyond one GOP would leave the position outside 0..anchors-1, where the
  // wrap of the anchor count never catches it.
  pos %= anchors;
  // The remainder takes the sign of the dividend in C++, so a negative position is still moved up
  // into range.
  if (pos < 0) pos += anchors;
  c->anchor_position = pos;
  // plan_add_frame advances the head before it fills an entry, so the seeded entries end up
  // directly behind the first new frame.
  c->head = VENC_PLAN_MASK;
  // The 16 seeds match the history depth set above and are numbered backwards from the frame
  // before gop_start.
  for (int32_t k = 0; k < 16; ++k) seed_history(&c->entries[plan_prev(c->head, k)], -a - 1 - k);
}

void plan_add_frame(venc_rate_control* rc, uint32_t ring_index) {
  v_content* c = rc->content;
  const encode_reordering_buffer* q = rc->queue;
  const src_buffer* frame = q->ring[ring_index % VENC_PICTURE_RING];
  c->head = plan_next(c->head);
  if (frame == nullptr) return;
  const int32_t f = static_cast<int32_t>(frame->display_number);
  // The caller's flags word, with bit 2 telling a coded frame to copy. That bit is the
  // frame's state, not the flags word: there bit 2 belongs to the skip allowance.
  const uint32_t coded = frame->state.load(std::memory_order_relaxed) & SRC_CODED_FRAME;
  c->entries[c->head].source_flags = (frame->flags & ~static_cast<uint32_t>(SRC_CODED_FRAME)) | coded;

  // The window ahead of the new frame describes the frames that follow it.
  const int32_t ahead = window_span(c) + (rc->gop_m > 0 ? rc->gop_m : 1);
  for (int32_t j = 0; j < ahead; ++j) {
    const int32_t idx = plan_next(c->head, j);
    plan_entry& e = c->entries[idx];
    // Usually an earlier call has already created this entry as part of its look-ahead, so its
    // number must agree with the new frame's. If it does not, the numbering of the new frame wins.
    if (!(e.state & PLAN_IN_USE)) {
      e.frame = f + j;
      e.state = PLAN_IN_USE;
    } else if (e.frame != f + j) {
      rc->inf("SANITY: Planning queue err, idx=%d, frame =%d (%d)", idx, e.frame, f + j);
      e.frame = f + j;
    }
  }

  // GOP, scene and list words, then the copy words, of the new frame. Only frames already
  // released to coding are read: the block-mean analyser finishes a frame's results only as
  // the frame is released, and the frames still waiting in the look-ahead (their ring slots
  // and results) are written by the caller's thread while the source-queue thread plans.
  // Every released frame passes through here as the head, so each entry gets its words once
  // they are final.
  plan_entry& E = c->entries[c->head];
  if ((E.state & PLAN_IN_USE) && static_cast<int32_t>(frame->display_number) == E.frame) {
    // A bit already set in this field blocks the copy, so words taken before are not overwritten.
    // The copy words below have a field of their own.
    if (!(E.state & 0xF000)) {
      E.gop_word = static_cast<uint32_t>(frame->scene_type_request);
      E.scene_word = static_cast<uint32_t>(frame->scene_flags);
      E.list_word = static_cast<uint32_t>(frame->scene_value);
      E.state |= PLAN_GOP_WORDS_TAKEN;
    }
    if (!(E.state & 0xF0000)) {
      E.copy_words[0] = frame->bytes_from_picture;
      E.copy_words[1] = frame->picture_info;
      E.copy_words[2] = frame->coded_word4;
      E.state |= PLAN_COPY_WORDS_TAKEN;
    }
  }

  // The caller's forced frames.
  const uint32_t* p = rc->forced_frames != nullptr ? *rc->forced_frames : nullptr;
  // Has to come after the frame's own words are copied, because that copy replaces what an earlier
  // call marked on this entry while it was still ahead. The walk starts at the head, so the forced
  // words are put back.
  if (p != nullptr) {
    for (int32_t idx = c->head, steps = 0; steps < VENC_PLAN_ENTRIES; idx = plan_next(idx), ++steps) {
      plan_entry& e = c->entries[idx];
      if (!(e.state & PLAN_IN_USE)) break;
      while (p[0] != kListEnd && static_cast<int64_t>(p[0]) < e.frame) p += 2;
      if (p[0] == kListEnd) break;
      if (static_cast<int64_t>(p[0]) == e.frame) {
        if (e.frame != 0) {
          // Word 3 makes plan_decide_anchor start a GOP here without testing the length of the
          // current one.
          e.gop_word = 3;
          e.list_word = p[1];
        } else {
          e.list_word = p[1];
          // For frame 0 the offset is simply the number in bits 8 and up. plan_decide_anchor does
          // the same for later frames but subtracts the frame number.
          if ((p[1] & 4) && rc->frame_number_offset != nullptr)
            *rc->frame_number_offset = static_cast<int32_t>(p[1] >> 8);
        }
      }
    }
  }
  plan_fill_predictions(c);
}

// Predicts the statistics of frames not yet measured from the average of measured or coded
// neighbours. Activity is averaged over every entry taken, the P and B values over entries of
// their own type, and a type without samples keeps its defaults.
void plan_fill_predictions(v_content* c) {
  uint64_t act_sum = 0, p_sum[6] = {}, b_sum[4] = {};
  uint32_t act_n = 0, p_n = 0, b_n = 0;
  auto take = [&](const plan_entry& e) {
    act_sum += e.activity;
    ++act_n;
    if (e.type == VENC_PICTURE_P) {
      for (int i = 0; i < 6; ++i) p_sum[i] += e.p_stats[i];
      ++p_n;
    } else if (e.type == VENC_PICTURE_B) {
      for (int i = 0; i < 4; ++i) b_sum[i] += e.b_stats[i];
      ++b_n;
    }
  };
  const int32_t depth = history_span(c);
  const int32_t window = window_span(c);
  int32_t first = -1;
  for (int32_t j = 0; j < window; ++j) {
    const int32_t idx = plan_next(c->head, j);
    if (c->entries[idx].state & (PLAN_MEASURED | PLAN_CODED)) {
      first = idx;
      break;
    }
  }
  int32_t taken = 0;
  bool walk = true;
  if (first >= 0) {
    take(c->entries[first]);
    ++taken;
    walk = !(c->entries[first].scene_word & 1);  // no averaging across a scene change
  }
  if (walk) {
    for (int32_t k = 0; k < VENC_PLAN_ENTRIES - 1 && taken < depth; ++k) {
      const int32_t idx = plan_prev(c->head, k);
      if (idx == first) continue;
      const plan_entry& e = c->entries[idx];
      if (!(e.state & (PLAN_MEASURED | PLAN_CODED))) continue;
      take(e);
      ++taken;
      // The entry at the scene change still counts, since it belongs to the newer scene; the walk
      // ends before the older one.
      if (e.scene_word & 1) break;
    }
  }
  const uint32_t activity = act_n ? avg_u32(act_sum, act_n) : kPlanDefaultActivity;
  uint32_t p[6], b[4];
  for (int i = 0; i < 6; ++i) p[i] = p_n ? avg_u32(p_sum[i], p_n) : kPlanDefaultP[i];
  for (int i = 0; i < 4; ++i) b[i] = b_n ? avg_u32(b_sum[i], b_n) : kPlanDefaultB[i];
  for (int32_t j = 0; j < 2 * window; ++j) {
    plan_entry& e = c->entries[plan_next(c->head, j)];
    // Entries with fixed statistics keep them. The others are predicted afresh on each call, so
    // their values follow the latest measurements.
    if (!(e.state & PLAN_IN_USE) || (e.state & PLAN_STATS_FIXED)) continue;
    e.activity = activity;
    std::memcpy(e.p_stats, p, sizeof p);
    std::memcpy(e.b_stats, b, sizeof b);
    e.state = (e.state & ~0xF0u) | PLAN_STATS_PRESENT;
  }
}

// Averages around entry i, in order of preference: i itself if asked for, the nearest coded entry
// within the window after it, then coded entries going back, until the history depth is filled.
void plan_history_stats(const v_content* c, int32_t i, int32_t include_first, plan_history* out) {
  const int32_t depth = history_span(c);
  const int32_t window = window_span(c);
  int32_t gathered[VENC_PLAN_ENTRIES];
  int32_t n = 0;
  if (include_first && n < depth) gathered[n++] = i;
  for (int32_t j = 1; j <= window && n < depth; ++j) {
    const int32_t idx = plan_next(i, j);
    if (c->entries[idx].state & PLAN_CODED) {
      gathered[n++] = idx;
      break;
    }
  }
  for (int32_t k = 1; k < VENC_PLAN_ENTRIES && n < depth; ++k) {
    const int32_t idx = plan_prev(i, k);
    if (c->entries[idx].state & PLAN_CODED) gathered[n++] = idx;
  }

  uint64_t act = 0, i_s0 = 0, p_s[2] = {}, b_s[3] = {}, p_w[6] = {}, b_w[4] = {};
  int32_t count[4] = {};
  for (int32_t g = 0; g < n; ++g) {
    const plan_entry& e = c->entries[gathered[g]];
    // An entry that was gathered but not measured has used up a place of the depth and adds
    // nothing. It does not end the loop either, even if it carries a scene change.
    if (!(e.state & PLAN_MEASURED)) continue;
    ++count[0];
    act += e.activity;
    if (e.type == VENC_PICTURE_I) {
      ++count[1];
      i_s0 += rc_trunc_u32(e.s[0]);
    } else if (e.type == VENC_PICTURE_P) {
      ++count[2];
      for (int k = 0; k < 6; ++k) p_w[k] += e.p_stats[k];
      for (int k = 0; k < 2; ++k) p_s[k] += rc_trunc_u32(e.s[k]);
    } else if (e.type == VENC_PICTURE_B) {
      ++count[3];
      for (int k = 0; k < 4; ++k) b_w[k] += e.b_stats[k];
      for (int k = 0; k < 3; ++k) b_s[k] += rc_trunc_u32(e.s[k]);
    }
    if (e.scene_word & 1) break;
  }
  for (int k = 0; k < 4; ++k) out->count[k] = count[k];
  const bool any = count[0] > 0;
  const uint32_t A = any ? avg_u32(act, static_cast<uint32_t>(count[0])) : kPlanDefaultActivity;
  out->activity = A;
  out->i_s0 = count[1] ? avg_u32(i_s0, static_cast<uint32_t>(count[1])) : static_cast<double>(A);
  if (count[2]) {
    for (int k = 0; k < 6; ++k) out->p_stats[k] = avg_u32(p_w[k], static_cast<uint32_t>(count[2]));
    for (int k = 0; k < 2; ++k) out->p_s[k] = avg_u32(p_s[k], static_cast<uint32_t>(count[2]));
  } else if (any) {
    // No P picture was measured, so its values are derived from the activity: A = 1000 gives 100,
    // 400 and 8, twice over. The B fallback below gives 50, 100, 200 and 12.
    const uint32_t v[6] = {A / 10, rc_trunc_u32(0.4 * A), 8, A / 10, rc_trunc_u32(0.4 * A), 8};
    std::memcpy(out->p_stats, v, sizeof v);
    out->p_s[0] = A / 10.0;
    out->p_s[1] = 0.4 * A;
  } else {
    std::memcpy(out->p_stats, kPlanDefaultP, sizeof out->p_stats);
    out->p_s[0] = 900;
    out->p_s[1] = 13456;
  }
  if (count[3]) {
    for (int k = 0; k < 4; ++k) out->b_stats[k] = avg_u32(b_w[k], static_cast<uint32_t>(count[3]));
    for (int k = 0; k < 3; ++k) out->b_s[k] = avg_u32(b_s[k], static_cast<uint32_t>(count[3]));
  } else if (any) {
    const uint32_t v[4] = {A / 20, A / 10, A / 5, 12};
    std::memcpy(out->b_stats, v, sizeof v);
    out->b_s[0] = A / 20.0;
    out->b_s[1] = A / 10.0;
    out->b_s[2] = A / 5.0;
  } else {
    std::memcpy(out->b_stats, kPlanDefaultB, sizeof out->b_stats);
    out->b_s[0] = 256;
    out->b_s[1] = 900;
    out->b_s[2] = 5476;
  }
}

// Writes the picture types of the GOP at gop_start, which has nb leading B pictures, and returns 1
// if that GOP is closed.
int32_t plan_assign_gop_pattern(venc_rate_control* rc, int32_t nb) {
  v_content* c = rc->content;
  const int32_t n = rc->gop_n > 0 ? rc->gop_n : 1;
  const int32_t m = rc->gop_m > 0 ? rc->gop_m : 1;
  // Uses the window length of the previous GOP, so it must be set before the next line replaces
  // that length.
  c->history_depth = nb + c->window_length;
  c->window_length = n - m + 1 + nb;
  if (c->window_length < 1) c->window_length = 1;
  const int32_t g = plan_lookup(c, c->gop_start);
  const int32_t window = c->window_length < VENC_PLAN_ENTRIES ? c->window_length : VENC_PLAN_ENTRIES;
  int32_t countdown = nb + 1;
  bool first_anchor = true;
  for (int32_t j = 0; j < window; ++j) {
    plan_entry& e = c->entries[plan_next(g, j)];
    if (--countdown == 0 || (j == window - 1 && m != n)) {
      e.type = first_anchor ? 1 : 2;
      first_anchor = false;
      countdown = m;
    } else {
      e.type = VENC_PICTURE_B;
    }
  }
  first_anchor = true;
  for (int32_t j = window; j < VENC_PLAN_ENTRIES; ++j) {
    plan_entry& e = c->entries[plan_next(g, j)];
    if ((j - window + 1) % m == 0) {
      e.type = first_anchor ? 1 : 2;
      first_anchor = false;
    } else {
      e.type = VENC_PICTURE_B;
    }
  }
  return (c->closed_countdown == 0 || nb == 0) ? 1 : 0;
}

// Decides whether the newest frame becomes an anchor, with n frames buffered. Returns -1 to wait,
// the head then being a B picture; 0 when the head is the anchor; 1 when the entry before it is.
int32_t plan_decide_anchor(venc_rate_control* rc, rc_plan_choice* out, int32_t n, int32_t flush) {
  v_content* c = rc->content;
  const int32_t N = rc->gop_n > 0 ? rc->gop_n : 1;
  const int32_t M = rc->gop_m > 0 ? rc->gop_m : 1;
  const int32_t head = c->head;
  plan_entry& E = c->entries[head];
  const int32_t before = plan_prev(head);
  int32_t anchor = head;
  int32_t result = 0;

  auto wait = [&]() {
    E.type = VENC_PICTURE_B;
    out->picture_type = VENC_PICTURE_B;
    out->planning_index = head;
    return -1;
  };

  if (E.source_flags & SRC_CODED_FRAME) {
    const uint32_t t = E.copy_words[1] & 7;
    result = (t == 1 || t == 2) ? 0 : -1;
    if (((E.copy_words[1] >> 8) & 0x3FF) == 0) {
      vobu_verifier_add_gop(&c->vobu, E.frame - c->gop_start);
      c->gop_start = E.frame;
      c->anchor_position = 0;
    }
    if (result < 0) return wait();
  } else {
    bool decided = false;
    const uint32_t* pair = next_forced(rc, E.frame);
    const int32_t dist = pair != nullptr ? static_cast<int32_t>(static_cast<int64_t>(pair[0]) - E.frame) : -1;
    const bool balance = pair != nullptr && (pair[1] & 0x10);
    const int32_t span = E.frame + dist - c->gop_start;
    int32_t* balanced = rc->balanced_gop_length;
    if (balance && balanced != nullptr) {
      // GOPs of the span; a span that does not lie ahead of the GOP start sets no length.
      const int32_t parts = span / N + 1;
      // Spreads the frames up to the forced one evenly when the last GOP would be too short; -1
      // means no length is set yet. With N = 15, a minimum of 5 and a span of 32 the rest is 2, so
      // 3 parts give 11 and the GOPs become 11, 11 and 10.
      if (span % N < rc->min_gop_length && *balanced == -1 && parts > 0)
        *balanced = rc_trunc_i32(static_cast<double>(span) / parts + 0.5);
      if (span > N && *balanced == E.frame - c->gop_start) {
        const int32_t t = c->entries[before].type;
        if (t == 1 || t == 2) {
          c->anchor_position = 0;
        } else {
          // The head is to open a new GOP, but the B picture before it still needs a later
          // reference in the old one. That entry is made the anchor instead, and n drops by one
          // because the head is no longer counted.
          anchor = before;
          --n;
          result = 1;
          decided = true;
        }
      }
    }
    if (!decided) {
      // The forced frame is reached, so the balanced length is cleared and the next span can set
      // its own.
      if (E.gop_word == 3 && balanced != nullptr) *balanced = -1;
      bool start = E.gop_word >= 3;
      if (E.gop_word == 2) {
        const int32_t len = E.frame - c->gop_start;
        // A request of 2 is conditional: the verifier must accept the length so far, the current
        // GOP must have its minimum length, and the next forced frame must not be so near that the
        // new GOP would be too short.
        start = vobu_verifier_check(&c->vobu, len) != -1 && len - rc->nb_last >= rc->min_gop_length &&
                (dist == -1 || dist >= rc->min_gop_length);
      }
      if (start) {
        if (c->entries[before].type == VENC_PICTURE_B && !(c->entries[before].state & PLAN_CODED) && n > 1) {
          anchor = before;
          --n;
          result = 1;
          decided = true;
        } else {
          c->anchor_position = 0;
          if (!(E.list_word & 1)) {
            c->current_gop_closed = 0;
            c->closed_countdown = 0;
          }
          if (E.list_word & 2) c->closed_countdown = 0;
          // The offset is chosen so that this frame gets the number in bits 8 and up: number 100
          // at frame 40 gives an offset of 60.
          if ((E.list_word & 4) && rc->frame_number_offset != nullptr)
            *rc->frame_number_offset = static_cast<int32_t>(E.list_word >> 8) - E.frame;
        }
      }
    }
    if (!decided) {
      int32_t u = -1;
      if ((E.list_word & 2) || flush || N == 1) u = 0;
      if (c->no_leading_b && c->anchor_position == 0) u = 0;
      if (c->first_gop && !c->no_leading_b && c->anchor_position == 0 && n == M) u = 0;
      // Up to M buffered frames the choice above holds, normally to wait; with more than M the
      // head becomes an anchor, which bounds the run of B pictures.
      result = n <= M ? u : 0;
      // An entry the GOP pattern made an anchor is one (the I pictures of later GOPs too).
      if (E.type == VENC_PICTURE_I || E.type == VENC_PICTURE_P) result = 0;
      if (result < 0) return wait();
    }
  }

  place_anchor(rc, anchor, n);
  // After place_anchor, which still adds the length of the GOP that ends here; the reset then
  // makes the verifier start anew at the forced frame.
  if (c->entries[anchor].gop_word == 3) vobu_verifier_reset(&c->vobu);
  out->picture_type = c->entries[anchor].type;
  out->planning_index = anchor;
  return result;
}

uint32_t plan_gop_flags(const v_content* c, int32_t frame) { return c->entries[plan_lookup(c, frame)].gop_word; }

void plan_release_old(v_content* c, int32_t q) {
  int32_t idx = plan_prev(q, history_span(c) + 1);
  // Walks back from the first entry beyond the history and stops at a free one, as older entries
  // were cleared by earlier calls. Clearing matters: plan_add_frame would take a stale entry for a
  // planned one and report a wrong frame number.
  for (int32_t k = 0; k < VENC_PLAN_ENTRIES && c->entries[idx].state != 0; ++k, idx = plan_prev(idx)) {
    if (idx == c->head) break;  // never release the newest entries
    std::memset(&c->entries[idx], 0, sizeof(plan_entry));
  }
}

int32_t rc_analyse_picture_onepass(venc_rate_control* rc, int32_t frame, int32_t insert, double a0, double a1,
                                   double a2, double a3, int32_t type) {
  v_content* c = rc->content;
  const int32_t ei = plan_lookup(c, frame);
  plan_entry& E = c->entries[ei];
  plan_history h;
  // The picture itself is left out, so that it is compared with its neighbours alone.
  plan_history_stats(c, ei, 0, &h);
  const int64_t H = h.activity;
  const int64_t t0 = rc_trunc_i64(a0), t1 = rc_trunc_i64(a1), t2 = rc_trunc_i64(a2);

  int32_t sc = 0;
  if (type == VENC_PICTURE_I || type == VENC_PICTURE_P) {
    // A change means activity more than three times the average or less than a third of it: with H
    // = 1000, from 3001 up or from 333 down.
    if (3 * H < t0) sc = 1;
    else if (3 * t0 < H) sc = 2;
  }
  if (type == VENC_PICTURE_P) {
    // With t1 = 1000 this holds up to t2 = 399 (399 + 99 = 498, below 500) and fails at 400.
    if (t2 + t2 / 4 < t1 / 2) sc |= 8;
    if (6 * a0 < 3 * a3 + 5 * a1 + 4 * a2) sc |= 16;
  }
  // Bit 0 is what stops the averaging in plan_fill_predictions and plan_history_stats at this
  // picture.
  if (sc != 0) E.scene_word |= 1;
  if (sc & (8 | 16)) E.scene_word |= 4;
  E.type = type;

  if (!(E.state & (PLAN_STATS_FIXED | PLAN_STATS_PRESENT))) {
    E.state |= PLAN_MEASURED;
  } else {
    const uint32_t v = rc_trunc_u32(a0);
    // After a scene change the old P and B predictions no longer apply, so they are derived from
    // the new activity in the ratios plan_history_stats uses. The values of the picture's own type
    // are then overwritten with the measured ones.
    if (sc != 0) {
      E.p_stats[0] = E.p_stats[3] = v / 10;
      E.p_stats[1] = E.p_stats[4] = rc_trunc_u32(0.4 * v);
      E.b_stats[0] = v / 20;
      E.b_stats[1] = v / 10;
      E.b_stats[2] = v / 5;
    }
    if (type == VENC_PICTURE_I) {
      E.activity = rc_trunc_u32(a1);
      E.s[0] = a1;
      E.s[1] = E.s[2] = 0.0;
    } else if (type == VENC_PICTURE_P) {
      E.activity = v;
      E.p_stats[0] = E.p_stats[3] = rc_trunc_u32(a1);
      E.p_stats[1] = E.p_stats[4] = rc_trunc_u32(a2);
      E.s[0] = a1;
      E.s[1] = a2;
      E.s[2] = 0.0;
    } else {
      E.activity = v;
      E.b_stats[0] = rc_trunc_u32(a1);
      E.b_stats[1] = rc_trunc_u32(a2);
      E.b_stats[2] = rc_trunc_u32(a3);
      E.s[0] = a1;
      E.s[1] = a2;
      E.s[2] = a3;
    }
    E.state |= 0x21;
  }

  if (!insert) return 0;
  // When last_anchor_scene is set, the two tests made for P pictures alone cannot start a GOP; a
  // jump in activity still can.
  const int32_t mask = c->last_anchor_scene ? (sc & 3) : sc;
  // Length of the current GOP if the new one begins at the leading B pictures: frame 20 with
  // nb_last = 2 and gop_start 6 gives 12.
  const int32_t d = E.frame - rc->nb_last - c->gop_start;
  const int32_t dist = forced_distance(rc, E.frame);
  if (mask == 0 || vobu_verifier_check(&c->vobu, d) == -1 || d < rc->min_gop_length ||
      (dist != -1 && dist < rc->min_gop_length))
    return 0;
  E.type = VENC_PICTURE_I;
  rc->picture.type = VENC_PICTURE_I;
  if (rc->nb_last == 0) c->closed_countdown = 0;
  else if (c->closed_countdown < 1) c->closed_countdown = 1;
  // The order matters: the old length is recorded, then the start moves, then the pattern is laid
  // out from the new start, where its first anchor falls on this picture.
  vobu_verifier_add_gop(&c->vobu, d);
  c->gop_start = E.frame - rc->nb_last;
  c->current_gop_closed = plan_assign_gop_pattern(rc, rc->nb_last);
  return 1;
}
