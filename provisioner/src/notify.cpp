// The notification callback and the copies of the records it keeps.
#include "notify.h"

#include <algorithm>
#include <cstring>

#include "provisioner.h"

// Filled on the bridge's threads and read by the dialog. The callback stores a record here first
// and posts its number afterwards, so the reader finds at least that record. The message carries
// no data: when two records of a kind come quickly, both messages lead to the later copy.
CNotificationCopies g_NotifyCopies;

namespace {

// Payload bytes of the record after its length word, as its own length word
// tells them (the word counts itself), never more than the record holds.
size_t PayloadBytes(const VekNotifyVariant& record) {
  // Two words are taken off for the notification number and the length word. A length word of 104
  // tells of 100 payload bytes; one below 4 gives 0 instead of wrapping around to a huge size.
  const size_t cbRoom = sizeof(VekNotifyVariant) - 2 * sizeof(DWORD);
  const size_t cbTold = record.dwSize >= sizeof(DWORD) ? record.dwSize - sizeof(DWORD) : 0;
  return std::min(cbRoom, cbTold);
}

// The record's member bytes begin with the length word, which is skipped here.
const BYTE* Payload(const VekNotifyVariant& record) { return record.abMember + sizeof(DWORD); }

DWORD PayloadWord(const VekNotifyVariant& record, size_t index) {
  DWORD dwValue = 0;
  // Copied bytewise, so the payload needs no alignment. Index 1 reads payload bytes 4 to 7.
  std::memcpy(&dwValue, Payload(record) + index * sizeof(DWORD), sizeof(DWORD));
  return dwValue;
}

template <size_t N>
void CopyPayload(const VekNotifyVariant& record, PayloadCopy<N>* pCopy) {
  *pCopy = PayloadCopy<N>{};
  // The smaller of the copy's room and the record's payload: for a FUMO copy of 5120 bytes, a
  // payload of 100 copies 100 and the rest stays zero from the clearing above. Readers must go by
  // cbCopied.
  pCopy->cbCopied = std::min(N, PayloadBytes(record));
  std::memcpy(pCopy->abPayload, Payload(record), pCopy->cbCopied);
}

// Posts rather than sends, so the bridge's thread does not wait for the dialog. Without a window
// the notification is dropped.
void PostToDialog(DWORD dwNotify) {
  HWND hWnd = g_hNotifyWnd.load();
  if (hWnd != nullptr) PostMessageW(hWnd, WM_ACTIVATION_NOTIFY, dwNotify, 0);
}

}  // namespace

void CNotificationCopies::Reset() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_otasp = OtaspCopy{};
  m_session = SessionStateCopy{};
  m_config = ConfigCopy{};
  m_fumo = FumoCopy{};
  m_omaInfo = OmaInfoCopy{};
  m_hSilentEvent = nullptr;
}

// Replaces the last record of the same kind; kinds not listed leave the copies untouched. The
// whole update happens under the lock, so a reader sees either the old record or the new one.
void CNotificationCopies::Keep(const VekNotifyVariant& record) {
  std::lock_guard<std::mutex> guard(m_lock);
  switch (record.aNotify) {
    case VEK_NOTIFY_OTASPState:
      m_otasp.dwLength = record.dwSize;
      m_otasp.dwState = PayloadWord(record, 0);
      m_otasp.dwSuccess = PayloadWord(record, 1);
      break;
    case PROV_NOTIFY_OMADM_CONFIG:
      m_config.dwLength = record.dwSize;
      std::memcpy(m_config.abData, Payload(record), sizeof(m_config.abData));
      break;
    case VEK_NOTIFY_OMADM_State:
      m_session.dwLength = record.dwSize;
      for (size_t i = 0; i < sizeof(m_session.adwWords) / sizeof(DWORD); ++i)
        m_session.adwWords[i] = PayloadWord(record, i);
      break;
    case VEK_NOTIFY_FUMOInfo:
      CopyPayload(record, &m_fumo);
      break;
    case VEK_NOTIFY_OMAInfo:
      CopyPayload(record, &m_omaInfo);
      break;
    default:
      break;
  }
}

// Like the other readers, returns by value: the copy is made before the guard releases the lock.
OtaspCopy CNotificationCopies::Otasp() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_otasp;
}
SessionStateCopy CNotificationCopies::SessionState() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_session;
}
ConfigCopy CNotificationCopies::Config() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_config;
}
FumoCopy CNotificationCopies::Fumo() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_fumo;
}
OmaInfoCopy CNotificationCopies::OmaInfo() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_omaInfo;
}

