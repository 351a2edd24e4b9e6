// The SMS router stand-in: a text provider loaded by name, sends through it to
// the radio driver, and received messages read through it on the router's
// own thread.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "host/kobject.h"
#include "host/rilproxy.h"
#include "host/smsrouter.h"
#include "windows.h"

namespace host::smsrouter {
namespace {

// The provider's exports, bound by name.
enum Export { kInitialize, kDeinitialize, kRecognize, kMessageInfo, kGetSize, kSend, kRead, kExportCount };
constexpr const char16_t* kExportNames[] = {
    u"Text_Initialize",  u"Text_Deinitialize", u"Text_RecognizeMessage", u"Text_GetMessageInfo",
    u"Text_GetSize",     u"Text_Send",         u"Text_Read",
};
static_assert(sizeof(kExportNames) / sizeof(kExportNames[0]) == kExportCount, "one name per export");

// A text buffer a provider may ask for when it reads a message.
constexpr DWORD kMaxTextBuffer = 64 * 1024;

// Lock order: providerLock, then the client's calls, then lock (innermost).
// The client's delivery thread takes only lock.
struct Router {
  std::mutex providerLock;  // one provider call at a time; guards the provider fields
  HMODULE module = nullptr;
  FARPROC procs[kExportCount] = {};
  std::atomic<bool> sending{false};  // a Text_Send runs: its send function may be called

  std::mutex lock;  // guards the fields below
  bool running = false;
  std::shared_ptr<rilproxy::Client> client;
  std::deque<RILMESSAGE> delivered;  // not yet read
  std::vector<SentMessage> sent;
  std::vector<ReceivedMessage> inbox;
  // Made by the first start and kept, so that no waiter meets a closed handle.
  HANDLE wake = nullptr;          // auto-reset: something was delivered
  HANDLE stop = nullptr;          // manual-reset: the reader leaves
  HANDLE inboxChanged = nullptr;  // manual-reset: the inbox grew
  HANDLE reader = nullptr;        // the reader thread while the router runs
};

Router& R() {
  static auto* router = new Router;  // the reader and the client may outlive static destruction
  return *router;
}

template <typename F>
F Bound(const Router& router, Export e) {
  return reinterpret_cast<F>(router.procs[e]);
}

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

// The driver's messages, taken on the proxy's thread: copied for the reader.
void OnNotify(DWORD code, const BYTE* data, DWORD size) {
  if (code != RIL_NOTIFY_MESSAGE && code != RIL_NOTIFY_BCMESSAGE && code != RIL_NOTIFY_STATUSMESSAGE) return;
  if (data == nullptr || size < offsetof(RILMESSAGE, msgInDeliver)) return;
  RILMESSAGE message;
  std::memset(&message, 0, sizeof(message));
  std::memcpy(&message, data, std::min<size_t>(size, sizeof(message)));
  Router& router = R();
  std::lock_guard<std::mutex> guard(router.lock);
  if (!router.running) return;
  router.delivered.push_back(message);
  SetEvent(router.wake);
}

void AddToInbox(Router& router, ReceivedMessage received) {
  std::lock_guard<std::mutex> guard(router.lock);
  router.inbox.push_back(std::move(received));
  SetEvent(router.inboxChanged);
}

// Has the provider read one delivered message. Call with providerLock held.
ReceivedMessage ReadLocked(Router& router, const RILMESSAGE& message) {
  ReceivedMessage received;
  received.message = message;
  if (router.module == nullptr || !Bound<PFN_TEXT_RECOGNIZEMESSAGE>(router, kRecognize)(&message)) return received;
  received.recognised = true;
  SmsMessageInfo info;
  Bound<PFN_TEXT_GETMESSAGEINFO>(router, kMessageInfo)(&message, &info);
  auto* providerData = reinterpret_cast<BYTE*>(&received.providerData);
  DWORD textSize = 0;
  received.result =
      Bound<PFN_TEXT_GETSIZE>(router, kGetSize)(&message, providerData, sizeof(TextProviderData), &textSize);
  if (FAILED(received.result)) return received;
  textSize = std::min(textSize, kMaxTextBuffer);
  std::vector<BYTE> text(textSize);
  auto record = std::make_unique<SmsReceivedRecord>();
  record->cbSize = sizeof(SmsReceivedRecord);
  record->rmMessage = message;
  received.result = Bound<PFN_TEXT_READ>(router, kRead)(reinterpret_cast<DWORD_PTR>(&router), record.get(),
                                                       text.data(), textSize, providerData,
                                                       sizeof(TextProviderData), 0, &received.bytesWritten);
  if (SUCCEEDED(received.result) && received.bytesWritten <= textSize) {
    for (DWORD i = 0; i + 1 < received.bytesWritten; i += 2)
      received.text.push_back(static_cast<char16_t>(text[i] | text[i + 1] << 8));
  }
  return received;
}

DWORD ReaderThread(LPVOID) {
  Router& router = R();
  const HANDLE waits[] = {router.stop, router.wake};
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    for (;;) {
      RILMESSAGE message;
      {
        std::lock_guard<std::mutex> guard(router.lock);
        if (router.delivered.empty()) break;
        message = router.delivered.front();
        router.delivered.pop_front();
      }
      ReceivedMessage received;
      {
        std::lock_guard<std::mutex> guard(router.providerLock);
        received = ReadLocked(router, message);
      }
      AddToInbox(router, std::move(received));
    }
  }
  return 0;
}

// The send function the provider calls for each message it fills: the message
// goes to the driver, and the driver's answer is the result.
HRESULT SendFunction(DWORD_PTR dwRouterContext, const RILMESSAGE* pMessage, LPCWSTR pszProtocol) {
  Router& router = R();
  // Only within a Text_Send of this router (its provider lock is held then).
  if (dwRouterContext != reinterpret_cast<DWORD_PTR>(&router) || !router.sending) return E_UNEXPECTED;
  if (pMessage == nullptr) return E_INVALIDARG;
  SentMessage sent;
  sent.message = *pMessage;
  if (pszProtocol != nullptr) sent.protocol = pszProtocol;
  std::shared_ptr<rilproxy::Client> client;
  {
    std::lock_guard<std::mutex> guard(router.lock);
    client = router.client;
  }
  const rilproxy::Client::Answer answer =
      client->Call([&](HRIL h) { return RIL_SendMsg(h, &sent.message, 0); }, kSendWaitMs);
  if (answer.Ok()) {
    sent.result = S_OK;
  } else if (answer.answered && answer.data.size() >= sizeof(HRESULT)) {
    std::memcpy(&sent.result, answer.data.data(), sizeof(HRESULT));
    if (SUCCEEDED(sent.result)) sent.result = E_FAIL;
  } else {
    sent.result = FAILED(answer.issued) ? answer.issued : E_FAIL;
  }
  const HRESULT result = sent.result;
  std::lock_guard<std::mutex> guard(router.lock);
  router.sent.push_back(std::move(sent));
  return result;
}

}  // namespace

