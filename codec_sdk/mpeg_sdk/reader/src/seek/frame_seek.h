// Frame seeking: the frame index, constant frame sizes and the time search find where decoding
// of a frame starts and which picture it is; leading frames, forward decoding and the next
// frame.
#pragma once

#include "reader_state.h"

// The root of index entry `entry`: the entry its chain of forward references ends at. 0, or 1
// (an entry could not be read, or the chain is longer than the index: `decode_error` is set).
int index_root_frame(mpegInInfo* info, int64_t entry, int64_t* root);
