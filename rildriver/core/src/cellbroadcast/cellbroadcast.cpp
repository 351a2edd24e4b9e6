// Cell-broadcast pages (the page format of TS 23.041 9.4.1.2, the data-coding
// groups of TS 23.038 5) as RIL_MSGTYPE_BC_GENERAL messages, and their
// delivery from the modem's page notification.
#include "cellbroadcast/cellbroadcast.h"

#include <cstring>

#include <commonkit.h>

#include "byteorder.h"
#include "radio.h"
#include "rildefs.h"

namespace {

// Geographical scope (serial number bits 15-14) as the platform numbers it.
constexpr DWORD kGeoScope[4] = {1, 3, 4, 2};
// Languages of the data-coding record.
const DWORD kLanguageUnspecified = 0x1;
const DWORD kLanguageGroup0010First = 0x10000;
// The language form of the record: type, alphabet and language.
const DWORD kLanguageFormParams = RIL_PARAM_MDCS_TYPE | RIL_PARAM_MDCS_ALPHABET | RIL_PARAM_MDCS_LANGUAGE;
// Language prefixes of the content: 0x10 a GSM 7-bit prefix, 0x11 a UCS2 one.
const DWORD kPrefixDefault = 3;
const DWORD kPrefixUcs2 = 2;

// The page fields of the modem's page notification.
const size_t kPageLengthOffset = VEK_RECORD_OFFSET(_SmsCB, dwPageLength);
const size_t kPageOffset = VEK_RECORD_OFFSET(_SmsCB, abPage);

void LanguageForm(RILMSGDCS* pDcs, DWORD dwAlphabet, DWORD dwLanguage) {
  pDcs->dwParams = kLanguageFormParams;
  pDcs->dwType = RIL_DCSTYPE_LANGUAGE;
  pDcs->dwAlphabet = dwAlphabet;
  pDcs->dwLanguage = dwLanguage;
}

}  // namespace

void DecodeCellBroadcastDcs(BYTE bDcs, RILMSGDCS* pDcs, DWORD* pcbLanguage) {
  std::memset(pDcs, 0, sizeof(*pDcs));
  pDcs->cbSize = sizeof(*pDcs);
  *pcbLanguage = 0;
  if (bDcs <= 0x0F) {
    // Group 0000: languages 0 to 14 each have a bit; 15 is unspecified.
    const DWORD dwCode = bDcs & 0x0F;
    LanguageForm(pDcs, RIL_DCSALPHABET_DEFAULT, dwCode == 15 ? kLanguageUnspecified : 1u << (dwCode + 1));
  } else if (bDcs == 0x10) {
    LanguageForm(pDcs, RIL_DCSALPHABET_DEFAULT, kLanguageUnspecified);
    *pcbLanguage = kPrefixDefault;
  } else if (bDcs == 0x11) {
    LanguageForm(pDcs, RIL_DCSALPHABET_UCS2, kLanguageUnspecified);
    *pcbLanguage = kPrefixUcs2;
  } else if (bDcs == 0x20) {
    LanguageForm(pDcs, RIL_DCSALPHABET_DEFAULT, kLanguageGroup0010First);
  } else if (bDcs <= 0x3F || (bDcs >= 0x80 && bDcs <= 0xBF)) {
    LanguageForm(pDcs, RIL_DCSALPHABET_DEFAULT, kLanguageUnspecified);
  } else if (bDcs >= 0xF0) {
    // Group 1111: the alphabet in bit 2, classes 1 to 3 in bits 1-0.
    pDcs->dwParams = RIL_PARAM_MDCS_TYPE | RIL_PARAM_MDCS_ALPHABET;
    pDcs->dwType = RIL_DCSTYPE_GENERAL;
    pDcs->dwAlphabet = (bDcs & 0x04) ? RIL_DCSALPHABET_8BIT : RIL_DCSALPHABET_DEFAULT;
    if (bDcs & 0x03) {
      pDcs->dwMsgClass = RIL_DCSMSGCLASS_0 + (bDcs & 0x03);
      pDcs->dwParams |= RIL_PARAM_MDCS_MSGCLASS;
    }
  } else {
    // Groups 01xx and 1100 to 1110: the general data coding.
    pDcs->dwParams = RIL_PARAM_MDCS_TYPE | RIL_PARAM_MDCS_ALPHABET;
    pDcs->dwType = RIL_DCSTYPE_GENERAL;
    if (bDcs & 0x20) {
      pDcs->dwFlags = RIL_DCSFLAG_COMPRESSED;
      pDcs->dwParams |= RIL_PARAM_MDCS_FLAGS;
    }
    if (bDcs & 0x10) {
      pDcs->dwMsgClass = RIL_DCSMSGCLASS_0 + (bDcs & 0x03);
      pDcs->dwParams |= RIL_PARAM_MDCS_MSGCLASS;
    }
    const DWORD dwAlphabet = (bDcs >> 2) & 0x03;
    pDcs->dwAlphabet = dwAlphabet == 1   ? RIL_DCSALPHABET_8BIT
                       : dwAlphabet == 2 ? RIL_DCSALPHABET_UCS2
                                         : RIL_DCSALPHABET_DEFAULT;
  }
}

