// The run command's main, shared by the handset executable and each program's
// own launcher executable (hr_program in cmake/Project.cmake).
#pragma once

#include <functional>
#include <string>

// What a test of the run steers between its steps.
struct HandsetHooks {
  // Once the handset has booted, before its story starts: the test scripts the
  // simulated module through its control interface (host/orloapi.h).
  std::function<void()> afterBoot;
};

// Boots the handset, brings up the driver session when asked, runs a program
// and shuts down (the options and exit codes are in handset_main.cpp).
// `program` is empty for the handset itself (which takes --run PROGRAM) and
// the program's name for a program's launcher (whose command line follows
// the options).
int HandsetMain(int argc, char** argv, const std::u16string& program, const HandsetHooks& hooks = {});
