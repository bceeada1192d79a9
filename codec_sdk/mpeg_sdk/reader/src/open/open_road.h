// Pieces of the open road that other opens share.
#pragma once

#include "reader_state.h"

// The default output FourCC by the decode flags, when the record names none.
void choose_fourcc(mpegInInfo* info);
// Clears every pointer and binding a state owns, so a copy of it frees nothing of the original.
void clear_owned(mpegin_reader_state* s);
