// Mobile IP settings of a CDMA module (mode, active profile, the six profiles'
// general fields and write-only shared secrets, the last Mobile IP error) and
// the HDR credentials, which the module does not keep.
//
// Profile writes take the SPC kept by VekPstUnlock and take effect only after
// the module is reset. The shared secrets and the HDR password never reach the
// log; the bridge's working copies of the secrets are wiped after use.
#include <cstring>
#include <memory>
#include <new>

#include "cdmastate.h"
#include "commonkit.h"
#include "vekprovision.h"

namespace {

constexpr BYTE kMaxOfferedNai = 255;       // the module takes the NAI buffer's size as one byte
constexpr BYTE kEnabledScanNaiSize = 100;  // NAI room of the enabled-flag scan
// The profile reader turns this SPI value into an enable flag of 0, but still hands the raw SPI to
// the caller.
constexpr ULONG kSpiNotSet = 0xFFFFFFFF;

// The frame of the profile writers: 18 (not 17) before start-up.
VEK_RCODE WriterFrame() {
  // Only the not-started code is exchanged; the other results of CdmaFrame pass through unchanged.
  const VEK_RCODE rc = CdmaFrame();
  return rc == VEK_RCODE_NOT_STARTED_OR_MISSING ? VEK_RCODE_NOT_SUPPORTED : rc;
}

void LogResetReminder() {
  KWLOG_W(u"This API needs to modem reset, if any application uses this API it needs to reset the modem");
}

// An 8-bit working copy of a wide text of a given length, terminated. It may
// hold a secret: it is wiped before its memory is freed.
class CNarrowCopy {
 public:
  CNarrowCopy() = default;
  ~CNarrowCopy() {
    // The wipe has to happen in the destructor's body: the member m_pText frees its memory only
    // after the body has run. It covers the whole allocation, terminator included.
    if (m_pText) VekSecureClear(m_pText.get(), m_cbText);
  }
  // Copying is barred so that a secret has one buffer, one owner and one wipe.
  CNarrowCopy(const CNarrowCopy&) = delete;
  CNarrowCopy& operator=(const CNarrowCopy&) = delete;

  // false when no memory could be had.
  bool Assign(const WCHAR* pszText, WORD cchText) {
    // One CHAR more than the text for the terminator: a text of 65535 characters, the most a WORD
    // can count, takes 65536. Call Assign once per object, because the wipe is done only in the
    // destructor and only for the buffer held then.
    m_cbText = static_cast<size_t>(cchText) + 1;
    m_pText.reset(new (std::nothrow) CHAR[m_cbText]);
    if (!m_pText) return false;
    KW_TtoA(m_pText.get(), pszText, cchText);
    return true;
  }
  // Null until Assign has succeeded. The profile writers rely on this: a text that was not given
  // reaches the module call as a null argument, not as an empty string.
  CHAR* Get() { return m_pText.get(); }

 private:
  std::unique_ptr<CHAR[]> m_pText;
  // Size of the allocation in CHARs, terminator included. The destructor wipes this many, so it
  // must match what was allocated.
  size_t m_cbText = 0;
};

// The HDR credential functions: the module keeps none.
VEK_RCODE ReadHdrText(WCHAR* pszText, const WCHAR* pszLog) {
  // The frame is checked before the pointer, so a null buffer is reported as a bad argument only
  // once the frame has passed.
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pszText == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  KWLOG_W(u"%s", pszLog);
  // The text is emptied even though the answer is "not supported", so a caller that ignores the
  // return code still finds a terminated string.
  pszText[0] = u'\0';
  return VEK_RCODE_NOT_SUPPORTED;
}

VEK_RCODE WriteHdrText(const WCHAR* pszText, const WCHAR* pszLog) {
  // Here the argument comes first, unlike in ReadHdrText: a null or empty text is a bad argument
  // even before the module is initialised.
  if (pszText == nullptr || pszText[0] == u'\0') return VEK_RCODE_BAD_ARGUMENT;
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_FAILED;
  if (g_dwWirelessTech.load() != VEK_WIRELESSTECH_Cdma) return VEK_RCODE_NOT_APPLICABLE;
  KWLOG_W(u"%s", pszLog);
  return VEK_RCODE_NOT_SUPPORTED;
}

}  // namespace

