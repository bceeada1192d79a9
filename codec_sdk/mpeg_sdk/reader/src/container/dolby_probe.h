// The Dolby Digital decoder's binding: "ddpdec", else "dddec", accepted only when an instance
// answers its capability query.
#pragma once

#include "reader_state.h"

typedef bufstream* (*dolby_open_fn)(resource_lookup lookup, void* context, int32_t reserved);

// Binds the library and queries an instance: 0 with `dolby_capability` set and the library
// bound, 1 with nothing bound.
int dolby_probe(mpegInInfo* info);
void dolby_unbind(mpegInInfo* info);
