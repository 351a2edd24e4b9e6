// State of the shell stand-ins (internal).
#pragma once

#include <map>
#include <mutex>

#include "host/shellui.h"
#include "wm_state.h"

namespace host::shellui {

// A notification as the shell keeps it, with its own copies of the texts.
struct StoredNotification {
  Notification note;
  SHNOTIFICATIONDATA data{};  // what GetData hands out; points into `note`
  HMENU menu = nullptr;
  std::vector<SOFTKEYCMD> menuCommands;
};

// Lock order: taken alone; no window-manager call is made while it is held.
struct ShellState {
  std::mutex lock;
  std::vector<MenuBarRequest> menuBars;
  std::vector<InitDialogRequest> initDialogs;
  std::vector<FullScreenRequest> fullScreens;
  std::vector<InputPanelRequest> inputPanel;
  bool panelUp = false;
  std::vector<std::unique_ptr<StoredNotification>> notifications;
  std::vector<NotificationRecord> notificationLog;
  std::map<Service, int> failures;
};

ShellState& Shell();
// Whether the next call of `service` is to fail (and counts it off).
bool TakeFailure(Service service);
// Adds a mark shown in the window dump ("fullscreen", "menubar=209", ...).
void MarkWindow(HWND hwnd, const std::string& mark);

}  // namespace host::shellui
