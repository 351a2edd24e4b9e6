// Received messages as the platform's RILMESSAGE: a GSM deliver, a CDMA
// deliver or acknowledgement, the voice-mail count, and the notification code
// each is broadcast with.
#include <cstring>

#include <commonkit.h>

#include "monitor.h"
#include "sms/sms.h"

namespace {

// Address types the platform takes from the modem (others become unknown).
const DWORD kAddressTypeMax = 8;
// The sender that a CDMA gateway puts into the body: "<sender> <text>".
const char16_t kGatewaySender[] = u"6245";
const DWORD kGatewaySenderType = 8;
// How far into the body the gateway's sender may reach.
const DWORD kGatewayScanBytes = 256;

// TP-PID values (TS 23.040 9.2.3.9) and the platform's protocol ids, in the
// order the platform numbers them.
struct ProtocolIdRange {
  BYTE bFirst;
  BYTE bLast;
  DWORD dwFirstId;
};
constexpr ProtocolIdRange kProtocolIds[] = {
    {0x00, 0x00, 0},   // SME to SME
    {0x20, 0x2D, 1},   // implicit, telex, fax groups 3 and 4, voice, ERMES, paging, videotex, teletex kinds, UCI
    {0x30, 0x32, 15},  // message handling, X.400, Internet mail
    {0x38, 0x3E, 18},  // service-centre specific 1 to 7
    {0x3F, 0x3F, 25},  // GSM/UMTS mobile station
    {0x40, 0x40, 26},  // short message type 0
    {0x41, 0x47, 27},  // replace short message types 1 to 7
    {0x5F, 0x5F, 34},  // return call message
    {0x7D, 0x7D, 35},  // ME data download
    {0x7E, 0x7E, 36},  // ME de-personalization
    {0x7F, 0x7F, 37},  // (U)SIM data download
};
static_assert(sizeof(kProtocolIds) / sizeof(kProtocolIds[0]) == 11, "eleven protocol-id ranges");
// A TP-PID that the platform does not number.
const DWORD kProtocolIdOther = 0;

// One digit of a GSM address (TS 23.040 9.1.2.3: 10 to 14 are *, #, a, b, c).
WCHAR GsmDigit(BYTE bDigit) {
  static const char16_t kExtra[] = u"*#abc";
  return bDigit <= 9 ? static_cast<WCHAR>(u'0' + bDigit) : kExtra[bDigit - 10];
}

// Record numbering-plan codes to RIL_NUMPLAN_*.
DWORD RilPlanOfGsmCode(DWORD dwCode) {
  switch (dwCode) {
    case VEK_GSM_PLAN_ISDN: return RIL_NUMPLAN_TELEPHONE;
    case VEK_GSM_PLAN_DATA: return RIL_NUMPLAN_DATA;
    case VEK_GSM_PLAN_TELEX: return RIL_NUMPLAN_TELEX;
    case VEK_GSM_PLAN_PRIVATE: return RIL_NUMPLAN_PRIVATE;
    case VEK_GSM_PLAN_ERMES: return RIL_NUMPLAN_ERMES;
    default: return RIL_NUMPLAN_UNKNOWN;
  }
}

void FillGsmAddress(RILADDRESS* pAddress, DWORD dwType, DWORD dwPlan, const BYTE* pbDigits, DWORD cDigits) {
  pAddress->cbSize = sizeof(RILADDRESS);
  pAddress->dwParams = RIL_PARAM_A_ALL;
  pAddress->dwType = (dwType >= 1 && dwType <= kAddressTypeMax) ? dwType : RIL_ADDRTYPE_UNKNOWN;
  pAddress->dwNumPlan = RilPlanOfGsmCode(dwPlan);
  if (cDigits > VEK_GSM_ADDRESS_BYTES) cDigits = VEK_GSM_ADDRESS_BYTES;
  DWORD cch = 0;
  if (dwType == VEK_GSM_TYPE_ALPHANUMERIC) {
    // The bridge gives an alphanumeric sender as its text, UTF-8.
    const int cchText = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<LPCSTR>(pbDigits), static_cast<int>(cDigits),
                                            pAddress->wszAddress, MAXLENGTH_ADDRESS - 1);
    cch = cchText > 0 ? static_cast<DWORD>(cchText) : 0;
  } else {
    for (DWORD i = 0; i < cDigits && pbDigits[i] <= 14; ++i) pAddress->wszAddress[cch++] = GsmDigit(pbDigits[i]);
  }
  pAddress->wszAddress[cch] = 0;
}

