// The Mobile-IP profile record the packet-data profile page exchanges with
// the modem (256 bytes, little-endian), and the rules the page fills it by.
#pragma once

#include <cstddef>

#include "commonkit.h"
#include "windows.h"

inline constexpr size_t kMipNaiChars = 73;     // NAI characters kept
inline constexpr size_t kMipSecretChars = 16;  // characters of a shared secret
inline constexpr DWORD kMipProfileCount = 6;

typedef struct MipProfile {
  DWORD dwIndex;                          // 0: profile 0..5
  WCHAR szNai[74];                        // 4: NUL-terminated
  DWORD bParamASet;                       // 152: the MN-HA SPI is set
  DWORD dwParamA;                         // 156: MN-HA SPI (0xFFFFFFFF when not set)
  DWORD bParamBSet;                       // 160: the MN-AAA SPI is set
  DWORD dwParamB;                         // 164: MN-AAA SPI
  DWORD bOption;                          // 168: reverse tunnelling, 1 yes, 0 no
  DWORD dwAddressC;                       // 172: home address, IPv4, host order
  DWORD dwAddressB;                       // 176: primary home agent
  DWORD dwAddressA;                       // 180: secondary home agent
  BYTE bHaSecretLength;                   // 184: characters
  BYTE bReserved185;
  WCHAR szHaSecret[kMipSecretChars + 1];  // 186
  BYTE bAaaSecretLength;                  // 220
  BYTE bReserved221;
  WCHAR szAaaSecret[kMipSecretChars + 1]; // 222
} MipProfile;
static_assert(sizeof(MipProfile) == 256, "MipProfile is 256 bytes");
static_assert(offsetof(MipProfile, bParamASet) == 152 && offsetof(MipProfile, dwAddressA) == 180 &&
                  offsetof(MipProfile, bHaSecretLength) == 184 && offsetof(MipProfile, szHaSecret) == 186 &&
                  offsetof(MipProfile, bAaaSecretLength) == 220 && offsetof(MipProfile, szAaaSecret) == 222,
              "MipProfile fields at their offsets");
static_assert(sizeof(MipProfile) == sizeof(MIPPROFILE), "the record commonkit carries");

// What a shared-secret field shows in place of the secret, which the page
// never shows: sixteen "*".
extern const WCHAR kHiddenSecret[kMipSecretChars + 1];

// The texts of the page's fields that a saved profile is built from.
struct MipProfileTexts {
  DWORD dwIndex;
  LPCWSTR pszNai;
  LPCWSTR pszParamA;
  LPCWSTR pszParamB;
  LPCWSTR pszOption;  // "Yes" (any case) or else no
  LPCWSTR pszAddressA;
  LPCWSTR pszAddressB;
  LPCWSTR pszAddressC;
  LPCWSTR pszHaSecret;   // kHiddenSecret: unchanged
  LPCWSTR pszAaaSecret;
  BOOL bParamATyped = FALSE;  // the user typed in the SPI field
  BOOL bParamBTyped = FALSE;
};

// The SPI value the module reads as "not set"; it cannot hold it as an SPI.
inline constexpr DWORD kSpiNotSet = 0xFFFFFFFF;

// A Mobile-IP SPI as the page shows it: its unsigned decimal value when its
// "set" flag is on, "0" when it is not set.
inline constexpr size_t kSpiChars = 11;  // 4294967295 and the terminator
void FormatSpi(DWORD bSet, DWORD dwValue, WCHAR (&szText)[kSpiChars]);
// An SPI field: 1 to 10 decimal digits of at most 4294967294 (4294967295 is
// the module's "not set"). False (nothing written) for anything else.
bool ParseSpi(LPCWSTR pszText, DWORD* pdwValue);

// The record a save sends, from the fields and the record they were shown
// from: an SPI field the user did not type in keeps the shown record's value
// and "set" flag (an SPI that was not set stays not set); a typed one is sent
// set, with its value as typed ("0" over an SPI that was not set too). An
// untouched secret goes as the text "0" with length 0 (the modem keeps its
// secret), a new one cut to 16 characters with its length; the NAI is cut to
// 73 characters. False, with the record unspecified, when a typed SPI is not
// an SPI the module can hold (ParseSpi): such a record is not to be sent.
bool BuildMipProfile(const MipProfileTexts& texts, const MipProfile& shown, MipProfile* pProfile);

// What a save sent that the module does not hold as sent, by the names of the
// page's fields ("NAI", "MN-HA SPI", "MN-AAA SPI", "reverse tunnel", "home
// address", "primary HA", "secondary HA"), joined by ", " into pszNames
// (empty when it holds them all). The shared secrets cannot be read back and
// are not compared. An SPI is held when its "set" flag and, when set, its
// value are as sent.
void MipFieldsNotHeld(const MipProfile& sent, const MipProfile& held, LPWSTR pszNames, size_t cchNames);
// Of those, in the same form: the fields the module holds as it did before
// the save (`before`, the profile as read from it and shown: it keeps its own
// value), and the fields it holds as neither (it changed what it took, or
// something else wrote it meanwhile).
void MipFieldsKept(const MipProfile& sent, const MipProfile& before, const MipProfile& held, LPWSTR pszNames,
                   size_t cchNames);
void MipFieldsChanged(const MipProfile& sent, const MipProfile& before, const MipProfile& held, LPWSTR pszNames,
                      size_t cchNames);

// The preference of a ReadNv answer {item 3, length, preference} of cbAnswer
// bytes; false (nothing written) for another item or a short answer.
bool ParseMipPreference(const BYTE* pAnswer, DWORD cbAnswer, DWORD* pdwPreference);

// The NAI of a record read from the modem: at most 73 characters, terminated
// whatever the record holds.
void MipProfileNai(const MipProfile& profile, WCHAR (&szNai)[kMipNaiChars + 1]);

// The name a profile list gives its active profile: "0" to "5", or "None"
// when the list says none is active or names no profile of the six.
LPCWSTR ActiveProfileName(const MIPLIST& list);
