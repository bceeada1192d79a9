// The parameter table of the MPEG-2 video encoder filter.
#pragma once

#include "M2VSettings.h"

// Creates every parameter, bound to `block`, in registration order.
void M2VRegisterParams(M2VEncConfig* config, M2VEncSettings* block);
