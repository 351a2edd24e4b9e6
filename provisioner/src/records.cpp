// Readers of the firmware-update and OMA information payloads.
#include "records.h"

namespace {

// Decodes the two payload records from raw bytes into structs, with every read held within the
// number of bytes copied. The two record readers start from a zeroed struct and fill it through
// the small helpers, which answer 0 or an empty text for a field that doesn't fit. A short payload
// therefore gives a partly filled record and no error, and the caller can't tell a missing field
// from a zero one.
BYTE ReadU8(const BYTE* p, size_t cb, size_t offset) { return offset < cb ? p[offset] : 0; }

WORD ReadLE16(const BYTE* p, size_t cb, size_t offset) {
  // Subtracting after the first test avoids offset + 2, which could wrap around for a huge offset.
  if (offset > cb || cb - offset < 2) return 0;
  return static_cast<WORD>(p[offset] | (p[offset + 1] << 8));
}

DWORD ReadLE32(const BYTE* p, size_t cb, size_t offset) {
  if (offset > cb || cb - offset < 4) return 0;
  // Each byte is widened first, as shifting a plain int by 24 could reach its sign bit.
  return static_cast<DWORD>(p[offset]) | (static_cast<DWORD>(p[offset + 1]) << 8) |
         (static_cast<DWORD>(p[offset + 2]) << 16) | (static_cast<DWORD>(p[offset + 3]) << 24);
}

// Up to `count` wide characters from `offset`, within `cb`; stops at a NUL.
std::u16string ReadWide(const BYTE* p, size_t cb, size_t offset, size_t count) {
  std::u16string text;
  if (offset > cb) return text;
  // An odd last byte is dropped: 5 bytes left hold 2 characters.
  const size_t available = (cb - offset) / 2;
  if (count > available) count = available;
  for (size_t i = 0; i < count; ++i) {
    const char16_t ch = static_cast<char16_t>(ReadLE16(p, cb, offset + 2 * i));
    if (ch == u'\0') break;
    text.push_back(ch);
  }
  return text;
}

}  // namespace

std::u16string ReadCountedText(const BYTE* pPayload, size_t cbPayload, size_t offset, size_t maxChars) {
  // Makes sure the length word is there, so offset + 2 below is at most cbPayload.
  if (pPayload == nullptr || offset > cbPayload || cbPayload - offset < 2) return {};
  size_t count = ReadLE16(pPayload, cbPayload, offset);
  if (count > maxChars) count = maxChars;
  return ReadWide(pPayload, cbPayload, offset + 2, count);
}

FumoInfo ReadFumoInfo(const BYTE* pPayload, size_t cbPayload, size_t maxDescriptionChars) {
  FumoInfo info;
  if (pPayload == nullptr) return info;
  info.bState = ReadU8(pPayload, cbPayload, FUMO_OFFSET_STATE);
  info.dwPackageSize = ReadLE32(pPayload, cbPayload, FUMO_OFFSET_PACKAGE_SIZE);
  info.dwDownloaded = ReadLE32(pPayload, cbPayload, FUMO_OFFSET_DOWNLOADED);
  info.wResult = ReadLE16(pPayload, cbPayload, FUMO_OFFSET_RESULT);
  info.name = ReadCountedText(pPayload, cbPayload, FUMO_OFFSET_NAME, FUMO_NAME_CHARS);
  info.version = ReadCountedText(pPayload, cbPayload, FUMO_OFFSET_VERSION, FUMO_VERSION_CHARS);
  info.description = ReadCountedText(pPayload, cbPayload, FUMO_OFFSET_DESCRIPTION, maxDescriptionChars);
  return info;
}

OmaInfo ReadOmaInfo(const BYTE* pPayload, size_t cbPayload) {
  OmaInfo info;
  if (pPayload == nullptr) return info;
  info.bDmState = ReadU8(pPayload, cbPayload, OMAINFO_OFFSET_DM_STATE);
  info.bUiOption = ReadU8(pPayload, cbPayload, OMAINFO_OFFSET_UI_OPTION);
  info.wTextLength = ReadLE16(pPayload, cbPayload, OMAINFO_OFFSET_TEXT_LENGTH);
  // Only the count read is limited; wTextLength keeps the length the record claims, even above
  // 2047.
  const size_t count = info.wTextLength < OMAINFO_TEXT_CHARS ? info.wTextLength : OMAINFO_TEXT_CHARS;
  info.text = ReadWide(pPayload, cbPayload, OMAINFO_OFFSET_TEXT, count);
  for (char16_t& ch : info.text) {
    // Replaced one for one, so a CR LF pair becomes two spaces and the length stays the same.
    if (ch == u'\r' || ch == u'\n') ch = u' ';
  }
  return info;
}
