// The Mobile-IP profile record (see mipprofile.h).
#include "mipprofile.h"

#include <cstring>
#include <string>

// Builds the Mobile-IP record a save sends, and tells afterwards which of its fields the module
// took. BuildMipProfile starts from the page's texts and the record shown, and gives up when a
// typed SPI does not parse. The three MipFields functions then run one table of field comparisons
// over the sent, earlier and held records, and differ only in the condition they pick by. The
// remaining functions turn modem answers and SPIs into text or numbers. Nothing here keeps state
// between calls.
const WCHAR kHiddenSecret[kMipSecretChars + 1] = u"****************";

namespace {

// Null counts as empty, and the scan stops at cchMax, so a text without a terminator is not read
// past that bound.
size_t TextLength(LPCWSTR pszText, size_t cchMax) {
  size_t n = 0;
  while (pszText != nullptr && n < cchMax && pszText[n] != 0) ++n;
  return n;
}

// pszOut needs room for cchMax + 1 characters, because the terminator goes after a text of full
// length.
void CopyCut(WCHAR* pszOut, LPCWSTR pszIn, size_t cchMax) {
  const size_t n = TextLength(pszIn, cchMax);
  if (n != 0) std::memcpy(pszOut, pszIn, n * sizeof(WCHAR));
  pszOut[n] = 0;
}

// Both texts must be terminated. A shorter one differs at its terminator, which ends the loop
// before either is read past its end.
bool SameText(LPCWSTR a, LPCWSTR b) {
  for (; *a != 0 || *b != 0; ++a, ++b) {
    if (*a != *b) return false;
  }
  return true;
}

bool IsYes(LPCWSTR pszText) {
  if (pszText == nullptr) return false;
  const WCHAR yes[] = u"yes";
  // A short text fails at its own terminator, so pszText[3] is read only after three letters have
  // matched.
  for (size_t i = 0; i < 3; ++i) {
    WCHAR c = pszText[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c - u'A' + u'a');
    if (c != yes[i]) return false;
  }
  return pszText[3] == 0;
}

// A null text is treated like the untouched mask. Otherwise the length is taken from the field
// after the cut, so 20 typed characters give 16 and the length agrees with what is stored.
void SetSecret(LPCWSTR pszText, WCHAR* pszField, BYTE* pbLength) {
  if (pszText == nullptr || SameText(pszText, kHiddenSecret)) {
    pszField[0] = u'0';
    pszField[1] = 0;
    *pbLength = 0;
    return;
  }
  CopyCut(pszField, pszText, kMipSecretChars);
  *pbLength = static_cast<BYTE>(TextLength(pszField, kMipSecretChars));
}

}  // namespace

bool ParseMipPreference(const BYTE* pAnswer, DWORD cbAnswer, DWORD* pdwPreference) {
  constexpr DWORD kMipPreferenceItem = 3;
  DWORD rgdw[3];
  // An answer longer than 12 bytes is accepted, and only its first three words are read.
  if (pAnswer == nullptr || cbAnswer < sizeof(rgdw)) return false;
  std::memcpy(rgdw, pAnswer, sizeof(rgdw));
  if (rgdw[0] != kMipPreferenceItem) return false;
  *pdwPreference = rgdw[2];
  return true;
}

void MipProfileNai(const MipProfile& profile, WCHAR (&szNai)[kMipNaiChars + 1]) {
  std::memcpy(szNai, profile.szNai, sizeof(szNai));
  szNai[kMipNaiChars] = 0;
}

LPCWSTR ActiveProfileName(const MIPLIST& list) {
  static const WCHAR* const kNames[kMipProfileCount] = {u"0", u"1", u"2", u"3", u"4", u"5"};
  const DWORD dwActive = list.rgdwWords[1];
  // The range check comes before the lookup, so a list naming profile 6 gives "None" and does not
  // index past kNames.
  if (list.rgdwWords[0] == 0 || dwActive >= kMipProfileCount) return u"None";
  return kNames[dwActive];
}

void FormatSpi(DWORD bSet, DWORD dwValue, WCHAR (&szText)[kSpiChars]) {
  StringCchPrintfW(szText, kSpiChars, u"%u", bSet ? dwValue : 0u);
}

bool ParseSpi(LPCWSTR pszText, DWORD* pdwValue) {
  if (pszText == nullptr || *pszText == 0) return false;
  unsigned long long value = 0;
  for (size_t i = 0; pszText[i] != 0; ++i) {
    // An eleventh character fails here, so value stays at or below 9999999999 and cannot overflow
    // its 64 bits. That way 4294967296 is refused below and does not wrap to 0.
    if (i >= kSpiChars - 1 || pszText[i] < u'0' || pszText[i] > u'9') return false;
    value = value * 10 + static_cast<unsigned>(pszText[i] - u'0');
  }
  // The module's "not set" cannot be typed as a value.
  if (value >= kSpiNotSet) return false;
  *pdwValue = static_cast<DWORD>(value);
  return true;
}

