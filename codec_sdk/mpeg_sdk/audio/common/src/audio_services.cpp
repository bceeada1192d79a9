// Caller services of the audio encoders.
#include "audio_services.h"

#include <cstdlib>

namespace {
void* runtime_malloc(size_t size) { return std::malloc(size); }
void runtime_free(void* block) { std::free(block); }

// A null lookup and a lookup that answers null both end at the silent printer, so the result is
// never null and can be called without a test.
audio_printer printer_or_silent(resource_lookup lookup, const char* name) {
  void* f = lookup ? lookup(name) : nullptr;
  return f ? reinterpret_cast<audio_printer>(f) : audio_silent_printer;
}
}  // namespace

int audio_silent_printer(const char*, ...) { return 0; }

audio_malloc_fn audio_lookup_malloc(resource_lookup lookup) {
  void* f = lookup ? lookup("malloc") : nullptr;
  return f ? reinterpret_cast<audio_malloc_fn>(f) : runtime_malloc;
}

audio_printer audio_lookup_err_printer(resource_lookup lookup) { return printer_or_silent(lookup, "err_printf"); }

// `s` must not be null. Each of the six pointers has its own fallback, so none is left null: with
// a null lookup the record gets the runtime library's allocator pair and four silent printers.
void audio_lookup_services(resource_lookup lookup, audio_services* s) {
  s->malloc_fn = audio_lookup_malloc(lookup);
  void* f = lookup ? lookup("free") : nullptr;
  s->free_fn = f ? reinterpret_cast<audio_free_fn>(f) : runtime_free;
  s->err_printf = printer_or_silent(lookup, "err_printf");
  s->prg_printf = printer_or_silent(lookup, "prg_printf");
  s->wrn_printf = printer_or_silent(lookup, "wrn_printf");
  s->inf_printf = printer_or_silent(lookup, "inf_printf");
}
