// CVerInfo: the version resource of a file or module and three cached texts;
// GetVerInfo: one line about a module for the log.
#include <atomic>
#include <cstring>
#include <new>

#include "kw_log.h"
#include "kw_verinfo.h"

// The version resource, shared by copies of one object and freed by the last.
struct CVerInfo::Block {
  // Number of CVerInfo objects that point to this block. It starts at 1, and whoever takes it from
  // 1 to 0 frees the block.
  std::atomic<int> nRefs;
  DWORD cbData;
  // The resource bytes lie directly behind this header in the same allocation.
  BYTE* Data() { return reinterpret_cast<BYTE*>(this + 1); }
};

namespace {

// Only this one string table is searched; a file that keeps its texts under another table gives
// null for them.
constexpr WCHAR kStringTablePath[] = u"\\StringFileInfo\\040904B0\\";

}  // namespace

CVerInfo::CVerInfo() : m_pVerBlock(nullptr) {
  Clear();
  WCHAR szPath[MAX_PATH];
  // A null module means the program's own file. A path that does not fit is reported with a length
  // of MAX_PATH, so such a cut path is replaced by an empty one below.
  const DWORD cch = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
  Init(cch != 0 && cch < MAX_PATH ? szPath : u"");
}

CVerInfo::CVerInfo(LPCWSTR pszPath) : m_pVerBlock(nullptr) {
  // The texts must be valid before Init, which leaves them untouched when there is no version
  // resource.
  Clear();
  // At most 259 characters: a longer path names no file of ours.
  Init(pszPath != nullptr && wcsnlen(pszPath, MAX_PATH) < MAX_PATH ? pszPath : u"");
}

CVerInfo::CVerInfo(HINSTANCE hModule) : m_pVerBlock(nullptr) {
  Clear();
  WCHAR szPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(hModule, szPath, MAX_PATH);
  Init(cch != 0 && cch < MAX_PATH ? szPath : u"");
}

// The pointer starts as null, so the assignment finds no old block to release.
CVerInfo::CVerInfo(const CVerInfo& other) : m_pVerBlock(nullptr) {
  Clear();
  *this = other;
}

CVerInfo& CVerInfo::operator=(const CVerInfo& other) {
  if (this == &other) return *this;
  // The new reference is taken before the old one is dropped. If both objects share one block, its
  // count goes from 2 to 3 and back to 2 and never reaches 0.
  if (other.m_pVerBlock != nullptr) other.m_pVerBlock->nRefs.fetch_add(1, std::memory_order_relaxed);
  Block* pOld = m_pVerBlock;
  m_pVerBlock = other.m_pVerBlock;
  // The acquire-release order makes sure that other threads have finished with the block before
  // the last owner frees it.
  if (pOld != nullptr && pOld->nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The block was built by placement new in raw memory, so it is destroyed and released in two
    // separate steps.
    pOld->~Block();
    operator delete(pOld);
  }
  memcpy(m_szProductName, other.m_szProductName, sizeof(m_szProductName));
  memcpy(m_szFileVersion, other.m_szFileVersion, sizeof(m_szFileVersion));
  memcpy(m_szProductVersion, other.m_szProductVersion, sizeof(m_szProductVersion));
  memcpy(m_szResourceStr, other.m_szResourceStr, sizeof(m_szResourceStr));
  return *this;
}

CVerInfo::~CVerInfo() {
  if (m_pVerBlock != nullptr && m_pVerBlock->nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    m_pVerBlock->~Block();
    operator delete(m_pVerBlock);
  }
  m_pVerBlock = nullptr;
}

void CVerInfo::Clear() {
  m_szProductName[0] = u'\0';
  m_szFileVersion[0] = u'\0';
  m_szProductVersion[0] = u'\0';
  m_szResourceStr[0] = u'\0';
}

// Returns TRUE even without a version resource; callers see that case only as empty texts.
BOOL CVerInfo::Init(LPCWSTR pszPath) {
  if (InitVerInfoStruct(pszPath)) {
    SetProductNameStr();
    SetFileVersionStr();
    SetProductVersionStr();
  }
  return TRUE;
}

