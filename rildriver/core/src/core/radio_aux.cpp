// The board auxiliary library: loaded by bare module name, its twelve
// functions bound, initialised, and unloaded again when that fails.
#include <new>

#include <commonkit.h>

#include "radio.h"
#include "rilhandle.h"
#include "util.h"

namespace {

// The module name from the registry, or the default. Only a bare module name
// is taken: a name with a path separator or a drive is refused.
void ReadAuxDllName(WCHAR* pszName, DWORD cchName) {
  const BOOL fRead =
      GetRegistryString(HKEY_CURRENT_USER, KW_MAKER_ROOT u"\\" RADIO_AUX_DLL_KEY, RADIO_AUX_DLL_VALUE, pszName, cchName);
  if (!fRead || !pszName[0]) {
    KWLOG_W(u"Fail to determine the VEK_AUX_API_DLL_NAME_VALUE setting, lResult = 0x%x", (DWORD)(fRead ? 0 : 2));
    SafeWcsCopy(pszName, RADIO_AUX_DLL_DEFAULT, cchName);
    return;
  }
  for (const WCHAR* p = pszName; *p; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == u':') {
      KWLOG_C(u"VekAuxAPIDllName %s is not a bare module name; %s is used", pszName, RADIO_AUX_DLL_DEFAULT);
      SafeWcsCopy(pszName, RADIO_AUX_DLL_DEFAULT, cchName);
      return;
    }
  }
}

template <typename TFn>
TFn BindAux(HMODULE hModule, LPCWSTR pszName, BOOL fCritical, LPCWSTR pszFailure) {
  FARPROC pfn = GetProcAddressW(hModule, pszName);
  if (!pfn) {
    if (fCritical) {
      KWLOG_C(u"%s", pszFailure);
    } else {
      KWLOG_W(u"%s", pszFailure);
    }
  }
  return reinterpret_cast<TFn>(pfn);
}

// The notification-intake lock: one record is copied and queued at a time.
// It lives as long as the module, since the callback can run before the
// device starts and after it stops.
class CIntakeLock {
 public:
  CIntakeLock() { InitializeCriticalSection(&m_cs); }
  ~CIntakeLock() { DeleteCriticalSection(&m_cs); }
  CRITICAL_SECTION* Get() { return &m_cs; }

 private:
  CRITICAL_SECTION m_cs;
};
CIntakeLock g_ModemNotifyIntake;

}  // namespace

CSignaledQueue<VekNotifyVariant*>* ExchangeModemNotifyQueue(CSignaledQueue<VekNotifyVariant*>* pQueue) {
  CScopedLock lock(g_ModemNotifyIntake.Get());
  return g_pModemNotifyQ.exchange(pQueue);
}

void ModemNotifyCallback(const VekNotifyVariant* pRecord) {
  // Runs on the bridge's and the module's threads, which the session's close
  // waits for under the device's main lock: it takes the intake lock and the
  // queue's, nothing else.
  if (!pRecord) return;
  // Copy and queue under the intake lock, so records from several threads
  // reach the response thread whole and in the order they were queued, and
  // the queue cannot be taken away while a record goes in.
  CScopedLock lock(g_ModemNotifyIntake.Get());
  CSignaledQueue<VekNotifyVariant*>* pQueue = g_pModemNotifyQ.load();
  if (!pQueue) return;
  VekNotifyVariant* pCopy = new (std::nothrow) VekNotifyVariant;
  if (!pCopy) return;
  memcpy(pCopy, pRecord, sizeof(VekNotifyVariant));
  if (!pQueue->Put(pCopy)) delete pCopy;
}

