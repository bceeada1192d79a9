#include "index.h"

namespace mpgdmux_impl {

int create_ts_index(Demux& d, int32_t) {
  print_error(d, "Not yet implemented");
  return 1;
}
void index_get_entry(const StreamRecord& s, mpgdmux_index_entry* out, uint32_t number) {
  *out = s.index_blocks[number / 9000][number % 9000];
}
void free_index(Demux& d) {
  for (auto& p : d.programs)
    for (auto& s : p->streams) {
      s->index_blocks.clear();
      s->index_count = 0;
      s->indexed = false;
    }
}

}  // namespace mpgdmux_impl
