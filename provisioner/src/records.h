// Readers of the firmware-update (2283) and OMA information (2284) payloads
// the dialog shows. Both come from the modem; every field is read byte by
// byte within the bytes that were copied, and every counted text within its
// own length field and its limit.
#pragma once

#include <cstddef>
#include <string>

#include <windows.h>

// ---- Firmware-update state (payload of notification 2283)
#define FUMO_OFFSET_STATE 0            // byte
#define FUMO_OFFSET_PACKAGE_SIZE 4     // DWORD
#define FUMO_OFFSET_DOWNLOADED 8       // DWORD: bytes downloaded
#define FUMO_OFFSET_RESULT 12          // WORD: 200 success
#define FUMO_OFFSET_NAME 14            // counted wide text: WORD length, then the characters
#define FUMO_OFFSET_VERSION 1040
#define FUMO_OFFSET_DESCRIPTION 2066
#define FUMO_RESULT_SUCCESS 200
// Characters shown of each text.
#define FUMO_NAME_CHARS 255
#define FUMO_VERSION_CHARS 255
#define FUMO_PROMPT_DESCRIPTION_CHARS 1279   // state 5
#define FUMO_RESULT_DESCRIPTION_CHARS 2047   // state 7

struct FumoInfo {
  BYTE bState = 0;
  DWORD dwPackageSize = 0;
  DWORD dwDownloaded = 0;
  WORD wResult = 0;
  std::u16string name;
  std::u16string version;
  std::u16string description;
};

// ---- OMA-DM information (payload of notification 2284)
#define OMAINFO_OFFSET_DM_STATE 0      // byte
#define OMAINFO_OFFSET_UI_OPTION 1     // byte
#define OMAINFO_OFFSET_TEXT_LENGTH 4   // WORD: characters
#define OMAINFO_OFFSET_TEXT 6          // wide text
#define OMAINFO_TEXT_CHARS 2047

struct OmaInfo {
  BYTE bDmState = 0;
  BYTE bUiOption = 0;
  WORD wTextLength = 0;    // as the record tells it
  std::u16string text;     // carriage returns and line feeds made spaces
};

// The counted wide text at `offset`: at most `maxChars` characters, never past
// the length field's count nor past `cbPayload`; it ends early at a NUL.
std::u16string ReadCountedText(const BYTE* pPayload, size_t cbPayload, size_t offset, size_t maxChars);

// The firmware-update record; `cbPayload` is how many bytes were copied. The
// description is read up to `maxDescriptionChars` characters.
FumoInfo ReadFumoInfo(const BYTE* pPayload, size_t cbPayload, size_t maxDescriptionChars);

// The OMA information record; `cbPayload` is how many bytes were copied.
OmaInfo ReadOmaInfo(const BYTE* pPayload, size_t cbPayload);
