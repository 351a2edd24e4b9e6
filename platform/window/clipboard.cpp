// The clipboard: one per handset, opened by one window at a time; its data
// are memory blocks (LocalAlloc) it owns once they are handed to it.
#include <map>

#include "wm_state.h"

using namespace host::wm;

namespace {

// Holds one set of clipboard data, a handle for each format, behind its own mutex. A thread opens
// the board, may then empty, fill, read or enumerate it, and closes it again; these calls fail
// with ERROR_CLIPBOARD_NOT_OPEN on any other thread. Asking which formats exist, how many there
// are or who the owner is needs no opening, nor does ClipboardText. Blocks that are dropped are
// freed after the lock is released.
struct Clipboard {  // lock order: taken alone
  std::mutex lock;
  DWORD openThread = 0;  // 0: closed
  HWND openWindow = nullptr;
  HWND owner = nullptr;  // the window that emptied it last
  std::map<UINT, HANDLE> data;
};

// Never deleted, so it stays usable while static objects are being destroyed.
Clipboard& Board() {
  static auto* board = new Clipboard;
  return *board;
}

// Whether the calling thread has it open (lock held).
bool OpenedHereLocked(const Clipboard& board) {
  return board.openThread != 0 && board.openThread == GetCurrentThreadId();
}

}  // namespace

BOOL OpenClipboard(HWND hWndNewOwner) {
  auto& board = Board();
  std::lock_guard<std::mutex> guard(board.lock);
  if (board.openThread != 0 && board.openThread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The thread that has it open may open it again, which just replaces the window. Opens are not
  // counted: one CloseClipboard ends them all.
  board.openThread = GetCurrentThreadId();
  board.openWindow = hWndNewOwner;
  return TRUE;
}

BOOL CloseClipboard(void) {
  auto& board = Board();
  std::lock_guard<std::mutex> guard(board.lock);
  if (!OpenedHereLocked(board)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  board.openThread = 0;
  board.openWindow = nullptr;
  return TRUE;
}

BOOL EmptyClipboard(void) {
  std::map<UINT, HANDLE> old;
  {
    auto& board = Board();
    std::lock_guard<std::mutex> guard(board.lock);
    if (!OpenedHereLocked(board)) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    // Swapping empties the board under the lock and leaves the old blocks to be freed outside it.
    old.swap(board.data);
    // Ownership passes to the window given to OpenClipboard, which may be null.
    board.owner = board.openWindow;
  }
  for (auto& [format, handle] : old) LocalFree(handle);
  return TRUE;
}

// On success the block belongs to the clipboard; on failure the caller still owns it.
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  HANDLE replaced = nullptr;
  {
    auto& board = Board();
    std::lock_guard<std::mutex> guard(board.lock);
    if (!OpenedHereLocked(board)) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return nullptr;
    }
    if (hMem == nullptr || uFormat == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto it = board.data.find(uFormat);
    // Setting the same handle again must not free it, as it stays in the map.
    if (it != board.data.end() && it->second != hMem) replaced = it->second;
    board.data[uFormat] = hMem;
  }
  if (replaced != nullptr) LocalFree(replaced);
  return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
  auto& board = Board();
  std::lock_guard<std::mutex> guard(board.lock);
  if (!OpenedHereLocked(board)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  auto it = board.data.find(uFormat);
  // The handle still belongs to the clipboard, so the caller must not free it.
  return it == board.data.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  auto& board = Board();
  std::lock_guard<std::mutex> guard(board.lock);
  return board.data.count(format) != 0 ? TRUE : FALSE;
}

int CountClipboardFormats(void) {
  auto& board = Board();
  std::lock_guard<std::mutex> guard(board.lock);
  return static_cast<int>(board.data.size());
}

UINT EnumClipboardFormats(UINT format) {
  auto& board = Board();
  std::lock_guard<std::mutex> guard(board.lock);
  if (!OpenedHereLocked(board)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return 0;
  }
  // Lets a caller tell the end of the list from a failure, as both return 0.
  SetLastError(ERROR_SUCCESS);
  // The map is sorted by format: with formats 1 and 13 held, passing 0 gives 1, 1 gives 13, and 13
  // gives 0.
  auto it = format == 0 ? board.data.begin() : board.data.upper_bound(format);
  return it == board.data.end() ? 0 : it->first;
}

HWND GetClipboardOwner(void) {
  auto& board = Board();
  std::lock_guard<std::mutex> guard(board.lock);
  return board.owner;
}

namespace host::window {

std::u16string ClipboardText() {
  auto& board = Board();
  // Held during the copy, as a block still in the map is freed only after it was taken out under
  // this lock.
  std::lock_guard<std::mutex> guard(board.lock);
  auto it = board.data.find(CF_UNICODETEXT);
  if (it == board.data.end()) return {};
  const auto* text = static_cast<const char16_t*>(it->second);  // fixed memory: the handle is the block
  const size_t chars = LocalSize(it->second) / sizeof(char16_t);
  std::u16string out;
  // The block's size bounds the loop when no terminator is present: 10 bytes give at most 5
  // characters.
  for (size_t i = 0; text != nullptr && i < chars && text[i] != 0; ++i) out.push_back(text[i]);
  return out;
}

}  // namespace host::window
