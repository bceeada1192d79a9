// The one allocator adaptor of the encoder: every block of an encoder object goes through
// the caller's "malloc"/"free" pair (or the C run-time pair) held here. Inside the encoder
// the blocks are owned by venc_block, which returns them through the same pair.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include "mpegvout.h"

struct venc_allocator {
  mpeg_v_malloc allocate = nullptr;
  mpeg_v_free release = nullptr;

  void* alloc(size_t n) const { return allocate(n); }
  void* alloc_zeroed(size_t n) const {
    void* p = allocate(n);
    if (p != nullptr) std::memset(p, 0, n);
    return p;
  }
  void free(void* p) const {
    if (p != nullptr) release(p);
  }
};

// The C run-time pair. The raw fifos and the workers' memory streams take their memory
// from here rather than from the caller; tests may swap the functions to inject failures.
extern venc_allocator venc_crt_allocator;

// Owner of one block from an allocator; released on reset or destruction.
template <typename T>
class venc_block {
 public:
  venc_block() = default;
  venc_block(const venc_block&) = delete;
  venc_block& operator=(const venc_block&) = delete;
  venc_block(venc_block&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)), alloc_(o.alloc_) {}
  venc_block& operator=(venc_block&& o) noexcept {
    if (this != &o) {
      reset();
      ptr_ = std::exchange(o.ptr_, nullptr);
      alloc_ = o.alloc_;
    }
    return *this;
  }
  ~venc_block() { reset(); }

  // Zero-filled room for `count` elements; false (and nothing held) on failure.
  bool allocate(const venc_allocator& a, size_t count) {
    reset();
    alloc_ = a;
    ptr_ = static_cast<T*>(a.alloc_zeroed(count * sizeof(T)));
    return ptr_ != nullptr;
  }
  void reset() {
    if (ptr_ != nullptr) alloc_.free(ptr_);
    ptr_ = nullptr;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator[](size_t i) const { return ptr_[i]; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
  venc_allocator alloc_{};
};
