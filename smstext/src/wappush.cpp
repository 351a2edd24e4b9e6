// The WSP push header check and the hand-over of the body to the WBXML decoder.
#include "wappush.h"

#include <algorithm>
#include <cstring>

#include "commonkit.h"
#include "wbxml.h"

namespace smstext {

HRESULT CWapPushParser::ParseWspPushHeader(const BYTE* pbPush, DWORD cbPush) {
  m_pszText.reset();
  m_cbText = 0;
  if (pbPush == nullptr || cbPush < kPushLeadBytes) {
    KWLOG_W(u"ParseWspPushHeader: a push of %d bytes ends before its header block", pbPush ? cbPush : 0);
    return E_FAIL;
  }
  DWORD dwPos = kPushLeadBytes;
  DWORD cbHeaders = 0;
  if (!ReadMultiByteInt(pbPush, cbPush, &dwPos, &cbHeaders) || cbHeaders > cbPush - dwPos) {
    KWLOG_W(u"ParseWspPushHeader: the header block's length does not fit the push of %d bytes", cbPush);
    return E_FAIL;
  }
  // The application id may stand anywhere in the block, also behind binary
  // headers that hold zero bytes.
  const BYTE* pbHeaders = pbPush + dwPos;
  const BYTE* pbId = reinterpret_cast<const BYTE*>(kIotaApplicationId);
  const BYTE* pbFound = std::search(pbHeaders, pbHeaders + cbHeaders, pbId, pbId + std::strlen(kIotaApplicationId));
  if (pbFound == pbHeaders + cbHeaders) {
    KWLOG_W(u"Invalid header:app_id is not for IOTA : in WSP part");
    return E_FAIL;
  }
  dwPos += cbHeaders;
  CWbxmlDecoder decoder;
  if (!decoder.Decode(pbPush + dwPos, cbPush - dwPos)) return E_FAIL;
  if (decoder.HasText()) {
    const std::string& text = decoder.Text();
    m_cbText = static_cast<DWORD>(text.size());
    m_pszText = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(m_pszText.get(), text.c_str(), text.size() + 1);
  }
  return S_OK;
}

}  // namespace smstext
