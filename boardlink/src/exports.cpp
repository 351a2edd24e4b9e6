// The twelve exports, the library-wide lock and the one board instance.
//
// The instance is held by a shared pointer: VekHWSetPower and
// VekHWGetOEMIDStrA run without the library-wide lock, so each export works on
// its own reference and an instance that is replaced or uninitialised meanwhile
// stays whole until its last user returns.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <commonkit.h>

#include "hwintf.h"

namespace {

class CLibraryState {
 public:
  CLibraryState() {
    InitializeCriticalSection(&m_csLibrary);
    InitializeCriticalSection(&m_csInstance);
  }
  ~CLibraryState() {
    // An instance still here at destruction means the process is ending (an
    // unload drops it first): the OEM library may already be gone, so it is
    // not called any more.
    if (m_pInstance) m_pInstance->AbandonOemLibrary();
    m_pInstance.reset();
    DeleteCriticalSection(&m_csInstance);
    DeleteCriticalSection(&m_csLibrary);
  }

  CRITICAL_SECTION* Library() { return &m_csLibrary; }

  std::shared_ptr<CCEHWIntf> Instance() {
    CBoardLock lock(&m_csInstance);
    return m_pInstance;
  }
  std::shared_ptr<CCEHWIntf> Exchange(std::shared_ptr<CCEHWIntf> pNew) {
    CBoardLock lock(&m_csInstance);
    m_pInstance.swap(pNew);
    return pNew;
  }

  // Threads started for a forced power-up; joined before the library goes.
  void AddThread(HANDLE hThread) {
    CBoardLock lock(&m_csInstance);
    m_rghThreads.push_back(hThread);
  }
  void JoinThreads() {
    std::vector<HANDLE> rgh;
    {
      CBoardLock lock(&m_csInstance);
      rgh.swap(m_rghThreads);
    }
    for (HANDLE h : rgh) {
      WaitForSingleObject(h, INFINITE);
      CloseHandle(h);
    }
  }

 private:
  CRITICAL_SECTION m_csLibrary;   // lock order 1 (see hwintf.h)
  CRITICAL_SECTION m_csInstance;  // lock order 3, a leaf
  std::shared_ptr<CCEHWIntf> m_pInstance;
  std::vector<HANDLE> m_rghThreads;
};

CLibraryState g_Library;

DWORD ResultOf(HRESULT hr) {
  if (SUCCEEDED(hr)) return BOARD_RESULT_OK;
  return hr == E_ABORT ? BOARD_RESULT_ABORTED : BOARD_RESULT_FAILED;
}

DWORD ForcedPowerUpThread(LPVOID) {
  VekHWSetPower(BOARD_POWER_ON);
  return 0;
}

// Takes the instance away: a power-on that waits for the module is cut short,
// the callback cleared and, once no export uses it any more, the OEM library
// released. Call with the library-wide lock held.
void DropInstanceLocked() {
  std::shared_ptr<CCEHWIntf> pOld = g_Library.Exchange(nullptr);
  if (!pOld) return;
  pOld->SetCallbackLocked(NULL);
  pOld->Abort();
}

}  // namespace

CRITICAL_SECTION* BoardLibraryLock() { return g_Library.Library(); }

// The unload runs under the loader's lock, which VekHWInitialize takes while
// holding the library-wide lock (it loads the OEM library): so the unload takes
// only the instance lock. No export runs any more once the module goes.
extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_DETACH) {
    if (std::shared_ptr<CCEHWIntf> pOld = g_Library.Exchange(nullptr)) pOld->Abort();
    g_Library.JoinThreads();
  }
  return TRUE;
}

