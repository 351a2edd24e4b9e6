// A program's launcher executable (hr_program): boots the handset and runs the
// program of its name (HR_PROGRAM_NAME) with the rest of its command line.
#include "handset_main.h"

int main(int argc, char** argv) { return HandsetMain(argc, argv, HR_PROGRAM_NAME); }