BYTE BcdDigits(BYTE b, BOOL* pfValid) {
  if ((b >> 4) > 9 || (b & 0xF) > 9) *pfValid = FALSE;
  return static_cast<BYTE>((b >> 4) * 10 + (b & 0xF));
}

// The service centre's time stamp (packed BCD, tens high: year, month, day,
// hour, minute, second, zone in quarter hours with its sign in bit 7) as UTC.
BOOL GsmTimeStampToUtc(const BYTE* pbStamp, SYSTEMTIME* pst) {
  BOOL fValid = TRUE;
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(2000 + BcdDigits(pbStamp[0], &fValid));
  local.wMonth = BcdDigits(pbStamp[1], &fValid);
  local.wDay = BcdDigits(pbStamp[2], &fValid);
  local.wHour = BcdDigits(pbStamp[3], &fValid);
  local.wMinute = BcdDigits(pbStamp[4], &fValid);
  local.wSecond = BcdDigits(pbStamp[5], &fValid);
  const BYTE bZone = pbStamp[6];
  const LONGLONG llQuarters = BcdDigits(static_cast<BYTE>(bZone & 0x7F), &fValid);
  FILETIME ft;
  if (!fValid || !SystemTimeToFileTime(&local, &ft)) return FALSE;
  ULONGLONG ullTime = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const ULONGLONG ullOffset = static_cast<ULONGLONG>(llQuarters) * 15 * 60 * 10000000ULL;  // 100 ns units
  // East of Greenwich the zone is ahead of UTC; bit 7 marks a zone behind it.
  ullTime = (bZone & 0x80) ? ullTime + ullOffset : ullTime - ullOffset;
  ft.dwLowDateTime = static_cast<DWORD>(ullTime);
  ft.dwHighDateTime = static_cast<DWORD>(ullTime >> 32);
  return FileTimeToSystemTime(&ft, pst);
}

// A CDMA time stamp (binary year since 2000, BCD month to second), read as
// local time, as UTC.
BOOL CdmaTimeStampToUtc(const BYTE* pbStamp, SYSTEMTIME* pst) {
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(pbStamp[0] + 2000);
  local.wMonth = BcdByteToInt(pbStamp[1]);
  local.wDay = BcdByteToInt(pbStamp[2]);
  local.wHour = BcdByteToInt(pbStamp[3]);
  local.wMinute = BcdByteToInt(pbStamp[4]);
  local.wSecond = BcdByteToInt(pbStamp[5]);
  return LocalToUTCTime(&local, pst);
}

DWORD Is637Teleservice(DWORD dwKind) {
  switch (dwKind) {
    case 0: return IS637_TELESERVICE_PAGING;
    case 1: return IS637_TELESERVICE_MESSAGING;
    case 2: return IS637_TELESERVICE_VOICEMAIL;
    case 4: return IS637_TELESERVICE_VOICEMAIL;
    case 5: return IS637_TELESERVICE_MESSAGING;
    case 7: return IS637_TELESERVICE_WAP;
    default: return dwKind;
  }
}

BOOL Is637Encoding(DWORD dwEncoding, DWORD* pdwRil) {
  switch (dwEncoding) {
    case 0: *pdwRil = IS637_ENCODING_OCTET; return TRUE;
    case 1: *pdwRil = IS637_ENCODING_IA5; return TRUE;
    case 2: case 3: *pdwRil = IS637_ENCODING_ASCII7; return TRUE;
    case 4: case 6: case 7: case 8: *pdwRil = IS637_ENCODING_UNICODE; return TRUE;
    case 9: *pdwRil = IS637_ENCODING_GSM7; return TRUE;
    default: *pdwRil = 0; return FALSE;
  }
}

void FillWideAddress(RILADDRESS* pAddress, const WCHAR* pszText, DWORD cchText) {
  pAddress->cbSize = sizeof(RILADDRESS);
  pAddress->dwParams = RIL_PARAM_A_ALL;
  if (cchText >= MAXLENGTH_ADDRESS) cchText = MAXLENGTH_ADDRESS - 1;
  DWORD cch = 0;
  while (cch < cchText && pszText[cch]) {
    pAddress->wszAddress[cch] = pszText[cch];
    ++cch;
  }
  pAddress->wszAddress[cch] = 0;
}