BOOL ParseCellBroadcastHeader(const BYTE* pbPage, DWORD cbPage, RILMESSAGE* pMsg, DWORD* pcbSkip) {
  if (!pbPage || cbPage < CB_PAGE_HEADER_BYTES) return FALSE;
  auto& bc = pMsg->msgBcGeneral;
  const DWORD dwSerial = ReadBE16(pbPage);
  bc.dwGeoScope = kGeoScope[dwSerial >> 14];
  bc.dwMsgCode = (dwSerial >> 4) & 0x3FF;
  bc.dwUpdateNumber = dwSerial & 0x0F;
  bc.dwID = ReadBE16(pbPage + 2);
  DWORD cbLanguage = 0;
  DecodeCellBroadcastDcs(pbPage[4], &bc.rmdDataCoding, &cbLanguage);
  const BYTE bPage = pbPage[5];
  bc.dwTotalPages = bPage & 0x0F;
  bc.dwPageNumber = bPage >> 4;
  if (bc.dwTotalPages == 0 || bc.dwPageNumber == 0) bc.dwTotalPages = bc.dwPageNumber = 1;
  *pcbSkip = CB_PAGE_HEADER_BYTES + cbLanguage;
  return TRUE;
}

HRESULT ParseCellBroadcastPage(const BYTE* pbPage, DWORD cbPage, RILMESSAGE* pMsg) {
  std::memset(pMsg, 0, sizeof(*pMsg));
  pMsg->cbSize = sizeof(*pMsg);
  DWORD cbSkip = 0;
  if (!ParseCellBroadcastHeader(pbPage, cbPage, pMsg, &cbSkip)) {
    std::memset(pMsg, 0, sizeof(*pMsg));
    pMsg->cbSize = sizeof(*pMsg);
    return E_FAIL;
  }
  pMsg->dwType = RIL_MSGTYPE_BC_GENERAL;
  DWORD cbContent = cbPage > cbSkip ? cbPage - cbSkip : 0;
  if (cbContent > MAXLENGTH_MSG) cbContent = MAXLENGTH_MSG;
  pMsg->msgBcGeneral.cchMsgLength = cbContent;
  if (cbContent) std::memcpy(pMsg->msgBcGeneral.rgbMsg, pbPage + cbSkip, cbContent);
  pMsg->dwParams = CB_MESSAGE_PARAMS;
  return S_OK;
}

HRESULT ParseCellBroadcastMessage(const BYTE* pbPage, DWORD cbPage, RILMESSAGE* pMsg) {
  KWLOG_T(u"ParseCellBroadcastMessage memset");
  Sleep(CB_PARSE_PAUSE_MS);
  std::memset(pMsg, 0, sizeof(*pMsg));
  pMsg->cbSize = sizeof(*pMsg);
  KWLOG_T(u"after memset");
  return ParseCellBroadcastPage(pbPage, cbPage, pMsg);
}

void CRadio::HandleCellBroadcastPage(const VekNotifyVariant* pRecord) {
  const DWORD dwTech = GetWirelessTech();
  if (dwTech != RADIOTECH_GSM) {
    KWLOG_T(u"CDMA not support SMS-CB");
    return;
  }
  const BYTE* pb = reinterpret_cast<const BYTE*>(pRecord);
  const DWORD cbMember = pRecord->dwSize;
  const DWORD cbPage = ReadLE32(pb + kPageLengthOffset);
  // The page length is the modem's: it must lie within the page field and
  // within the member the record says it carries.
  if (cbPage > VEK_SMSCB_PAGE_ROOM || cbMember < kPageOffset - 4 + cbPage) {
    KWLOG_C(u"A cell-broadcast page of %d octets does not fit its field of %d; the page is dropped", cbPage,
            VEK_SMSCB_PAGE_ROOM);
    return;
  }
  RILMESSAGE msg;
  if (FAILED(ParseCellBroadcastMessage(pb + kPageOffset, cbPage, &msg))) {
    KWLOG_W(u"A cell-broadcast page of %d octets cannot be parsed; the page is dropped", cbPage);
    return;
  }
  KWLOG_T(u"Before send Message to UI");
  ReceiveMsg(&msg);
}
