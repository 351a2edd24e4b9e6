// Received messages: which are the provider's own, the size of the reader's
// buffer, and Text_Read, which decodes the text into 16-bit characters and the
// message's options into the provider data.
#include <algorithm>
#include <cstring>

#include "commonkit.h"
#include "smstext.h"
#include "textprovider.h"

namespace smstext {

// Accepts received messages for the provider and turns their text and options into the reader's
// two buffers. The decoder yields characters with a count and no terminator, and Text_Read then
// stores them as bytes, low byte first. A message without text or length bits, with length 0 or
// with an unsupported encoding decodes to an empty text and still succeeds; only a length beyond
// the text field fails. The text buffer's size can be had beforehand from Text_GetSize, which
// gives one fixed upper limit.
HRESULT DecodeReceivedText(const RILMESSAGE& message, WCHAR* pwszOut, DWORD* pcch) {
  *pcch = 0;
  const auto& deliver = message.msgIS637InDeliver;
  constexpr DWORD kTextBits = RIL_PARAM_IS637_MSG | RIL_PARAM_IS637_MSGLENGTH;
  if ((message.dwParams & kTextBits) != kTextBits) return S_OK;
  DWORD cch = deliver.cbMsgLength;
  // The encoding is rejected here only when its parameter bit is set; without the bit, the switch
  // below still goes by the field's value.
  if ((message.dwParams & RIL_PARAM_IS637_ENCODING) && deliver.dwMsgEncoding != RIL_IS637_ENCODING_ASCII7 &&
      deliver.dwMsgEncoding != RIL_IS637_ENCODING_UNICODE) {
    KWLOG_W(u"Unsupported RIL_MSGCODING = %d!!!", deliver.dwMsgEncoding);
    cch = 0;
  }
  if (cch == 0) return S_OK;
  // The length never counts past the text field's bytes: a longer one is a
  // malformed record, refused before anything is read.
  if (cch > sizeof(deliver.rgbMsg)) {
    KWLOG_C(u"Text_Read: a text of %d characters does not fit its %d bytes", cch, (DWORD)sizeof(deliver.rgbMsg));
    return E_FAIL;
  }
  switch (deliver.dwMsgEncoding) {
    case RIL_IS637_ENCODING_ASCII7:
      // Here the length alone sets the end: a zero byte inside the text is kept as a character.
      for (DWORD i = 0; i < cch; ++i) pwszOut[i] = deliver.rgbMsg[i];
      *pcch = cch;
      return S_OK;
    case RIL_IS637_ENCODING_UNICODE: {
      // Up to the terminator, at most the length field's characters and the
      // field's own. The driver counts a 16-bit text's length in bytes, so a
      // length up to the field's bytes is its own and ends at the terminator.
      constexpr DWORD kFieldChars = sizeof(deliver.rgbMsg) / sizeof(WCHAR);
      // Five characters sent with a byte length of 10 give a limit of 10 characters, and the zero
      // after the fifth ends the loop with n = 5.
      const DWORD cchMax = std::min(cch, kFieldChars);
      DWORD n = 0;
      for (; n < cchMax; ++n) {
        // Low byte first: 0x41 0x00 becomes u'A'.
        const WCHAR wc = static_cast<WCHAR>(deliver.rgbMsg[2 * n] | deliver.rgbMsg[2 * n + 1] << 8);
        if (wc == u'\0') break;
        pwszOut[n] = wc;
      }
      *pcch = n;
      return S_OK;
    }
    default:
      KWLOG_W(u"unsupported SMS encoing type %d", deliver.dwMsgEncoding);
      return S_OK;
  }
}

}  // namespace smstext

using namespace smstext;

BOOL Text_RecognizeMessage(const RILMESSAGE* pMessage) {
  if (pMessage == nullptr) return FALSE;
  KWLOG_T(u"Text_RecognizeMessage(): Msg mask = 0x%x, type = %d", pMessage->dwParams, pMessage->dwType);
  constexpr DWORD kNeeded = RIL_PARAM_IS637_TYPE | RIL_PARAM_IS637_TELESERVICE;
  // The parameter bits are tested before the teleservice is read, since a field counts only when
  // its bit is set, and the type must say that the deliver member is the one in use.
  if ((pMessage->dwParams & kNeeded) != kNeeded || pMessage->dwType != RIL_MSGTYPE_IN_IS637DELIVER) return FALSE;
  const DWORD dwTeleservice = pMessage->msgIS637InDeliver.dwTeleservice;
  return dwTeleservice == RIL_IS637_TELESERVICE_PAGING || dwTeleservice == RIL_IS637_TELESERVICE_MESSAGING;
}

HRESULT Text_GetMessageInfo(const RILMESSAGE* pMessage, SmsMessageInfo* pInfo) {
  KWLOG_T(u"Text_GetMessageInfo(): Msg mask = 0x%x, type = %d", pMessage ? pMessage->dwParams : 0,
          pMessage ? pMessage->dwType : 0);
  if (pInfo == nullptr) return E_INVALIDARG;
  std::memset(pInfo, 0, sizeof(*pInfo));
  pInfo->cbSize = sizeof(SmsMessageInfo);
  return S_FALSE;
}

