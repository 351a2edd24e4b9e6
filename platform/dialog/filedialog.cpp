// The common file dialogs, answered from a script; every request is logged.
#include <deque>
#include <mutex>

#include "commdlg.h"
#include "host/window.h"
#include "windows.h"

namespace {

// Longest filter list read from a caller (characters); a list not ended within
// it is taken as far as it goes.
constexpr size_t kMaxFilterChars = 4096;

// Answers are used up from the front, in the order they were scripted. Run takes the lock twice,
// to fetch an answer and to log the outcome, and leaves it free in between.
struct DialogState {  // lock order: taken alone
  std::mutex lock;
  std::deque<std::u16string> answers;
  std::vector<host::window::FileDialogRecord> log;
};

// Created on first use and never destroyed, so it stays usable for code that runs while the
// process exits.
DialogState& Dialogs() {
  static auto* state = new DialogState;
  return *state;
}

// Kept per thread: CommDlgExtendedError reports on the calling thread's latest dialog. Run clears
// it first, so 0 after a FALSE result means a cancel or refusal, not an error.
thread_local DWORD t_lastError = 0;

// Splits a list of null-terminated texts that ends with an empty one: "Text", "*.txt" and a
// further null give one pair.
std::vector<std::pair<std::u16string, std::u16string>> Filters(LPCWSTR list) {
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  if (list == nullptr) return pairs;
  std::vector<std::u16string> texts;
  size_t at = 0;
  while (at < kMaxFilterChars && list[at] != 0) {
    std::u16string text;
    while (at < kMaxFilterChars && list[at] != 0) text.push_back(list[at++]);
    // Steps over the terminator; a second null right after it ends the outer loop.
    ++at;
    texts.push_back(std::move(text));
  }
  // The bound i + 1 drops a last description that has no pattern.
  for (size_t i = 0; i + 1 < texts.size(); i += 2) pairs.emplace_back(texts[i], texts[i + 1]);
  return pairs;
}

// Stops at the terminator or after max characters, whichever comes first; null gives an empty
// text.
std::u16string Text(LPCWSTR text, size_t max) {
  std::u16string out;
  for (size_t i = 0; text != nullptr && i < max && text[i] != 0; ++i) out.push_back(text[i]);
  return out;
}

BOOL Fail(DWORD error) {
  t_lastError = error;
  return FALSE;
}

BOOL Run(LPOPENFILENAMEW ofn, bool save) {
  t_lastError = 0;
  // Accepts any structure that reaches up to lpfnHook, as the fields used here all lie before it.
  if (ofn == nullptr || ofn->lStructSize < offsetof(OPENFILENAMEW, lpfnHook)) return Fail(CDERR_STRUCTSIZE);
  if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return Fail(FNERR_INVALIDFILENAME);
  host::window::FileDialogRecord record;
  record.save = save;
  record.owner = ofn->hwndOwner;
  record.title = Text(ofn->lpstrTitle, 260);
  record.filters = Filters(ofn->lpstrFilter);
  record.defaultExtension = Text(ofn->lpstrDefExt, 260);
  record.initialFile = Text(ofn->lpstrFile, ofn->nMaxFile);
  record.initialDir = Text(ofn->lpstrInitialDir, 260);
  record.flags = ofn->Flags;
  record.threadId = GetCurrentThreadId();
  std::u16string path;
  {
    auto& dialogs = Dialogs();
    std::lock_guard<std::mutex> guard(dialogs.lock);
    // With no answer left, path stays empty and the request counts as cancelled, just like a
    // scripted empty path.
    if (!dialogs.answers.empty()) {
      path = std::move(dialogs.answers.front());
      dialogs.answers.pop_front();
    }
  }
  // Every outcome from here on is logged through this. It moves the record away, so it may run
  // only once per request and record must not be read afterwards.
  auto finish = [&](BOOL result) {
    record.answer = result ? path : std::u16string();
    auto& dialogs = Dialogs();
    std::lock_guard<std::mutex> guard(dialogs.lock);
    dialogs.log.push_back(std::move(record));
    return result;
  };
  if (path.empty()) return finish(FALSE);  // the user cancels
  // A name without an extension gets the default one.
  const size_t nameAt = path.find_last_of(u'\\') == std::u16string::npos ? 0 : path.find_last_of(u'\\') + 1;
  // The search starts at the file name, so a dot in a folder does not count: C:\a.b\file has no
  // extension.
  size_t dot = path.find(u'.', nameAt);
  if (dot == std::u16string::npos && !record.defaultExtension.empty()) {
    // The old length is where the added dot lands: for C:\a\file that is 9.
    dot = path.size();
    path += u'.' + record.defaultExtension;
  }
  const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!save && (ofn->Flags & OFN_FILEMUSTEXIST) && !exists) return finish(FALSE);  // the dialog refuses it
  if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && exists) {
    // No lock of this state is held here, so the question may stay open while other threads use
    // the dialogs.
    const std::u16string question = path.substr(nameAt) + u" already exists.\r\nDo you want to replace it?";
    if (MessageBoxW(ofn->hwndOwner, question.c_str(), record.title.empty() ? u"Save As" : record.title.c_str(),
                    MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
      return finish(FALSE);
  }
  // The extra one is for the terminator.
  if (path.size() + 1 > ofn->nMaxFile) {
    // Tells the caller the needed size in the first character, capped at what 16 bits can hold.
    if (ofn->nMaxFile >= 1) ofn->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(path.size() + 1, 0xFFFF));
    path.clear();
    finish(FALSE);
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::char_traits<char16_t>::copy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  // For C:\a\file.txt the name starts at 5 and the extension at 10, just past the dot. Without a
  // dot the extension offset points to the terminator.
  ofn->nFileOffset = static_cast<WORD>(nameAt);
  ofn->nFileExtension = static_cast<WORD>(dot == std::u16string::npos ? path.size() : dot + 1);
  if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
    // Cut to leave room for the terminator: a buffer of 5 receives "file" from "file.txt".
    const std::u16string name = path.substr(nameAt).substr(0, ofn->nMaxFileTitle - 1);
    std::char_traits<char16_t>::copy(ofn->lpstrFileTitle, name.c_str(), name.size() + 1);
  }
  return finish(TRUE);
}

}  // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW lpofn) { return Run(lpofn, false); }

BOOL GetSaveFileNameW(LPOPENFILENAMEW lpofn) { return Run(lpofn, true); }

DWORD CommDlgExtendedError(void) { return t_lastError; }

namespace host::window {

void ScriptFileDialog(std::u16string_view path) {
  auto& dialogs = Dialogs();
  std::lock_guard<std::mutex> guard(dialogs.lock);
  dialogs.answers.emplace_back(path);
}

std::vector<FileDialogRecord> FileDialogLog() {
  auto& dialogs = Dialogs();
  std::lock_guard<std::mutex> guard(dialogs.lock);
  // Returns a copy, so the caller can read it without the lock while new requests are logged.
  return dialogs.log;
}

void ResetFileDialogs() {
  auto& dialogs = Dialogs();
  std::lock_guard<std::mutex> guard(dialogs.lock);
  dialogs.answers.clear();
  dialogs.log.clear();
}

}  // namespace host::window
