// The run command's main, shared by the handset executable and each program's
// own launcher executable (hr_program in cmake/Project.cmake).
#pragma once

#include <string>

// Boots the handset, brings up the driver session when asked, runs a program
// and shuts down (the options and exit codes are in handset_main.cpp).
// `program` is empty for the handset itself (which takes --run PROGRAM) and
// the program's name for a program's launcher (whose command line follows
// the options).
int HandsetMain(int argc, char** argv, const std::u16string& program);
