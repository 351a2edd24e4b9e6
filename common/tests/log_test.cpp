// The logging facility: line format, levels and components, the one writer
// and its rotation, the serial form, the settings, and the mended paths
// (lines cut to fit, a full queue that drops with a count instead of stalling).
#include <algorithm>
#include <atomic>
#include <barrier>
#include <future>
#include <thread>

#include "commonkit_test_support.h"
#include "host/clock.h"
#include "host/debug.h"
#include "host/testing.h"

namespace {

using kwtest::CommonkitTest;
using kwtest::ReadLogLines;
using kwtest::RunAsProgram;
using kwtest::SetLogValue;

constexpr char16_t kLogFile[] = u"\\QL_Log.log";
constexpr char16_t kOldFile[] = u"\\QL_LogOld.log";

// One parsed log line.
struct LogLine {
  std::string time, mem, file, line, levels, message;
};

// Splits a line at its first five tabs and checks the columns' forms.
bool ParseLine(const std::u16string& text, LogLine& out) {
  const std::string narrow = host::Narrow(text);
  std::vector<std::string> columns;
  size_t at = 0;
  for (int i = 0; i < 5; ++i) {
    const size_t tab = narrow.find('\t', at);
    if (tab == std::string::npos) return false;
    columns.push_back(narrow.substr(at, tab - at));
    at = tab + 1;
  }
  columns.push_back(narrow.substr(at));
  out = {columns[0], columns[1], columns[2], columns[3], columns[4], columns[5]};
  if (!kwtest::Match(out.time, "{d}:{d}:{d}, {d}.{d}.{d}") || out.time.size() < 20) return false;
  if (!kwtest::Match(out.line, "{d}") && !kwtest::Match(out.line, "-{d}")) return false;
  // The level names, right-aligned in eight characters (longer ones widen it).
  if (out.levels.size() < 8) return false;
  for (char ch : out.levels)
    if (!(ch == ' ' || ch == '/' || (ch >= 'A' && ch <= 'Z'))) return false;
  return true;
}

std::vector<LogLine> ParsedLines(const std::u16string& path) {
  std::vector<LogLine> lines;
  for (const std::u16string& text : ReadLogLines(path)) {
    LogLine line;
    EXPECT_TRUE(ParseLine(text, line)) << host::Narrow(text);
    lines.push_back(line);
  }
  return lines;
}

bool Contains(const std::vector<LogLine>& lines, const std::string& message) {
  for (const LogLine& line : lines)
    if (line.message == message) return true;
  return false;
}

// Runs fn on its own thread and tells whether it finished (a guard against a
// hang, in real time; the facility itself is expected not to wait at all).
bool FinishesWithoutHanging(const std::function<void()>& fn) {
  auto done = std::async(std::launch::async, fn);
  return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// On a clock moved by hand: moves it to the end of each timed wait in turn
// (a logging thread's tries and pauses), to `until` at most, until `done`.
// With `roomFirst` it stands while a thread waits for room in a queue that
// has a reader, until the reader (the log's writer, which takes real time)
// has made room, as the handset's clock would.
void MoveClockThroughWaits(const std::atomic<bool>& done, uint64_t until, bool roomFirst = false) {
  while (!done && host::clock::NowMs() < until) {
    if (roomFirst && host::clock::RoomWaiters() != 0) {
      host::clock::WaitForNoRoomWaiters(10);
      continue;
    }
    if (!host::clock::WaitForTimedWaiters(1, 10)) continue;
    // A wait for room begun meanwhile is not ended by the clock either.
    if (roomFirst && host::clock::RoomWaiters() != 0) continue;
    const uint64_t next = host::clock::NextDeadline();
    const uint64_t now = host::clock::NowMs();
    if (next == UINT64_MAX || next <= now) continue;
    host::clock::Advance(std::min(next, until) - now);
    if (next <= until) host::clock::WaitForDeadlineGone(next);
  }
}

class LogTest : public CommonkitTest {};

TEST_F(LogTest, TwoProgramsShareOneRotatingLog) {
  SetLogValue(u"Size -   Log File Size", 4000);
  SetLogValue(u"Filter - Status LogLevel", 14);
  constexpr int kLines = 150;
  struct Program {
    DWORD pid;
    const char16_t* name;
    const char16_t* file;
    const char16_t* format;
    const char* levels;
  };
  const Program programs[] = {{501, u"kwdiag", u"alpha.cpp", u"alpha line %d", "CRITICAL"},
                              {502, u"radioprobe", u"beta.cpp", u"beta line %d", " WARNING"}};
  // The two programs keep in step every few lines, so both run to the end of the log.
  std::barrier step(2);
  std::vector<std::thread> threads;
  for (const Program& p : programs) {
    threads.emplace_back([&p, &step] {
      host::SetCurrentProcessIdForThread(p.pid);
      host::loader::SetThreadProgramName(p.name);
      InitLog(nullptr);
      for (int i = 0; i < kLines; ++i) {
        if (i % 5 == 0) step.arrive_and_wait();
        LogStoreFileLine(p.file, 1000 + i);
        if (p.pid == 501)
          LogC(p.format, i);
        else
          LogW(p.format, i);
      }
      host::loader::SetThreadProgramName(u"");
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  EXPECT_EQ(commonkit::logcontrol::DroppedLines(), 0u);

  // Each rotated file begins with the prefix line and an empty line.
  auto current = ReadLogLines(kLogFile);
  auto old = ReadLogLines(kOldFile);
  ASSERT_GE(current.size(), 2u);
  ASSERT_GE(old.size(), 2u);
  const char* kPrefix = "!!!Log full: count = {d} @ {*}";
  std::vector<std::string> match;
  const std::string currentFirst = host::Narrow(current[0]);
  const std::string oldFirst = host::Narrow(old[0]);
  ASSERT_TRUE(kwtest::Match(currentFirst, kPrefix, &match)) << currentFirst;
  const int rotations = std::stoi(match[0]);
  EXPECT_GE(rotations, 2);
  current[0] = host::Widen(match[1]);
  EXPECT_TRUE(current[1].empty());
  current.erase(current.begin() + 1);
  match.clear();
  ASSERT_TRUE(kwtest::Match(oldFirst, kPrefix, &match)) << oldFirst;
  EXPECT_EQ(std::stoi(match[0]), rotations - 1);
  old[0] = host::Widen(match[1]);
  EXPECT_TRUE(old[1].empty());
  old.erase(old.begin() + 1);
  // The backup was rotated once it reached the size.
  EXPECT_GE(kwtest::ReadHandsetFile(kOldFile).size(), 4000u);

  // Every line has the form; each program's lines carry its own place and
  // level and come in order; the last line of each is there.
  std::vector<std::u16string> all = old;
  all.insert(all.end(), current.begin(), current.end());
  int last[2] = {-1, -1};
  for (const std::u16string& text : all) {
    LogLine line;
    ASSERT_TRUE(ParseLine(text, line)) << host::Narrow(text);
    EXPECT_EQ(line.mem, "");
    const int who = (line.file == "alpha.cpp") ? 0 : 1;
    SCOPED_TRACE(line.message);
    EXPECT_EQ(line.file, host::Narrow(programs[who].file));
    EXPECT_EQ(line.levels, programs[who].levels);
    const int index = std::stoi(line.line) - 1000;
    EXPECT_EQ(line.message, (who == 0 ? "alpha line " : "beta line ") + std::to_string(index));
    EXPECT_GT(index, last[who]);
    last[who] = index;
  }
  EXPECT_EQ(last[0], kLines - 1);
  EXPECT_EQ(last[1], kLines - 1);
}

TEST_F(LogTest, LevelsAndFiltersAsATable) {
  struct Case {
    const char* name;
    DWORD filter;
    DWORD level;  // 0x100: through WriteLog(format) without a level
    bool written;
    const char* levels;
  };
  const Case cases[] = {
      {"default level", 14, 0x100, true, "VERSION/CRITICAL"},
      {"level 0", 14, 0, true, "VERSION/CRITICAL"},
      {"trace filtered", 14, KW_LOG_TRACE, false, ""},
      {"trace let through", 15, KW_LOG_TRACE, true, "   TRACE"},
      {"warning", 14, KW_LOG_WARNING, true, " WARNING"},
      {"critical", 14, KW_LOG_CRITICAL, true, "CRITICAL"},
      {"version", 14, KW_LOG_VERSION, true, " VERSION"},
      {"filter 0 keeps version", 0, KW_LOG_VERSION, true, " VERSION"},
      {"filter 0 drops critical", 0, KW_LOG_CRITICAL, false, ""},
      {"filter 0 keeps a mix with version", 0, KW_LOG_VERSION | KW_LOG_TRACE, true, "VERSION/TRACE"},
      {"other bits take the default", 14, 0x10, true, "VERSION/CRITICAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commonkit::logcontrol::ResetLog();
    kwtest::RemoveHandsetFile(kLogFile);
    SetLogValue(u"Filter - Status LogLevel", c.filter);
    const std::u16string message = u"case " + host::Widen(c.name);
    if (c.level == 0x100)
      WriteLog(u"%s", message.c_str());
    else
      WriteLog(c.level, u"%s", message.c_str());
    LogV(u"marker");  // always written: the file exists
    ASSERT_TRUE(commonkit::logcontrol::FlushLog());
    const auto lines = ParsedLines(kLogFile);
    bool found = false;
    for (const LogLine& line : lines) {
      if (line.message != host::Narrow(message)) continue;
      found = true;
      EXPECT_EQ(line.levels, c.levels);
    }
    EXPECT_EQ(found, c.written);
  }
}

TEST_F(LogTest, ComponentsDecideWhoLogs) {
  HMODULE hModule = LoadLibraryW(u"kwvertest.dll");
  ASSERT_NE(hModule, nullptr);
  struct Case {
    const char* name;
    const char16_t* program;
    bool callInitLog;
    bool withModule;  // InitLog with a module that has no row (bit 0)
    DWORD compFilter;
    bool written;
  };
  const Case cases[] = {
      {"no InitLog logs everything", u"plainprog", false, false, 0xFFFFFFFF, true},
      {"a program in the table", u"kwdiag", true, false, 0xFFFFFFFF, true},
      {"a program filtered out", u"kwdiag", true, false, ~0x10000u, false},
      {"a program not in the table (bit 1)", u"plainprog", true, false, 0xFFFFFFFF, true},
      {"only a module without a row", u"plainprog", true, true, 0xFFFFFFFF, false},
  };
  DWORD pid = 600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commonkit::logcontrol::ResetLog();
    kwtest::RemoveHandsetFile(kLogFile);
    SetLogValue(u"Filter - Status CompLevel", c.compFilter);
    // Another program keeps the log open and marks the file.
    RunAsProgram(++pid, u"", [] { LogV(u"marker"); });
    const std::string message = std::string("component ") + c.name;
    RunAsProgram(++pid, c.program, [&] {
      if (c.callInitLog) InitLog(c.withModule ? hModule : nullptr);
      LogC(u"%S", message.c_str());
    });
    ASSERT_TRUE(commonkit::logcontrol::FlushLog());
    EXPECT_EQ(Contains(ParsedLines(kLogFile), message), c.written);
  }
  FreeLibrary(hModule);
}

TEST_F(LogTest, SettingsAreWrittenBackWithTheirDefaults) {
  // A name too long for the setting counts as missing.
  SetLogValue(u"Default Log File", std::u16string(300, u'n').c_str());
  InitLog(nullptr);
  struct Case {
    const char16_t* name;
    DWORD value;
  };
  const Case cases[] = {{u"Size -   Log File Size", 0x40000},   {u"Filter - Status LogLevel", 14},
                        {u"Filter - Status CompLevel", 0xFFFFFFFF}, {u"Retail Debug Enable", 0},
                        {u"Display Mem", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(host::Narrow(c.name));
    DWORD value = 12345;
    EXPECT_EQ(KWAI_GetRegValue(HKEY_CURRENT_USER, u"QL_Log", c.name, value), 0);
    EXPECT_EQ(value, c.value);
  }
  WCHAR name[MAX_PATH];
  DWORD cch = MAX_PATH;
  EXPECT_EQ(KWAI_GetRegValue(HKEY_CURRENT_USER, u"QL_Log", u"Default Log File", name, &cch), 0);
  EXPECT_EQ(std::u16string(name), u"QL_Log.log");
  EXPECT_EQ(commonkit::logcontrol::LogTarget(), u"\\QL_Log.log");
}

TEST_F(LogTest, LogFileNameStaysInsideTheHandsetRoot) {
  struct Case {
    const char16_t* configured;
    const char16_t* target;
  };
  const Case cases[] = {
      {u"Custom.log", u"\\Custom.log"},
      {u"\\Custom.log", u"\\Custom.log"},
      {u"..\\..\\escape.log", u"\\QL_Log.log"},
      {u"\\Windows\\..\\..\\escape.log", u"\\QL_Log.log"},
      {u"C:\\escape.log", u"\\QL_Log.log"},
      {u"sub/../escape.log", u"\\QL_Log.log"},
      {u"\\Windows\\", u"\\QL_Log.log"},
      {u"COMMON.log", u"\\COMMON.log"},  // "COM" in a file's name: still a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::Narrow(c.configured));
    commonkit::logcontrol::ResetLog();
    SetLogValue(u"Default Log File", c.configured);
    LogC(u"where am I");
    ASSERT_TRUE(commonkit::logcontrol::FlushLog());
    EXPECT_EQ(commonkit::logcontrol::LogTarget(), c.target);
    EXPECT_TRUE(Contains(ParsedLines(c.target), "where am I"));
  }
}

TEST_F(LogTest, BackupNamesAsATable) {
  struct Case {
    const char16_t* configured;
    const char16_t* file;
    const char16_t* backup;
  };
  const Case cases[] = {
      {u"QL_Log.log", u"\\QL_Log.log", u"\\QL_LogOld.log"},
      {u"Trace.log.txt", u"\\Trace.log.txt", u"\\TraceOld.log"},
      {u"Plain.txt", u"\\Plain.txt", u"\\Plain.txtOld.log"},  // never the file itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::Narrow(c.configured));
    commonkit::logcontrol::ResetLog();
    kwtest::RemoveHandsetFile(c.file);
    kwtest::RemoveHandsetFile(c.backup);
    SetLogValue(u"Default Log File", c.configured);
    SetLogValue(u"Size -   Log File Size", 200);
    for (int i = 0; i < 4; ++i) LogC(u"rotating line %d", i);
    ASSERT_TRUE(commonkit::logcontrol::FlushLog());
    EXPECT_TRUE(kwtest::HandsetFileExists(c.backup));
    const auto lines = ReadLogLines(c.file);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(u"!!!Log full: count = ", 0), 0u) << host::Narrow(lines[0]);
    kwtest::RemoveHandsetFile(c.file);
    kwtest::RemoveHandsetFile(c.backup);
  }
}

TEST_F(LogTest, SizeZeroTurnsLoggingOffWithoutWaiting) {
  SetLogValue(u"Size -   Log File Size", 0u);
  SetLogValue(u"Retail Debug Enable", 1);
  host::testing::ManualClock clock;  // any timed wait would block for good
  host::debug::StartCapture();
  EXPECT_TRUE(FinishesWithoutHanging([] {
    InitLog(nullptr);
    for (int i = 0; i < 200; ++i) LogC(u"silent %d", i);
    DisplayRawData(4, reinterpret_cast<const BYTE*>("abcd"), 1, u"dump");
  }));
  const auto captured = host::debug::TakeCaptured();
  host::debug::StopCapture();
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  EXPECT_EQ(commonkit::logcontrol::LogTarget(), u"") << "no writer";
  EXPECT_FALSE(kwtest::HandsetFileExists(kLogFile));
  // The echo still works, with an empty level column (the default level is 0).
  bool echoed = false;
  for (const std::string& line : captured)
    if (line.find("silent 199") != std::string::npos) echoed = true;
  EXPECT_TRUE(echoed);
}

TEST_F(LogTest, EchoComesBeforeTheFilters) {
  SetLogValue(u"Retail Debug Enable", 1);
  SetLogValue(u"Filter - Status LogLevel", 0u);
  host::debug::StartCapture();
  LogStoreFileLine(u"echo.cpp", 7);
  WriteLog(KW_LOG_TRACE, u"trace %s", u"only echoed");
  const auto captured = host::debug::TakeCaptured();
  host::debug::StopCapture();
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  ASSERT_FALSE(captured.empty());
  LogLine line;
  EXPECT_TRUE(ParseLine(host::Widen(captured.back()), line)) << captured.back();
  EXPECT_EQ(line.message, "trace only echoed");
  EXPECT_EQ(line.file, "echo.cpp");
  EXPECT_EQ(line.line, "7");
  EXPECT_FALSE(Contains(ParsedLines(kLogFile), "trace only echoed"));
}

TEST_F(LogTest, MemoryColumnWhenAskedFor) {
  SetLogValue(u"Display Mem", 1);
  LogC(u"with memory");
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  const auto lines = ParsedLines(kLogFile);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(kwtest::Match(lines[0].mem, "UP {x} AB {x}")) << lines[0].mem;
}

TEST_F(LogTest, LongLinesAreCutToOneQueueMessage) {
  const std::u16string longText(3000, u'x');
  const std::u16string longFile(400, u'f');  // longer than a stored name may be
  LogStoreFileLine(longFile.c_str(), 1);
  LogC(u"%s", longText.c_str());
  LogStoreFileLine(u"after.cpp", 2);
  LogC(u"the next line");
  LogC(u"");  // an empty message makes no line
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  EXPECT_EQ(commonkit::logcontrol::DroppedLines(), 0u);
  const std::u16string text = kwtest::FromUtf16Le(kwtest::ReadHandsetFile(kLogFile));
  const auto lines = ReadLogLines(kLogFile);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size() + 2, 1024u) << "one queue message: 1024 characters with CR LF";
  LogLine line;
  ASSERT_TRUE(ParseLine(lines[0], line));
  EXPECT_EQ(line.file.size(), 259u);
  ASSERT_TRUE(ParseLine(lines[1], line));
  EXPECT_EQ(line.message, "the next line");
  EXPECT_EQ(line.file, "after.cpp");
}

TEST_F(LogTest, AssertionsAndOutputLevels) {
  SetLogValue(u"Filter - Status LogLevel", 15);
  EXPECT_TRUE(TBD_Assert(true, u"ASSERTION FAILURE: ===>never", u"x.cpp", 1));
  EXPECT_FALSE(TBD_Assert(false, u"ASSERTION FAILURE: ===>p != %s %d", u"assert.cpp", 33));
  EXPECT_FALSE(KW_ASSERT(1 + 1 == 3));
  TBD_Output(TBD_CLASS_GENERAL, TBD_OUTPUT_ERROR, u"output %d", 2);
  TBD_Output(TBD_CLASS_GENERAL, TBD_OUTPUT_INFO, u"output %d", 1);
  TBD_Output(TBD_CLASS_GENERAL, TBD_OUTPUT_TRACE, u"output %d", 0);
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  const auto lines = ParsedLines(kLogFile);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].message, "ASSERTION FAILURE: ===>p != %s %d");
  EXPECT_EQ(lines[0].file, "assert.cpp");
  EXPECT_EQ(lines[0].line, "33");
  EXPECT_EQ(lines[0].levels, "CRITICAL");
  EXPECT_EQ(lines[1].message, "ASSERTION FAILURE: ===>1 + 1 == 3");
  EXPECT_EQ(lines[1].file, "log_test.cpp");
  EXPECT_EQ(lines[2].levels, "CRITICAL");
  EXPECT_EQ(lines[2].message, "output 2");
  EXPECT_EQ(lines[3].levels, "   TRACE");
  EXPECT_EQ(lines[4].levels, "   TRACE");
}

TEST_F(LogTest, HexDumpRowsShareTheirIdentifier) {
  BYTE data[20];
  for (int i = 0; i < 20; ++i) data[i] = static_cast<BYTE>(0xF0 + i);
  DisplayRawData(20, data, 1, u"frame");
  DisplayRawData(20, data, 0, u"disabled");
  DisplayRawData(0, data, 1, nullptr);
  const std::u16string longTitle(3000, u't');  // the header is cut to its 1024-character buffer
  DisplayRawData(2, data, 1, longTitle.c_str());
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  const auto lines = ParsedLines(kLogFile);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(kwtest::Match(lines[4].message, ">>{d}>> ttt{*}")) << "the header line, cut to one queue message";
  EXPECT_TRUE(kwtest::Match(lines[5].message, ">>{d}>> [ f0 f1 ] "));
  std::vector<std::string> match;
  ASSERT_TRUE(kwtest::Match(lines[0].message, ">>{d}>> frame : 20 Data:  ", &match)) << lines[0].message;
  const std::string id = match[0];
  EXPECT_EQ(lines[1].message, ">>" + id + ">> [ f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff ] ");
  EXPECT_EQ(lines[2].message, ">>" + id + ">> [ 00 01 02 03 ] ");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].levels, "CRITICAL");
    EXPECT_EQ(lines[i].file, "kw_log_dump.cpp");
  }
  EXPECT_TRUE(kwtest::Match(lines[3].message, ">>{d}>> Now dumping the buffer of length : 0 Data:  ... but length is 0"))
      << lines[3].message;
}

