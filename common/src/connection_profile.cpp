// SetConnectionProfile: rebuilds the connection manager's entries for the
// current carrier through the shell's provisioning call.
//
// The documents carry the data-service credential: they are never logged.
#include <string>

#include "carrier_table.h"
#include "kw_log.h"
#include "kw_registry.h"

namespace {

// Builds small provisioning XML documents as strings and hands them one at a time to
// DMProcessConfigXML, which is looked up in aygshell.dll at run time. SetConnectionProfile drives
// it: it gets the carrier index, walks the existing destinations until HandleDestination has tried
// to remove one that belongs to another carrier, adds the entries of the current carrier and
// finishes with the proxy entry. The document builders keep no state, and Apply is the one place
// that makes the call. The library has to stay loaded until the last Apply returns.
typedef HRESULT (*PFN_DMProcessConfigXML)(LPCWSTR pszXmlIn, DWORD dwFlags, LPWSTR* ppszXmlOut);
constexpr DWORD kProcessFlag = 0x1;  // CFGFLAG_PROCESS

// Ties the documents together: the network and its PPP or GPRS entry name it as DestId, and the
// proxy names it as SrcId.
constexpr WCHAR kCarrierNetwork[] = u"{ADB0B001-10B5-3F39-27C6-9742E785FCD5}";
constexpr WCHAR kInternetNetwork[] = u"{436EF144-B4FB-4863-A041-8F905A62C572}";

// Where the settings of the data service live (HKEY_CURRENT_USER, below the maker root).
constexpr WCHAR kDataServiceKey[] = u"ConnMgr";
constexpr WCHAR kCredentialValue[] = u"DataCredential";
constexpr WCHAR kDefaultCredential[] = u"lumo";
constexpr WCHAR kApnValue[] = u"GSMAccessPointName";
constexpr WCHAR kDefaultApn[] = u"isp.gsm-data.net";

std::u16string ReadSetting(LPCWSTR pszValue, LPCWSTR pszDefault) {
  WCHAR szText[MAX_PATH];
  DWORD cch = MAX_PATH;
  // An empty value counts as missing, so storing an empty text brings the default back.
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, kDataServiceKey, pszValue, szText, &cch) != ERROR_SUCCESS ||
      szText[0] == u'\0')
    return pszDefault;
  return szText;
}

// Text placed inside an attribute value.
std::u16string Escape(const std::u16string& text) {
  // Builds a new string in one pass, so the ampersands it inserts are not escaped again: a&b
  // becomes a&amp;b.
  std::u16string out;
  for (char16_t ch : text) {
    switch (ch) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&apos;"; break;
      default: out += ch; break;
    }
  }
  return out;
}

// The value is escaped but the name is not, so names must be plain literals without XML special
// characters.
std::u16string Parm(const char16_t* pszName, const std::u16string& value) {
  return u"<parm name=\"" + std::u16string(pszName) + u"\" value=\"" + Escape(value) + u"\"/>";
}

// Each Open needs a matching kClose from the caller; nothing here checks the balance.
std::u16string Open(const std::u16string& type) { return u"<characteristic type=\"" + Escape(type) + u"\">"; }
constexpr char16_t kClose[] = u"</characteristic>";
constexpr char16_t kDocOpen[] = u"<wap-provisioningdoc>";
constexpr char16_t kDocClose[] = u"</wap-provisioningdoc>";

std::u16string NetworkPart(const std::u16string& name) {
  return Open(u"CM_Networks") + Open(name) + Parm(u"DestId", kCarrierNetwork) + kClose + kClose;
}

std::u16string AddCarrierDocument(const std::u16string& name, const std::u16string& credential) {
  // The credential serves as both user name and password. The two kClose at the end close the
  // entry and its list; NetworkPart has already closed its own pair.
  return kDocOpen + NetworkPart(name) + Open(u"CM_PPPEntries") + Open(name) + Parm(u"DestId", kCarrierNetwork) +
         Parm(u"Phone", u"#777") + Parm(u"UserName", credential) + Parm(u"Password", credential) +
         Parm(u"Domain", u"") + Parm(u"AlwaysOn", u"1") + kClose + kClose + kDocClose;
}