BOARDLINK_API HRESULT VekHWInitialize(void) {
  CBoardLock lock(BoardLibraryLock());
  // A new instance replaces the one a previous start left behind.
  DropInstanceLocked();
  std::shared_ptr<CCEHWIntf> pNew(new (std::nothrow) CCEHWIntf);
  if (!pNew) return E_FAIL;
  const HRESULT hr = pNew->Initialize();
  g_Library.Exchange(pNew);
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

BOARDLINK_API void VekHWUnInitialize(void) {
  CBoardLock lock(BoardLibraryLock());
  DropInstanceLocked();
}

BOARDLINK_API DWORD VekHWSetPower(DWORD dwRequest) {
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  if (!p) return BOARD_RESULT_NOT_INITIALISED;
  if (dwRequest < BOARD_POWER_ON || dwRequest > BOARD_POWER_PRE_OFF) return BOARD_RESULT_BAD_REQUEST;
  // A power-on whose module never came is a failure the caller must see (it
  // then tries the modem's own power control); only an abort is final.
  return ResultOf(p->SetHWPower(dwRequest));
}

BOARDLINK_API DWORD VekHWGetPower(DWORD* pdwState) {
  CBoardLock lock(BoardLibraryLock());
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  if (!p) return BOARD_RESULT_NOT_INITIALISED;
  if (!pdwState) return BOARD_RESULT_BAD_REQUEST;
  p->GetModemPowerState(pdwState);
  return BOARD_RESULT_OK;
}

BOARDLINK_API DWORD VekHWGetOEMIDStrA(char* pszBuffer) {
  if (!pszBuffer) return BOARD_RESULT_BAD_REQUEST;
  std::memset(pszBuffer, 0, BOARD_OEMID_CHARS);
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  if (p) p->GetOEMVersionText(pszBuffer);
  return BOARD_RESULT_OK;
}

BOARDLINK_API DWORD VekHWRegisterCallback(PFN_VEK_NOTIFY_CALLBACK pfnCallback) {
  CBoardLock lock(BoardLibraryLock());
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  if (!pfnCallback) {
    if (p) p->SetCallbackLocked(NULL);
    return BOARD_RESULT_OK;
  }
  if (!p) return BOARD_RESULT_NOT_INITIALISED;
  p->SetCallbackLocked(pfnCallback);
  return BOARD_RESULT_OK;
}

BOARDLINK_API BOOL HWEnableAudio(BOOL bEnable) {
  CBoardLock lock(BoardLibraryLock());
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  return p ? p->EnableAudio(bEnable) : FALSE;
}

BOARDLINK_API BOOL HWGetAudioPath(DWORD* pdwDevice) {
  CBoardLock lock(BoardLibraryLock());
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  if (!p || !pdwDevice) return FALSE;
  return p->GetAudioPath(pdwDevice);
}

BOARDLINK_API BOOL HWSetVolumnLevel(DWORD dwTXAudioLevel, DWORD dwRXAudioLevel) {
  CBoardLock lock(BoardLibraryLock());
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  return p ? p->SetVolumnLevel(dwTXAudioLevel, dwRXAudioLevel) : FALSE;
}

BOARDLINK_API BOOL HWInitiateHostBoot(DWORD dwBootType) {
  CBoardLock lock(BoardLibraryLock());
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  return p ? p->InitiateHostBoot(dwBootType) : FALSE;
}

BOARDLINK_API BOOL HWSetTetheredMode(BOOL bEnable, DWORD dwParam) {
  CBoardLock lock(BoardLibraryLock());
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  if (!p) return FALSE;
  if (SUCCEEDED(p->BlockingAutoSuspend(bEnable, dwParam))) return TRUE;
  p->BlockingAutoSuspend(!bEnable, dwParam);
  return FALSE;
}

BOARDLINK_API DWORD HWSetDevicePowerState(DWORD dwOldDx, DWORD dwNewDx, DWORD eqState) {
  CBoardLock lock(BoardLibraryLock());
  std::shared_ptr<CCEHWIntf> p = g_Library.Instance();
  if (!p) return BOARD_DX_NOTHING;
  const int nDecision = p->CheckDevicePowerState(dwOldDx, dwNewDx, eqState);
  switch (nDecision) {
    case BOARD_DX_CRITICAL:
      KWLOG_C(u"OEM!!! Detect Critical Power Condition on dwNewDx = %d", dwNewDx);
      VekHWSetPower(BOARD_POWER_FORCE_OFF);
      return BOARD_DX_CRITICAL;
    case BOARD_DX_FORCED_DOWN:
      KWLOG_C(u"OEM!!! Detect Forced Power Down request on dwNewDx = %d", dwNewDx);
      VekHWSetPower(BOARD_POWER_FORCE_OFF);
      return BOARD_DX_FORCED_DOWN;
    case BOARD_DX_FORCED_UP: {
      KWLOG_C(u"OEM!!! Detect Forced Power Up request on dwNewDx = %d", dwNewDx);
      HANDLE hThread = CreateThread(NULL, 0, ForcedPowerUpThread, NULL, 0, NULL);
      if (hThread) g_Library.AddThread(hThread);
      return BOARD_DX_FORCED_UP;
    }
    default:
      break;
  }
  // Back in D0 from a deeper state with the radio meant to be on, but the
  // line off: the internal state is brought in line with the line.
  DWORD dwHWPowerState = BOARD_HWPOWER_NONE;
  if (eqState != 1 && dwNewDx == 0 && dwNewDx < dwOldDx && SUCCEEDED(p->GetHWDrvPower(&dwHWPowerState)) &&
      dwHWPowerState == BOARD_HWPOWER_OFF) {
    KWLOG_C(u"On D%d, try to sync up the modem by ...", 0);
    VekHWSetPower(BOARD_POWER_FORCE_OFF);
    return BOARD_DX_CRITICAL;
  }
  return BOARD_DX_NOTHING;
}
