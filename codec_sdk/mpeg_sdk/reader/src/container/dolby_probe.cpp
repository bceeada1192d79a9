// Binding and capability query of the Dolby Digital decoder.
#include "dolby_probe.h"

void dolby_unbind(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  sibling_unbind(&s->dolby_lib, s->dolby_fn, 1);
  sibling_library_reset(&s->dolby_lib);
}

int dolby_probe(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->dolby_fn[0]) {
    const std::string folder = s->library_folder;
    // The second table is tried only after the first fails to bind. A bound library stays in the
    // state, so a later call skips this block.
    if (sibling_bind(&s->dolby_lib, folder, kDdpdecTable, s->dolby_fn) != 0 &&
        sibling_bind(&s->dolby_lib, folder, kDddecTable, s->dolby_fn) != 0) {
      sibling_library_reset(&s->dolby_lib);
      return 1;
    }
  }
  bufstream* probe = reinterpret_cast<dolby_open_fn>(s->dolby_fn[0])(s->lookup, info->decoder_context, 0);
  if (!probe) {
    dolby_unbind(info);
    return 1;
  }
  uint8_t answer[16] = {};
  // An instance without `auxinfo` gets rc 1 and so counts as a refusal. The instance is finished
  // and freed before rc is judged, so neither outcome leaves one behind.
  const int32_t rc = probe->auxinfo ? probe->auxinfo(probe, 0, 0x20001, answer, sizeof answer) : 1;
  if (probe->done) probe->done(probe, 1);
  if (probe->free) probe->free(probe);
  if (rc != 0) {
    dolby_unbind(info);
    return 1;
  }
  s->dolby_capability = answer[0];
  return 0;
}
