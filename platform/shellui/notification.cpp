// Shell notifications (bubbles and icons): kept while on show, with a log of
// what was added, updated and removed, and the user's presses on them.
#include "host/history.h"
#include <algorithm>
#include <cstring>

#include "shell_state.h"

using namespace host::shellui;

namespace {

// Keeps one entry per class id and id pair in the shared shell state, and hands out copies or
// messages from it. Add and update copy the caller's values and texts into the entry's note, then
// rebuild the record that SHNotificationGetData copies out. The list and the log are touched only
// under the shell lock, which TakeFailure also takes for itself, so that call has to come before
// the guard. Soft key presses and dismissals copy the target window out under the lock and message
// it after release.
constexpr size_t kTextLimit = 4096;

bool SameClsid(const CLSID& a, const CLSID& b) { return std::memcmp(&a, &b, sizeof(CLSID)) == 0; }

// Null and resource ordinals give an empty string, since an ordinal is a number in a pointer's
// place and cannot be read through.
std::u16string Text(LPCWSTR text) {
  if (text == nullptr || host::wm::IsOrdinal(text)) return {};
  std::u16string out;
  // The limit is tested before the character is read: a text of 5000 units is kept as its first
  // 4096, and reading stops there even if no terminator has come.
  for (size_t i = 0; i < kTextLimit && text[i] != 0; ++i) out.push_back(text[i]);
  return out;
}

// Call with the shell lock held. The entries are held by pointer, so the result survives growth of
// the list, but not removal of its entry.
StoredNotification* FindLocked(const CLSID& clsid, DWORD id) {
  for (auto& stored : Shell().notifications)
    if (SameClsid(stored->note.clsid, clsid) && stored->note.id == id) return stored.get();
  return nullptr;
}

// Replaces the whole key set from one of two sources. Refresh must follow, because the handed-out
// record may still point at the old titles and commands.
void ReadSoftKeys(const SHNOTIFICATIONDATA& data, StoredNotification& stored) {
  stored.note.softKeys.clear();
  stored.menuCommands.clear();
  stored.menu = nullptr;
  if (data.grfFlags & SHNF_HASMENU) {
    stored.menu = data.skm.hMenu;
    // At most 16 commands are taken: a count of 20 keeps the first 16, and a null array keeps
    // none.
    const UINT count = std::min<UINT>(data.skm.cskc, 16);
    for (UINT i = 0; data.skm.prgskc != nullptr && i < count; ++i) {
      stored.menuCommands.push_back(data.skm.prgskc[i]);
      stored.note.softKeys.push_back(SoftKeyNote{u"", data.skm.prgskc[i].wpCmd, data.skm.prgskc[i].grfFlags});
    }
    return;
  }
  for (const auto& key : data.rgskn) {
    // A slot with neither title nor command is unused. Skipping it closes the gap: if only the
    // second slot is filled, it becomes key 0 for PressNotificationSoftKey.
    if (key.pszTitle == nullptr && key.skc.wpCmd == 0) continue;
    stored.note.softKeys.push_back(SoftKeyNote{Text(key.pszTitle), key.skc.wpCmd, key.skc.grfFlags});
  }
}

// Points the record that GetData hands out at the shell's own copies.
void Refresh(StoredNotification& stored) {
  SHNOTIFICATIONDATA& d = stored.data;
  const Notification& n = stored.note;
  // Starting from a blank record drops pointers left by the previous state, such as the title of a
  // key that is gone.
  d = SHNOTIFICATIONDATA{};
  d.cbStruct = sizeof(SHNOTIFICATIONDATA);
  d.dwID = n.id;
  d.npPriority = static_cast<SHNP>(n.priority);
  d.csDuration = n.duration;
  d.hicon = n.icon;
  d.grfFlags = n.flags;
  d.clsid = n.clsid;
  d.hwndSink = n.sink;
  // These pointers lead into the note's strings, so any change to a string needs another Refresh
  // before the record is handed out.
  d.pszHTML = n.html.c_str();
  d.pszTitle = n.title.c_str();
  d.lParam = n.lParam;
  if (n.flags & SHNF_HASMENU) {
    d.skm.hMenu = stored.menu;
    d.skm.prgskc = stored.menuCommands.data();
    d.skm.cskc = static_cast<UINT>(stored.menuCommands.size());
  } else {
    // The list can hold up to 16 keys read from a menu while a later update clears SHNF_HASMENU,
    // so the bound of two is needed here.
    for (size_t i = 0; i < n.softKeys.size() && i < 2; ++i) {
      d.rgskn[i].pszTitle = n.softKeys[i].title.c_str();
      d.rgskn[i].skc.wpCmd = n.softKeys[i].command;
      d.rgskn[i].skc.grfFlags = n.softKeys[i].flags;
    }
  }
}

// Takes no lock itself; the caller must already hold the shell lock.
void Log(NotificationEvent event, const CLSID& clsid, DWORD id, DWORD mask, LRESULT result) {
  host::KeepNewest(Shell().notificationLog, NotificationRecord{event, clsid, id, mask, result});
}

}  // namespace

