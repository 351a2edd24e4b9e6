/*
 * Drives the RIL driver for the core tests through its own entry points and reads back what it
 * reports and logs. A test starts the driver, then opens clients, each of which trades an event
 * name of its own for the name of its notification queue's event. Waiting on that event and
 * fetching the notification gives a record of code, id and blob. The log helpers flush the log,
 * then read its file from disk, and a mark taken earlier limits them to newer lines, even across
 * one rotation. The waiting-list helpers reach into the driver's globals and take its locks.
 */
#include "rctest_util.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <host/clock.h>
#include <kw_log.h>
#include <kw_log_control.h>

#include "byteorder.h"
#include "waitlist.h"
#include "response.h"
#include "command.h"
#include "cmdqueue.h"

namespace rctest {

// The driver's globals outlive a test within the process, so they are put back to zero here,
// before a fixture builds its own device.
void CoreTest::SetUp() {
  host::registry::Reset();
  host::process::Reset();
  RilFaultDisarmAll();
  RilSetThreadEndObserver(NULL);
  g_dwNetworkType = 0;
  g_dwDriverFeatures = 0;
  g_dwLastModemError = 0;
  g_dwReadyState.store(0u);
}

// The threads are counted only after Stop has taken the device down. A test that has already
// called Stop left m_device at 0, so the device is not taken down twice.
void CoreTest::TearDown() {
  for (Client& client : m_clients) CloseClient(client);
  m_clients.clear();
  if (m_device) Stop();
  RilFaultDisarmAll();
  RilSetThreadEndObserver(NULL);
  EXPECT_EQ(RilLiveDriverThreads(), 0) << "a driver thread outlived the device";
  host::registry::Reset();
}

// The header line is added here, so a caller passes keys and values only. A failed ASSERT leaves
// this helper but not the calling test, which runs on with the failure recorded.
void CoreTest::LoadRegistry(const std::string& text) {
  std::string error;
  ASSERT_TRUE(host::registry::LoadText("HandsetRegistry 1\n" + text, &error)) << error;
}

// The handle is returned unchecked, so a test that needs the driver running has to check it for 0.
DWORD_PTR CoreTest::Start() {
  // The driver starts on the real clock; the fast clock runs again once it
  // has started. (A manual clock stands meanwhile, as it is.)
  const bool fast = m_fastClock > 0 && host::clock::GetMode() == host::clock::Mode::Scaled;
  if (fast) host::clock::SetReal();
  m_device = RIL_Init(u"Drivers\\Active\\01", NULL);
  if (fast) host::clock::SetScaled(m_fastClock);
  return m_device;
}

// The scale is kept as well as set, because Start switches to the real clock and needs the value
// to switch back.
void CoreTest::SetFastClock(double scale) {
  m_fastClock = scale;
  host::clock::SetScaled(scale);
}

// Clients are closed first, since their handles were opened on this device.
void CoreTest::Stop() {
  for (Client& client : m_clients) CloseClient(client);
  m_clients.clear();
  EXPECT_TRUE(RIL_Deinit(m_device));
  m_device = 0;
}

// A record is laid out with its code at byte 8, its id at byte 12 and its blob from byte 16. A
// timeout fails the test but the fetch is still tried.
Record CoreTest::Next(const Client& client, DWORD wait, DWORD room) {
  Record record;
  EXPECT_EQ(WaitForSingleObject(client.queueEvent, wait), WAIT_OBJECT_0);
  const Fetched fetched = Fetch(client.open, room);
  EXPECT_TRUE(fetched.ok);
  // The byte vector is as long as the room offered, not as the count written, so this catches a
  // room too small for the head.
  if (fetched.bytes.size() < 16) return record;
  record.code = Word(fetched.bytes, 8);
  record.id = Word(fetched.bytes, 12);
  // Only the bytes written belong to the record.
  const size_t size = std::min<size_t>(fetched.count, fetched.bytes.size());
  // A count of 20 in a room of 256 gives a blob of 4 bytes. The minimum above keeps a count larger
  // than the buffer, such as the 0xFFFFFFFF Fetch sets beforehand, from reading past its end.
  if (size > 16) record.blob.assign(fetched.bytes.begin() + 16, fetched.bytes.begin() + size);
  return record;
}

namespace {

// The lines of a log file (UTF-16, lines ended by CR LF); none when it is missing.
std::vector<std::u16string> ReadLogFile(const std::u16string& path) {
  std::vector<std::u16string> lines;
  // Sharing for writing lets the open succeed while the log's writer still holds the file.
  HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                             NULL);
  if (hFile == INVALID_HANDLE_VALUE) return lines;
  std::u16string text;
  BYTE rgb[4096];
  DWORD cbRead = 0;
  BYTE bPending = 0;
  bool fPending = false;
  // A read may end in the middle of a character, so the pending low byte is carried over into the
  // next one.
  while (ReadFile(hFile, rgb, sizeof(rgb), &cbRead, NULL) && cbRead > 0) {
    for (DWORD i = 0; i < cbRead; ++i) {
      if (!fPending) {
        bPending = rgb[i];
        fPending = true;
      } else {
        text.push_back((char16_t)(bPending | (rgb[i] << 8)));
        fPending = false;
      }
    }
  }
  CloseHandle(hFile);
  // A last line without its CR LF is kept, and a file that ends in CR LF yields no empty line
  // after it.
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(u"\r\n", at);
    lines.push_back(text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
    if (end == std::u16string::npos) break;
    at = end + 2;
  }
  return lines;
}

// The file a rotation moves the log to: its first ".log" and all after it
// become "Old.log".
std::u16string BackupOf(const std::u16string& target) {
  // "a.log" becomes "aOld.log"; a name without ".log" just gets the ending added.
  std::u16string backup = target;
  const size_t at = backup.find(u".log");
  if (at != std::u16string::npos) backup.erase(at);
  return backup + u"Old.log";
}

// Which rotation a log file was started by: its first line carries the count;
// the first file has none.
int RotationOf(const std::vector<std::u16string>& lines) {
  static const std::u16string kPrefix = u"!!!Log full: count = ";
  if (lines.empty() || lines[0].compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  int count = 0;
  for (size_t i = kPrefix.size(); i < lines[0].size() && lines[0][i] >= u'0' && lines[0][i] <= u'9'; ++i)
    count = count * 10 + (lines[0][i] - u'0');
  return count;
}

}  // namespace

// Without the flush, lines still on their way to the file would be missed.
std::vector<std::u16string> LogLines() {
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  const std::u16string target = commonkit::logcontrol::LogTarget();
  if (target.empty()) return {};
  return ReadLogFile(target);
}

// Counts lines, not occurrences: a line holding the text twice adds one.
size_t CountLogLines(const std::u16string& text) {
  size_t n = 0;
  for (const std::u16string& line : LogLines()) n += line.find(text) != std::u16string::npos;
  return n;
}

LogMark MarkLog() {
  const std::vector<std::u16string> lines = LogLines();
  LogMark mark;
  mark.rotation = RotationOf(lines);
  mark.lines = lines.size();
  return mark;
}

std::vector<std::u16string> LogLinesSince(const LogMark& mark) {
  std::vector<std::u16string> lines = LogLines();
  const int rotation = RotationOf(lines);
  if (rotation == mark.rotation) {
    // With 5 lines at the mark and 8 now, the last 3 remain. The minimum covers a file that has
    // become shorter.
    lines.erase(lines.begin(), lines.begin() + std::min(mark.lines, lines.size()));
    return lines;
  }
  // The file of the mark was moved aside since: its lines after the mark come first.
  std::vector<std::u16string> since = ReadLogFile(BackupOf(commonkit::logcontrol::LogTarget()));
  EXPECT_EQ(rotation, mark.rotation + 1) << "the log rotated more than once since the mark: lines are lost";
  EXPECT_EQ(RotationOf(since), mark.rotation) << "the log's backup is not the file of the mark";
  since.erase(since.begin(), since.begin() + std::min(mark.lines, since.size()));
  // The new file goes in whole, including its first line with the rotation count.
  since.insert(since.end(), lines.begin(), lines.end());
  return since;
}

size_t CountLogLinesSince(const LogMark& mark, const std::u16string& text) {
  size_t n = 0;
  for (const std::u16string& line : LogLinesSince(mark)) n += line.find(text) != std::u16string::npos;
  return n;
}

void LogEveryLevel() {
  HKEY hKey = NULL;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\QL_Log", 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                            &hKey, NULL),
            ERROR_SUCCESS);
  const DWORD dwLevel = 0xF;
  RegSetValueExW(hKey, u"Filter - Status LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwLevel),
                 sizeof(dwLevel));
  RegCloseKey(hKey);
  commonkit::logcontrol::ResetLog();
  // The writer runs again at once, on the log file as an earlier test of the
  // process left it: a count of its lines from now on reads that file (with
  // no writer running it would read nothing, and a line an earlier test
  // logged would count as new once the writer ran again).
  KWLOG_T(u"every level is logged from here");
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
}

