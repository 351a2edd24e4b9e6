// The WAP push decoder of over-the-air provisioning (IOTA) pushes: the WSP
// header block must name the provisioning application, and the WBXML body
// becomes one line of attribute text (wbxml.h). Nothing in the handset calls
// it: the text provider takes only the paging and messaging teleservices.
#pragma once

#include <memory>

#include <windows.h>

namespace smstext {

// The application id a provisioning push's header block carries.
inline constexpr char kIotaApplicationId[] = "x-wap-openwave:iota.ua";
// Bytes before the header block's length.
inline constexpr DWORD kPushLeadBytes = 9;

class CWapPushParser {
 public:
  // Checks the push's header block and decodes its WBXML body. S_OK with the
  // text (none when the document has no attribute list); E_FAIL, without
  // text, for another application, a cut push or a refused document.
  HRESULT ParseWspPushHeader(const BYTE* pbPush, DWORD cbPush);
  // The decoded text, zero-terminated, or null; its length in bytes.
  const char* Text() const { return m_pszText.get(); }
  DWORD TextLength() const { return m_cbText; }

 private:
  std::unique_ptr<char[]> m_pszText;
  DWORD m_cbText = 0;
};

}  // namespace smstext