BOOL CVerInfo::InitVerInfoStruct(LPCWSTR pszPath) {
  DWORD dwHandle = 0;
  // An empty path, which the constructors pass for an unusable one, skips the system call and is
  // logged like a file without version data.
  const DWORD cbInfo = (pszPath[0] != u'\0') ? GetFileVersionInfoSizeW(pszPath, &dwHandle) : 0;
  if (cbInfo == 0) {
    LogStoreFileLine(KW_FILE, __LINE__);
    LogC(u"GetFileVersionInfoSize returns size == 0 for %s", pszPath);
    return FALSE;
  }
  // One allocation holds header and data, so a single release frees both. The nothrow form turns
  // lack of memory into FALSE.
  void* pMemory = operator new(sizeof(Block) + cbInfo, std::nothrow);
  if (pMemory == nullptr) return FALSE;
  Block* pBlock = new (pMemory) Block;
  pBlock->nRefs.store(1, std::memory_order_relaxed);
  pBlock->cbData = cbInfo;
  if (!GetFileVersionInfoW(pszPath, dwHandle, cbInfo, pBlock->Data())) {
    pBlock->~Block();
    operator delete(pBlock);
    return FALSE;
  }
  // Stored only once the data is complete, so a non-null pointer always means a readable resource.
  m_pVerBlock = pBlock;
  return TRUE;
}

// The result points into the shared block and is valid only while some object still holds it. Null
// means no block, no such key, or a key too long for the path buffer.
LPCWSTR CVerInfo::GetVerResourceString(LPCWSTR pszKey) {
  if (pszKey == nullptr) return nullptr;
  if (m_pVerBlock == nullptr) {
    WCHAR szDebug[MAX_PATH + 40];
    StringCchPrintfW(szDebug, MAX_PATH + 40, u"%s has no version ressource\r\n", pszKey);
    OutputDebugStringW(szDebug);
    return nullptr;
  }
  WCHAR szSubBlock[MAX_PATH + 32];
  if (StringCchCopyW(szSubBlock, MAX_PATH + 32, kStringTablePath) != S_OK ||
      StringCchCatW(szSubBlock, MAX_PATH + 32, pszKey) != S_OK)
    return nullptr;
  LPVOID pValue = nullptr;
  UINT cchValue = 0;
  if (!VerQueryValueW(m_pVerBlock->Data(), szSubBlock, &pValue, &cchValue) || pValue == nullptr) return nullptr;
  return static_cast<LPCWSTR>(pValue);
}

namespace {

// Copies a resource text of at most 259 characters (longer ones are cut).
void CopyText(WCHAR (&szField)[MAX_PATH], LPCWSTR pszValue) {
  if (pszValue == nullptr) {
    szField[0] = u'\0';
    return;
  }
  StringCchCopyW(szField, MAX_PATH, pszValue);
}

}  // namespace

void CVerInfo::SetProductNameStr() { CopyText(m_szProductName, GetVerResourceString(u"ProductName")); }
void CVerInfo::SetFileVersionStr() { CopyText(m_szFileVersion, GetVerResourceString(u"FileVersion")); }
void CVerInfo::SetProductVersionStr() { CopyText(m_szProductVersion, GetVerResourceString(u"ProductVersion")); }

// One buffer serves all keys, so the next call that finds a value overwrites the text returned
// before. A call that finds none leaves the buffer as it is, which is empty after construction.
LPWSTR CVerInfo::GetVerResourceStr(LPCWSTR pszKey) {
  LPCWSTR pszValue = GetVerResourceString(pszKey);
  if (pszValue != nullptr) CopyText(m_szResourceStr, pszValue);
  return m_szResourceStr;
}

LPWSTR GetVerInfo(HINSTANCE hModule) {
  // One buffer per thread: the returned line holds until the same thread calls again, and the
  // caller must not free it.
  thread_local WCHAR szInfo[MAX_PATH];
  CVerInfo info(hModule);
  WCHAR szPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(hModule, szPath, MAX_PATH);
  // An unusable path is printed as an empty text, and the rest of the line is still built.
  if (cch == 0 || cch >= MAX_PATH) szPath[0] = u'\0';
  // A text longer than 259 characters is cut.
  StringCchPrintfW(szInfo, MAX_PATH, u"Product Name: %s Product Version: %s DateTime: %s Module Name and Path : %s",
                   info.GetProductNameStr(), info.GetProductVersionStr(), info.GetVerResourceStr(u"Date&Time"),
                   szPath);
  return szInfo;
}
