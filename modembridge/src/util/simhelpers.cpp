// SIM status words, file ids and character filtering.
#include "vektext.h"

// Maps SIM status words to results, recognises file ids and filters text by a set of allowed
// characters. The three functions are independent and keep no state.
HRESULT SimStatusToResult(DWORD dwSw1, DWORD dwSw2) {
  switch (dwSw1) {
    case 0x90:
    case 0x91:
    case 0x9F:
      return S_OK;
    case 0x92:
      // A high nibble of 0 in the second byte still means success: 92 03 is fine, 92 40 is a
      // memory problem.
      return (dwSw2 & 0xF0) != 0 ? VEK_HR_SIM_MEMORY_PROBLEM : S_OK;
    case 0x94:
      return VEK_HR_SIM_FILE_PROBLEM;
    case 0x98:
      return VEK_HR_SIM_SECURITY_PROBLEM;
    case 0x6F:
      return VEK_HR_SIM_INTERNAL_ERROR;
    // First bytes such as 0x61, 0x6A and 0x93 end here, while ClassifySimStatus tells them apart.
    default:
      return VEK_HR_FAIL;
  }
}

BOOL IsSimFileId(DWORD dwFileId) {
  if (dwFileId > 0xFFFF) return FALSE;
  // The high byte alone decides: 0x6F07 passes, whereas the master file 0x3F00 does not.
  const DWORD high = dwFileId >> 8;
  return high == 0x2F || high == 0x4F || high == 0x6F;
}

HRESULT FilterChars(LPWSTR pszOut, size_t cch, LPCWSTR pszText, LPCWSTR pszAllowed) {
  if (pszOut == nullptr || pszText == nullptr || cch == 0 || cch >= 0x80000000u) return VEK_HR_INVALID_ARGUMENT;
  // Without a set everything is allowed. This path reports a text that is too long as an error,
  // while the loop below cuts it and returns S_OK.
  if (pszAllowed == nullptr || pszAllowed[0] == 0) return StringCchCopyW(pszOut, cch, pszText);
  size_t written = 0;
  // The bound is on the input position. written never passes i, so the terminator has room.
  for (size_t i = 0; i + 1 < cch && pszText[i] != 0; ++i) {
    if (wcschr(pszAllowed, pszText[i]) != nullptr) pszOut[written++] = pszText[i];
  }
  pszOut[written] = 0;
  return S_OK;
}
