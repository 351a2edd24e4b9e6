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
  DWORD bParamASet;                       // 152
  DWORD dwParamA;                         // 156
  DWORD bParamBSet;                       // 160
  DWORD dwParamB;                         // 164
  DWORD bOption;                          // 168: 1 yes, 0 no
  DWORD dwAddressC;                       // 172: IPv4, host order
  DWORD dwAddressB;                       // 176
  DWORD dwAddressA;                       // 180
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
};

// The record a save sends: both parameters set, an untouched secret as the
// text "0" with length 0 (the modem keeps its secret), a new one cut to 16
// characters with its length, the NAI cut to 73 characters.
void BuildMipProfile(const MipProfileTexts& texts, MipProfile* pProfile);

// The preference of a ReadNv answer {item 3, length, preference} of cbAnswer
// bytes; false (nothing written) for another item or a short answer.
bool ParseMipPreference(const BYTE* pAnswer, DWORD cbAnswer, DWORD* pdwPreference);

// The NAI of a record read from the modem: at most 73 characters, terminated
// whatever the record holds.
void MipProfileNai(const MipProfile& profile, WCHAR (&szNai)[kMipNaiChars + 1]);

// The name a profile list gives its active profile: "0" to "5", or "None"
// when the list says none is active or names no profile of the six.
LPCWSTR ActiveProfileName(const MIPLIST& list);

// A decimal number of a field (digits up to the first other character).
DWORD ParseDecimal(LPCWSTR pszText);
