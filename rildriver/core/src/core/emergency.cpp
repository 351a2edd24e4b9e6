// The emergency-number list: loaded from the registry, handed to the modem's
// emergency enumeration when asked, and published as the security lists of
// numbers that may be called without a SIM.
#include <algorithm>
#include <cstring>
#include <vector>

#include <commonkit.h>

#include "radio.h"
#include "radiocaps.h"
#include "regquery.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

// Keeps one bounded array of emergency numbers, guarded with its count by m_csEmergencyList, and
// copies it to the security lists after each change. LoadEmergencyNumbers parses a comma-separated
// registry text, ReplaceEmergencyNumbers starts afresh from a caller's entries, and
// MergeEmergencyNumbers adds entries to those held. All three pass incoming numbers through
// IsDialNumber and finish with PublishEmergencyNumbers. Of the three, only the load talks to the
// modem, and only when ForceUpdate is set: ClearEnum first, then SetEnum for each accepted number.
#define EMERGENCY_KEY u"Software\\Halvard Inc\\RIL\\Emergency"

// One character of the array is kept back for the terminator, so an accepted number always ends
// inside its entry.
const DWORD kNumberChars = sizeof(EMERGENCY_NUM_INFO::wszNumber) / sizeof(WCHAR) - 1;
// The longest text handed to the modem's enumeration, terminator included.
const UINT kEnumTextChars = 260;

// Where the published list goes: the key, whether it may be created, and the
// text logged when it cannot be opened.
const struct {
  LPCWSTR pszKey;
  bool fCreate;
  LPCWSTR pszFailure;
} kSecurityLists[] = {
    {u"Security\\ECallWithoutSIM", false,
     u"Failed to create the registry HKEY_LOCAL_MACHINE\\Security\\ECallWithoutSIM, error: %d"},
    {u"Security\\ECallWithSIM", false,
     u"Failed to create the registry HKEY_LOCAL_MACHINE\\Security\\ECallWithSIM, error: %d"},
    {u"Security\\Phone\\NoLog", true,
     u"Failed to create the registry HKEY_LOCAL_MACHINE\\Security\\Phone\\NoLog, error: %d"},
};

// A number is made of dialling characters only and fits an entry.
bool IsDialNumber(const WCHAR* pszNumber, size_t cch) {
  if (cch == 0 || cch > kNumberChars) return false;
  for (size_t i = 0; i < cch; ++i) {
    const WCHAR ch = pszNumber[i];
    if (!((ch >= u'0' && ch <= u'9') || ch == u'*' || ch == u'#' || ch == u'+')) return false;
  }
  return true;
}

// "RilEmergencyNum", at most RADIO_EMERGENCY_TEXT_CHARS characters. A longer
// value keeps the numbers that end within that length; the number cut by it
// is dropped. FALSE when the value is absent or not a string.
bool ReadEmergencyText(std::vector<WCHAR>* pText) {
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, EMERGENCY_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
  DWORD dwType = 0;
  DWORD cb = 0;
  LONG lResult = RegQueryValueExW(hKey, u"RilEmergencyNum", NULL, &dwType, NULL, &cb);
  // One element more than the data needs, for a terminator the stored value may lack. A size of 10
  // bytes gives 6 elements; an odd 11 also gives 6, which still holds all the bytes. A failed size
  // query leaves one zero element.
  std::vector<WCHAR> raw(cb / sizeof(WCHAR) + 1, 0);
  if (lResult == ERROR_SUCCESS && dwType == REG_SZ) {
    // A value that grew since the size query gives ERROR_MORE_DATA, and the check below returns
    // before cb is used as an index.
    lResult = RegQueryValueExW(hKey, u"RilEmergencyNum", NULL, &dwType, reinterpret_cast<BYTE*>(raw.data()), &cb);
  }
  RegCloseKey(hKey);
  if (lResult != ERROR_SUCCESS || dwType != REG_SZ) return false;
  raw[cb / sizeof(WCHAR)] = 0;
  size_t cch = wcsnlen(raw.data(), raw.size());
  if (cch > RADIO_EMERGENCY_TEXT_CHARS) {
    KWLOG_W(u"RilEmergencyNum holds %d characters; only the numbers within %d are read", (int)cch,
            (int)RADIO_EMERGENCY_TEXT_CHARS);
    // A comma just past the limit means the last number ends exactly there and stays whole. With
    // "112,911,999", a limit of 7 would keep "112,911", while a limit of 6 would cut inside 911
    // and go back to "112,". Without a comma inside the limit nothing is left, and the text is
    // empty.
    const bool fCutsNumber = raw[RADIO_EMERGENCY_TEXT_CHARS] != u',';
    cch = RADIO_EMERGENCY_TEXT_CHARS;
    if (fCutsNumber) {
      while (cch > 0 && raw[cch - 1] != u',') --cch;
    }
  }
  pText->assign(raw.begin(), raw.begin() + cch);
  pText->push_back(0);
  return true;
}

