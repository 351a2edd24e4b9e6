// Fixtures of the driver core's unit tests: a clean handset for each test, the
// driver started as the device manager starts it, and clients that talk to it
// through RIL_IOControl.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include <host/process.h>
#include <host/registry.h>

#include "drvthread.h"
#include "instance.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"

class CCommand;
class CRadio;
class CResponse;

namespace rctest {

// One client as the RIL proxy makes it: an open context, its own event and the
// queue event whose name function 4 returned.
struct Client {
  DWORD_PTR open = 0;
  HANDLE clientEvent = NULL;
  std::u16string queueName;
  HANDLE queueEvent = NULL;
};

// A fetched record: the IOCTL result, the output count and the bytes written.
struct Fetched {
  BOOL ok = FALSE;
  DWORD count = 0;
  std::vector<BYTE> bytes;
};

// One answer or notification as a client fetches it.
struct Record {
  DWORD code = 0;  // result code or notification code
  DWORD id = 0;    // command id, 0 for a notification
  std::vector<BYTE> blob;
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the registry with the text (the header line is added).
  static void LoadRegistry(const std::string& text);

  // RIL_Init as the device manager calls it; the device context (0 on failure).
  // It runs on the real clock when the test runs the clock fast (SetFastClock).
  DWORD_PTR Start();
  // From now on the clock runs `scale` times as fast, but for the driver's
  // start: its start-up gives its own threads 10 s of handset time to start,
  // which a fast clock makes a moment of a loaded machine's time.
  void SetFastClock(double scale);
  // RIL_Deinit of the started device.
  void Stop();
  CRilHandle* Device() const { return reinterpret_cast<CRilHandle*>(m_device); }

  // RIL_Open and function 4 with a fresh client event; fails the test on error.
  Client OpenClient();
  void CloseClient(Client& client);
  // Function 4 with the given input and output room.
  static BOOL CreateQueue(DWORD_PTR open, const std::vector<BYTE>& in, DWORD outRoom, std::u16string* name,
                          DWORD* count);
  // Function 5 with a buffer whose cbSize is `offered` and whose real size is `room`.
  static Fetched Fetch(DWORD_PTR open, DWORD offered, DWORD room);
  static Fetched Fetch(DWORD_PTR open, DWORD size) { return Fetch(open, size, size); }
  // The client's next record, waiting for it (INFINITE under the manual
  // clock), fetched with `room` bytes.
  static Record Next(const Client& client, DWORD wait = INFINITE, DWORD room = 1024);
  // Makes a command for the client and parks it as the command thread parks
  // a command whose executor left the result unset. Returns its id.
  DWORD Park(const Client& client, DWORD apiid, const std::vector<BYTE>& data = {});
  // Whether the command is on the waiting list, and how many are.
  bool IsParked(DWORD id);
  size_t ParkedCount();
  // Nothing more queued for the client.
  static bool Empty(const Client& client) { return !Fetch(client.open, 1024).ok; }

  DWORD_PTR m_device = 0;
  std::vector<Client> m_clients;
  double m_fastClock = 0;  // SetFastClock's scale (0: none)
};

// The wide text with its terminator as IOCTL input bytes.
std::vector<BYTE> WideBytes(const std::u16string& text);
// A unique client event name under the driver's prefix.
std::u16string NewClientEventName();
// Whether an event of that name exists (it is opened and closed again).
bool EventExists(const char16_t* name);
// Whether the event is signalled now.
bool IsSignalled(HANDLE event);
// The words as little-endian bytes.
std::vector<BYTE> Words(std::initializer_list<DWORD> words);
// Little-endian word at offset.
DWORD Word(const std::vector<BYTE>& bytes, size_t offset);
// The wide text of a field: at most cch characters, up to its terminator or
// the end of the bytes.
std::u16string WideAt(const std::vector<BYTE>& bytes, size_t at, size_t cch);

// The shared log's lines so far (the writer is flushed first), and how many
// of them hold a text.
std::vector<std::u16string> LogLines();
size_t CountLogLines(const std::u16string& text);
// A place in the shared log: the rotation its file is at and how many lines
// the file holds then.
struct LogMark {
  int rotation = 0;
  size_t lines = 0;
};
LogMark MarkLog();
// The lines written since the mark (the writer is flushed first), those moved
// to the backup by a rotation meanwhile included. A log that rotated more than
// once since the mark has lost lines: that fails the calling test.
std::vector<std::u16string> LogLinesSince(const LogMark& mark);
size_t CountLogLinesSince(const LogMark& mark, const std::u16string& text);
// From now on the log keeps trace lines too (its level filter passes every
// level); the settings return to their defaults with the next registry reset.
void LogEveryLevel();

// For tests that use the driver's objects without RIL_Init: the global lock
// exists for the lifetime of the object.
class GlobalLockScope {
 public:
  GlobalLockScope() { InitializeCriticalSection(&g_csRilGlobal); }
  ~GlobalLockScope() { DeleteCriticalSection(&g_csRilGlobal); }
  GlobalLockScope(const GlobalLockScope&) = delete;
  GlobalLockScope& operator=(const GlobalLockScope&) = delete;
};

}  // namespace rctest
