// QPL file lists: parts read into the file list, and their timelines joined.
#pragma once

#include "delivery.h"

namespace mpgdmux_impl {

int read_file_list(Demux& d);
int join_list_timelines(Demux& d);

}  // namespace mpgdmux_impl