// Appends the text and its terminator; false (nothing written) when it does not fit.
bool AppendString(WCHAR* pszList, DWORD cchList, DWORD* pcchUsed, WCHAR chPrefix, const WCHAR* pszNumber, size_t cch) {
  // Counts the optional prefix, the digits and the terminator: '*' with "112" needs 5 characters.
  // The test comes before the first write, so a refusal leaves both buffer and count as they were.
  const size_t cchNeeded = (chPrefix ? 1 : 0) + cch + 1;
  if (*pcchUsed + cchNeeded > cchList) return false;
  WCHAR* p = pszList + *pcchUsed;
  if (chPrefix) *p++ = chPrefix;
  std::memcpy(p, pszNumber, cch * sizeof(WCHAR));
  p[cch] = 0;
  *pcchUsed += static_cast<DWORD>(cchNeeded);
  return true;
}

}  // namespace

void CRadio::LoadEmergencyNumbers() {
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported()) return;
  // Held to the end of the method, where PublishEmergencyNumbers enters it again on the same
  // thread; the lock must therefore allow nested entry by its owner.
  CScopedLock lock(&m_csEmergencyList);
  m_cEmergencyNumbers = 0;
  DWORD dwForceUpdate = 0;
  if (!QueryRegistryDWORD(HKEY_CURRENT_USER, EMERGENCY_KEY, u"ForceUpdate", &dwForceUpdate)) dwForceUpdate = 0;
  // ForceUpdate works once: it is reset here whatever its value, so a later load leaves the
  // modem's enumeration alone until the flag is set again. The modem's clearing must come before
  // the loop, which adds the numbers one by one.
  SetRegistryDWORD(HKEY_CURRENT_USER, EMERGENCY_KEY, u"ForceUpdate", 0);
  if (dwForceUpdate && FAILED(ClearEnum())) KWLOG_W(u"ClearEnum failed!");

  std::vector<WCHAR> text;
  // A missing text is not an early exit: the count is already 0, and the empty list is published
  // over whatever the security keys held.
  if (!ReadEmergencyText(&text)) {
    KWLOG_W(u"RILEmergency number registry absent!");
  } else {
    const WCHAR* pszNext = text.data();
    while (*pszNext) {
      const WCHAR* pszComma = wcschr(pszNext, u',');
      // The length runs to the next comma or to the end of the text. "112,,911" gives lengths 3, 0
      // and 3, and the empty middle part is skipped.
      const size_t cch = pszComma ? static_cast<size_t>(pszComma - pszNext) : wcslen(pszNext);
      if (cch == 0) {
        // Two commas in a row: nothing between them.
      } else if (!IsDialNumber(pszNext, cch)) {
        KWLOG_W(u"Emergency number of %d characters refused: not a dialling number of at most %d", (int)cch,
                (int)kNumberChars);
      } else if (m_cEmergencyNumbers >= RADIO_MAX_EMERGENCY_NUMBERS) {
        KWLOG_W(u"Emergency list full (%d numbers); the rest is left out", (int)RADIO_MAX_EMERGENCY_NUMBERS);
        break;
      } else {
        EMERGENCY_NUM_INFO& entry = m_rgEmergencyNumbers[m_cEmergencyNumbers++];
        // The zero fill also supplies the terminator, since IsDialNumber has limited cch to one
        // less than the array.
        std::memset(&entry, 0, sizeof(entry));
        std::memcpy(entry.wszNumber, pszNext, cch * sizeof(WCHAR));
        KWLOG_T(u"Reading Emergency Number %s", entry.wszNumber);
        if (dwForceUpdate) {
          CNarrowText narrow(entry.wszNumber);
          if (FAILED(SetEnum(narrow.GetText()))) KWLOG_W(u"SetEnum failed!");
        }
      }
      if (!pszComma) break;
      pszNext = pszComma + 1;
    }
  }
  for (DWORD i = 0; i < m_cEmergencyNumbers; ++i) {
    KWLOG_T(u"0. Emergency list %d: %s", (int)i, m_rgEmergencyNumbers[i].wszNumber);
  }
  PublishEmergencyNumbers();
}

