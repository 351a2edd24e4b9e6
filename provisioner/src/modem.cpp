// The modem side of the program: connecting to the module through the
// bridge, the operations the modes and the dialog run, and disconnecting.
#include <cstring>

#include "binding.h"
#include "notify.h"
#include "provisioner.h"

namespace {

// The session request: the bridge's start record with the size and the
// trailing word of this program's request.
struct SessionRequest {
  // Must stay the first member: StartOmaDmSession passes the address of this part, and the size
  // word announces all 16 bytes behind it.
  VEK_STRUCT_OmadmSessionStart start;  // dwSize 16, nSessionType
  WORD wReserved;                      // 0
  BYTE abPad[6];
};
static_assert(sizeof(SessionRequest) == 16 && offsetof(SessionRequest, wReserved) == 8, "session request is 16 bytes");

// The OMA extension's session info record the program reads: the retry
// number at 8 and the retry limit at 4.
#define OMAEX_SESSION_INFO_BYTES 8212
#define OMAEX_OFFSET_RETRY_LIMIT 4
// Both values are two bytes, low byte first: 2C 01 at offset 8 reads as 0x012C, a retry number of
// 300.
#define OMAEX_OFFSET_RETRY 8

// The OMA extension's selector for each session type.
BYTE OmaExSelector(OmaSessionType type) {
  switch (type) {
    case OMA_SESSION_PRL_UPDATE:
      return 4;
    case OMA_SESSION_FUMO:
      return 1;
    // Every type other than PRL update and FUMO takes selector 0.
    default:
      return 0;
  }
}

// The gate for the operations below: null until ConnectModem has succeeded and again after
// DisconnectModem. The connecting steps use the binding directly, since the flag is not set yet.
CVekBinding* Connected() {
  CVekBinding* pBinding = g_pBinding;
  return pBinding != nullptr && pBinding->m_bConnected.load() ? pBinding : nullptr;
}

// A null window suppresses the box; ConnectModem relies on this when errors are not to be shown.
void ShowError(HWND hWnd, LPCWSTR pszText) {
  if (hWnd != nullptr) MessageBoxW(hWnd, pszText, u"Error", MB_OK | MB_ICONERROR);
}

// The steps of ConnectModem after the bridge started; FALSE when one failed.
BOOL PrepareModem(CVekBinding& binding, HWND hOwner, BOOL* pbRegistered);

// Undoes a connection that failed after the bridge started: the callback
// goes and the bridge shuts down, so that nothing reaches the program from
// the module once it has given up (or ended).
void AbandonConnection(CVekBinding& binding, BOOL bRegistered) {
  if (bRegistered) VEK_CALL(binding, VekDeRegisterCallback, &NotificationCallback);
  VEK_CALL(binding, VekApiShutdown);
}

}  // namespace

// Starts the bridge, lets PrepareModem do the steps that can fail, and sets the connected flag
// last. A failure after the start is undone by AbandonConnection, so a FALSE return leaves no
// started bridge behind.
BOOL ConnectModem(HWND hWnd, BOOL bShowErrors) {
  if (g_pBinding == nullptr) return FALSE;
  CVekBinding& binding = *g_pBinding;
  // Stored before the callback is registered, so that the first notification already finds its
  // window.
  g_hNotifyWnd.store(hWnd);
  // Turns off the error boxes only; notifications still go to hWnd.
  const HWND hOwner = bShowErrors ? hWnd : nullptr;

  VEK_RCODE rc = VEK_CALL(binding, VekApiStartup);
  if (rc != VEK_RCODE_OK) {
    ToolTrace(u"provisioner::Failed to startup API, rc = %d \r\n", (int)rc);
    return FALSE;
  }
  BOOL bRegistered = FALSE;
  if (!PrepareModem(binding, hOwner, &bRegistered)) {
    AbandonConnection(binding, bRegistered);
    return FALSE;
  }
  // From here on Connected() hands out the binding, so it must wait until the modem is prepared.
  binding.m_bConnected.store(TRUE);
  return TRUE;
}

