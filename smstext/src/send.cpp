// Text_Send: the user's text cut into numbered segments of 7-bit text, each
// filled into the router's RIL message and handed to its send function.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "commonkit.h"
#include "smstext.h"
#include "textprovider.h"

namespace {

using namespace smstext;

// Process-wide, set by the first Text_Send: characters per segment (0 until
// then) and the id of the next message sent. The router calls one provider
// function at a time; the words are atomic because its callers' threads vary.
std::atomic<DWORD> g_dwMaxSegmentChars{0};
std::atomic<DWORD> g_dwNextMessageId{0};

constexpr WCHAR kTextSharedKey[] = u"Software\\Microsoft\\SMS\\TextShared";
constexpr WCHAR kMaxCharsValue[] = u"IS637MaxAsciiCharacters";

// Work buffers of one segment: the prefix and user data (at most the default
// length in 16-bit characters) and its 7-bit text.
constexpr DWORD kSegmentBytesMax = kDefaultSegmentChars * sizeof(WCHAR);
constexpr DWORD kTextBytesMax = kDefaultSegmentChars;
static_assert(kTextBytesMax <= MAXLENGTH_MSG, "a segment's text fits the message's text field");

// The segment length, read from the registry on the first call. A value that
// leaves no room for the prefix (0 to 7) or lies above the default takes the
// default.
DWORD SegmentChars() {
  DWORD dwChars = g_dwMaxSegmentChars.load();
  if (dwChars != 0) return dwChars;
  dwChars = kDefaultSegmentChars;
  DWORD dwValue = 0;
  if (GetRegValue(HKEY_CURRENT_USER, kTextSharedKey, kMaxCharsValue, dwValue) != ERROR_SUCCESS) {
    KWLOG_W(u"Failed to read KWMaxSegByte from the registry");
  } else {
    KWLOG_T(u"Successfully read the SMS length = %d", dwValue);
    if (dwValue > kPrefixChars && dwValue <= kDefaultSegmentChars) dwChars = dwValue;
  }
  g_dwMaxSegmentChars.store(dwChars);
  return dwChars;
}

// The CDMA options of 688-byte provider data: priority and call-back number.
// Returns the running result (E_INVALIDARG for a call-back type above 6).
HRESULT ApplyCdmaOptions(const BYTE* pbProviderData, DWORD cbProviderData, HRESULT hr, RILMESSAGE* pMessage) {
  if (pbProviderData == nullptr || cbProviderData != kProviderDataSize || FAILED(hr)) return hr;
  TextProviderData data;
  std::memcpy(&data, pbProviderData, sizeof(data));
  if (data.dwCdmaOptions > kCdmaOptionsHighest) return hr;
  auto& submit = pMessage->msgIS637OutSubmit;
  if (data.dwCdmaOptions & TEXT_CDMA_OPTION_PRIORITY) {
    submit.dwMsgPriority = MapTextProviderPriorityToRil(data.dwPriority);
    if (submit.dwMsgPriority != kPriorityNone) pMessage->dwParams |= RIL_PARAM_IS637_PRIORITY;
  }
  if (data.dwCdmaOptions & TEXT_CDMA_OPTION_CALLBACK) {
    hr = TextProviderCallbackToRil(data.dwCallbackType, data.wszCallbackNumber, &submit.raCallBackNumber);
    if (SUCCEEDED(hr)) pMessage->dwParams |= RIL_PARAM_IS637_CALLBACK;
  }
  return hr;
}

HRESULT SendFilled(DWORD_PTR dwRouterContext, RILMESSAGE* pMessage, PFN_SMS_SENDMESSAGE pfnSend) {
  const DWORD dwMsgId = pMessage->msgIS637OutSubmit.dwMsgID;
  KWLOG_T(u"Before smsmsmSendMessageFunction(): MsgID = %d", dwMsgId);
  const HRESULT hr = pfnSend(dwRouterContext, pMessage, SMS_TEXT_PROTOCOL);
  KWLOG_T(u"After smsmsmSendMessageFunction(): MsgID = %d", dwMsgId);
  return hr;
}

}  // namespace

