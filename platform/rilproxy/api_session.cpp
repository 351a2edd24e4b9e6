// The session calls of the RIL proxy: initialise, deinitialise, notification
// classes, and the queries answered at once.
#include <cstring>

#include "request.h"
#include "session.h"

using namespace host::rilproxy;

extern "C" {

HRESULT RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                       DWORD dwNotificationClasses, DWORD_PTR dwParam, LPHRIL lphRil) {
  if (lphRil == nullptr) return E_INVALIDARG;
  *lphRil = nullptr;
  if (pfnResult == nullptr || dwIndex < 1 || dwIndex > 9) return E_INVALIDARG;
  Session::Callbacks callbacks;
  callbacks.result = pfnResult;
  callbacks.notify = pfnNotify;
  callbacks.param = dwParam;
  std::shared_ptr<Session> session;
  const HRESULT hr = Session::Open(dwIndex, callbacks, dwNotificationClasses, &session);
  if (FAILED(hr)) return hr;
  *lphRil = AddSession(std::move(session));
  return S_OK;
}

HRESULT RIL_Deinitialize(HRIL hRil) {
  std::shared_ptr<Session> session = RemoveSession(hRil);
  if (!session) return E_INVALIDARG;
  session->Stop();
  // A request still running on another thread keeps the session (and the
  // driver instance) until it returns.
  return S_OK;
}

HRESULT RIL_DeInitialize(HRIL hRil) { return RIL_Deinitialize(hRil); }

HRESULT RIL_EnableNotifications(HRIL hRil, DWORD dwNotificationClasses) {
  const std::shared_ptr<Session> session = FindSession(hRil);
  if (!session) return E_INVALIDARG;
  session->EnableClasses(dwNotificationClasses);
  return S_OK;
}

HRESULT RIL_DisableNotifications(HRIL hRil, DWORD dwNotificationClasses) {
  const std::shared_ptr<Session> session = FindSession(hRil);
  if (!session) return E_INVALIDARG;
  session->DisableClasses(dwNotificationClasses);
  return S_OK;
}

HRESULT RIL_GetRadioPresence(HRIL hRil, DWORD* pdwRadioPresence) {
  if (pdwRadioPresence == nullptr) return E_INVALIDARG;
  const std::shared_ptr<Session> session = FindSession(hRil);
  if (!session) return E_INVALIDARG;
  *pdwRadioPresence = session->RadioPresent() ? RIL_RADIOPRESENCE_PRESENT : RIL_RADIOPRESENCE_NOTPRESENT;
  return S_OK;
}

HRESULT RIL_GetSerialPortHandle(HRIL hRil, HANDLE* lphSerial) {
  if (lphSerial == nullptr) return E_INVALIDARG;
  *lphSerial = nullptr;
  // The driver answers with the port's handle, or with a 4-byte failure when
  // it lends no port (the RIL driver answers E_NOTIMPL).
  BYTE out[sizeof(HANDLE)] = {};
  DWORD returned = 0;
  HRESULT hr = IssueDirect(hRil, IOCTL_RIL_GETSERIALPORTHANDLE, out, sizeof(out), &returned);
  if (FAILED(hr)) return hr;
  if (returned == sizeof(HANDLE)) {
    std::memcpy(lphSerial, out, sizeof(HANDLE));
    return S_OK;
  }
  if (returned != sizeof(DWORD)) return E_FAIL;
  HRESULT answer;
  std::memcpy(&answer, out, sizeof(answer));
  return FAILED(answer) ? answer : E_FAIL;
}

HRESULT RIL_GetSerialPortStatistics(HRIL hRil, RILSERIALPORTSTATS* lpSerialPortStats) {
  if (lpSerialPortStats == nullptr) return E_INVALIDARG;
  BYTE out[sizeof(RILSERIALPORTSTATS)] = {};
  DWORD returned = 0;
  HRESULT hr = IssueDirect(hRil, IOCTL_RIL_GETSERIALPORTSTATISTICS, out, sizeof(out), &returned);
  if (FAILED(hr)) return hr;
  if (returned < sizeof(DWORD)) return E_FAIL;
  // A driver that does not keep statistics answers with a failure in the first word.
  HRESULT answer;
  std::memcpy(&answer, out, sizeof(answer));
  if (FAILED(answer)) return answer;
  if (returned < sizeof(out)) return E_FAIL;
  std::memcpy(lpSerialPortStats, out, sizeof(out));
  return S_OK;
}

HRESULT RIL_GetDriverVersion(HRIL hRil, DWORD* pdwVersion) {
  if (pdwVersion == nullptr) return E_INVALIDARG;
  BYTE out[4] = {};
  DWORD returned = 0;
  HRESULT hr = IssueDirect(hRil, IOCTL_RIL_GETDRIVERVERSION, out, sizeof(out), &returned);
  if (FAILED(hr)) return hr;
  if (returned < sizeof(out)) return E_FAIL;
  *pdwVersion = static_cast<DWORD>(out[0]) | static_cast<DWORD>(out[1]) << 8 | static_cast<DWORD>(out[2]) << 16 |
                static_cast<DWORD>(out[3]) << 24;
  return S_OK;
}

}  // extern "C"
