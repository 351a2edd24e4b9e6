// CDMA provisioning of the device-specific command set: the provisioning
// record read and written field by field under its mask, the service
// programming code check, the advanced-menu values and the provisioning
// state. The code is never logged.
#include <cstring>
#include <cstdio>

#include <commonkit.h>

#include "devspecific/devspecific.h"
#include "devspecific/dsaction.h"
#include "radio.h"
#include "rildefs.h"
#include "rilhandle.h"

namespace {

// The 124-byte provisioning record, read and written field by field at the
// offsets it declares; the mask bit of each field below.
typedef struct {
  DWORD dwSize;  // 124
  DWORD dwMask;
  DWORD dwEsn;
  WORD wNam;
  WORD wMdnLength;
  WCHAR wszMdn[16];
  WCHAR wszMcc[4];        // decimal text
  WCHAR wszImsi1112[3];   // decimal text
  WCHAR wszMin2[4];       // the MIN's first 3 digits
  WCHAR wszMin1[8];       // the MIN's last 7 digits
  WORD wSci;
  WORD wAccolc;
  WORD wReserved1[3];
  DWORD dwHomeOrigSo;     // home-origination preferred service option
  DWORD dwHomePageSo;     // home-page preferred service option
  DWORD dwRoamSo;         // roaming preferred service option
  WORD wHomeSid;
  WORD wHomeNid;
  WORD wPrlVersion;
  WORD wReserved2;
  DWORD dwReserved3[2];
} DSPROVISIONINFO;
static_assert(sizeof(DSPROVISIONINFO) == 124, "the provisioning record is 124 bytes");
static_assert(offsetof(DSPROVISIONINFO, wszMdn) == 16 && offsetof(DSPROVISIONINFO, wszMcc) == 48 &&
                  offsetof(DSPROVISIONINFO, wszImsi1112) == 56 && offsetof(DSPROVISIONINFO, wszMin2) == 62 &&
                  offsetof(DSPROVISIONINFO, wszMin1) == 70 && offsetof(DSPROVISIONINFO, wSci) == 86 &&
                  offsetof(DSPROVISIONINFO, wAccolc) == 88 && offsetof(DSPROVISIONINFO, dwHomeOrigSo) == 96 &&
                  offsetof(DSPROVISIONINFO, dwHomePageSo) == 100 && offsetof(DSPROVISIONINFO, dwRoamSo) == 104 &&
                  offsetof(DSPROVISIONINFO, wHomeSid) == 108 && offsetof(DSPROVISIONINFO, wHomeNid) == 110 &&
                  offsetof(DSPROVISIONINFO, wPrlVersion) == 112,
              "the provisioning record's fields");
#define PROV_AT(field) offsetof(DSPROVISIONINFO, field)
#define PROV_CHARS(field) ARRAYSIZE(DSPROVISIONINFO::field)

const DWORD kMaskMdn = 0x1;
const DWORD kMaskMcc = 0x2;
const DWORD kMaskImsi1112 = 0x4;
const DWORD kMaskMin1 = 0x8;
const DWORD kMaskMin2 = 0x10;
const DWORD kMaskSci = 0x20;
const DWORD kMaskAccolc = 0x40;
const DWORD kMaskServiceOptions = 0x80;
const DWORD kMaskHomeSidNid = 0x100;
const DWORD kMaskNam = 0x200;
const DWORD kMaskPrlVersion = 0x400;
// The fields a write can store.
const DWORD kWritableMask = kMaskMdn | kMaskMcc | kMaskImsi1112 | kMaskMin1 | kMaskMin2 | kMaskSci | kMaskAccolc |
                            kMaskHomeSidNid | kMaskNam;

const DWORD kMinDigits = 10;
const DWORD kMin2Digits = 3;
// The preferred service options a write accepts.
const DWORD kServiceOption3 = 3;
const DWORD kServiceOption8000 = 0x8000;

// The carrier whose provisioning is not committed.
const int kCarrierWithoutCommit = 1;

// The SPC check's payload and answer: {code, result}.
const DWORD kSpcRecordSize = 8;

// The advanced-menu answer: eight WORDs.
const DWORD kAdvancedMenuSize = 16;

// Decimal text of a value of at most cchField - 1 digits, with its leading
// zeros; FALSE when the value has more digits.
BOOL PutDecimal(BYTE* pbField, DWORD cchField, DWORD dwValue) {
  const DWORD cDigits = cchField - 1;
  DWORD dwLimit = 1;
  for (DWORD i = 0; i < cDigits; ++i) dwLimit *= 10;
  if (dwValue >= dwLimit) return FALSE;
  for (DWORD i = 0; i < cDigits; ++i) {
    WriteLE16(pbField + 2 * (cDigits - 1 - i), (WORD)(u'0' + dwValue % 10));
    dwValue /= 10;
  }
  WriteLE16(pbField + 2 * cDigits, 0);
  return TRUE;
}

// The decimal text of a field (at most cchField - 1 characters read) as a
// number; FALSE when it is empty or holds anything but digits.
BOOL ReadDecimal(const BYTE* pbField, DWORD cchField, WORD* pwValue) {
  WCHAR sz[PROV_CHARS(wszMin1) + 1];
  const DWORD cch = DsReadWide(pbField, cchField - 1, sz);
  if (cch == 0) return FALSE;
  DWORD dwValue = 0;
  for (DWORD i = 0; i < cch; ++i) {
    if (sz[i] < u'0' || sz[i] > u'9') return FALSE;
    dwValue = dwValue * 10 + (sz[i] - u'0');
  }
  *pwValue = (WORD)dwValue;
  return TRUE;
}

}  // namespace

