// The DVD sub-picture overlay: the chosen sub-picture stream's units are read through an input
// of their own, fed one unit ahead to the video decoder library's sub-picture decoder and drawn
// by it into every delivered frame at the frame's time.
#pragma once

#include "reader_state.h"

// Finds the first unit with a time stamp and sets `next_subpicture_time`: 0, or 1 when the
// stream has none (the overlay is switched off).
int subpicture_first_unit(mpegInInfo* info);
// After a delivered frame of time `time`: after a seek the unit active then is looked up again,
// after a frame-by-frame call the units already fed are drawn on. Failures switch the overlay
// off; the frame stays delivered.
void overlay_after_frame(mpegInInfo* info, int64_t time, bool after_seek);
