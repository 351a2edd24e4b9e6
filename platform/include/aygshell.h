// Shell services of the handset OS that the system's code calls.
//
// The shell is a stand-in: DMProcessConfigXML records every provisioning
// document it is given (host/shell.h reads them) and answers with the result
// a test has queued, S_OK otherwise. The call is exported by the platform and
// by the module "aygshell.dll", which code that binds it at run time loads.
#pragma once

#include "wintypes.h"
#include "winerror.h"

// Flags of DMProcessConfigXML.
#define CFGFLAG_PROCESS 0x00000001u   // apply the document
#define CFGFLAG_METADATA 0x00000002u  // return the metadata of the settings

extern "C" {

// Applies a "wap-provisioningdoc" document. On success *ppszwXMLout receives
// the result document, allocated with new WCHAR[], which the caller frees with
// delete[]; on failure it receives NULL. E_INVALIDARG for a NULL document or
// result pointer.
HRESULT DMProcessConfigXML(LPCWSTR pszWXMLin, DWORD dwFlags, LPWSTR* ppszwXMLout);

// Asks the shell to shut the handset down or restart it. The host records the
// request (host::process::RebootRequests, with the flags) and the handset
// runs on. FALSE with ERROR_INVALID_PARAMETER when the flags ask for neither.
#define EWX_LOGOFF 0x0u
#define EWX_SHUTDOWN 0x1u
#define EWX_REBOOT 0x2u
#define EWX_FORCE 0x4u
#define EWX_POWEROFF 0x8u
#define EWX_DEFER 0x10u
BOOL ExitWindowsEx(UINT uFlags, DWORD dwReserved);

}  // extern "C"

// The shell services of the user interface (menu bars, dialogs, notifications).
#if __has_include("aygshell_ui.h")
#include "aygshell_ui.h"
#endif
