// The test module "TestExtension.dll": a small in-process server of two shell
// extension classes, built for the tests of the runtime and of the shell hosts.
// Its objects carry the faces IObjectWithSite, IShellExtInit, IDispatch and
// IShellPropSheetExt, as a phone settings extension does; the module also has
// the status bar's data-icon exports. Everything it is asked is logged, and
// the tests read the log and the counts through the exports below.
//
// Log lines:
//   "CreateInstance <class letter> <result>"  (class letter A or B)
//   "SetSite set" / "SetSite null", "Initialize", "AddPages <class letter>",
//   "page <template> <message>" (PSPCB_CREATE, WM_INITDIALOG, PSN_SETACTIVE,
//   PSN_KILLACTIVE, PSN_APPLY, PSN_RESET, WM_DESTROY, PSPCB_RELEASE),
//   "page <template> WM_ACTIVATE <WA_ code>", "page <template> refused",
//   "Invoke <dispid> <args>" with one item per argument, first to last:
//   [s,<text>] [b,T|F] [i,<n>] [ui,<n>] [?]; "Invoke refused" for a call that
//   is not a plain method call; "LoadOemDataIcon <connected>",
//   "FreeOemDataIcon <known>".
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace testext {

inline constexpr char16_t kModule[] = u"TestExtension.dll";

// Class A offers the pages "First", "Second" and "Third" (templates 201-203);
// class B the page "Extra" (template 204).
inline constexpr CLSID kClassA = {0x5E1A7C3B, 0x2F4D, 0x4B6A, {0x8C, 0x9E, 0x0D, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
inline constexpr CLSID kClassB = {0x5E1A7C3B, 0x2F4D, 0x4B6A, {0x8C, 0x9E, 0x0D, 0x1F, 0x2A, 0x3B, 0x4C, 0x5E}};
inline constexpr char16_t kClassAText[] = u"{5E1A7C3B-2F4D-4B6A-8C9E-0D1F2A3B4C5D}";
inline constexpr char16_t kClassBText[] = u"{5E1A7C3B-2F4D-4B6A-8C9E-0D1F2A3B4C5E}";

inline constexpr WORD kTemplateFirst = 201;
inline constexpr WORD kTemplateSecond = 202;
inline constexpr WORD kTemplateThird = 203;
inline constexpr WORD kTemplateExtra = 204;
// The edit each page carries, and the static the extension puts on a site window.
inline constexpr int kPageEditId = 1001;
inline constexpr int kSiteMarkId = 1101;
// The data icons it hands out.
inline constexpr UINT kIconDormant = 301;
inline constexpr UINT kIconActive = 302;

struct Counts {
  int objects;    // live extension objects
  int locks;      // LockServer locks
  UINT pageRefs;  // live pages (their reference parent)
  int factories;  // live class factories
};

using GetLogProc = void (*)(std::vector<std::string>* out);
using ClearLogProc = void (*)();
using GetCountsProc = void (*)(Counts* out);
// The icon LoadOemDataIcon gives while connected (0: none); disconnected gives none.
using SetDataIconProc = void (*)(UINT iconId);
// The thread the last Invoke ran on.
using LastInvokeThreadProc = DWORD (*)();

}  // namespace testext