BOOL IsGatewaySender(const RILADDRESS& address) {
  return std::memcmp(address.wszAddress, kGatewaySender, sizeof(kGatewaySender)) == 0;
}

// The keep rule of a data coding: a class-2 message, or a message-waiting
// indication that is not to be discarded.
BOOL IsToBeKept(const RILMSGDCS& dcs) {
  if (dcs.dwParams & RIL_PARAM_MDCS_MSGCLASS) return dcs.dwMsgClass == RIL_DCSMSGCLASS_2;
  return (dcs.dwParams & RIL_PARAM_MDCS_TYPE) && dcs.dwType == RIL_DCSTYPE_MSGWAIT &&
         (!(dcs.dwParams & RIL_PARAM_MDCS_FLAGS) || !(dcs.dwFlags & RIL_DCSFLAG_DISCARD));
}

}  // namespace

DWORD ProtocolIdFromTpPid(BYTE bTpPid) {
  for (const ProtocolIdRange& range : kProtocolIds) {
    if (bTpPid >= range.bFirst && bTpPid <= range.bLast) return range.dwFirstId + (bTpPid - range.bFirst);
  }
  return kProtocolIdOther;
}

void BuildGsmDeliverMessage(const VEK_STRUCT_GsmSmsIn& in, RILMESSAGE* pMsg) {
  std::memset(pMsg, 0, sizeof(*pMsg));
  pMsg->cbSize = sizeof(RILMESSAGE);
  pMsg->dwType = RIL_MSGTYPE_IN_DELIVER;
  pMsg->dwParams = RIL_PARAM_M_TYPE;
  auto& deliver = pMsg->msgInDeliver;
  if (in.dwSmscDigits) {
    FillGsmAddress(&pMsg->raSvcCtrAddress, in.dwSmscType, in.dwSmscPlan, in.abSmsc, in.dwSmscDigits);
    pMsg->dwParams |= RIL_PARAM_M_SVCCTRADDRESS;
  }
  if (in.dwSenderDigits) {
    FillGsmAddress(&deliver.raOrigAddress, in.dwSenderType, in.dwSenderPlan, in.abSender, in.dwSenderDigits);
    pMsg->dwParams |= RIL_PARAM_M_ORIGADDRESS;
  }

  RILMSGDCS& dcs = deliver.rmdDataCoding;
  dcs.cbSize = sizeof(RILMSGDCS);
  dcs.dwParams = RIL_PARAM_MDCS_TYPE | RIL_PARAM_MDCS_ALPHABET;
  dcs.dwType = RIL_DCSTYPE_GENERAL;
  if (in.eDataCodingClass < VEK_GSM_CLASS_NONE) {
    dcs.dwMsgClass = RIL_DCSMSGCLASS_0 + in.eDataCodingClass;
    dcs.dwParams |= RIL_PARAM_MDCS_MSGCLASS;
  }
  dcs.dwAlphabet = in.eAlphabet == VEK_GSM_ALPHABET_8BIT   ? RIL_DCSALPHABET_8BIT
                   : in.eAlphabet == VEK_GSM_ALPHABET_UCS2 ? RIL_DCSALPHABET_UCS2
                                                           : RIL_DCSALPHABET_DEFAULT;
  if (in.dwCompressed) {
    dcs.dwFlags |= RIL_DCSFLAG_COMPRESSED;
    dcs.dwParams |= RIL_PARAM_MDCS_FLAGS;
  }
  pMsg->dwParams |= RIL_PARAM_M_DATACODING;

  deliver.dwProtocolID = ProtocolIdFromTpPid(static_cast<BYTE>((in.dwPidHigh & 0xF0) | (in.dwPidLow & 0x0F)));
  pMsg->dwParams |= RIL_PARAM_M_PROTOCOLID;
  if (GsmTimeStampToUtc(in.abTimeStamp, &deliver.stSCReceiveTime)) {
    pMsg->dwParams |= RIL_PARAM_M_SCRECEIVETIME;
  } else {
    KWLOG_W(u"The service centre's time stamp is not a date; the message goes without it");
  }

  // The user data after its header: septets packed from bit 0, octets, or
  // UCS2 octets. TP-UDL counts the header with its length octet too (a header
  // of length 0 is still that octet); in 7-bit data the header and its fill
  // bits take whole septets, ceil(8 (H + 1) / 7) of them.
  const DWORD dwLength = in.dwUserDataLength;
  const BOOL fHeader = in.dwHeaderPresent != 0 || in.dwHeaderLength != 0;
  const DWORD cbHeader = in.dwHeaderLength <= VEK_GSM_HEADER_BYTES ? in.dwHeaderLength : VEK_GSM_HEADER_BYTES;
  const DWORD cbHeaderField = fHeader ? cbHeader + 1 : 0;
  const BOOL f7Bit = in.eAlphabet != VEK_GSM_ALPHABET_8BIT && in.eAlphabet != VEK_GSM_ALPHABET_UCS2;
  DWORD cbAll = f7Bit ? (dwLength * 7 + 7) / 8 : dwLength;
  DWORD cbBody = cbAll > cbHeaderField ? cbAll - cbHeaderField : 0;
  if (cbBody > MAXLENGTH_MSG) cbBody = MAXLENGTH_MSG;
  DWORD cchMsg = cbBody;
  if (in.eAlphabet == VEK_GSM_ALPHABET_UCS2) cchMsg = cbBody / 2;
  if (f7Bit) {
    const DWORD cHeaderSeptets = (cbHeaderField * 8 + 6) / 7;
    cchMsg = dwLength > cHeaderSeptets ? dwLength - cHeaderSeptets : 0;
    if (cchMsg > cbBody * 8 / 7) cchMsg = cbBody * 8 / 7;  // never past the body's bytes
  }
  deliver.cchMsgLength = cchMsg;
  pMsg->dwParams |= RIL_PARAM_M_MSGLENGTH;
  if (fHeader) {
    // A header of length 0 is still a header: its length goes with the message.
    deliver.cbHdrLength = cbHeader;
    std::memcpy(deliver.rgbHdr, in.abHeader, cbHeader);
    pMsg->dwParams |= RIL_PARAM_M_HDRLENGTH | RIL_PARAM_M_HDR;
  }
  if (cchMsg) {
    std::memcpy(deliver.rgbMsg, in.abUserData, cbBody);
    pMsg->dwParams |= RIL_PARAM_M_MSG;
  }
}