TEST_F(LogTest, FullQueueDropsWithACountInsteadOfStalling) {
  // Another "program" holds the writing mutex: no writer runs, and the queue
  // fills up as when the writer has gone away.
  HANDLE hMutex = CreateMutexW(nullptr, FALSE, u"KW QLLog Writing Mutex");
  ASSERT_NE(hMutex, nullptr);
  host::testing::ManualClock clock;
  constexpr int kQueued = 20;
  constexpr int kMore = 50;
  std::atomic<bool> done{false};
  std::thread logger([&] {
    for (int i = 0; i < kQueued + 1; ++i) LogC(u"line %d", i);
    done = true;
  });
  // The first line that finds the queue full is tried 10 times, each try
  // waiting 10 ms for room with a pause of 500 ms after it (on the handset
  // clock, moved here by hand exactly through them) ...
  bool walked = true;
  for (int attempt = 1; attempt < 10 && walked; ++attempt) {
    SCOPED_TRACE(attempt);
    walked = host::testing::ManualClock::AdvanceWhenWaitingFor(10);
    EXPECT_TRUE(walked) << "no try waits 10 ms for room";
    walked = walked && host::testing::ManualClock::AdvanceWhenPausingFor(500);
    EXPECT_TRUE(walked) << "no pause of 500 ms after the try";
    EXPECT_EQ(commonkit::logcontrol::DroppedLines(), 0u) << "dropped before its tenth try";
  }
  // ... and dropped when the tenth fails.
  EXPECT_TRUE(walked && host::testing::ManualClock::AdvanceWhenWaitingFor(10)) << "no tenth try";
  MoveClockThroughWaits(done, UINT64_MAX);
  logger.join();
  EXPECT_EQ(commonkit::logcontrol::DroppedLines(), 1u);
  // ... and every later one goes on at once: the clock does not move now.
  EXPECT_TRUE(FinishesWithoutHanging([] {
    for (int i = 0; i < kMore; ++i) LogC(u"more %d", i);
  }));
  EXPECT_EQ(commonkit::logcontrol::DroppedLines(), static_cast<uint64_t>(kMore + 1));

  // A reader comes back: the next line goes through, followed by the count.
  MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 20, 2048, TRUE};
  HANDLE hRead = CreateMsgQueue(u"KW Log Msg Queue Name", &options);
  ASSERT_NE(hRead, nullptr);
  WCHAR message[1024];
  DWORD bytes = 0, flags = 0;
  for (int i = 0; i < kQueued; ++i) ASSERT_TRUE(ReadMsgQueue(hRead, message, sizeof(message), &bytes, 0, &flags));
  LogC(u"back again");
  std::vector<std::u16string> received;
  while (ReadMsgQueue(hRead, message, sizeof(message), &bytes, 0, &flags))
    received.emplace_back(message, bytes / sizeof(WCHAR));
  ASSERT_EQ(received.size(), 2u);
  LogLine line;
  ASSERT_TRUE(ParseLine(received[0].substr(0, received[0].size() - 2), line));
  EXPECT_EQ(line.message, "back again");
  ASSERT_TRUE(ParseLine(received[1].substr(0, received[1].size() - 2), line));
  EXPECT_EQ(line.message, "!!!Log queue full: " + std::to_string(kMore + 1) + " lines dropped");
  CloseMsgQueue(hRead);
  commonkit::logcontrol::ResetLog();
  CloseHandle(hMutex);
}

