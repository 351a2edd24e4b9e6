// The NMEA channel's session: the GPS settings handed to the radio driver, and
// the start and stop commands and modes sent to the module.
#include "serial.h"
#include "transport.h"

namespace {

// One value of a GPS record: where it goes and how many bytes it takes
// (little-endian).
struct GpsField {
  const char16_t* value;
  BYTE offset;
  BYTE width;
};

struct GpsRecord {
  DWORD code;
  DWORD size;
  GpsField fields[6];
  DWORD fieldCount;
};

// In the order they are sent.
constexpr GpsRecord kGpsRecords[] = {
    {IOCTL_RIL_VEK_SET_GPSDEFAULT, 16,
     {{u"Operation", 0, 4}, {u"Timeout", 4, 1}, {u"Interval", 8, 4}, {u"Accuracy", 12, 4}}, 4},
    {IOCTL_RIL_VEK_SET_NMEA_CONFIG, 8,
     {{u"NMEAConfig", 0, 1}, {u"NMEAPort", 1, 1}, {u"NMEAReporting", 2, 1}, {u"NMEAMask", 4, 2}}, 4},
    {IOCTL_RIL_VEK_SET_GPSONEXTRA, 4, {{u"GpsXtra", 0, 4}}, 1},
};

constexpr bool FieldsFit() {
  for (const GpsRecord& r : kGpsRecords)
    for (DWORD i = 0; i < r.fieldCount; ++i)
      if (r.fields[i].offset + r.fields[i].width > r.size || r.size > 16) return false;
  return true;
}
static_assert(FieldsFit(), "every value lies within its record");

// The record's bytes; FALSE when one of its values is missing.
BOOL BuildRecord(const GpsRecord& r, BYTE (&bytes)[16]) {
  for (BYTE& b : bytes) b = 0;
  for (DWORD i = 0; i < r.fieldCount; ++i) {
    DWORD dwValue = 0;
    if (RegReadDword(HKEY_LOCAL_MACHINE, KW_GPS_SETTINGS_KEY, r.fields[i].value, &dwValue) != ERROR_SUCCESS) return FALSE;
    for (BYTE b = 0; b < r.fields[i].width; ++b) bytes[r.fields[i].offset + b] = static_cast<BYTE>(dwValue >> (8 * b));
  }
  return TRUE;
}

WORD ModeOf(const BYTE abMode[2]) { return static_cast<WORD>(abMode[0] | (abMode[1] << 8)); }

}  // namespace

void SendGpsSettings() {
  for (const GpsRecord& r : kGpsRecords) {
    BYTE bytes[16];
    if (!BuildRecord(r, bytes)) continue;
    HANDLE hRil = CreateFileW(u"RIL1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hRil == INVALID_HANDLE_VALUE) continue;
    BYTE out[4] = {};
    DWORD dwReturned = 0;
    DeviceIoControl(hRil, r.code, bytes, r.size, out, sizeof(out), &dwReturned, nullptr);
    CloseHandle(hRil);
  }
}

void StartNmeaSession(COMMPORT_MDD* pMdd, DWORD dwAccess) {
  SendGpsSettings();
  SendSyncGPSCommand(pMdd, FALSE);
  gNmeaStarted = TRUE;
  if ((dwAccess & GENERIC_READ) == 0) return;
  BYTE abMode[2] = {};
  if (!GetNmeaMode(abMode) || ModeOf(abMode) != 0) return;
  if (SetNmeaMode(TRUE) && GetNmeaMode(abMode) && ModeOf(abMode) == 0)
    NKDbgPrintfW(u"Modem issues: Set NMEA starts return OK but get NMEA mode still returns NO SESSION\r\n");
}

void StopNmeaSession(COMMPORT_MDD* pMdd) {
  SendSyncGPSCommand(pMdd, TRUE);
  gNmeaStarted = FALSE;
  BYTE abMode[2] = {};
  if (!GetNmeaMode(abMode)) {
    SetNmeaMode(FALSE);
  } else if (ModeOf(abMode) == 1) {
    if (SetNmeaMode(FALSE) && GetNmeaMode(abMode) && ModeOf(abMode) == 1)
      NKDbgPrintfW(u"Modem issues: Set NMEA STOP return OK but get NMEA mode still returns TRACKING\r\n");
  }
}
