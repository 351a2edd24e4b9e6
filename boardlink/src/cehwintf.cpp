// The board interface over the OEM auxiliary library: loading it, binding its
// functions by name, and the eight board operations.
#include <cstdio>
#include <cstring>

#include <commonkit.h>

#include "hwintf.h"

namespace {

// OEM receive audio mode -> radio-interface audio device.
constexpr DWORD kAudioDevices[] = {1, 3, 4, 2, 31, 32};
static_assert(sizeof(kAudioDevices) / sizeof(kAudioDevices[0]) == 6, "six OEM audio modes");

// An export the library lacks binds as null and is not reported here, so whoever uses the pointer
// tests it first. The cast takes TFn on trust: a type that differs from the export's real
// signature would still compile.
template <typename TFn>
TFn Bind(HMODULE hModule, LPCWSTR pszName) {
  return reinterpret_cast<TFn>(GetProcAddressW(hModule, pszName));
}

// The OEM library's module name: the setting when it is a bare module name
// that fits, the default otherwise.
void ReadAuxDllName(WCHAR* pszName, DWORD cchRoom) {
  DWORD cch = cchRoom;
  const LONG lResult = KWAI_GetRegValue(HKEY_CURRENT_USER, BOARD_SETTINGS_KEY, BOARD_AUXDLL_VALUE, pszName, &cch);
  BOOL fUse = lResult == ERROR_SUCCESS && pszName[0] != 0;
  // A slash, backslash or colon would make the setting a path instead of a module name. The first
  // one found clears fUse, which also ends the loop.
  for (const WCHAR* p = pszName; fUse && *p; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == u':') {
      KWLOG_C(u"AuxAPIDllName %s is not a bare module name; %s is used", pszName, BOARD_AUXDLL_DEFAULT);
      fUse = FALSE;
    }
  }
  if (lResult == KW_REG_TRUNCATED) KWLOG_C(u"AuxAPIDllName is longer than %d characters; %s is used",
                                            cchRoom - 1, BOARD_AUXDLL_DEFAULT);
  // The default overwrites whatever the registry read left in pszName. The bound i + 1 < cchRoom
  // keeps one place for the terminator: a room of 4 takes three characters and the zero.
  if (!fUse) {
    const char16_t* pszDefault = BOARD_AUXDLL_DEFAULT;
    DWORD i = 0;
    for (; pszDefault[i] && i + 1 < cchRoom; ++i) pszName[i] = pszDefault[i];
    pszName[i] = 0;
  }
}

}  // namespace

// The OEM mode is the table index: mode 4 gives device 31, while mode 6 is past the end and
// returns FALSE with *pdwDevice untouched.
BOOL MapAudioMode(DWORD dwRxAudioMode, DWORD* pdwDevice) {
  if (dwRxAudioMode >= sizeof(kAudioDevices) / sizeof(kAudioDevices[0])) return FALSE;
  *pdwDevice = kAudioDevices[dwRxAudioMode];
  return TRUE;
}

CCEHWIntf::CCEHWIntf()
    : m_hOemLib(NULL),
      m_pSetMIO(NULL),
      m_pGetMIO(NULL),
      m_pGetAudioPath(NULL),
      m_pSetVolumnLevel(NULL),
      m_pEnableAudio(NULL),
      m_pGetAUXVersion(NULL),
      m_pSetTetheredMode(NULL),
      m_pInitiateHostBoot(NULL),
      m_pAUXInit(NULL),
      m_pAUXDeinit(NULL) {}

CCEHWIntf::~CCEHWIntf() {
  // When this call frees the library it also clears m_hOemLib, so the test below cannot release it
  // twice.
  Deinitialize();
  // A library that loaded without its line functions was never marked loaded:
  // it is released here.
  if (m_hOemLib) FreeLibrary(m_hOemLib);
}

