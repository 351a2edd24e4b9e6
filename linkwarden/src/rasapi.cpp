/*
 * Wraps the remote-access calls and builds on them the check for a data connection and the hang-up
 * by modem name. Both start from Enumerate, which retries until it has a complete list. The three
 * wrappers are virtual, so a replacement of them reaches the retry and polling logic too.
 */
#include "rasapi.h"

#include "commonkit.h"

namespace linkwarden {

DWORD CRasApi::EnumConnections(LPRASCONN pConnections, LPDWORD pcb, LPDWORD pcConnections) {
  return RasEnumConnections(pConnections, pcb, pcConnections);
}

DWORD CRasApi::GetConnectStatus(HRASCONN hConnection, LPRASCONNSTATUS pStatus) {
  return RasGetConnectStatus(hConnection, pStatus);
}

DWORD CRasApi::HangUp(HRASCONN hConnection) { return RasHangUp(hConnection); }

bool CRasApi::Enumerate(std::vector<RASCONN>* pConnections) {
  // Room for one entry at first; a list that needs more gets the room it
  // asks for at once.
  pConnections->assign(1, RASCONN{});
  // Ten tries with a 200 ms pause before each but the first, so at most 1.8 s of pauses. Each try
  // may call twice: once with the present room, once with the room asked for.
  for (int nTry = 0; nTry < kRasEnumTries; ++nTry) {
    if (nTry > 0) Sleep(kRasEnumPauseMs);
    for (int nRoom = 0; nRoom < 2; ++nRoom) {
      (*pConnections)[0].dwSize = sizeof(RASCONN);
      DWORD cb = static_cast<DWORD>(pConnections->size() * sizeof(RASCONN));
      DWORD cConnections = 0;
      const DWORD dwResult = EnumConnections(pConnections->data(), &cb, &cConnections);
      if (dwResult == 0) {
        KWLOG_T(u"CRasApi::RasEnumConnections() returned 0");
        pConnections->resize(std::min<size_t>(cConnections, pConnections->size()));
        return true;
      }
      // Growing helps only if more bytes are asked for than were offered; other errors wait for
      // the next try.
      if (dwResult != ERROR_BUFFER_TOO_SMALL || cb <= pConnections->size() * sizeof(RASCONN)) break;
      // Rounds up to whole entries, so one byte over two entries makes room for three.
      pConnections->assign((cb + sizeof(RASCONN) - 1) / sizeof(RASCONN), RASCONN{});
    }
    KWLOG_T(u"CRasApi::RasEnumConnections() failed");
  }
  pConnections->clear();
  return false;
}

BOOL CRasApi::HangUpActiveDataCall(LPCWSTR pszModemName) {
  std::vector<RASCONN> connections;
  if (!Enumerate(&connections)) return FALSE;
  BOOL bHungUp = FALSE;
  for (const RASCONN& connection : connections) {
    RASCONNSTATUS status{};
    status.dwSize = sizeof(status);
    if (GetConnectStatus(connection.hrasconn, &status) != 0) continue;
    status.szDeviceName[RAS_MaxDeviceName] = 0;
    if (wcscmp(status.szDeviceName, pszModemName) != 0) continue;
    KWLOG_T(u"Disconnecting Dormant Connection");
    if (HangUp(connection.hrasconn) == 0) bHungUp = TRUE;
    // The connection is gone once its status can no longer be read.
    int nPoll = 0;
    // Polls even after a failed hang-up; 50 pauses of 100 ms bound the wait to about 5 s per
    // connection.
    while (GetConnectStatus(connection.hrasconn, &status) == 0) {
      if (++nPoll > kRasGonePolls) {
        KWLOG_W(u"The connection on %s is still there after its hang-up", pszModemName);
        break;
      }
      Sleep(kRasGonePauseMs);
    }
  }
  return bHungUp;
}

BOOL CRasApi::CheckForDataCall() {
  KWLOG_T(u"Entered CRasApi::CheckForDataCall()");
  std::vector<RASCONN> connections;
  const bool bListed = Enumerate(&connections);
  KWLOG_T(u"CRasApi::CheckForDataCall dwNumConnections = %d", static_cast<int>(connections.size()));
  return bListed && !connections.empty() ? TRUE : FALSE;
}

}  // namespace linkwarden
