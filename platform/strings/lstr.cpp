// The kernel's lstr* functions. As on the OS, NULL arguments give a soft
// failure (0 or NULL) instead of a fault.
#include "winstr.h"

#include <climits>

namespace {

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// NULL sorts before every text, two NULLs are equal.
template <class Compare>
int CompareOrNull(LPCWSTR a, LPCWSTR b, Compare compare) {
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  return Sign(compare(a, b));
}

}  // namespace

int lstrlenW(LPCWSTR s) {
  if (!s) return 0;
  const size_t length = wcslen(s);
  return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  return wcscpy(dst, src);
}

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxLength) {
  if (!dst || !src) return nullptr;
  if (maxLength <= 0) return dst;
  int i = 0;
  for (; i < maxLength - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  return wcscat(dst, src);
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  return CompareOrNull(a, b, [](LPCWSTR x, LPCWSTR y) { return wcscmp(x, y); });
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  return CompareOrNull(a, b, [](LPCWSTR x, LPCWSTR y) { return _wcsicmp(x, y); });
}
