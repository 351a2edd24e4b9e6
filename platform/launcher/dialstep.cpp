/*
 * Drives one run of handsetkit from outside: it starts the process, follows its main window
 * through the host's screen layer, and ends it with a menu command. Progress goes to standard
 * output, and the result code tells only success from failure. The three waits follow one another,
 * so a run can take up to three times waitMs.
 */
#include "dialstep.h"

#include <cstdio>

#include "host/launcher.h"
#include "host/module.h"
#include "host/process.h"
#include "host/screen.h"
#include "runexit.h"
#include "windows.h"

namespace {

constexpr char16_t kProgram[] = u"handsetkit";
constexpr char16_t kMainTitle[] = u"HandsetKit";
constexpr int kMainList = 57666;
constexpr UINT kCmdExit = 303;

}  // namespace

int RunDialCode(const std::u16string& code, DWORD waitMs) {
  std::string error;
  HANDLE process = host::launcher::RunProgram(kProgram, code, &error);
  if (process == nullptr) {
    std::printf("handsetkit cannot start: %s\n", error.c_str());
    return kRunProgram;
  }
  // handsetkit opens its screen once the session arbitrator admits it, or
  // after its own 10 s wait when none answers.
  bool arbitrator = false;
  for (const host::process::RunningProcess& running : host::process::Running()) {
    std::u16string name = running.exeName;
    // Lowers only A to Z, so the search below finds the name in any ASCII case.
    for (char16_t& ch : name) ch = ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch - u'A' + u'a') : ch;
    if (name.find(u"linkwarden") != std::u16string::npos) arbitrator = true;
  }
  // The arbitrator's presence changes only this message, not the steps that follow.
  std::printf(arbitrator ? "started handsetkit with %s; the session arbitrator (linkwarden) runs and admits it\n"
                         : "started handsetkit with %s; without a session arbitrator it opens its screen after 10 s\n",
              host::Narrow(code).c_str());
  std::fflush(stdout);
  int rc = kRunProgram;
  host::screen::Window main = host::screen::WaitForWindow(kMainTitle, {}, waitMs);
  // Rows may arrive after the window, so the list is read again until it has some. Without a
  // window the second wait is skipped.
  if (main && host::screen::WaitFor([&] { return !main[kMainList].Items().empty(); }, waitMs)) {
    std::printf("handsetkit shows its list:\n");
    for (const std::u16string& row : main[kMainList].Items()) std::printf("  %s\n", host::Narrow(row).c_str());
    main.Command(kCmdExit);
    if (WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) {
      std::printf("handsetkit ended\n");
      rc = kRunOk;
    } else {
      std::printf("handsetkit still runs %u ms after its exit command\n", waitMs);
    }
  } else {
    std::printf("handsetkit showed no list within %u ms\n", waitMs);
  }
  std::fflush(stdout);
  CloseHandle(process);
  return rc;
}
