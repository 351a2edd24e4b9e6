// What the shell hosts share.
#include <cstdio>

#include "shellhost_internal.h"
#include "winreg.h"

namespace host::shellhost::detail {
namespace {

std::string Where(LPCWSTR key, LPCWSTR value) {
  return "HKEY_LOCAL_MACHINE\\" + Narrow(key) + " \"" + Narrow(value) + "\"";
}

// A registry value's bytes (at most `maxBytes`), with its type.
bool ReadValue(LPCWSTR key, LPCWSTR value, DWORD maxBytes, DWORD* type, std::vector<BYTE>* bytes,
               std::string* error) {
  // The error text is optional throughout: a null `error` just drops the message.
  HKEY handle = nullptr;
  const std::string where = Where(key, value);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    if (error != nullptr) *error = where + " is missing";
    return false;
  }
  bytes->assign(maxBytes, 0);
  DWORD size = maxBytes;
  const LONG result = RegQueryValueExW(handle, value, nullptr, type, bytes->data(), &size);
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS) {
    if (error != nullptr) *error = where + (result == ERROR_MORE_DATA ? " is too long" : " is missing");
    return false;
  }
  // The query stored the real byte count in `size`; trimming to it drops the zero padding.
  bytes->resize(size);
  return true;
}

// The value's text, cut at its first zero.
std::u16string TextOf(const std::vector<BYTE>& bytes, size_t from, size_t* next) {
  std::u16string text;
  size_t at = from;
  // Stops before an odd last byte. Each unit is built low byte first, so 0x41 0x00 gives "A".
  for (; at + 1 < bytes.size(); at += 2) {
    const char16_t c = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  // Steps over the terminator: "AB" with its zero is 6 bytes, the loop stops at 4 and `next` is 6.
  // Without a zero, `next` lands past the end, which ends the caller's loop.
  if (next != nullptr) *next = at + 2;
  return text;
}

}  // namespace

// Runs the body on a new thread and blocks until it reports through the promise: an empty string
// means started, other text is the reason it failed. The body must therefore report before it
// settles into its work, and return soon after reporting a failure, because Start then joins it.
bool HostThread::Start(Body body, const char* busy, std::string* error) {
  // A thread whose body has returned is still joinable; without this join it would count as busy
  // below.
  if (m_ended) Join();
  std::promise<std::string> started;
  auto outcome = started.get_future();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_thread.joinable()) {
      if (error != nullptr) *error = busy;
      return false;
    }
    m_ended = false;
    m_thread = std::thread([this, body = std::move(body)](std::promise<std::string> report) {
      body(std::move(report));
      m_ended = true;
    }, std::move(started));
  }
  const std::string text = outcome.get();
  if (text.empty()) return true;
  Join();
  if (error != nullptr) *error = text;
  return false;
}

// The thread is moved out under the lock but joined without it, so the lock is not held while the
// body finishes. One caller gets the thread; another finds none and returns false without waiting.
bool HostThread::Join() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    thread = std::move(m_thread);
  }
  if (!thread.joinable()) return false;
  thread.join();
  return true;
}

void RunMessageLoop() {
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Runs the task on the window's own thread. The window's procedure has to pass kRunTask to
// HandleTask, whose answer of 1 is what tells a task that ran from a message nobody handled.
bool RunOn(HWND window, const std::function<void()>& task) {
  if (!IsWindow(window)) return false;
  // The send waits until the task has run, so the caller's function lives long enough.
  return SendMessageW(window, kRunTask, 0, reinterpret_cast<LPARAM>(&task)) == 1;
}

LRESULT HandleTask(LPARAM lParam) {
  (*reinterpret_cast<const std::function<void()>*>(lParam))();
  return 1;
}

// On failure the list may be untouched or hold the classes parsed before the bad entry, so use it
// only after true.
bool ReadClasses(LPCWSTR key, LPCWSTR value, std::vector<CLSID>* classes, std::string* error) {
  // Up to 64 classes in text form with their terminators, and the list's end.
  constexpr DWORD kMaxBytes = (64 * GUID_STRING_CHARS + 1) * sizeof(WCHAR);
  DWORD type = 0;
  std::vector<BYTE> bytes;
  if (!ReadValue(key, value, kMaxBytes, &type, &bytes, error)) return false;
  if (type != REG_SZ && type != REG_MULTI_SZ) {
    if (error != nullptr) *error = Where(key, value) + " is neither REG_SZ nor REG_MULTI_SZ";
    return false;
  }
  classes->clear();
  size_t at = 0;
  while (at < bytes.size()) {
    const std::u16string text = TextOf(bytes, at, &at);
    // An empty string ends a REG_MULTI_SZ list; it also stops an empty REG_SZ, which is then
    // reported as naming no class.
    if (text.empty()) break;
    CLSID clsid{};
    if (CLSIDFromString(text.c_str(), &clsid) != S_OK) {
      if (error != nullptr) *error = Where(key, value) + " names no class: " + Narrow(text);
      return false;
    }
    classes->push_back(clsid);
    // A REG_SZ holds one class; anything after its terminator is ignored.
    if (type == REG_SZ) break;
  }
  if (classes->empty()) {
    if (error != nullptr) *error = Where(key, value) + " names no class";
    return false;
  }
  return true;
}

bool ReadText(LPCWSTR key, LPCWSTR value, std::u16string* text, std::string* error) {
  DWORD type = 0;
  std::vector<BYTE> bytes;
  // Room for MAX_PATH characters and a terminator; a longer value fails as too long instead of
  // being cut.
  if (!ReadValue(key, value, (MAX_PATH + 1) * sizeof(WCHAR), &type, &bytes, error)) return false;
  if (type != REG_SZ) {
    if (error != nullptr) *error = Where(key, value) + " is not REG_SZ";
    return false;
  }
  *text = TextOf(bytes, 0, nullptr);
  if (text->empty()) {
    if (error != nullptr) *error = Where(key, value) + " is empty";
    return false;
  }
  return true;
}

// An existing class counts as success, so hosts can register repeatedly, but the earlier
// registration and its procedure stay in force.
bool RegisterHostClass(LPCWSTR name, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// For messages only, as it loses text: each UTF-16 unit outside ASCII becomes "?", so a surrogate
// pair gives two.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Always eight hex digits, so E_FAIL reads "0x80004005"; with the terminator that is 11 of the 16
// characters.
std::string HresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace host::shellhost::detail