std::u16string AddGsmDocument(const std::u16string& credential, const std::u16string& apn) {
  const std::u16string name = KW_GSM_DESTINATION;
  // Three kClose end this one, because DevSpecificCellular is nested inside the entry. The access
  // point belongs to that inner part, while the credential sits on the entry itself.
  return kDocOpen + NetworkPart(name) + Open(u"CM_GPRSEntries") + Open(name) + Parm(u"DestId", kCarrierNetwork) +
         Parm(u"UserName", credential) + Parm(u"Password", credential) + Parm(u"Domain", u"") +
         Parm(u"AlwaysOn", u"1") + Open(u"DevSpecificCellular") + Parm(u"GPRSInfoValid", u"1") +
         Parm(u"GPRSInfoAccessPointName", apn) + Parm(u"BearerInfoValid", u"1") +
         Parm(u"GPRSInfoProtocolType", u"2") + Parm(u"GPRSInfoL2ProtocolType", u"2") +
         Parm(u"GPRSInfoAddress", u"") + Parm(u"GPRSInfoDataCompression", u"1") +
         Parm(u"GPRSInfoHeaderCompression", u"1") + Parm(u"GPRSInfoParameters", u"") + kClose + kClose + kClose +
         kDocClose;
}

std::u16string ProxyDocument() {
  return kDocOpen + Open(u"CM_ProxyEntries") + Open(std::u16string(u"HTTP-") + kCarrierNetwork) +
         Parm(u"SrcId", kCarrierNetwork) + Parm(u"DestId", kInternetNetwork) + Parm(u"Type", u"0") + kClose +
         kClose + kDocClose;
}

std::u16string RemoveDocument(const char16_t* pszList, const std::u16string& name) {
  return kDocOpen + Open(pszList) + u"<nocharacteristic type=\"" + Escape(name) + u"\"/>" + kClose + kDocClose;
}

HRESULT Apply(PFN_DMProcessConfigXML pfnConfig, const std::u16string& document) {
  LPWSTR pszResult = nullptr;
  const HRESULT hr = pfnConfig(document.c_str(), kProcessFlag, &pszResult);
  // The call hands the result text over to its caller, so it is freed here whether hr is a success
  // or not; if it stayed null, delete[] does nothing.
  delete[] pszResult;  // the result document is not used
  return hr;
}

struct RemovableEntry {
  const WCHAR* pszName;
  const WCHAR* pszEntries;  // the entries list it is in
  DWORD dwIndex;            // the carrier that keeps it
  const WCHAR* pszTag;      // in the failure line
};
// Just three of the five carriers have a row. A destination with any other name is logged by
// HandleDestination and left in place.
constexpr RemovableEntry kEntries[] = {
    {KW_CARRIER1_DESTINATION, u"CM_PPPEntries", CARRIER_INDEX_PLR, u"PLR"},
    {KW_CARRIER2_DESTINATION, u"CM_PPPEntries", CARRIER_INDEX_BDL, u"BDL"},
    {KW_GSM_DESTINATION, u"CM_GPRSEntries", CARRIER_INDEX_GSM, u"GSM"},
};

// Removes the entry of another carrier; returns false when the walk goes on.
bool HandleDestination(PFN_DMProcessConfigXML pfnConfig, const WCHAR* pszName, DWORD dwIndex) {
  const RemovableEntry* pEntry = nullptr;
  for (const RemovableEntry& entry : kEntries)
    if (wcscmp(pszName, entry.pszName) == 0) pEntry = &entry;
  if (pEntry == nullptr) {
    KW_LOG_HERE();
    LogC(u"Don't know to handle szBuffer = %s, dwCarrierIndex = %d", pszName, static_cast<int>(dwIndex));
    return false;
  }
  // These lines describe the owner of the entry found, not the current carrier, which is the
  // dwCarrierIndex printed at the end.
  if (pEntry->dwIndex == CARRIER_INDEX_BDL) {
    KW_LOG_HERE();
    LogC(u"CARRIER INDEX WAS BRINDLE, szBuffer = %s, dwCarrierIndex = %d", pszName, static_cast<int>(dwIndex));
  } else if (pEntry->dwIndex == CARRIER_INDEX_GSM) {
    KW_LOG_HERE();
    LogC(u"CARRIER INDEX WAS GSM, szBuffer = %s, dwCarrierIndex = %d", pszName, static_cast<int>(dwIndex));
  }
  // The current carrier's own entry stays, and the walk goes on to look for another carrier's.
  if (pEntry->dwIndex == dwIndex) return false;

  KW_LOG_HERE();
  if (pEntry->dwIndex == CARRIER_INDEX_GSM)
    LogC(u"REMOVING GSM CONNECTION ENTRY");
  else
    LogC(u"REMOVING %s CONNECTION ENTRY, dwCarrierIndex = %d", pszName, static_cast<int>(dwIndex));
  // The name has to leave two lists, its own entries list and CM_Networks. With PLR current, the
  // GSM destination goes from CM_GPRSEntries first and then from CM_Networks; the second call runs
  // even if the first failed.
  const HRESULT hr1 = Apply(pfnConfig, RemoveDocument(pEntry->pszEntries, pEntry->pszName));
  const HRESULT hr2 = Apply(pfnConfig, RemoveDocument(u"CM_Networks", pEntry->pszName));
  if (FAILED(hr1) || FAILED(hr2)) {
    KW_LOG_HERE();
    LogC(u"Remove DMProcessConfigXML for %s returns, hr1 = 0x%x, hr2 = 0x%x", pEntry->pszTag, hr1, hr2);
  }
  // Also true when a removal failed, so a failure ends the walk too and no second entry is tried.
  return true;
}

