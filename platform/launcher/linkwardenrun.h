// The run command's session arbitrator (handset --ril-session, when
// linkwarden is built): the one the shell's plug-in started, or started by its
// name once the welcome sequence is over, before any service tool; at the end
// every answer it broadcast meanwhile is printed, it is asked for a service
// tool's session itself (its answers printed), the programs it started are
// printed, and it is ended.
#pragma once

#include "windows.h"

class LinkwardenRun {
 public:
  explicit LinkwardenRun(DWORD waitMs) : m_waitMs(waitMs) {}
  ~LinkwardenRun();
  LinkwardenRun(const LinkwardenRun&) = delete;
  LinkwardenRun& operator=(const LinkwardenRun&) = delete;

  // false (and why printed) when it does not run or does not see the modem on.
  bool Start();
  // Nothing when it was not started; false (and why printed) when it does not
  // answer or does not end.
  bool Finish();

 private:
  template <typename Done>
  bool Until(Done done);
  bool Ask(int request, size_t answers);
  void PrintHeard();
  bool Attach();
  void BindState();

  DWORD m_waitMs;
  bool m_started = false;
  HWND m_listener = nullptr;
  PROCESS_INFORMATION m_info{};
  HMODULE m_module = nullptr;
  DWORD m_moduleProcess = 0;
  void* m_getState = nullptr;
};