VEKAPI VEK_RCODE VekPstSetDsQcMip(WORD wMode, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // The mode is not range-checked here; the module's status decides the result.
  return MapOrloStatus(g_VekOrloDll.SetMobileIP(wMode));
}

VEKAPI VEK_RCODE VekPstGetDsQcMip(DWORD* pdwMode, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pdwMode == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG ulMode = 0;
  rc = MapOrloStatus(g_VekOrloDll.GetMobileIP(&ulMode));
  // The module writes into a local, so the caller's value changes only after a successful read.
  if (rc == VEK_RCODE_OK) *pdwMode = ulMode;
  return rc;
}

VEKAPI VEK_RCODE VekPstSetDsMipActiveProf(WORD wIndex, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  ULONG status = 0;
  {
    // The inner block ends the life of the SPC copy right after the module call, before anything
    // is logged. The other profile writers here do the same.
    CSpcCopy spc;
    // The module takes the index as one byte, so only the low byte is sent: 0x0102 selects profile
    // 2.
    status = g_VekOrloDll.SetActiveMobileIPProfile(spc.Text(), static_cast<BYTE>(wIndex & 0xFF));
  }
  // The reminder is logged before the status is looked at, so it also follows a write that failed.
  LogResetReminder();
  return MapOrloStatus(status);
}

VEKAPI VEK_RCODE VekPstGetDsMipActiveProf(WORD* pwIndex, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwIndex == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  BYTE bIndex = 0;
  rc = MapOrloStatus(g_VekOrloDll.GetActiveMobileIPProfile(&bIndex));
  // On failure the caller's index is left alone, while the log line below shows the initial 0.
  if (rc == VEK_RCODE_OK) *pwIndex = bIndex;
  KWLOG_T(u"Active MIP profile index = %u", bIndex);
  return rc;
}

