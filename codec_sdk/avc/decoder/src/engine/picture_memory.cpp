#include "picture_memory.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zandu::avcdec {

namespace {
// Blocks of at least a huge page start on one and ask the kernel for huge pages: a picture is
// faulted in by the few hundred instead of the thousand pages, and the motion compensation's
// reads across reference rows miss the address translation far less often.
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

void* avcdec_picture_alloc(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes >= kHugePage) {
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
    // Only the whole huge pages inside the block; refused advice leaves ordinary pages.
    madvise(p, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
    return p;
  }
#endif
  return std::malloc(bytes ? bytes : 1);
}

void avcdec_picture_free(void* block) { std::free(block); }

}  // namespace zandu::avcdec