// Puts a command made by hand on the waiting list, as if its executor had put off the answer. The
// client's open handle is used as the address of its instance, so the client must still be open.
DWORD CoreTest::Park(const Client& client, DWORD apiid, const std::vector<BYTE>& data) {
  CRilInstanceHandle* instance = reinterpret_cast<CRilInstanceHandle*>(client.open);
  APIINFO info;
  Device()->GetAPIInfo(apiid, &info);
  CCommand* pCmd = new CCommand();
  EXPECT_TRUE(pCmd->Init(instance, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, GetTickCount(), info.dwTimeout,
                         data.empty() ? NULL : data.data(), apiid, (DWORD)data.size()));
  {
    // The lock covers only the client's command list and is released before the command is queued.
    CScopedLock lock(&g_csRilGlobal);
    EXPECT_TRUE(instance->GetCmdList()->Add(pCmd));
  }
  // What the command thread does after an executor that left the result unset.
  CResponse rsp;
  // The id is taken before the hand-over to the waiting list; afterwards the command is known by
  // its id alone.
  const DWORD id = pCmd->GetID();
  EXPECT_TRUE(Device()->QueueDelayedResponse(pCmd, &rsp));
  EXPECT_TRUE(IsParked(id));
  return id;
}

bool CoreTest::IsParked(DWORD id) {
  CScopedLock lock(Device()->GetWaitingListLock());
  for (CCommand* pCmd : g_arrWaitingCommands)
    if (pCmd->GetID() == id) return true;
  return false;
}

