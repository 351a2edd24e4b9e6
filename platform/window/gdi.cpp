// Drawing objects (icons, cursors, bitmaps, brushes, fonts) and device
// contexts. Nothing is drawn: objects keep what they are, and text drawn into
// a window is kept for the window dump.
#include <algorithm>

#include "host/module.h"
#include "host/resource.h"
#include "wm_state.h"

using namespace host::wm;

namespace {

// Keeps a table from handle to object record and another from device context to window, both in
// the shared state under its one lock. Loaders and creators fill in a GdiObject and pass it to
// NewObjectLocked, which gives it a handle and an owning process; destroyers erase it again,
// except for stock objects, which stay. Drawing leaves no pixels: text is appended to the window
// behind the device context, and BeginPaint empties it for the next round. Functions ending in
// Locked expect the caller to hold the lock, a plain std::mutex that must not be taken twice.
constexpr int kCharWidth = 6;
// With these two sizes a text measures as one line of equal cells, whatever font is selected: 5
// characters are 30 wide and 13 high.
constexpr int kLineHeight = 13;

// Takes over the record and stamps the calling process on it, also on copies, whose old processId
// is overwritten. DropProcessObjects goes by that stamp.
HANDLE NewObjectLocked(GdiObject object) {
  const uintptr_t handle = NewHandleLocked();
  object.processId = GetCurrentProcessId();
  S().gdi.emplace(handle, std::move(object));
  return reinterpret_cast<HANDLE>(handle);
}

// A process's drawing objects go when it ends, as the OS frees them.
void DropProcessObjects(DWORD processId) {
  std::lock_guard<std::mutex> guard(S().lock);
  // Stock objects are shared through StockLocked's own table, so they must outlive the process
  // that first asked for them; otherwise that table would hand out dead handles.
  std::erase_if(S().gdi, [processId](const auto& entry) {
    return !entry.second.stock && entry.second.processId == processId;
  });
}

struct ObjectsOfEndedProcesses {
  ObjectsOfEndedProcesses() { host::loader::AddProcessEndHandler(DropProcessObjects); }
} g_objectsOfEndedProcesses;

// The pointer goes into the table and is good only while the lock is held and the object is not
// erased. Null means an unknown or destroyed handle.
const GdiObject* ObjectLocked(HANDLE handle) {
  auto it = S().gdi.find(reinterpret_cast<uintptr_t>(handle));
  return it == S().gdi.end() ? nullptr : &it->second;
}

// Stock objects and system icons and cursors: made once, never destroyed.
HANDLE StockLocked(GdiKind kind, int index, std::u16string label) {
  // The map is never freed, so no destructor at exit can take it away from a late call. The
  // caller's lock guards it too.
  static std::map<std::pair<int, int>, HANDLE>* stock = new std::map<std::pair<int, int>, HANDLE>;
  // The same kind and index give the same handle; the label counts only on the first call. The
  // kind is part of the key because numbers overlap: 32512 is both an icon and a cursor.
  const auto key = std::make_pair(static_cast<int>(kind), index);
  auto it = stock->find(key);
  if (it != stock->end()) return it->second;
  GdiObject object;
  object.kind = kind;
  object.label = std::move(label);
  object.stock = true;
  object.width = kind == GdiKind::Icon || kind == GdiKind::Cursor ? 32 : 0;
  object.height = object.width;
  HANDLE handle = NewObjectLocked(std::move(object));
  stock->emplace(key, handle);
  return handle;
}

const char16_t* SystemCursorName(WORD id) {
  switch (id) {
    case 32512: return u"arrow";
    case 32513: return u"ibeam";
    case 32514: return u"wait";
    case 32515: return u"cross";
    case 32516: return u"uparrow";
    default: return nullptr;
  }
}

const char16_t* SystemIconName(WORD id) {
  switch (id) {
    case 32512: return u"application";
    case 32513: return u"hand";
    case 32514: return u"question";
    case 32515: return u"exclamation";
    case 32516: return u"asterisk";
    case 32517: return u"winlogo";
    default: return nullptr;
  }
}

// Loads an icon or bitmap record of the module; a new object for each load.
HANDLE LoadImageResource(HINSTANCE instance, LPCWSTR name, LPCWSTR type, GdiKind kind, int cx, int cy) {
  HRSRC info = FindResourceW(instance, name, type);
  if (info == nullptr) return nullptr;
  HGLOBAL data = LoadResource(instance, info);
  const DWORD size = SizeofResource(instance, info);
  host::resource::Image image;
  if (data == nullptr || !host::resource::ParseImage(static_cast<const uint8_t*>(LockResource(data)), size, &image)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  GdiObject object;
  object.kind = kind;
  // A size of 0 or less means the image's own: asking for 16 by 0 from a 32 by 32 image gives 16
  // by 32.
  object.width = cx > 0 ? cx : image.width;
  object.height = cy > 0 ? cy : image.height;
  object.label = image.label;
  // 0 stands for a resource loaded by a string name, and DescribeImage then leaves the number out.
  object.resourceId = IsOrdinal(name) ? OrdinalOf(name) : 0;
  std::lock_guard<std::mutex> guard(S().lock);
  return NewObjectLocked(std::move(object));
}

bool DestroyObjectOfKind(HANDLE handle, GdiKind kind, DWORD error) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto it = S().gdi.find(reinterpret_cast<uintptr_t>(handle));
  if (it == S().gdi.end() || it->second.kind != kind) {
    SetLastError(error);
    return false;
  }
  // Destroying a stock object reports success but keeps it, since StockLocked will return the same
  // handle again.
  if (!it->second.stock) S().gdi.erase(it);
  return true;
}

// Null comes back both for an unknown device context and for one from GetDC(nullptr), which is
// stored without a window.
HWND WindowOfDcLocked(HDC hdc) {
  auto it = S().dcs.find(reinterpret_cast<uintptr_t>(hdc));
  return it == S().dcs.end() ? nullptr : it->second;
}

// Keeps text drawn into the window behind hdc for the dump.
void RecordText(HDC hdc, LPCWSTR text, int count) {
  std::u16string drawn;
  // The text is copied before locking. A negative count means zero-terminated; otherwise exactly
  // count units are read, with no look for a terminator.
  if (text != nullptr && count != 0) drawn = count < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(count));
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(WindowOfDcLocked(hdc));
  if (!window || drawn.empty()) return;
  if (!window->painted.empty()) window->painted += u" | ";
  window->painted += drawn;
}

}  // namespace

