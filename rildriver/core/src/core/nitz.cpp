// Network time (NITZ): the delivery settings, the record built from the
// modem's time notification, its delivery (the system clock, the clients at
// once, or the clients after a delay on a clean boot), and the start of the
// over-the-air provisioning program.
#include <commonkit.h>
#include <ril.h>

#include "drvthread.h"
#include "radio.h"
#include "regquery.h"
#include "rilhandle.h"
#include "util.h"

std::atomic<DWORD> g_dwDelayNitz(0);
std::atomic<DWORD> g_dwIsOSExpectNITZ(0);

namespace {

#define NITZ_SETTINGS_KEY u"Software\\Halvard Inc\\System"

// Parameter mask of the record: time zone, daylight saving, system time.
const DWORD kNitzParams = 7;
// Time-zone offsets within a day either way, in quarter hours.
const LONG kMaxZoneQuarters = 96;
// Daylight-saving offsets the networks send, in hours.
const DWORD kMaxDaylightHours = 2;

bool IsLeapYear(DWORD dwYear) { return (dwYear % 4 == 0 && dwYear % 100 != 0) || dwYear % 400 == 0; }

DWORD DaysInMonth(DWORD dwYear, DWORD dwMonth) {
  static const BYTE kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return dwMonth == 2 && IsLeapYear(dwYear) ? 29 : kDays[dwMonth - 1];
}

// The modem's zone is a signed count of quarter hours that may arrive
// widened from a byte (248 is -8).
LONG ZoneQuarters(DWORD dwZone) {
  if (dwZone >= 0x80 && dwZone <= 0xFF) return static_cast<LONG>(dwZone) - 0x100;
  return static_cast<LONG>(dwZone);
}

// Builds the NITZ record; FALSE (logged) when the modem's time is not a valid
// date and time.
BOOL BuildNitzInfo(const VekNotifyVariant* pRecord, RILNITZINFO* pNitz) {
  const VEK_NOTIFY_STRUCT_DeviceTime& time = pRecord->_DeviceTime;
  if (time.dwSize < sizeof(VEK_NOTIFY_STRUCT_DeviceTime)) {
    KWLOG_C(u"VEK_NOTIFY_Device_Time dropped: member size %u", time.dwSize);
    return FALSE;
  }
  KWLOG_T(u"NITZ year = %u, month = %u, day = %u, day of week = %u", time.nYear, time.nMonth, time.nDay,
          time.nDayOfWeek);
  KWLOG_T(u"NITZ hour = %u, minute = %u, second = %u, time zone = %u, daylight saving = %u", time.nHour, time.nMinute,
          time.nSecond, time.nTimeZone, time.nDaylightSavings);
  const LONG lZone = ZoneQuarters(time.nTimeZone);
  const bool fValid = time.nYear >= 1601 && time.nYear <= 30827 && time.nMonth >= 1 && time.nMonth <= 12 &&
                      time.nDay >= 1 && time.nDay <= DaysInMonth(time.nYear, time.nMonth) && time.nHour <= 23 &&
                      time.nMinute <= 59 && time.nSecond <= 59 && lZone >= -kMaxZoneQuarters &&
                      lZone <= kMaxZoneQuarters && time.nDaylightSavings <= kMaxDaylightHours;
  if (!fValid) {
    KWLOG_C(u"VEK_NOTIFY_Device_Time dropped: %u-%u-%u %u:%u:%u, zone %u, daylight saving %u is not a valid time",
            time.nYear, time.nMonth, time.nDay, time.nHour, time.nMinute, time.nSecond, time.nTimeZone,
            time.nDaylightSavings);
    return FALSE;
  }
  RILNITZINFO nitz = {};
  nitz.cbSize = sizeof(nitz);
  nitz.dwParams = kNitzParams;
  nitz.dwNotificationCode = RIL_NOTIFY_NITZ;
  nitz.TimeZoneOffsetMinutes = static_cast<int>(lZone * 15);
  nitz.DaylightSavingOffsetMinutes = static_cast<int>(time.nDaylightSavings * 60);
  nitz.SysTime.wYear = static_cast<WORD>(time.nYear);
  nitz.SysTime.wMonth = static_cast<WORD>(time.nMonth);
  // The modem counts the week from Monday (0), the system time from Sunday.
  nitz.SysTime.wDayOfWeek = static_cast<WORD>(time.nDayOfWeek < 6 ? time.nDayOfWeek + 1 : 0);
  nitz.SysTime.wDay = static_cast<WORD>(time.nDay);
  nitz.SysTime.wHour = static_cast<WORD>(time.nHour);
  nitz.SysTime.wMinute = static_cast<WORD>(time.nMinute);
  nitz.SysTime.wSecond = static_cast<WORD>(time.nSecond);
  nitz.SysTime.wMilliseconds = 0;
  KWLOG_T(u"NITZ record: zone %d min, daylight saving %d min, day of week %d", nitz.TimeZoneOffsetMinutes,
          nitz.DaylightSavingOffsetMinutes, nitz.SysTime.wDayOfWeek);
  *pNitz = nitz;
  return TRUE;
}

}  // namespace

