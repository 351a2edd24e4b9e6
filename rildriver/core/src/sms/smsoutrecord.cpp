// Outgoing messages as the bridge's records: the GSM submit with its packed
// destination, and the CDMA point-to-point message.
#include <cstring>

#include <commonkit.h>

#include "sms/sms.h"

namespace {

// GSM numbering plans of the record (RIL_NUMPLAN_* to the record's codes).
DWORD GsmPlanCode(DWORD dwNumPlan) {
  switch (dwNumPlan) {
    case RIL_NUMPLAN_TELEPHONE: return VEK_GSM_PLAN_ISDN;
    case RIL_NUMPLAN_DATA: return VEK_GSM_PLAN_DATA;
    case RIL_NUMPLAN_TELEX: return VEK_GSM_PLAN_TELEX;
    case RIL_NUMPLAN_PRIVATE: return VEK_GSM_PLAN_PRIVATE;
    case RIL_NUMPLAN_ERMES: return VEK_GSM_PLAN_ERMES;
    // A plan outside the five listed is not refused; the record carries it as unknown.
    default: return VEK_GSM_PLAN_UNKNOWN;
  }
}

// The length of a wide text within its field.
size_t TextLength(const WCHAR* psz, size_t cchField) {
  // The bound is tested before the character is read, so a field filled to its end with no
  // terminator gives cchField and nothing past it is touched.
  size_t cch = 0;
  while (cch < cchField && psz[cch]) ++cch;
  return cch;
}

// Comparing lengths first keeps memcmp inside both texts and stops a mere prefix from matching.
// The comparison is case-sensitive.
BOOL SameText(const WCHAR* psz, size_t cch, LPCWSTR pszOther) {
  const size_t cchOther = TextLength(pszOther, MAXLENGTH_ADDRESS);
  return cch == cchOther && std::memcmp(psz, pszOther, cch * sizeof(WCHAR)) == 0;
}

BOOL IsLetter(WCHAR ch) { return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z'); }
BOOL IsDigit(WCHAR ch) { return ch >= u'0' && ch <= u'9'; }

// A CDMA destination written as letters (one carrier) or as a mail address.
BOOL IsAlphanumericDestination(const WCHAR* psz, size_t cch, DWORD dwCarrierIndex) {
  // For this carrier only letters count, and at least two of them. A mail address therefore fails
  // here, as does a single letter, and the caller then keeps just the digits.
  if (dwCarrierIndex == SMS_CARRIER_LETTER_ADDRESSES) {
    if (cch < 2) return FALSE;
    for (size_t i = 0; i < cch; ++i) {
      if (!IsLetter(psz[i])) return FALSE;
    }
    return TRUE;
  }
  // For other carriers an '@' anywhere decides. Letters without one, such as "INFO", are not taken
  // as alphanumeric.
  for (size_t i = 0; i < cch; ++i) {
    if (psz[i] == u'@') return TRUE;
  }
  return FALSE;
}

// Tens go in the high nibble and units in the low one, so 59 becomes 0x59. Hundreds are dropped:
// 123 would give 0x23.
BYTE ToBcd(DWORD dwValue) { return static_cast<BYTE>((((dwValue / 10) % 10) << 4) | (dwValue % 10)); }

// The six BCD bytes of an absolute time: year - 2000, month, day, hour,
// minute, second.
void WriteBcdTime(const SYSTEMTIME& st, BYTE rgb[6]) {
  // The century is lost here: 2031 gives 31, stored as 0x31.
  rgb[0] = ToBcd(st.wYear % 100);
  rgb[1] = ToBcd(st.wMonth);
  rgb[2] = ToBcd(st.wDay);
  rgb[3] = ToBcd(st.wHour);
  rgb[4] = ToBcd(st.wMinute);
  rgb[5] = ToBcd(st.wSecond);
}

// RIL priorities and privacies 1 to 4 are the record's 0 to 3.
BOOL RilLevelToRecord(DWORD dwRil, DWORD* pdwRecord) {
  // A level out of range leaves *pdwRecord untouched, so callers set it to 0 beforehand.
  if (dwRil < 1 || dwRil > 4) return FALSE;
  *pdwRecord = dwRil - 1;
  return TRUE;
}

}  // namespace

// ---- the records ----

HRESULT PackGsmDestination(LPCWSTR pszAddress, LPCWSTR pszOperator, BYTE* pbPacked, DWORD* pcDigits) {
  const size_t cchOriginal = TextLength(pszAddress, MAXLENGTH_ADDRESS);
  LPCWSTR pszText = pszAddress;
  size_t cchText = cchOriginal;
  // The service number is replaced before packing, depending on the operator. A null operator is
  // accepted and gets the routed number. The replacement then passes through the same digit filter
  // as any other address.
  if (SameText(pszAddress, cchOriginal, SMS_SERVICE_NUMBER)) {
    const BOOL fMaridel = pszOperator && SameText(pszOperator, TextLength(pszOperator, MAXLENGTH_ADDRESS),
                                                  SMS_OPERATOR_MARIDEL);
    pszText = fMaridel ? SMS_SERVICE_NUMBER_MARIDEL : SMS_SERVICE_NUMBER_ROUTED;
    cchText = TextLength(pszText, MAXLENGTH_ADDRESS);
  }
  // This catches only an empty text. One that has characters but no digits gets through to the
  // second check after the loop.
  if (cchText == 0) {
    KWLOG_C(u"Invalid Original destination address length = %d", (int)cchText);
    return E_INVALIDARG;
  }
  DWORD cDigits = 0;
  // The digits are ORed into place below, so the bytes must start at zero.
  std::memset(pbPacked, 0, VEK_GSM_ADDRESS_BYTES);
  for (size_t i = 0; i < cchText; ++i) {
    // Anything but a digit is skipped, so "+1 555" packs as 1555. The plus sign leaves no trace in
    // the packed number; the type of number travels separately in dwDestType.
    if (!IsDigit(pszText[i])) continue;
    // Two digits share a byte, and the limit is tested before the write, so a number that exactly
    // fills the field still passes.
    if (cDigits == VEK_GSM_ADDRESS_BYTES * 2) {
      KWLOG_C(u"The destination has more than %d digits", VEK_GSM_ADDRESS_BYTES * 2);
      return E_INVALIDARG;
    }
    const BYTE bDigit = static_cast<BYTE>(pszText[i] - u'0');
    // The first digit of each pair goes in the low nibble: "12345" becomes 0x21, 0x43 and, with
    // the filler added after the loop, 0xF5.
    pbPacked[cDigits / 2] |= (cDigits % 2) ? static_cast<BYTE>(bDigit << 4) : bDigit;
    ++cDigits;
  }
  if (cDigits == 0) {
    KWLOG_C(u"Invalid Final destination address length = %d", 0);
    return E_INVALIDARG;
  }
  // An odd count leaves the last high nibble empty; it is filled with F so that it does not read
  // as a digit 0.
  if (cDigits % 2) pbPacked[cDigits / 2] |= 0xF0;
  *pcDigits = cDigits;
  return S_OK;
}

HRESULT BuildGsmSubmitRecord(const RILMESSAGE* pMsg, LPCWSTR pszOperator, VEK_STRUCT_GsmSmsOut* pOut) {
  const DWORD dwNeeded = RIL_PARAM_M_TYPE | RIL_PARAM_M_FLAGS | RIL_PARAM_M_DESTADDRESS | RIL_PARAM_M_PROTOCOLID |
                         RIL_PARAM_M_DATACODING | RIL_PARAM_M_MSGLENGTH;
  // All six parameters must be present, since each of them is read below without another test. On
  // this and the next return the record is still untouched; later failures leave it partly filled.
  if ((pMsg->dwParams & dwNeeded) != dwNeeded) return E_INVALIDARG;
  if (pMsg->dwType != RIL_MSGTYPE_OUT_SUBMIT) {
    KWLOG_C(u"Currently we do NOT handle the message type: %d, []", pMsg->dwType);
    return E_FAIL;
  }
  const auto& submit = pMsg->msgOutSubmit;
  std::memset(pOut, 0, sizeof(*pOut));
  pOut->dwSize = sizeof(*pOut);
  const RILADDRESS& dest = submit.raDestAddress;
  pOut->dwDestPlan = GsmPlanCode(dest.dwNumPlan);
  // Types 1 to 6 pass through unchanged and any other value becomes 0.
  pOut->dwDestType = (dest.dwType >= 1 && dest.dwType <= 6) ? dest.dwType : 0;
  HRESULT hr = PackGsmDestination(dest.wszAddress, pszOperator, pOut->abDest, &pOut->dwDestDigits);
  if (FAILED(hr)) return hr;

  const RILMSGDCS& dcs = submit.rmdDataCoding;
  pOut->eDataCodingClass = VEK_GSM_CLASS_NONE;
  // The class is read only when both the coding type and the class are marked as given, and the
  // type is one that carries a class. Otherwise the record says there is none.
  if ((dcs.dwParams & (RIL_PARAM_MDCS_TYPE | RIL_PARAM_MDCS_MSGCLASS)) ==
          (RIL_PARAM_MDCS_TYPE | RIL_PARAM_MDCS_MSGCLASS) &&
      (dcs.dwType == RIL_DCSTYPE_GENERAL || dcs.dwType == RIL_DCSTYPE_MSGCLASS) &&
      dcs.dwMsgClass >= RIL_DCSMSGCLASS_0 && dcs.dwMsgClass <= RIL_DCSMSGCLASS_3) {
    pOut->eDataCodingClass = dcs.dwMsgClass - RIL_DCSMSGCLASS_0;
  }
  // An alphabet that is not given, or not one of the two below, is sent as the default one, which
  // also decides the body size further down.
  pOut->eAlphabet = VEK_GSM_ALPHABET_DEFAULT;
  if (dcs.dwParams & RIL_PARAM_MDCS_ALPHABET) {
    if (dcs.dwAlphabet == RIL_DCSALPHABET_8BIT) pOut->eAlphabet = VEK_GSM_ALPHABET_8BIT;
    if (dcs.dwAlphabet == RIL_DCSALPHABET_UCS2) pOut->eAlphabet = VEK_GSM_ALPHABET_UCS2;
  }

  if (submit.cbHdrLength > VEK_GSM_HEADER_BYTES) {
    KWLOG_C(u"The user-data header of %d bytes does not fit its %d", submit.cbHdrLength, VEK_GSM_HEADER_BYTES);
    return E_INVALIDARG;
  }
  pOut->dwHeaderLength = submit.cbHdrLength;
  std::memcpy(pOut->abHeader, submit.rgbHdr, submit.cbHdrLength);

  // The body as it goes on the air: packed septets (the caller packs them),
  // octets, or two octets a UCS2 character.
  const DWORD cch = submit.cchMsgLength;
  // Checking the character count first also keeps the multiplications below from overflowing.
  if (cch > MAXLENGTH_MSG) {
    KWLOG_C(u"A message of %d characters does not fit its body", cch);
    return E_INVALIDARG;
  }
  DWORD cbBody = cch;
  // Seven bits a character, rounded up to whole bytes: 10 characters are 70 bits and take 9 bytes,
  // 160 take 140.
  if (pOut->eAlphabet == VEK_GSM_ALPHABET_DEFAULT) cbBody = (cch * 7 + 7) / 8;
  if (pOut->eAlphabet == VEK_GSM_ALPHABET_UCS2) cbBody = cch * 2;
  // Only UCS2 can fail here, because it doubles the count; the other alphabets need no more bytes
  // than characters.
  if (cbBody > MAXLENGTH_MSG) {
    KWLOG_C(u"A message of %d bytes does not fit its body", cbBody);
    return E_INVALIDARG;
  }
  std::memcpy(pOut->abUserData, submit.rgbMsg, cbBody);
  // The length is given in characters, not bytes: 10 default-alphabet characters are reported as
  // 10 although 9 bytes were copied.
  pOut->dwUserDataLength = cch;
  return S_OK;
}

// Fills the record with defaults first and then lets each parameter the client marked as given
// override them. The record keeps a pointer to pbBody rather than a copy, so the buffer must hold
// SMS_CDMA_BODY_MAX bytes and outlive the use of the record.
HRESULT BuildCdmaSubmitRecord(const RILMESSAGE* pMsg, LPCWSTR pszOwnNumber, DWORD dwCarrierIndex,
                              VEK_STRUCT_CdmaSmsOut* pOut, BYTE* pbBody) {
  const auto& submit = pMsg->msgIS637OutSubmit;
  const DWORD dwParams = pMsg->dwParams;
  std::memset(pOut, 0, sizeof(*pOut));
  pOut->dwSize = sizeof(*pOut);
  pOut->nSMSId = static_cast<WORD>(submit.dwMsgID);
  VEK_STRUCT_CdmaSmsParams& p = pOut->params;
  p.eParamMask = VEK_CDMA_PARAM_REPLY_SEQ | VEK_CDMA_PARAM_ADDRESS | VEK_CDMA_PARAM_USER_DATA |
                 VEK_CDMA_PARAM_PRIORITY | VEK_CDMA_PARAM_ACK_REQUESTS | VEK_CDMA_PARAM_LANGUAGE |
                 VEK_CDMA_PARAM_CALLBACK;
  p.eTeleservice = VEK_CDMA_TELESERVICE_MESSAGING;
  p.eMsgType = VEK_CDMA_MSGTYPE_SUBMIT;
  p.bReplySeq = 1;
  p.bDeliveryAckRequest = 1;
  p.dwLanguage = 1;
  p.eEncoding = VEK_CDMA_ENCODING_ASCII7;
  // The call-back number is the phone's own, when it fits the record.
  if (pszOwnNumber) {
    const size_t cchOwn = TextLength(pszOwnNumber, MAXLENGTH_ADDRESS);
    // An own number that is too long is merely left out, because the client did not ask for it. A
    // call-back number from the client that is too long fails the call further down.
    if (cchOwn <= VEK_CDMA_CALLBACK_CHARS) {
      std::memcpy(p.wszCallback, pszOwnNumber, cchOwn * sizeof(WCHAR));
      p.bCallbackLength = static_cast<BYTE>(cchOwn);
    } else {
      KWLOG_W(u"The phone's own number of %d characters is not given as call-back number", (int)cchOwn);
    }
  }

  if (dwParams & IS637_PARAM_TELESERVICE) {
    switch (submit.dwTeleservice) {
      case IS637_TELESERVICE_PAGING: p.eTeleservice = VEK_CDMA_TELESERVICE_PAGING; break;
      case IS637_TELESERVICE_MESSAGING: p.eTeleservice = VEK_CDMA_TELESERVICE_MESSAGING; break;
      case IS637_TELESERVICE_VOICEMAIL: p.eTeleservice = VEK_CDMA_TELESERVICE_VOICEMAIL; break;
      case IS637_TELESERVICE_WAP: p.eTeleservice = VEK_CDMA_TELESERVICE_WAP; break;
      default: p.eTeleservice = VEK_CDMA_TELESERVICE_MESSAGING; break;
    }
  }

  const RILADDRESS& dest = submit.raDestAddress;
  if (!(dwParams & IS637_PARAM_DESTADDRESS)) {
    KWLOG_C(u"No destination number found. Where to send SMS to? pRilMsg->dwParams = 0x%x", dwParams);
  } else if (!(dest.dwParams & RIL_PARAM_A_ADDRESS)) {
    KWLOG_C(u"No destination number found. Where to send SMS to? "
            u"pRilMsg->msgIS637OutSubmit.raDestAddress.dwParams = 0x%x",
            dest.dwParams);
  } else {
    p.eParamMask |= VEK_CDMA_PARAM_ADDRESS;
    // Stopping one short of the field keeps a terminating zero in szDest even when the whole text
    // is copied.
    const size_t cchDest = TextLength(dest.wszAddress, MAXLENGTH_ADDRESS - 1);
    WCHAR szDest[MAXLENGTH_ADDRESS] = {};
    size_t cch = 0;
    if (IsAlphanumericDestination(dest.wszAddress, cchDest, dwCarrierIndex)) {
      p.bDigitMode = 1;
      p.bNumberMode = 1;
      std::memcpy(szDest, dest.wszAddress, cchDest * sizeof(WCHAR));
      cch = cchDest;
    } else {
      // A dialled number keeps its digits only, so "+1 (555) 010" is sent as "1555010".
      p.bNumberPlan = 1;
      for (size_t i = 0; i < cchDest; ++i) {
        if (IsDigit(dest.wszAddress[i])) szDest[cch++] = dest.wszAddress[i];
      }
    }
    if (cch > VEK_CDMA_ADDRESS_CHARS) {
      KWLOG_C(u"The destination of %d characters does not fit its %d", (int)cch, VEK_CDMA_ADDRESS_CHARS);
      return E_INVALIDARG;
    }
    std::memcpy(p.wszAddress, szDest, cch * sizeof(WCHAR));
    p.bAddressLength = static_cast<BYTE>(cch);
  }

  if ((dwParams & IS637_PARAM_BEARERREPLY) && submit.bBearerReplyRequest == 0) {
    KWLOG_T(u"MS sets BEARERREPLYACK but bearerReplyRequest == 0, our tlAckReq = %d", p.bReplySeq);
  }
  if (dwParams & IS637_PARAM_MSGID) {
    pOut->nSMSId = static_cast<WORD>(submit.dwMsgID);
    p.eMsgType = VEK_CDMA_MSGTYPE_SUBMIT;
  }
  if (dwParams & IS637_PARAM_VALIDITYABS) {
    p.eParamMask |= VEK_CDMA_PARAM_VALIDITY;
    WriteBcdTime(submit.stValidityPeriodAbs, p.abValidity);
  }
  if (dwParams & IS637_PARAM_DEFERREDABS) {
    p.eParamMask |= VEK_CDMA_PARAM_DEFERRED;
    WriteBcdTime(submit.stDeferredDelTimeAbs, p.abDeferred);
  }
  p.eParamMask |= VEK_CDMA_PARAM_PRIORITY;
  if (dwParams & IS637_PARAM_PRIORITY) {
    DWORD dwPriority = 0;
    // A priority outside 1 to 4 is logged and sent as 0, the same as level 1.
    if (!RilLevelToRecord(submit.dwMsgPriority, &dwPriority)) {
      KWLOG_W(u"Unhandled RIL priority = %d", submit.dwMsgPriority);
    }
    p.ePriority = dwPriority;
  }
  if (dwParams & IS637_PARAM_PRIVACY) {
    p.eParamMask |= VEK_CDMA_PARAM_PRIVACY;
    DWORD dwPrivacy = 0;
    // An unknown privacy level leaves the 0 from the initial clearing, while the mask still marks
    // privacy as present.
    if (RilLevelToRecord(submit.dwMsgPrivacy, &dwPrivacy)) p.ePrivacy = dwPrivacy;
  }
  p.eParamMask |= VEK_CDMA_PARAM_ACK_REQUESTS;
  p.bDeliveryAckRequest = submit.bDeliveryAckRequest ? 1 : 0;
  if (dwParams & IS637_PARAM_LANGUAGE) {
    p.eParamMask |= VEK_CDMA_PARAM_LANGUAGE;
    p.dwLanguage = submit.dwMsgLang;
  }
  if (dwParams & IS637_PARAM_CALLBACK) {
    const RILADDRESS& callback = submit.raCallBackNumber;
    // Without an address in it, the client's call-back entry changes nothing and the phone's own
    // number stays.
    if (callback.dwParams & RIL_PARAM_A_ADDRESS) {
      const size_t cch = TextLength(callback.wszAddress, MAXLENGTH_ADDRESS);
      if (cch > VEK_CDMA_CALLBACK_CHARS) {
        KWLOG_C(u"The call-back number of %d characters does not fit its %d", (int)cch, VEK_CDMA_CALLBACK_CHARS);
        return E_INVALIDARG;
      }
      // The phone's own number may already be here. Over "5550100199", a shorter "5550123" would
      // otherwise leave the tail "199" behind it.
      std::memset(p.wszCallback, 0, sizeof(p.wszCallback));
      std::memcpy(p.wszCallback, callback.wszAddress, cch * sizeof(WCHAR));
      p.bCallbackLength = static_cast<BYTE>(cch);
    }
    p.eParamMask |= VEK_CDMA_PARAM_CALLBACK;
  }

  pOut->pSMSBody = pbBody;
  // Without a message parameter the size stays 0, and the record is still valid to return.
  pOut->sizeSMSBody = 0;
  if (dwParams & IS637_PARAM_MSG) {
    // The encoding matters only together with a message; an unknown one keeps the 7-bit ASCII set
    // at the start.
    if (dwParams & IS637_PARAM_ENCODING) {
      switch (submit.dwMsgEncoding) {
        case IS637_ENCODING_IA5: p.eEncoding = 1; break;
        case IS637_ENCODING_ASCII7: p.eEncoding = VEK_CDMA_ENCODING_ASCII7; break;
        case IS637_ENCODING_UNICODE: p.eEncoding = VEK_CDMA_ENCODING_UNICODE; break;
        case IS637_ENCODING_GSM7: p.eEncoding = VEK_CDMA_ENCODING_GSM7; break;
        case IS637_ENCODING_OCTET: p.eEncoding = VEK_CDMA_ENCODING_OCTET; break;
        default: break;
      }
    }
    p.eParamMask |= VEK_CDMA_PARAM_USER_DATA;
    DWORD cbBody = submit.cbMsgLength;
    // A body that is too long is cut to the buffer's size and the call still succeeds, unlike the
    // GSM record, which refuses it.
    if (cbBody > SMS_CDMA_BODY_MAX) {
      KWLOG_C(u"MO SMS payload corruption!!!, sCDMASms.sizeSMSBody = %d", cbBody);
      cbBody = SMS_CDMA_BODY_MAX;
    }
    std::memcpy(pbBody, submit.rgbMsg, cbBody);
    pOut->sizeSMSBody = cbBody;
  }
  return S_OK;
}
