// Host controls of the shell stand-ins (aygshell_ui.h): what the programs
// asked of the shell, the user's presses on soft keys and notifications, and
// failures a test wants the shell to report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aygshell_ui.h"

namespace host::shellui {

struct MenuBarRequest {
  HWND owner;
  HWND bar;  // null when the request failed
  UINT toolBarId;
  DWORD flags;
  HINSTANCE resources;
  DWORD cbSize;
};
struct InitDialogRequest {
  HWND dialog;
  DWORD mask;
  DWORD flags;
  bool ok;
};
struct FullScreenRequest {
  HWND window;
  DWORD state;
};
struct InputPanelRequest {
  HWND window;    // null for SipShowIM
  int request;    // SIPSTATE for SHSipPreference, SIPF_ flags for SipShowIM
  bool up;        // the panel's state after it
};

struct SoftKeyNote {
  std::u16string title;
  WPARAM command;
  DWORD flags;
};
struct Notification {
  CLSID clsid;
  DWORD id;
  DWORD priority;
  DWORD duration;  // seconds
  DWORD flags;
  HWND sink;
  HICON icon;
  LPARAM lParam;
  std::u16string title;
  std::u16string html;
  std::vector<SoftKeyNote> softKeys;
};
enum class NotificationEvent { Added, Updated, Removed };
struct NotificationRecord {
  NotificationEvent event;
  CLSID clsid;
  DWORD id;
  DWORD mask;      // SHNUM_ bits of an update
  LRESULT result;  // what the call returned
};

// Each log of requests keeps the newest host::kHistoryKept.
std::vector<MenuBarRequest> MenuBarRequests();
std::vector<InitDialogRequest> InitDialogRequests();
std::vector<FullScreenRequest> FullScreenRequests();
std::vector<InputPanelRequest> InputPanelRequests();
bool InputPanelUp();

// Notifications on show now, in the order they were added.
std::vector<Notification> Notifications();
bool FindNotification(const CLSID& clsid, DWORD id, Notification* out);
std::vector<NotificationRecord> NotificationLog();

// The user presses soft key `index` (0 left, 1 right) of a notification: its
// command is posted to the sink window as WM_COMMAND.
bool PressNotificationSoftKey(const CLSID& clsid, DWORD id, int index);
// The user dismisses a notification: the sink gets WM_NOTIFY SHNN_DISMISS.
bool DismissNotification(const CLSID& clsid, DWORD id);

// The user presses soft key `index` of a menu bar: a command key sends its
// command to the bar's owner (WM_COMMAND, notification code 0); a menu key
// sends WM_INITMENUPOPUP with its popup. False when the key is disabled,
// hidden or missing.
bool PressSoftKey(HWND menuBar, int index);
// The user picks `command` from one of the bar's popups: WM_INITMENUPOPUP for
// that popup, then WM_COMMAND when the item is enabled. False otherwise.
bool ChooseMenuItem(HWND menuBar, UINT command);
// The menu bar created for `owner` (null when none).
HWND MenuBarOf(HWND owner);
// Every menu bar created for `owner`: shown ones first, each group oldest first.
std::vector<HWND> MenuBarsOf(HWND owner);

// The next `count` calls of the given service fail (as the shell may).
enum class Service { CreateMenuBar, InitDialog, NotificationAdd, NotificationUpdate, NotificationRemove,
                     NotificationGetData };
void FailNext(Service service, int count = 1);

// Forgets the records, the notifications, the failures and the panel state.
void Reset();

}  // namespace host::shellui
