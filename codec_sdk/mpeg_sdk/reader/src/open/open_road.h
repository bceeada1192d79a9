// The open road shared by the opens for decoding and the split opens, and pieces of it other
// opens share.
#pragma once

#include "reader_state.h"

// The open of a file for decoding, the name stored: 0, or 1 with the message printed.
int reader_open(mpegInInfo* info);
// The open of a split reader over the caller's seek and read callbacks: prepared with
// `split_mode`, scanned like an open for decoding (quick or full by `quick_open`, the index
// prompt rule), no decoders created and the sequence header kept. 0, or 1 with the message
// printed (the caller closes).
int reader_open_split(mpegInInfo* info, int32_t split_mode);
// The default output FourCC by the decode flags, when the record names none.
void choose_fourcc(mpegInInfo* info);
// Clears every pointer and binding a state owns, so a copy of it frees nothing of the original.
void clear_owned(mpegin_reader_state* s);
