// The SMS router stand-in: it loads a text-message provider by module name
// (smsprovider.h), sends what a program hands it through the provider and the
// RIL proxy to the radio driver, and has the provider read each message the
// driver delivers into the router's inbox.
//
// Lock order: the router's provider lock (one provider call at a time, as the
// contract says) is taken before its RIL client is called; the client's
// delivery thread never takes it: received messages are read on the router's
// own thread.
#pragma once

#include <string>
#include <vector>

#include "../smsprovider.h"

namespace host::smsrouter {

inline constexpr char16_t kDefaultProvider[] = u"smstext.dll";
// Waits on the host clock: a send until the driver has the module's answer.
inline constexpr DWORD kSendWaitMs = 60000;

// Loads the provider module by name, binds its seven exports by name and calls
// Text_Initialize. False with *error when the module or an export is missing,
// or the router already runs (nothing stays loaded from a failed start).
bool Start(const std::u16string& provider = kDefaultProvider, std::string* error = nullptr);
// Stops reading, calls Text_Deinitialize, frees the provider and closes the
// RIL session. The inbox and the record of sends stay until the next Start.
void Stop();
bool IsRunning();

// A program's send: destination address (digits), user data in one of the
// SMS_DATA_ENCODING_* encodings and the provider data. Returns the
// provider's result; E_FAIL (0x80004005) when the router does not run.
HRESULT Send(const std::u16string& destination, const void* userData, DWORD userDataSize, DWORD encoding,
             const TextProviderData* providerData = nullptr);
// The same for 16-bit text in the default encoding.
HRESULT SendText(const std::u16string& destination, const std::u16string& text,
                 const TextProviderData* providerData = nullptr);

// One message the provider handed the send function, and what came of it.
struct SentMessage {
  RILMESSAGE message;      // as the provider filled it
  std::u16string protocol;
  HRESULT result = S_OK;   // S_OK when the driver sent it; its error otherwise
};
std::vector<SentMessage> Sent();

// One message the driver delivered.
struct ReceivedMessage {
  RILMESSAGE message;
  bool recognised = false;    // the provider took it (the rest is left empty otherwise)
  HRESULT result = S_OK;      // Text_Read's result
  std::u16string text;        // the text it read (empty when it did not fit)
  DWORD bytesWritten = 0;     // the size of the text Text_Read reported
  TextProviderData providerData{};
};
std::vector<ReceivedMessage> Inbox();
// Waits up to timeoutMs of the host clock until the inbox holds `count` messages.
bool WaitForInbox(size_t count, DWORD timeoutMs);

}  // namespace host::smsrouter
