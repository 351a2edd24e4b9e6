// The remote-access side of the arbitration (`CRasApi`): whether a dial-up
// data connection runs, and hanging up the dormant one on the handset's modem
// so that a service tool can have the modem.
//
// Every wait is bounded: a failing enumeration is tried again a few times
// with a pause between, and the end of a hung-up connection is polled with a
// pause for a bounded time.
#pragma once

#include <vector>

#include <windows.h>

#include "ras.h"

namespace linkwarden {

inline constexpr int kRasEnumTries = 10;
inline constexpr DWORD kRasEnumPauseMs = 200;
inline constexpr int kRasGonePolls = 50;
inline constexpr DWORD kRasGonePauseMs = 100;

class CRasApi {
 public:
  virtual ~CRasApi() = default;

  // The remote-access calls (the handset's own; a test may replace them).
  virtual DWORD EnumConnections(LPRASCONN pConnections, LPDWORD pcb, LPDWORD pcConnections);
  virtual DWORD GetConnectStatus(HRASCONN hConnection, LPRASCONNSTATUS pStatus);
  virtual DWORD HangUp(HRASCONN hConnection);

  // Hangs up every connection whose device is `pszModemName`; TRUE when a
  // hang-up succeeded.
  BOOL HangUpActiveDataCall(LPCWSTR pszModemName);
  // TRUE when the enumeration succeeded and found a connection.
  BOOL CheckForDataCall();

 private:
  // The connections that run; false when the enumeration kept failing.
  bool Enumerate(std::vector<RASCONN>* pConnections);
};

}  // namespace linkwarden
