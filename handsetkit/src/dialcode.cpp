// Dial codes, entry admission and the entry table.
#include "dialcode.h"

#include <initializer_list>

#include "pageindex.h"

// Searched in this order, the letters form first.
const DialCode g_rgDialCodes[8] = {
    {u"##MAPLE", u"##62753", kEntryMainMenu, FALSE},
    {u"##LANTERNS", u"##52683767", kEntryEngineering, FALSE},
    {u"##MUFFINS", u"##6833467", kEntryAuthKey, FALSE},
    {u"##GULP", u"##4857", kEntryDataMenu, FALSE},
    {u"##CIDER", u"##24337", kEntryPassThru, FALSE},
    {u"##TEAPOTS", u"##8327687", kEntryVocoder, FALSE},
    {u"##YAK", u"##925", kEntryRtn, FALSE},
    {u"##OTTER", u"##68837", kEntryRtn, TRUE},
};

namespace {

// On carrier index 1 every other eight-character code opens the activation page.
constexpr char16_t kNotActivationCode[] = u"##41596#";
// Matches the wcslen of the exempt code, whose terminator is not counted, so the two constants
// must change together.
constexpr size_t kActivationCodeChars = 8;

struct Admission {
  LONG nCarrier;
  DWORD dwEntries;  // bit n: entry n admitted
};
// Folds entry numbers into a mask at compile time: Entries({1, 3}) sets bits 1 and 3 and gives
// 0xA. Each number must lie in 0 to 31, or the shift is undefined.
constexpr DWORD Entries(std::initializer_list<LONG> entries) {
  DWORD bits = 0;
  for (LONG entry : entries) bits |= 1u << entry;
  return bits;
}
constexpr Admission kAdmissions[] = {
    {kCarrierPelorus, Entries({1, 3, 4, 5, 6, 7, 8})},
    {kCarrierBrindle, Entries({2, 3, 4, 6, 7})},
    {kCarrierGsm, Entries({1})},
};
constexpr DWORD kOtherCarriersAdmit = Entries({1, 3, 4, 5, 6, 7});

// GetEntryPage looks at nCarrier only when bAnyCarrier is false, so the 0 in the any-carrier rows
// does not restrict them to carrier index 0.
struct EntryRow {
  LONG nEntry;
  LONG nCarrier;  // kCarrierUnknown here: any carrier
  bool bAnyCarrier;
  EntryPage page;
};
constexpr EntryRow kEntryPages[] = {
    {kEntryAuthKey, 0, true, {kPageAuthKey, TRUE}},
    {kEntryRtn, 0, true, {kPageRtn, TRUE}},
    {kEntryPassThru, 0, true, {kPagePassThru, FALSE}},
    {kEntryVocoder, 0, true, {kPageVocoder, TRUE}},
    {kEntryActivation, kCarrierPelorus, false, {kPageActivation, TRUE}},
};

}  // namespace

LONG ParseDialCode(LPCWSTR pszCmdLine, LONG nCarrier, BOOL* pbClearMode) {
  *pbClearMode = FALSE;
  if (pszCmdLine == nullptr || pszCmdLine[0] == 0) return kEntryNone;
  const size_t length = wcslen(pszCmdLine);
  // Must come before the copy: at most 599 characters plus the terminator then fit szCode, and
  // nothing is cut short to match a code by accident.
  if (length >= kCmdLineChars) return kEntryNone;
  WCHAR szCode[kCmdLineChars];
  StringCchCopyW(szCode, kCmdLineChars, pszCmdLine);
  _wcsupr(szCode);

  // Tests length alone, before the table, so on this carrier an eight-character table row would
  // never be reached. The present rows have 5, 6, 7, 9 or 10 characters. The exempt code falls
  // through to the table, matches no row and selects nothing.
  if (nCarrier == kCarrierPelorus && length == kActivationCodeChars && wcscmp(szCode, kNotActivationCode) != 0)
    return kEntryActivation;

  for (const DialCode& row : g_rgDialCodes) {
    if (wcscmp(szCode, row.pszLetters) != 0 && wcscmp(szCode, row.pszDigits) != 0) continue;
    if (row.bClearMode) {
      // Refuses before the flag is set, so a refused code leaves *pbClearMode FALSE. On carrier
      // index 1, ##otter gives kEntryRtn with TRUE, while ##yak gives the same entry with FALSE.
      if (nCarrier != kCarrierPelorus) return kEntryNone;
      *pbClearMode = TRUE;
    }
    return row.nEntry;
  }
  return kEntryNone;
}

BOOL IsEntryAdmitted(LONG nCarrier, LONG nEntry) {
  // Keeps the shift below defined and turns away kEntryNone (-1) from ParseDialCode.
  if (nEntry < 0 || nEntry > 31) return FALSE;
  DWORD dwAdmitted = kOtherCarriersAdmit;
  for (const Admission& row : kAdmissions)
    if (row.nCarrier == nCarrier) dwAdmitted = row.dwEntries;
  return (dwAdmitted & (1u << nEntry)) != 0;
}

// *pPage is written only on a match. Entries without a row, such as kEntryMainMenu, and the
// activation entry on another carrier return FALSE and leave it untouched.
BOOL GetEntryPage(LONG nEntry, LONG nCarrier, EntryPage* pPage) {
  for (const EntryRow& row : kEntryPages) {
    if (row.nEntry != nEntry || (!row.bAnyCarrier && row.nCarrier != nCarrier)) continue;
    *pPage = row.page;
    return TRUE;
  }
  return FALSE;
}