void AddFailed(const WCHAR* pszTag, HRESULT hr) {
  KW_LOG_HERE();
  LogC(u"Add DMProcessConfigXML for %s returns, hr1 = 0x%x", pszTag, hr);
}

}  // namespace

// Returns 1 when the library or its function is not available, before anything has been changed,
// -1 when the proxy document fails, and 0 otherwise.
LONG SetConnectionProfile() {
  HMODULE hShell = LoadLibraryW(u"aygshell.dll");
  if (hShell == nullptr) return 1;
  auto pfnConfig = reinterpret_cast<PFN_DMProcessConfigXML>(GetProcAddressW(hShell, u"DMProcessConfigXML"));
  if (pfnConfig == nullptr) {
    FreeLibrary(hShell);
    return 1;
  }

  const DWORD dwIndex = GetCarrierIndex();

  // Remove at most one other carrier's entry.
  HKEY hDestinations = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\ConnMgr\\Destinations", 0, KEY_ALL_ACCESS, &hDestinations) ==
      ERROR_SUCCESS) {
    for (DWORD i = 0;; ++i) {
      WCHAR szName[MAX_PATH];
      // Set again on each pass, because RegEnumKeyExW replaces it with the length of the name it
      // returned.
      DWORD cch = MAX_PATH;
      const LONG lResult = RegEnumKeyExW(hDestinations, i, szName, &cch, nullptr, nullptr, nullptr, nullptr);
      if (lResult == ERROR_NO_MORE_ITEMS) break;
      if (lResult != ERROR_SUCCESS) continue;  // a name too long for the buffer is none of ours
      if (HandleDestination(pfnConfig, szName, dwIndex)) break;
    }
    RegCloseKey(hDestinations);
  }

  // Add the current carrier's entries.
  const std::u16string credential = ReadSetting(kCredentialValue, kDefaultCredential);
  HRESULT hr = S_OK;
  // An index other than these three adds no carrier entry and goes straight to the proxy document.
  if (dwIndex == CARRIER_INDEX_PLR) {
    KW_LOG_HERE();
    LogC(u"CARRIER INDEX IS PELORUS");
    hr = Apply(pfnConfig, AddCarrierDocument(KW_CARRIER1_DESTINATION, credential));
    if (FAILED(hr)) AddFailed(u"PLR", hr);
  } else if (dwIndex == CARRIER_INDEX_BDL) {
    KW_LOG_HERE();
    LogC(u"CARRIER INDEX IS BRINDLE");
    hr = Apply(pfnConfig, AddCarrierDocument(KW_CARRIER2_DESTINATION, credential));
    if (FAILED(hr)) AddFailed(u"BDL", hr);
    // Written for this carrier alone and even if the add failed; the other branches leave
    // RetryCount as it is.
    SetRegValue(HKEY_LOCAL_MACHINE, u"Comm\\ConnMgr\\Planner\\Settings\\", u"RetryCount", static_cast<DWORD>(0));
  } else if (dwIndex == CARRIER_INDEX_GSM) {
    KW_LOG_HERE();
    LogC(u"CARRIER INDEX IS GSM");
    hr = Apply(pfnConfig, AddGsmDocument(credential, ReadSetting(kApnValue, kDefaultApn)));
    if (FAILED(hr)) AddFailed(u"GSM", hr);
  }

  // Replaces the hr of the carrier step, so a failed carrier add shows in the log but not in the
  // return value.
  hr = Apply(pfnConfig, ProxyDocument());
  if (FAILED(hr)) AddFailed(u"VEK Proxy", hr);
  FreeLibrary(hShell);
  return FAILED(hr) ? -1 : 0;
}
