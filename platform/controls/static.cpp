// Static controls: text, icons and bitmaps.
#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

class StaticState : public ControlState {
 public:
  HANDLE image = nullptr;
  HANDLE loaded = nullptr;  // the image the control loaded itself at creation
  void Describe(std::string& out, DWORD) const override {
    if (image != nullptr) out += " image=" + DescribeImage(image);
  }
};

DWORD TypeOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & SS_TYPEMASK; }

// Puts a new image into the control; returns the one it held.
HANDLE SwapImage(HWND hwnd, HANDLE image) {
  HANDLE old = nullptr;
  WithControl<StaticState>(hwnd, [&](StaticState& s) {
    old = s.image;
    s.image = image;
  });
  return old;
}

// An icon or bitmap static names its image in its title: 0xFFFF and the
// resource id, or the resource name.
void LoadOwnImage(HWND hwnd, const CREATESTRUCTW* cs) {
  const DWORD type = static_cast<DWORD>(cs->style) & SS_TYPEMASK;
  if ((type != SS_ICON && type != SS_BITMAP) || cs->lpszName == nullptr || IsOrdinal(cs->lpszName)) return;
  LPCWSTR name = cs->lpszName[0] == 0xFFFF ? MAKEINTRESOURCEW(cs->lpszName[1]) : cs->lpszName;
  if (cs->lpszName[0] == 0) return;
  HANDLE image = type == SS_ICON ? static_cast<HANDLE>(LoadIconW(cs->hInstance, name))
                                 : static_cast<HANDLE>(LoadBitmapW(cs->hInstance, name));
  WithControl<StaticState>(hwnd, [&](StaticState& s) {
    s.image = image;
    s.loaded = image;
  });
}

}  // namespace

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      SetControl(hwnd, std::make_unique<StaticState>());
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (cs != nullptr) {
        LoadOwnImage(hwnd, cs);
        const DWORD type = static_cast<DWORD>(cs->style) & SS_TYPEMASK;
        if (type == SS_ICON || type == SS_BITMAP) return TRUE;  // the title names the image, it is no text
      }
      break;
    }
    case STM_SETICON:
      return reinterpret_cast<LRESULT>(SwapImage(hwnd, reinterpret_cast<HANDLE>(wParam)));
    case STM_GETICON:
    case STM_GETIMAGE: {
      HANDLE image = nullptr;
      WithControl<StaticState>(hwnd, [&](StaticState& s) { image = s.image; });
      return reinterpret_cast<LRESULT>(image);
    }
    case STM_SETIMAGE:
      if (wParam != IMAGE_ICON && wParam != IMAGE_BITMAP && wParam != IMAGE_CURSOR) return 0;
      return reinterpret_cast<LRESULT>(SwapImage(hwnd, reinterpret_cast<HANDLE>(lParam)));
    case WM_NCDESTROY: {
      // The image the control loaded itself goes with it; images set by the
      // program stay the program's.
      HANDLE owned = nullptr;
      WithControl<StaticState>(hwnd, [&](StaticState& s) {
        if (s.loaded != nullptr && s.loaded == s.image) owned = s.loaded;
      });
      if (owned != nullptr) {
        if (TypeOf(hwnd) == SS_ICON) {
          DestroyIcon(static_cast<HICON>(owned));
        } else {
          DeleteObject(owned);
        }
      }
      break;
    }
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONUP:
      if (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY) NotifyCommand(hwnd, STN_CLICKED);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
