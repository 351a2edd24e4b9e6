// The handset's exit codes. The run command's story stops at its first step
// that fails, and the exit code names that step.
#pragma once

enum RunExit : int {
  kRunOk = 0,
  kRunBootFailed = 1,      // the boot or the shutdown failed
  kRunUsage = 2,           // a wrong command line
  kRunProgram = 3,         // a program cannot start, or does not end within --wait
  kRunNoRilProxy = 4,      // the RIL proxy cannot open the driver
  kRunModemSession = 5,    // the modem session, or a step on it, did not happen within --wait
  kRunControlPanel = 6,    // the settings control panel does not open
  kRunDataCall = 7,        // the data call cannot be placed, or its hang-up is not answered OK
  kRunDataIcon = 8,        // the status bar's data icon does not follow the data call
  kRunSmsNotSent = 9,      // the SMS send was answered with a failure
  kRunDataSessionUp = 10,  // the module's data session is still up after the hang-up
  kRunLinkwarden = 11,     // the session arbitrator did not start, answer or end
};
