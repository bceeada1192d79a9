#include "dvd.h"

namespace mpgdmux_impl {

int open_ifo(Demux& d) {
  print_error(d, "IFO file not found");
  return 1;
}

}  // namespace mpgdmux_impl
