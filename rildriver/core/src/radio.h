// CRadio: the modem-facing half of the driver, one object per device. It
// executes the commands (one at a time, on the command thread) and handles the
// modem's notifications (on the response thread).
//
// Locks of CRadio, in the driver's lock order (rildrv.h, level 1): the audio
// lock before the call lock; the network-state, SMS, phonebook and
// emergency-list locks are taken alone or inside the call lock; the
// modem-state lock is never taken together with another CRadio lock.
#pragma once

#include <atomic>
#include <map>

#include <windows.h>

#include <ril.h>
#include <veknotifyvariant.h>

#include "modemapi.h"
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
typedef HRESULT (*PFN_VEKHWUNINITIALIZE)(void);
typedef DWORD (*PFN_VEKHWSETPOWER)(DWORD dwOperation);
typedef DWORD (*PFN_VEKHWGETPOWER)(DWORD* pdwState);
typedef DWORD (*PFN_VEKHWGETOEMIDSTRA)(char* pszBuffer);
typedef DWORD (*PFN_VEKHWREGISTERCALLBACK)(PFN_VEK_NOTIFY_CALLBACK pfnCallback);
typedef DWORD (*PFN_HWENABLEAUDIO)(BOOL fOn);
typedef DWORD (*PFN_HWGETAUDIOPATH)(DWORD* pdwPath);
typedef DWORD (*PFN_HWSETVOLUMNLEVEL)(DWORD dwLevel);
typedef DWORD (*PFN_HWSETTETHEREDMODE)(DWORD dwMode);
typedef DWORD (*PFN_HWSETDEVICEPOWERSTATE)(DWORD dwState);
typedef DWORD (*PFN_HWINITIATEHOSTBOOT)(void);

// The equipment state in which the radio is offline.
#define RADIO_EQSTATE_OFFLINE 3u

// A command forced to fail by the packet path: {API id, remaining count (-1
// unlimited), delay in ms, result to force}.
typedef struct __Fail_Cmd_Data_tag {
  DWORD dwAPIID;
  LONG lCount;
  DWORD dwDelay;
  HRESULT hrResult;
} FAILCMDDATA;

class CRadio;
// One executor: the response to fill and the command's data copy (NULL and 0
// for executors that take no data).
typedef HRESULT (CRadio::*PFN_RADIO_EXECUTOR)(CResponse* pRsp, const BYTE* pData, DWORD cbData);

// A stand-in for the executor table (tests and benchmarks): when set, it runs
// for every command that passes the state gate.
typedef HRESULT (*PFN_RADIO_EXECUTOR_HOOK)(CRadio* pRadio, CCommand* pCmd, CResponse* pRsp);

class CRadio {
 public:
  explicit CRadio(CRilHandle* pcRilh);
  ~CRadio();
  CRadio(const CRadio&) = delete;
  CRadio& operator=(const CRadio&) = delete;

  // Once only; S_OK when done (also on a repeat).
  HRESULT Init();

  // The state gate and the dispatch on the command's API id. A failure has
  // been written into the response.
  HRESULT ExecuteCommand(CCommand* pCmd, CResponse* pRsp);
  // The state gate alone: 0 allows the command, else the refusal (written
  // into the response).
  HRESULT CheckRadioState(CCommand* pCmd, CResponse* pRsp);
  // The executor of an API id; NULL when the id has none (yet).
  static PFN_RADIO_EXECUTOR GetExecutor(DWORD dwAPIID);
  static void SetExecutorHook(PFN_RADIO_EXECUTOR_HOOK pfnHook);

  // One modem notification record (response thread).
  void DispatchNotification(const RILMODEMRECORD* pRecord);
  // The response thread's work after every wake-up.
  void DoPeriodicWork();

  // CRadio's part of a modem start-up that succeeded: the equipment-state
  // record with the ready state, the first SMS status, pending audio settings.
  void OnModemReady(DWORD dwReadyState);
  // Hands a device power state to the modem's resume function.
  void ResumeModem(DWORD dwPowerState);

  BOOL BroadcastBlobNotification(DWORD dwCode, const void* pBlob, DWORD cbBlob);

  // ---- board auxiliary library ----
  void LoadAuxDll();
  void UnloadAuxDll();

  // ---- executors built in the core ----
  HRESULT GetDevCaps(CResponse* pRsp, const BYTE* pData, DWORD cbData);

  // ---- private device requests (IOCTL 0x8000 to 0x8003) ----
  HRESULT DoFirmwareUpgrade(BYTE bCarrier);
  HRESULT SetGpsOneXtra(BYTE bEnable);
  HRESULT SetGpsDefault(DWORD dwOperation, BYTE bTimeoutFlag, DWORD dwInterval, DWORD dwAccuracy);
  HRESULT SetNMEAConfig(BYTE bConfig, BYTE bPort, BYTE bReporting, DWORD dwSentenceMask);

