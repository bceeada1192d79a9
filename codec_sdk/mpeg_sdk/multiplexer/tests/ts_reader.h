// Transport stream tests read their output with the shared reader and T-STD model.
#pragma once

#include "zandu_test/ts_reader.h"

namespace mux_test {

using zandu_test::check_tstd;
using zandu_test::es_of;
using zandu_test::packet_times;
using zandu_test::section_crc;
using zandu_test::ts_packet_info;
using zandu_test::ts_pes;
using zandu_test::ts_walk;
using zandu_test::tstd_result;
using zandu_test::tstd_stream;
using zandu_test::walk_ts;

}  // namespace mux_test
