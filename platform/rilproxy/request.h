// Building the input of a RIL request and issuing its IOCTL.
#pragma once

#include <cstddef>
#include <vector>

#include "ril.h"

namespace host::rilproxy {

// The input record of one request, written field by field, little-endian.
// A field that cannot be written (missing or over-long text, missing record)
// spoils the request: Issue then answers E_INVALIDARG and reaches no driver.
class Request {
 public:
  Request& Dword(DWORD value);
  // `size` bytes of a record the caller must give.
  Request& Record(const void* record, size_t size);
  // The same, or zeros when the record is optional and not given.
  Request& OptionalRecord(const void* record, size_t size);
  // Narrow text with its terminator in a zero-filled field of `field` bytes.
  Request& Text(LPCSTR text, size_t field);
  // A DWORD flag (1 when given) followed by the text field.
  Request& OptionalText(LPCSTR text, size_t field);
  // Narrow text with its terminator and nothing after it (at most `limit` bytes).
  Request& TerminatedText(LPCSTR text, size_t limit);
  // Caller data of `size` bytes; `required` refuses missing or empty data.
  Request& Data(const BYTE* data, DWORD size, bool required);

  bool Valid() const { return m_valid; }
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

  // Issues the request's IOCTL on the session: the command id the driver
  // writes, or a failure HRESULT.
  HRESULT Issue(HRIL hRil, DWORD dwCode) const;

 private:
  std::vector<BYTE> m_bytes;
  bool m_valid = true;
};

// A request without input.
HRESULT IssueRequest(HRIL hRil, DWORD dwCode);
// A request whose input is one DWORD.
HRESULT IssueRequest(HRIL hRil, DWORD dwCode, DWORD value);

// A call the driver answers at once: the output buffer is the caller's. The
// IOCTL's own result and byte count are returned; E_INVALIDARG for a wrong handle.
HRESULT IssueDirect(HRIL hRil, DWORD dwCode, void* out, DWORD outSize, DWORD* returned);

}  // namespace host::rilproxy
