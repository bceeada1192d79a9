// The filter's deliver buffer (a bufstream over the current output sample's memory).
#pragma once

#include <cstdint>

#include "bufstream.h"

class CH264EncFilter;

// Null when memory runs out. `capacity` is what chunk_size answers until a sample is held.
bufstream* H264DeliverBufferNew(CH264EncFilter* sink, uint32_t capacity);
