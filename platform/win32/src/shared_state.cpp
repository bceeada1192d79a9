#include "shared_state.h"

#include <new>

// The one symbol through which the copies of this library meet (see shared_state.h).
// An inline variable with default visibility has unique binding; constant initialisation
// keeps every copy from running an initialiser of its own.
__attribute__((visibility("default"))) inline std::atomic<zandu_platform::SharedState*> zandu_platform_state_v1{nullptr};

namespace zandu_platform {

SharedState& shared_state() {
  // This module's own state, for the case that the process-wide one is of another layout.
  static SharedState* own = nullptr;

  SharedState* s = zandu_platform_state_v1.load(std::memory_order_acquire);
  if (!s) {
    auto* fresh = new SharedState;  // never freed: threads may use it until the process ends
    if (zandu_platform_state_v1.compare_exchange_strong(s, fresh, std::memory_order_acq_rel)) {
      s = fresh;
    } else {
      delete fresh;
    }
  }
  if (s->size == sizeof(SharedState) && s->version == 1) return *s;
  static std::once_flag once;
  std::call_once(once, [] { own = new SharedState; });
  return *own;
}

}  // namespace zandu_platform
