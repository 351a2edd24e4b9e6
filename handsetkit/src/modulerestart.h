// A module that restarts under a service page (after a save, or for another
// program): the driver's answer that says so, the reason the pages give for
// a save it was not ready for, and reading what the module holds once it is
// back without holding up the page.
#pragma once

#include <functional>

#include "commonkit.h"

// The reason a page gives for a save the module was not ready for (the end
// of its message).
inline constexpr char16_t kModuleRestarting[] = u"the module is restarting; try the save again.";

// What a page opened while the module is away says (on the page that waits
// for it, or in a message box of a page that reads again once it is back),
// and the title of the page that waits.
inline constexpr char16_t kModuleAwayOnOpen[] =
    u"The module is away (restarting): what it holds is shown once it is back.";
inline constexpr char16_t kModuleAwayTitle[] = u"Waiting for the module";

// Whether the status is the driver's answer to a request the module was not
// ready for (restarting: off the bus, not answering yet, or its session
// down): the error it gives every request while the module is away.
BOOL IsModuleRestarting(const RilApiStatus& status);

// The reason a page gives for a request of a save that failed: that the
// module is restarting, when bRestarting or the status says so; otherwise the
// status's text.
LPCWSTR FailureReason(const RilApiStatus& status, BOOL bRestarting);

// A page waiting for the module to be back reads again whenever the driver
// reports a status change, and on a timer once a second, for as long as the
// page is open.
inline constexpr DWORD kModuleBackPauseMs = 1000;
// The id of that timer on the page.
inline constexpr UINT_PTR kModuleBackTimer = 6271;

// Whether a request that failed so is worth making again a moment later: the
// module was restarting, or did not answer in time.
BOOL IsWorthWaitingFor(const RilApiStatus& status);

// How one run of a read went.
enum class ReadStep {
  kDone,    // it read what it wanted
  kAgain,   // not yet: run it again once the module may be back
  kFailed,  // it failed in a way that waiting does not mend
};
// A read's result as a step: kDone when it read, otherwise by its failure in
// g_stApiStatus (IsWorthWaitingFor: kAgain).
ReadStep StepOf(BOOL bRead);

// A read that a page makes again once the module is back, while the page
// goes on answering its user: the page's procedure hands it every message
// first (Handle), and leaving the page ends the wait with the page.
//
//   g_page.wait.Start(hDlg, [] { return StepOf(GetProvisionInfo(...)); },
//                     [hDlg](BOOL bRead) { ... show what was read ... });
//   // in the page procedure, before anything else:
//   if (g_page.wait.Handle(hDlg, uMsg, wParam)) return TRUE;
class ModuleWait {
 public:
  using Read = std::function<ReadStep()>;
  using Done = std::function<void(BOOL bRead)>;

  // Runs `read` at once; while it answers kAgain it runs again on the page's
  // next status change (RIL_STATUS_CHANGED) and on a timer of
  // kModuleBackPauseMs. `done` runs once it has ended, with whether it read
  // (at once, when the first run ends it). A wait in progress is dropped
  // first.
  void Start(HWND hPage, Read read, Done done);
  // The page's message: TRUE when it was the wait's (its timer, or a status
  // change while it waits) and was handled.
  BOOL Handle(HWND hPage, UINT uMsg, WPARAM wParam);
  // Drops the wait in progress without running its `done`.
  void Stop(HWND hPage);
  BOOL Waiting() const { return m_bWaiting; }

 private:
  void Run(HWND hPage);

  Read m_read;
  Done m_done;
  BOOL m_bWaiting = FALSE;
};
