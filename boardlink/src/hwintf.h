// The board interface: the abstract class with the modem power state machine,
// and the class that does the board work through the OEM auxiliary library.
//
// Lock order (first taken first):
//   1. the library-wide lock (BoardLibraryLock): every export but
//      VekHWSetPower and VekHWGetOEMIDStrA, and every notification; the
//      host loader's lock comes after it (the OEM library is loaded under it),
//      so the module's unload hook, which runs under the loader's lock, never
//      takes it;
//   2. the object lock (m_csObject): intlPowerState and the pre-off flag, held
//      for a whole line-controlled power change, wait included;
//   3. the instance lock of the exports (a leaf: held only to copy or swap the
//      instance pointer).
// Both critical sections are recursive. A power change releases the object
// lock before it notifies, so it never waits for the library-wide lock while
// holding the object lock.
#pragma once

#include <atomic>

#include <windows.h>

#include "boardlink.h"

// Internal power states (intlPowerState). ING_OFF and ING_ON are never stored;
// read, they count as on.
#define INTL_POWER_OFF 0u
#define INTL_POWER_ON 1u
#define INTL_POWER_ING_OFF 2u
#define INTL_POWER_ING_ON 3u

// Where the board library's settings live (HKEY_CURRENT_USER, below the maker root).
#define BOARD_SETTINGS_KEY u"RIL\\PowerControl"
#define BOARD_AUXDLL_VALUE u"AuxAPIDllName"
#define BOARD_AUXDLL_DEFAULT u"OEMAUX.dll"
#define BOARD_AUXDLL_CHARS 260u

#define BOARD_PRESENCE_EVENT u"activelow_vekmdmreset_signal"
#define BOARD_SHUTDOWN_EVENT u"VEK_modem_needs_shutdown"
#define BOARD_PM_RELOAD_EVENT u"PowerManager/ReloadActivityTimeouts"

#define BOARD_ARRIVAL_TIMEOUT_MS 120000u
#define BOARD_REMOVAL_TIMEOUT_MS 10000u
#define BOARD_REMOVAL_POLL_MS 500u
#define BOARD_INIT_SETTLE_MS 110u

// The OEM auxiliary library's line numbers.
#define OEM_LINE_ONOFF 0u
#define OEM_LINE_POWERSTATE 0x40u

// The library-wide lock (defined with the exports).
CRITICAL_SECTION* BoardLibraryLock();

// Holds a critical section for a scope.
class CBoardLock {
 public:
  explicit CBoardLock(CRITICAL_SECTION* pcs) : m_pcs(pcs) { EnterCriticalSection(m_pcs); }
  ~CBoardLock() { LeaveCriticalSection(m_pcs); }
  CBoardLock(const CBoardLock&) = delete;
  CBoardLock& operator=(const CBoardLock&) = delete;

 private:
  CRITICAL_SECTION* m_pcs;
};

class CHWIntf {
 public:
  CHWIntf();
  virtual ~CHWIntf();
  CHWIntf(const CHWIntf&) = delete;
  CHWIntf& operator=(const CHWIntf&) = delete;

  // Board operations, in slot order.
  virtual HRESULT SetHWDrvPower(DWORD hwPowerState) = 0;
  virtual HRESULT GetHWDrvPower(DWORD* phwPowerState) = 0;
  virtual BOOL GetAudioPath(DWORD* pdwDevice) = 0;
  virtual BOOL EnableAudio(BOOL bEnable) = 0;
  virtual BOOL SetVolumnLevel(DWORD dwTXAudioLevel, DWORD dwRXAudioLevel) = 0;
  virtual BOOL SetTetheredMode(BOOL bEnable, DWORD dwParam) = 0;
  // -1 when the hardware state cannot be read, else a BOARD_DX_ decision.
  virtual int CheckDevicePowerState(DWORD dwOldDx, DWORD dwNewDx, DWORD eqState) = 0;
  virtual BOOL InitiateHostBoot(DWORD dwBootType) = 0;

  // The modem power state machine (requests BOARD_POWER_*).
  HRESULT SetHWPower(DWORD dwRequest);
  // The modem power state (BOARD_HWPOWER_*); E_POINTER for NULL.
  HRESULT GetModemPowerState(DWORD* pdwState);
  // Tethered mode with the power manager's auto-suspend blocked.
  HRESULT BlockingAutoSuspend(BOOL bEnable, DWORD dwParam);
  // Sends the id-4 record for a hardware power state. Takes the library-wide lock.
  void NotifyHWPower(DWORD hwPowerState);