// Null entries or a count of 0 empty the list, and the empty list is published. Refused entries
// take no slot, so valid ones after them can still get in.
void CRadio::ReplaceEmergencyNumbers(const EMERGENCY_NUM_INFO* prgEntries, DWORD cEntries) {
  {
    CScopedLock lock(&m_csEmergencyList);
    m_cEmergencyNumbers = 0;
    for (DWORD i = 0; prgEntries && i < cEntries; ++i) {
      const EMERGENCY_NUM_INFO& entry = prgEntries[i];
      // The number must end inside its entry.
      const size_t cch = wcsnlen(entry.wszNumber, kNumberChars + 1);
      if (!IsDialNumber(entry.wszNumber, cch)) {
        KWLOG_W(u"Emergency entry %d refused: not a dialling number of at most %d", (int)i, (int)kNumberChars);
        continue;
      }
      if (m_cEmergencyNumbers >= RADIO_MAX_EMERGENCY_NUMBERS) {
        KWLOG_W(u"Emergency list full (%d numbers); the rest is left out", (int)RADIO_MAX_EMERGENCY_NUMBERS);
        break;
      }
      m_rgEmergencyNumbers[m_cEmergencyNumbers++] = entry;
    }
  }
  PublishEmergencyNumbers();
}

void CRadio::MergeEmergencyNumbers(const EMERGENCY_NUM_INFO* prgEntries, DWORD cEntries) {
  {
    CScopedLock lock(&m_csEmergencyList);
    // The held entries go in first. The stable sort keeps them ahead of new ones with the same
    // number, and std::unique keeps the first of each run. Held 911 and 112 merged with 112 and
    // 999 become 999, 911, 112, with the held 112 entry kept.
    std::vector<EMERGENCY_NUM_INFO> merged(m_rgEmergencyNumbers, m_rgEmergencyNumbers + m_cEmergencyNumbers);
    for (DWORD i = 0; prgEntries && i < cEntries; ++i) {
      const EMERGENCY_NUM_INFO& entry = prgEntries[i];
      if (!IsDialNumber(entry.wszNumber, wcsnlen(entry.wszNumber, kNumberChars + 1))) {
        KWLOG_W(u"Emergency entry %d refused: not a dialling number of at most %d", (int)i, (int)kNumberChars);
        continue;
      }
      merged.push_back(entry);
    }
    // Descending by number text; one entry per number (the one already held wins).
    std::stable_sort(merged.begin(), merged.end(), [](const EMERGENCY_NUM_INFO& a, const EMERGENCY_NUM_INFO& b) {
      return wcscmp(a.wszNumber, b.wszNumber) > 0;
    });
    // std::unique only compares neighbours, so it depends on the sort just done.
    merged.erase(std::unique(merged.begin(), merged.end(),
                             [](const EMERGENCY_NUM_INFO& a, const EMERGENCY_NUM_INFO& b) {
                               return wcscmp(a.wszNumber, b.wszNumber) == 0;
                             }),
                 merged.end());
    // The limit is applied before the copy back into the fixed array. As the order is descending,
    // the entries cut are those with the lowest number text.
    if (merged.size() > RADIO_MAX_EMERGENCY_NUMBERS) {
      KWLOG_W(u"Emergency list full (%d numbers); the rest is left out", (int)RADIO_MAX_EMERGENCY_NUMBERS);
      merged.resize(RADIO_MAX_EMERGENCY_NUMBERS);
    }
    m_cEmergencyNumbers = (DWORD)merged.size();
    std::copy(merged.begin(), merged.end(), m_rgEmergencyNumbers);
  }
  PublishEmergencyNumbers();
}

// Returns how many entries were copied, which is the smaller of cMax and the held count, and 0 for
// a null buffer. The lock makes the copy one consistent state of the list.
DWORD CRadio::GetEmergencyNumbers(EMERGENCY_NUM_INFO* prgEntries, DWORD cMax) {
  CScopedLock lock(&m_csEmergencyList);
  DWORD c = 0;
  for (; prgEntries && c < cMax && c < m_cEmergencyNumbers; ++c) prgEntries[c] = m_rgEmergencyNumbers[c];
  return c;
}

