// The program's entry point.
#include <host/module.h>

#include "orloapi.h"
#include "program.h"

// Declares the program's name and version, then hands control to RunImagePicker, whose result
// becomes the exit code.
HR_PROGRAM_VERSION(1, 0, 0, 1, {{u"ProductName", u"imagepicker"}, {u"FileVersion", u"1.0.0.1"}});

extern "C" int WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int) {
  return RunImagePicker(hInstance, IMGP_ORLO_MODULE);
}
