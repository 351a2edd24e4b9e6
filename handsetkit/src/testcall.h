// The loopback page's rules, kept apart from its windows: the service
// options it offers, which dial texts it keeps, and what a radio status says
// about the test call (the status line's parts and the page's action).
#pragma once

#include "commonkit.h"
#include "windows.h"

// One entry of the service-option list: its dialogpack string and the option.
struct TestServiceOption {
  WORD wString;
  DWORD dwOption;
};
inline constexpr int kTestServiceOptionCount = 31;
extern const TestServiceOption g_aTestServiceOptions[kTestServiceOptionCount];

// The call type of a loopback test call (DialEx).
inline constexpr DWORD kCallTypeTest = 5;

// How many characters of the dial text are kept: decimal digits anywhere,
// "#" and "*" only as the first character; the text is cut before the first
// other character.
size_t AcceptedDialChars(LPCWSTR pszText);

// What a radio status means for the loopback page.
enum class CallAction {
  None,
  HangUp,             // the state ends a test
  ShowDisconnectBar,  // the call is up: the hang-up bar
  ShowConnectBar,     // no call left: the dial bar
};
struct CallStateView {
  UINT uStatus = 0;    // the status string; 0: the status line is emptied
  UINT uCallType = 0;  // the call type's name string; 0: none
  CallAction action = CallAction::None;
  LPCWSTR pszLog = nullptr;  // the event's log line, if any
};
CallStateView DecideCallState(const RilStatus& status);

// The status line: empty without a status; else "<type>:<status>..." or
// "<status>...".
void ComposeCallStatus(LPCWSTR pszCallType, LPCWSTR pszStatus, LPWSTR pszOut, size_t cchOut);