// Writes the general fields of one profile. The two unnamed WORD arguments are ignored, and the
// SPIs are sent just as given. The enabled flag and both secrets go to the module as null; the
// secrets are written through VekPstSetDsMipSsUserProf.
VEKAPI VEK_RCODE VekPstSetDsMipGenUser(WORD wIndex, WORD wNaiLength, const WCHAR* pszNai, WORD, DWORD dwMnHaSpi,
                                       WORD, DWORD dwMnAaaSpi, WORD wReverseTunneling, DWORD dwHomeAddress,
                                       DWORD dwPrimaryHomeAgent, DWORD dwSecondaryHomeAgent) {
  const VEK_RCODE rc = WriterFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // A null NAI is accepted only with length 0. No copy is made then, and nai.Get() passes null to
  // the module.
  if (wNaiLength != 0 && pszNai == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  CNarrowCopy nai;
  if (wNaiLength != 0 && !nai.Assign(pszNai, wNaiLength)) return VEK_RCODE_BUFFER_TOO_SMALL;
  // The module call takes its fields by pointer, so the arguments are copied into locals of its
  // types. Addresses and SPIs are sent in every case, zero included.
  BYTE bReverseTunneling = static_cast<BYTE>(wReverseTunneling & 0xFF);
  ULONG ulHomeAddress = dwHomeAddress, ulPrimary = dwPrimaryHomeAgent, ulSecondary = dwSecondaryHomeAgent;
  ULONG ulMnHaSpi = dwMnHaSpi, ulMnAaaSpi = dwMnAaaSpi;
  ULONG status = 0;
  {
    CSpcCopy spc;
    status = g_VekOrloDll.SetMobileIPProfile(spc.Text(), static_cast<BYTE>(wIndex & 0xFF), nullptr, &ulHomeAddress,
                                             &ulPrimary, &ulSecondary, &bReverseTunneling, nai.Get(), &ulMnHaSpi,
                                             &ulMnAaaSpi, nullptr, nullptr);
  }
  LogResetReminder();
  return MapOrloStatus(status);
}

// Reads one profile into locals and fills the outputs only after the module has answered with
// success. A missing or zero-sized NAI buffer is reported as too small; another missing pointer is
// a bad argument. All of this is checked before the module is asked.
VEKAPI VEK_RCODE VekPstGetDsMipGenUser(WORD wIndex, WORD wNaiSize, WCHAR* pszNai, WORD* pwMnHaSpiEnable,
                                       DWORD* pdwMnHaSpi, WORD* pwMnAaaSpiEnable, DWORD* pdwMnAaaSpi,
                                       WORD* pwReverseTunneling, DWORD* pdwHomeAddress, DWORD* pdwPrimaryHomeAgent,
                                       DWORD* pdwSecondaryHomeAgent) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pszNai == nullptr || wNaiSize == 0) return VEK_RCODE_BUFFER_TOO_SMALL;
  if (pwMnHaSpiEnable == nullptr || pdwMnHaSpi == nullptr || pwMnAaaSpiEnable == nullptr || pdwMnAaaSpi == nullptr ||
      pwReverseTunneling == nullptr || pdwHomeAddress == nullptr || pdwPrimaryHomeAgent == nullptr ||
      pdwSecondaryHomeAgent == nullptr) {
    return VEK_RCODE_BAD_ARGUMENT;
  }
  // The module takes the buffer's size as one byte: it is offered at most 255.
  const BYTE bOffered = static_cast<BYTE>(wNaiSize < kMaxOfferedNai ? wNaiSize : kMaxOfferedNai);
  // Zero-filled and one CHAR longer than the size offered, so the text is terminated even if the
  // module fills all of that size. For a caller's size of 300, 255 is offered, 256 CHARs are
  // allocated and at most 254 characters are converted.
  std::unique_ptr<CHAR[]> pNai(new (std::nothrow) CHAR[bOffered + 1]());
  if (!pNai) return VEK_RCODE_BUFFER_TOO_SMALL;
  BYTE bEnabled = 0, bReverseTunneling = 0;
  ULONG ulHome = 0, ulPrimary = 0, ulSecondary = 0, ulMnHaSpi = 0, ulMnAaaSpi = 0;
  const ULONG status = g_VekOrloDll.GetMobileIPProfile(static_cast<BYTE>(wIndex & 0xFF), &bEnabled, &ulHome,
                                                       &ulPrimary, &ulSecondary, &bReverseTunneling, bOffered,
                                                       pNai.get(), &ulMnHaSpi, &ulMnAaaSpi);
  if (status != 0) {
    KWLOG_C(u"Orlo GetMobileIPProfile returning: %d", status);
    return MapOrloStatus(status);
  }
  KW_AtoT(pszNai, pNai.get(), bOffered - 1u);  // at most wNaiSize - 1 characters and a terminator
  *pwMnHaSpiEnable = ulMnHaSpi != kSpiNotSet ? 1 : 0;
  *pdwMnHaSpi = ulMnHaSpi;
  *pwMnAaaSpiEnable = ulMnAaaSpi != kSpiNotSet ? 1 : 0;
  *pdwMnAaaSpi = ulMnAaaSpi;
  *pwReverseTunneling = bReverseTunneling;
  *pdwHomeAddress = ulHome;
  *pdwPrimaryHomeAgent = ulPrimary;
  *pdwSecondaryHomeAgent = ulSecondary;
  KWLOG_T(u"MIP profile %d: NAI = %s, MN-HA SPI enable = %d, MN-HA SPI = 0x%x, MN-AAA SPI enable = %d, "
          u"MN-AAA SPI = 0x%x, reverse tunneling = %d",
          wIndex, pszNai, *pwMnHaSpiEnable, ulMnHaSpi, *pwMnAaaSpiEnable, ulMnAaaSpi, bReverseTunneling);
  KWLOG_T(u"MIP profile %d: home address = 0x%x, primary HA = 0x%x, secondary HA = 0x%x", wIndex, ulHome, ulPrimary,
          ulSecondary);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekPstSetDsMipSsUserProf(WORD wIndex, WORD wMnHaLength, const WCHAR* pszMnHaSecret,
                                          WORD wMnAaaLength, const WCHAR* pszMnAaaSecret) {
  // A secret counts as given only with both a pointer and a length above 0, so either one can be
  // written without the other.
  const bool fMnHa = pszMnHaSecret != nullptr && wMnHaLength != 0;
  const bool fMnAaa = pszMnAaaSecret != nullptr && wMnAaaLength != 0;
  const VEK_RCODE rc = WriterFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // Neither secret given: the module keeps both, and a profile save goes on
  // with what else it writes.
  if (!fMnHa && !fMnAaa) {
    KWLOG_T(u"No shared secret to write for MIP profile %d: the module keeps its own", wIndex & 0xFF);
    return VEK_RCODE_OK;
  }
  // Both copies are wiped on every way out from here, including the return taken when the second
  // allocation fails after the first has succeeded.
  CNarrowCopy mnHa, mnAaa;
  if ((fMnHa && !mnHa.Assign(pszMnHaSecret, wMnHaLength)) || (fMnAaa && !mnAaa.Assign(pszMnAaaSecret, wMnAaaLength)))
    return VEK_RCODE_BUFFER_TOO_SMALL;
  ULONG status = 0;
  {
    CSpcCopy spc;
    // Apart from the SPC and the index, only the secrets are passed. The one that was not given is
    // still null in its copy.
    status = g_VekOrloDll.SetMobileIPProfile(spc.Text(), static_cast<BYTE>(wIndex & 0xFF), nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, mnHa.Get(), mnAaa.Get());
  }
  LogResetReminder();
  return MapOrloStatus(status);
}