BOOL BuildCdmaMessage(const VEK_STRUCT_CdmaSmsIn& in, RILMESSAGE* pMsg) {
  const VEK_STRUCT_CdmaSmsParams& p = in.params;
  DWORD dwType;
  switch (p.eMsgType) {
    case VEK_CDMA_MSGTYPE_DELIVER:
      if (p.eTeleservice == VEK_CDMA_TELESERVICE_WAP && p.eEncoding == VEK_CDMA_ENCODING_OCTET) {
        KWLOG_T(u"WAP SMS received. Ignored it!");
        return FALSE;
      }
      dwType = RIL_MSGTYPE_IN_IS637DELIVER;
      break;
    case VEK_CDMA_MSGTYPE_DELIVERY_ACK:
    case VEK_CDMA_MSGTYPE_USER_ACK:
      KWLOG_T(u"Got Dilvery Ack or User Ack");
      dwType = RIL_MSGTYPE_IN_IS637STATUS;
      break;
    default:
      KWLOG_W(u"Unhandled MSGID Type = %d", p.eMsgType);
      return FALSE;
  }
  const BOOL fDeliver = dwType == RIL_MSGTYPE_IN_IS637DELIVER;
  std::memset(pMsg, 0, sizeof(*pMsg));
  pMsg->cbSize = sizeof(RILMESSAGE);
  pMsg->dwType = dwType;
  pMsg->dwParams = IS637_PARAM_TYPE;
  if (p.eParamMask & VEK_CDMA_PARAM_DRIVER_FLAG) pMsg->dwParams |= IS637_PARAM_MODEMFLAG;
  auto& deliver = pMsg->msgIS637InDeliver;
  auto& status = pMsg->msgIS637InStatus;
  RILADDRESS& orig = fDeliver ? deliver.raOrigAddress : status.raOrigAddress;
  SYSTEMTIME& stamp = fDeliver ? deliver.stSCReceiveTime : status.stSCReceiveTime;

  if (p.eParamMask & VEK_CDMA_PARAM_ADDRESS) {
    const DWORD cch = p.bAddressLength <= VEK_CDMA_ADDRESS_CHARS ? p.bAddressLength : VEK_CDMA_ADDRESS_CHARS;
    FillWideAddress(&orig, p.wszAddress, cch);
    orig.dwType = (p.bNumberType >= 1 && p.bNumberType <= kAddressTypeMax) ? p.bNumberType : RIL_ADDRTYPE_UNKNOWN;
    orig.dwNumPlan = (p.bNumberPlan >= 1 && p.bNumberPlan <= 6) ? p.bNumberPlan : RIL_NUMPLAN_UNKNOWN;
    pMsg->dwParams |= IS637_PARAM_ORIGADDRESS;
  }
  if (p.eParamMask & VEK_CDMA_PARAM_TIMESTAMP) {
    if (CdmaTimeStampToUtc(p.abTimeStamp, &stamp)) {
      pMsg->dwParams |= IS637_PARAM_SCRECEIVETIME;
    } else {
      KWLOG_W(u"The message centre's time stamp is not a date; the message goes without it");
    }
  }
  if (fDeliver) {
    if (p.eParamMask & VEK_CDMA_PARAM_NUM_MESSAGES) {
      // Two BCD digits.
      deliver.dwNumMsgs = BcdByteToInt(p.bNumMessages);
      pMsg->dwParams |= IS637_PARAM_NUMMSGS;
    }
    if (p.eParamMask & VEK_CDMA_PARAM_PRIORITY) {
      deliver.dwMsgPriority = p.ePriority == 0 ? 1 : p.ePriority == 1 ? 2 : 3;
      pMsg->dwParams |= IS637_PARAM_PRIORITY;
    }
    if (p.eParamMask & VEK_CDMA_PARAM_PRIVACY) {
      deliver.dwMsgPrivacy = (p.ePrivacy <= 3 ? p.ePrivacy : 3) + 1;
      pMsg->dwParams |= IS637_PARAM_PRIVACY;
    }
    if (p.eParamMask & VEK_CDMA_PARAM_ACK_REQUESTS) deliver.bUserAckRequest = p.bUserAckRequest ? TRUE : FALSE;
    deliver.dwTeleservice = Is637Teleservice(p.eTeleservice);
    pMsg->dwParams |= IS637_PARAM_TELESERVICE;
  } else {
    if (p.eParamMask & VEK_CDMA_PARAM_STATUS) status.dwCauseCode = p.bStatus;
    status.dwMsgStatusType =
        p.eMsgType == VEK_CDMA_MSGTYPE_DELIVERY_ACK ? IS637_STATUS_DELIVERYACK : IS637_STATUS_USERACK;
  }
  (fDeliver ? deliver.dwMsgID : status.dwMsgID) = in.nSMSId;
  pMsg->dwParams |= IS637_PARAM_MSGID;
  if (p.eParamMask & VEK_CDMA_PARAM_LANGUAGE) {
    (fDeliver ? deliver.dwMsgLang : status.dwMsgLang) = p.dwLanguage;
    pMsg->dwParams |= IS637_PARAM_LANGUAGE;
  }
  if (p.eParamMask & VEK_CDMA_PARAM_USER_DATA) {
    DWORD dwEncoding = 0;
    if (!Is637Encoding(p.eEncoding, &dwEncoding)) {
      KWLOG_W(u"RIL detects unsupported encoding type = %d for VEK msg type = %d [DELIVER = 4, STATUS = 8]",
              p.eEncoding, dwType & 0xFFFF);
    }
    (fDeliver ? deliver.dwMsgEncoding : status.dwMsgEncoding) = dwEncoding;
    pMsg->dwParams |= IS637_PARAM_ENCODING;
  }

  if (fDeliver && (p.eParamMask & VEK_CDMA_PARAM_USER_DATA)) {
    pMsg->dwParams |= IS637_PARAM_MSGLENGTH | IS637_PARAM_MSG;
    DWORD cbBody = in.pSMSBody ? in.sizeSMSBody : 0;
    if (cbBody > MAXLENGTH_MSG) cbBody = MAXLENGTH_MSG;
    deliver.cbMsgLength = cbBody;
    KWLOG_T(u"Message length = %d, Message Priority = %d, Message TeleService = %d", cbBody, deliver.dwMsgPriority,
            deliver.dwTeleservice);
    if (cbBody) std::memcpy(deliver.rgbMsg, in.pSMSBody, cbBody);
    if ((pMsg->dwParams & IS637_PARAM_ORIGADDRESS) && IsGatewaySender(orig)) {
      // The gateway names the sender in front of the text, up to a space.
      const DWORD cbScan = cbBody < kGatewayScanBytes ? cbBody : kGatewayScanBytes;
      DWORD dwSpace = 0;
      while (dwSpace < cbScan && deliver.rgbMsg[dwSpace] != ' ') ++dwSpace;
      if (dwSpace > 0 && dwSpace < cbScan) {
        for (DWORD i = 0; i < dwSpace; ++i) orig.wszAddress[i] = deliver.rgbMsg[i];
        orig.wszAddress[dwSpace] = 0;
        orig.dwType = kGatewaySenderType;
        std::memmove(deliver.rgbMsg, deliver.rgbMsg + dwSpace + 1, cbBody - dwSpace - 1);
        std::memset(deliver.rgbMsg + cbBody - dwSpace - 1, 0, dwSpace + 1);
        deliver.cbMsgLength = cbBody - dwSpace - 1;
      } else {
        std::memset(&orig, 0, sizeof(orig));
        pMsg->dwParams &= ~IS637_PARAM_ORIGADDRESS;
      }
    }
  }

  if (fDeliver && (p.eParamMask & VEK_CDMA_PARAM_CALLBACK)) {
    const DWORD cch = p.bCallbackLength <= VEK_CDMA_CALLBACK_CHARS ? p.bCallbackLength : VEK_CDMA_CALLBACK_CHARS;
    FillWideAddress(&deliver.raCallBackNumber, p.wszCallback, cch);
    if (!(pMsg->dwParams & IS637_PARAM_ORIGADDRESS)) {
      deliver.raOrigAddress = deliver.raCallBackNumber;
      pMsg->dwParams |= IS637_PARAM_ORIGADDRESS;
    }
    pMsg->dwParams |= IS637_PARAM_CALLBACK;
    KWLOG_T(u"CAll Back Number: %s", deliver.raCallBackNumber.wszAddress);
  }
  return TRUE;
}

