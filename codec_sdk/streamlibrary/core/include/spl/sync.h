// One operating-system critical section, and a scope that holds it.
#pragma once

#include "win32/sync.h"

namespace SPL {

class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&cs); }
  ~CriticalSection() { DeleteCriticalSection(&cs); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { EnterCriticalSection(&cs); }
  void Leave() { LeaveCriticalSection(&cs); }

 private:
  CRITICAL_SECTION cs;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& section) : section(&section) { section.Enter(); }
  // Takes over the critical section of another lock and enters it once more.
  explicit ScopedLock(const ScopedLock& other) : section(other.section) { section->Enter(); }
  ScopedLock& operator=(const ScopedLock&) = delete;
  ~ScopedLock() { section->Leave(); }

 private:
  CriticalSection* section;
};

}  // namespace SPL
