// The status map from OrloApi statuses to VEK_RCODE, and the converters between
// OrloApi's enumerations and the bridge's own numbering.
#pragma once

#include <windows.h>

#include "vekrcode.h"

// A range of outside statuses and the VEK_RCODE of each (constant data).
struct OrloStatusTable {
  ULONG first;           // first outside status of the table
  ULONG count;           // statuses in the table
  const DWORD* entries;  // entries[status - first]
};
// The three tables, in lookup order: 62441..62445, 1001..1083, 0..29.
extern const OrloStatusTable OrloStatusMap[3];

// Operating-mode table: Vek mode of each outside mode 0..6.
extern const DWORD OrloOperatingModeTable[7];

// Vek power modes.
#define VEK_POWER_FULL 0
#define VEK_POWER_OFFLINE 1
#define VEK_POWER_RESET 2
#define VEK_POWER_OFF 3
#define VEK_POWER_SYSTEM_OFF 4
#define VEK_POWER_RF_OFF 5
// Outside operating mode that switches the module off.
#define ORLO_POWER_MODE_OFF 5

VEK_RCODE MapOrloStatus(ULONG status);

DWORD ConvertOrlo2VekCallEndReason(ULONG reason);
DWORD ConvertOrlo2VekPktSessionEndReason(ULONG reason);
void ConvertOrlo2VekOMADMSessionType(ULONG type, DWORD* pSessionTypeBit, DWORD* pSessionTypeGroup);
DWORD ConvertOrlo2VekOMADMSessionState(DWORD group, ULONG state);
DWORD ConvertOrlo2VekOperatingMode(ULONG mode);
ULONG ConvertVek2OrloOperatingMode(DWORD mode);
DWORD ConvertOrlo2VekGSMServiceStatus(ULONG state);
DWORD ConvertOrlo2VekDomainAttach(ULONG first, ULONG second);
DWORD ConvertOrlo2VekDataBearerTech(ULONG tech);
BYTE ConvertOrlo2VekNvPrefOpMode(ULONG pref, BOOL* pNotSupported);
ULONG ConvertVek2OrloNvPrefOpMode(DWORD mode, BOOL* pNotSupported);
