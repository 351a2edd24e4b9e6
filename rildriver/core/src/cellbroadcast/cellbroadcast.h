// The cell-broadcast family: one page of a cell-broadcast message (a 6-octet
// header - serial number, message identifier, data-coding scheme, page
// parameter - and the content) as the platform's RIL_MSGTYPE_BC_GENERAL
// message, with the page's data coding in the platform's data-coding record.
// On GSM every page the modem hands over is delivered on its own; pages are
// not joined.
#pragma once

#include <windows.h>

#include <ril.h>

// The page header's length and the shortest page that carries content.
#define CB_PAGE_HEADER_BYTES 6u
// The message's parameters that a parsed page fills.
#define CB_MESSAGE_PARAMS 0x097E0802u
// The wait before a page is parsed.
#define CB_PARSE_PAUSE_MS 1000u

// The data-coding octet of a page as the platform's record; *pcbLanguage
// receives the octets of the language prefix at the content's start.
void DecodeCellBroadcastDcs(BYTE bDcs, RILMSGDCS* pDcs, DWORD* pcbLanguage);
// The header: serial number, identifier, page parameter and data coding into
// the message; *pcbSkip receives the octets before the content. FALSE for a
// page of CB_PAGE_HEADER_BYTES - 1 octets or fewer.
BOOL ParseCellBroadcastHeader(const BYTE* pbPage, DWORD cbPage, RILMESSAGE* pMsg, DWORD* pcbSkip);
// The page as a message, without the wait: S_OK, or E_FAIL for a page that
// cannot be parsed (the message is then zero but for its size).
HRESULT ParseCellBroadcastPage(const BYTE* pbPage, DWORD cbPage, RILMESSAGE* pMsg);
// The same after the parse's wait of CB_PARSE_PAUSE_MS.
HRESULT ParseCellBroadcastMessage(const BYTE* pbPage, DWORD cbPage, RILMESSAGE* pMsg);
