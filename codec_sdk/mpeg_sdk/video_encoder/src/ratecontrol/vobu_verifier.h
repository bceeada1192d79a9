// GOP lengths against the video object units of DVD streams: consecutive GOPs are grouped
// greedily into units of at most one second of frames; a unit shorter than 0.4 second is
// reported, and planning asks whether a GOP may end at a given distance. Active only in
// mode 4.
#pragma once

#include <cstdint>

constexpr int32_t VOBU_WINDOW = 30;

struct VOBU_Verifier {
  int32_t window[VOBU_WINDOW];  // GOP lengths in frames, oldest first
  int32_t count;                // lengths in the window
  int32_t maximum;              // floor(frame rate)
  int32_t minimum;              // ceil(0.4 x frame rate)
  int32_t partial;              // frames of the open unit
  int32_t mode;                 // active when 4
};

// Limits from the frame rate; the window is left as it is (zero in a fresh record).
void vobu_verifier_init(VOBU_Verifier* v, double frame_rate, int32_t mode);
// Empties the window (a forced GOP start).
void vobu_verifier_reset(VOBU_Verifier* v);
// Records a finished GOP: 0 when inactive, -1 when a unit ends up too short or a GOP cannot
// fit any unit, else the frames still free in the open unit (maximum - partial).
int32_t vobu_verifier_add_gop(VOBU_Verifier* v, int32_t length);
// -1 when a GOP should not end at this distance, else 0 or 1; 0 when inactive.
int32_t vobu_verifier_check(const VOBU_Verifier* v, int32_t distance);