namespace {

// The early returns all lie before the model query; what follows it can't fail the connection.
// *pbRegistered stays FALSE until the callback is registered, which tells the caller whether there
// is one to remove.
BOOL PrepareModem(CVekBinding& binding, HWND hOwner, BOOL* pbRegistered) {
  VEK_RCODE rc = VEK_RCODE_OK;

  VEK_STRUCT_AirServerList list = {};
  list.dwSize = sizeof(list);
  rc = VEK_CALL(binding, VekGetAvailAirServers, &list);
  if (rc != VEK_RCODE_OK) {
    ToolTrace(u"provisioner::GetAvailAirServers Failed, rc = %d", (int)rc);
    return FALSE;
  }
  // Exactly one device is accepted: with none there is nothing to select, and with several the
  // program does not choose.
  if (list.dwCount == 0) {
    ToolTrace(u"provisioner::No Device\r\n");
    ShowError(hOwner, u"No Device");
    return FALSE;
  }
  if (list.dwCount > 1) {
    ToolTrace(u"provisioner::Multiple Device detected\r\n");
    ShowError(hOwner, u"Multiple Device detected");
    return FALSE;
  }

  VEK_STRUCT_AirServer server = list.aServers[0];
  if (VEK_CALL(binding, VekSelectAirServer, &server) != VEK_RCODE_OK) {
    ToolTrace(u"provisioner::AirServer/Device could not be selected\r\n");
    ShowError(hOwner, u"AirServer/Device could not be selected");
    return FALSE;
  }

  VEK_STRUCT_AirServerInfo info;
  std::memset(&info, 0, sizeof(info));
  if (VEK_CALL(binding, VekGetAirServerInfo, server, &info) != VEK_RCODE_OK) {
    ToolTrace(u"provisioner::provisioner::Unable to Get Extended AirServer Info\r\n");
    return FALSE;
  }
  if (info.dwWirelessTech == VEK_WIRELESSTECH_Gsm) {
    ToolTrace(u"No GSM support for provisioner yet\r\n");
    // The stored code lets the caller tell this case from the other failures, which all return a
    // plain FALSE.
    g_dwConnectExitCode.store(PROV_EXIT_GSM);
    return FALSE;
  }

  // Registered before the VekNotify calls below, so that the notifications they ask for have
  // somewhere to go.
  if (VEK_CALL(binding, VekRegisterCallback, &NotificationCallback, 0xFFFFFFFFu, 0xFFFFFFFFu) != VEK_RCODE_OK) {
    ToolTrace(u"provisioner::Failed to register the notification callback\r\n");
    return FALSE;
  }
  *pbRegistered = TRUE;

  HCURSOR hPrevious = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  BOOL bReady = FALSE;
  // Up to five tries, with a second's pause after each failed one, the last included. A modem that
  // never gets ready thus costs five seconds on top of the calls' own time. The calling thread is
  // blocked meanwhile, hence the wait cursor.
  for (int i = 0; i < 5 && !bReady; ++i) {
    bReady = VEK_CALL(binding, VekIsModemReady, PROV_BRIDGE_TIMEOUT_MS) == VEK_RCODE_OK;
    if (!bReady) Sleep(1000);
  }
  // SetCursor returns null when no cursor was set before; passing that back would remove the
  // cursor from the screen, so the arrow stands in.
  SetCursor(hPrevious != nullptr ? hPrevious : LoadCursorW(nullptr, IDC_ARROW));
  if (!bReady) {
    ToolTrace(u"provisioner::CDMA Modem is not ready. Please try again.\r\n");
    ShowError(hOwner, u"CDMA Modem is not ready. Please try again.");
    return FALSE;
  }

  BYTE abModel[100] = {};
  // A failed query is not an error: the flag is left alone and the connection goes on.
  if (VEK_CALL(binding, VekGetModelID, (DWORD)sizeof(abModel), abModel) == VEK_RCODE_OK) {
    // strstr needs a terminated string, and the bridge may fill the whole buffer. At most 99
    // characters are searched.
    abModel[sizeof(abModel) - 1] = 0;
    if (std::strstr(reinterpret_cast<const char*>(abModel), "TZ58") != nullptr) {
      VEK_CALL(binding, VekOMAEXInit);
      VEK_CALL(binding, VekSetOMAEXEventReport);
      // Decides the route of the session functions below: the start and the cancel use the
      // extension's calls instead of the bridge's, and the selection and the session info work
      // only with it.
      binding.m_bOmaEx.store(TRUE);
    }
  }

  // DisconnectModem stops the same three notifications; keep the two lists in step.
  VEK_CALL(binding, VekNotify, (DWORD)VEK_NOTIFY_OTASPState, (DWORD)PROV_BRIDGE_TIMEOUT_MS);
  VEK_CALL(binding, VekNotify, (DWORD)PROV_NOTIFY_OMADM_CONFIG, (DWORD)PROV_BRIDGE_TIMEOUT_MS);
  VEK_CALL(binding, VekNotify, (DWORD)VEK_NOTIFY_OMADM_State, (DWORD)PROV_BRIDGE_TIMEOUT_MS);
  return TRUE;
}

}  // namespace

