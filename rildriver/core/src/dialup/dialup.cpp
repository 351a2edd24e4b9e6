// The dial-up data call: the driver opens the modem's dial-up serial port,
// sends the AT dial command and hands the port to a wait for the modem's
// answer (the core's connect wait); on CONNECT the port is closed without
// dropping DTR, so that the platform's PPP opens the same port for the session.
// While roaming, a reminder asks the user first on a thread of its own, so
// that other requests go on meanwhile.
#include <cstdio>
#include <cstring>

#include <commonkit.h>

#include "call/call.h"
#include "drvthread.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "rilhandle.h"
#include "toolbox_sync.h"
#include "util.h"
#include "waitlist.h"

namespace {

#define SYSTEM_KEY u"Software\\Halvard Inc\\System"

const DWORD kInitialBaud = 230400;
const DWORD kRoamingStatus = 5;
const DWORD kReminderPauseMs = 1500;
const DWORD kHiddenWindowPauseMs = 500;
const DWORD kDtrSettleMs = 100;
const DWORD kCarrierPollMs = 200;
const int kCarrierPolls = 10;
const DWORD kBeforeDialMs = 10;
const DWORD kDtrDropMs = 2000;
const DWORD kDialCommandSize = 520;

DWORD RoamingReminderThreadProc(LPVOID pv) {
  static_cast<CRadio*>(pv)->RunRoamingReminder();
  return 0;
}

// The serial settings of the dial-up port, DTR as given.
void SetPortState(HANDLE hPort, DWORD dwBaud, DWORD dwDtrControl) {
  DCB dcb;
  std::memset(&dcb, 0, sizeof(dcb));
  dcb.DCBlength = sizeof(DCB);
  GetCommState(hPort, &dcb);
  dcb.BaudRate = dwBaud;
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = dwDtrControl;
  dcb.fDsrSensitivity = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fAbortOnError = 1;
  dcb.XonLim = 0;
  dcb.XoffLim = 0;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0;
  dcb.XoffChar = 0;
  dcb.ErrorChar = 0;
  dcb.EofChar = '~';
  dcb.EvtChar = '~';
  if (!SetCommState(hPort, &dcb)) KWLOG_W(u"SetCommState failed, last err = 0x%x", ::GetLastError());
}

// Closes a port this file opened and never handed over, dropping DTR first.
void DropAndClose(HANDLE hPort) {
  EscapeCommFunction(hPort, CLRDTR);
  Sleep(kDtrDropMs);
  CloseHandle(hPort);
}

}  // namespace

HRESULT CRadio::InitiateDataCall(const BYTE* pRequest, CResponse* pRsp) {
  KWLOG_T(u"InitiateDataCall");
  DWORD dwRegStatus = 0;
  {
    CScopedLock lock(&m_csNetworkState);
    dwRegStatus = m_dwRegStatus;
  }
  DWORD dwRoamGuard = 1;
  if (!GetRegistryDWORD(HKEY_CURRENT_USER, SYSTEM_KEY, u"RoamGuard", &dwRoamGuard)) dwRoamGuard = 1;
  if (dwRegStatus == kRoamingStatus && dwRoamGuard == 1) {
    // The user answers on the reminder's own thread; the dial stays parked.
    if (m_hRoamingReminderThread && WaitForSingleObject(m_hRoamingReminderThread, 0) == WAIT_TIMEOUT) {
      KWLOG_C(u"InitiateDataCall: the roaming reminder is shown already");
      pRsp->SetResultCode(RIL_RESULT_BUSY);
      return S_OK;
    }
    JoinDriverThread(&m_hRoamingReminderThread, u"Roaming reminder");
    if (m_fDataThreadsStopped.load()) return E_FAIL;
    std::memcpy(m_rgbRoamingDial, pRequest, sizeof(m_rgbRoamingDial));
    m_hRoamingReminderThread = CreateDriverThread(RoamingReminderThreadProc, this, NULL);
    if (!m_hRoamingReminderThread) {
      KWLOG_C(u"InitiateDataCall: cannot show the roaming reminder, error = %d", ::GetLastError());
      return E_FAIL;
    }
    return S_OK;
  }
  return DialDataPort(pRequest);
}

