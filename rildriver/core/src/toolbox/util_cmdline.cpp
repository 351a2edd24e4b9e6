// The command-line tokenizer and option parser.
#include <cstring>

#include "toolbox.h"

// ---- CCmdLineTokenizer ----

CCmdLineTokenizer::CCmdLineTokenizer(LPCWSTR pszText) : m_pszText(NULL), m_pszPos(NULL) { SetText(pszText); }

CCmdLineTokenizer::~CCmdLineTokenizer() {
  if (m_pszText) LocalFree(m_pszText);
}

// Works on a private copy because NextToken writes into the text. Freeing the old copy invalidates
// earlier tokens, and pszText must not be one of them. A NULL text or a failed allocation leaves
// no position, so NextToken returns NULL.
void CCmdLineTokenizer::SetText(LPCWSTR pszText) {
  if (m_pszText) LocalFree(m_pszText);
  m_pszText = NULL;
  m_pszPos = NULL;
  if (!pszText) return;
  const size_t cch = wcslen(pszText);
  m_pszText = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (cch + 1) * sizeof(WCHAR)));
  if (!m_pszText) return;
  std::memcpy(m_pszText, pszText, (cch + 1) * sizeof(WCHAR));
  m_pszPos = m_pszText;
}

namespace {

bool IsSeparator(WCHAR ch) { return ch == u' ' || ch == u'\r' || ch == u'\n'; }

}  // namespace

LPWSTR CCmdLineTokenizer::NextToken() {
  if (!m_pszPos || !*m_pszPos) return NULL;
  WCHAR* p = m_pszPos;
  while (IsSeparator(*p)) ++p;
  if (!*p) {
    m_pszPos = NULL;
    return NULL;
  }
  // The token is compacted in place: quotes are dropped as they are read.
  WCHAR* pszToken = p;
  // pOut never gets ahead of p, as each character read writes at most one. The text -n"a b" c
  // yields "-na b" and then "c".
  WCHAR* pOut = p;
  bool fDouble = false;
  bool fSingle = false;
  for (;;) {
    const WCHAR ch = *p;
    if (ch == 0) {
      *pOut = 0;
      m_pszPos = NULL;
      return pszToken;
    }
    // Each kind of quote is plain text inside the other. An unclosed quote runs to the end of the
    // text, and an empty pair gives an empty token, not NULL.
    if (ch == u'"' && !fSingle) {
      fDouble = !fDouble;
    } else if (ch == u'\'' && !fDouble) {
      fSingle = !fSingle;
    } else if (IsSeparator(ch) && !fDouble && !fSingle) {
      *pOut = 0;
      // Continues after the separator, which the terminator has overwritten when no quotes were
      // dropped.
      m_pszPos = p + 1;
      return pszToken;
    } else {
      *pOut++ = ch;
    }
    ++p;
  }
}

// ---- CCmdLineParser ----

CCmdLineParser::CCmdLineParser(LPCWSTR pszText, const LPCWSTR* ppszNames, const PFN_CMDLINE_HANDLER* ppfnHandlers,
                               PFN_CMDLINE_HANDLER pfnDefault)
    : CCmdLineTokenizer(pszText), m_ppszNames(ppszNames), m_ppfnHandlers(ppfnHandlers), m_pfnDefault(pfnDefault) {}

bool CCmdLineParser::Parse() {
  bool fResult = true;
  LPWSTR pszToken;
  while (fResult && (pszToken = NextToken()) != NULL) {
    if (pszToken[0] != u'-' && pszToken[0] != u'/') {
      fResult = m_pfnDefault ? m_pfnDefault(pszToken) : false;
      continue;
    }
    LPCWSTR pszOption = pszToken + 1;
    bool fMatched = false;
    for (int i = 0; m_ppszNames && m_ppszNames[i]; ++i) {
      const size_t cchName = wcslen(m_ppszNames[i]);
      // Only the name's length is compared, so the rest of the token is the argument: "-port5"
      // with the name "port" passes "5". The first match wins, so "log" listed before "logfile"
      // would take "-logfile" with the argument "file".
      if (_wcsnicmp(pszOption, m_ppszNames[i], cchName) != 0) continue;
      const PFN_CMDLINE_HANDLER pfn = m_ppfnHandlers ? m_ppfnHandlers[i] : NULL;
      fResult = pfn ? pfn(pszOption + cchName) : false;
      fMatched = true;
      break;
    }
    if (!fMatched) fResult = m_pfnDefault ? m_pfnDefault(pszOption) : false;
  }
  return fResult;
}
