/*
 * Loads the mxfmux library at run time and resolves its entry points into a table, all or nothing:
 * either every pointer is set and bound is 1, or the table is zero.
 */
#include "mxf_binding.h"

#include <cstring>

int32_t mxf_bind(mxf_binding* b) {
  // Overwrites any earlier library handle without releasing it, so unbind a bound table first.
  std::memset(b, 0, sizeof(*b));
  b->library = platform_load_sibling_short("mxfmux", &platform_module_anchor);
  if (!b->library) return 0;
  struct entry {
    const char* name;
    void** slot;
  };
  // The casts drop type checking, so each name must be paired with the field of its own signature.
  const entry entries[] = {
      {"mxfMuxDefaults", reinterpret_cast<void**>(&b->defaults)},
      {"mxfMuxNew", reinterpret_cast<void**>(&b->create)},
      {"mxfMuxAddOutputStream", reinterpret_cast<void**>(&b->add_output_stream)},
      {"mxfMuxAddInputStream", reinterpret_cast<void**>(&b->add_input_stream)},
      {"mxfMuxAddOutputFile", reinterpret_cast<void**>(&b->add_output_file)},
      {"mxfMuxAddOutputFileBS", reinterpret_cast<void**>(&b->add_output_file_bs)},
      {"mxfMuxAddInputFile", reinterpret_cast<void**>(&b->add_input_file)},
      {"mxfMuxAddInputFileBS", reinterpret_cast<void**>(&b->add_input_file_bs)},
      {"mxfMux", reinterpret_cast<void**>(&b->run)},
      {"mxfMuxDone", reinterpret_cast<void**>(&b->done)},
      {"mxfMuxFree", reinterpret_cast<void**>(&b->free)},
      {"mxfMuxChkSettings", reinterpret_cast<void**>(&b->check)},
  };
  for (const entry& e : entries) {
    *e.slot = GetProcAddress(b->library, e.name);
    if (!*e.slot) {
      mxf_unbind(b);
      return 0;
    }
  }
  b->bound = 1;
  return 1;
}

void mxf_unbind(mxf_binding* b) {
  if (b->library) FreeLibrary(b->library);
  // Leaves a null handle, so a second call frees nothing.
  std::memset(b, 0, sizeof(*b));
}