void CRadio::RunRoamingReminder() {
  Sleep(kReminderPauseMs);
  if (HWND hConnecting = FindWindowW(NULL, u"Connecting...")) {
    ShowWindow(hConnecting, SW_HIDE);
    Sleep(kHiddenWindowPauseMs);
  }
  const int nAnswer = MessageBoxW(NULL, u"Roaming Rate applies for this call.  Press OK to continuous.",
                                  u"Roaming Call Reminder",
                                  MB_OKCANCEL | MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TOPMOST);
  // A hang-up while the reminder was shown has taken the dial's slot away.
  RILCALLINFO data;
  const BOOL fStillDialling =
      GetCallInfo(RIL_DATA_CALLID, &data) && data.dwType != 0 && data.dwStatus == RIL_CALLSTAT_DIALING;
  HRESULT hr = E_FAIL;
  if (nAnswer == IDOK && fStillDialling && !m_fDataThreadsStopped.load()) {
    hr = DialDataPort(m_rgbRoamingDial);
  } else {
    KWLOG_C(u"Roaming Call Reminder: the data call is cancelled");
  }
  if (SUCCEEDED(hr)) return;
  // The dial is parked as its executor returns: it is answered here.
  {
    CScopedLock lock(&m_csCall);
    FreeFailedDataDial();
  }
  // The command thread has parked the dial (or answered it) once it settles;
  // stopping the data threads settles it too.
  if (m_hDialSettled) WaitForSingleObject(m_hDialSettled, INFINITE);
  PARKEDCOMMAND dial;
  if (!m_pcRilh->FindParkedDial(TRUE, &dial)) {
    KWLOG_C(u"Roaming Call Reminder: no parked data dial to answer");
    return;
  }
  const DWORD dwError = (DWORD)E_FAIL;
  m_pcRilh->CompleteParkedCommand(dial.dwCmdID, RIL_RESULT_ERROR, &dwError, sizeof(dwError));
}

HRESULT CRadio::DialDataPort(const BYTE* pRequest) {
  DialRequest request;
  std::memcpy(&request, pRequest, sizeof(request));
  request.szText[CALL_DIAL_TEXT_CHARS - 1] = 0;

  WCHAR szPort[KW_DATA_PORT_CHARS] = {};
  DWORD dwBaud = kInitialBaud;
  if (!GetDataPortDetails(szPort, dwBaud)) {
    KWLOG_C(u"Failed to get dataport details");
    return E_FAIL;
  }
  const HANDLE hPort = CreateFileW(szPort, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (hPort == INVALID_HANDLE_VALUE) {
    KWLOG_C(u"CreateFile failed on data port, last err = 0x%x", ::GetLastError());
    return E_FAIL;
  }
  SetPortState(hPort, dwBaud, DTR_CONTROL_DISABLE);
  DWORD dwModemStatus = 0;
  GetCommModemStatus(hPort, &dwModemStatus);
  Sleep(kDtrSettleMs);
  SetPortState(hPort, dwBaud, DTR_CONTROL_ENABLE);
  // A data call still up on the port ends with DTR dropped.
  EscapeCommFunction(hPort, CLRDTR);
  for (int i = 0; i < kCarrierPolls && GetCommModemStatus(hPort, &dwModemStatus) && (dwModemStatus & MS_RLSD_ON);
       ++i) {
    Sleep(kCarrierPollMs);
  }
  EscapeCommFunction(hPort, SETDTR);

  COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 2, 500};
  if (!SetCommTimeouts(hPort, &timeouts)) KWLOG_W(u"SetCommTimeouts failed, last err = 0x%x", ::GetLastError());
  SetCommMask(hPort, EV_RXCHAR);
  PurgeComm(hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  Sleep(kBeforeDialMs);

  char szCommand[kDialCommandSize] = {};
  snprintf(szCommand, kDialCommandSize, "ATZD%s\r", request.szText);
  const DWORD cbCommand = (DWORD)std::strlen(szCommand);
  DWORD cbWritten = 0;
  if (!WriteFile(hPort, szCommand, cbCommand, &cbWritten, NULL) || cbWritten != cbCommand) {
    KWLOG_C(u"WriteFile failed");
    KWLOG_C(u"failed, closing com port");
    DropAndClose(hPort);
    return E_FAIL;
  }
  // The wait owns the port from here; it closes it when it cannot start.
  if (!StartDataConnectWait(hPort)) {
    KWLOG_C(u"InitiateDataCall: the connect wait cannot start");
    return E_FAIL;
  }
  KWLOG_T(u"InitiateDataCall succeed");
  return S_OK;
}

void CRadio::StopRoamingReminder() { JoinDriverThread(&m_hRoamingReminderThread, u"Roaming reminder"); }