namespace {

// One SPI of a save: as typed, or as shown when the user did not type in it.
bool SetSpi(LPCWSTR pszText, BOOL bTyped, DWORD bShownSet, DWORD dwShown, DWORD* pbSet, DWORD* pdwValue) {
  // Without typing, the text is not parsed at all: the "0" displayed for an SPI that is not set
  // would otherwise be sent as a set SPI of 0.
  if (!bTyped) {
    *pbSet = bShownSet;
    *pdwValue = dwShown;
    return true;
  }
  if (!ParseSpi(pszText, pdwValue)) return false;
  *pbSet = 1;
  return true;
}

// Flags are compared as on or off, and the values count only when both are on. Two unset SPIs
// match even if one record holds 0xFFFFFFFF and the other 0.
bool SameSpi(DWORD bSentSet, DWORD dwSent, DWORD bHeldSet, DWORD dwHeld) {
  if ((bSentSet != 0) != (bHeldSet != 0)) return false;
  return bSentSet == 0 || dwSent == dwHeld;
}

// The fields a save's outcome is told by, by the names of the page's fields:
// whether two records hold the same value in each.
struct MipFieldCheck {
  LPCWSTR pszName;
  bool (*pfnSame)(const MipProfile& a, const MipProfile& b);
};
// The order of this table is the order of the names in the page's messages.
constexpr MipFieldCheck kMipFieldChecks[] = {
    {u"NAI",
     [](const MipProfile& a, const MipProfile& b) {
       // SameText has no bound of its own, so both NAIs are first copied into buffers that are
       // sure to be terminated.
       WCHAR szA[kMipNaiChars + 1];
       WCHAR szB[kMipNaiChars + 1];
       MipProfileNai(a, szA);
       MipProfileNai(b, szB);
       return SameText(szA, szB);
     }},
    {u"MN-HA SPI",
     [](const MipProfile& a, const MipProfile& b) {
       return SameSpi(a.bParamASet, a.dwParamA, b.bParamASet, b.dwParamA);
     }},
    {u"MN-AAA SPI",
     [](const MipProfile& a, const MipProfile& b) {
       return SameSpi(a.bParamBSet, a.dwParamB, b.bParamBSet, b.dwParamB);
     }},
    {u"reverse tunnel", [](const MipProfile& a, const MipProfile& b) { return (a.bOption != 0) == (b.bOption != 0); }},
    {u"home address", [](const MipProfile& a, const MipProfile& b) { return a.dwAddressC == b.dwAddressC; }},
    {u"primary HA", [](const MipProfile& a, const MipProfile& b) { return a.dwAddressB == b.dwAddressB; }},
    {u"secondary HA", [](const MipProfile& a, const MipProfile& b) { return a.dwAddressA == b.dwAddressA; }},
};

// The names of the fields `pick` chooses, joined by ", " into pszNames.
template <class Pick>
void NameFields(Pick pick, LPWSTR pszNames, size_t cchNames) {
  std::u16string names;
  for (const MipFieldCheck& check : kMipFieldChecks) {
    if (!pick(check)) continue;
    if (!names.empty()) names += u", ";
    names += check.pszName;
  }
  StringCchCopyW(pszNames, cchNames, names.c_str());
}

}  // namespace

void MipFieldsNotHeld(const MipProfile& sent, const MipProfile& held, LPWSTR pszNames, size_t cchNames) {
  NameFields([&](const MipFieldCheck& check) { return !check.pfnSame(sent, held); }, pszNames, cchNames);
}

void MipFieldsKept(const MipProfile& sent, const MipProfile& before, const MipProfile& held, LPWSTR pszNames,
                   size_t cchNames) {
  // With 5 sent, 3 before and 3 held, the field is named here; with 7 held, MipFieldsChanged names
  // it instead.
  NameFields([&](const MipFieldCheck& check) { return !check.pfnSame(sent, held) && check.pfnSame(before, held); },
             pszNames, cchNames);
}

void MipFieldsChanged(const MipProfile& sent, const MipProfile& before, const MipProfile& held, LPWSTR pszNames,
                      size_t cchNames) {
  NameFields([&](const MipFieldCheck& check) { return !check.pfnSame(sent, held) && !check.pfnSame(before, held); },
             pszNames, cchNames);
}

bool BuildMipProfile(const MipProfileTexts& texts, const MipProfile& shown, MipProfile* pProfile) {
  // Clearing first leaves the reserved bytes and the unused tails of the texts zero in the record
  // that is sent.
  std::memset(pProfile, 0, sizeof(*pProfile));
  if (!SetSpi(texts.pszParamB, texts.bParamBTyped, shown.bParamBSet, shown.dwParamB, &pProfile->bParamBSet,
              &pProfile->dwParamB) ||
      !SetSpi(texts.pszParamA, texts.bParamATyped, shown.bParamASet, shown.dwParamA, &pProfile->bParamASet,
              &pProfile->dwParamA)) {
    return false;
  }
  SetSecret(texts.pszAaaSecret, pProfile->szAaaSecret, &pProfile->bAaaSecretLength);
  SetSecret(texts.pszHaSecret, pProfile->szHaSecret, &pProfile->bHaSecretLength);
  CopyCut(pProfile->szNai, texts.pszNai, kMipNaiChars);
  // A null address goes to IP2DWORD as an empty text, so it is not handed a null pointer.
  pProfile->dwAddressA = IP2DWORD(texts.pszAddressA != nullptr ? texts.pszAddressA : u"");
  pProfile->dwAddressB = IP2DWORD(texts.pszAddressB != nullptr ? texts.pszAddressB : u"");
  pProfile->dwAddressC = IP2DWORD(texts.pszAddressC != nullptr ? texts.pszAddressC : u"");
  pProfile->bOption = IsYes(texts.pszOption) ? 1 : 0;
  pProfile->dwIndex = texts.dwIndex;
  return true;
}