// Null detaches the event. The flow that owns the handle must do that before closing it, since a
// late notification could otherwise set a closed handle.
void CNotificationCopies::SetSilentEvent(HANDLE hEvent) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hSilentEvent = hEvent;
}

void CNotificationCopies::SignalSilentEvent() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_hSilentEvent != nullptr) SetEvent(m_hSilentEvent);
}

DWORD SilentCodeOfSessionResult(DWORD dwResultCode, DWORD dwCurrent) {
  if (dwResultCode == 1) return PROV_EXIT_OMADM_FAILED;
  if (dwResultCode == 256) return PROV_EXIT_OMADM_FAILED_256;
  if (dwResultCode >= PROV_EXIT_OMADM_PASSED_FIRST && dwResultCode <= PROV_EXIT_OMADM_PASSED_LAST) return dwResultCode;
  return dwCurrent;
}

// Serves two modes. With the dialog, records are kept and posted for it to interpret. In silent
// mode the OTASP and session states are judged right here: the outcome goes into the global result
// variables and the event wakes the waiting flow.
void NotificationCallback(const VekNotifyVariant* pRecord) {
  if (pRecord == nullptr) return;
  const VekNotifyVariant& record = *pRecord;
  ToolTrace(u"Receive NotificationCallback with eNotify = %d\r\n", (int)record.aNotify);
  // Read once, so that one record is handled in a single mode throughout.
  const BOOL bSilent = g_bSilent.load();
  switch (record.aNotify) {
    case VEK_NOTIFY_Power: {
      const DWORD dwPowerState = PayloadWord(record, 0);
      ToolTrace(u"provisioner::VEK_NOTIFY_Power received with power state: %d", (int)dwPowerState);
      // No copy is kept for power records; only states 2 and 3 are passed on, without telling
      // which of the two it was.
      if (dwPowerState == 2 || dwPowerState == 3) PostToDialog(VEK_NOTIFY_Power);
      break;
    }
    case VEK_NOTIFY_OTASPState: {
      g_NotifyCopies.Keep(record);
      if (!bSilent) {
        PostToDialog(VEK_NOTIFY_OTASPState);
        break;
      }
      // This record's own fields: a following notification may already
      // have replaced the copy.
      const DWORD dwState = PayloadWord(record, 0);
      const DWORD dwSuccess = PayloadWord(record, 1);
      // A commit without success ends the wait as a failure. A successful commit is only traced,
      // and the wait goes on until the ended state arrives.
      if (dwState == OTASP_STATE_COMMITTED && dwSuccess == 0) {
        g_bSessionSuccess.store(FALSE);
        g_NotifyCopies.SignalSilentEvent();
      } else if (dwState == OTASP_STATE_COMMITTED) {
        ToolTrace(
            u"provisioner::Newly downloaded parameters have \r\nbeen transferred to NV-RAM - \r\nActivation is still "
            u"in progress...");
      } else if (dwState == OTASP_STATE_ENDED) {
        // The result is stored before the event is set, because the woken flow may read it at
        // once.
        g_bSessionSuccess.store(TRUE);
        g_NotifyCopies.SignalSilentEvent();
      }
      break;
    }
    case PROV_NOTIFY_OMADM_CONFIG:
      g_NotifyCopies.Keep(record);
      PostToDialog(PROV_NOTIFY_OMADM_CONFIG);
      break;
    case VEK_NOTIFY_OMADM_State: {
      g_NotifyCopies.Keep(record);
      if (!bSilent) {
        PostToDialog(VEK_NOTIFY_OMADM_State);
        break;
      }
      SessionStateCopy session;
      for (size_t i = 0; i < sizeof(session.adwWords) / sizeof(DWORD); ++i) session.adwWords[i] = PayloadWord(record, i);
      // Only the end of the session decides anything; progress records leave the event unset.
      if (session.State() != OMADM_SESSION_ENDED) break;
      if (session.LastResult() == 0) {
        g_bSessionSuccess.store(TRUE);
      } else {
        g_bSessionSuccess.store(FALSE);
        // Result code 256 stores 0x2000000F, for example, while a code without a mapping, such as
        // 5, keeps the value already there.
        g_dwSilentResult.store(SilentCodeOfSessionResult(session.ResultCode(), g_dwSilentResult.load()));
      }
      g_NotifyCopies.SignalSilentEvent();
      break;
    }
    case VEK_NOTIFY_FUMOInfo:
    case VEK_NOTIFY_OMAInfo:
      g_NotifyCopies.Keep(record);
      PostToDialog(record.aNotify);
      break;
    default:
      break;
  }
}