// Builds one REG_MULTI_SZ text under the lock, then writes the same bytes to each key from the
// local buffer. For "112" alone the text is "112", "*112", "#112", each with its terminator, plus
// the final one: 4 + 5 + 5 + 1 = 15 characters.
void CRadio::PublishEmergencyNumbers() {
  WCHAR szList[RADIO_EMERGENCY_MULTISZ_CHARS];
  DWORD cchUsed = 0;
  {
    CScopedLock lock(&m_csEmergencyList);
    // Room is kept for the final terminator.
    const DWORD cchRoom = RADIO_EMERGENCY_MULTISZ_CHARS - 1;
    for (DWORD i = 0; i < m_cEmergencyNumbers; ++i) {
      const WCHAR* pszNumber = m_rgEmergencyNumbers[i].wszNumber;
      const size_t cch = wcsnlen(pszNumber, kNumberChars);
      if (cch == 0) continue;
      // The number, "*" and "#" with it: all three or none.
      if (cchUsed + 3 * cch + 5 > cchRoom) {
        KWLOG_W(u"Emergency number %d left out of the security lists: no room", (int)i);
        continue;
      }
      AppendString(szList, cchRoom, &cchUsed, 0, pszNumber, cch);
      AppendString(szList, cchRoom, &cchUsed, u'*', pszNumber, cch);
      AppendString(szList, cchRoom, &cchUsed, u'#', pszNumber, cch);
    }
  }
  // The list's own terminator uses the character kept out of cchRoom. With no numbers it is the
  // whole text, so an empty list overwrites the old one.
  szList[cchUsed++] = 0;
  const DWORD cbList = cchUsed * sizeof(WCHAR);
  for (const auto& target : kSecurityLists) {
    HKEY hKey = NULL;
    const LONG lResult =
        target.fCreate
            ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, target.pszKey, 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL)
            : RegOpenKeyExW(HKEY_LOCAL_MACHINE, target.pszKey, 0, KEY_WRITE, &hKey);
    // A key that cannot be opened or created costs only its own list; the loop goes on to the
    // others.
    if (lResult != ERROR_SUCCESS) {
      KWLOG_W(target.pszFailure, (int)lResult);
      continue;
    }
    RegSetValueExW(hKey, u"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(szList), cbList);
    RegCloseKey(hKey);
  }
}

// ---------------------------------------------------------------------------
// The modem's emergency enumeration
// ---------------------------------------------------------------------------

HRESULT CRadio::CallSetEnum(CHAR* pszText) {
  // A function the modem interface does not provide and a nonzero return code both become E_FAIL,
  // which LoadEmergencyNumbers only logs.
  auto pfn = BridgeFn<PFN_VEKATSETENUM>(m_ModemApi.mpFnVekATSetEnum);
  if (!pfn) {
    KWLOG_W(u"mpFnVekATSetEnum undefined");
    return E_FAIL;
  }
  const DWORD rc = pfn(pszText);
  if (rc != 0) {
    KWLOG_W(u"mpFnVekATSetEnum failed, rcode = %d", rc);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRadio::ClearEnum() {
  // A local array, since CallSetEnum takes a CHAR* that a string literal cannot be passed to.
  CHAR szText[] = "0";
  return CallSetEnum(szText);
}

HRESULT CRadio::SetEnum(const char* pszNumber) {
  if (!pszNumber || pszNumber[0] == 0) return E_INVALIDARG;
  // Only dialling characters go into the command: nothing can end or extend it.
  for (const char* p = pszNumber; *p; ++p) {
    if (!((*p >= '0' && *p <= '9') || *p == '*' || *p == '#' || *p == '+')) {
      KWLOG_W(u"SetEnum: the number holds a character that is not a dialling character");
      return E_INVALIDARG;
    }
  }
  CHAR szText[kEnumTextChars];
  // The number goes between quotes after "1,", so 112 is sent as 1,"112". A result of 0 from the
  // formatting is taken as failure, and nothing is sent.
  if (SafeStrFormat(szText, kEnumTextChars, "1,\"%s\"", pszNumber) == 0) return E_INVALIDARG;
  return CallSetEnum(szText);
}