size_t CoreTest::ParkedCount() {
  CScopedLock lock(Device()->GetWaitingListLock());
  return g_arrWaitingCommands.size();
}

// The client's event is created before its name is handed to the driver. The fixture keeps a copy
// of the client and closes it in Stop or TearDown; a failed open is not kept.
Client CoreTest::OpenClient() {
  Client client;
  client.open = RIL_Open(m_device, GENERIC_READ | GENERIC_WRITE, 0);
  EXPECT_NE(client.open, 0u);
  if (!client.open) return client;
  const std::u16string eventName = NewClientEventName();
  client.clientEvent = CreateEventW(NULL, TRUE, FALSE, eventName.c_str());
  EXPECT_NE(client.clientEvent, nullptr);
  DWORD count = 0;
  EXPECT_TRUE(CreateQueue(client.open, WideBytes(eventName), 256, &client.queueName, &count));
  client.queueEvent = OpenEventW(SYNCHRONIZE, FALSE, client.queueName.c_str());
  EXPECT_NE(client.queueEvent, nullptr);
  m_clients.push_back(client);
  return client;
}

// Clearing each handle makes a second call on the same object do nothing.
void CoreTest::CloseClient(Client& client) {
  if (client.open) {
    EXPECT_TRUE(RIL_Close(client.open));
  }
  client.open = 0;
  if (client.clientEvent) CloseHandle(client.clientEvent);
  client.clientEvent = NULL;
  if (client.queueEvent) CloseHandle(client.queueEvent);
  client.queueEvent = NULL;
}