  // ---- accessors (no locks) ----
  DWORD GetLastError() const { return m_dwLastError; }
  void SetLastError(DWORD dwError) { m_dwLastError = dwError; }
  // The technology is set by the session thread and read by every other one.
  DWORD GetWirelessTech() const { return __atomic_load_n(&m_dwVekWirelessTech, __ATOMIC_ACQUIRE); }
  CRadioCaps* GetRadioCaps() const { return m_pRadioCaps; }
  CRilHandle* GetRilHandle() const { return m_pcRilh; }
  DWORD GetUserNetworkPreference() const;
  void UpdateUserNetworkPreference(DWORD dwPreference);
  void SetSimStatus(DWORD dwStatus);
  DWORD GetSimStatus() const { return m_dwSimStatus; }
  void SetLockedState(DWORD dwState);
  DWORD GetLockedState() const { return m_dwLockedState; }
  DWORD GetEquipmentState() const { return m_EquipmentState.dwEqState; }
  void SetEquipmentState(DWORD dwState) { m_EquipmentState.dwEqState = dwState; }
  BOOL IsDMMode() const { return m_fDMMode; }
  void SetDMMode(BOOL fOn) { m_fDMMode = fOn; }
  BOOL IsInited() const { return m_fInited; }
  // ---- modem state (modemstate.cpp) ----
  // Stores the technology (0 unknown, 1 CDMA, 2 GSM) and mirrors it as "NetworkType".
  void SetWirelessTech(DWORD dwTech);
  // TRUE: reads the modem's state once the session is up; FALSE: clears it.
  void ResyncModemState(BOOL fRead);
  // Broadcasts whether the subscription is active.
  void NotifyActivationState();
  void SetAirServerType(DWORD dwType) { m_dwAirServerType = dwType; }
  DWORD GetAirServerType() const { return m_dwAirServerType; }
  BOOL IsRuim() const { return m_fRuim; }
  void SetCarrierID(DWORD dwCarrierId) { m_dwCarrierId = dwCarrierId; }
  DWORD GetCarrierID() const { return m_dwCarrierId; }
  BOOL IsMinActive() const { return m_dwActivated == 1; }
  CVekOrloDll* GetVekOrloDll() { return &m_VekOrloDll; }
  // The bridge's C functions (empty pointers where the bridge lacks them).
  const CModemApiTable& GetModemApi() const { return m_ModemApi; }
  HMODULE GetAuxModule() const { return m_hAuxDll; }
  // The twelve board pointers in binding order (NULL when unbound).
  void GetAuxPointers(FARPROC rgpfn[12]) const;
  // The call and network-state locks, for the waiting-command list (taken
  // before, never inside, the device's waiting-list lock).
  CRITICAL_SECTION* GetCallLock() { return &m_csCall; }
  CRITICAL_SECTION* GetNetworkLock() { return &m_csNetworkState; }
  // Subscribes (TRUE) or stops (FALSE) the modem notifications (subscribe.cpp).
  void EnableNotifications(BOOL fEnable);
  // Not supported by this modem: logged only.
  void EnableTechHDRNotifications(DWORD dwArg);

 private:
  // 1. the bridge's C functions
  CModemApiTable m_ModemApi;
  // 2.-8. locks and the board library
  CRITICAL_SECTION m_csNetworkState;
  CRITICAL_SECTION m_csCall;
  CRITICAL_SECTION m_csAudio;
  CRITICAL_SECTION m_csModemState;  // the equipment-state cache and Init
  HMODULE m_hAuxDll;
  PFN_VEKHWINITIALIZE m_pHWInitialize;
  PFN_VEKHWUNINITIALIZE m_pHWUnInitialize;
  PFN_VEKHWSETPOWER m_pSetHWPower;
  PFN_VEKHWGETPOWER m_pGetHWPower;
  PFN_VEKHWGETOEMIDSTRA m_pGetHWOEMIDStrA;
  PFN_VEKHWREGISTERCALLBACK m_pHWRegisterCallback;
  PFN_HWENABLEAUDIO m_pEnableAudio;
  PFN_HWGETAUDIOPATH m_pGetAudioPath;
  PFN_HWSETVOLUMNLEVEL m_pSetVolumnLevel;
  PFN_HWSETTETHEREDMODE m_pSetTetheredMode;
  PFN_HWSETDEVICEPOWERSTATE m_pSetDevicePowerState;
  PFN_HWINITIATEHOSTBOOT m_pInitiateHostBoot;
  // 9.-14.
  CRilHandle* m_pcRilh;
  // A copy of the device's binding (its own reference on OrloApi; never a byte copy).
  CVekOrloDll m_VekOrloDll;
  BOOL m_fInited;
  BOOL m_fWapPushReceived;
  std::map<DWORD, FAILCMDDATA> m_mapFailCmd;
  DWORD m_dwLastError;
  // 16.-17. the line
  HANDLE m_rghCallSlotEvents[2];
  DWORD m_dwLineStatus;
  HANDLE m_hUssdCancelEvent;
  DWORD m_dwCurrentLine;
  LONG m_lLineAddressId;
  BYTE m_rgbSubscriberNumber[1064];
  // 20.-25.
  DWORD m_dwVekWirelessTech;  // 0 unknown, 1 CDMA, 2 GSM
  DWORD m_dwUserNetworkPreference;
  DWORD m_dwLockedState;
  DWORD m_dwSimStatus;
  RILEQUIPMENTSTATE m_EquipmentState;  // {20, 7, radio support, equipment state, ready state}
  CRadioCaps* m_pRadioCaps;
  DWORD m_dwCachedLockingStatus;
  DWORD m_rgdwAudioGain[4];
  // 27.-32.
  CRITICAL_SECTION m_csEmergencyList;
  BOOL m_fDMMode;
  HANDLE m_hDataPort;
  CRITICAL_SECTION m_csSms;
  CRITICAL_SECTION m_csPhonebook;
  HANDLE m_hPhonebookReadEvent;
  // Set by the subscriptions' IOTA step (subscribe.cpp).
  DWORD m_dwIOTADisabled = 0;
  // modem state (modemstate.cpp)
  DWORD m_dwAirServerType = 0;
  BOOL m_fRuim = FALSE;
  DWORD m_dwCarrierId = (DWORD)-1;
  std::atomic<DWORD> m_dwActivated{0};  // read by the start-up while a tear-down clears it
};

// The board library's callback into the driver: queues the record for the
// response thread.
void ModemNotifyCallback(const VekNotifyVariant* pRecord);
