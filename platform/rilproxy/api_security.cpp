// Security requests of the RIL proxy: identity, PIN and facility locks, call
// barring. Passwords travel in fixed 256-byte fields and are never logged.
#include "request.h"

using namespace host::rilproxy;

extern "C" {

// Passes identity, lock and call-barring requests on to the driver. Passwords are added as text
// with MAXLENGTH_PASSWORD as the limit, through Text where the call cannot do without one and
// through OptionalText where it may be left out. The selecting values, a facility or a barring
// type, go in before the passwords, and a new status goes in last. A wrong password can only show
// in the later answer, as nothing is compared here.
HRESULT RIL_GetUserIdentity(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETUSERIDENTITY); }

HRESULT RIL_GetPhoneLockedState(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETPHONELOCKEDSTATE); }

// The current password comes first as plain text, the new one second as optional text.
HRESULT RIL_UnlockPhone(HRIL hRil, LPCSTR lpszPassword, LPCSTR lpszNewPassword) {
  return Request()
      .Text(lpszPassword, MAXLENGTH_PASSWORD)
      .OptionalText(lpszNewPassword, MAXLENGTH_PASSWORD)
      .Issue(hRil, IOCTL_RIL_UNLOCKPHONE);
}

HRESULT RIL_GetLockingStatus(HRIL hRil, DWORD dwFacility, LPCSTR lpszPassword) {
  return Request()
      .Dword(dwFacility)
      .OptionalText(lpszPassword, MAXLENGTH_PASSWORD)
      .Issue(hRil, IOCTL_RIL_GETLOCKINGSTATUS);
}

// Same fields as RIL_GetLockingStatus with the status added at the end, after the password.
HRESULT RIL_SetLockingStatus(HRIL hRil, DWORD dwFacility, LPCSTR lpszPassword, DWORD dwStatus) {
  return Request()
      .Dword(dwFacility)
      .OptionalText(lpszPassword, MAXLENGTH_PASSWORD)
      .Dword(dwStatus)
      .Issue(hRil, IOCTL_RIL_SETLOCKINGSTATUS);
}

// Both passwords go through Text, old before new; swapping them would still compile, as both are
// LPCSTR.
HRESULT RIL_ChangeLockingPassword(HRIL hRil, DWORD dwFacility, DWORD dwOldPasswordType, LPCSTR lpszOldPassword,
                                  LPCSTR lpszNewPassword) {
  return Request()
      .Dword(dwFacility)
      .Dword(dwOldPasswordType)
      .Text(lpszOldPassword, MAXLENGTH_PASSWORD)
      .Text(lpszNewPassword, MAXLENGTH_PASSWORD)
      .Issue(hRil, IOCTL_RIL_CHANGELOCKINGPASSWORD);
}

HRESULT RIL_GetCallBarringStatus(HRIL hRil, DWORD dwType, DWORD dwInfoClass, LPCSTR lpszPassword) {
  return Request()
      .Dword(dwType)
      .Dword(dwInfoClass)
      .OptionalText(lpszPassword, MAXLENGTH_PASSWORD)
      .Issue(hRil, IOCTL_RIL_GETCALLBARRINGSTATUS);
}

// Type and class are both DWORDs, so the compiler does not notice a swap; keep the order of
// RIL_GetCallBarringStatus.
HRESULT RIL_SetCallBarringStatus(HRIL hRil, DWORD dwType, DWORD dwInfoClass, LPCSTR lpszPassword, DWORD dwStatus) {
  return Request()
      .Dword(dwType)
      .Dword(dwInfoClass)
      .OptionalText(lpszPassword, MAXLENGTH_PASSWORD)
      .Dword(dwStatus)
      .Issue(hRil, IOCTL_RIL_SETCALLBARRINGSTATUS);
}

HRESULT RIL_ChangeCallBarringPassword(HRIL hRil, DWORD dwType, LPCSTR lpszOldPassword, LPCSTR lpszNewPassword) {
  return Request()
      .Dword(dwType)
      .Text(lpszOldPassword, MAXLENGTH_PASSWORD)
      .Text(lpszNewPassword, MAXLENGTH_PASSWORD)
      .Issue(hRil, IOCTL_RIL_CHANGECALLBARRINGPASSWORD);
}

}  // extern "C"
