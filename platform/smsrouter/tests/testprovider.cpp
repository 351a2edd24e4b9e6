// A small text provider for the SMS router's tests: one segment per send, the
// text as 7-bit ASCII one byte per character; it reads IS-637 messages of the
// paging and messaging teleservices in that coding.
#include <algorithm>
#include <mutex>

#include "host/module.h"
#include "smsprovider.h"
#include "testprovider.h"

namespace {

// Fills in IS-637 submits for the router and turns received IS-637 messages back into UTF-16 text,
// counting calls on the way. A send writes bytes, coding, length and id into the router's own
// message and passes it back through the router's callback; a read widens the message bytes into
// the router's buffer. The counters and the next message id are shared by all callers and are
// touched only under this lock.
std::mutex g_lock;
testprovider::Calls g_calls;
DWORD g_nextMessageId = 0;

// In bytes: room for 255 UTF-16 characters, as Text_Read writes two bytes for each.
constexpr DWORD kTextBuffer = 510;
// Result of a read whose text does not fit the router's buffer.
[[maybe_unused]] constexpr HRESULT kTextTooLong = static_cast<HRESULT>(0x82000102);

}  // namespace

extern "C" {

HR_MODULE_EXPORT HRESULT Text_Initialize() {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_calls.initialize;
  return S_OK;
}

HR_MODULE_EXPORT HRESULT Text_Deinitialize() {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_calls.deinitialize;
  return S_OK;
}

HR_MODULE_EXPORT BOOL Text_RecognizeMessage(const RILMESSAGE* pMessage) {
  const DWORD needed = RIL_PARAM_IS637_TYPE | RIL_PARAM_IS637_TELESERVICE;
  // Both bits must be set, not just one, because the type and the teleservice are both read below.
  if (pMessage == nullptr || (pMessage->dwParams & needed) != needed) return FALSE;
  if (pMessage->dwType != RIL_MSGTYPE_IN_IS637DELIVER) return FALSE;
  const DWORD teleservice = pMessage->msgIS637InDeliver.dwTeleservice;
  return teleservice == RIL_IS637_TELESERVICE_PAGING || teleservice == RIL_IS637_TELESERVICE_MESSAGING;
}

HR_MODULE_EXPORT HRESULT Text_GetMessageInfo(const RILMESSAGE*, SmsMessageInfo* pInfo) {
  *pInfo = SmsMessageInfo{};
  pInfo->cbSize = sizeof(SmsMessageInfo);
  // S_FALSE still passes SUCCEEDED(); the caller gets a cleared record with only its size set.
  return S_FALSE;
}

HR_MODULE_EXPORT HRESULT Text_GetSize(const RILMESSAGE*, const BYTE*, DWORD, DWORD* pcbText) {
  *pcbText = kTextBuffer;
  return S_OK;
}

HR_MODULE_EXPORT HRESULT Text_Send(DWORD_PTR dwRouterContext, const BYTE* pbUserData, DWORD cbUserData,
                                   const BYTE*, DWORD, DWORD dwEncoding, RILMESSAGE* pMessage,
                                   PFN_SMS_SENDMESSAGE pfnSend) {
  if (pMessage == nullptr || pfnSend == nullptr) return E_INVALIDARG;
  auto& submit = pMessage->msgIS637OutSubmit;
  DWORD length = 0;
  if (dwEncoding == SMS_DATA_ENCODING_8BIT) {
    if (cbUserData > sizeof(submit.rgbMsg)) return E_INVALIDARG;
    std::copy_n(pbUserData, cbUserData, submit.rgbMsg);
    length = cbUserData;
  } else {
    // Two input bytes become one message byte, so the limit is checked in characters.
    if (cbUserData / 2 > sizeof(submit.rgbMsg)) return E_INVALIDARG;
    // An odd last byte is dropped: 5 bytes give 2 characters.
    for (DWORD i = 0; i + 1 < cbUserData; i += 2) {
      // Low byte first: E9 00 gives 0x00E9, which is not below 0x80 and becomes '_'. A surrogate
      // pair becomes two of them.
      const unsigned c = pbUserData[i] | pbUserData[i + 1] << 8;
      submit.rgbMsg[length++] = static_cast<BYTE>(c < 0x80 ? c : '_');
    }
  }
  {
    // The lock ends with this block, before pfnSend runs, so a callback that enters the provider
    // again does not deadlock.
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_calls.send;
    submit.dwMsgID = g_nextMessageId++;
  }
  submit.dwMsgEncoding = RIL_IS637_ENCODING_ASCII7;
  submit.cbMsgLength = length;
  // Added with OR to keep the bits the router has already set.
  pMessage->dwParams |= RIL_PARAM_IS637_ENCODING | RIL_PARAM_IS637_MSGLENGTH | RIL_PARAM_IS637_MSG |
                        RIL_PARAM_IS637_MSGID;
  return pfnSend(dwRouterContext, pMessage, SMS_TEXT_PROTOCOL);
}

#ifndef TESTPROVIDER_WITHOUT_READ
HR_MODULE_EXPORT HRESULT Text_Read(DWORD_PTR, const SmsReceivedRecord* pReceived, BYTE* pbText, DWORD cbText,
                                   BYTE* pbProviderData, DWORD cbProviderData, DWORD, DWORD* pcbWritten) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_calls.read;
  }
  *pcbWritten = 0;
  if (cbProviderData != sizeof(TextProviderData)) return static_cast<HRESULT>(0x82000103);
  *reinterpret_cast<TextProviderData*>(pbProviderData) = TextProviderData{};
  const auto& deliver = pReceived->rmMessage.msgIS637InDeliver;
  // Any other coding is a successful read of no text, with *pcbWritten at 0.
  if (deliver.dwMsgEncoding != RIL_IS637_ENCODING_ASCII7) return S_OK;
  // The message states its own length; the cap keeps the loop inside rgbMsg.
  const DWORD length = std::min<DWORD>(deliver.cbMsgLength, sizeof(deliver.rgbMsg));
  *pcbWritten = 2 * length;
  // "Call me" has 7 characters and needs 14 bytes. If cbText is smaller, nothing is copied, but
  // *pcbWritten keeps the size needed.
  if (*pcbWritten > cbText) return kTextTooLong;
  for (DWORD i = 0; i < length; ++i) {
    pbText[2 * i] = deliver.rgbMsg[i];
    pbText[2 * i + 1] = 0;
  }
  return S_OK;
}
#endif

HR_MODULE_EXPORT void TestProvider_GetCalls(testprovider::Calls* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  *out = g_calls;
}

HR_MODULE_EXPORT void TestProvider_ResetCalls() {
  std::lock_guard<std::mutex> guard(g_lock);
  // The next message id is not reset and goes on rising while the module stays loaded.
  g_calls = {};
}

}  // extern "C"
