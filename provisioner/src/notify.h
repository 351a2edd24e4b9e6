// The notification callback that the program registers with the bridge, and
// the copies of the last records it keeps for the command-line flow and the
// dialog. The callback runs on the bridge's notification threads; the copies
// are kept under one lock and read as whole snapshots, so a following
// notification cannot change a copy while the dialog reads it.
#pragma once

#include <mutex>

#include <windows.h>

#include <veknotifyvariant.h>

// Payload bytes kept of a firmware-update (2283) and an OMA information
// (2284) record.
#define PROV_FUMO_COPY_BYTES 5120
#define PROV_OMA_INFO_COPY_BYTES 1024

// 1032: OTASP state.
struct OtaspCopy {
  DWORD dwLength = 0;
  DWORD dwState = 0;
  DWORD dwSuccess = 0;
};
// OTASP states the program acts on.
#define OTASP_STATE_COMMITTED 8
#define OTASP_STATE_ENDED 9

// 2269: OMA-DM session state, the length word and the next seven payload words.
struct SessionStateCopy {
  DWORD dwLength = 0;
  DWORD adwWords[7] = {};
  DWORD State() const { return adwWords[0]; }        // 0 ended, 1 in progress
  DWORD ResultCode() const { return adwWords[3]; }   // the session's result code
  DWORD LastResult() const { return adwWords[5]; }   // 0 success
};
#define OMADM_SESSION_ENDED 0
#define OMADM_SESSION_IN_PROGRESS 1

// 2268: OMA-DM configuration, the length word and the next 20 bytes.
struct ConfigCopy {
  DWORD dwLength = 0;
  BYTE abData[20] = {};
};

// 2283 and 2284: the first payload bytes and how many of them were copied.
template <size_t N>
struct PayloadCopy {
  size_t cbCopied = 0;
  BYTE abPayload[N] = {};
};
using FumoCopy = PayloadCopy<PROV_FUMO_COPY_BYTES>;
using OmaInfoCopy = PayloadCopy<PROV_OMA_INFO_COPY_BYTES>;

class CNotificationCopies {
 public:
  // Empties every copy and forgets the silent event.
  void Reset();

  // The callback's side: keeps the record's fields.
  void Keep(const VekNotifyVariant& record);

  // The readers' side: a snapshot of the last record of each kind.
  OtaspCopy Otasp() const;
  SessionStateCopy SessionState() const;
  ConfigCopy Config() const;
  FumoCopy Fumo() const;
  OmaInfoCopy OmaInfo() const;

  // The event a silent session's end sets; set and signalled under the lock,
  // so the flow that closes it never races a late notification.
  void SetSilentEvent(HANDLE hEvent);
  void SignalSilentEvent();

 private:
  // Taken by the notification callback and by the readers; nothing else is
  // taken while it is held.
  mutable std::mutex m_lock;
  OtaspCopy m_otasp;
  SessionStateCopy m_session;
  ConfigCopy m_config;
  FumoCopy m_fumo;
  OmaInfoCopy m_omaInfo;
  HANDLE m_hSilentEvent = nullptr;
};

extern CNotificationCopies g_NotifyCopies;

// Registered with VekRegisterCallback(NotificationCallback, -1, -1).
void NotificationCallback(const VekNotifyVariant* pRecord);

// The silent code of an OMA-DM session result code: 1 gives 0x2000000E, 256
// gives 0x2000000F, 0x20000010 to 0x20000015 pass through; any other code
// leaves `dwCurrent`.
DWORD SilentCodeOfSessionResult(DWORD dwResultCode, DWORD dwCurrent);
