// Decoded audio samples: seeking a sample and reading on from it. The exports are declared in
// mpegin.h; the audio input and its frame buffer live in the reader state.
#pragma once

#include "reader_state.h"
