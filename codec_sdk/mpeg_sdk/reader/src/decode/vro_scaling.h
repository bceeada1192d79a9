// DVD-VR width changes: a recording whose pictures change width keeps the width of its open;
// pictures of another width are decoded at their own width and scaled to it.
#pragma once

#include "reader_state.h"

// True when the file's pictures may change width (DVD-VR recordings decoded into the
// reader's own buffers).
bool vro_width_may_change(const mpegin_reader_state* s, const mpegInInfo* info);

// After a picture with pixels came out of the decoder into the internal buffer `b`: when the
// stream's width is not the open's, the picture is decoded again at its own width and scaled
// into the buffer in the output format. 0, or 1 with the message printed.
int vro_scale_picture(mpegInInfo* info, int b);
