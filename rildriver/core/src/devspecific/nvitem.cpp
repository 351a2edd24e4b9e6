// NV items of the device-specific command set: the ESN, the Mobile IP mode,
// the registration flags, the HDR credentials (the password is write-only)
// and the general feature support. The HDR password is never logged.
#include <commonkit.h>

#include "devspecific/devspecific.h"
#include "devspecific/dsaction.h"
#include "radio.h"
#include "rildefs.h"

namespace {

enum NVITEM : DWORD {
  kNvEsn = 0,
  kNvMobileIpMode = 3,
  kNvTermHome = 7,
  kNvTermSid = 8,
  kNvTermNid = 9,
  kNvAccepted = 11,  // served without a modem call
  kNvHdrUserId = 12,
  kNvHdrPassword = 13,
  kNvGeneralFeatureSupport = 14,
};

// The NV answer (516 bytes): item, then the item's record {8, value} or
// {264, length, 256 bytes of text}.
const DWORD kNvAnswerSize = 516;
const DWORD kNumericRecordSize = 8;
const DWORD kTextRecordSize = 264;
const DWORD kTextChars = 127;  // and the terminator, in 256 bytes
const DWORD kTextAt = 12;      // the text after item, size and length
static_assert(4 + kTextRecordSize <= kNvAnswerSize, "the text record fits the NV answer");

// The write's payload: {item, spare, record}; the record's text after its
// size and length.
const DWORD kWriteValueAt = 12;
const DWORD kWriteLengthAt = 12;
const DWORD kWriteTextAt = 16;

HRESULT AnswerNumeric(CResponse* pRsp, DWORD dwItem, DWORD dwValue) {
  BYTE rgb[kNvAnswerSize] = {};
  WriteLE32(rgb, dwItem);
  WriteLE32(rgb + 4, kNumericRecordSize);
  WriteLE32(rgb + 8, dwValue);
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT AnswerText(CResponse* pRsp, DWORD dwItem, DWORD dwLength, const WCHAR* pszText) {
  BYTE rgb[kNvAnswerSize] = {};
  WriteLE32(rgb, dwItem);
  WriteLE32(rgb + 4, kTextRecordSize);
  WriteLE32(rgb + 8, dwLength);
  DsWriteWide(rgb + kTextAt, kTextChars + 1, pszText);
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

}  // namespace

HRESULT CRadio::DsReadNv(const BYTE* pPayload, DWORD /*cbPayload*/, CResponse* pRsp) {
  const DWORD dwItem = ReadLE32(pPayload);
  const WORD wNam = m_wActiveNam;
  DWORD rc = VEK_RCODE_NOT_BOUND;
  switch (dwItem) {
    case kNvEsn: {
      DWORD dwEsn = 0;
      if (auto pfn = DS_BRIDGE(VekGetESNOrlo)) rc = pfn(&dwEsn, DS_MODEM_TIMEOUT_MS);
      if (rc != 0) {
        KWLOG_C(u"VekGetESNOrlo failed rc = %d", rc);
        return RIL_E_TIMEDOUT;
      }
      return DsAnswerDword(pRsp, dwEsn);
    }
    case kNvMobileIpMode: {
      DWORD dwMode = 0;
      if (auto pfn = DS_BRIDGE(VekPstGetDsQcMip)) rc = pfn(&dwMode, DS_MODEM_TIMEOUT_MS);
      if (rc != 0) break;
      return AnswerNumeric(pRsp, dwItem, dwMode);
    }
    case kNvTermHome:
    case kNvTermSid:
    case kNvTermNid: {
      WORD wEnabled = 0;
      auto pfn = dwItem == kNvTermHome  ? DS_BRIDGE(VekPstGetTermHome)
                 : dwItem == kNvTermSid ? DS_BRIDGE(VekPstGetTermSid)
                                        : DS_BRIDGE(VekPstGetTermNid);
      if (pfn) rc = pfn(wNam, &wEnabled, DS_MODEM_TIMEOUT_MS);
      if (rc != 0) break;
      return AnswerNumeric(pRsp, dwItem, wEnabled);
    }
    case kNvAccepted:
      return S_OK;
    case kNvHdrUserId: {
      WCHAR szText[kTextChars + 1] = {};
      if (auto pfn = DS_BRIDGE(VekPstGetHdrUserId)) rc = pfn(szText, kTextChars, DS_MODEM_TIMEOUT_MS);
      if (rc != 0) break;
      szText[kTextChars] = 0;
      return AnswerText(pRsp, dwItem, kTextChars, szText);
    }
    case kNvHdrPassword:
      // Write-only: the password is never read back.
      return AnswerText(pRsp, dwItem, 0, u"");
    case kNvGeneralFeatureSupport: {
      DWORD dwSupport = 0;
      if (auto pfn = DS_BRIDGE(VekGetGeneralFeatureSupport)) rc = pfn(&dwSupport, DS_MODEM_TIMEOUT_MS);
      if (rc != 0) break;
      KWLOG_T(u"NV_I_GENERAL_FEATURE_SUPPORT = %d", dwSupport);
      return DsAnswerDword(pRsp, dwSupport);
    }
    default:
      KWLOG_C(u"Get NV item = %d not supported yet", dwItem);
      return RIL_E_OPNOTSUPPORTED;
  }
  KWLOG_C(u"Get NV item = %d failed, rc = %d", dwItem, rc);
  return RIL_E_TIMEDOUT;
}

HRESULT CRadio::DsWriteNv(const BYTE* pPayload, DWORD cbPayload, CResponse* /*pRsp*/) {
  const DWORD dwItem = ReadLE32(pPayload);
  DWORD rc = VEK_RCODE_NOT_BOUND;
  switch (dwItem) {
    case kNvMobileIpMode: {
      const DWORD dwMode = ReadLE32(pPayload + kWriteValueAt);
      if (auto pfn = DS_BRIDGE(VekPstSetDsQcMip)) rc = pfn((WORD)dwMode, DS_MODEM_TIMEOUT_MS);
      if (rc != 0) {
        KWLOG_C(u"VekPstSetDsQcMip failed rc = %d", rc);
        return RIL_E_TIMEDOUT;
      }
      return S_OK;
    }
    case kNvAccepted:
      return S_OK;
    case kNvHdrUserId:
    case kNvHdrPassword: {
      // The text ends at its length, and at the end of the request.
      DWORD cch = ReadLE32(pPayload + kWriteLengthAt);
      const DWORD cchRoom = (cbPayload - kWriteTextAt) / 2;
      if (cch > kTextChars) cch = kTextChars;
      if (cch > cchRoom) cch = cchRoom;
      WCHAR szText[kTextChars + 1] = {};
      for (DWORD i = 0; i < cch; ++i) szText[i] = (WCHAR)ReadLE16(pPayload + kWriteTextAt + 2 * i);
      if (dwItem == kNvHdrUserId) {
        if (auto pfn = DS_BRIDGE(VekPstSetHdrUserId)) rc = pfn(szText, DS_MODEM_TIMEOUT_MS);
      } else {
        if (auto pfn = DS_BRIDGE(VekPstSetHdrPassword)) rc = pfn(szText, DS_MODEM_TIMEOUT_MS);
      }
      DsWipe(szText, sizeof(szText));
      if (rc != 0) {
        KWLOG_C(u"Set NV item = %d failed, rc = %d", dwItem, rc);
        return RIL_E_TIMEDOUT;
      }
      return S_OK;
    }
    default:
      KWLOG_C(u"Set NV item = %d not supported yet", dwItem);
      return RIL_E_OPNOTSUPPORTED;
  }
}