// Fails only when the library does not load or lacks SetMIO or GetMIO. The other exports are
// optional, and a missing one shows up later as a failure of the operation that needs it.
HRESULT CCEHWIntf::Initialize() {
  WCHAR szName[BOARD_AUXDLL_CHARS + 1] = {};
  ReadAuxDllName(szName, BOARD_AUXDLL_CHARS + 1);
  m_hOemLib = LoadLibraryW(szName);
  if (!m_hOemLib) {
    KWLOG_C(u"AuxDLL?");
    return E_FAIL;
  }
  m_pSetMIO = Bind<PFN_OEM_SETMIO>(m_hOemLib, u"SetMIO");
  m_pGetMIO = Bind<PFN_OEM_GETMIO>(m_hOemLib, u"GetMIO");
  m_pGetAudioPath = Bind<PFN_OEM_GETAUDIOPATH>(m_hOemLib, u"GetAudioPath");
  m_pSetVolumnLevel = Bind<PFN_OEM_SETVOLUMNLEVEL>(m_hOemLib, u"SetVolumnLevel");
  m_pInitiateHostBoot = Bind<PFN_OEM_INITIATEHOSTBOOT>(m_hOemLib, u"InitiateHostBoot");
  m_pSetTetheredMode = Bind<PFN_OEM_SETTETHEREDMODE>(m_hOemLib, u"SetTetheredMode");
  m_pEnableAudio = Bind<PFN_OEM_ENABLEAUDIO>(m_hOemLib, u"EnableAudio");
  m_pGetAUXVersion = Bind<PFN_OEM_GETVERSION>(m_hOemLib, u"AUX_GetVersion");
  if (m_pGetAUXVersion) {
    DWORD dwVersion = 0;
    m_pGetAUXVersion(&dwVersion);
    KWLOG_V(u"OEM AUX version is 0x%x", dwVersion);
  }
  m_pAUXInit = Bind<PFN_OEM_INIT>(m_hOemLib, u"AUX_Init");
  if (m_pAUXInit) m_pAUXInit();
  m_pAUXDeinit = Bind<PFN_OEM_DEINIT>(m_hOemLib, u"AUX_Deinit");
  // Returning before m_fLoaded is set keeps the handle but makes Deinitialize a no-op, which
  // leaves the release to the destructor.
  if (!m_pSetMIO || !m_pGetMIO) return E_FAIL;

  m_fLoaded = TRUE;
  // With m_dwSet nonzero, ON_OFF starts at 0, the level SetHWDrvPower writes for off, and has the
  // settle time before Initialize returns.
  if (m_dwSet) {
    m_pSetMIO(OEM_LINE_ONOFF, 0);
    Sleep(BOARD_INIT_SETTLE_MS);
  }
  return S_OK;
}

void CCEHWIntf::Deinitialize() {
  if (!m_fLoaded) return;
  // AUX_Deinit is code inside the library, so it has to run before FreeLibrary.
  if (m_pAUXDeinit) m_pAUXDeinit();
  m_fLoaded = FALSE;
  FreeLibrary(m_hOemLib);
  m_hOemLib = NULL;
}

// pszBuffer needs room for BOARD_OEMID_CHARS. The version is written in decimal, so 0x10 reads
// "16". On FALSE the buffer is left alone, and VekHWGetOEMIDStrA, which zeroed it beforehand,
// hands back an empty string.
BOOL CCEHWIntf::GetOEMVersionText(char* pszBuffer) {
  if (!m_pGetAUXVersion) {
    KWLOG_W(u"m_pGetAUXVersion is invalid");
    return FALSE;
  }
  DWORD dwVersion = 0;
  m_pGetAUXVersion(&dwVersion);
  std::snprintf(pszBuffer, BOARD_OEMID_CHARS, "%u", (unsigned)dwVersion);
  return TRUE;
}

HRESULT CCEHWIntf::SetHWDrvPower(DWORD hwPowerState) {
  if (hwPowerState != BOARD_HWPOWER_ON && hwPowerState != BOARD_HWPOWER_OFF) {
    KWLOG_C(u"Request invalid hwPowerState = %d", hwPowerState);
    return E_INVALIDARG;
  }
  const BOOL fOn = hwPowerState == BOARD_HWPOWER_ON;
  // The OEM functions checked in this class report success as 0.
  if (m_pSetMIO && m_pSetMIO(OEM_LINE_ONOFF, fOn ? 1 : 0) == 0) return S_OK;
  KWLOG_C(fOn ? u"Fail to SetMIO (ONOFF, LOW)" : u"Fail to SetMIO (ONOFF, HIGH)");
  return E_FAIL;
}