// The message and provider data are ignored, so the answer is the same for each message.
HRESULT Text_GetSize(const RILMESSAGE*, const BYTE*, DWORD, DWORD* pcbText) {
  KWLOG_T(u"Text_GetSize()");
  if (pcbText == nullptr) return E_INVALIDARG;
  *pcbText = kLargestTextBytes;
  return S_OK;
}

HRESULT Text_Read(DWORD_PTR, const SmsReceivedRecord* pReceived, BYTE* pbText, DWORD cbText, BYTE* pbProviderData,
                  DWORD cbProviderData, DWORD, DWORD* pcbWritten) {
  if (pcbWritten == nullptr) return E_INVALIDARG;
  *pcbWritten = 0;
  // A record that states a smaller size is refused before any of its message fields are read.
  if (pReceived == nullptr || pReceived->cbSize < sizeof(SmsReceivedRecord)) {
    KWLOG_C(u"Text_Read(): no received record of %d bytes", (DWORD)sizeof(SmsReceivedRecord));
    return E_INVALIDARG;
  }
  const RILMESSAGE& message = pReceived->rmMessage;
  const auto& deliver = message.msgIS637InDeliver;
  KWLOG_T(u"Text_Read(): Msg mask = 0x%x, type = %d, MsgID = %d", message.dwParams, message.dwType, deliver.dwMsgID);
  if (deliver.dwTeleservice == RIL_IS637_TELESERVICE_MESSAGING) KWLOG_T(u"Text_Read: Message(CMT)  rcvd");
  if (deliver.dwTeleservice == RIL_IS637_TELESERVICE_PAGING) KWLOG_T(u"Text_Read: Page(CPT)  rcvd");
  // Tested before the pointer, so a NULL pointer with size 0 gets the size error and not
  // E_INVALIDARG.
  if (cbProviderData != kProviderDataSize) return kBadProviderDataSize;
  if (pbProviderData == nullptr) return E_INVALIDARG;

  HRESULT hr = S_OK;
  // Worked on as a local copy, because the caller's byte buffer need not be aligned for the
  // structure. Starting from the caller's bytes keeps whatever the assignments below don't set.
  TextProviderData data;
  std::memcpy(&data, pbProviderData, sizeof(data));
  data.dwMessageOptions = 0;
  const bool fClass0 =
      (message.dwParams & RIL_PARAM_IS637_DISPLAYMODE) && deliver.dwMsgDisplayMode == kDisplayModeClass0;
  data.dwMessageClass = fClass0 ? 0 : 1;
  data.dwReplaceOption = 0;
  data.dwCdmaOptions = 0;
  data.dwCallbackType = 0;
  std::fill(std::begin(data.wszCallbackNumber), std::end(data.wszCallbackNumber), u'\0');
  if (message.dwParams & RIL_PARAM_IS637_CALLBACK) {
    // A call-back number that can't be read doesn't stop the read: the text is still delivered,
    // but this failure is what the caller gets back unless the text buffer is too small as well.
    hr = RilCallbackToTextProvider(deliver.raCallBackNumber, &data.dwCallbackType, data.wszCallbackNumber);
    if (SUCCEEDED(hr)) data.dwCdmaOptions |= TEXT_CDMA_OPTION_CALLBACK;
  }
  if (message.dwParams & RIL_PARAM_IS637_PRIORITY) {
    data.dwPriority = MapRilPriorityToTextProvider(deliver.dwMsgPriority);
    if (data.dwPriority != kPriorityNone) data.dwCdmaOptions |= TEXT_CDMA_OPTION_PRIORITY;
  } else {
    data.dwPriority = kPriorityNone;
  }
  if ((message.dwParams & RIL_PARAM_IS637_FLAGS) && (message.dwFlags & kMessageFlagUserAck))
    data.dwMessageOptions |= TEXT_MESSAGE_OPTION_USERACK;
  // Written before the text is decoded, so the options reach the caller even when the text fails
  // or does not fit.
  std::memcpy(pbProviderData, &data, sizeof(data));

  WCHAR wszText[MAXLENGTH_MSG];
  DWORD cch = 0;
  if (FAILED(DecodeReceivedText(message, wszText, &cch))) return E_FAIL;
  const DWORD cbNeeded = cch * sizeof(WCHAR);
  // Five characters need 10 bytes; with cbText 8 nothing is copied, yet *pcbWritten becomes 10, so
  // the caller learns the size to supply. An empty text passes even with a NULL buffer.
  if (cbNeeded > cbText || (cbNeeded != 0 && pbText == nullptr)) {
    hr = kTextBufferTooSmall;
  } else {
    for (DWORD i = 0; i < cch; ++i) {  // little-endian 16-bit characters
      pbText[2 * i] = static_cast<BYTE>(wszText[i]);
      pbText[2 * i + 1] = static_cast<BYTE>(wszText[i] >> 8);
    }
  }
  *pcbWritten = cbNeeded;
  return hr;
}
