// The run command's story on the repository configuration, with the simulated
// module made to fail one step through its control interface: the story says
// what failed and the handset's exit code names that step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "handset_main.h"
#include "host/files.h"
#include "host/orloapi.h"
#include "host/shellhost.h"
#include "windows.h"

namespace {

struct FailureCase {
  const char* name;
  std::function<void()> afterBoot;  // what the test does to the module once the handset has booted
  int exitCode;                     // the failing step's exit code
  const char* line;                 // the story's line that reports the failure
};

// Runs the story as the handset executable does, in a process of its own
// that exits with the handset's exit code (the handset exits at once, when a
// program it did not end still runs); the story goes to standard error.
[[noreturn]] void RunStoryAndExit(const FailureCase& c) {
  // The test's own root (HANDSET_ROOT, with its process id filled in).
  std::vector<std::string> words = {"handset",          "--config",      HR_REPOSITORY_CONFIG, "--root",
                                    host::files::Root(), "--ril-session", "--dial",             "##MAPLE"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  const int rc = HandsetMain(static_cast<int>(argv.size()), argv.data(), u"", HandsetHooks{c.afterBoot});
  std::fflush(stdout);
  std::_Exit(rc);
}

// The line as a regular expression that matches it as a whole line.
std::string LinePattern(const std::string& line) {
  std::string pattern = "(^|\n)";
  for (char ch : line) {
    if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr) pattern.push_back('\\');
    pattern.push_back(ch);
  }
  return pattern + "\n";
}

// The module the status bar takes its data icon from (read when the shell
// starts, after the boot).
void SetDataIconModule(const char16_t* module) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, host::shellhost::kStatusBarKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegSetValueExW(key, host::shellhost::kStatusBarValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(module),
                 static_cast<DWORD>((std::char_traits<char16_t>::length(module) + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

const FailureCase kCases[] = {
    {.name = "the module refuses the SMS",
     .afterBoot = [] { host::orloapi::SetSmsSendResult(host::orloapi::kStatusGeneralFailure, 0); },
     .exitCode = 9,
     .line = "the SMS was not sent"},
    {.name = "the module keeps its data session after the hang-up",
     .afterBoot = [] { host::orloapi::SetDtrHangsUp(false); },
     .exitCode = 10,
     .line = "data call ended; the simulated module's session is still up"},
    {.name = "the status bar's icon module has no data icon",
     .afterBoot = [] { SetDataIconModule(u"commonkit.dll"); },
     .exitCode = 8,
     .line = "the status bar's data icon did not follow the data call"},
    // The shell's plug-in shows no icon but the dormant one on this handset
    // (its EV-DO Rev A icon needs a network type the radio driver does not
    // report); another module hands out an icon of its own (301) in a call.
    {.name = "the status bar's icon module shows an icon other than the dormant one",
     .afterBoot = [] { SetDataIconModule(u"TestExtension.dll"); },
     .exitCode = 8,
     .line = "status bar: data icon 301, not the dormant icon 405"},
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RunStoryFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(RunStoryFailure, TheStorySaysWhatFailedAndTheExitCodeNamesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const FailureCase& c = GetParam();
  EXPECT_EXIT(RunStoryAndExit(c), testing::ExitedWithCode(c.exitCode), LinePattern(c.line));
}

INSTANTIATE_TEST_SUITE_P(Steps, RunStoryFailure, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  return name;
});

}  // namespace
