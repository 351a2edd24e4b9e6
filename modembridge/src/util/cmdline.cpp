// The command-line tokenizer and option dispatch.
#include <cstring>

#include "vekutil.h"

namespace {

// Splits a private, writable copy of a command line into tokens and hands each to an option
// handler or the default one. NextToken moves a cursor through the copy and removes quotes in
// place; Dispatch pulls tokens until a handler returns 0 or the text ends.
bool IsSeparator(WCHAR ch) { return ch == u' ' || ch == u'\r' || ch == u'\n'; }

}  // namespace

CCmdLine::CCmdLine(LPCWSTR pszCmdLine, const LPCWSTR* rgpszNames, const PFN_CMDLINE_HANDLER* rgpfnHandlers,
                   PFN_CMDLINE_HANDLER pfnDefault)
    : m_rgpszNames(rgpszNames), m_rgpfnHandlers(rgpfnHandlers), m_pfnDefault(pfnDefault) {
  const size_t cch = pszCmdLine != nullptr ? wcslen(pszCmdLine) : 0;
  m_pszCopy = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (cch + 1) * sizeof(WCHAR)));
  if (m_pszCopy == nullptr) return;
  if (cch > 0) std::memcpy(m_pszCopy, pszCmdLine, cch * sizeof(WCHAR));
  m_pszCopy[cch] = 0;
  m_pszCursor = m_pszCopy;
}

CCmdLine::~CCmdLine() {
  if (m_pszCopy != nullptr) LocalFree(m_pszCopy);
}

LPWSTR CCmdLine::NextToken() {
  if (m_pszCursor == nullptr) return nullptr;
  LPWSTR read = m_pszCursor;
  while (IsSeparator(*read)) ++read;
  if (*read == 0) {
    m_pszCursor = read;
    return nullptr;
  }
  LPWSTR token = read;
  LPWSTR write = read;
  // Each kind of quote is plain text inside the other, and separators inside quotes are kept: -n"a
  // b" becomes -na b.
  bool inDouble = false;
  bool inSingle = false;
  for (; *read != 0; ++read) {
    const WCHAR ch = *read;
    if (ch == u'"' && !inSingle) {
      inDouble = !inDouble;
    } else if (ch == u'\'' && !inDouble) {
      inSingle = !inSingle;
    } else if (IsSeparator(ch) && !inDouble && !inSingle) {
      break;
    } else {
      *write++ = ch;
    }
  }
  // The cursor is set before the terminator is written: without removed quotes write equals read,
  // and *read would then already be 0.
  m_pszCursor = *read != 0 ? read + 1 : read;
  *write = 0;
  return token;
}

int CCmdLine::Dispatch() {
  int result = 1;
  for (LPWSTR token = NextToken(); token != nullptr; token = NextToken()) {
    PFN_CMDLINE_HANDLER handler = m_pfnDefault;
    LPCWSTR argument = token;
    if (token[0] == u'-' || token[0] == u'/') {
      argument = token + 1;
      for (size_t i = 0; m_rgpszNames != nullptr && m_rgpszNames[i] != nullptr; ++i) {
        const size_t cch = wcslen(m_rgpszNames[i]);
        // Names match as prefixes, ignoring case, and the first hit wins, so a longer name must
        // stand before its own beginning. With the name "port", "-port5" passes "5".
        if (_wcsnicmp(token + 1, m_rgpszNames[i], cch) == 0) {
          handler = m_rgpfnHandlers != nullptr ? m_rgpfnHandlers[i] : nullptr;
          argument = token + 1 + cch;
          break;
        }
      }
    }
    result = handler != nullptr ? handler(argument) : 0;
    if (result == 0) break;
  }
  return result;
}
