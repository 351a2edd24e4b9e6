// The silent modes: one activation, PRL update or activation-state query,
// ended by an exit code for the program that started this one.
#include "binding.h"
#include "notify.h"
#include "provisioner.h"

namespace {

// The codes of one silent operation: activation or PRL update.
struct SilentCodes {
  // Returned when the session can't be started or the wait itself fails and, for OTASP only, when
  // the session ends without success.
  DWORD dwFailed;
  DWORD dwDone;
  const char16_t* pszResetLine;
};
const SilentCodes kActivationCodes = {PROV_EXIT_ACTIVATION_FAILED, PROV_EXIT_ACTIVATION_DONE,
                                      u"provisioner::Activation successful, resetting the modem\r\n"};
const SilentCodes kPrlCodes = {PROV_EXIT_PRL_FAILED, PROV_EXIT_PRL_DONE,
                               u"provisioner::PRL Update successful, resetting the modem\r\n"};

// Starts the carrier's session and waits for its end.
DWORD RunSession(HANDLE hEvent, DWORD dwCarrier, OmaSessionType type, const SilentCodes& codes) {
  // The carrier index picks the way to start: 3 takes OMA-DM, 1 takes OTASP, and any other value
  // ends without starting or waiting.
  if (dwCarrier == FIRMWARE_CARRIER_OMADM) {
    if (!StartOmaDmSession(type)) return codes.dwFailed;
  } else if (dwCarrier == FIRMWARE_CARRIER_OTASP) {
    if (!ActivateByOtasp()) return codes.dwFailed;
  } else {
    return PROV_EXIT_NOTHING_DONE;
  }
  // Lasts at most 240000 ms, four minutes. The session's outcome is read only after the event has
  // been set.
  const DWORD dwWait = WaitForSingleObject(hEvent, PROV_SESSION_WAIT_MS);
  if (dwWait == WAIT_TIMEOUT) return PROV_EXIT_TIMEOUT;
  if (dwWait != WAIT_OBJECT_0) return codes.dwFailed;
  // An OMA-DM failure reports its own code from g_dwSilentResult instead of dwFailed, and this
  // path does not call ResetModem.
  if (dwCarrier == FIRMWARE_CARRIER_OMADM) return g_bSessionSuccess.load() ? codes.dwDone : g_dwSilentResult.load();
  if (!g_bSessionSuccess.load()) return codes.dwFailed;
  ToolTrace(codes.pszResetLine);
  // Its result doesn't alter the exit code: the operation counts as done.
  ResetModem();
  return codes.dwDone;
}

}  // namespace

DWORD RunSilentMode(int nMode) {
  g_bSilent.store(TRUE);
  DWORD dwExit = PROV_EXIT_NOTHING_DONE;
  HANDLE hEvent = nullptr;
  if (!ConnectModem(nullptr)) {
    // A GSM module gets its own exit code; ConnectModem leaves it in g_dwConnectExitCode.
    dwExit = g_dwConnectExitCode.load() == PROV_EXIT_GSM ? PROV_EXIT_GSM : PROV_EXIT_NO_MODEM;
  } else {
    DWORD dwCarrier = 0;
    // A failed read leaves 0, which RunSession answers with PROV_EXIT_NOTHING_DONE; the query mode
    // doesn't need the index.
    ReadCarrierIndex(&dwCarrier);
    g_dwCarrierIndex.store(dwCarrier);
    if (nMode == PROV_MODE_ACTIVATE || nMode == PROV_MODE_PRL_UPDATE) {
      // Created and registered before the session starts, so that an early end isn't missed. It
      // resets itself after one wait.
      hEvent = CreateEventW(nullptr, FALSE, FALSE, PROV_CONFIG_EVENT_NAME);
      if (hEvent == nullptr) {
        DisconnectModem();
        return PROV_EXIT_NO_EVENT;
      }
      g_NotifyCopies.SetSilentEvent(hEvent);
    }
    if (nMode == PROV_MODE_ACTIVATE) {
      ToolTrace(u"provisioner::User wants to do a silent mode activation \r\n");
      dwExit = RunSession(hEvent, dwCarrier, OMA_SESSION_ACTIVATION, kActivationCodes);
      ToolTrace(u"provisioner::Activation result = %d\r\n", (int)dwExit);
    } else if (nMode == PROV_MODE_PRL_UPDATE) {
      ToolTrace(u"provisioner::User wants to do a silent mode PRL update.\r\n");
      // A module that isn't activated gets no PRL session at all.
      if (GetActivationState() == 0) {
        dwExit = PROV_EXIT_NOT_ACTIVATED;
      } else {
        dwExit = RunSession(hEvent, dwCarrier, OMA_SESSION_PRL_UPDATE, kPrlCodes);
      }
      ToolTrace(u"provisioner::PRL Update result = %d\r\n", (int)dwExit);
    } else {
      ToolTrace(u"provisioner::User wants to know if the modem is activated or not.\r\n");
      const WORD wActive = GetActivationState();
      dwExit = wActive != 0 ? PROV_EXIT_ACTIVATED : PROV_EXIT_NOT_ACTIVATED;
      ToolTrace(u"provisioner::Modem active state = %d\r\n", (int)wActive);
    }
  }
  DisconnectModem();
  // The event is taken out of g_NotifyCopies before its handle is closed, so no closed handle
  // stays registered there.
  g_NotifyCopies.SetSilentEvent(nullptr);
  if (hEvent != nullptr) CloseHandle(hEvent);
  return dwExit;
}