void CRadio::ReadNitzSettings() {
  g_dwDelayNitz = 0;
  DWORD dwValue = 0;
  if (!QueryRegistryDWORD(HKEY_CURRENT_USER, NITZ_SETTINGS_KEY, u"DelayNITZNotificationOnCleanBoot", &dwValue)) {
    KWLOG_W(u"Failed to read the DelayNITZNotificationOnCleanBoot registry key, ERROR = %d", (int)::GetLastError());
  } else if (dwValue == 1) {
    g_dwDelayNitz = 1;
    KWLOG_T(u"Successfully read DelayNITZNotificationOnCleanBoot registry key, dwValue = %d", dwValue);
    // The delay applies to this boot only.
    if (!SetRegistryDWORD(HKEY_CURRENT_USER, NITZ_SETTINGS_KEY, u"DelayNITZNotificationOnCleanBoot", 0)) {
      KWLOG_W(u"Failed to reset DelayNITZNotificationOnCleanBoot to ZERO, ERROR = %d", (int)::GetLastError());
    }
  }
  if (!QueryRegistryDWORD(HKEY_CURRENT_USER, NITZ_SETTINGS_KEY, u"IsOSExpectNITZ", &dwValue)) {
    KWLOG_C(u"Failed to read the IsOSExpectNITZ registry key, ERROR = %d", (int)::GetLastError());
  } else {
    KWLOG_T(u"Successfully read IsOSExpectNITZ registry key, dwValue = %d", dwValue);
    g_dwIsOSExpectNITZ = dwValue;
  }
}

void CRadio::HandleDeviceTime(const VekNotifyVariant* pRecord) {
  RILNITZINFO nitz;
  if (!pRecord || !BuildNitzInfo(pRecord, &nitz)) return;

  if (g_dwIsOSExpectNITZ.load() == 0) {
    KWLOG_T(u"Call SetSystemTime on behalf of MS");
    if (!SetSystemTime(&nitz.SysTime)) KWLOG_W(u"SetSystemTime failed, error = %d", (int)::GetLastError());
    return;
  }
  if (g_dwDelayNitz.exchange(0) == 0) {
    KWLOG_T(u"Do not delay NITZ, just send it right now.");
    BroadcastBlobNotification(RIL_NOTIFY_NITZ, &nitz, sizeof(nitz));
    return;
  }
  KWLOG_T(u"Received NITZ from the modem. But RIL_NOTIFY_NITZ should be delayed as it is CleanBoot");
  // A thread of an earlier delay that has ended is joined; one that still
  // waits keeps its record, and this one goes out now.
  if (m_hNitzThread && WaitForSingleObject(m_hNitzThread, 0) == WAIT_OBJECT_0) {
    JoinDriverThread(&m_hNitzThread, u"Delayed NITZ");
  }
  if (m_hNitzThread) {
    KWLOG_W(u"A delayed NITZ is still pending; this one is sent now");
    BroadcastBlobNotification(RIL_NOTIFY_NITZ, &nitz, sizeof(nitz));
    return;
  }
  if (!m_hNitzCancelEvent) m_hNitzCancelEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  m_PendingNitz = nitz;
  if (m_hNitzCancelEvent) m_hNitzThread = CreateDriverThread(DelayedNitzThreadProc, this, NULL);
  if (!m_hNitzThread) {
    KWLOG_C(u"Failed to create thread for delaying NITZ notification, ERROR = %d", (int)::GetLastError());
    // The time is not lost: the clients get it without the delay.
    BroadcastBlobNotification(RIL_NOTIFY_NITZ, &nitz, sizeof(nitz));
  }
}

DWORD CRadio::DelayedNitzThreadProc(LPVOID pVoid) {
  CRadio* pRadio = static_cast<CRadio*>(pVoid);
  if (!KW_ASSERT(NULL != pRadio)) return 0;
  return pRadio->RunDelayedNitz();
}

DWORD CRadio::RunDelayedNitz() {
  DWORD dwDelay = RADIO_NITZ_DEFAULT_DELAY_MS;
  DWORD dwValue = 0;
  if (!QueryRegistryDWORD(HKEY_CURRENT_USER, NITZ_SETTINGS_KEY, u"NitzTimeDelayOnCleanboot", &dwValue)) {
    KWLOG_W(u"Failed to read NitzTimeDelayOnCleanboot registry key, ERROR = %d...Using the default time delay of %d "
            u"milliseconds",
            (int)::GetLastError(), dwDelay);
  } else {
    // A delay that never ends would lose the time: INFINITE is the longest finite one.
    dwDelay = dwValue == INFINITE ? INFINITE - 1 : dwValue;
    KWLOG_T(u"The OEM have chosen to delay NITZ by %d milliseconds", dwDelay);
  }
  // The wait ends early when the driver stops; the time then goes nowhere.
  if (WaitForSingleObject(m_hNitzCancelEvent, dwDelay) != WAIT_TIMEOUT) {
    KWLOG_W(u"Delayed NITZ dropped: the driver is stopping");
    return 0;
  }
  BroadcastBlobNotification(RIL_NOTIFY_NITZ, &m_PendingNitz, sizeof(m_PendingNitz));
  KWLOG_T(u"Just sent the RIL_NOTIFY_NITZ after delaying it for %d milliseconds", dwDelay);
  return 0;
}

void CRadio::StopDelayedNitz() {
  if (m_hNitzCancelEvent) SetEvent(m_hNitzCancelEvent);
  JoinDriverThread(&m_hNitzThread, u"Delayed NITZ");
  if (m_hNitzCancelEvent) CloseHandle(m_hNitzCancelEvent);
  m_hNitzCancelEvent = NULL;
}

// ---------------------------------------------------------------------------
// Over-the-air provisioning
// ---------------------------------------------------------------------------

void CRadio::LaunchIOTA(DWORD dwEventStatus) {
  KWLOG_T(u"LaunchIOTA()\r\n");
  WCHAR szCmdLine[8];
  SafeWcsCopy(szCmdLine, dwEventStatus != 0 ? u"smsf" : u"sms", sizeof(szCmdLine) / sizeof(szCmdLine[0]));
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(u"\\Windows\\airsetup.exe", szCmdLine, NULL, NULL, FALSE, 0, NULL, NULL, NULL, &pi)) {
    KWLOG_C(u"Unable to start NIIP IOTA Process dwErr %d", (int)::GetLastError());
    return;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
}
