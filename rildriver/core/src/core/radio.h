// CRadio: the modem-facing half of the driver, one object per device. It
// executes the commands (one at a time, on the command thread) and handles the
// modem's notifications (on the response thread).
//
// Locks of CRadio, in the driver's lock order (rildrv.h, level 1): the audio
// lock before the call lock; the network-state, SMS, phonebook and
// emergency-list locks are taken alone or inside the call lock; the
// modem-state lock is never taken together with another CRadio lock; the
// phonebook read lock is a leaf (nothing is taken inside it). The SMS
// readers' lock (g_csSmsReceive) comes before every other lock: a reader holds
// it while it broadcasts; the SMS reader-thread lock is taken alone.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <vector>

#include <windows.h>

#include <ril.h>
#include <veknotifyvariant.h>
#include <veksms.h>

#include "eri/eri.h"
#include "ioctl_table.h"
#include "modemapi.h"
#include "rildefs.h"
#include "toolbox_queue.h"
#include "toolbox_sync.h"
#include "modembinding.h"

class CCommand;
class CRadioCaps;
class CResponse;
class CRilHandle;

// The board auxiliary library's default module name and its registry value.
#define RADIO_AUX_DLL_DEFAULT u"bootbridge.dll"
#define RADIO_AUX_DLL_KEY u"RIL\\PowerControl"
#define RADIO_AUX_DLL_VALUE u"VekAuxAPIDllName"

// A command that failed because of a critical power condition and may be
// retried (API id 74 only): the delay before each retry and the retry limit.
#define RADIO_CRITICALPOWER_RETRY_DELAY_MS 1000u
#define RADIO_CRITICALPOWER_RETRY_LIMIT 5u

// The twelve functions of the board library.
typedef HRESULT (*PFN_VEKHWINITIALIZE)(void);
typedef void (*PFN_VEKHWUNINITIALIZE)(void);
typedef DWORD (*PFN_VEKHWSETPOWER)(DWORD dwOperation);
typedef DWORD (*PFN_VEKHWGETPOWER)(DWORD* pdwState);
typedef DWORD (*PFN_VEKHWGETOEMIDSTRA)(char* pszBuffer);
typedef DWORD (*PFN_VEKHWREGISTERCALLBACK)(PFN_VEK_NOTIFY_CALLBACK pfnCallback);
typedef BOOL (*PFN_HWENABLEAUDIO)(BOOL fOn);
typedef BOOL (*PFN_HWGETAUDIOPATH)(DWORD* pdwPath);
typedef BOOL (*PFN_HWSETVOLUMNLEVEL)(DWORD dwTXAudioLevel, DWORD dwRXAudioLevel);
typedef BOOL (*PFN_HWSETTETHEREDMODE)(BOOL fEnable, DWORD dwParam);
// The board's verdict on a device power change (previous and new state D0 to
// D4, the cached equipment state): 1 critical power condition, 2 forced
// power-down, 3 forced power-up, else 0.
typedef DWORD (*PFN_HWSETDEVICEPOWERSTATE)(DWORD dwOldDx, DWORD dwNewDx, DWORD dwEqState);
typedef BOOL (*PFN_HWINITIATEHOSTBOOT)(DWORD dwBootType);

// The equipment state in which the radio is offline.
#define RADIO_EQSTATE_OFFLINE 3u

// The board library's verdicts on a device power change.
#define RADIO_DEVICEPOWER_NOCHANGE 0u
#define RADIO_DEVICEPOWER_CRITICAL 1u     // the board forced the modem off
#define RADIO_DEVICEPOWER_FORCEDDOWN 2u   // the board switched the modem off
#define RADIO_DEVICEPOWER_FORCEDUP 3u     // the board switches the modem on itself

// A command forced to fail by the packet path: {API id, remaining count (-1
// unlimited), delay in ms, result to force}.
typedef struct __Fail_Cmd_Data_tag {
  DWORD dwAPIID;
  LONG lCount;
  DWORD dwDelay;
  HRESULT hrResult;
} FAILCMDDATA;

// ---- modem state, NITZ and IOTA (modemstate.cpp, nitz.cpp, emergency.cpp) ----
// One entry of the emergency-number list: attributes, then the wide number
// (terminated) from the seventh byte.
typedef struct tagEMERGENCY_NUM_INFO {
  BYTE rgbAttributes[6];
  WCHAR wszNumber[25];
} EMERGENCY_NUM_INFO;
static_assert(sizeof(EMERGENCY_NUM_INFO) == 56, "an emergency-number entry is 56 bytes");
static_assert(offsetof(EMERGENCY_NUM_INFO, wszNumber) == 6, "emergency number at 6");
// Bounds of the emergency-number list and of its registry forms.
#define RADIO_MAX_EMERGENCY_NUMBERS 32u
#define RADIO_EMERGENCY_TEXT_CHARS 260u     // "RilEmergencyNum"
#define RADIO_EMERGENCY_MULTISZ_CHARS 1024u // the security lists, final terminator included
// The delay of a held-back NITZ when "NitzTimeDelayOnCleanboot" is missing.
#define RADIO_NITZ_DEFAULT_DELAY_MS 60000u
// Time-out of the modem reads of the resync.
#define RADIO_MODEM_READ_TIMEOUT_MS 8000u

// The delay-NITZ flag: 1 holds the first NITZ back after a clean boot.
extern std::atomic<DWORD> g_dwDelayNitz;
// "IsOSExpectNITZ": 0 makes the driver set the system clock itself instead
// of notifying the clients.
extern std::atomic<DWORD> g_dwIsOSExpectNITZ;

// Bridge functions the resync reads through (bound by name; every one takes
// a trailing time-out the bridge ignores).
typedef struct {
  DWORD dwSize;      // 16
  WORD wPresent;     // 1 when the file exists
  WORD wReserved;
  DWORD dwFileSize;  // bytes
  DWORD dwReserved;
} RADIO_EFILEINFO;
static_assert(sizeof(RADIO_EFILEINFO) == 16, "ERI file information is 16 bytes");
// The own-number phonebook read (phonebook 3).
typedef struct {
  DWORD dwSize;          // 128
  DWORD dwValid;
  DWORD dwPhonebook;     // 3
  BYTE rgbReserved[64];
  DWORD dwNumberLength;  // 76
  CHAR szNumber[40];     // 80, not terminated when full
  BYTE bValid;           // 120
  BYTE bInternational;   // 121
  BYTE rgbSpare[2];
  DWORD dwStatus;        // 124
} RADIO_PHONEBOOKENTRY;
static_assert(sizeof(RADIO_PHONEBOOKENTRY) == 128, "phonebook entry is 128 bytes");
static_assert(offsetof(RADIO_PHONEBOOKENTRY, dwNumberLength) == 76 && offsetof(RADIO_PHONEBOOKENTRY, bValid) == 120 &&
                  offsetof(RADIO_PHONEBOOKENTRY, dwStatus) == 124,
              "phonebook entry fields at 76, 120, 124");
typedef DWORD (*PFN_VEKGETWORD)(WORD* pwValue, DWORD dwTimeout);  // power save, NAM, activation
typedef DWORD (*PFN_VEKPRIGETMDNLENGTH)(WORD* pwFirst, WORD* pwLength, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETPHONENUMBER)(WCHAR* pszNumber, DWORD cchNumber, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETEFILEINFO)(WCHAR* pszName, RADIO_EFILEINFO* pInfo, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETEFILE)(WCHAR* pszName, BYTE* pbBuffer, WORD cbBuffer, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETPHONEBOOKENTRY)(RADIO_PHONEBOOKENTRY* pEntry, DWORD dwTimeout);
typedef DWORD (*PFN_VEKATSETENUM)(CHAR* pszText);

// The M2M audio family's profile, as its profile read gives it.
typedef struct {
  BYTE bGenerator;
  BYTE bProfile;
  BYTE bEarMute;
  BYTE bMicMute;
  BYTE bFifth;
  BYTE bVolume;
  BYTE bCwtMute;
} M2MPROFILE;

class CRadio {
 public:
  explicit CRadio(CRilHandle* pcRilh);
  ~CRadio();
  CRadio(const CRadio&) = delete;
  CRadio& operator=(const CRadio&) = delete;

