// Request inputs and their IOCTLs.
#include "request.h"

#include <cstring>

#include "session.h"

namespace host::rilproxy {
namespace {

// HRESULT_FROM_WIN32 maps ERROR_SUCCESS to S_OK, so a call that failed without setting an error
// would look like a success; E_FAIL stands in for that case.
HRESULT FailureFromLastError() {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The shared_ptr keeps the session, and so its device handle, alive through the IOCTL even if
// another thread removes it from the table meanwhile.
HRESULT IssueBytes(HRIL hRil, DWORD dwCode, const std::vector<BYTE>& input) {
  const std::shared_ptr<Session> session = FindSession(hRil);
  if (!session) return E_INVALIDARG;
  BYTE out[4] = {};
  DWORD returned = 0;
  void* in = input.empty() ? nullptr : const_cast<BYTE*>(input.data());
  // Cleared so that a failure that sets no error becomes E_FAIL and not some earlier call's code.
  SetLastError(ERROR_SUCCESS);
  if (!DeviceIoControl(session->Device(), dwCode, in, static_cast<DWORD>(input.size()), out, sizeof(out), &returned,
                       nullptr))
    return FailureFromLastError();
  if (returned < sizeof(out)) return E_FAIL;  // the driver wrote no result
  // Little-endian: 05 00 00 00 is command id 5, while 01 40 00 80 is 0x80004001, a failure the
  // caller sees as a negative HRESULT.
  const DWORD result = static_cast<DWORD>(out[0]) | static_cast<DWORD>(out[1]) << 8 |
                       static_cast<DWORD>(out[2]) << 16 | static_cast<DWORD>(out[3]) << 24;
  return static_cast<HRESULT>(result);
}

}  // namespace

Request& Request::Dword(DWORD value) {
  for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
  return *this;
}

Request& Request::Record(const void* record, size_t size) {
  if (record == nullptr) {
    // No method sets m_valid back to true, so a chain may go on after a bad field and the error is
    // still reported once, by Issue.
    m_valid = false;
    return *this;
  }
  const auto* bytes = static_cast<const BYTE*>(record);
  m_bytes.insert(m_bytes.end(), bytes, bytes + size);
  return *this;
}

Request& Request::OptionalRecord(const void* record, size_t size) {
  if (record == nullptr) {
    // The zeros keep every later field at its fixed offset.
    m_bytes.resize(m_bytes.size() + size, 0);
    return *this;
  }
  return Record(record, size);
}

Request& Request::Text(LPCSTR text, size_t field) {
  // A null text is given the length `field`, so one test refuses both cases. With a field of 4,
  // "abc" fits and "abcd" does not.
  const size_t length = text != nullptr ? strnlen(text, field) : field;
  if (length >= field) {  // missing, or no room for its terminator
    m_valid = false;
    return *this;
  }
  const size_t at = m_bytes.size();
  m_bytes.resize(at + field, 0);
  std::memcpy(m_bytes.data() + at, text, length);
  return *this;
}

Request& Request::OptionalText(LPCSTR text, size_t field) {
  // Given or not, the pair takes 4 + `field` bytes.
  Dword(text != nullptr ? 1 : 0);
  if (text == nullptr) {
    m_bytes.resize(m_bytes.size() + field, 0);
    return *this;
  }
  return Text(text, field);
}

Request& Request::TerminatedText(LPCSTR text, size_t limit) {
  const size_t length = text != nullptr ? strnlen(text, limit) : limit;
  if (length >= limit) {
    m_valid = false;
    return *this;
  }
  m_bytes.insert(m_bytes.end(), text, text + length);
  m_bytes.push_back(0);
  return *this;
}

Request& Request::Data(const BYTE* data, DWORD size, bool required) {
  // Null data with a nonzero size is refused even when optional; optional data of size 0 adds
  // nothing.
  if ((data == nullptr && size != 0) || (required && (data == nullptr || size == 0))) {
    m_valid = false;
    return *this;
  }
  if (size != 0) m_bytes.insert(m_bytes.end(), data, data + size);
  return *this;
}

HRESULT Request::Issue(HRIL hRil, DWORD dwCode) const {
  if (!m_valid) return E_INVALIDARG;
  return IssueBytes(hRil, dwCode, m_bytes);
}

HRESULT IssueRequest(HRIL hRil, DWORD dwCode) { return IssueBytes(hRil, dwCode, {}); }

HRESULT IssueRequest(HRIL hRil, DWORD dwCode, DWORD value) { return Request().Dword(value).Issue(hRil, dwCode); }

// There is no result DWORD here: success is S_OK and *returned tells how much of `out` was filled.
// A wrong handle returns before *returned is written.
HRESULT IssueDirect(HRIL hRil, DWORD dwCode, void* out, DWORD outSize, DWORD* returned) {
  const std::shared_ptr<Session> session = FindSession(hRil);
  if (!session) return E_INVALIDARG;
  *returned = 0;
  SetLastError(ERROR_SUCCESS);
  if (!DeviceIoControl(session->Device(), dwCode, nullptr, 0, out, outSize, returned, nullptr))
    return FailureFromLastError();
  return S_OK;
}

}  // namespace host::rilproxy
