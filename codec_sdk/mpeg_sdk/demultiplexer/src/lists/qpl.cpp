#include "qpl.h"

namespace mpgdmux_impl {

int read_file_list(Demux& d) {
  print_error(d, "QPL file not found");
  return 1;
}
int join_list_timelines(Demux& d) { return 1; }

}  // namespace mpgdmux_impl
