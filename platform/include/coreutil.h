// The platform's core utility library: the pieces of it that the system uses.
#pragma once

#include "wintypes.h"

extern "C" {

// Decodes the characters of a SIM alpha identifier in one of the UCS2 forms
// that carry a base value (0x81 and 0x82 of ETSI TS 102 221, annex A): a byte
// below 0x80 is a character of the GSM default alphabet, a byte from 0x80 is
// the UCS2 character dwBase + (byte & 0x7F). Writes min(cChars, cchRoom)
// characters (no terminator) and their count. FALSE for a NULL buffer or count.
BOOL SimDecodeUcs2AlphaChars(DWORD dwBase, const BYTE* pbChars, DWORD cChars, WCHAR* pwchOut, DWORD cchRoom,
                             DWORD* pcchWritten);

}  // extern "C"