HRESULT CRadio::DsGetProvisionInfo(const BYTE* /*pPayload*/, DWORD /*cbPayload*/, CResponse* pRsp) {
  BYTE rgb[sizeof(DSPROVISIONINFO)] = {};
  WriteLE32(rgb + PROV_AT(dwSize), sizeof(DSPROVISIONINFO));
  DWORD dwMask = 0;

  DWORD dwEsn = 0;
  auto pfnEsn = DS_BRIDGE(VekGetESNOrlo);
  const DWORD rcEsn = pfnEsn ? (DWORD)pfnEsn(&dwEsn, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rcEsn != 0) {
    KWLOG_C(u"Read ESN fail, rc = %d", rcEsn);
    return DsModemFailure(RIL_E_TIMEDOUT, rcEsn);
  }
  WriteLE32(rgb + PROV_AT(dwEsn), dwEsn);

  const WORD wNam = m_wActiveNam;
  WriteLE16(rgb + PROV_AT(wNam), wNam);
  WriteLE16(rgb + PROV_AT(wMdnLength), m_wMdnLength);
  dwMask |= kMaskNam;
  {
    RILSUBSCRIBERINFO info = {};
    GetSubscriberNumber(&info);
    info.raAddress.wszAddress[MAXLENGTH_ADDRESS - 1] = 0;
    if (info.raAddress.wszAddress[0] == 0) {
      // The session knows no number now (a restart of the module cleared it
      // and it has not been read again): the module's own is what it holds.
      auto pfnMdn = DS_BRIDGE(VekGetPhoneNumber);
      WCHAR szMdn[PROV_CHARS(wszMdn)] = {};
      const DWORD rcMdn = pfnMdn ? (DWORD)pfnMdn(szMdn, PROV_CHARS(wszMdn) - 1, DS_MODEM_TIMEOUT_MS)
                                 : (DWORD)VEK_RCODE_NOT_BOUND;
      if (rcMdn != 0) {
        KWLOG_C(u"Read MDN fail, rc = %d", rcMdn);
        return DsModemFailure(RIL_E_TIMEDOUT, rcMdn);
      }
      szMdn[PROV_CHARS(wszMdn) - 1] = 0;
      std::memcpy(info.raAddress.wszAddress, szMdn, sizeof(szMdn));
    }
    DsWriteWide(rgb + PROV_AT(wszMdn), PROV_CHARS(wszMdn), info.raAddress.wszAddress);
    dwMask |= kMaskMdn;
  }

  WORD wValue = 0;
  if (auto pfn = DS_BRIDGE(VekPstGetImsiMcc)) {
    if (pfn(wNam, &wValue, DS_MODEM_TIMEOUT_MS) == 0 &&
        PutDecimal(rgb + PROV_AT(wszMcc), PROV_CHARS(wszMcc), wValue)) {
      dwMask |= kMaskMcc;
    }
  }
  if (auto pfn = DS_BRIDGE(VekPstGetImsi1112)) {
    if (pfn(wNam, &wValue, DS_MODEM_TIMEOUT_MS) == 0 &&
        PutDecimal(rgb + PROV_AT(wszImsi1112), PROV_CHARS(wszImsi1112), wValue)) {
      dwMask |= kMaskImsi1112;
    }
  }
  if (auto pfn = DS_BRIDGE(VekGetCdmaIMSI)) {
    WCHAR szMin[kMinDigits + 2] = {};
    if (pfn(wNam, szMin, kMinDigits + 1, DS_MODEM_TIMEOUT_MS) == 0) {
      szMin[kMinDigits + 1] = 0;
      if (wcsnlen(szMin, kMinDigits + 1) == kMinDigits) {
        WCHAR szMin2[kMin2Digits + 1] = {szMin[0], szMin[1], szMin[2], 0};
        DsWriteWide(rgb + PROV_AT(wszMin2), PROV_CHARS(wszMin2), szMin2);
        DsWriteWide(rgb + PROV_AT(wszMin1), PROV_CHARS(wszMin1), szMin + kMin2Digits);
        dwMask |= kMaskMin2 | kMaskMin1;
      } else {
        KWLOG_W(u"The MIN (=%s) is not in proper formant", szMin);
      }
    }
  }
  if (auto pfn = DS_BRIDGE(VekPstGetHomeSidNid)) {
    BYTE rgbSidNid[4] = {};
    if (pfn(wNam, rgbSidNid, DS_MODEM_TIMEOUT_MS) == 0) {
      WriteLE16(rgb + PROV_AT(wHomeSid), ReadLE16(rgbSidNid));
      WriteLE16(rgb + PROV_AT(wHomeNid), ReadLE16(rgbSidNid + 2));
      dwMask |= kMaskHomeSidNid;
    }
  }
  if (auto pfn = DS_BRIDGE(VekPstGetAccolc)) {
    if (pfn(wNam, &wValue, DS_MODEM_TIMEOUT_MS) == 0) {
      KWLOG_T(u"Got byACCOLC = %d", wValue);
      WriteLE16(rgb + PROV_AT(wAccolc), wValue);
      dwMask |= kMaskAccolc;
    }
  }
  if (auto pfn = DS_BRIDGE(VekPstGetSci)) {
    if (pfn(&wValue, DS_MODEM_TIMEOUT_MS) == 0) {
      WriteLE16(rgb + PROV_AT(wSci), wValue);
      dwMask |= kMaskSci;
    }
  }
  if (auto pfn = DS_BRIDGE(VekGetPRLVersion)) {
    if (pfn(&wValue, DS_MODEM_TIMEOUT_MS) == 0) {
      WriteLE16(rgb + PROV_AT(wPrlVersion), wValue);
      dwMask |= kMaskPrlVersion;
    }
  }
  WriteLE32(rgb + PROV_AT(dwMask), dwMask);
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT CRadio::DsSetProvisionInfo(const BYTE* pPayload, DWORD /*cbPayload*/, CResponse* pRsp) {
  BYTE rgb[sizeof(DSPROVISIONINFO)];
  std::memcpy(rgb, pPayload, sizeof(rgb));
  DWORD dwMask = ReadLE32(rgb + PROV_AT(dwMask));
  // Why a requested field was not written: its value is not one the field
  // takes, or the module cannot store it.
  BOOL fBadInput = (dwMask & (kWritableMask | kMaskServiceOptions)) == 0;
  BOOL fUnsupported = FALSE;

  WORD wNam = m_wActiveNam;
  if (dwMask & kMaskNam) {
    const WORD wNewNam = ReadLE16(rgb + PROV_AT(wNam));
    auto pfn = DS_BRIDGE(VekPstSetCurrentNam);
    if (pfn && pfn(wNewNam, DS_MODEM_TIMEOUT_MS) == 0) {
      m_wActiveNam = wNewNam;
      wNam = wNewNam;
    } else {
      dwMask &= ~kMaskNam;
    }
  } else {
    KWLOG_T(u"Add data will be saved to the default active Nam = %d", wNam);
  }

  if (dwMask & kMaskMdn) {
    WCHAR szMdn[PROV_CHARS(wszMdn)];
    DsReadWide(rgb + PROV_AT(wszMdn), PROV_CHARS(wszMdn) - 1, szMdn);
    auto pfn = DS_BRIDGE(VekSetMobileDirNum);
    if (pfn && pfn(wNam, szMdn, DS_MODEM_TIMEOUT_MS) == 0) {
      ReadMdn();
    } else {
      dwMask &= ~kMaskMdn;
    }
  }

  WORD wValue = 0;
  if (dwMask & kMaskMcc) {
    auto pfn = DS_BRIDGE(VekPstSetImsiMcc);
    const BOOL fNumber = ReadDecimal(rgb + PROV_AT(wszMcc), PROV_CHARS(wszMcc), &wValue);
    if (pfn && !fNumber) fBadInput = TRUE;
    if (!pfn || !fNumber || pfn(wNam, wValue, DS_MODEM_TIMEOUT_MS) != 0) dwMask &= ~kMaskMcc;
  }
  if (dwMask & kMaskImsi1112) {
    auto pfn = DS_BRIDGE(VekPstSetImsi1112);
    const BOOL fNumber = ReadDecimal(rgb + PROV_AT(wszImsi1112), PROV_CHARS(wszImsi1112), &wValue);
    if (pfn && !fNumber) fBadInput = TRUE;
    if (!pfn || !fNumber || pfn(wNam, wValue, DS_MODEM_TIMEOUT_MS) != 0) dwMask &= ~kMaskImsi1112;
  }

  WCHAR szMin1[PROV_CHARS(wszMin1)];
  WCHAR szMin2[PROV_CHARS(wszMin2)];
  const DWORD cchMin1 = DsReadWide(rgb + PROV_AT(wszMin1), PROV_CHARS(wszMin1) - 1, szMin1);
  const DWORD cchMin2 = DsReadWide(rgb + PROV_AT(wszMin2), PROV_CHARS(wszMin2) - 1, szMin2);
  if (dwMask & kMaskMin2) {
    BOOL fWritten = FALSE;
    if (cchMin1 + cchMin2 != kMinDigits) {
      KWLOG_C(u"User has entered an invalid MIN1 (=%s), MIN2 (=%s)", szMin1, szMin2);
      fBadInput = TRUE;
    } else {
      WCHAR szMin[kMinDigits + 1] = {};
      for (DWORD i = 0; i < cchMin2; ++i) szMin[i] = szMin2[i];
      for (DWORD i = 0; i < cchMin1; ++i) szMin[cchMin2 + i] = szMin1[i];
      auto pfn = DS_BRIDGE(VekSetIMSI);
      fWritten = pfn && pfn(wNam, szMin, DS_MODEM_TIMEOUT_MS) == 0;
    }
    if (!fWritten) dwMask &= ~(kMaskMin2 | kMaskMin1);
  } else if (dwMask & kMaskMin1) {
    // The MIN is written only with both halves asked for.
    dwMask &= ~kMaskMin1;
  }

  if (dwMask & kMaskHomeSidNid) {
    const DWORD dwSidNid = (DWORD)ReadLE16(rgb + PROV_AT(wHomeSid)) | ((DWORD)ReadLE16(rgb + PROV_AT(wHomeNid)) << 16);
    auto pfn = DS_BRIDGE(VekPstSetHomeSidNid);
    if (!pfn || pfn(wNam, dwSidNid, DS_MODEM_TIMEOUT_MS) != 0) dwMask &= ~kMaskHomeSidNid;
  }

  if (dwMask & kMaskServiceOptions) {
    const struct {
      DWORD dwAt;
      const WCHAR* pszLog;
    } options[] = {
        {PROV_AT(dwHomePageSo), u"Unsupported eHomePagePrefCallSO = %d"},
        {PROV_AT(dwHomeOrigSo), u"Unsupported eHomeOrigPrefCallSO = %d"},
        {PROV_AT(dwRoamSo), u"Unsupported eRoamPrefCallSO = %d"},
    };
    for (const auto& option : options) {
      const DWORD dwOption = ReadLE32(rgb + option.dwAt);
      if (dwOption != kServiceOption3 && dwOption != kServiceOption8000) {
        KWLOG_C(option.pszLog, dwOption);
        dwMask &= ~kMaskServiceOptions;
        fBadInput = TRUE;
      }
    }
    if (dwMask & kMaskServiceOptions) {
      // The module has no way to store them: nothing is written.
      KWLOG_W(u"VekPstSetEvrcVoiceService unsupported");
      fUnsupported = TRUE;
      dwMask &= ~kMaskServiceOptions;
    }
  }

  if ((dwMask & kMaskMin2) && !(dwMask & kMaskAccolc)) {
    const WORD wAccolc = (WORD)(szMin1[cchMin1 - 1] - u'0');
    KWLOG_T(u"MIN1 is asked to be changed but not ACCOLC, force ACCOLC = %d", wAccolc);
    WriteLE16(rgb + PROV_AT(wAccolc), wAccolc);
    dwMask |= kMaskAccolc;
  }
  if (dwMask & kMaskAccolc) {
    auto pfn = DS_BRIDGE(VekPstSetAccolc);
    if (!pfn || pfn(wNam, ReadLE16(rgb + PROV_AT(wAccolc)), DS_MODEM_TIMEOUT_MS) != 0) dwMask &= ~kMaskAccolc;
  }
  if (dwMask & kMaskSci) {
    auto pfn = DS_BRIDGE(VekPstSetSci);
    if (!pfn || pfn(ReadLE16(rgb + PROV_AT(wSci)), DS_MODEM_TIMEOUT_MS) != 0) dwMask &= ~kMaskSci;
  }

  // Only what was written is reported; a write that stored nothing fails,
  // with the reason: values the fields do not take, fields the module cannot
  // store, or the module refusing every write. The refused-commit error
  // stays the commit's.
  dwMask &= kWritableMask;
  WriteLE32(rgb + PROV_AT(dwMask), dwMask);
  if (dwMask == 0) {
    KWLOG_C(u"DS_SET_PROVISION_INFO_CID: nothing was written");
    if (fBadInput) return E_INVALIDARG;
    // The writes' statuses are not kept: whether the module is there is asked.
    return fUnsupported ? RIL_E_OPNOTSUPPORTED : DsModemFailure(E_FAIL, VEK_RCODE_FAILED);
  }

  CRilHandle* pDevice = GetRilHandle();
  if (!pDevice || pDevice->GetCarrierIndex() != kCarrierWithoutCommit) {
    WORD wCommitResult = 0;
    WORD wFailureMask = 0;
    auto pfn = DS_BRIDGE(VekPstLock);
    const DWORD rc = pfn ? (DWORD)pfn(1, wNam, &wCommitResult, &wFailureMask, DS_MODEM_TIMEOUT_MS)
                         : (DWORD)VEK_RCODE_NOT_BOUND;
    if (rc != 0) {
      KWLOG_C(u"VekSetPstLock returns error rc = %d", rc);
      return DsModemFailure(RIL_E_PHONEFAILURE, rc);
    }
    if (wCommitResult != 0 || wFailureMask != 0) {
      KWLOG_C(u"Possible Provisionning problem, commitResult = %d, failureMask = 0x%x", wCommitResult, wFailureMask);
    }
    // A part of the commit that failed (the failure mask) fails the write.
    if (wFailureMask != 0) return RIL_E_PHONEFAILURE;
  }
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT CRadio::DsValidateSpc(const BYTE* pPayload, DWORD /*cbPayload*/, CResponse* pRsp) {
  DWORD dwCode = ReadLE32(pPayload);
  auto pfn = DS_BRIDGE(VekPstUnlock);
  const DWORD rc = pfn ? (DWORD)pfn(dwCode, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  DsWipe(&dwCode, sizeof(dwCode));
  if (rc != 0) {
    KWLOG_C(u"Fail Validate SPC, rcCode = %d", rc);
    // A code out of range is refused as such; any other failure is a wrong
    // code only when the module is there to refuse it.
    if (rc == VEK_RCODE_BAD_ARGUMENT) return RIL_E_INCORRECTPASSWORD;
    return DsModemFailure(RIL_E_INCORRECTPASSWORD, rc);
  }
  // The answer keeps the request's size; the code goes back zeroed.
  BYTE rgb[kSpcRecordSize] = {};
  WriteLE32(rgb + 4, 1);
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT CRadio::DsGetAdvancedMenuInfo(const BYTE* /*pPayload*/, DWORD /*cbPayload*/, CResponse* pRsp) {
  BYTE rgb[kAdvancedMenuSize] = {};
  if (auto pfn = DS_BRIDGE(VekGetCDMANetworkParameters)) {
    BYTE bSci = 0, bSciMode = 0, bHomeSid = 0, bForeignSid = 0, bForeignNid = 0, b6 = 0, b7 = 0;
    ULONG ul8 = 0, ul9 = 0, ul10 = 0, ulRoaming = 0;
    const DWORD rc = pfn(&bSci, &bSciMode, &bHomeSid, &bForeignSid, &bForeignNid, &b6, &b7, &ul8, &ul9, &ul10,
                         &ulRoaming, DS_MODEM_TIMEOUT_MS);
    if (rc == 0) {
      WriteLE16(rgb + 0, bSci);
      WriteLE16(rgb + 2, bSciMode);
      WriteLE16(rgb + 4, bHomeSid);
      WriteLE16(rgb + 6, bForeignSid);
      WriteLE16(rgb + 8, bForeignNid);
    } else {
      KWLOG_W(u"VekGetCDMANetworkParameters failed, rc = %d", rc);
    }
  }
  if (auto pfn = DS_BRIDGE(VekPstGetHomeSidNid)) {
    BYTE rgbSidNid[4] = {};
    const DWORD rc = pfn(m_wActiveNam, rgbSidNid, DS_MODEM_TIMEOUT_MS);
    if (rc == 0) {
      WriteLE16(rgb + 10, ReadLE16(rgbSidNid));
      WriteLE16(rgb + 12, ReadLE16(rgbSidNid + 2));
    } else {
      KWLOG_W(u"VekPstGetHomeSidNid failed, rc = %d", rc);
    }
  }
  if (auto pfn = DS_BRIDGE(VekPstGetAccolc)) {
    WORD wAccolc = 0;
    const DWORD rc = pfn(m_wActiveNam, &wAccolc, DS_MODEM_TIMEOUT_MS);
    if (rc == 0) {
      WriteLE16(rgb + 14, wAccolc);
    } else {
      KWLOG_W(u"VekPstGetAccolc failed, rc = %d", rc);
    }
  }
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT CRadio::DsGetProvisionState(const BYTE* /*pPayload*/, DWORD /*cbPayload*/, CResponse* pRsp) {
  BYTE bStatus = 255;
  auto pfn = DS_BRIDGE(VekATGetProvisionStatus);
  const DWORD rc = pfn ? (DWORD)pfn(&bStatus) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekATGetProvisionStatus failed, rc = %d", rc);
    return E_FAIL;
  }
  return DsAnswerBytes(pRsp, &bStatus, 1);
}
