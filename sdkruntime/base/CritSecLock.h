// The runtime's scoped lock: enters a critical section on construction and leaves the same
// section when it goes. Every class that guards state with a critical section takes it through
// one of these on the stack.
#pragma once

#include "win32/sync.h"

class CritSecLock {
 public:
  explicit CritSecLock(CRITICAL_SECTION& cs) : m_pcs(&cs) { EnterCriticalSection(m_pcs); }
  ~CritSecLock() { LeaveCriticalSection(m_pcs); }
  CritSecLock(const CritSecLock&) = delete;
  CritSecLock& operator=(const CritSecLock&) = delete;

 private:
  CRITICAL_SECTION* m_pcs;
};