HRESULT Text_Send(DWORD_PTR dwRouterContext, const BYTE* pbUserData, DWORD cbUserData, const BYTE* pbProviderData,
                  DWORD cbProviderData, DWORD dwEncoding, RILMESSAGE* pMessage, PFN_SMS_SENDMESSAGE pfnSend) {
  KWLOG_T(u"Text_Send(): dwDataSize = %d", cbUserData);
  const DWORD dwMaxChars = SegmentChars();
  if (pMessage == nullptr) {
    KWLOG_C(u"Text_Send(): RILMessage is NULL. Message not sent to RIL");
    return E_INVALIDARG;
  }
  if (pfnSend == nullptr) {
    KWLOG_C(u"Text_Send(): SendMessageFunction callback is not set! Message not sent to RIL!");
    return E_INVALIDARG;
  }
  auto& submit = pMessage->msgIS637OutSubmit;
  if (pbProviderData == nullptr || cbProviderData == 0) {
    KWLOG_T(u"Text_Send(): Provider specific data empty! Anyway it is not supported now");
  } else if (cbProviderData >= sizeof(DWORD)) {
    DWORD dwOptions = 0;
    std::memcpy(&dwOptions, pbProviderData + offsetof(TextProviderData, dwMessageOptions), sizeof(dwOptions));
    if (dwOptions & TEXT_MESSAGE_OPTION_USERACK) {
      pMessage->dwParams |= RIL_PARAM_IS637_USERACK;
      submit.bDeliveryAckRequest = TRUE;
    }
  }

  HRESULT hr = S_OK;
  if (pbUserData == nullptr || cbUserData == 0) {
    KWLOG_T(u"Text_Send(): User data is empty");
    submit.dwMsgID = g_dwNextMessageId.fetch_add(1);
    submit.dwMsgEncoding = RIL_IS637_ENCODING_ASCII7;
    std::memset(submit.rgbMsg, 0, sizeof(submit.rgbMsg));
    submit.cbMsgLength = 0;
    pMessage->dwParams |= kTextParams;
    hr = ApplyCdmaOptions(pbProviderData, cbProviderData, hr, pMessage);
    return SendFilled(dwRouterContext, pMessage, pfnSend);
  }

  SegmentPlan plan;
  if (!PlanSegments(cbUserData, dwEncoding, dwMaxChars, &plan)) return E_INVALIDARG;
  submit.dwMsgEncoding = RILEncodingFromSMSEncoding(dwEncoding);
  BYTE rgbSegment[kSegmentBytesMax];
  BYTE rgbText[kTextBytesMax];
  DWORD cbDone = 0;
  for (DWORD nSegment = 1; cbDone < cbUserData && SUCCEEDED(hr); ++nSegment) {
    const DWORD cbTake = std::min(plan.cbSegment, cbUserData - cbDone);
    const DWORD cbPrefix =
        plan.cbPrefix != 0 ? GetPaddingData(dwEncoding, nSegment, plan.dwCount, rgbSegment, sizeof(rgbSegment)) : 0;
    std::memcpy(rgbSegment + cbPrefix, pbUserData + cbDone, cbTake);
    const DWORD cchText = ConvertSegmentText(dwEncoding, rgbSegment, cbPrefix + cbTake, rgbText, sizeof(rgbText));

    pMessage->dwParams |= kTextParams;
    hr = ApplyCdmaOptions(pbProviderData, cbProviderData, hr, pMessage);
    submit.dwMsgID = g_dwNextMessageId.fetch_add(1);
    std::memset(submit.rgbMsg, 0, sizeof(submit.rgbMsg));
    std::memcpy(submit.rgbMsg, rgbText, cchText);
    submit.cbMsgLength = cchText;
    hr = SendFilled(dwRouterContext, pMessage, pfnSend);
    cbDone += cbTake;
  }
  return hr;
}