// The writer gets no time for 3 s of the handset's clock while a program logs
// more lines than the queue holds: the line that finds the queue full waits,
// tries and pauses, until the writer reads again. No line is dropped, and the
// log has every line in the order logged.
TEST_F(LogTest, ALineWaitsThreeSecondsForAHeldWriterAndKeepsItsPlace) {
  LogC(u"before");  // the writer runs
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  host::testing::ManualClock clock;
  struct LetGo {
    ~LetGo() { commonkit::logcontrol::HoldWriter(false); }
  } letGo;
  commonkit::logcontrol::HoldWriter(true);
  constexpr int kLines = 30;  // the queue holds 20
  std::atomic<bool> done{false};
  std::thread logger([&] {
    for (int i = 0; i < kLines; ++i) LogC(u"held line %d", i);
    done = true;
  });
  // The queue fills and a line waits for room: from then on 3 s of the clock.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1)) << "no line waits for the held writer";
  MoveClockThroughWaits(done, host::clock::NowMs() + 3000);
  EXPECT_FALSE(done) << "every line was sent while the writer was held";
  EXPECT_EQ(commonkit::logcontrol::DroppedLines(), 0u) << "a line was dropped while the writer was held";
  // The writer reads again: the waiting line goes in at its next try.
  commonkit::logcontrol::HoldWriter(false);
  MoveClockThroughWaits(done, UINT64_MAX, /*roomFirst=*/true);
  logger.join();
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  EXPECT_EQ(commonkit::logcontrol::DroppedLines(), 0u);
  const auto lines = ParsedLines(kLogFile);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kLines + 1));
  EXPECT_EQ(lines[0].message, "before");
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(lines[i + 1].message, "held line " + std::to_string(i));
}

}  // namespace
