// DVD-VR width changes: a recording whose pictures change width keeps the width of its open;
// pictures of another width are decoded at their own width and scaled to it.
#pragma once

#include "reader_state.h"

// True when the file's pictures may change width (DVD-VR recordings of MPEG video).
bool vro_width_may_change(const mpegin_reader_state* s, const mpegInInfo* info);

// After a picture with pixels came out of the decoder into the frame `dst` describes (an
// internal buffer or the caller's frame): when the stream's width is not the open's, the
// picture is taken again at its own width and scaled into the frame in its FourCC. 0, or 1
// with the message printed.
int vro_scale_picture(mpegInInfo* info, const mpeg_output_frame* dst);
