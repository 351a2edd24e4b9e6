// The signal family: signal quality and its bars, cell-tower information,
// packet byte counters, network time, the phonebook with the modem event that
// delivers read records, the modem's emergency-number list and a message box
// that does not block its caller.
#pragma once

#include <ril.h>
#include <windows.h>

#include <cstddef>

#include "cmdtimeouts.h"  // PHONEBOOK_READ_TIMEOUT_MS

// ---- signal bars ----
// One step of a bar table: a value above nAbove gives nBars.
struct SIGNALBARSTEP {
  int nAbove;
  int nBars;
};
// By RSSI (dBm) and by Ec/Io (dB); a value at or below the last step is 0 bars.
constexpr SIGNALBARSTEP kRssiBars[] = {{-75, 4}, {-85, 3}, {-95, 2}, {-105, 1}};
constexpr SIGNALBARSTEP kEcioBars[] = {{-9, 4}, {-11, 3}, {-13, 2}, {-15, 1}};
int SignalBars(const SIGNALBARSTEP* pSteps, size_t cSteps, int nValue);
// The RSSI a GSM module without registration reports.
#define SIGNAL_GSM_NOT_REGISTERED_RSSI (-128)

// ---- cell tower (the platform's cell-tower record) ----
#define SIGNAL_CTI_MCC 0x01u
#define SIGNAL_CTI_MNC 0x02u
#define SIGNAL_CTI_LAC 0x04u
#define SIGNAL_CTI_CELLID 0x08u
#define SIGNAL_CTI_BASESTATIONID 0x10u
#define SIGNAL_CTI_RXLEVEL 0x40u
#define SIGNAL_CTI_GSM 0x5Fu   // MCC, MNC, area, cell, base station, receive level
#define SIGNAL_CTI_UMTS 0x4Fu  // MCC, MNC, area, cell, receive level

// ---- byte counters (20 bytes) ----
typedef struct {
  DWORD cbSize;  // 20
  DWORD dwParams;  // 3
  DWORD dwRxBytes;
  DWORD dwTxBytes;
  DWORD dwUnused;
} SIGNALBYTECOUNT;
static_assert(sizeof(SIGNALBYTECOUNT) == 20, "the byte-counter record is 20 bytes");
static_assert(offsetof(SIGNALBYTECOUNT, dwRxBytes) == 8 && offsetof(SIGNALBYTECOUNT, dwTxBytes) == 12,
              "received bytes at 8, transmitted at 12");

// ---- phonebook ----
// The modem's session type of every phonebook request.
#define PHONEBOOK_SESSION_TYPE 6u
// Entries one read answers at most (it waits PHONEBOOK_READ_TIMEOUT_MS for them).
#define PHONEBOOK_READ_SLOTS 10u
// The read request {start index, end index}.
typedef struct {
  DWORD dwStartIndex;
  DWORD dwEndIndex;
} PHONEBOOKREADREQUEST;
static_assert(sizeof(PHONEBOOKREADREQUEST) == 8, "the read request is 8 bytes");
// Storage location (RIL_PBLOC_*) to the modem's phonebook type; 0 unsupported.
WORD ConvertPhonebookLocation(DWORD dwLocation);

// ---- request handlers (IOCTL functions) ----
HRESULT RILDrv_GetSignalQuality(DWORD_PTR dwOpenData);     // 103, API 91
HRESULT RILDrv_GetCellTowerInfo(DWORD_PTR dwOpenData);     // 104, API 92
HRESULT RILDrv_GetPacketByteCount(DWORD_PTR dwOpenData);   // 143, API 149
HRESULT RILDrv_ResetPacketByteCount(DWORD_PTR dwOpenData); // 144, API 150
HRESULT RILDrv_GetSystemTime(DWORD_PTR dwOpenData);        // 115, API 99
HRESULT RILDrv_GetPhonebookOptions(DWORD_PTR dwOpenData);  // 86, API 75
// 87, API 76: the 20-byte options record; mask bit 0x1 and a location are required.
HRESULT RILDrv_SetPhonebookOptions(DWORD_PTR dwOpenData, const BYTE* pbInfo);
// 88, API 77: {start, end}.
HRESULT RILDrv_ReadPhonebookEntries(DWORD_PTR dwOpenData, DWORD dwStartIndex, DWORD dwEndIndex);
// 89, API 78: the 1052-byte entry.
HRESULT RILDrv_WritePhonebookEntry(DWORD_PTR dwOpenData, const BYTE* pbEntry);
// 90, API 79: the index.
HRESULT RILDrv_DeletePhonebookEntry(DWORD_PTR dwOpenData, DWORD dwIndex);

// ---- message box ----
// Shows a message box with no owner window on a thread of its own (caption
// and text each cut to 259 characters) and returns that thread's handle
// without waiting (the caller closes it); NULL when it cannot be started.
HANDLE ShowMessageBoxAsync(LPCWSTR pszText, LPCWSTR pszCaption, UINT uStyle);
#define SIGNAL_MSGBOX_TEXT_CHARS 260u