void BuildVoiceMailMessage(DWORD dwCount, RILMESSAGE* pMsg) {
  std::memset(pMsg, 0, sizeof(*pMsg));
  pMsg->cbSize = sizeof(RILMESSAGE);
  pMsg->dwParams = IS637_PARAM_TYPE | IS637_PARAM_NUMMSGS | IS637_PARAM_TELESERVICE;
  pMsg->dwType = RIL_MSGTYPE_IN_IS637DELIVER;
  pMsg->msgIS637InDeliver.dwTeleservice = IS637_TELESERVICE_VOICEMAIL;
  pMsg->msgIS637InDeliver.dwNumMsgs = dwCount;
}

DWORD ReceivedMessageCode(const RILMESSAGE* pMsg) {
  const BOOL fCoded = (pMsg->dwParams & RIL_PARAM_M_DATACODING) != 0;
  switch (pMsg->dwType) {
    case RIL_MSGTYPE_IN_DELIVER:
      return fCoded && IsToBeKept(pMsg->msgInDeliver.rmdDataCoding) ? RIL_NOTIFY_MESSAGE_IN_SIM : RIL_NOTIFY_MESSAGE;
    case RIL_MSGTYPE_IN_STATUS:
      return fCoded && IsToBeKept(pMsg->msgInStatus.rmdDataCoding) ? RIL_NOTIFY_STATUSMESSAGE_IN_SIM
                                                                   : RIL_NOTIFY_STATUSMESSAGE;
    case RIL_MSGTYPE_BC_GENERAL:
      KWLOG_T(u"ReceiveMsg(RIL_MSGTYPE_BC_GENERAL): MsgID = %d", pMsg->msgBcGeneral.dwID);
      return fCoded && IsToBeKept(pMsg->msgBcGeneral.rmdDataCoding) ? RIL_NOTIFY_BCMESSAGE_IN_SIM
                                                                    : RIL_NOTIFY_BCMESSAGE;
    default:
      KWLOG_T(u"ReceiveMsg(not processed type = %d)", pMsg->dwType);
      return RIL_NOTIFY_MESSAGE;
  }
}
