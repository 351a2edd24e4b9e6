// The command trace file of the activation dialog.
#include "omalog.h"

#include <mutex>
#include <vector>

namespace {

// Guards the handle: the dialog and the reconnect thread write.
std::mutex g_omaLogLock;
// INVALID_HANDLE_VALUE stands for a closed log; the functions below test for it before they use
// the handle.
HANDLE g_hOmaLog = INVALID_HANDLE_VALUE;

}  // namespace

// Opening again closes the earlier handle and empties the file. Others may read the file while it
// is written.
BOOL OmaLogOpen() {
  std::lock_guard<std::mutex> guard(g_omaLogLock);
  if (g_hOmaLog != INVALID_HANDLE_VALUE) CloseHandle(g_hOmaLog);
  g_hOmaLog = CreateFileW(PROV_OMALOG_FILE, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  return g_hOmaLog != INVALID_HANDLE_VALUE;
}

void OmaLogClose() {
  std::lock_guard<std::mutex> guard(g_omaLogLock);
  if (g_hOmaLog != INVALID_HANDLE_VALUE) CloseHandle(g_hOmaLog);
  g_hOmaLog = INVALID_HANDLE_VALUE;
}

void OmaLogWrite(const std::u16string& text) {
  if (text.empty()) return;
  // The first call only measures. The length is passed explicitly, so no terminating zero ends up
  // in the file, and the conversion is done before the lock is taken.
  const int cbNeeded = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
  if (cbNeeded <= 0) return;
  std::vector<char> bytes(static_cast<size_t>(cbNeeded));
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), cbNeeded, nullptr,
                      nullptr);
  std::lock_guard<std::mutex> guard(g_omaLogLock);
  // Text written while the log is closed is dropped.
  if (g_hOmaLog == INVALID_HANDLE_VALUE) return;
  DWORD cbWritten = 0;
  WriteFile(g_hOmaLog, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
  // Flushed after each text, so the trace is on disk even if the program ends abruptly.
  FlushFileBuffers(g_hOmaLog);
}
