// A read-only view of a whole file.
//
// The handset's file services have no file mapping; the view is a private copy
// of the file's bytes, read once at Open, which the owner reads as it would a
// mapped view. The mapping handle stays NULL.
#include "toolbox.h"

CMappedFile::CMappedFile()
    : m_fOpened(false), m_hFile(INVALID_HANDLE_VALUE), m_hMapping(NULL), m_pView(NULL), m_dwSize(0) {}

CMappedFile::~CMappedFile() {
  if (m_pView) LocalFree(const_cast<BYTE*>(m_pView));
  if (m_hMapping) CloseHandle(m_hMapping);
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
}

BOOL CMappedFile::Open(LPCWSTR pszPath) {
  if (m_fOpened) return FALSE;
  m_fOpened = true;
  m_hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (m_hFile != INVALID_HANDLE_VALUE) {
    const DWORD dwSize = GetFileSize(m_hFile, NULL);
    if (dwSize != INVALID_FILE_SIZE) {
      // One byte more, so that an empty file still has a view.
      BYTE* pView = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(dwSize) + 1));
      DWORD dwRead = 0;
      if (pView && ReadFile(m_hFile, pView, dwSize, &dwRead, NULL) && dwRead == dwSize) {
        m_pView = pView;
        m_dwSize = dwSize;
        return TRUE;
      }
      if (pView) LocalFree(pView);
    }
  }
  m_dwSize = 0;
  return FALSE;
}
