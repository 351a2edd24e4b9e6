// The device-specific version report (action 45): the versions of the driver,
// the modem's firmware, boot, hardware, PRL and PRI, the module's identity,
// and the versions of the modem library, the USB driver and the board
// library, in one 3080-byte record of wide texts and a few numbers.
#include <map>
#include <mutex>
#include <string>

#include <commonkit.h>
#include <vekbridge.h>

#include "byteorder.h"
#include "pinlock/pinlock.h"
#include "radio.h"
#include "response.h"
#include "util.h"
#include "rildefs.h"

namespace {

const DWORD kVersionReportSize = 3080;

// The text fields: offset and capacity in characters with the terminator.
enum VERSIONTEXT {
  kTextDriver,
  kTextFirmware,
  kTextBoot,
  kTextHardware,
  kTextIdentity,  // ESN (CDMA) or MCC, MNC and MSIN (GSM)
  kTextSdk,
  kTextUsbDriver,
  kTextPri,
  kTextBoardLib,
  kTextImei,
  kTextMeid,
  kTextCount
};
struct TEXTFIELD {
  DWORD dwOffset;
  DWORD cch;
};
constexpr TEXTFIELD kTextFields[kTextCount] = {
    {0, 128},    {256, 128},  {512, 128},  {772, 128},  {1032, 128}, {1288, 128},
    {1544, 128}, {1800, 128}, {2056, 256}, {2568, 128}, {2824, 128},
};
// The numbers, between the texts.
const DWORD kPrlVersionAt = 770;  // 16-bit
const DWORD kEriLoadedAt = 1028;  // 8-bit
const DWORD kEriVersionAt = 1030;  // 16-bit

// The texts follow each other in the record and leave the numbers alone.
constexpr bool TextFieldsFit() {
  DWORD dwEnd = 0;
  for (const TEXTFIELD& f : kTextFields) {
    if (f.dwOffset < dwEnd) return false;
    dwEnd = f.dwOffset + 2 * f.cch;
    if (f.dwOffset <= kPrlVersionAt && kPrlVersionAt < dwEnd) return false;
    if (f.dwOffset <= kEriVersionAt && kEriLoadedAt < dwEnd) return false;
  }
  return dwEnd == kVersionReportSize;
}
static_assert(TextFieldsFit(), "the version report's texts fill it around its numbers");

// The longest text a bridge call is asked for, in characters.
const DWORD kBridgeTextChars = 128;
const DWORD kTimeoutMs = 8000;

// The modules asked for the modem library's version, then for the USB
// driver's (the later names are earlier packagings of the same layers).
const LPCWSTR kSdkModules[] = {u"OrloApi.dll", u"modembridge.dll", u"orlosdk.dll", u"vekapi.dll"};
const LPCWSTR kUsbDriverModules[] = {u"usbmodem.dll", u"usbmodemser.dll", u"usbmodemnet.dll"};
const WCHAR kUnavailable[] = u"UNAVAILABLE";

// The driver module's registry entry and the name used when it has none.
const WCHAR kDriverKey[] = u"Drivers\\Builtin\\RIL";
const WCHAR kDriverValue[] = u"Dll";
const WCHAR kDriverDefault[] = u"cdmaradio.dll";

// The bridge's MEID/ESN record (28 bytes; the caller sets the size).
struct MEIDESNRECORD {
  DWORD dwSize;
  WORD wMeidEnabled;
  WORD wMeidProvisioned;
  DWORD dwMeidHigh;  // the upper 24 bits
  DWORD dwMeidLow;
  DWORD dwPseudoEsn;
  WORD wSpare;
  DWORD dwSpare;
};
static_assert(sizeof(MEIDESNRECORD) == 28, "the MEID/ESN record is 28 bytes");
static_assert(offsetof(MEIDESNRECORD, dwMeidHigh) == 8 && offsetof(MEIDESNRECORD, dwPseudoEsn) == 16,
              "MEID parts at 8 and 12, pseudo-ESN at 16");

// The bridge's IMEI record (76 bytes).
struct IMEIRECORD {
  DWORD dwSize;
  WCHAR szImei[36];
};
static_assert(sizeof(IMEIRECORD) == 76, "the IMEI record is 76 bytes");

typedef DWORD (*PFN_VEKGETPRLVERSION)(WORD* pwVersion, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETMEIDESN)(MEIDESNRECORD* pRecord, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETESNORLO)(DWORD* pdwEsn, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETGSMIMSI)(WCHAR* pszMsin, DWORD cchMsin, DWORD* pdwMcc, DWORD* pdwMnc, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETIMEI)(IMEIRECORD* pRecord, DWORD dwTimeout);

// The record under construction: every write stays inside its field.
class CVersionReport {
 public:
  CVersionReport() : m_rgb() {}

