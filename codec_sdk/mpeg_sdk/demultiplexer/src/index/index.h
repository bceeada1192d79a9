// Access-point index of transport streams, with picture analysis of video PES.
#pragma once

#include "input.h"

namespace mpgdmux_impl {

int create_ts_index(Demux& d, int32_t mode);
void index_get_entry(const StreamRecord& s, mpgdmux_index_entry* out, uint32_t number);
int index_store_entry(Demux& d, StreamRecord& s, const mpgdmux_index_entry& e);
void free_index(Demux& d);

}  // namespace mpgdmux_impl