namespace host::wm {

// A null handle gives an empty text and a handle no longer in the table gives "destroyed", so the
// two can be told apart.
std::string DescribeImage(HANDLE handle) {
  if (handle == nullptr) return {};
  const GdiObject* object = ObjectLocked(handle);
  if (object == nullptr) return "destroyed";
  std::string text = object->kind == GdiKind::Icon ? "icon" : object->kind == GdiKind::Bitmap ? "bitmap" : "image";
  if (object->resourceId != 0) text += " " + std::to_string(object->resourceId);
  if (!object->label.empty()) text += " \"" + ToUtf8(object->label) + "\"";
  return text;
}

// Stock fonts and dead handles give an empty text, which makes DumpLocked leave the font out. A
// created font named Arial with height -11 reads "Arial" -11.
std::string DescribeFontLocked(HFONT font) {
  const GdiObject* object = ObjectLocked(font);
  if (object == nullptr || object->kind != GdiKind::Font || object->stock) return {};
  return Quote(object->label) + " " + std::to_string(object->height);
}

// Locks by itself, so code that already holds the lock must use ObjectLocked instead.
bool IsLiveGdiObject(HANDLE handle, GdiKind kind) {
  std::lock_guard<std::mutex> guard(S().lock);
  const GdiObject* object = ObjectLocked(handle);
  return object != nullptr && object->kind == kind;
}

}  // namespace host::wm