// The name is left alone when the call fails, and is otherwise read up to its terminator or the
// count.
BOOL CoreTest::CreateQueue(DWORD_PTR open, const std::vector<BYTE>& in, DWORD outRoom, std::u16string* name,
                           DWORD* count) {
  // The one spare byte past the room offered shows a write beyond it.
  std::vector<BYTE> out(outRoom + 1, 0xEE);
  std::vector<BYTE> input = in;
  *count = 0xFFFFFFFF;
  const BOOL ok = RIL_IOControl(open, IOCTL_RIL_INITNOTIFICATIONS, input.empty() ? NULL : input.data(),
                                (DWORD)input.size(), out.data(), outRoom, count);
  EXPECT_EQ(out[outRoom], 0xEE) << "function 4 wrote past its output";
  if (ok && name) {
    name->clear();
    for (size_t i = 0; i + 1 < *count; i += 2) {
      const char16_t ch = (char16_t)ReadLE16(&out[i]);
      if (!ch) break;
      name->push_back(ch);
    }
  }
  return ok;
}

// The size claimed in the first four bytes and the room really passed are separate, so a test can
// make them disagree. A room under 4 bytes carries no claim.
Fetched CoreTest::Fetch(DWORD_PTR open, DWORD offered, DWORD room) {
  // A guard area behind the room shows any write past it.
  std::vector<BYTE> out(room + 64, 0xEE);
  if (room >= 4) WriteLE32(out.data(), offered);
  Fetched fetched;
  fetched.count = 0xFFFFFFFF;
  fetched.ok = RIL_IOControl(open, IOCTL_RIL_GETNEXTNOTIFICATION, NULL, 0, out.data(), room, &fetched.count);
  for (size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "function 5 wrote past its output at " << i;
  out.resize(room);
  fetched.bytes = out;
  return fetched;
}

// The terminator is included: "ab" gives 6 bytes, the last two zero.
std::vector<BYTE> WideBytes(const std::u16string& text) {
  std::vector<BYTE> bytes((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) WriteLE16(&bytes[i * 2], (WORD)text[i]);
  return bytes;
}

// The counter gives each call in the process a different name.
std::u16string NewClientEventName() {
  static std::atomic<int> counter(0);
  std::u16string name = RIL_CLIENT_EVENT_PREFIX;
  const int n = ++counter;
  for (char c : std::to_string(n)) name.push_back((char16_t)c);
  return name;
}

bool EventExists(const char16_t* name) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (!event) return false;
  CloseHandle(event);
  return true;
}

// The zero wait returns at once, but it resets an auto-reset event that was set.
bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
  std::vector<BYTE> bytes(words.size() * 4);
  size_t i = 0;
  for (DWORD w : words) WriteLE32(bytes.data() + 4 * i++, w);
  return bytes;
}

// A word that does not fit wholly in the bytes reads as 0xDEADBEEF, so a short answer fails a
// comparison instead of being read past.
DWORD Word(const std::vector<BYTE>& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return 0xDEADBEEF;
  return ReadLE32(&bytes[offset]);
}

// Stops at cch characters, a terminator or the end of the bytes; 5 bytes from offset 0 give two
// characters at most.
std::u16string WideAt(const std::vector<BYTE>& bytes, size_t at, size_t cch) {
  std::u16string text;
  for (size_t i = 0; i < cch && at + 2 * i + 2 <= bytes.size(); ++i) {
    const char16_t ch = (char16_t)ReadLE16(bytes.data() + at + 2 * i);
    if (!ch) break;
    text.push_back(ch);
  }
  return text;
}

}  // namespace rctest
