// The OTKSL page, as the program opens it when the driver names the OTKSL
// mode for the code: the SPC dialog first, then the page. commonkit names the
// MSL mode for every code the driver accepts, so nothing in the program opens
// the page: a test runs the program's own page on a thread of its own, as the
// program's thread runs it, and types the code into the SPC dialog.
#pragma once

#include <windows.h>

#include "handsetkit.h"
#include "pageindex.h"
#include "spcgate.h"

namespace hktest {

// The body of that thread: it returns once the page is left.
inline void RunOtkslPage() {
  InitGlobals();
  g_hResInstance = LoadLibraryW(u"dialogpack.dll");
  g_nCarrier = static_cast<LONG>(GetCarrierIndex());
  g_bListMode = FALSE;
  if (PassSpcGate(nullptr)) {
    g_dwSpMode = kSpModeOtksl;
    InitializeTabFromIndex(nullptr, kPageActivation, TRUE, FALSE);
  }
  FreeLibrary(g_hResInstance);
}

}  // namespace hktest
