// DVD title sets: the IFO file, its streams, the VOB file list and the cell list.
#pragma once

#include "delivery.h"

namespace mpgdmux_impl {

int open_ifo(Demux& d);

}  // namespace mpgdmux_impl