VEKAPI VEK_RCODE VekPstGetDsMipSsUserProf(WORD, WORD, WCHAR* pszMnHaSecret, WORD, DWORD, WCHAR* pszMnAaaSecret) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  KWLOG_W(u"Orlo module does not allow to read mnHaSs and mnAaaSs, return blank");
  // The blank answer comes with VEK_RCODE_OK, and either pointer may be null, in which case it is
  // skipped. The sizes are ignored, so a given buffer needs room for at least one character.
  if (pszMnHaSecret != nullptr) pszMnHaSecret[0] = u'\0';
  if (pszMnAaaSecret != nullptr) pszMnAaaSecret[0] = u'\0';
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekPstGetDsMipEnableProf(VEK_STRUCT_MipEnabledProfiles* pProfiles, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pProfiles == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // One unreadable profile does not stop the scan. If index 3 fails, awEnabled[3] becomes 0, the
  // following profiles are still read and the function returns VEK_RCODE_OK.
  for (BYTE bIndex = 0; bIndex < VEK_MIP_PROFILES; ++bIndex) {
    // The buffers are declared inside the loop so that each profile starts from zeros. Only the
    // enabled flag is used; the other fields are there because the call returns them together.
    CHAR szNai[kEnabledScanNaiSize] = {};
    BYTE bEnabled = 0, bReverseTunneling = 0;
    ULONG ulHome = 0, ulPrimary = 0, ulSecondary = 0, ulMnHaSpi = 0, ulMnAaaSpi = 0;
    const ULONG status = g_VekOrloDll.GetMobileIPProfile(bIndex, &bEnabled, &ulHome, &ulPrimary, &ulSecondary,
                                                         &bReverseTunneling, kEnabledScanNaiSize, szNai, &ulMnHaSpi,
                                                         &ulMnAaaSpi);
    if (status != 0) {
      KWLOG_C(u"VekGetMobileIPProfile returning: %d  for index = %d", status, bIndex);
      KWLOG_C(u"Assuming Mobile IP profile index = %d NOT Enabled", bIndex);
      // Reset explicitly, because the call was given this variable's address and might have
      // written to it before failing.
      bEnabled = 0;
    }
    pProfiles->awEnabled[bIndex] = bEnabled;
  }
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetMipErrCode(WORD* pwError, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwError == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG ulError = 0;
  // The raw status is kept apart from rc so that the log shows the module's own number, not the
  // mapped code.
  const ULONG status = g_VekOrloDll.GetLastMobileIPError(&ulError);
  rc = MapOrloStatus(status);
  if (rc == VEK_RCODE_OK) {
    *pwError = static_cast<WORD>(ulError & 0xFFFF);
  } else {
    KWLOG_C(u"GetLastMobileIPError gets to rc = %d", status);
  }
  return rc;
}

// The direct form of the profile write: the caller's pointers go to the module as they are, with
// no 8-bit working copies and no check for null. It tests only that the module is initialised, not
// the CDMA frame, and reports VEK_RCODE_NOT_STARTED otherwise. The secrets are not logged, and
// must stay out of any line added here.
VEKAPI VEK_RCODE VekSetMobileIPProfile(BYTE bIndex, BYTE* pbEnabled, ULONG* pulHomeAddress, ULONG* pulPrimaryHa,
                                       ULONG* pulSecondaryHa, BYTE* pbReverseTunneling, CHAR* pszNai,
                                       ULONG* pulMnHaSpi, ULONG* pulMnAaaSpi, CHAR* pszMnHaSecret,
                                       CHAR* pszMnAaaSecret) {
  KWLOG_T(u"VekSetMobileIPProfile");
  if (!g_VekOrloDll.IsInitialized()) {
    KWLOG_C(u"API not initialzed");
    return VEK_RCODE_NOT_STARTED;
  }
  ULONG status = 0;
  {
    CSpcCopy spc;
    status = g_VekOrloDll.SetMobileIPProfile(spc.Text(), bIndex, pbEnabled, pulHomeAddress, pulPrimaryHa,
                                             pulSecondaryHa, pbReverseTunneling, pszNai, pulMnHaSpi, pulMnAaaSpi,
                                             pszMnHaSecret, pszMnAaaSecret);
  }
  const VEK_RCODE rc = MapOrloStatus(status);
  if (rc != VEK_RCODE_OK) KWLOG_C(u"VekSetMobileIPProfile returning: %d", rc);
  return rc;
}

VEKAPI VEK_RCODE VekGetMobileIPProfile(BYTE bIndex, BYTE* pbEnabled, ULONG* pulHomeAddress, ULONG* pulPrimaryHa,
                                       ULONG* pulSecondaryHa, BYTE* pbReverseTunneling, BYTE bNaiSize, CHAR* pszNai,
                                       ULONG* pulMnHaSpi, ULONG* pulMnAaaSpi) {
  KWLOG_T(u"VekGetMobileIPProfile");
  if (!g_VekOrloDll.IsInitialized()) {
    KWLOG_C(u"API not initialzed");
    return VEK_RCODE_NOT_STARTED;
  }
  // Emptied first, so that a failed read does not leave the caller's old text looking like a NAI.
  if (pszNai != nullptr && bNaiSize != 0) std::memset(pszNai, 0, bNaiSize);
  const VEK_RCODE rc =
      MapOrloStatus(g_VekOrloDll.GetMobileIPProfile(bIndex, pbEnabled, pulHomeAddress, pulPrimaryHa, pulSecondaryHa,
                                                    pbReverseTunneling, bNaiSize, pszNai, pulMnHaSpi, pulMnAaaSpi));
  if (rc != VEK_RCODE_OK) KWLOG_C(u"VekGetMobileIPProfile returning: %d", rc);
  return rc;
}

// The two DWORD arguments are ignored. The answer is one terminator, so the buffer needs room for
// at least one character.
VEKAPI VEK_RCODE VekPstGetHdrUserId(WCHAR* pszUserId, DWORD, DWORD) {
  return ReadHdrText(pszUserId, u"Orlo does allow to read HDR User Id, return blank");
}

// The text is tested for null and empty, then dropped; nothing is stored or sent.
VEKAPI VEK_RCODE VekPstSetHdrUserId(const WCHAR* pszUserId, DWORD) {
  return WriteHdrText(pszUserId, u"Orlo does allow to set HDR User ID, do nothing");
}

VEKAPI VEK_RCODE VekPstGetHdrPassword(WCHAR* pszPassword, DWORD, DWORD) {
  return ReadHdrText(pszPassword, u"Orlo does allow to read HDR password, return blank");
}

// Only the fixed message goes to the log. Keep the password out of the text passed here.
VEKAPI VEK_RCODE VekPstSetHdrPassword(const WCHAR* pszPassword, DWORD) {
  return WriteHdrText(pszPassword, u"Orlo does allow to set HDR password, do nothing");
}