bool Start(const std::u16string& provider, std::string* error) {
  Router& router = R();
  std::lock_guard<std::mutex> providerGuard(router.providerLock);
  {
    std::lock_guard<std::mutex> guard(router.lock);
    if (router.running) return Fail(error, "the SMS router already runs");
  }
  HMODULE module = LoadLibraryW(provider.c_str());
  if (module == nullptr) return Fail(error, "cannot load the text provider " + Narrow(provider));
  FARPROC procs[kExportCount] = {};
  for (int e = 0; e < kExportCount; ++e) {
    procs[e] = GetProcAddressW(module, kExportNames[e]);
    if (procs[e] == nullptr) {
      FreeLibrary(module);
      return Fail(error, "the text provider has no " + Narrow(kExportNames[e]));
    }
  }
  router.module = module;
  std::copy(std::begin(procs), std::end(procs), router.procs);

  // The reader and the RIL session are the handset's, not the caller's.
  const DWORD caller = CurrentProcessId();
  SetCurrentProcessIdForThread(HandsetProcessId());
  {
    std::lock_guard<std::mutex> guard(router.lock);
    router.delivered.clear();
    router.sent.clear();
    router.inbox.clear();
    if (router.wake == nullptr) {
      router.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      router.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      router.inboxChanged = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ResetEvent(router.wake);
    ResetEvent(router.stop);
    router.client = std::make_shared<rilproxy::Client>(OnNotify, RIL_NCLASS_MESSAGE);
    router.running = true;
  }
  router.reader = CreateThread(nullptr, 0, ReaderThread, nullptr, 0, nullptr);
  SetCurrentProcessIdForThread(caller);
  Bound<PFN_TEXT_INITIALIZE>(router, kInitialize)();
  // Messages the driver kept for a client come now. Without a driver the
  // router still runs; its sends fail.
  std::shared_ptr<rilproxy::Client> client;
  {
    std::lock_guard<std::mutex> guard(router.lock);
    client = router.client;
  }
  client->Open();
  return true;
}

void Stop() {
  Router& router = R();
  std::shared_ptr<rilproxy::Client> client;
  {
    std::lock_guard<std::mutex> guard(router.lock);
    if (!router.running) return;
    router.running = false;
    client = router.client;
  }
  client->Close();  // no delivery after this
  SetEvent(router.stop);
  if (router.reader != nullptr) {
    WaitForSingleObject(router.reader, INFINITE);
    CloseHandle(router.reader);
    router.reader = nullptr;
  }
  std::lock_guard<std::mutex> providerGuard(router.providerLock);
  Bound<PFN_TEXT_DEINITIALIZE>(router, kDeinitialize)();
  FreeLibrary(router.module);
  router.module = nullptr;
  std::fill(std::begin(router.procs), std::end(router.procs), nullptr);
  std::lock_guard<std::mutex> guard(router.lock);
  router.client.reset();
  router.delivered.clear();
}

bool IsRunning() {
  std::lock_guard<std::mutex> guard(R().lock);
  return R().running;
}

HRESULT Send(const std::u16string& destination, const void* userData, DWORD userDataSize, DWORD encoding,
             const TextProviderData* providerData) {
  Router& router = R();
  auto message = std::make_unique<RILMESSAGE>();
  std::memset(message.get(), 0, sizeof(RILMESSAGE));
  message->cbSize = sizeof(RILMESSAGE);
  message->dwType = RIL_MSGTYPE_OUT_IS637SUBMIT;
  message->dwParams = RIL_PARAM_IS637_TYPE | RIL_PARAM_IS637_DESTADDRESS | RIL_PARAM_IS637_TELESERVICE;
  auto& submit = message->msgIS637OutSubmit;
  RILADDRESS& to = submit.raDestAddress;
  if (destination.empty() || destination.size() >= std::size(to.wszAddress)) return E_INVALIDARG;
  to.cbSize = sizeof(RILADDRESS);
  to.dwParams = RIL_PARAM_A_ALL;
  to.dwType = RIL_ADDRTYPE_UNKNOWN;
  to.dwNumPlan = RIL_NUMPLAN_TELEPHONE;
  std::copy(destination.begin(), destination.end(), to.wszAddress);
  submit.dwTeleservice = RIL_IS637_TELESERVICE_MESSAGING;

  std::lock_guard<std::mutex> providerGuard(router.providerLock);
  if (router.module == nullptr) return E_FAIL;
  router.sending = true;
  const HRESULT result = Bound<PFN_TEXT_SEND>(router, kSend)(
      reinterpret_cast<DWORD_PTR>(&router), static_cast<const BYTE*>(userData), userDataSize,
      reinterpret_cast<const BYTE*>(providerData), providerData != nullptr ? sizeof(TextProviderData) : 0, encoding,
      message.get(), SendFunction);
  router.sending = false;
  return result;
}

HRESULT SendText(const std::u16string& destination, const std::u16string& text,
                 const TextProviderData* providerData) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return Send(destination, bytes.data(), static_cast<DWORD>(bytes.size()), SMS_DATA_ENCODING_DEFAULT, providerData);
}

std::vector<SentMessage> Sent() {
  std::lock_guard<std::mutex> guard(R().lock);
  return R().sent;
}

std::vector<ReceivedMessage> Inbox() {
  std::lock_guard<std::mutex> guard(R().lock);
  return R().inbox;
}

bool WaitForInbox(size_t count, DWORD timeoutMs) {
  Router& router = R();
  const DWORD start = GetTickCount();
  for (;;) {
    HANDLE changed;
    {
      std::lock_guard<std::mutex> guard(router.lock);
      if (router.inbox.size() >= count) return true;
      if (!router.running) return false;
      changed = router.inboxChanged;
      ResetEvent(changed);
    }
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return false;
    WaitForSingleObject(changed, timeoutMs - spent);
  }
}

}  // namespace host::smsrouter