void CRadio::LoadAuxDll() {
  WCHAR szName[261] = {};
  ReadAuxDllName(szName, 261);
  KWLOG_T(u"Name of the Aux Dll to be loaded = %s", szName);
  m_hAuxDll = LoadLibraryW(szName);
  if (m_hAuxDll) {
    m_pHWInitialize = BindAux<PFN_VEKHWINITIALIZE>(m_hAuxDll, u"VekHWInitialize", FALSE,
                                                   u"Fail to get address for VEKHWINITIALIZE");
    m_pHWUnInitialize = BindAux<PFN_VEKHWUNINITIALIZE>(m_hAuxDll, u"VekHWUnInitialize", FALSE,
                                                       u"Fail to get address for VEKHWUNINITIALIZE");
    m_pSetHWPower =
        BindAux<PFN_VEKHWSETPOWER>(m_hAuxDll, u"VekHWSetPower", FALSE, u"Fail to get address for VEKHWSETPOWER");
    m_pGetHWPower =
        BindAux<PFN_VEKHWGETPOWER>(m_hAuxDll, u"VekHWGetPower", FALSE, u"Fail to get address for VEKHWGETPOWER");
    m_pGetHWOEMIDStrA = BindAux<PFN_VEKHWGETOEMIDSTRA>(m_hAuxDll, u"VekHWGetOEMIDStrA", FALSE,
                                                       u"Fail to get address for VEKGETHWOEMSTR_A");
    m_pHWRegisterCallback = BindAux<PFN_VEKHWREGISTERCALLBACK>(m_hAuxDll, u"VekHWRegisterCallback", FALSE,
                                                               u"Fail to get address for VEKHWREGISTERCALLBACK");
    m_pEnableAudio = BindAux<PFN_HWENABLEAUDIO>(m_hAuxDll, u"HWEnableAudio", FALSE,
                                                u"Fail to get address for HWENABLEAUDIO. Only affect audio!");
    m_pGetAudioPath =
        BindAux<PFN_HWGETAUDIOPATH>(m_hAuxDll, u"HWGetAudioPath", FALSE, u"Fail to get address for HWGETAUDIOPATH");
    m_pSetVolumnLevel = BindAux<PFN_HWSETVOLUMNLEVEL>(m_hAuxDll, u"HWSetVolumnLevel", FALSE,
                                                      u"Fail to get address for HWSETVOLUMNLEVEL");
    m_pInitiateHostBoot = BindAux<PFN_HWINITIATEHOSTBOOT>(m_hAuxDll, u"HWInitiateHostBoot", TRUE,
                                                          u"Fail to get address for HWINITIATEHOSTBOOT");
    m_pSetTetheredMode = BindAux<PFN_HWSETTETHEREDMODE>(
        m_hAuxDll, u"HWSetTetheredMode", FALSE, u"Fail to get address for HWSETTETHEREDMODE. Only affect DM Routing!");
    m_pSetDevicePowerState = BindAux<PFN_HWSETDEVICEPOWERSTATE>(m_hAuxDll, u"HWSetDevicePowerState", FALSE,
                                                                u"Fail to get address for HWSETDEVICEPOWERSTATE");
  } else {
    KWLOG_C(u"VekAuxDLL?");
  }

  HRESULT hr = E_FAIL;
  if (m_pHWInitialize) {
    hr = m_pHWInitialize();
    if (SUCCEEDED(hr)) {
      if (m_pHWRegisterCallback) m_pHWRegisterCallback(ModemNotifyCallback);
      return;
    }
  }
  KWLOG_C(u"VekHWInitialized failed, m_pHWInitialize = 0x%x, hr = 0x%x. UnloadVekAux now",
          (DWORD)(DWORD_PTR)m_pHWInitialize, (DWORD)hr);
  UnloadAuxDll();
}

void CRadio::UnloadAuxDll() {
  if (m_pHWRegisterCallback) m_pHWRegisterCallback(NULL);
  if (m_hAuxDll) {
    FreeLibrary(m_hAuxDll);
    m_hAuxDll = NULL;
  }
  m_pHWInitialize = NULL;
  m_pHWUnInitialize = NULL;
  m_pSetHWPower = NULL;
  m_pGetHWPower = NULL;
  m_pGetHWOEMIDStrA = NULL;
  m_pHWRegisterCallback = NULL;
  m_pEnableAudio = NULL;
  m_pGetAudioPath = NULL;
  m_pSetVolumnLevel = NULL;
  m_pSetTetheredMode = NULL;
  m_pSetDevicePowerState = NULL;
  m_pInitiateHostBoot = NULL;
}

void CRadio::GetAuxPointers(FARPROC rgpfn[12]) const {
  rgpfn[0] = reinterpret_cast<FARPROC>(m_pHWInitialize);
  rgpfn[1] = reinterpret_cast<FARPROC>(m_pHWUnInitialize);
  rgpfn[2] = reinterpret_cast<FARPROC>(m_pSetHWPower);
  rgpfn[3] = reinterpret_cast<FARPROC>(m_pGetHWPower);
  rgpfn[4] = reinterpret_cast<FARPROC>(m_pGetHWOEMIDStrA);
  rgpfn[5] = reinterpret_cast<FARPROC>(m_pHWRegisterCallback);
  rgpfn[6] = reinterpret_cast<FARPROC>(m_pEnableAudio);
  rgpfn[7] = reinterpret_cast<FARPROC>(m_pGetAudioPath);
  rgpfn[8] = reinterpret_cast<FARPROC>(m_pSetVolumnLevel);
  rgpfn[9] = reinterpret_cast<FARPROC>(m_pSetTetheredMode);
  rgpfn[10] = reinterpret_cast<FARPROC>(m_pSetDevicePowerState);
  rgpfn[11] = reinterpret_cast<FARPROC>(m_pInitiateHostBoot);
}
