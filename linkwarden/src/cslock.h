// A scoped hold of a critical section.
#pragma once

#include <windows.h>

namespace linkwarden {

class CCsLock {
 public:
  explicit CCsLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
  ~CCsLock() { LeaveCriticalSection(&m_cs); }
  CCsLock(const CCsLock&) = delete;
  CCsLock& operator=(const CCsLock&) = delete;

 private:
  CRITICAL_SECTION& m_cs;
};

}  // namespace linkwarden
