// Window trees as text, for tests and the run command.
#include <algorithm>

#include "wm_state.h"

using namespace host::wm;

namespace host::wm {

// Writes a window and its descendants as indented text, starting a new line for each window. Both
// entry points hold the state lock for the whole walk, so the tree cannot change halfway, and
// nothing called on the way may take the lock again. Quote escapes quotes, backslashes and line
// breaks, so a title cannot split a line; it works on UTF-8 bytes, and the bytes of longer
// characters never match an escape.
std::string Quote(std::u16string_view text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace host::wm

namespace {

void DumpLocked(const Window& window, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += ToUtf8(window.cls->name);
  // The id is printed signed, so -1 shows as -1 and not as a huge number.
  if (window.parent != nullptr) out += " id=" + std::to_string(static_cast<long long>(static_cast<LONG_PTR>(window.id)));
  if (window.control && window.control->HidesText(window.style)) {
    // One star for each UTF-16 unit: the text abc prints as ***, so its length still shows.
    out += " \"" + std::string(window.text.size(), '*') + "\"";
  } else {
    out += " " + Quote(window.text);
  }
  if (!(window.style & WS_VISIBLE)) out += " hidden";
  if (window.style & WS_DISABLED) out += " disabled";
  if (auto queue = QueueOfLocked(window.threadId); queue && queue->focus == window.hwnd) out += " focus";
  const RECT& r = window.rect;
  // Left and top, then width by height: edges 10, 20, 110, 45 print as (10,20 100x25).
  out += " (" + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top) + ")";
  if (window.control) window.control->Describe(out, window.style);
  if (window.font != nullptr) {
    const std::string font = DescribeFontLocked(window.font);
    if (!font.empty()) out += " font=" + font;
  }
  if (!window.painted.empty()) out += " painted=" + Quote(window.painted);
  if (!window.shellMarks.empty()) out += " [" + window.shellMarks + "]";
  out += "\n";
  for (HWND child : window.children)
    if (auto w = FindLocked(child)) DumpLocked(*w, depth + 1, out);
}

}  // namespace

namespace host::window {

std::string Dump(HWND root) {
  std::lock_guard<std::mutex> guard(S().lock);
  std::string out;
  if (auto window = FindLocked(root)) DumpLocked(*window, 0, out);
  return out;
}

// visibleOnly drops hidden roots only; a hidden child under a visible root is still written,
// marked hidden.
std::string DumpAll(bool visibleOnly) {
  std::lock_guard<std::mutex> guard(S().lock);
  std::vector<std::shared_ptr<Window>> roots;
  for (auto& [key, window] : S().windows)
    if (window->parent == nullptr && window->hwnd != S().desktop && !(visibleOnly && !(window->style & WS_VISIBLE)))
      roots.push_back(window);
  // Ordering by handle value makes the text independent of the order in the map.
  std::sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) {
    return reinterpret_cast<uintptr_t>(a->hwnd) < reinterpret_cast<uintptr_t>(b->hwnd);
  });
  std::string out;
  for (const auto& window : roots) DumpLocked(*window, 0, out);
  return out;
}

}  // namespace host::window
