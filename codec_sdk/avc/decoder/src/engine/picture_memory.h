// Memory of pool pictures: sample planes and macroblock records (about 5 MB a 1080p
// picture). A new picture's pages are faulted in where it is first written, which for picture
// workers is mostly the worker that decodes it (see avcdec_initialise_picture and
// hand_over_unit), not the engine's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace zandu::avcdec {

// Null when the memory cannot be had.
void* avcdec_picture_alloc(size_t bytes);
void avcdec_picture_free(void* block);

struct avcdec_picture_free_fn {
  void operator()(void* block) const { avcdec_picture_free(block); }
};
using avcdec_picture_bytes = std::unique_ptr<uint8_t[], avcdec_picture_free_fn>;

// The allocator of the records' vector (throws like the standard one). Elements are
// default-initialised, so a vector resized to a new picture's records leaves the memory
// untouched until the picture is initialised.
template <class T>
struct avcdec_picture_allocator {
  using value_type = T;
  avcdec_picture_allocator() = default;
  template <class U>
  avcdec_picture_allocator(const avcdec_picture_allocator<U>&) {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* p = avcdec_picture_alloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { avcdec_picture_free(p); }
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const avcdec_picture_allocator<U>&) const {
    return true;
  }
};

}  // namespace zandu::avcdec
