// Host control of the shell stand-in: the provisioning documents it was given
// and the results it answers with.
#pragma once

#include <string>
#include <vector>

#include "../wintypes.h"

namespace host::shell {

struct ConfigDocument {
  std::u16string xml;
  DWORD flags = 0;
};

// Every document DMProcessConfigXML was given since the last take, oldest first.
std::vector<ConfigDocument> TakeConfigDocuments();

// Results for the next calls, in order; once they are used up, calls answer S_OK.
void QueueConfigResults(const std::vector<HRESULT>& results);

// Forgets the documents and the queued results.
void ResetConfig();

// The call itself, which the exported DMProcessConfigXML of the platform and
// of the "aygshell.dll" module forward to.
HRESULT ProcessConfigXml(LPCWSTR pszXmlIn, DWORD dwFlags, LPWSTR* ppszXmlOut);

}  // namespace host::shell