// Without a connection there is nothing to undo and the result is TRUE, so a repeated call does no
// harm.
BOOL DisconnectModem() {
  CVekBinding* pBinding = Connected();
  if (pBinding == nullptr) return TRUE;
  CVekBinding& binding = *pBinding;
  VEK_CALL(binding, VekStopNotify, (DWORD)VEK_NOTIFY_OTASPState, (DWORD)PROV_BRIDGE_TIMEOUT_MS);
  VEK_CALL(binding, VekStopNotify, (DWORD)PROV_NOTIFY_OMADM_CONFIG, (DWORD)PROV_BRIDGE_TIMEOUT_MS);
  VEK_CALL(binding, VekStopNotify, (DWORD)VEK_NOTIFY_OMADM_State, (DWORD)PROV_BRIDGE_TIMEOUT_MS);
  VEK_CALL(binding, VekOMAEXShutdown);
  // The callback goes before the bridge shuts down: a module event that
  // comes later reaches nothing of this program.
  VEK_CALL(binding, VekDeRegisterCallback, &NotificationCallback);
  VEK_CALL(binding, VekApiShutdown);
  binding.m_bConnected.store(FALSE);
  return TRUE;
}

// TRUE means only that the bridge took the call request. How the activation goes arrives later in
// VEK_NOTIFY_OTASPState records.
BOOL ActivateByOtasp() {
  CVekBinding* pBinding = Connected();
  if (pBinding == nullptr) return FALSE;
  return VEK_CALL(*pBinding, VekSetCallOriginateCmd, (DWORD)0, PROV_OTASP_ACTIVATION_CODE,
                  (DWORD)PROV_BRIDGE_TIMEOUT_MS) == VEK_RCODE_OK;
}

// A return of 0 is ambiguous: no connection, a failed query, or a status of 0 from the module.
WORD GetActivationState() {
  CVekBinding* pBinding = Connected();
  if (pBinding == nullptr) return 0;
  WORD wStatus = 0;
  if (VEK_CALL(*pBinding, VekGetActivationStatus, &wStatus, (DWORD)PROV_BRIDGE_TIMEOUT_MS) != VEK_RCODE_OK) return 0;
  ToolTrace(u"provisioner::dwActivationStatus = %d\r\n", (int)wStatus);
  return wStatus;
}

