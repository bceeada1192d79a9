#include "picture_memory.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zandu::avcdec {

namespace {
// Blocks of at least half a huge page, when rounding them up to whole huge pages adds at most a
// quarter (1080p: samples 3.5 -> 4 MB, records 1.8 -> 2 MB), take whole huge pages: a picture
// is faulted in by three faults instead of about 830, freed in a fraction of the time (the
// 4 KiB pages of a 15-worker pool took 5-7 ms of the caller's thread when the decoder was
// freed, its huge pages about 1 ms), and the motion compensation's reads across reference rows
// miss the address translation far less often. Smaller blocks (SD pictures) keep ordinary
// pages, which a huge page would more than double.
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

void* avcdec_picture_alloc(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  if (bytes >= kHugePage / 2 && whole - bytes <= bytes / 4) {
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, whole) != 0) return nullptr;
    madvise(p, whole, MADV_HUGEPAGE);  // refused advice leaves ordinary pages
    return p;
  }
#endif
  return std::malloc(bytes ? bytes : 1);
}

void avcdec_picture_free(void* block) { std::free(block); }

}  // namespace zandu::avcdec
