// Frame-type planning: the circular queue of planning entries, one per source frame, that
// decides anchors, GOP starts (fixed pattern, forced frames, balanced lengths, scene
// changes) and closed GOPs, and keeps the history statistics that predict the complexity
// of frames not analysed yet.
#pragma once

#include <cstdint>

#include "mpegvout.h"
#include "vobu_verifier.h"

struct venc_rate_control;

constexpr int32_t VENC_PLAN_ENTRIES = 512;
constexpr int32_t VENC_PLAN_MASK = VENC_PLAN_ENTRIES - 1;

// State word bits of a planning entry.
enum : uint32_t {
  PLAN_MEASURED = 0x1,          // the picture's own statistics are in
  PLAN_DERIVED = 0x2,           // s0..s2 filled from predictions
  PLAN_STATS_FIXED = 0x10,
  PLAN_STATS_PRESENT = 0x20,
  PLAN_GOP_WORDS_TAKEN = 0x1000,
  PLAN_COPY_WORDS_TAKEN = 0x10000,
  PLAN_IN_USE = 0x1000000,
  PLAN_CODED = 0x2000000,
};

// Default history statistics: activity, P (intra, one-directional, overhead) twice,
// B (intra, one-directional, bidirectional, overhead).
constexpr uint32_t kPlanDefaultActivity = 90000;
constexpr uint32_t kPlanDefaultP[6] = {900, 13456, 8, 900, 13456, 8};
constexpr uint32_t kPlanDefaultB[4] = {256, 900, 5476, 12};

struct plan_entry {
  int32_t frame;          // display number of the source frame
  uint32_t source_flags;  // flags word of the source frame (bit 2: coded frame to copy)
  uint32_t state;         // PLAN_* bits
  uint32_t gop_word;      // 0/1 normal, 2 GOP start if allowed, 3 GOP start forced
  uint32_t scene_word;    // bit 0 scene change suspected, bit 2 prediction poor
  uint32_t list_word;     // value from the caller's forced-frame list
  int32_t plan_closed;    // closed_gop of an I picture from a two-pass plan
  uint32_t copy_words[3]; // coded frame: [1] bits 0-2 type, bit 4 closed_gop, bits 8-17 temporal_reference
  uint32_t activity;
  uint32_t p_stats[6];
  uint32_t b_stats[4];
  int32_t type;           // 1 I, 2 P, 3 B (0 not planned yet)
  double s[3];            // statistic values feeding the complexity
  int32_t bits;           // allocated bits
  int32_t buffer_before;  // VBV fullness before this picture
  double complexity;
  double overhead;        // overhead bits per macroblock
};

// Planning state of rate control; its first two words are the allocator pair.
struct v_content {
  mpeg_v_malloc allocate;
  mpeg_v_free release;
  int32_t history_depth;       // entries before the head searched by a lookup
  int32_t window_length;       // entries of the look-ahead window
  int32_t head;                // newest entry
  int32_t gop_start;           // display number of the first frame of the current GOP
  int32_t anchor_position;     // next anchor within the GOP; 0: the next anchor is an I picture
  int32_t no_leading_b;        // the I picture of the current GOP takes no leading B pictures
  int32_t first_gop;           // 1 until the first I picture is placed
  int32_t closed_countdown;    // GOPs left until the next closed GOP
  int32_t current_gop_closed;
  int32_t last_anchor_scene;   // scene bit of the last coded anchor
  VOBU_Verifier vobu;         // GOP lengths against the DVD video object units
  plan_entry entries[VENC_PLAN_ENTRIES];
};

// Choice of rc_plan_decide: the anchor's picture type and its planning index.
struct rc_plan_choice {
  int32_t picture_type;
  int32_t planning_index;
};

// Averages over the coded history around an entry.
struct plan_history {
  int32_t count[4];     // measured entries gathered, by type 1..3 ([0] all)
  double i_s0;          // I: s0
  double p_s[2];        // P: s0, s1
  double b_s[3];        // B: s0, s1, s2
  uint32_t activity;
  uint32_t p_stats[6];
  uint32_t b_stats[4];
};

// Entry of a frame number: searched back from the head over history depth + 1 entries;
// the head when none matches.
int32_t plan_lookup(const v_content* c, int32_t frame);
// Previous / next queue index.
inline int32_t plan_prev(int32_t i, int32_t k = 1) { return (i - k) & VENC_PLAN_MASK; }
inline int32_t plan_next(int32_t i, int32_t k = 1) { return (i + k) & VENC_PLAN_MASK; }

// Resets the queue for a stream whose first frame has display number `start_offset`
// (seeded history, GOP start, anchor position).
void plan_reset(venc_rate_control* rc, int32_t start_offset);

// Strategy operations of one-pass and first-pass coding and of fixed frame size.
void plan_add_frame(venc_rate_control* rc, uint32_t ring_index);
int32_t plan_decide_anchor(venc_rate_control* rc, rc_plan_choice* out, int32_t n, int32_t flush);
uint32_t plan_gop_flags(const v_content* c, int32_t frame);
int32_t rc_analyse_picture_onepass(venc_rate_control* rc, int32_t frame, int32_t insert_allowed, double a0,
                                   double a1, double a2, double a3, int32_t type);
void plan_release_old(v_content* c, int32_t q);

// Internal steps, reached by the tests and by the bit allocation.
void plan_fill_predictions(v_content* c);
int32_t plan_assign_gop_pattern(venc_rate_control* rc, int32_t leading_b);
void plan_history_stats(const v_content* c, int32_t first, int32_t include_first, plan_history* out);