  // At most the field's capacity less one characters, then the terminator.
  void PutText(VERSIONTEXT eField, LPCWSTR pszText) {
    const TEXTFIELD& field = kTextFields[eField];
    BYTE* pb = m_rgb + field.dwOffset;
    DWORD i = 0;
    for (; pszText && pszText[i] && i + 1 < field.cch; ++i) WriteLE16(pb + 2 * i, pszText[i]);
    WriteLE16(pb + 2 * i, 0);
  }
  void PutWord(DWORD dwOffset, WORD wValue) { WriteLE16(m_rgb + dwOffset, wValue); }
  void PutByte(DWORD dwOffset, BYTE bValue) { m_rgb[dwOffset] = bValue; }
  const BYTE* Bytes() const { return m_rgb; }

 private:
  BYTE m_rgb[kVersionReportSize];
};

// A version text of the bridge (firmware, boot, hardware, PRI) into a field.
template <typename TFn>
void PutBridgeText(CVersionReport* pReport, VERSIONTEXT eField, FARPROC pfnBound, LPCWSTR pszName) {
  auto pfn = BridgeFn<TFn>(pfnBound);
  if (!pfn) {
    KWLOG_W(u"mpFn%s is NULL", pszName);
    return;
  }
  // One more character than asked for, so the text is terminated whatever
  // the bridge writes.
  WCHAR szText[kBridgeTextChars + 1] = {};
  const DWORD rc = pfn(szText, kBridgeTextChars);
  if (rc != 0) {
    KWLOG_W(u"%s failed, rc = %d", pszName, rc);
    return;
  }
  szText[kBridgeTextChars] = 0;
  pReport->PutText(eField, szText);
}

// The product version of a module ("" when it has none), read from its file
// once per module name: the loader reads the whole file to find the version
// resource, and the modules do not change while the handset runs.
std::u16string ModuleVersion(LPCWSTR pszModule) {
  // Kept by value: the driver is a module that is unloaded and loaded again,
  // and its unload must free the cache with it.
  static std::mutex s_lock;  // a leaf: the file is read outside it
  static std::map<std::u16string, std::u16string> s_versions;
  const std::u16string module(pszModule);
  {
    std::lock_guard<std::mutex> guard(s_lock);
    auto it = s_versions.find(module);
    if (it != s_versions.end()) return it->second;
  }
  CVerInfo info(pszModule);
  const LPCWSTR pszVersion = info.GetProductVersionStr();
  const std::u16string version(pszVersion ? pszVersion : u"");
  std::lock_guard<std::mutex> guard(s_lock);
  s_versions.emplace(module, version);
  return version;
}

// The product version of the first module of the list that has one.
void PutFirstModuleVersion(CVersionReport* pReport, VERSIONTEXT eField, const LPCWSTR* rgpszModules, size_t cModules,
                           LPCWSTR pszUnavailableLog) {
  for (size_t i = 0; i < cModules; ++i) {
    const std::u16string version = ModuleVersion(rgpszModules[i]);
    if (!version.empty()) {
      pReport->PutText(eField, version.c_str());
      return;
    }
  }
  KWLOG_W(u"%s", pszUnavailableLog);
  pReport->PutText(eField, kUnavailable);
}

// The driver's module name from its registry entry, read without creating
// the key. Only a bare module name is taken.
void ReadDriverModuleName(WCHAR* pszName, DWORD cchName) {
  SafeWcsCopy(pszName, kDriverDefault, cchName);
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return;
  WCHAR szValue[MAX_PATH] = {};
  DWORD dwType = 0;
  DWORD cbValue = sizeof(szValue) - sizeof(WCHAR);
  const LONG lResult = RegQueryValueExW(hKey, kDriverValue, NULL, &dwType, reinterpret_cast<BYTE*>(szValue), &cbValue);
  RegCloseKey(hKey);
  if (lResult != ERROR_SUCCESS || dwType != REG_SZ || !szValue[0]) return;
  for (const WCHAR* p = szValue; *p; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == u':') {
      KWLOG_W(u"The driver module %s is not a bare module name", szValue);
      return;
    }
  }
  SafeWcsCopy(pszName, szValue, cchName);
}

}  // namespace

