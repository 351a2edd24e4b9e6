// The growable wide string and the read-only file view.
#include <cstring>

#include "vekutil.h"

namespace {

// With two-byte characters this is 0x3FFFFFFF, so the largest block, terminator included, is
// 0x80000000 bytes.
constexpr size_t kMaxChars = 0x80000000u / sizeof(WCHAR) - 1;

}  // namespace

BOOL CStringBuilder::EnsureCapacity(size_t cchExtra) {
  // Compared by subtraction, so that the sum cannot wrap before it is checked.
  if (cchExtra > kMaxChars || m_cch > kMaxChars - cchExtra) return FALSE;
  const size_t needed = m_cch + cchExtra;
  // A missing buffer is allocated even when nothing is added, because AppendN writes a terminator
  // in any case.
  if (m_psz != nullptr && needed <= m_cchCapacity) return TRUE;
  // The growth step first, then exactly what is needed.
  for (size_t capacity : {needed + m_cchGrowBy, needed}) {
    if (capacity > kMaxChars) continue;
    const size_t cb = (capacity + 1) * sizeof(WCHAR);
    auto* grown = static_cast<LPWSTR>(m_psz == nullptr ? LocalAlloc(LMEM_FIXED, cb)
                                                       : LocalReAlloc(m_psz, cb, LMEM_MOVEABLE));
    if (grown == nullptr) continue;
    if (m_psz == nullptr) grown[0] = 0;
    // The members change only after the allocation succeeded; a failed LocalReAlloc leaves the old
    // block and its text in place.
    m_psz = grown;
    m_cchCapacity = capacity;
    return TRUE;
  }
  return FALSE;
}

// NULL gives an empty string. The old text is already gone when the append fails.
BOOL CStringBuilder::Assign(LPCWSTR pszText) {
  Clear();
  return Append(pszText);
}

BOOL CStringBuilder::Append(LPCWSTR pszText) { return AppendN(pszText, pszText != nullptr ? wcslen(pszText) : 0); }

BOOL CStringBuilder::AppendN(LPCWSTR pch, size_t cch) {
  if (pch == nullptr && cch != 0) return FALSE;
  if (!EnsureCapacity(cch)) return FALSE;
  if (cch > 0) std::memcpy(m_psz + m_cch, pch, cch * sizeof(WCHAR));
  m_cch += cch;
  // The capacity leaves out the terminator, so this index lies inside the block even when the
  // string is full.
  m_psz[m_cch] = 0;
  return TRUE;
}

// Keeps the block for reuse; Free gives it back.
void CStringBuilder::Clear() {
  m_cch = 0;
  if (m_psz != nullptr) m_psz[0] = 0;
}

void CStringBuilder::Free() {
  if (m_psz != nullptr) LocalFree(m_psz);
  m_psz = nullptr;
  m_cchCapacity = 0;
  m_cch = 0;
}

// ---- CMappedFile

BOOL CMappedFile::Open(LPCWSTR pszPath) {
  // One object opens one file: the flag is set before the attempt and Close leaves it set, so a
  // failed Open counts too.
  if (m_fUsed) return FALSE;
  m_fUsed = TRUE;
  m_hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hFile == INVALID_HANDLE_VALUE) return FALSE;
  DWORD high = 0;
  const DWORD size = GetFileSize(m_hFile, &high);
  if ((size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || size >= 0x80000000u) {
    Close();
    return FALSE;
  }
  // The whole content is copied into memory. An empty file still gets one byte, so its view is
  // non-NULL with size 0.
  m_pbView = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size > 0 ? size : 1));
  DWORD read = 0;
  if (m_pbView == nullptr || !ReadFile(m_hFile, m_pbView, size, &read, nullptr) || read != size) {
    Close();
    return FALSE;
  }
  // Set after a complete read, so a failed Open leaves size 0. The file handle stays open until
  // Close.
  m_cbSize = size;
  return TRUE;
}

void CMappedFile::Close() {
  if (m_pbView != nullptr) LocalFree(m_pbView);
  m_pbView = nullptr;
  m_cbSize = 0;
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
}
