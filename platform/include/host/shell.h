// Host control of the shell stand-in: the provisioning documents it was given
// and the results it answers with, and the make-call requests handed to the
// phone application.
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

// ---- the phone application's make-call requests (tapi.h) ----
struct MakeCallRequest {
  std::u16string destination;
  std::u16string application;  // empty for NULL
  std::u16string calledParty;
  std::u16string comment;
};
// Every request handed over since the last take, oldest first.
std::vector<MakeCallRequest> TakeMakeCallRequests();
// The result of the next requests (0 handed over; e.g. TAPIERR_NOREQUESTRECIPIENT).
void SetMakeCallResult(LONG result);

// The call itself, which the exported DMProcessConfigXML of the platform and
// of the "aygshell.dll" module forward to.
HRESULT ProcessConfigXml(LPCWSTR pszXmlIn, DWORD dwFlags, LPWSTR* ppszXmlOut);

}  // namespace host::shell
