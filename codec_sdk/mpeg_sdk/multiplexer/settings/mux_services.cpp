/*
 * Resolves the caller's services by name and puts a default in place of each one the lookup does
 * not supply, so the filled callback table holds no null pointers and can be called without tests.
 */
#include "mux_services.h"

#include <cstdlib>

int mux_silent_printer(const char*, ...) { return 0; }
int mux_silent_progress(int32_t, const char*, ...) { return 0; }
int32_t mux_no_yield(void) { return 0; }

namespace {
void* lookup(resource_lookup l, const char* name) { return l ? l(name) : nullptr; }
}  // namespace

// Resolved independently of free, so a lookup should answer both names or neither; otherwise
// blocks from one allocator reach the other's free.
mux_malloc_fn mux_lookup_malloc(resource_lookup l) {
  auto f = reinterpret_cast<mux_malloc_fn>(lookup(l, "malloc"));
  return f ? f : &std::malloc;
}

mux_free_fn mux_lookup_free(resource_lookup l) {
  auto f = reinterpret_cast<mux_free_fn>(lookup(l, "free"));
  return f ? f : &std::free;
}

mux_printer mux_lookup_err(resource_lookup l) {
  auto f = reinterpret_cast<mux_printer>(lookup(l, "err_printf"));
  return f ? f : &mux_silent_printer;
}

void mux_lookup_callbacks(resource_lookup l, mux_callbacks* cb) {
  cb->malloc_fn = mux_lookup_malloc(l);
  cb->free_fn = mux_lookup_free(l);
  cb->err = mux_lookup_err(l);
  auto printer = [&](const char* name) {
    auto f = reinterpret_cast<mux_printer>(lookup(l, name));
    return f ? f : &mux_silent_printer;
  };
  cb->wrn = printer("wrn_printf");
  cb->inf = printer("inf_printf");
  // Progress printers take a leading level, so they need their own type and silent default.
  auto prg = reinterpret_cast<mux_progress_printer>(lookup(l, "prg_printf"));
  cb->prg = prg ? prg : &mux_silent_progress;
  auto yield = reinterpret_cast<mux_yield_fn>(lookup(l, "yield"));
  cb->yield = yield ? yield : &mux_no_yield;
}