LRESULT SHNotificationAdd(SHNOTIFICATIONDATA* pndAdd) {
  // A structure that ends just before pszTodaySK is accepted, and nothing from that field on is
  // read.
  if (pndAdd == nullptr || pndAdd->cbStruct < offsetof(SHNOTIFICATIONDATA, pszTodaySK)) return ERROR_INVALID_PARAMETER;
  const bool fail = TakeFailure(Service::NotificationAdd);
  auto& shell = Shell();
  std::lock_guard<std::mutex> guard(shell.lock);
  if (fail) {
    Log(NotificationEvent::Added, pndAdd->clsid, pndAdd->dwID, 0, ERROR_GEN_FAILURE);
    return ERROR_GEN_FAILURE;
  }
  // Adding a known pair overwrites its entry in place, so the pair stays unique and keeps its
  // position in the list.
  StoredNotification* stored = FindLocked(pndAdd->clsid, pndAdd->dwID);
  if (stored == nullptr) {
    shell.notifications.push_back(std::make_unique<StoredNotification>());
    stored = shell.notifications.back().get();
  }
  Notification& n = stored->note;
  n.clsid = pndAdd->clsid;
  n.id = pndAdd->dwID;
  n.priority = static_cast<DWORD>(pndAdd->npPriority);
  n.duration = pndAdd->csDuration;
  n.flags = pndAdd->grfFlags;
  n.sink = pndAdd->hwndSink;
  n.icon = pndAdd->hicon;
  n.lParam = pndAdd->lParam;
  n.title = Text(pndAdd->pszTitle);
  n.html = Text(pndAdd->pszHTML);
  ReadSoftKeys(*pndAdd, *stored);
  Refresh(*stored);
  Log(NotificationEvent::Added, n.clsid, n.id, 0, ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

LRESULT SHNotificationUpdate(DWORD grnumUpdateMask, SHNOTIFICATIONDATA* pndNew) {
  if (pndNew == nullptr) return ERROR_INVALID_PARAMETER;
  const bool fail = TakeFailure(Service::NotificationUpdate);
  auto& shell = Shell();
  std::lock_guard<std::mutex> guard(shell.lock);
  // A planned failure skips the lookup, so it shares the exit for a missing entry and changes
  // nothing; the result still tells the two apart.
  StoredNotification* stored = fail ? nullptr : FindLocked(pndNew->clsid, pndNew->dwID);
  if (stored == nullptr) {
    const LRESULT result = fail ? ERROR_GEN_FAILURE : ERROR_NOT_FOUND;
    Log(NotificationEvent::Updated, pndNew->clsid, pndNew->dwID, grnumUpdateMask, result);
    return result;
  }
  Notification& n = stored->note;
  if (grnumUpdateMask & SHNUM_PRIORITY) n.priority = static_cast<DWORD>(pndNew->npPriority);
  if (grnumUpdateMask & SHNUM_DURATION) n.duration = pndNew->csDuration;
  if (grnumUpdateMask & SHNUM_ICON) n.icon = pndNew->hicon;
  if (grnumUpdateMask & SHNUM_HTML) n.html = Text(pndNew->pszHTML);
  if (grnumUpdateMask & SHNUM_TITLE) n.title = Text(pndNew->pszTitle);
  if (grnumUpdateMask & SHNUM_FLAGS) n.flags = pndNew->grfFlags;
  // Either bit rereads titles and commands together, so the caller has to supply the complete set.
  if (grnumUpdateMask & (SHNUM_SOFTKEYS | SHNUM_SOFTKEYCMDS)) ReadSoftKeys(*pndNew, *stored);
  Refresh(*stored);
  Log(NotificationEvent::Updated, n.clsid, n.id, grnumUpdateMask, ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

LRESULT SHNotificationRemove(const CLSID* pclsid, DWORD dwID) {
  if (pclsid == nullptr) return ERROR_INVALID_PARAMETER;
  const bool fail = TakeFailure(Service::NotificationRemove);
  auto& shell = Shell();
  std::lock_guard<std::mutex> guard(shell.lock);
  auto& list = shell.notifications;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& stored) {
    return SameClsid(stored->note.clsid, *pclsid) && stored->note.id == dwID;
  });
  // A planned failure outranks a missing entry. Success implies that the iterator points at an
  // entry, which the erase below relies on.
  const LRESULT result = fail ? ERROR_GEN_FAILURE : (it == list.end() ? ERROR_NOT_FOUND : ERROR_SUCCESS);
  if (result == ERROR_SUCCESS) list.erase(it);
  Log(NotificationEvent::Removed, *pclsid, dwID, 0, result);
  return result;
}

// The copy is shallow: its texts belong to the shell and last until the entry is next changed or
// removed. Reads are not logged.
LRESULT SHNotificationGetData(const CLSID* pclsid, DWORD dwID, SHNOTIFICATIONDATA* pndBuffer) {
  if (pclsid == nullptr || pndBuffer == nullptr) return ERROR_INVALID_PARAMETER;
  if (TakeFailure(Service::NotificationGetData)) return ERROR_GEN_FAILURE;
  auto& shell = Shell();
  std::lock_guard<std::mutex> guard(shell.lock);
  StoredNotification* stored = FindLocked(*pclsid, dwID);
  if (stored == nullptr) return ERROR_NOT_FOUND;
  *pndBuffer = stored->data;
  return ERROR_SUCCESS;
}

namespace host::shellui {

std::vector<Notification> Notifications() {
  std::lock_guard<std::mutex> guard(Shell().lock);
  std::vector<Notification> out;
  for (const auto& stored : Shell().notifications) out.push_back(stored->note);
  return out;
}

bool FindNotification(const CLSID& clsid, DWORD id, Notification* out) {
  std::lock_guard<std::mutex> guard(Shell().lock);
  StoredNotification* stored = FindLocked(clsid, id);
  if (stored == nullptr) return false;
  if (out != nullptr) *out = stored->note;
  return true;
}

std::vector<NotificationRecord> NotificationLog() {
  std::lock_guard<std::mutex> guard(Shell().lock);
  return Shell().notificationLog;
}

// The index counts the kept keys from 0. False means no such entry or key, or that the message
// could not be posted.
bool PressNotificationSoftKey(const CLSID& clsid, DWORD id, int index) {
  HWND sink = nullptr;
  WPARAM command = 0;
  {
    std::lock_guard<std::mutex> guard(Shell().lock);
    StoredNotification* stored = FindLocked(clsid, id);
    if (stored == nullptr || index < 0 || static_cast<size_t>(index) >= stored->note.softKeys.size()) return false;
    sink = stored->note.sink;
    command = stored->note.softKeys[static_cast<size_t>(index)].command;
  }
  return PostMessageW(sink, WM_COMMAND, command, 0) != FALSE;
}

// Tells the sink only; the entry stays listed until SHNotificationRemove is called.
bool DismissNotification(const CLSID& clsid, DWORD id) {
  HWND sink = nullptr;
  LPARAM lParam = 0;
  {
    std::lock_guard<std::mutex> guard(Shell().lock);
    StoredNotification* stored = FindLocked(clsid, id);
    if (stored == nullptr) return false;
    sink = stored->note.sink;
    lParam = stored->note.lParam;
  }
  NMSHN nm{};
  nm.hdr.hwndFrom = nullptr;
  nm.hdr.idFrom = id;
  nm.hdr.code = SHNN_DISMISS;
  nm.lParam = lParam;
  // Sending waits for the handler, so the structure on this stack outlives its use. With the lock
  // released, the handler can itself call SHNotificationRemove.
  SendMessageW(sink, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&nm));
  return true;
}

}  // namespace host::shellui
