// Wide-string functions of the C library, for WCHAR.
#include "winstr.h"

#include <cstdlib>
#include <cstring>

#include "codec.h"

using host::strings::ToLower;

// Implements the wide-string functions for 16-bit WCHAR text with plain loops over terminated
// strings. The search functions build on one another: wcsspn and wcscspn look characters up with
// wcschr, and wcspbrk and wcstok use those spans. Case-insensitive comparison folds both sides
// through ToLower. Most functions expect valid pointers, while wcstok, _wcsupr, _wcslwr and
// _wcsdup check for null. Copying and appending know no destination size, so the caller must
// provide the room.
size_t wcslen(const WCHAR* s) {
  const WCHAR* p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

// The bound is tested before the character, so s[maxCount] is not read and the text may lack a
// terminator.
size_t wcsnlen(const WCHAR* s, size_t maxCount) {
  size_t n = 0;
  while (n < maxCount && s[n]) ++n;
  return n;
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
  WCHAR* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

// Fills exactly count characters. If src has count or more, no terminator is written.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count) {
  size_t i = 0;
  for (; i < count && src[i]; ++i) dst[i] = src[i];
  for (; i < count; ++i) dst[i] = 0;
  return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

// Writes up to count characters plus a terminator, so the destination needs room for count + 1
// beyond its present text.
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count) {
  WCHAR* d = dst + wcslen(dst);
  size_t i = 0;
  for (; i < count && src[i]; ++i) d[i] = src[i];
  d[i] = 0;
  return dst;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  // WCHAR is unsigned and 16 bits wide, so the difference always fits an int and high characters
  // sort last.
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i] || !a[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int ca = ToLower(a[i]);
    const int cb = ToLower(b[i]);
    // The first difference decides; a zero on both sides ends equal strings before count is
    // reached.
    if (ca != cb || !ca) return ca - cb;
  }
  return 0;
}

// The largest size_t serves as no limit, so the terminator ends the comparison.
int _wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsnicmp(a, b, static_cast<size_t>(-1)); }
int wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsicmp(a, b); }
int wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) { return _wcsnicmp(a, b, count); }

const WCHAR* wcschr(const WCHAR* s, WCHAR ch) {
  for (;; ++s) {
    // Testing for a match before the end lets a search for 0 find the terminator itself.
    if (*s == ch) return s;
    if (!*s) return nullptr;
  }
}
// The cast to const selects the other overload; without it this function would call itself
// forever.
WCHAR* wcschr(WCHAR* s, WCHAR ch) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), ch)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR ch) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == ch) found = s;
    if (!*s) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR ch) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), ch)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find) {
  if (!*find) return s;
  for (; *s; ++s) {
    size_t i = 0;
    while (find[i] && s[i] == find[i]) ++i;
    if (!find[i]) return s;
  }
  return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* find) { return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), find)); }

// The test for the end of s must come first: wcschr finds 0 in every set, at its terminator, and
// the count would run past the text.
size_t wcsspn(const WCHAR* s, const WCHAR* set) {
  size_t n = 0;
  while (s[n] && wcschr(set, s[n])) ++n;
  return n;
}

size_t wcscspn(const WCHAR* s, const WCHAR* set) {
  size_t n = 0;
  while (s[n] && !wcschr(set, s[n])) ++n;
  return n;
}

const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set) {
  s += wcscspn(s, set);
  return *s ? s : nullptr;
}
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set) { return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(s), set)); }

// Cuts tokens out of s in place and remembers in context where to go on. For "a,,b" the first call
// returns "a" and leaves the context on the second comma, which the next call skips as a leading
// delimiter.
WCHAR* wcstok(WCHAR* s, const WCHAR* delim, WCHAR** context) {
  if (!context || !delim) return nullptr;
  if (!s) s = *context;
  if (!s) return nullptr;
  s += wcsspn(s, delim);
  // Leaving the context on the terminator makes further calls return null again.
  if (!*s) {
    *context = s;
    return nullptr;
  }
  WCHAR* end = s + wcscspn(s, delim);
  if (*end) {
    *end = 0;
    *context = end + 1;
  } else {
    *context = end;
  }
  return s;
}

WCHAR* wcstok(WCHAR* s, const WCHAR* delim) {
  // One position per thread, so starting on a second string drops the place in the first.
  thread_local WCHAR* context = nullptr;
  return wcstok(s, delim, &context);
}

WCHAR* _wcsupr(WCHAR* s) {
  if (!s) return s;
  // Characters are replaced one for one, so the length stays the same.
  for (WCHAR* p = s; *p; ++p) *p = host::strings::ToUpper(*p);
  return s;
}

WCHAR* _wcslwr(WCHAR* s) {
  if (!s) return s;
  for (WCHAR* p = s; *p; ++p) *p = ToLower(*p);
  return s;
}

WCHAR* _wcsdup(const WCHAR* s) {
  if (!s) return nullptr;
  // The extra character is the terminator, which is copied along with the text. The caller
  // releases the block with free, and gets null if the allocation fails.
  const size_t bytes = (wcslen(s) + 1) * sizeof(WCHAR);
  auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
  if (copy) std::memcpy(copy, s, bytes);
  return copy;
}