HRESULT CRadio::DsGetVersionInfo(const BYTE* /*pPayload*/, DWORD /*cbPayload*/, CResponse* pRsp) {
  KWLOG_T(u"DS_GET_VERSION_INFO_CID");
  CVersionReport report;

  WCHAR szDriver[MAX_PATH];
  ReadDriverModuleName(szDriver, MAX_PATH);
  report.PutText(kTextDriver, ModuleVersion(szDriver).c_str());

  PutBridgeText<decltype(&VekGetFirmwareVersion)>(&report, kTextFirmware, m_ModemApi.mpFnVekGetFirmwareVersion,
                                                  u"VekGetFirmwareVersion");
  PutBridgeText<decltype(&VekGetHardwareVersion)>(&report, kTextHardware, m_ModemApi.mpFnVekGetHardwareVersion,
                                                  u"VekGetHardwareVersion");
  PutBridgeText<decltype(&VekGetBootVersion)>(&report, kTextBoot, m_ModemApi.mpFnVekGetBootVersion,
                                              u"VekGetBootVersion");
  if (auto pfn = BridgeFn<PFN_VEKGETPRLVERSION>(m_ModemApi.mpFnVekGetPRLVersion)) {
    WORD wPrl = 0;
    const DWORD rc = pfn(&wPrl, kTimeoutMs);
    if (rc == 0) {
      report.PutWord(kPrlVersionAt, wPrl);
    } else {
      KWLOG_W(u"VekGetPRLVersion failed, rc = %d", rc);
    }
  } else {
    KWLOG_W(u"mpFnVekGetPRLVersion is NULL");
  }

  // ERI loaded flag and version: 0 until the driver has read an ERI file.
  report.PutByte(kEriLoadedAt, IsEriLoaded());
  report.PutWord(kEriVersionAt, GetEriVersion());

  WCHAR szText[kBridgeTextChars] = {};
  const DWORD dwTech = GetWirelessTech();
  if (dwTech == RADIOTECH_CDMA) {
    if (auto pfn = BridgeFn<PFN_VEKGETMEIDESN>(m_ModemApi.mpFnVekGetMEIDESN)) {
      MEIDESNRECORD meid = {};
      meid.dwSize = sizeof(meid);
      const DWORD rc = pfn(&meid, kTimeoutMs);
      if (rc != 0) {
        KWLOG_W(u"VekGetMEIDESN failed, rc = %d", rc);
      } else if (meid.wMeidEnabled && meid.wMeidProvisioned) {
        SafeWcsFormat(szText, kBridgeTextChars, u"%06X%08X", meid.dwMeidHigh & 0xFFFFFFu, meid.dwMeidLow);
        report.PutText(kTextMeid, szText);
      } else if (meid.wMeidEnabled) {
        KWLOG_T(u"MEID is enabled but NOT provisioned....so use Pseudo ESN");
        SafeWcsFormat(szText, kBridgeTextChars, u"%08X", meid.dwPseudoEsn);
        report.PutText(kTextMeid, szText);
      } else {
        KWLOG_T(u"MEID is NOT enabled, TRUE ESN may be enabled/used");
      }
    } else {
      KWLOG_W(u"mpFnVekGetMEIDESN is NULL");
    }
    if (auto pfn = BridgeFn<PFN_VEKGETESNORLO>(m_ModemApi.mpFnVekGetESNOrlo)) {
      DWORD dwEsn = 0;
      const DWORD rc = pfn(&dwEsn, kTimeoutMs);
      if (rc == 0) {
        SafeWcsFormat(szText, kBridgeTextChars, u"%08X", dwEsn);
        report.PutText(kTextIdentity, szText);
      } else {
        KWLOG_W(u"VekGetESNOrlo failed rc = %d", rc);
      }
    } else {
      KWLOG_W(u"mpFnVekGetESNOrlo is NULL");
    }
  } else if (dwTech == RADIOTECH_GSM) {
    if (auto pfn = BridgeFn<PFN_VEKGETGSMIMSI>(m_ModemApi.mpFnVekGetGsmIMSI)) {
      WCHAR szMsin[51] = {};
      DWORD dwMcc = 0;
      DWORD dwMnc = 0;
      const DWORD rc = pfn(szMsin, 50, &dwMcc, &dwMnc, kTimeoutMs);
      szMsin[50] = 0;
      if (rc == 0) {
        // MCC and MNC as the digits they are, leading zeros kept.
        char szNarrowMsin[51] = {};
        for (size_t i = 0; i < 50 && szMsin[i]; ++i) szNarrowMsin[i] = szMsin[i] < 0x80 ? (char)szMsin[i] : '?';
        char szImsi[kBridgeTextChars] = {};
        if (FormatImsi(dwMcc, dwMnc, szNarrowMsin, szImsi, sizeof(szImsi)) != 0) {
          CAnsiToWide wide(szImsi, 0);
          report.PutText(kTextIdentity, wide.GetText());
        } else {
          KWLOG_W(u"VekGetGsmIMSI: MCC %d, MNC %d and the MSIN make no IMSI", dwMcc, dwMnc);
        }
      } else {
        KWLOG_W(u"VekGetGsmIMSI failed, rc = %d", rc);
      }
    } else {
      KWLOG_W(u"mpFnVekGetGsmIMSI is NULL");
    }
    if (auto pfn = BridgeFn<PFN_VEKGETIMEI>(m_ModemApi.mpFnVekGetImei)) {
      IMEIRECORD imei = {};
      imei.dwSize = sizeof(imei);
      const DWORD rc = pfn(&imei, kTimeoutMs);
      imei.szImei[35] = 0;
      if (rc == 0) {
        report.PutText(kTextImei, imei.szImei);
      } else {
        KWLOG_W(u"mpFnVekGetImei failed, error = %d ", rc);
      }
    } else {
      KWLOG_W(u"mpFnVekGetImei is NULL");
    }
  }

  PutFirstModuleVersion(&report, kTextSdk, kSdkModules, sizeof(kSdkModules) / sizeof(kSdkModules[0]),
                        u"SDK version unvailable!");
  PutFirstModuleVersion(&report, kTextUsbDriver, kUsbDriverModules,
                        sizeof(kUsbDriverModules) / sizeof(kUsbDriverModules[0]), u"USB driver version unvailable!");

  {
    auto pfn = BridgeFn<decltype(&VekGetPriVersion)>(m_ModemApi.mpFnVekGetPriVersion);
    WCHAR szPri[kBridgeTextChars + 1] = {};
    const DWORD rc = pfn ? pfn(szPri, kBridgeTextChars) : 1;
    szPri[kBridgeTextChars] = 0;
    if (rc == 0) {
      report.PutText(kTextPri, szPri);
    } else {
      KWLOG_W(u"Read PRI version() FAILED=%d", rc);
    }
  }

  if (m_pGetHWOEMIDStrA) {
    char szOem[256] = {};
    const DWORD rc = m_pGetHWOEMIDStrA(szOem);
    szOem[sizeof(szOem) - 1] = 0;
    if (rc == 0) {
      CAnsiToWide wide(szOem, 0);
      report.PutText(kTextBoardLib, wide.GetText());
    } else {
      KWLOG_W(u"Failed to read OEM Hardware Aux Version, error = %d", rc);
    }
  }

  if (!pRsp->SetBlob(report.Bytes(), kVersionReportSize)) return E_FAIL;
  return S_OK;
}