  // ======== The core: start-up, execution, notifications and modem state ========

  // ---- start-up and command execution (radio.cpp, radio_exec.cpp) ----
  // Once only; S_OK when done (also on a repeat).
  HRESULT Init();
  // The state gate and the dispatch on the command's API id. A failure has
  // been written into the response.
  HRESULT ExecuteCommand(CCommand* pCmd, CResponse* pRsp);
  // The state gate alone: 0 allows the command, else the refusal (written
  // into the response).
  HRESULT CheckRadioState(CCommand* pCmd, CResponse* pRsp);
  BOOL BroadcastBlobNotification(DWORD dwCode, const void* pBlob, DWORD cbBlob);

  // ---- board auxiliary library (radio_aux.cpp) ----
  void LoadAuxDll();
  void UnloadAuxDll();
  HMODULE GetAuxModule() const { return m_hAuxDll; }
  // The twelve board pointers in binding order (NULL when unbound).
  void GetAuxPointers(FARPROC rgpfn[12]) const;

  // ---- device and radio capabilities (radiocaps.cpp) ----
  HRESULT GetDevCaps(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  CRadioCaps* GetRadioCaps() const { return m_pRadioCaps; }

  // ---- accessors (no locks) ----
  // Set by the executors, cleared by a tear-down on another thread.
  DWORD GetLastError() const { return m_dwLastError.load(); }
  void SetLastError(DWORD dwError) { m_dwLastError.store(dwError); }
  // The technology is set by the session thread and read by every other one.
  DWORD GetWirelessTech() const { return m_dwVekWirelessTech.load(); }
  CRilHandle* GetRilHandle() const { return m_pcRilh; }
  // Both take the network-state lock.
  DWORD GetUserNetworkPreference();
  void UpdateUserNetworkPreference(DWORD dwPreference);
  void SetSimStatus(DWORD dwStatus);
  // The session threads set these words while a tear-down may clear them.
  DWORD GetSimStatus() const { return m_dwSimStatus.load(); }
  void SetLockedState(DWORD dwState);
  DWORD GetLockedState() const { return m_dwLockedState.load(); }
  // The equipment-state word is read by every thread and written under the
  // modem-state lock.
  DWORD GetEquipmentState() const { return m_dwEqState.load(); }
  // The modem-state lock is held (the record changes with the word).
  void SetEquipmentState(DWORD dwState) {
    m_EquipmentState.dwEqState = dwState;
    m_dwEqState.store(dwState);
  }
  // Whether the radio is held off: a radio-off request holds it off until a
  // request for another state (a radio on, a reset, offline; the driver's own
  // power cycle goes through the same request) lets it go. While it holds, no
  // bring-up puts the module online. Set and cleared by the command thread.
  BOOL IsRadioHeldOff() const { return m_fRadioHeldOff.load(); }
  // The bring-up's power-on (the bridge's full power), unless the radio is
  // held off; FALSE then. Under the modem-state lock, so that a radio-off
  // request either comes after the power-on or keeps it from happening.
  BOOL PowerOnUnlessHeldOff();
  // The bring-up's equipment state 2, unless the radio is held off; FALSE
  // then. Under the modem-state lock, as above. A module that answers that
  // it is not online (a program left it offline; a bring-up on the open
  // session does not switch it on) is reported offline, state 3, instead.
  // Call on the session.
  BOOL CacheRadioOnUnlessHeldOff();
  // What the module's report of its power going off does: on CDMA the
  // module's presence is taken as gone, the cached modem state is cleared and
  // the ready state too. The dispatcher runs it for the report; a radio off
  // runs it itself, because the reports that come after the session's close
  // do not reach the driver any more.
  void OnModemPoweredOff();
  // After a power report: while the module answers online on the open
  // session, the presence a power-off report cleared (CDMA) is set again, and
  // after a power-off report the session is no longer taken as initialised,
  // so that the bring-up the caller asks for follows it. TRUE then.
  BOOL OnModemPoweredOn(BOOL fAfterOffReport);
  // Whether a power-off report is the state of the driver's open session:
  // not when that session was closed since, nor when the module answers
  // online on it. Under the session lock.
  BOOL IsPowerOffOfOpenSession();
  // The calls the module holds, read once the driver listens to its call
  // events: an incoming or waiting call raised before goes to the call
  // handling as the module reports one, on the modem-notification queue.
  void ReadModuleCalls();
  // Set by the command thread, read by the session threads.
  BOOL IsDMMode() const { return m_fDMMode.load(); }
  void SetDMMode(BOOL fOn) { m_fDMMode.store(fOn); }
  BOOL IsInited() const { return m_fInited; }
  CVekOrloDll* GetVekOrloDll() { return &m_VekOrloDll; }
  // The bridge's C functions (empty pointers where the bridge lacks them).
  const CModemApiTable& GetModemApi() const { return m_ModemApi; }
  // The call and network-state locks, for the waiting-command list (taken
  // before, never inside, the device's waiting-list lock).
  CRITICAL_SECTION* GetCallLock() { return &m_csCall; }
  CRITICAL_SECTION* GetNetworkLock() { return &m_csNetworkState; }

  // ---- modem state, resync, NITZ and IOTA (modemstate.cpp, nitz.cpp) ----
  // Stores the technology (0 unknown, 1 CDMA, 2 GSM) and mirrors it as "NetworkType".
  void SetWirelessTech(DWORD dwTech);
  // TRUE: reads the modem's state once the session is up; FALSE: clears it.
  void ResyncModemState(BOOL fRead);
  // Broadcasts whether the subscription is active.
  void NotifyActivationState();
  void SetAirServerType(DWORD dwType) { m_dwAirServerType = dwType; }
  DWORD GetAirServerType() const { return m_dwAirServerType; }
  BOOL IsRuim() const { return m_fRuim.load(); }
  void SetCarrierID(DWORD dwCarrierId) { m_dwCarrierId = dwCarrierId; }
  DWORD GetCarrierID() const { return m_dwCarrierId; }
  BOOL IsMinActive() const { return m_dwActivated == 1; }
  // Notification 116: the network time record, delivered or applied (the
  // caller holds the network lock). A record that is not a valid date is
  // logged and dropped.
  void HandleDeviceTime(const VekNotifyVariant* pRecord);
  // The NITZ delivery settings of the registry ("System" key); by Init.
  void ReadNitzSettings();
  // Starts the over-the-air provisioning program for an IOTA session
  // ("smsf" for a non-zero event status, else "sms").
  void LaunchIOTA(DWORD dwEventStatus);
  // The subscriber's own number from the SIM into the cache; TRUE when one
  // was read (then SIM status 0 is broadcast).
  BOOL ReadGsmPhoneNumber();
  // The MDN into the cache, without a notification; TRUE when it is not empty.
  BOOL ReadMdn();
  // A copy of the 1064-byte subscriber-number cache.
  void GetSubscriberNumber(RILSUBSCRIBERINFO* pInfo);
  // The R-UIM card's PIN state: 0 not locked, 1 PIN required, 2 no card
  // application, 3 error (also when no R-UIM is in use).
  DWORD GetCardLockState();
  // Drops every call once the modem went away (takes the call lock).
  void ResetCallState();
  // Broadcasts the equipment-state record with the parameter mask; when the
  // mask holds the ready state, dwReadyBits are ORed into the ready state
  // first (0 clears it).
  void BroadcastEquipmentState(DWORD dwParams, DWORD dwReadyBits);
  // Reads the active Mobile-IP profile index into m_wActivePDPIndex (6 when
  // it cannot be read) and returns it.
  WORD ReadActivePDPIndex();
  WORD GetActiveNam() const { return m_wActiveNam; }
  WORD GetMdnLength() const { return m_wMdnLength; }
  // Ends the delayed-NITZ thread and joins it (the destructor).
  void StopDelayedNitz();
  static DWORD DelayedNitzThreadProc(LPVOID pVoid);

  // ---- modem-notification dispatcher (dispatch.cpp, subscribe.cpp) ----
  // One modem notification record (response thread).
  void DispatchNotification(const VekNotifyVariant* pRecord);
  // Dispatcher cases with more than a few steps.
  void HandleCallError(WORD wError);
  void HandleIotaStatus(const VekNotifyVariant* pRecord);
  void HandlePhonebookReady(BOOL fReady);
  // Caller holds the network lock.
  void ScanPlmns(BOOL fAvailable);
  // The PLMN scan list that answers a parked operator-list request.
  DWORD GetPlmnScan(RILOPERATORINFO* prgInfo, DWORD cMax) const;
  // Subscribes (TRUE) or stops (FALSE) the modem notifications.
  void EnableNotifications(BOOL fEnable);
  // Not supported by this modem: logged only.
  void EnableTechHDRNotifications(DWORD dwArg);

  // ---- service status and signal (signal.cpp) ----
  // Combines the 1x and EV-DO states (-1: no change); TRUE when the
  // registration status was notified. CDMA only; takes the network lock.
  BOOL UpdateCombinedServiceStatus(DWORD dwNew1x, DWORD dwNewHdr);
  DWORD GetServingSystemType(DWORD dwBaseStation);
  // A call in state active outside the data slot.
  BOOL HasActiveVoiceCall() const;
  // The GSM system-status record (144 bytes); the caller holds the network lock.
  void HandleGsmSystemStatus(const BYTE* pRecord, DWORD cbRecord);
  // An RSSI value from the modem; the caller holds the network lock.
  void UpdateRssi(DWORD dwRssi);
  // The 32-byte signal-quality record from the stored values (signal/).
  void FillSignalQualityStruct(RILSIGNALQUALITY* pSignal);
  // Broadcasts the signal quality when its strength changed.
  void RefreshSignalQuality();
  DWORD GetRegStatus() const { return m_dwRegStatus; }
  DWORD GetCurrentSystemType() const { return m_dwCurrentSystemType; }

  // ---- data-call connect wait, dormancy poll and periodic work (dataconnect.cpp, dormancy.cpp) ----
  // The response thread's work after every wake-up.
  void DoPeriodicWork();
  // The data dial hands over the dial-up port it opened and wrote its dial
  // string to; a thread of the radio waits for the modem's answer. FALSE
  // (and the port closed) when the wait cannot start.
  BOOL StartDataConnectWait(HANDLE hDataPort);
  // The command thread has parked or answered the dial it ran: a connect wait
  // started by that dial may answer it from now on.
  void DialSettled() { SetEvent(m_hDialSettled); }
  // The command thread is about to run a dial or a hang-up, and has parked or
  // answered it: the modem's connect and end events of calls wait in between
  // (WaitCallRequestSettled), so that they never look for a request not
  // parked yet.
  void CallRequestStarting() { ResetEvent(m_hCallRequestSettled); }
  void CallRequestSettled() { SetEvent(m_hCallRequestSettled); }
  void WaitCallRequestSettled() { WaitForSingleObject(m_hCallRequestSettled, INFINITE); }
  // The body of that thread.
  void WaitForDataConnect();
  // Closes the dial-up port (dropping DTR first when asked); FALSE when no
  // port was open. Any thread; two callers never close the same handle.
  BOOL CloseDataPort(BOOL fDropDTR);
  // The waiting list's close of a dial that timed out (DTR dropped): the
  // connect wait then leaves the dial parked for the disconnect that follows.
  // FALSE when no port was open.
  BOOL CloseDataPortOfStuckDial();
  // Drops DTR when asked (giving the modem its pause) and closes a port
  // handle the caller took out of m_hDataPort.
  BOOL ClosePortTaken(HANDLE hPort, BOOL fDropDTR);
  HANDLE GetDataPort() const { return m_hDataPort.load(); }
  // Starts the dormancy poll when "DataDormancyPollingInterval" is not 0.
  BOOL StartDataDormancyPoll();
  // Stops and joins a poll that runs (no lock held: it takes the call lock as it ends).
  void EndDormancyPoll();
  // The body of the dormancy poll thread.
  void PollDataDormancy();
  // Stops and joins the connect wait and the dormancy poll; nothing starts
  // them again afterwards (unload).
  void StopDataThreads();

  // ---- modem session (session_notify.cpp) ----
  // CRadio's part of a modem start-up that succeeded: the equipment-state
  // record with the ready state, the first SMS status, pending audio settings.
  void OnModemReady(DWORD dwReadyState);
  // Hands a device power state to the modem's resume function.
  void ResumeModem(DWORD dwPowerState);
  // Reads the R-UIM configuration and stores the R-UIM flag; TRUE when the
  // card is an R-UIM.
  BOOL CheckCurrentRUIM();
  // Safe-image restores made since the module last started its own image.
  DWORD GetSafeImageRestores() const { return m_dwSafeImageRestores.load(); }
  void SetSafeImageRestores(DWORD dwCount) { m_dwSafeImageRestores.store(dwCount); }
  // The cached location (GPS lock) status, refreshed from the modem.
  HRESULT GetGpsLock();
  DWORD GetLocationStatus() const { return m_dwLocationStatus; }

  // ======== Handler families ========

  // ---- calls and call table (call/) ----
  // Call, caller-id, OTASP, dormancy, packet-session, hold, USSD and
  // connected-line events; takes the audio lock, then the call lock.
  void UpdateAndBroadcastOnVEKCallNotification(const VekNotifyVariant* pRecord);
  // The EV-DO network type changed.
  void UpdateEVDONetworkType(WORD wType);
  // Built with the core (dataconnect.cpp, dormancy.cpp): the call table
  // (slots 0 to 6 voice, 7 the data call) is guarded by the call lock. A slot
  // is in use while its record's size word is 1072.
  // Enters a call record into a slot (the dial and the call events do).
  BOOL SetCallInfo(DWORD dwSlot, const RILCALLINFO* pInfo);
  // A copy of the slot's record; FALSE when the slot is free.
  BOOL GetCallInfo(DWORD dwSlot, RILCALLINFO* pInfo);
  // Sets a used slot's status; FALSE when the slot is free.
  BOOL SetCallStatus(DWORD dwSlot, DWORD dwStatus, BOOL fKeepSysType, BOOL fUpdateLine);
  // Recomputes the line status from the voice slots (call lock held or not).
  void UpdateLineStatus();
  DWORD GetLineStatus();
  // Broadcasts 0x10005, then 0x80000019 with the used call records.
  void BroadcastCallList();
  // Derives the packet-data state from call-state flags (0x4000 dormant, 0x4
  // or 0x40 active, else none), stores it and broadcasts 0x80000009.
  void BroadcastPacketDataStatus(DWORD dwCallStateFlags);
  DWORD GetPacketDataStatus();
  // Whether the packet-data state published last (by a call report) is
  // another than the modem's dormancy state gives, while a data call is up
  // and a session is published; used by the dormancy poll.
  BOOL PublishedPacketStateDiffers(DWORD dwDormancyState);
  // The call table's operations (call/calltable.cpp); each takes the call
  // lock itself (it may be held already).
  // The slot's call type when in use, else 0.
  DWORD CallExists(DWORD dwSlot);
  // Used slots 0 to 7 / voice slots 0 to 6.
  DWORD GetNumOfActiveCalls();
  DWORD GetNumOfActiveVoiceCalls();
  // The combined system type is EV-DO.
  BOOL PacketDataCallOnEVDOsystem();
  // The first used slot 0 to 7 with the status; FALSE when none.
  BOOL LookupCallIdByCallStatus(DWORD dwStatus, DWORD* pdwSlot);
  // The first used voice slot whose modem call id is the id's low byte.
  BOOL LookupCallIdByQmiId(DWORD dwId, DWORD* pdwSlot);
  // Enters a call: a used voice slot is refused, the data slot is overwritten.
  // dwRestriction 1 shows the number (with its address type), 3 leaves the
  // call without address.
  BOOL AddCall(DWORD dwSlot, DWORD dwModemId, DWORD dwStatus, DWORD dwDirection, DWORD dwCallType,
               DWORD dwRestriction, LPCWSTR pszNumber, DWORD dwAddressType, DWORD dwSystemType);
  // The same in the first free voice slot; FALSE when all seven are used.
  BOOL AddCallInFreeSlot(DWORD* pdwSlot, DWORD dwModemId, DWORD dwStatus, DWORD dwDirection, DWORD dwCallType,
                         DWORD dwRestriction, LPCWSTR pszNumber, DWORD dwAddressType, DWORD dwSystemType);
  // Removes a used call (after the modem's 200 ms settling pause); FALSE when
  // the slot is free.
  BOOL RemCall(DWORD dwSlot);
  // Frees the data slot of a data dial that failed (no pause, no broadcast).
  void FreeFailedDataDial();
  BOOL SetMultiParty(DWORD dwSlot, DWORD dwValue);
  void SetCallSystemType(DWORD dwSlot, DWORD dwSystemType);
  // Broadcasts the caller id record built from an address (0x80001).
  void BroadcastRemotePartyInfo(const RILADDRESS* pAddress);
  // Emergency numbers: a leading '*' or '#' is skipped; the list decides.
  BOOL IsEmergencyNumber(LPCWSTR pszNumber);
  DWORD GetEmergencyNumberCategory(LPCWSTR pszNumber);
  // Call-control executors (call/callctrl.cpp).
  HRESULT Dial(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT Answer(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT HangUp(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SendDTMF(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetCallList(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT ManageCalls(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetLineStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetCachedSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SendFlash(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetCurrentPrivacyStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SendAKey(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT DataDormant(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // The 20 cached bytes (tests).
  void GetCachedSettings(BYTE rgb[20]);

  // ---- dial-up data call (dialup/) ----
  // Starts a data dial on the dial-up port (command thread): S_OK when the
  // dial is under way (the response stays unset: the dial is parked), else
  // E_FAIL with the response filled.
  HRESULT InitiateDataCall(const BYTE* pRequest, CResponse* pRsp);
  // The roaming reminder's thread body: asks the user, then dials or fails
  // the parked dial.
  void RunRoamingReminder();
  // Joins the reminder's thread (unload; StopDataThreads calls it).
  void StopRoamingReminder();

  // ---- voice and audio (audio/) ----
  // Built with the core (session_notify.cpp): the audio family found at
  // start-up: 1 the M2M family, 2 the TZ58 family, 0 none.
  void SetAudioFamily(DWORD dwFamily, DWORD dwMajor, DWORD dwMinor);
  DWORD GetAudioFamily(DWORD* pdwMajor, DWORD* pdwMinor) const;
  // Programs the audio profiles of "RIL\Audio" into the module for its audio
  // family; E_FAIL when no family was found.
  HRESULT ProgramAudioParameter();
  // Executors (audio/audio.cpp).
  HRESULT GetAudioGain(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetAudioGain(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetAudioDevices(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetAudioMuting(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetAudioMuting(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // The audio path for a receive device (call handlers pass NULL and 0);
  // takes the audio lock.
  HRESULT SetAudioDevice(CResponse* pRsp, DWORD dwDevice);
  // Mutes (non-zero) or unmutes the microphone and stores the flag when it
  // worked; with a response the request is answered.
  HRESULT SetAudioMute(CResponse* pRsp, DWORD dwMute);
  HRESULT SetMicMute(BOOL fMuted);
  HRESULT SetSpeakerMute(BOOL fMuted);
  // A local tone (DTMF tone code, duration in ms).
  HRESULT PlayDTMFTone(DWORD dwTone, DWORD dwDuration);
  DWORD GetMuteFlag();
  // Board audio on or off when the board library has it.
  void EnableBoardAudio(BOOL fOn);

  // ---- PINs, locks, identity and call barring (pinlock/) ----
  HRESULT GetUserIdentity(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetPhoneLockedState(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT UnlockPhone(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetLockingStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetLockingStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT ChangeLockingPassword(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetCallBarringStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetCallBarringStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT ChangeCallBarringPassword(CResponse* pRsp, const BYTE* pData, DWORD cbData);

  // ---- supplementary services and USSD (supsvc/) ----
  // Built with the core (emergency.cpp): the modem's emergency-number
  // enumeration, emptied / one number added (dialling characters only).
  HRESULT ClearEnum();
  HRESULT SetEnum(const char* pszNumber);
  // Executors (supsvc/supsvc.cpp, supsvc/ussd.cpp).
  HRESULT GetCallerIdSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetCallerIdStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetHideIdSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetHideIdStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetDialedIdSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetDialedIdStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetHideConnectedIdSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetCallForwardingSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT AddCallForwardingSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT RemoveCallForwarding(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetCallForwarding(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetCallWaitingSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetCallWaitingStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SendSupServiceData(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT CancelSupServiceDataSession(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // The USSD sender's work for one string whose cancel window is over: the
  // answer or origination of the text and the notification of its outcome.
  void SendUSSD(const WCHAR* pszText);
  // The USSD sender thread's body: sends each queued string once its cancel
  // window is over, in the order they came.
  void RunUssdSender();
  // Drops sends still in their window and joins the sender; none starts
  // afterwards (unload).
  void StopUssdThreads();
  // Waits until every string queued so far is sent or dropped (tests).
  void WaitUssdSends();
  // RIL_NOTIFY_SUPSERVICEDATA with a status alone.
  void BroadcastUssdFailure(DWORD dwStatus);

  // ---- network registration, operators and roaming (network/) ----
  // The operator name is m_szRoamingText, the banner read from the modem
  // m_szRoamingWork (the core's service status keeps both).
  // Executors (API ids 0 to 8, 124, 129, 145 to 148).
  HRESULT GetSubscriberNumbers(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetOperatorList(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetPreferredOperatorList(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT AddPreferredOperator(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT RemovePreferredOperator(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetCurrentOperator(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // Also run without a response (pRsp NULL) by the start-up and the signal
  // refresh with mode 1; holds the network lock.
  HRESULT RegisterOnNetwork(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT UnregisterFromNetwork(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetRegistrationStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetCurrentSystemType(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetAllOperatorsList(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetRoamingMode(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetRoamingMode(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetPreferredPrivacyMode(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetPreferredPrivacyMode(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // Stores the registration status and broadcasts it.
  void SetRegistrationStatus(DWORD dwStatus);
  // The banner for a carrier index: read from the modem, else the carrier's
  // built-in name (-2, GSM, has none).
  void UpdateBannerName(int nCarrierIndex);
  int GetBannerCarrierIndex() const { return m_nBannerCarrierIndex; }
  // The stored 1x and EV-DO service states and the EV-DO network type.
  void GetServiceStates(DWORD* pdw1x, DWORD* pdwHdr, DWORD* pdwEvDO);
  // The operator name the current-operator request reports.
  void GetOperatorName(WCHAR szName[100]);

  // ---- ERI file (eri/) ----
  // Entry points that the resync and the service status use.
  void ClearEriReader();
  BOOL ParseEriFile(const BYTE* pbFile, DWORD cbFile);
  // The ERI entry of an id: its 100-character text and indicator class.
  BOOL GetEriRoamIndInfo(DWORD dwEriId, WCHAR szText[100], DWORD* pdwClass);
  // The file's version and whether one was read (the version report).
  WORD GetEriVersion();
  BYTE IsEriLoaded();

  // ---- SMS (sms/) ----
  // Executors: API ids 51, 53, 54 and 60 (a send the core parks until its
  // send status answers it).
  HRESULT GetMsgServiceOptions(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetMsgConfig(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetMsgConfig(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SendMsg(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // Delivers a received message to every client (the readers, the voice-mail
  // and cell-broadcast paths, the start-up's voice-mail check).
  void ReceiveMsg(const RILMESSAGE* pMessage);
  // Notification 501: answers the send the status belongs to, then
  // broadcasts the status (response thread).
  void HandleSmsSendStatus(const VekNotifyVariant* pRecord);
  // Notification 2020: the count of waiting voice messages.
  void HandleVoiceMessage(const VekNotifyVariant* pRecord);
  // Answers the sends whose status came before the command thread parked
  // them (the response thread's periodic work).
  void CompleteEarlySmsSends();
  // New messages (notification 500, a client that opened its notification
  // queue): the reader thread takes the unread messages off the module.
  void RequestSmsRead();
  void OnClientQueueReady();
  // The reader thread's body, and one technology's pass (reader lock taken).
  void RunSmsReader();
  void ReadGsmMessages();
  void ReadCdmaMessages();
  // Stops and joins the reader thread; no reader starts afterwards (unload).
  void StopSmsReader();
  // The id of the command being executed (command thread).
  DWORD GetExecutingCmdID() const { return m_dwExecutingCmdID; }

  // ---- cell broadcast (cellbroadcast/) ----
  // Notification 502: one page, delivered on GSM.
  void HandleCellBroadcastPage(const VekNotifyVariant* pRecord);

  // ---- equipment state, power, suspend and resume (equipment/) ----
  // API ids 73 and 74. The set takes the 4-byte request {state}; its
  // response may be NULL when the driver switches the radio itself (nothing
  // is answered then).
  HRESULT GetEquipmentState(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetEquipmentState(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // The one writer of the equipment-state record: caches a state 0 to 3,
  // broadcasts the record when it changed and remembers states 1 and 2 as
  // "LastEquipmentState"; state 1 also closes the modem session. Takes the
  // modem-state lock.
  void SetEquipmentCacheState(DWORD dwState);
  // Switches the modem off through the board library (when bound) and
  // caches state 1.
  void ForceModemOff();
  // Whether the board library switches the module's power.
  BOOL HasBoardPower() const { return m_pSetHWPower != NULL; }
  // After a start-up that failed and ForceModemOff: the board powers the
  // module on again, and waits for its arrival, for another start-up. FALSE
  // without a board library, while the user's radio off holds, or when the
  // board could not.
  BOOL PowerOnForAnotherBringUp();
  // Forces the modem off through the board library; the equipment state
  // becomes 2, unless the user's radio off holds (the module stays off).
  void PowerCycleModem();
  // Whether the module, with the session open, says it is neither online nor
  // resetting (a program switched it off or offline through its own power
  // mode). Takes the session lock.
  BOOL IsModuleSwitchedOff();
  // The radio-off steps on a session with the module (PRE_OFF, the module's
  // own switch-off, the board's off; the module itself where the board
  // cannot): the power status.
  DWORD SwitchModuleOff(BOOL fCritical);
  // The same on a session of the driver's own, when the modem session is
  // closed; a module that does not answer (not there) or is off already is
  // left as it is (status 0). Takes the session lock.
  DWORD SwitchModuleOffWithoutSession(BOOL fCritical);
  // The radio on where the board cannot: the module asked for full power, on
  // the modem session or on one of the driver's own; the bring-up follows.
  // Takes the session lock.
  DWORD SwitchModuleOnThroughBridge();
  // While the radio is held off and no session is open: a module that is
  // there is switched off and the radio reported off. Takes the session lock.
  void SwitchOffHeldModule();
  // The module's report that it went offline (a program's doing, such as a
  // firmware switch whose reset failed): with the radio on, the radio is
  // reported offline while the module answers that it is not online, so
  // that clients are not told of full power over an offline module. Its
  // return online is reported by the bring-up its report asks for. Takes the
  // session lock.
  void OnModemOffline();
  // What a look at the held-off module found.
  enum class HeldLook {
    kNotReached,  // no module answered
    kUnsettled,   // the driver's session is still closing, the module did not
                  // say whether it is online, or it could not be switched off
    kSettled,     // the module is off, and its reports reach the watch
  };
  // While the radio is held off and no session is open: the module is asked,
  // on a session of the driver's own, whether it is online (a program, or
  // the module itself, may have switched it on; the driver does not hear its
  // reports while its session is closed), and switched off if it is. The
  // session it opens stays open for the next look, and the module's power
  // reports on it set GetHeldModuleMovedEvent, so that a program's switching
  // the module on is looked at at once. Takes the session lock.
  HeldLook KeepHeldModuleOff();
  // The same look, made on a report by the response thread. The watch waits
  // on what its own last look found; a look made here that did not settle
  // (the module left, or does not answer) may have closed the watch's session,
  // whose reports wake it, while the watch still takes the module as present.
  // The watch is then woken to look for itself.
  HeldLook LookAtHeldModuleOnReport();
  // Closes the session KeepHeldModuleOff keeps open, if any: as the hold is
  // let go and as the watch ends, before the bring-up, which opens its own.
  // Takes the session lock.
  void CloseHeldWatchSession();
  // Whether that session is open; the driver's other own sessions use it
  // meanwhile. Under the session lock.
  BOOL HasHeldWatchSession() const { return m_fHeldWatchSession.load(); }
  // Set when the module reports its power (or its removal) on that session.
  static HANDLE GetHeldModuleMovedEvent();
  // Puts a synthetic reset record (105) on the modem-notification queue.
  void PostResetNotification();
  // API id 72: the 520-byte equipment information.
  HRESULT GetEquipmentInfo(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // The cached equipment state (the record's state word).
  DWORD GetCachedEquipmentState() const { return GetEquipmentState(); }
  // The power IOCTLs' calls (power thread). Whether the board library has its
  // device-power hook, and its verdict on a change of the device power state
  // with the cached equipment state (RADIO_DEVICEPOWER_*).
  BOOL HasDevicePowerHook() const { return m_pSetDevicePowerState != NULL; }
  DWORD CheckDevicePowerChange(DWORD dwOldDx, DWORD dwNewDx);
  // Hands a device power state to the modem's suspend function.
  void SuspendModem(DWORD dwPowerState);

  // ---- device-specific command set (devspecific/) ----
  // API id 93: the record {head, action, payload}. Each action gets the
  // payload after the action word and sets its answer as the response's blob.
  HRESULT DevSpecific(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // Action 45: the 3080-byte version report.
  HRESULT DsGetVersionInfo(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  // The other actions, one group per file (devspecific/), with the same shape.
  // Mobile IP profiles (mobileip.cpp): 2, 3, 5, 25.
  HRESULT DsSetMipProfile(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetMipProfile(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetMipList(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsSetMipActiveProfile(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  // Provisioning (provision.cpp): 12, 13, 14, 82, 84.
  HRESULT DsGetProvisionInfo(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsSetProvisionInfo(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsValidateSpc(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetAdvancedMenuInfo(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetProvisionState(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  // NV items (nvitem.cpp): 17, 18.
  HRESULT DsReadNv(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsWriteNv(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  // Preferences and status queries (status.cpp): 10, 11, 21, 23, 41, 46, 51,
  // 53, 54, 55, 60, 61, 75, 76, 77, 80, 0x8000, 0x8001.
  HRESULT DsStartDebugMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsStopDebugMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetSysPrefMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsSetSysPrefMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetPacketDataStatus(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetCarrierIndex(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetMinActiveState(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsDialEx(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetHdrHybrPref(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsSetHdrHybrPref(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsEnableTechHdrNotifications(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsDisableTechHdrNotifications(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetPowerSaveMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsPowerSaveExit(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsRtnReset(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetOmadmConfig(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetLocationStatus(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetRoamStatus(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  // What an action answers when a modem call it made failed with rcCall:
  // RIL_E_RADIOOFF, as for every request while the module is away, when the
  // module is not ready (restarting: off the bus, not answering yet, the
  // bridge's session closed or closing); hrFailure, the action's own error,
  // otherwise. Unless rcCall says the bridge's session is not open, the
  // module is asked for its ESN, which takes no code: no answer means it is
  // away.
  HRESULT DsModemFailure(HRESULT hrFailure, DWORD rcCall);
  // Whether a bridge status says its session with the module is not open.
  BOOL DsBridgeClosed(DWORD rc) const;
  // DM and PT modes (dmmode.cpp): 32, 33, 34, 42, 43, 73.
  HRESULT DsStartPTMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsStopPTMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetPTMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsStartDMMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsStopDMMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsGetDMMode(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  // Call-state synchronisation and host boot (callsync.cpp): 74, 83.
  HRESULT DsGetCallState(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  HRESULT DsInitiateHostBoot(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
  // The DM and PT state machine (command thread): the modes exclude each
  // other; each returns S_OK or E_FAIL.
  HRESULT StartPTMode();
  HRESULT StopPTMode();
  HRESULT StartDMMode(DWORD dwMode);
  HRESULT StopDMMode();
  BOOL IsPTMode() const { return m_fPTMode.load(); }
  DWORD GetCurrentDMMode() const { return m_eCurrentDMMode.load(); }
  // The last call connection state the synchronisation read (call lock).
  DWORD GetCallConnectionState();
  // The modem-debug flag of the debug-mode actions.
  void SetModemDebug(BOOL fOn) { m_fModemDebug.store(fOn ? TRUE : FALSE); }
  BOOL IsModemDebug() const { return m_fModemDebug.load(); }
  // The call-end values that the modem debug record reports (call lock;
  // built with the core in dataconnect.cpp).
  void SetCallEndValues(WORD wDisconnectCode, WORD wRecentCallEndReason);

  // ---- carrier firmware switch (carrier/) ----
  // Private IOCTL 0x8000.
  HRESULT DoFirmwareUpgrade(BYTE bCarrier);

  // ---- device-specific notifications and private IOCTLs (dsnotify/) ----
  // Private IOCTLs 0x8001 to 0x8003.
  HRESULT SetGpsOneXtra(BYTE bEnable);
  HRESULT SetGpsDefault(DWORD dwOperation, BYTE bTimeoutFlag, DWORD dwInterval, DWORD dwAccuracy);
  HRESULT SetNMEAConfig(BYTE bConfig, BYTE bPort, BYTE bReporting, DWORD dwSentenceMask);
  // Built with the core (session_notify.cpp): reads the voice-privacy status
  // (unsupported by this modem).
  HRESULT ReadCurrentPrivacyStatus();
  DWORD GetPrivacyStatus() const { return m_dwPrivacyStatus; }

  // ---- signal, cell, time, byte counters, phonebook and emergency list (signal/) ----
  // Built with the core (emergency.cpp; each takes the emergency-list lock):
  // the registry's list, loaded when the module has voice, then published.
  void LoadEmergencyNumbers();
  // The list as the security lists of numbers callable without a SIM.
  void PublishEmergencyNumbers();
  // Replaces the list with the entries that pass the bounds, then publishes it.
  void ReplaceEmergencyNumbers(const EMERGENCY_NUM_INFO* prgEntries, DWORD cEntries);
  // Adds the entries that pass the bounds to the list (numbers are only ever
  // added), keeps it sorted descending by number with one entry per number,
  // then publishes it.
  void MergeEmergencyNumbers(const EMERGENCY_NUM_INFO* prgEntries, DWORD cEntries);
  // Copies at most cMax entries; the count copied.
  DWORD GetEmergencyNumbers(EMERGENCY_NUM_INFO* prgEntries, DWORD cMax);
  // Executors: signal quality (91), cell tower (92), byte counters (149,
  // 150), network time (99), phonebook options, read, write and delete (75
  // to 79).
  HRESULT GetSignalQuality(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetCellTowerInfo(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetPacketByteCount(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT ResetPacketByteCount(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetSystemTime(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetPhonebookOptions(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetPhonebookOptions(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT ReadPhonebookEntries(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT WritePhonebookEntry(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT DeletePhonebookEntry(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // Modem event 2014 (response thread): fills the waiting read's buffer and
  // wakes the read; dropped when no read waits for it.
  void TakePhonebookRecords(const VekNotifyVariant* pRecord);

  // ---- data-bearer settings (bearer/) ----

  // ---- packet-data contexts and SIM commands (packetdata/) ----
  // Executors: the GPRS context list (100), context write (101), delete
  // (102), attach state (110), activation (111), packet registration status
  // (116), raw, restricted and record-status SIM commands (80, 81, 82).
  HRESULT GetGPRSContextList(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetGPRSContext(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT DeleteGPRSContext(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetGPRSAttached(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SetGPRSContextActivated(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetGPRSRegistrationStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SendSimCmd(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT SendRestrictedSimCmd(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  HRESULT GetSimRecordStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData);
  // Activates or deactivates the modem's profile of the context (GSM only):
  // S_OK or E_FAIL. Any thread.
  HRESULT GetActivation(DWORD dwContextID, BOOL fActivate);
  // Whether a restricted SIM command may reach the file (the files from 28400
  // up need the voice feature).
  BOOL IsSimFileAllowed(DWORD dwFileID) const;

  // ---- RIL-NDIS packet path (ndis/) ----

  // ---- serial channel and port linker (serial/) ----

 private:
  // ======== The core ========
  // The bridge's C functions.
  CModemApiTable m_ModemApi{};
  // Locks.
  CRITICAL_SECTION m_csNetworkState;
  CRITICAL_SECTION m_csCall;
  CRITICAL_SECTION m_csAudio;
  CRITICAL_SECTION m_csModemState;  // the equipment-state cache and Init
  CRITICAL_SECTION m_csEmergencyList;
  CRITICAL_SECTION m_csSms;
  CRITICAL_SECTION m_csPhonebook;
  // The board library.
  HMODULE m_hAuxDll = NULL;
  PFN_VEKHWINITIALIZE m_pHWInitialize = NULL;
  PFN_VEKHWUNINITIALIZE m_pHWUnInitialize = NULL;
  PFN_VEKHWSETPOWER m_pSetHWPower = NULL;
  PFN_VEKHWGETPOWER m_pGetHWPower = NULL;
  PFN_VEKHWGETOEMIDSTRA m_pGetHWOEMIDStrA = NULL;
  PFN_VEKHWREGISTERCALLBACK m_pHWRegisterCallback = NULL;
  PFN_HWENABLEAUDIO m_pEnableAudio = NULL;
  PFN_HWGETAUDIOPATH m_pGetAudioPath = NULL;
  PFN_HWSETVOLUMNLEVEL m_pSetVolumnLevel = NULL;
  PFN_HWSETTETHEREDMODE m_pSetTetheredMode = NULL;
  PFN_HWSETDEVICEPOWERSTATE m_pSetDevicePowerState = NULL;
  PFN_HWINITIATEHOSTBOOT m_pInitiateHostBoot = NULL;
  CRilHandle* m_pcRilh = NULL;
  // A copy of the device's binding (its own reference on OrloApi; never a byte copy).
  CVekOrloDll m_VekOrloDll;
  BOOL m_fInited = FALSE;
  std::atomic<BOOL> m_fWapPushReceived{FALSE};
  std::map<DWORD, FAILCMDDATA> m_mapFailCmd;
  std::atomic<DWORD> m_dwLastError{0};
  CRadioCaps* m_pRadioCaps = NULL;
  std::atomic<BOOL> m_fDMMode{FALSE};

  // Modem state.
  std::atomic<DWORD> m_dwVekWirelessTech{RADIOTECH_UNKNOWN};
  DWORD m_dwUserNetworkPreference = (DWORD)-1;
  std::atomic<DWORD> m_dwLockedState{0};
  std::atomic<DWORD> m_dwSimStatus{0};
  // The cached equipment-state record {20, 7, radio support, equipment state,
  // ready state} (modem-state lock) and its equipment state, read by every thread.
  RILEQUIPMENTSTATE m_EquipmentState{sizeof(RILEQUIPMENTSTATE), 7, 1, 1, 0};
  std::atomic<DWORD> m_dwEqState{1};
  // The radio is held off by a radio-off request (IsRadioHeldOff); written
  // under the modem-state lock.
  std::atomic<BOOL> m_fRadioHeldOff{FALSE};
  // The held-off watch's session with the module is open (session lock).
  std::atomic<BOOL> m_fHeldWatchSession{FALSE};
  BYTE m_rgbSubscriberNumber[1064] = {};
  // Set by the subscriptions' IOTA step (subscribe.cpp).
  std::atomic<DWORD> m_dwIOTADisabled{0};
  DWORD m_dwAirServerType = 0;
  std::atomic<BOOL> m_fRuim{FALSE};
  DWORD m_dwCarrierId = (DWORD)-1;
  std::atomic<DWORD> m_dwActivated{0};  // read by the start-up while a tear-down clears it
  WORD m_wActiveNam = 0;
  WORD m_wMdnLength = 0;
  DWORD RunDelayedNitz();
  void ReadModemState();
  void ClearModemState();
  void ReadEriFile();
  // The call slots in use (call lock held).
  DWORD CountUsedCallSlots();
  void ClearSubscriberNumber();
  void StoreSubscriberNumber(LPCWSTR pszNumber, DWORD dwAddressType);
  // The held-back NITZ record and its thread (started on the response
  // thread, stopped and joined by the destructor). Only the thread reads the
  // record while it runs.
  RILNITZINFO m_PendingNitz = {};
  HANDLE m_hNitzThread = NULL;
  HANDLE m_hNitzCancelEvent = NULL;  // manual-reset; set to stop the thread

  // Network, service and signal state (guarded by m_csNetworkState).
  DWORD m_dwRegStatus = 0;
  DWORD m_dwPacketRegStatus = 0;
  DWORD m_dwCurrentSystemType = 0;
  DWORD m_dwSpareState = 1;
  DWORD m_dw1xSvrState = 0;
  DWORD m_dwHdrSvrState = 0;
  DWORD m_dwEvDONetworkType = 0;
  DWORD m_dw1xERIId = (DWORD)-1;
  DWORD m_dwHdrERIId = (DWORD)-1;
  WCHAR m_szRoamingText[100] = {};
  WCHAR m_szRoamingWork[100] = {};
  WORD m_wRssi = 0;
  WORD m_wCdmaEcio = 0;
  WORD m_wHdrRssi = 0;
  WORD m_wHdrEcio = 0;
  DWORD m_dwLastSignalStrength = 255;
  // GSM system status
  DWORD m_nGSMServiceStatus = 0;
  DWORD m_nGSMServiceType = 0;
  DWORD m_nRadioBand = 0;
  DWORD m_nMNCFormat = 0;
  DWORD m_nMCC = 65535;
  DWORD m_nMNC = 65535;
  WCHAR m_szMCC[8] = {};
  WCHAR m_szMNC[32] = {};
  DWORD m_nCellId = 0;
  DWORD m_nChannelNumber = 0;
  DWORD m_bGPRSAttachedToNetwork = 0;
  // PLMN scan list
  RILOPERATORINFO m_rgPlmnScan[25] = {};
  DWORD m_dwAvailablePlmns = 0;
  DWORD m_dwPreferredPlmns = 0;

  // The data call's threads. The connect wait is started on the command
  // thread, which first joins the one before; the dormancy poll is started
  // only by the connect wait; StopDataThreads joins the connect wait before it
  // touches the poll. So each handle has one user at a time and needs no lock.
  std::atomic<HANDLE> m_hDataPort{INVALID_HANDLE_VALUE};
  HANDLE m_hDataConnectThread = NULL;
  HANDLE m_hDormancyThread = NULL;
  HANDLE m_hDormancyStopEvent = NULL;  // manual-reset; ends the poll's pause
  std::atomic<BOOL> m_fDataThreadsStopped{FALSE};
  // Manual-reset, set while no data dial is between its executor and its
  // parking: the connect wait holds its outcome until then, so an answer of
  // the modem that comes at once (or a hang-up) never looks for a dial not
  // parked yet. Reset by the dial executor before the port; set by
  // DialSettled and by StopDataThreads.
  HANDLE m_hDialSettled = NULL;
  // Manual-reset, set while no dial or hang-up is between its executor and
  // its parking on the command thread (CallRequestStarting/Settled).
  HANDLE m_hCallRequestSettled = NULL;
  // Set when the waiting list closed the port of a timed-out dial; the
  // connect wait takes it.
  std::atomic<BOOL> m_fStuckDialClosed{FALSE};
  // Dormancy poll state.
  std::atomic<BOOL> m_fDormancyPollRun{FALSE};
  std::atomic<DWORD> m_dwDormancyPollInterval{0};  // ms
  DWORD m_dwLastDormancyState = 9;                 // poll thread only

  // Session.
  std::atomic<DWORD> m_dwSafeImageRestores{0};
  DWORD m_dwLocationStatus = 0;

  // ======== Handler families ========

  // ---- calls and call table ----
  // The line.
  HANDLE m_rghCallSlotEvents[2] = {};
  DWORD m_dwLineStatus = 1;
  DWORD m_dwCurrentLine = 0;
  LONG m_lLineAddressId = -1;
  // Call table (guarded by m_csCall).
  RILCALLINFO m_rgCallInfo[8] = {};
  // Bit n: slot n holds an active call. Written with the table (under the
  // call lock), read without it by the service and signal code, which runs
  // under the network lock and so may not take the call lock.
  std::atomic<DWORD> m_dwActiveCallSlots{0};
  // The call lock is held.
  void RecomputeActiveCallSlots();
  DWORD m_dwPacketDataStatus = 0;  // 0 none, 1 dormant, 2 active (call lock)
  // Call-side words the notifications set (guarded by m_csCall).
  WORD m_wLastCallError = 0;
  DWORD m_dwE911Mode = 0;
  // Bit 0: the 1x side, bit 1: the HDR side is in power save. Atomic: the
  // dispatcher sets and clears bits while a session start or tear-down resets it.
  std::atomic<WORD> m_wPowerSaveMode{0};
  WORD m_wActivePDPIndex = 6;
  // Values of the call family that the reset clears (guarded by m_csCall).
  DWORD m_dwCallWorkingValue = 0;
  LONG m_lLineWorkingValue = -1;
  // The system type each slot was entered with, the modem call id of the last
  // incoming call of a non-voice kind (-1 none), the cached settings, and
  // the activation-passed flag (guarded by m_csCall).
  DWORD m_rgdwCallSysType[8] = {};
  LONG m_lNonVoiceCallId = -1;
  BYTE m_rgbCachedSettings[20] = {};
  BOOL m_fActivationPassed = FALSE;
  // Set while a provisioning session that an SMS started runs (the SMS family
  // writes it); a data call's end then reports no Mobile IP error.
  std::atomic<BOOL> m_fSmsIota{FALSE};
  // The call notifications (call/callnotify.cpp); the audio lock and the call
  // lock are held.
  void HandleCallConnecting(const VekNotifyVariant* pRecord);
  void HandleCallConnected(const VekNotifyVariant* pRecord);
  void HandleCallIncoming(const VekNotifyVariant* pRecord);
  void HandleCallerId(const VekNotifyVariant* pRecord, BOOL fConnectedLine);
  void HandleCallOnHold(const VekNotifyVariant* pRecord);
  void HandleCallDisconnected(const VekNotifyVariant* pRecord);
  void HandleCallDormant(const VekNotifyVariant* pRecord);
  void HandleOtaspState(const VekNotifyVariant* pRecord);
  void HandlePktSessionCall(const VekNotifyVariant* pRecord);
  void HandleUssd(const VekNotifyVariant* pRecord);
  // A modem-side end of the data call.
  void HandlePacketDataCallEnd(DWORD dwReason);
  // The voice hang-up of every used voice slot (call lock held): S_OK when
  // all were asked to end, else the failure.
  HRESULT EndAllVoiceCalls();
  // Queues the end of the data call with that modem id, as the modem reports
  // an end, for the response thread (a hang-up that dropped DTR).
  void PostDataCallEnd(DWORD dwModemId);
  // The first free voice slot (call lock held); FALSE when none.
  BOOL FindFreeVoiceSlot(DWORD* pdwSlot);
  // The parked data dial of a roaming reminder waits for the user's answer.
  HANDLE m_hRoamingReminderThread = NULL;
  BYTE m_rgbRoamingDial[272] = {};
  // Dial-up port steps after the reminder (dialup/).
  HRESULT DialDataPort(const BYTE* pRequest);

  // ---- voice and audio ----
  // The stored gain record and mute flag (guarded by m_csCall).
  DWORD m_rgdwAudioGain[4] = {16, 3, 0x7FFF8000, 0x3FFFC000};
  DWORD m_dwMuteValue = 0;
  ULONG ReadM2MProfile(M2MPROFILE* pProfile);
  ULONG WriteM2MProfile(M2MPROFILE* pProfile);
  // Selects a modem audio mode for the family; 0 on success.
  ULONG SelectAudioMode(BYTE bMode);
  void ProgramTz58Profile(HKEY hSub, BYTE bMode);
  void ProgramM2MProfile(HKEY hSub, BYTE bMode, BYTE bGenerator);
  std::atomic<DWORD> m_dwAudioFamily{0};  // each start-up writes them while other threads read
  std::atomic<DWORD> m_dwAudioMajor{0};
  std::atomic<DWORD> m_dwAudioMinor{0};

  // ---- PINs, locks, identity and call barring ----
  DWORD m_dwCachedLockingStatus = 1;

  // ---- network registration, operators and roaming ----
  // CDMA: search state, the 1x and EV-DO states read and combined.
  void RefreshCdmaServiceState();
  // GSM: the PLMN selection of a request (network lock held).
  HRESULT SelectPlmn(const struct OperatorRequest& request);
  void SetRegStatusAndBroadcast(DWORD dwStatus);
  // The last preferred-operator answer (command thread only).
  RILOPERATORINFO m_rgPreferredOperators[50] = {};
  DWORD m_cPreferredOperators = 0;
  // The carrier index of the last banner refresh (network lock).
  int m_nBannerCarrierIndex = 0;

  // ---- ERI file ----
  // The roaming-indicator file; read by the resync and the service status,
  // both under the network lock.
  CDatERI m_Eri;

  // ---- supplementary services and USSD ----
  // Set by the USSD notification when the network asks for more; cleared when
  // the session ends: the network's last message, a cancel, an answer the
  // module refused (sender thread, response thread, command thread).
  std::atomic<BOOL> m_fAnsUSSD{FALSE};
  // A string waiting for its cancel window to pass (host clock, ms).
  struct USSDSEND {
    DWORD dwQueuedTick;
    std::vector<WCHAR> text;  // terminated
  };
  // The strings waiting, in the order sent, and the one sender thread that
  // sends them (started with the first send, joined at unload). The lock
  // guards the queue, the thread handle and m_fUssdSending; it is a leaf.
  CRITICAL_SECTION m_csUssd;
  std::deque<USSDSEND> m_queUssd;
  HANDLE m_hUssdSender = NULL;
  HANDLE m_hUssdWake = NULL;  // auto-reset: a string queued, a cancel, the stop
  HANDLE m_hUssdIdle = NULL;  // manual-reset: set while nothing waits or is sent
  BOOL m_fUssdSending = FALSE;
  std::atomic<BOOL> m_fUssdStopped{FALSE};
  HRESULT CallSetEnum(CHAR* pszText);

  // ---- device-specific command set ----
  std::atomic<BOOL> m_fModemDebug{FALSE};
  // The DM/PT state machine: set on the command thread, read by the session
  // threads and the core's state gate (m_fDMMode with the core above).
  std::atomic<BOOL> m_fPTMode{FALSE};
  std::atomic<DWORD> m_eCurrentDMMode{0};  // RADIO_DMMODE_*
  DWORD m_dwCallConnectionState = 0;       // call lock
  WORD m_wLastDisconnectCode = 0;    // call lock
  WORD m_wRecentCallEndReason = 10;  // call lock

  // ---- SMS ----
  // A send handed to the modem whose send status has not come yet; fAnswered
  // when its command was answered at once (its send failed), fOutcome when
  // its status came before the command was parked.
  struct RADIOSMSSEND {
    DWORD dwCmdID;
    DWORD dwTech;
    WORD wMsgId;  // CDMA message id
    DWORD dwTick;
    BOOL fAnswered;
    BOOL fOutcome;
    DWORD dwResult;
    DWORD dwWord;
  };
  static const DWORD RADIO_SMS_SENDS_MAX = 16;
  // The sends in the order they were handed over (guarded by m_csSms, which
  // is taken alone).
  RADIOSMSSEND m_rgSmsSends[RADIO_SMS_SENDS_MAX] = {};
  DWORD m_cSmsSends = 0;
  // Set by ExecuteCommand before each executor (command thread).
  DWORD m_dwExecutingCmdID = 0;
  // The message configuration GetMsgConfig answers with (command thread).
  RILMSGCONFIG m_MsgConfig = {};
  // The reader thread: started, joined and stopped under m_csSmsReader (taken
  // alone; the thread takes it only to end or go on).
  CRITICAL_SECTION m_csSmsReader;
  HANDLE m_hSmsReader = NULL;
  BOOL m_fSmsReaderRunning = FALSE;
  BOOL m_fSmsReadAgain = FALSE;
  BOOL m_fSmsReaderStopped = FALSE;
  // A message taken off the module that no client queued (guarded by the
  // readers' lock g_csSmsReceive).
  RILMESSAGE m_HeldSms = {};
  BOOL m_fSmsHeld = FALSE;
  typedef VEK_RCODE (*PFN_SMSSEND)(DWORD dwTimeout);
  HRESULT SendGsmMsg(const RILMESSAGE& msg);
  HRESULT SendCdmaMsg(const RILMESSAGE& msg);
  // Enters the send into the ledger, then sends; the bridge's status.
  DWORD HandOverSmsSend(DWORD dwTech, WORD wMsgId, PFN_SMSSEND pfnSend);
  void MarkSmsSendAnswered(DWORD dwCmdID);
  // Takes the send a status belongs to off the ledger: the first CDMA send
  // with the message id, or the first GSM send.
  BOOL TakeSmsSend(DWORD dwTech, WORD wMsgId, RADIOSMSSEND* pSend);
  void AnswerSmsSend(const RADIOSMSSEND& send, DWORD dwErrorClass, DWORD dwMsgId);
  // TRUE when some client queued the message.
  BOOL DeliverReceivedMsg(const RILMESSAGE* pMsg);
  // Reader lock held: delivers, or keeps the message when no client queued it.
  BOOL DeliverOrHoldSms(const RILMESSAGE* pMsg);
  BOOL OfferHeldSms();
  BOOL ClientsTakeMessages();

  // ---- device-specific notifications ----
  DWORD m_dwPrivacyStatus = 1;

  // ---- signal, cell, time, byte counters, phonebook and emergency list ----
  // Set by the phonebook event for the read that waits (manual-reset; the
  // read resets it).
  HANDLE m_hPhonebookReadEvent = NULL;
  // The phonebook lock (m_csPhonebook) is held by the phonebook executors,
  // a read included while it waits for its records; it is taken alone.
  DWORD m_dwPhonebookLocation = 0;  // RIL_PBLOC_*; 0 none chosen
  RILPHONEBOOKINFO m_PhonebookOptions{};
  // The buffer of the read that waits for its records, and how many arrived.
  // The read installs it and takes it back out under this leaf lock, and the
  // event fills it only under it, so no event writes to a buffer the read
  // has given up. Nothing is taken inside it.
  CSyncLock m_PhonebookReadLock;
  RILPHONEBOOKENTRY* m_pPhonebookReadBuffer = NULL;
  DWORD m_cPhonebookRecords = 0;
  // The emergency-number list (guarded by m_csEmergencyList).
  EMERGENCY_NUM_INFO m_rgEmergencyNumbers[RADIO_MAX_EMERGENCY_NUMBERS] = {};
  DWORD m_cEmergencyNumbers = 0;
};

// The board library's callback into the driver: queues the record for the
// response thread.
void ModemNotifyCallback(const VekNotifyVariant* pRecord);
// The id the held-off watch's callback gives a power report of its session
// before it queues it (outside the bridge's ids): the response thread only
// looks at the module for it, as the report is not the driver's session's,
// and it may be handled after the hold is let go.
const DWORD kHeldWatchPowerReport = 0x7FFF0005;
// Installs the modem-notification queue (NULL takes it away) under the
// intake lock; returns the one it replaces.
CSignaledQueue<VekNotifyVariant*>* ExchangeModemNotifyQueue(CSignaledQueue<VekNotifyVariant*>* pQueue);

// Messaging events (500, 501, 502, 2020), the phonebook entry (2014) and the
// emergency-number list (2015), handed over by the dispatcher with no lock held.
void UpdateAndBroadcastOnVEKSMSNotification(CRadio* pRadio, const VekNotifyVariant* pRecord);
void HandleVEK_NOTIFY_PhonebookEntry(CRadio* pRadio, const VekNotifyVariant* pRecord);
void HandleVEKEmergencyListNotification(CRadio* pRadio, const VekNotifyVariant* pRecord);
