// What the provider's tests share: the module loaded by name and its exports
// bound by name, as the SMS router binds them, on a fresh registry; a send
// function that keeps a copy of each message it is handed; and readers of a
// record's bytes at a given offset.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/registry.h"
#include "smstext.h"
#include "test_support.h"
#include "windows.h"

namespace smstext_test {

// The debug-output lines written while it lives.
using DebugLines = toolbox_test::DebugCapture;

// The little-endian 32-bit word at a byte offset of a record.
template <typename Record>
DWORD WordAt(const Record& record, size_t offset) {
  const BYTE* b = reinterpret_cast<const BYTE*>(&record) + offset;
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
}
template <typename Record>
std::vector<BYTE> BytesAt(const Record& record, size_t offset, size_t count) {
  const BYTE* b = reinterpret_cast<const BYTE*>(&record) + offset;
  return std::vector<BYTE>(b, b + count);
}
// 16-bit text as the router hands it over: little-endian bytes.
inline std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return bytes;
}

// What the send function was handed; its results in turn (S_OK after them).
struct Router {
  std::vector<RILMESSAGE> sent;
  std::vector<std::u16string> protocols;
  std::vector<HRESULT> results;

  static HRESULT Send(DWORD_PTR dwRouterContext, const RILMESSAGE* pMessage, LPCWSTR pszProtocol) {
    Router* router = reinterpret_cast<Router*>(dwRouterContext);
    router->sent.push_back(*pMessage);
    router->protocols.push_back(pszProtocol != nullptr ? pszProtocol : u"");
    const size_t n = router->sent.size() - 1;
    return n < router->results.size() ? router->results[n] : S_OK;
  }
  DWORD_PTR Context() { return reinterpret_cast<DWORD_PTR>(this); }
  // The text of the n-th message sent.
  std::string Text(size_t n) const {
    const auto& submit = sent.at(n).msgIS637OutSubmit;
    return std::string(reinterpret_cast<const char*>(submit.rgbMsg), submit.cbMsgLength);
  }
};

// The router's message before Text_Send: an IS-637 submit to 5551234 of the
// messaging teleservice.
inline RILMESSAGE SubmitRecord() {
  RILMESSAGE message;
  std::memset(&message, 0, sizeof(message));
  message.cbSize = sizeof(RILMESSAGE);
  message.dwType = RIL_MSGTYPE_OUT_IS637SUBMIT;
  message.dwParams = RIL_PARAM_IS637_TYPE | RIL_PARAM_IS637_DESTADDRESS | RIL_PARAM_IS637_TELESERVICE;
  auto& to = message.msgIS637OutSubmit.raDestAddress;
  to.cbSize = sizeof(RILADDRESS);
  to.dwParams = RIL_PARAM_A_ALL;
  to.dwNumPlan = RIL_NUMPLAN_TELEPHONE;
  std::memcpy(to.wszAddress, u"5551234", sizeof(u"5551234"));
  message.msgIS637OutSubmit.dwTeleservice = RIL_IS637_TELESERVICE_MESSAGING;
  return message;
}

// The provider module, loaded by name on a fresh registry (the registry text
// after the header line), its exports bound by name. Each load starts the
// module's process-wide values afresh.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(""); }
  void TearDown() override {
    Unload();
    host::registry::Reset();
  }
  void Load(const std::string& registry) {
    Unload();
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText("HandsetRegistry 1\n" + registry, &error)) << error;
    m_module = LoadLibraryW(u"smstext.dll");
    ASSERT_NE(m_module, nullptr) << "smstext.dll does not load";
    Bind(&Initialize, u"Text_Initialize");
    Bind(&Deinitialize, u"Text_Deinitialize");
    Bind(&RecognizeMessage, u"Text_RecognizeMessage");
    Bind(&GetMessageInfo, u"Text_GetMessageInfo");
    Bind(&GetSize, u"Text_GetSize");
    Bind(&Send, u"Text_Send");
    Bind(&Read, u"Text_Read");
  }
  // The module with IS637MaxAsciiCharacters set to the value.
  void LoadWithMaxChars(DWORD value) {
    char text[160];
    std::snprintf(text, sizeof(text),
                  "[HKEY_CURRENT_USER\\Software\\Microsoft\\SMS\\TextShared]\n"
                  "\"IS637MaxAsciiCharacters\"=dword:%08x\n",
                  value);
    Load(text);
  }
  void Unload() {
    if (m_module != nullptr) FreeLibrary(m_module);
    m_module = nullptr;
  }

  // Text_Send of 16-bit text (encoding 0), or of bytes in an encoding.
  HRESULT SendText(const std::u16string& text, const TextProviderData* data = nullptr) {
    const std::vector<BYTE> bytes = Utf16Bytes(text);
    return SendBytes(bytes, SMS_DATA_ENCODING_DEFAULT, data);
  }
  HRESULT SendBytes(const std::vector<BYTE>& bytes, DWORD encoding, const TextProviderData* data = nullptr,
                    DWORD dataSize = sizeof(TextProviderData)) {
    RILMESSAGE message = SubmitRecord();
    return Send(m_router.Context(), bytes.empty() ? nullptr : bytes.data(), static_cast<DWORD>(bytes.size()),
                reinterpret_cast<const BYTE*>(data), data != nullptr ? dataSize : 0, encoding, &message,
                Router::Send);
  }

  HMODULE m_module = nullptr;
  Router m_router;
  decltype(&Text_Initialize) Initialize = nullptr;
  decltype(&Text_Deinitialize) Deinitialize = nullptr;
  decltype(&Text_RecognizeMessage) RecognizeMessage = nullptr;
  decltype(&Text_GetMessageInfo) GetMessageInfo = nullptr;
  decltype(&Text_GetSize) GetSize = nullptr;
  decltype(&Text_Send) Send = nullptr;
  decltype(&Text_Read) Read = nullptr;

 private:
  template <typename T>
  void Bind(T* slot, const char16_t* name) {
    *slot = reinterpret_cast<T>(GetProcAddressW(m_module, name));
    ASSERT_NE(*slot, nullptr) << "missing export";
  }
};

}  // namespace smstext_test