BOOL StartOmaDmSession(OmaSessionType type) {
  CVekBinding* pBinding = Connected();
  if (pBinding == nullptr) return FALSE;
  // Stored before the start, so that a state record arriving right away is already matched with
  // the right type by RequestedSessionType. A failed start leaves the new type in place.
  g_dwRequestedType.store(type);
  if (pBinding->m_bOmaEx.load()) {
    BYTE bSelector = OmaExSelector(type);
    return VEK_CALL(*pBinding, VekOMAEXSessionStart, &bSelector) == VEK_RCODE_OK;
  }
  SessionRequest request = {};
  // The size of the whole request, 16, not of the 8-byte start record inside it.
  request.start.dwSize = sizeof(SessionRequest);
  request.start.nSessionType = type;
  DWORD dwFailed = 0;
  const VEK_RCODE rc = VEK_CALL(*pBinding, VekStartOMADMSession, &request.start, &dwFailed,
                                (DWORD)PROV_BRIDGE_TIMEOUT_MS);
  // The module's refusal is reported in the flag as well as in the result.
  return rc == VEK_RCODE_OK && dwFailed == 0;
}

BOOL CancelOmaDmSession() {
  CVekBinding* pBinding = Connected();
  if (pBinding == nullptr) return FALSE;
  // The cancel must take the same route as the start, so both test the same flag.
  if (pBinding->m_bOmaEx.load()) return VEK_CALL(*pBinding, VekOMAEXSessionCancel) == VEK_RCODE_OK;
  VEK_STRUCT_OmadmSessionCancel cancel = {};
  cancel.dwSize = sizeof(cancel);
  return VEK_CALL(*pBinding, VekCancelOMADMSession, &cancel, (DWORD)PROV_BRIDGE_TIMEOUT_MS) == VEK_RCODE_OK;
}

BOOL ResetModem() {
  CVekBinding* pBinding = Connected();
  if (pBinding == nullptr) return FALSE;
  return VEK_CALL(*pBinding, VekModemReset) == VEK_RCODE_OK;
}

BOOL SendOmaSelection(OmaSelection selection) {
  CVekBinding* pBinding = Connected();
  if (pBinding == nullptr) return FALSE;
  // Without the extension there is nobody to send the answer to; the call counts as done and sends
  // nothing.
  if (!pBinding->m_bOmaEx.load()) return TRUE;
  BYTE bSelection = selection;
  const VEK_RCODE rc = VEK_CALL(*pBinding, VekOMAEXSelection, &bSelection);
  if (rc == VEK_RCODE_OK) return TRUE;
  if (selection == OMA_SELECT_OK) {
    ToolTrace(u"OMADMSelectOK failed, error: %d", (int)rc);
  } else if (selection == OMA_SELECT_NO) {
    ToolTrace(u"OMADMSelectNo failed, error: %d", (int)rc);
  } else {
    ToolTrace(u"OMADMSelectLater failed, error: %d", (int)rc);
  }
  return FALSE;
}

// The outputs are written only on success. On FALSE the caller's variables keep what they held, so
// set them beforehand.
BOOL GetOmaSessionInfo(WORD* pwRetry, WORD* pwRetryLimit) {
  CVekBinding* pBinding = Connected();
  if (pBinding == nullptr || !pBinding->m_bOmaEx.load()) return FALSE;
  // Room for the largest record a module reports; the bridge writes its own.
  alignas(omaSessionInfo) BYTE abInfo[OMAEX_SESSION_INFO_BYTES] = {};
  const VEK_RCODE rc = VEK_CALL(*pBinding, VekOMAEXGetSessionInfo, reinterpret_cast<omaSessionInfo*>(abInfo));
  if (rc != VEK_RCODE_OK) {
    ToolTrace(u"OMADMSelectLater failed, error: %d", (int)rc);
    return FALSE;
  }
  *pwRetry = static_cast<WORD>(abInfo[OMAEX_OFFSET_RETRY] | (abInfo[OMAEX_OFFSET_RETRY + 1] << 8));
  *pwRetryLimit = static_cast<WORD>(abInfo[OMAEX_OFFSET_RETRY_LIMIT] | (abInfo[OMAEX_OFFSET_RETRY_LIMIT + 1] << 8));
  return TRUE;
}

OmaSessionType RequestedSessionType() { return static_cast<OmaSessionType>(g_dwRequestedType.load()); }