namespace host::window {

// Stock icons are left out, so the count returns to its old value once the icons loaded or copied
// since then are destroyed.
size_t LiveIcons() {
  std::lock_guard<std::mutex> guard(S().lock);
  return static_cast<size_t>(std::count_if(S().gdi.begin(), S().gdi.end(), [](const auto& entry) {
    return entry.second.kind == GdiKind::Icon && !entry.second.stock;
  }));
}

size_t LiveBitmaps() {
  std::lock_guard<std::mutex> guard(S().lock);
  return static_cast<size_t>(std::count_if(S().gdi.begin(), S().gdi.end(), [](const auto& entry) {
    return entry.second.kind == GdiKind::Bitmap && !entry.second.stock;
  }));
}

uint32_t ImageResourceId(HANDLE image) {
  std::lock_guard<std::mutex> guard(S().lock);
  const GdiObject* object = ObjectLocked(image);
  return object != nullptr ? object->resourceId : 0;
}

bool IsLiveIcon(HICON icon) { return IsLiveGdiObject(icon, GdiKind::Icon); }
bool IsLiveBitmap(HBITMAP bitmap) { return IsLiveGdiObject(bitmap, GdiKind::Bitmap); }

std::string CurrentCursorName() {
  std::lock_guard<std::mutex> guard(S().lock);
  const GdiObject* object = ObjectLocked(S().cursor);
  return object != nullptr ? ToUtf8(object->label) : std::string();
}

}  // namespace host::window

HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  if (lpIconName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (hInstance == nullptr && IsOrdinal(lpIconName)) {
    if (const char16_t* name = SystemIconName(OrdinalOf(lpIconName))) {
      std::lock_guard<std::mutex> guard(S().lock);
      return static_cast<HICON>(StockLocked(GdiKind::Icon, OrdinalOf(lpIconName), name));
    }
  }
  return static_cast<HICON>(LoadImageResource(hInstance, lpIconName, RT_GROUP_ICON, GdiKind::Icon, 0, 0));
}

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  // Only the system cursors listed above can be loaded: a module handle, a string name or an
  // unknown number ends in ERROR_RESOURCE_NAME_NOT_FOUND.
  if (hInstance == nullptr && lpCursorName != nullptr && IsOrdinal(lpCursorName)) {
    if (const char16_t* name = SystemCursorName(OrdinalOf(lpCursorName))) {
      std::lock_guard<std::mutex> guard(S().lock);
      return static_cast<HCURSOR>(StockLocked(GdiKind::Cursor, OrdinalOf(lpCursorName), name));
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
  if (lpBitmapName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HBITMAP>(LoadImageResource(hInstance, lpBitmapName, RT_BITMAP, GdiKind::Bitmap, 0, 0));
}

HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (name == nullptr || (fuLoad & LR_LOADFROMFILE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (type) {
    case IMAGE_ICON:
      if (hInst == nullptr) return LoadIconW(nullptr, name);
      return LoadImageResource(hInst, name, RT_GROUP_ICON, GdiKind::Icon, cx, cy);
    case IMAGE_BITMAP:
      return LoadImageResource(hInst, name, RT_BITMAP, GdiKind::Bitmap, cx, cy);
    case IMAGE_CURSOR:
      return LoadCursorW(hInst, name);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

BOOL DestroyIcon(HICON hIcon) { return DestroyObjectOfKind(hIcon, GdiKind::Icon, ERROR_INVALID_ICON_HANDLE); }

BOOL DestroyCursor(HCURSOR hCursor) {
  return DestroyObjectOfKind(hCursor, GdiKind::Cursor, ERROR_INVALID_CURSOR_HANDLE);
}

HANDLE CopyImage(HANDLE h, UINT type, int cx, int cy, UINT) {
  std::lock_guard<std::mutex> guard(S().lock);
  const GdiObject* object = ObjectLocked(h);
  const GdiKind wanted = type == IMAGE_ICON ? GdiKind::Icon : type == IMAGE_CURSOR ? GdiKind::Cursor : GdiKind::Bitmap;
  // wanted falls back to Bitmap for unknown types, so the type itself is checked as well; without
  // that, an unknown type would copy a bitmap.
  if (object == nullptr || object->kind != wanted || (type != IMAGE_ICON && type != IMAGE_CURSOR && type != IMAGE_BITMAP)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  GdiObject copy = *object;
  // The copy of a stock object must lose the mark, or it could never be destroyed and would not go
  // with its process. Label and resource id carry over.
  copy.stock = false;
  if (cx > 0) copy.width = cx;
  if (cy > 0) copy.height = cy;
  return NewObjectLocked(std::move(copy));
}

HICON CopyIcon(HICON hIcon) {
  std::lock_guard<std::mutex> guard(S().lock);
  const GdiObject* object = ObjectLocked(hIcon);
  if (object == nullptr || object->kind != GdiKind::Icon) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return nullptr;
  }
  GdiObject copy = *object;
  copy.stock = false;
  return static_cast<HICON>(NewObjectLocked(std::move(copy)));
}

HCURSOR SetCursor(HCURSOR hCursor) {
  std::lock_guard<std::mutex> guard(S().lock);
  HCURSOR old = S().cursor;
  const GdiObject* object = ObjectLocked(hCursor);
  // A handle that is not a live cursor clears the current one, just as null does; the old handle
  // is returned either way.
  S().cursor = object != nullptr && object->kind == GdiKind::Cursor ? hCursor : nullptr;
  return old;
}

HCURSOR GetCursor(void) {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().cursor;
}

int ShowCursor(BOOL bShow) { return bShow ? 0 : -1; }

HGDIOBJ GetStockObject(int i) {
  std::lock_guard<std::mutex> guard(S().lock);
  if (i >= WHITE_BRUSH && i <= NULL_BRUSH) return StockLocked(GdiKind::Brush, i, u"stock brush");
  if (i >= WHITE_PEN && i <= NULL_PEN) return StockLocked(GdiKind::Pen, i, u"stock pen");
  if (i == SYSTEM_FONT || i == DEFAULT_GUI_FONT) return StockLocked(GdiKind::Font, i, u"Tahoma");
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ ho) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto it = S().gdi.find(reinterpret_cast<uintptr_t>(ho));
  // Icons and cursors are refused here; they end through DestroyIcon and DestroyCursor.
  if (it == S().gdi.end() || it->second.kind == GdiKind::Icon || it->second.kind == GdiKind::Cursor) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!it->second.stock) S().gdi.erase(it);
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::mutex> guard(S().lock);
  const GdiObject* object = ObjectLocked(h);
  if (WindowOfDcLocked(hdc) == nullptr || object == nullptr) return nullptr;
  switch (object->kind) {
    // The selection is not stored. The caller gets a stock object of the same kind, so the usual
    // step of selecting the old object back has a valid handle.
    case GdiKind::Font: return StockLocked(GdiKind::Font, SYSTEM_FONT, u"Tahoma");
    case GdiKind::Brush: return StockLocked(GdiKind::Brush, WHITE_BRUSH, u"stock brush");
    case GdiKind::Pen: return StockLocked(GdiKind::Pen, BLACK_PEN, u"stock pen");
    default: return nullptr;
  }
}

HBRUSH CreateSolidBrush(COLORREF) {
  std::lock_guard<std::mutex> guard(S().lock);
  GdiObject object;
  object.kind = GdiKind::Brush;
  object.label = u"brush";
  return static_cast<HBRUSH>(NewObjectLocked(std::move(object)));
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (lplf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  GdiObject object;
  object.kind = GdiKind::Font;
  object.height = lplf->lfHeight;
  // The face name may fill all LF_FACESIZE units with no terminator, so the copy is bounded by the
  // array as well as by a zero.
  size_t n = 0;
  while (n < LF_FACESIZE && lplf->lfFaceName[n] != 0) ++n;
  object.label.assign(lplf->lfFaceName, n);
  return static_cast<HFONT>(NewObjectLocked(std::move(object)));
}

DWORD GetSysColor(int nIndex) {
  switch (nIndex) {
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_STATICTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNFACE:
    case COLOR_STATIC:
      return RGB(0xC0, 0xC0, 0xC0);
    default:
      return RGB(0xFF, 0xFF, 0xFF);
  }
}

HBRUSH GetSysColorBrush(int nIndex) {
  std::lock_guard<std::mutex> guard(S().lock);
  // The 100 keeps system brushes apart from GetStockObject's brushes in the same table:
  // COLOR_WINDOW is 5, so its key is 105 and not the 5 of NULL_BRUSH.
  return static_cast<HBRUSH>(StockLocked(GdiKind::Brush, 100 + nIndex, u"system brush"));
}

HDC GetDC(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  if (hWnd != nullptr && !FindOrFailLocked(hWnd)) return nullptr;
  const uintptr_t handle = NewHandleLocked();
  S().dcs.emplace(handle, hWnd);
  return reinterpret_cast<HDC>(handle);
}

int ReleaseDC(HWND, HDC hDC) {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().dcs.erase(reinterpret_cast<uintptr_t>(hDC)) != 0 ? 1 : 0;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (lpPaint == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *lpPaint = PAINTSTRUCT{};
  // GetDC locks for itself, so it must run before the lock below is taken.
  HDC hdc = GetDC(hWnd);
  if (hdc == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    if (auto window = FindLocked(hWnd)) {
      // Text from the last paint goes here, so the dump shows one paint and not a growing pile.
      window->painted.clear();
      window->dirty = false;
      // The paint area is the whole window in its own coordinates: a window from 10,20 to 110,70
      // gives 0, 0, 100, 50.
      lpPaint->rcPaint = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    }
  }
  lpPaint->hdc = hdc;
  return hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (lpPaint == nullptr) return FALSE;
  ReleaseDC(hWnd, lpPaint->hdc);
  return TRUE;
}

int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (lpchText == nullptr) return 0;
  const int length = cchText < 0 ? static_cast<int>(std::u16string_view(lpchText).size()) : cchText;
  // Measuring leaves nothing in the dump. From left 10 and top 5, 4 characters give right 34 and
  // bottom 18.
  if (format & DT_CALCRECT) {
    if (lprc != nullptr) {
      lprc->right = lprc->left + kCharWidth * length;
      lprc->bottom = lprc->top + kLineHeight;
    }
    return kLineHeight;
  }
  RecordText(hdc, lpchText, length);
  return kLineHeight;
}

BOOL ExtTextOutW(HDC hdc, int, int, UINT, const RECT*, LPCWSTR lpString, UINT c, const INT*) {
  RecordText(hdc, lpString, static_cast<int>(c));
  return TRUE;
}

int FillRect(HDC, const RECT*, HBRUSH) { return 1; }
COLORREF SetTextColor(HDC, COLORREF) { return RGB(0, 0, 0); }
COLORREF SetBkColor(HDC, COLORREF) { return RGB(0xFF, 0xFF, 0xFF); }
int SetBkMode(HDC, int) { return OPAQUE; }

BOOL GetTextExtentPoint32W(HDC, LPCWSTR lpString, int c, LPSIZE psizl) {
  if (lpString == nullptr || psizl == nullptr || c < 0) return FALSE;
  psizl->cx = kCharWidth * c;
  psizl->cy = kLineHeight;
  return TRUE;
}
