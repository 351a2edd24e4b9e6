// Host controls of the component object model (objbase.h): registering an
// in-process server as the handset's registration tool does, the path of a
// class's registration, and what tests look at.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "../objbase.h"

namespace host::com {

// "CLSID\{...}" and "CLSID\{...}\InprocServer32" below HKEY_CLASSES_ROOT.
std::u16string ClassKey(const CLSID& clsid);
std::u16string InprocServerKey(const CLSID& clsid);

// Loads the module by name, calls its DllRegisterServer (DllUnregisterServer)
// and frees it again, as the registration tool does; returns the server's
// answer, CO_E_DLLNOTFOUND when the module cannot be loaded and
// CO_E_ERRORINDLL when it lacks the export.
HRESULT RegisterServer(const std::u16string& module);
HRESULT UnregisterServer(const std::u16string& module);

// Modules the runtime holds (their names as the registration gave them, after
// the path is dropped), in the order they were loaded.
std::vector<std::u16string> LoadedServers();

// Counted strings (SysAlloc*) not yet freed, for leak checks.
size_t LiveStrings();

}  // namespace host::com
