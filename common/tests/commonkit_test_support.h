// Shared set-up of commonkit's tests: a clean registry, a handset root of the
// test's own, a fresh log, and helpers to read the log back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commonkit.h"
#include "host/files.h"
#include "host/kobject.h"
#include "host/module.h"
#include "host/registry.h"
#include "host/shell.h"
#include "kw_log_control.h"

namespace kwtest {

// A small pattern match for the log's texts: "{d}" one or more decimal digits,
// "{x}" one or more upper-case hexadecimal digits, "{*}" any text up to what
// follows (to the end when last); everything else stands for itself. Each
// token's text is appended to *captures.
inline bool Match(const std::string& text, const std::string& pattern, std::vector<std::string>* captures = nullptr) {
  size_t t = 0;
  size_t p = 0;
  while (p < pattern.size()) {
    if (pattern.compare(p, 3, "{d}") == 0 || pattern.compare(p, 3, "{x}") == 0) {
      const bool hex = pattern[p + 1] == 'x';
      const size_t start = t;
      while (t < text.size() && ((text[t] >= '0' && text[t] <= '9') || (hex && text[t] >= 'A' && text[t] <= 'F'))) ++t;
      if (t == start) return false;
      if (captures) captures->push_back(text.substr(start, t - start));
      p += 3;
    } else if (pattern.compare(p, 3, "{*}") == 0) {
      p += 3;
      const size_t nextToken = pattern.find('{', p);
      const std::string literal = pattern.substr(p, nextToken == std::string::npos ? std::string::npos : nextToken - p);
      const size_t end = literal.empty() ? text.size() : text.find(literal, t);
      if (end == std::string::npos) return false;
      if (captures) captures->push_back(text.substr(t, end - t));
      t = end;
    } else {
      if (t >= text.size() || text[t] != pattern[p]) return false;
      ++t;
      ++p;
    }
  }
  return t == text.size();
}

inline std::string TestRoot() {
  static const std::string root = [] {
    std::string path = "/tmp/commonkit-test-" + std::to_string(::getpid());
    host::files::SetRoot(path);
    return path;
  }();
  return root;
}

// Reads a handset file as bytes (empty when it does not exist).
inline std::string ReadHandsetFile(const std::u16string& path) {
  const std::string hostPath = host::files::HostPath(path);
  if (hostPath.empty()) return {};
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline bool HandsetFileExists(const std::u16string& path) {
  const std::string hostPath = host::files::HostPath(path);
  if (hostPath.empty()) return false;
  std::ifstream in(hostPath, std::ios::binary);
  return in.good();
}

// UTF-16LE bytes to text.
inline std::u16string FromUtf16Le(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

// The lines of a log file, split at CR LF (the line ends are not kept).
inline std::vector<std::u16string> ReadLogLines(const std::u16string& path) {
  const std::u16string text = FromUtf16Le(ReadHandsetFile(path));
  std::vector<std::u16string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(u"\r\n", at);
    if (end == std::u16string::npos) {
      lines.push_back(text.substr(at));  // an unterminated tail shows as a line
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

inline void RemoveHandsetFile(const std::u16string& path) { DeleteFileW(path.c_str()); }

// Runs fn on a thread that is program `name` with process id `pid`.
inline void RunAsProgram(DWORD pid, const std::u16string& name, const std::function<void()>& fn) {
  std::thread thread([&] {
    host::SetCurrentProcessIdForThread(pid);
    if (!name.empty()) host::loader::SetThreadProgramName(name);
    fn();
    if (!name.empty()) host::loader::SetThreadProgramName(u"");
  });
  thread.join();
}

inline void SetLogValue(const char16_t* name, DWORD value) {
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"QL_Log", name, value), 0);
}
inline void SetLogValue(const char16_t* name, const char16_t* text) {
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"QL_Log", name, text), 0);
}

// A clean handset for each test: registry, log, shell recorder and log files.
class CommonkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    commonkit::logcontrol::ResetLog();
    host::registry::Reset();
    host::shell::ResetConfig();
    for (const char16_t* name : {u"\\QL_Log.log", u"\\QL_LogOld.log", u"\\Custom.log", u"\\CustomOld.log"})
      RemoveHandsetFile(name);
  }
  void TearDown() override { commonkit::logcontrol::ResetLog(); }
};

}  // namespace kwtest
