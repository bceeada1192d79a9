// The GOP planner: frame-type decision, groups in coding order, order counts, frame numbers,
// timing and the HRD delays.
#include "engine/gop.h"

#include <algorithm>
#include <cstring>

#include "syntax/access_unit.h"

namespace avcenc {
namespace {

struct planner_lock {
  explicit planner_lock(CRITICAL_SECTION* c) : cs(c) { EnterCriticalSection(cs); }
  ~planner_lock() { LeaveCriticalSection(cs); }
  CRITICAL_SECTION* cs;
};

// Coding order of a group of n input pictures (frames; fields take both records of each).
int32_t coding_order(int32_t n, bool pyramid, int32_t k) {
  // The pyramid order codes the anchor, then the middle B picture, then the outer two, so four
  // inputs leave as 3, 1, 0, 2. Other group sizes use the plain order: three leave as 2, 0, 1.
  if (n == 4 && pyramid) {
    static constexpr int32_t kPyramid[4] = {3, 1, 0, 2};
    return kPyramid[k];
  }
  return k == 0 ? n - 1 : k - 1;  // the anchor first, then the B pictures in display order
}

// Maps the k-th hand-out to its index in records, which are stored in display order. With fields,
// a picture's two records are adjacent and stay together: in a group of three, k = 3 gives 2 x 0 +
// 1 = 1, the second field of the first B picture.
int32_t record_at(const gop_planner* g, int32_t k) {
  const bool pyramid = g->config->PyramidCoding != 0;
  if (!g->fields) return coding_order(g->inputs_in_group, pyramid, k);
  return 2 * coding_order(g->inputs_in_group, pyramid, k / 2) + (k & 1);
}

// Writes at index inputs_in_group, so it must run before that count is raised and after
// poc_counter has been moved on to this picture.
void make_records(gop_planner* g, avcenc_ring_slot* x, int32_t type, bool idr) {
  const int32_t i = g->inputs_in_group;
  avcenc_gop_picture base;
  base.type = type;
  base.cls = x->cls;
  base.display = x->display;
  base.input = x;
  base.pic_struct = x->pic_struct;
  for (int k = 0; k < 5; ++k) base.costs[k] = x->costs[k];
  if (!g->fields) {
    avcenc_gop_picture r = base;
    r.flags = AVCENC_PIC_FRAME | (idr ? AVCENC_PIC_IDR : 0u);
    r.poc = g->poc_counter;
    r.start_time = x->start_time;
    r.duration = x->duration;
    r.display_pos = 2 * x->display;
    g->records[static_cast<size_t>(i)] = r;
    return;
  }
  const bool tff = g->config->TopFieldFirst != 0;
  avcenc_gop_picture first = base, second = base;
  // Only the first field carries the IDR flag; the second follows it as an ordinary picture one
  // order count later.
  first.flags = (tff ? AVCENC_PIC_TOP : AVCENC_PIC_BOTTOM) | AVCENC_PIC_FIRST_FIELD | (idr ? AVCENC_PIC_IDR : 0u);
  second.flags = tff ? AVCENC_PIC_BOTTOM : AVCENC_PIC_TOP;
  first.poc = g->poc_counter;
  second.poc = g->poc_counter + 1;
  first.start_time = x->start_time;
  second.start_time = x->start_time + 1;
  first.duration = second.duration = 1;
  first.pic_struct = tff ? 1 : 2;
  second.pic_struct = tff ? 2 : 1;
  first.display_pos = 2 * x->display;
  second.display_pos = 2 * x->display + 1;
  if (type == PIC_I && g->config->MaxIntraPeriod > 1) second.type = PIC_P;
  g->records[static_cast<size_t>(2 * i)] = first;
  g->records[static_cast<size_t>(2 * i + 1)] = second;
}

// The last pending input picture becomes the group's anchor, a P picture.
void close_group_with_p(gop_planner* g) {
  // Needs at least one pending input. Both fields are retyped, and last_anchor moves so that the
  // next B run is counted from here.
  const int32_t i = g->inputs_in_group - 1;
  const int32_t per = g->fields ? 2 : 1;
  for (int32_t k = 0; k < per; ++k) g->records[static_cast<size_t>(per * i + k)].type = PIC_P;
  g->last_anchor = g->group_inputs.back()->display;
  g->group_ready = true;
}

// Plans input pictures until a group is ready; false when none can be.
bool plan(gop_planner* g) {
  const avcenc_config* c = g->config;
  while (!g->group_ready) {
    avcenc_ring_slot* x = avcenc_ring_next_display(&g->ring);
    if (!x) {
      // With no more input to come, trailing B pictures have no later anchor, so the last of them
      // becomes a P.
      if (g->end_of_stream && g->inputs_in_group > 0) {
        close_group_with_p(g);
        return true;
      }
      return false;
    }
    int32_t hint = 2;
    // A negative start time marks a picture not timed yet. One left in the ring by the IDR case
    // below comes through here again, and must not add its duration to running_time twice; then
    // just the hint is fetched anew.
    if (x->start_time < 0) {
      avcenc_gop_timing t{};
      const int64_t position = g->fields ? 2 * x->display : x->display;
      if (g->plan && g->plan(g->plan_ctx, position, &t)) {
        hint = t.type_hint;
        if (x->cls != CLASS_CHAPTER) x->cls = t.cls;
        x->pic_struct = t.pic_struct;
        x->start_time = t.start_time;
        x->duration = t.duration;
      } else {
        x->pic_struct = avcenc_pic_struct(c, x->display, x->pic_struct);
        x->start_time = g->running_time;
        x->duration = avcenc_pic_struct_duration(x->pic_struct);
      }
      g->running_time += x->duration;
    } else if (g->plan) {
      avcenc_gop_timing t{};
      if (g->plan(g->plan_ctx, g->fields ? 2 * x->display : x->display, &t)) hint = t.type_hint;
    }
    int32_t type = avcenc_gop_decide(g, x->display, x->cls, hint);
    const int64_t diff = x->display - g->last_i;
    const int64_t d = x->chapter_distance;
    if (type != PIC_I && !(c->MaxIntraPeriod - diff >= d || diff < d)) type = PIC_I;
    const bool idr = type == PIC_I && g->i_since_idr == c->IDRPeriod;
    if (idr && g->inputs_in_group > 0) {
      // The IDR starts a new group: the pending B pictures close with a P first.
      close_group_with_p(g);
      return true;
    }
    avcenc_ring_take(&g->ring, x);
    ++g->planned;
    if (type == PIC_I) {
      g->last_i = g->last_anchor = x->display;
      g->i_since_idr = idr ? 1 : g->i_since_idr + 1;
      g->group_ready = true;
    } else if (type == PIC_P) {
      g->last_anchor = x->display;
      g->group_ready = true;
    }
    // Steps by two to leave the odd value for a second field; an IDR restarts at 0.
    g->poc_counter = idr ? 0 : g->poc_counter + 2;
    make_records(g, x, type, idr);
    g->group_inputs.push_back(x);
    ++g->inputs_in_group;
    g->in_group += g->fields ? 2 : 1;
    if (!g->group_ready && g->inputs_in_group >= static_cast<int32_t>(g->records.size()) / (g->fields ? 2 : 1)) {
      // A group can hold no more pictures: its last one anchors it.
      close_group_with_p(g);
    }
  }
  return true;
}

}  // namespace

int32_t avcenc_pic_struct(const avcenc_config* c, int64_t display, int32_t caller_code) {
  const int64_t n = display + c->PicNumOffset / 2;
  // The double modulo keeps the phase within 0 to 3 even when PicNumOffset makes n negative. In
  // mode 1 with the top field first, phases 0 to 3 give 3, 5, 4, 6, lasting 2 + 3 + 2 + 3 = 10
  // fields for four pictures.
  const int32_t phase = static_cast<int32_t>(((n % 4) + 4) % 4);
  const bool tff = c->TopFieldFirst != 0;
  static constexpr int32_t kMode1[2][4] = {{4, 6, 3, 5}, {3, 5, 4, 6}};
  static constexpr int32_t kMode2[2][4] = {{6, 3, 5, 4}, {5, 4, 6, 3}};
  switch (c->pulldown_mode) {
    case 1: return kMode1[tff][phase];
    case 2: return kMode2[tff][phase];
    case 4: return (n & 1) == 0 ? 7 : 8;
    case 5: return (n & 1) == 0 ? 8 : 7;
    case 6: return std::clamp(caller_code, 0, 8);
    // An MBAFF frame is an interlaced frame: its fields' order, as with FrameMBsMode.
    default: return c->FrameMBsMode || c->InterlaceMode == 2 ? (tff ? 3 : 4) : 0;
  }
}

// Display length in field periods, the unit used for start times and decode times; a code outside
// the table counts as a plain two-field frame.
int32_t avcenc_pic_struct_duration(int32_t code) {
  static constexpr int32_t kFields[9] = {2, 1, 1, 2, 2, 3, 3, 4, 6};
  return code >= 0 && code <= 8 ? kFields[code] : 2;
}

int32_t avcenc_gop_reorder(const avcenc_config* c) {
  // Reordering delay in field periods: a pyramid rounds up to whole frames, so BFramesCount 3
  // gives 4. Pulldown then stretches it to cover the longer pictures: 4 becomes 12 in modes 4 to
  // 6, and 6 in modes 1 and 2.
  int32_t r = c->PyramidCoding ? ((c->BFramesCount + 2) & ~1) : (c->BFramesCount > 0 ? 2 : 0);
  if (c->pulldown_mode >= 4 && c->pulldown_mode <= 6) r *= 3;
  else if (c->pulldown_mode == 1 || c->pulldown_mode == 2) r = (3 * r + 1) / 2;
  return r;
}

// Shortest spacing between picture removals, in field periods rounded down. For 8160 macroblocks
// at 245760 per second and 25 frames per second, 2 x 25 x 0.0332 = 1.66 gives 1.
int32_t avcenc_gop_min_interval(const avcenc_config* c, int32_t frame_mbs, int64_t max_mbps) {
  const bool fields = c->InterlaceMode == 1;
  const double floor_share = fields ? 1.0 / 344 : 1.0 / 172;
  const double mbs = fields ? frame_mbs / 2.0 : frame_mbs;
  const double share = std::max(floor_share, max_mbps > 0 ? mbs / static_cast<double>(max_mbps) : 0.0);
  const double rate = c->NumUnitsInTick > 0 ? static_cast<double>(c->TimeScale) / c->NumUnitsInTick : 25.0;
  return static_cast<int32_t>(2.0 * rate * share);
}

// The tests run in order of priority, and planner state is not changed. Chapters and hint 0
// override MinIntraPeriod, while a scene change must respect it. With BFramesCount 2 and an anchor
// at 0, pictures 1 and 2 may be B and picture 3 has since = 3, so it is P.
int32_t avcenc_gop_decide(const gop_planner* g, int64_t display, int32_t cls, int32_t hint) {
  const avcenc_config* c = g->config;
  const int64_t diff = display - g->last_i, since = display - g->last_anchor;
  if (diff >= c->MaxIntraPeriod) return PIC_I;
  if (cls == CLASS_CHAPTER || hint == 0 || (cls == CLASS_SCENE && c->EnableSCD && diff >= c->MinIntraPeriod)) return PIC_I;
  if (since > c->BFramesCount || hint == 1) return PIC_P;
  if (c->AdaptiveB) {
    if (cls == CLASS_BORDERLINE || cls == CLASS_SCENE_BEFORE_SCENE) return PIC_P;
    if (cls == CLASS_WEIGHTED && since >= 2) return PIC_P;
  }
  return PIC_B;
}

void avcenc_gop_create(gop_planner* g, const avcenc_config* config, const plane_geometry* luma,
                       const plane_geometry* chroma, int32_t min_interval) {
  InitializeCriticalSection(&g->lock);
  // The pointer is kept, not a copy, so the configuration must outlive the planner.
  g->config = config;
  g->fields = config->InterlaceMode == 1;
  const bool analysis = config->Pass < 2;
  const int32_t group = std::max(0, config->BFramesCount) + 1;
  avcenc_ring_create(&g->ring, avcenc_ring_slot_count(config->BFramesCount, config->Buffering, config->TimeScale,
                                                      config->NumUnitsInTick, analysis),
                     config->InterlaceMode == 0, luma, chroma, analysis, config->SearchRange);
  // Two records per picture leave room for field pairs in a full group of B pictures plus anchor.
  g->records.assign(static_cast<size_t>(group * 2), avcenc_gop_picture{});
  g->group_inputs.reserve(static_cast<size_t>(group));
  g->min_interval = min_interval;
  g->reorder = avcenc_gop_reorder(config);
  avcenc_gop_reset(g);
}

void avcenc_gop_destroy(gop_planner* g) {
  avcenc_ring_destroy(&g->ring);
  DeleteCriticalSection(&g->lock);
}

// Takes no lock itself: creation runs it before the planner is in use, and abort runs it under the
// lock.
void avcenc_gop_reset(gop_planner* g) {
  avcenc_ring_reset(&g->ring);
  const avcenc_config* c = g->config;
  g->group_ready = g->end_of_stream = false;
  g->group_inputs.clear();
  g->in_group = g->handed = g->inputs_in_group = 0;
  g->poc_counter = g->frame_num_counter = g->idr_counter = 0;
  g->i_since_idr = c->IDRPeriod;
  g->last_i = -static_cast<int64_t>(c->MaxIntraPeriod);
  g->last_anchor = -static_cast<int64_t>(c->BFramesCount) - 1;
  g->accepted = g->planned = g->coded = 0;
  g->held_back = g->ring.analysis ? 1 : 0;
  g->decode_count = g->running_time = g->picture_counter = 0;
  // Placed before time zero so that the first picture's removal delay starts out from
  // CpbRemovalDelay.
  g->last_idr_decode_time = -static_cast<int64_t>(c->CpbRemovalDelay);
}

int32_t avcenc_gop_put(gop_planner* g, const input_frame* frame) {
  planner_lock l(&g->lock);
  const int32_t r = avcenc_ring_put(&g->ring, frame);
  if (r) ++g->accepted;
  return r;
}

void avcenc_gop_flush_begin(gop_planner* g) {
  planner_lock l(&g->lock);
  avcenc_ring_flush(&g->ring);
  g->held_back = 0;
}

void avcenc_gop_end(gop_planner* g) {
  planner_lock l(&g->lock);
  // Set this after the last put and flush; earlier, a momentarily empty ring would close a group
  // too soon.
  g->end_of_stream = true;
}

bool avcenc_gop_all_planned(gop_planner* g) {
  planner_lock l(&g->lock);
  // Planned does not mean handed out: records of the current group may still be waiting. With 5
  // accepted and 1 held back, 4 planned is enough.
  return g->planned >= g->accepted - std::min<int64_t>(g->held_back, g->accepted);
}

const avcenc_gop_picture* avcenc_gop_next(gop_planner* g) {
  planner_lock l(&g->lock);
  if (!g->group_ready && !plan(g)) return nullptr;
  const avcenc_config* c = g->config;
  const int32_t k = g->handed;
  avcenc_gop_picture& rec = g->records[static_cast<size_t>(record_at(g, k))];
  // In a four-picture pyramid this selects the middle B: k = 1 for frames, k = 2 and 3 for fields,
  // as k = 0 or 1 is the anchor.
  if ((rec.type == PIC_B) && ((c->PyramidCoding && g->inputs_in_group > 3 && k < g->in_group / 2) ||
                              (c->BFramesReference && !c->PyramidCoding)))
    rec.type = PIC_BREF;
  if (rec.type != PIC_B) rec.flags |= AVCENC_PIC_REFERENCE;
  const int32_t max_frame_num = 1 << std::clamp(c->Log2MaxFrameNum, 4, 16);
  const bool idr = (rec.flags & AVCENC_PIC_IDR) != 0;
  if (idr) g->frame_num_counter = 0;
  rec.frame_num = g->frame_num_counter;
  // The counter moves after a reference frame or second field, so both fields of a pair share one
  // frame number.
  if ((rec.flags & AVCENC_PIC_REFERENCE) && !(rec.flags & AVCENC_PIC_FIRST_FIELD))
    g->frame_num_counter = (g->frame_num_counter + 1) % max_frame_num;
  rec.idr_pic_id = g->idr_counter;
  if (idr) g->idr_counter = (g->idr_counter + 1) & 0xFFFF;
  g->handed = k + 1;
  const bool finished = g->handed >= g->in_group;
  rec.decode_time = g->decode_count;
  g->decode_count += rec.duration;
  if (rec.flags & AVCENC_PIC_FRAME) {
    rec.decode_pos = 2 * g->picture_counter++;
  } else if (rec.flags & AVCENC_PIC_FIRST_FIELD) {
    rec.decode_pos = 2 * g->picture_counter;
  } else {
    rec.decode_pos = 2 * g->picture_counter++ + 1;
  }
  // HRD delays in field periods.
  const int64_t r = g->reorder;
  int64_t e = rec.decode_time - g->last_idr_decode_time;
  int64_t s;
  if (finished) {
    s = e + rec.duration;
  } else {
    const avcenc_gop_picture& next = g->records[static_cast<size_t>(record_at(g, g->handed))];
    // Negative when the next picture would be decoded after its delayed display time; the time to
    // its removal is then shortened by that amount.
    const int64_t gap = next.start_time + r - g->decode_count;
    s = g->decode_count - g->last_idr_decode_time + std::min<int64_t>(gap, 0);
  }
  // Latest removal that still leaves min_interval before the next one. Any time taken off the
  // removal delay for it is added to the output delay, so the output moment stays put.
  const int64_t dd = s - g->min_interval;
  const int64_t a = r + rec.start_time - rec.decode_time;
  if (a < 0) e += a;
  rec.removal_delay = std::min(dd, e);
  rec.output_delay = std::max<int64_t>(a, 0) + (dd < e ? e - dd : 0);
  rec.since_bp = s;
  // Must follow the delay computation, because an IDR's own removal delay is counted from the
  // previous IDR.
  if (idr) g->last_idr_decode_time = rec.decode_time;
  rec.cls = rec.input->cls;
  for (int j = 0; j < 5; ++j) rec.costs[j] = rec.input->costs[j];
  rec.coding_number = g->coded++;
  // Handed out as a copy because planning the next group overwrites records. The result holds
  // until the next successful call.
  g->out = rec;
  if (finished) {
    g->group_ready = false;
    g->group_inputs.clear();
    g->in_group = g->handed = g->inputs_in_group = 0;
  }
  return &g->out;
}

uint32_t avcenc_gop_output_done(gop_planner* g, const avcenc_gop_picture* pic, uint8_t* buffer) {
  planner_lock l(&g->lock);
  avcenc_ring_slot* s = pic->input;
  if (!s) return 0;
  uint32_t n = 0;
  if (buffer && s->side_size) {
    // The buffer needs room for kSideDataMax bytes; longer side data is cut. The copy comes before
    // the release, after which the slot can be reused.
    n = std::min<uint32_t>(s->side_size, kSideDataMax);
    std::memcpy(buffer, s->side_data, n);
  }
  // Both fields share one slot, so it is kept until the second has been written.
  if (!(pic->flags & AVCENC_PIC_FIRST_FIELD)) avcenc_ring_release(&g->ring, s);
  return n;
}

void avcenc_gop_abort(gop_planner* g) {
  planner_lock l(&g->lock);
  avcenc_gop_reset(g);
}

}  // namespace avcenc