  // The registered callback; call with the library-wide lock held.
  void SetCallbackLocked(PFN_VEK_NOTIFY_CALLBACK pfnCallback) { m_pfnCallback = pfnCallback; }
  // Ends a power-on that waits for the module.
  void Abort() { PulseEvent(m_hAbortEvent); }
  BOOL IsLoaded() const { return m_fLoaded; }
  BOOL IsTethered() const { return m_fTethered.load(); }
  // The internal power state (object lock taken).
  DWORD InternalPowerState();

 protected:
  // 0 when the module left the bus within the time-out, WAIT_TIMEOUT when it
  // stayed, the wait's own result when a poll failed.
  DWORD WaitForDeviceRemoval(DWORD dwTimeoutMs);

  PFN_VEK_NOTIFY_CALLBACK m_pfnCallback;  // library-wide lock
  BOOL m_fLoaded;                         // set by Initialize before any other thread sees the instance
  CRITICAL_SECTION m_csObject;            // lock order 2
  DWORD m_dwModemPowerOffSmartly;
  DWORD m_intlPowerState;  // object lock
  HANDLE m_hDevicePresence;
  BOOL m_fPreOff;  // object lock
  DWORD m_dwGet;
  DWORD m_dwSet;
  std::atomic<BOOL> m_fTethered;
  DWORD m_rgdwSavedPM[4];  // library-wide lock (BlockingAutoSuspend runs under it)
  HANDLE m_hAbortEvent;
  HANDLE m_hShutdownEvent;
};

typedef DWORD (*PFN_OEM_SETMIO)(DWORD dwLine, DWORD dwValue);
typedef DWORD (*PFN_OEM_GETMIO)(DWORD dwLine, DWORD* pdwValue);
typedef DWORD (*PFN_OEM_GETAUDIOPATH)(DWORD* pdwRxAudioMode);
typedef DWORD (*PFN_OEM_SETVOLUMNLEVEL)(DWORD dwTXAudioLevel, DWORD dwRXAudioLevel);
typedef DWORD (*PFN_OEM_ENABLEAUDIO)(BOOL bEnable);
typedef DWORD (*PFN_OEM_GETVERSION)(DWORD* pdwVersion);
typedef DWORD (*PFN_OEM_SETTETHEREDMODE)(BOOL bEnable, DWORD dwParam);
typedef DWORD (*PFN_OEM_INITIATEHOSTBOOT)(DWORD dwBootType);
typedef DWORD (*PFN_OEM_INIT)(void);
typedef DWORD (*PFN_OEM_DEINIT)(void);

class CCEHWIntf : public CHWIntf {
 public:
  CCEHWIntf();
  ~CCEHWIntf() override;

  // Loads the OEM library and binds its functions; E_FAIL without the library
  // or without its two line functions.
  HRESULT Initialize();
  void Deinitialize();
  // Forgets the OEM library without calling or unloading it (process exit).
  void AbandonOemLibrary() {
    m_fLoaded = FALSE;
    m_hOemLib = NULL;
  }
  // The OEM library's version as decimal text into 255 bytes; FALSE without
  // its version function.
  BOOL GetOEMVersionText(char* pszBuffer);

  HRESULT SetHWDrvPower(DWORD hwPowerState) override;
  HRESULT GetHWDrvPower(DWORD* phwPowerState) override;
  BOOL GetAudioPath(DWORD* pdwDevice) override;
  BOOL EnableAudio(BOOL bEnable) override;
  BOOL SetVolumnLevel(DWORD dwTXAudioLevel, DWORD dwRXAudioLevel) override;
  BOOL SetTetheredMode(BOOL bEnable, DWORD dwParam) override;
  int CheckDevicePowerState(DWORD dwOldDx, DWORD dwNewDx, DWORD eqState) override;
  BOOL InitiateHostBoot(DWORD dwBootType) override;

 private:
  HMODULE m_hOemLib;
  PFN_OEM_SETMIO m_pSetMIO;
  PFN_OEM_GETMIO m_pGetMIO;
  PFN_OEM_GETAUDIOPATH m_pGetAudioPath;
  PFN_OEM_SETVOLUMNLEVEL m_pSetVolumnLevel;
  PFN_OEM_ENABLEAUDIO m_pEnableAudio;
  PFN_OEM_GETVERSION m_pGetAUXVersion;
  PFN_OEM_SETTETHEREDMODE m_pSetTetheredMode;
  PFN_OEM_INITIATEHOSTBOOT m_pInitiateHostBoot;
  PFN_OEM_INIT m_pAUXInit;
  PFN_OEM_DEINIT m_pAUXDeinit;
};

// The radio-interface audio device of an OEM receive audio mode; FALSE for a
// mode outside the table.
BOOL MapAudioMode(DWORD dwRxAudioMode, DWORD* pdwDevice);
