// The vtable slot of a declared virtual method, for the tests that check declarations against
// the slots the runtime's interfaces fix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// On this ABI a pointer to a virtual member holds 1 + the slot's byte offset.
template <typename C, typename F>
int SlotOf(F C::*method) {
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(method) == sizeof(Rep));
  std::memcpy(&rep, &method, sizeof rep);
  return static_cast<int>((rep.ptr - 1) / sizeof(void*));
}
