// ExtractErrorCode: the number of a failed AT exchange's "+CME ERROR: " reply.
#include "commonkit.h"
#include "vekparse.h"

// Reads the number behind "+CME ERROR: " in an AT reply, after skipping the command's echo if
// there is one.
BOOL ExtractErrorCode(LPCSTR szCommand, LPCSTR szReply, UINT& rnError) {
  if (szReply == nullptr) return FALSE;
  LPCSTR walk = szReply;
  if (!MatchStringBeginning(szReply, szCommand != nullptr ? szCommand : "", walk)) {
    KWLOG_C(u"ExtractErrorCode:MatchStringBeginning failed (echo ) ");
    walk = szReply;
  }
  ParseRspPrefix(walk, walk);
  if (!MatchStringBeginning(walk, "+CME ERROR: ", walk)) {
    KWLOG_C(u"ExtractErrorCode:MatchStringBeginning failed ");
    return FALSE;
  }
  UINT error = 0;
  if (!ParseUInt(walk, TRUE, error, walk)) {
    KWLOG_C(u"ExtractErrorCode:ParseUInt 1 failed ");
    return FALSE;
  }
  // Written only here, so the caller's value survives each FALSE return.
  rnError = error;
  return TRUE;
}
