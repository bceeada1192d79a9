#include "picture_memory.h"

#include <cstdlib>

namespace zandu::avcdec {

void* avcdec_picture_alloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void avcdec_picture_free(void* block) { std::free(block); }

}  // namespace zandu::avcdec
