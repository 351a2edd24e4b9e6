// Image lists: numbered images of one size, which list views and tab controls
// show beside their items. A list keeps its own copy of every image it is
// given (as the device does); the caller still owns what it passed.
#include <unordered_map>

#include "ctl_common.h"

using namespace host::wm;

struct _IMAGELIST {};  // the handle type's tag; lists are found by handle value

namespace {

struct ImageList {
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  std::vector<HANDLE> images;  // the list's own copies (icons or bitmaps)
};

// Lock order: taken alone; no window or drawing call is made while it is held.
std::mutex& ListsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::unordered_map<uintptr_t, ImageList>& Lists() {
  static auto* lists = new std::unordered_map<uintptr_t, ImageList>;
  return *lists;
}

// A copy of an icon or bitmap that the list owns (null when it is neither).
HANDLE OwnCopy(HANDLE image) {
  if (IsLiveGdiObject(image, GdiKind::Icon)) return CopyIcon(static_cast<HICON>(image));
  if (IsLiveGdiObject(image, GdiKind::Bitmap)) return CopyImage(image, IMAGE_BITMAP, 0, 0, 0);
  return nullptr;
}

void Release(HANDLE image) {
  if (IsLiveGdiObject(image, GdiKind::Icon)) {
    DestroyIcon(static_cast<HICON>(image));
  } else {
    DeleteObject(image);
  }
}

// Runs fn on the list under its lock; false when the handle is no list.
template <class F>
bool WithList(HIMAGELIST himl, F&& fn) {
  std::lock_guard<std::mutex> guard(ListsLock());
  auto it = Lists().find(reinterpret_cast<uintptr_t>(himl));
  if (it == Lists().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  fn(it->second);
  return true;
}

int Add(HIMAGELIST himl, HANDLE image) {
  HANDLE copy = OwnCopy(image);
  if (copy == nullptr) return -1;
  int index = -1;
  if (!WithList(himl, [&](ImageList& list) {
        list.images.push_back(copy);
        index = static_cast<int>(list.images.size()) - 1;
      })) {
    Release(copy);
  }
  return index;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow) {
  (void)cInitial;
  (void)cGrow;
  if (cx <= 0 || cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uintptr_t handle;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    handle = NewHandleLocked();
  }
  std::lock_guard<std::mutex> guard(ListsLock());
  Lists().emplace(handle, ImageList{cx, cy, flags, {}});
  return reinterpret_cast<HIMAGELIST>(handle);
}

BOOL ImageList_Destroy(HIMAGELIST himl) {
  std::vector<HANDLE> images;
  {
    std::lock_guard<std::mutex> guard(ListsLock());
    auto it = Lists().find(reinterpret_cast<uintptr_t>(himl));
    if (it == Lists().end()) return FALSE;
    images = std::move(it->second.images);
    Lists().erase(it);
  }
  for (HANDLE image : images) Release(image);
  return TRUE;
}

int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP) { return Add(himl, hbmImage); }

int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF) { return Add(himl, hbmImage); }

int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon) {
  if (i == -1) return Add(himl, hicon);
  HANDLE copy = OwnCopy(hicon);
  if (copy == nullptr) return -1;
  HANDLE replaced = nullptr;
  bool ok = false;
  WithList(himl, [&](ImageList& list) {
    if (i < 0 || i >= static_cast<int>(list.images.size())) return;
    replaced = list.images[static_cast<size_t>(i)];
    list.images[static_cast<size_t>(i)] = copy;
    ok = true;
  });
  Release(ok ? replaced : copy);
  return ok ? i : -1;
}

BOOL ImageList_Remove(HIMAGELIST himl, int i) {
  std::vector<HANDLE> removed;
  bool ok = false;
  WithList(himl, [&](ImageList& list) {
    if (i == -1) {
      removed.swap(list.images);
      ok = true;
    } else if (i >= 0 && i < static_cast<int>(list.images.size())) {
      removed.push_back(list.images[static_cast<size_t>(i)]);
      list.images.erase(list.images.begin() + i);
      ok = true;
    }
  });
  for (HANDLE image : removed) Release(image);
  return ok ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST himl) {
  int count = 0;
  WithList(himl, [&](ImageList& list) { count = static_cast<int>(list.images.size()); });
  return count;
}

BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
  if (cx == nullptr || cy == nullptr) return FALSE;
  return WithList(himl, [&](ImageList& list) {
    *cx = list.cx;
    *cy = list.cy;
  }) ? TRUE : FALSE;
}

HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT) {
  HANDLE image = nullptr;
  WithList(himl, [&](ImageList& list) {
    if (i >= 0 && i < static_cast<int>(list.images.size())) image = list.images[static_cast<size_t>(i)];
  });
  // A new icon the caller destroys.
  return image != nullptr && IsLiveGdiObject(image, GdiKind::Icon) ? CopyIcon(static_cast<HICON>(image)) : nullptr;
}

COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF) {
  WithList(himl, [](ImageList&) {});
  return CLR_NONE;
}

namespace host::controls {

uint32_t ImageListResourceId(HIMAGELIST himl, int i) {
  HANDLE image = nullptr;
  WithList(himl, [&](ImageList& list) {
    if (i >= 0 && i < static_cast<int>(list.images.size())) image = list.images[static_cast<size_t>(i)];
  });
  return image != nullptr ? host::window::ImageResourceId(image) : 0;
}

}  // namespace host::controls
