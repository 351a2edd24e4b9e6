// The handset executable (build/bin/handset): the run command.
#include "handset_main.h"

int main(int argc, char** argv) { return HandsetMain(argc, argv, u""); }