HRESULT CCEHWIntf::GetHWDrvPower(DWORD* phwPowerState) {
  DWORD dwValue = 0;
  // The power state line is inverted: 0 reads as on, any other value as off.
  if (m_pGetMIO && m_pGetMIO(OEM_LINE_POWERSTATE, &dwValue) == 0) {
    *phwPowerState = dwValue == 0 ? BOARD_HWPOWER_ON : BOARD_HWPOWER_OFF;
    return S_OK;
  }
  KWLOG_W(u"Could not find HW Power State via GPIO function. Rely on device insertion event");
  // The zero timeout polls the presence event without blocking. With no event handle the modem
  // counts as off, so this fallback still answers S_OK.
  const BOOL fPresent = m_hDevicePresence && WaitForSingleObject(m_hDevicePresence, 0) == WAIT_OBJECT_0;
  *phwPowerState = fPresent ? BOARD_HWPOWER_ON : BOARD_HWPOWER_OFF;
  return S_OK;
}

BOOL CCEHWIntf::GetAudioPath(DWORD* pdwDevice) {
  DWORD dwRxAudioMode = 0;
  if (!m_pGetAudioPath || m_pGetAudioPath(&dwRxAudioMode) != 0) return FALSE;
  if (!MapAudioMode(dwRxAudioMode, pdwDevice)) {
    KWLOG_C(u"GetAudioPath returns invalid dwRxAudioMode = %d", dwRxAudioMode);
    return FALSE;
  }
  return TRUE;
}

BOOL CCEHWIntf::EnableAudio(BOOL bEnable) {
  DWORD dwDevice = 0;
  // The device number is not used. GetAudioPath serves as a gate, so audio is switched only while
  // the OEM library reports a mode that MapAudioMode knows. TRUE means the call was made.
  if (m_pEnableAudio && GetAudioPath(&dwDevice)) {
    m_pEnableAudio(bEnable);
    return TRUE;
  }
  KWLOG_C(u"Fail to HWEnableAudio bEnable = %d, m_pEnableAudio = 0x%x", bEnable,
          (DWORD)(DWORD_PTR)m_pEnableAudio);
  return FALSE;
}

BOOL CCEHWIntf::SetVolumnLevel(DWORD dwTXAudioLevel, DWORD dwRXAudioLevel) {
  DWORD dwDevice = 0;
  if (m_pSetVolumnLevel && GetAudioPath(&dwDevice) && m_pSetVolumnLevel(dwTXAudioLevel, dwRXAudioLevel) == 0) {
    return TRUE;
  }
  KWLOG_C(u"Fail to HWSetVolumnLevel dwTXAudioLevel = %d, dwRXAudioLevel = %d, m_pSetVolumnLevel = 0x%x",
          dwTXAudioLevel, dwRXAudioLevel, (DWORD)(DWORD_PTR)m_pSetVolumnLevel);
  return FALSE;
}

BOOL CCEHWIntf::SetTetheredMode(BOOL bEnable, DWORD dwParam) {
  if (m_pSetTetheredMode && m_pSetTetheredMode(bEnable, dwParam) == 0) return TRUE;
  KWLOG_C(u"Fail to HWSetTetheredMode bEnable = %d, m_pSetTetheredMode = 0x%x", bEnable,
          (DWORD)(DWORD_PTR)m_pSetTetheredMode);
  return FALSE;
}

BOOL CCEHWIntf::InitiateHostBoot(DWORD dwBootType) {
  if (m_pInitiateHostBoot && m_pInitiateHostBoot(dwBootType) == 0) return TRUE;
  if (!m_pInitiateHostBoot) KWLOG_C(u"ERROR: m_pInitiateHostBoot is NULL");
  KWLOG_C(u"Fail to HWInitiateHostBoot dwBootType = %d", dwBootType);
  return FALSE;
}

// Yields nothing, critical or -1; HWSetDevicePowerState treats -1 like nothing.
int CCEHWIntf::CheckDevicePowerState(DWORD /*dwOldDx*/, DWORD dwNewDx, DWORD /*eqState*/) {
  // For D4 the line is dropped at once, whatever the internal state; the caller then follows with
  // a forced off.
  if (dwNewDx == 4) {
    SetHWDrvPower(BOARD_HWPOWER_OFF);
    return BOARD_DX_CRITICAL;
  }
  const DWORD dwInternal = InternalPowerState();
  DWORD dwHWPowerState = BOARD_HWPOWER_NONE;
  if (FAILED(GetHWDrvPower(&dwHWPowerState))) return -1;
  // The internal state says the modem is not off, yet the line says it is. Going to D3 this is
  // critical; going to D0 it is passed over here, because HWSetDevicePowerState makes its own line
  // check for a return to D0.
  if (dwInternal != INTL_POWER_OFF && dwHWPowerState == BOARD_HWPOWER_OFF && dwNewDx != 0) return BOARD_DX_CRITICAL;
  return BOARD_DX_NOTHING;
}
