// The process's exit while another thread has a module's unload under way, or
// while a thread of a module is still ending: nothing is unmapped under the
// exit, which runs the module's exit-time handler on the exiting thread; an
// unmapping already under way and a thread already ending are waited for
// before that handler runs. Each case runs in a process of its own and must
// exit with 0, not with a signal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "exit_race.h"
#include "host/kobject.h"
#include "host/module.h"
#include "host/testing.h"
#include "windows.h"

namespace {

constexpr DWORD kEndingProcess = 0x7E00;

// How the other thread frees the module.
enum class Free {
  kFreeLibrary,     // its last reference
  kProcessEnd,      // the end of the process that loaded it
  kLastThreadsEnd,  // that process ended while a thread of the module ran; the thread's end frees it
  kNone,            // none: a thread of the module ends
};

struct ExitCase {
  const char* name;
  ExitRace::Hold hold;
  Free free;
};

// Lives through the exit.
ExitRace g_race;

void TellTheExitWaits() { SetEvent(g_race.exitWaits); }
void TellFreed(DWORD) { SetEvent(g_race.freed); }

struct Freeing {
  HMODULE module;
  Free free;
};

DWORD FreesOnAnotherThread(LPVOID parameter) {
  const Freeing* freeing = static_cast<const Freeing*>(parameter);
  if (freeing->free == Free::kFreeLibrary) {
    FreeLibrary(freeing->module);
    SetEvent(g_race.freed);
  } else {
    host::loader::EndProcessModules(kEndingProcess);  // the release tells TellFreed
  }
  return 0;
}

DWORD Thread(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
  HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
  if (thread == nullptr) std::_Exit(20);
  CloseHandle(thread);
  return 0;
}

// In the case's own process: the module loaded, its free (or its thread's
// end) held where the case says, then the process's exit.
[[noreturn]] void ExitWhileHeld(const ExitCase& c) {
  g_race.hold = c.hold;
  for (HANDLE* event : {&g_race.holding, &g_race.inHandler, &g_race.exitWaits, &g_race.freed})
    *event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  host::testing::SetExitWaitHook(TellTheExitWaits);
  host::loader::AddProcessEndHandler(TellFreed);
  const bool inProcess = c.free == Free::kProcessEnd || c.free == Free::kLastThreadsEnd;
  HMODULE module = nullptr;
  {
    host::ProcessScope scope(inProcess ? kEndingProcess : host::HandsetProcessId());
    module = LoadLibraryW(u"LoaderExitRace.dll");
  }
  if (module == nullptr) std::_Exit(10);
  const auto arm = reinterpret_cast<void (*)(ExitRace*)>(GetProcAddressW(module, u"ExitRaceArm"));
  const auto waits = reinterpret_cast<LPTHREAD_START_ROUTINE>(GetProcAddressW(module, u"ExitRaceWaits"));
  const auto endsLate = reinterpret_cast<LPTHREAD_START_ROUTINE>(GetProcAddressW(module, u"ExitRaceEndsLate"));
  if (arm == nullptr || waits == nullptr || endsLate == nullptr) std::_Exit(11);
  arm(&g_race);
  static Freeing freeing{module, c.free};
  switch (c.free) {
    case Free::kFreeLibrary:
    case Free::kProcessEnd:
      Thread(FreesOnAnotherThread, &freeing);
      break;
    case Free::kLastThreadsEnd: {
      static HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      Thread(waits, go);
      host::loader::EndProcessModules(kEndingProcess);
      SetEvent(go);
      break;
    }
    case Free::kNone:
      Thread(endsLate, nullptr);
      break;
  }
  WaitForSingleObject(g_race.holding, INFINITE);
  std::exit(0);
}

TEST(LoaderExit, NothingIsUnmappedUnderTheExitWhateverThreadFreesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ExitCase cases[] = {
      {"a FreeLibrary held in the module's detach", ExitRace::kInDetach, Free::kFreeLibrary},
      {"its process's end held in the module's detach", ExitRace::kInDetach, Free::kProcessEnd},
      {"its process's end, which its last thread's end made, held in the module's detach", ExitRace::kInDetach,
       Free::kLastThreadsEnd},
      {"a FreeLibrary held as it unmaps the module, in the module's global destructor", ExitRace::kInDestructor,
       Free::kFreeLibrary},
      {"a thread of the module held in its per-thread destructor", ExitRace::kThreadEnding, Free::kNone},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(ExitWhileHeld(c), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
