// Cache hints of the decoder's stages. The instruction is written out: GCC's dead-code pass
// drops the prefetch builtin from some loops and functions, so a hint there would silently
// vanish.
#pragma once

namespace zandu::avcdec {

inline void avcdec_prefetch(const void* p) {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace zandu::avcdec
