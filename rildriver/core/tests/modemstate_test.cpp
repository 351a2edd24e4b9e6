// Modem-state tracking: the network time record and its three ways out (the
// system clock, the clients at once, the clients after a delay), the resync
// when the session comes up and the reset when the modem goes away, the
// subscriber-number readers, the card's PIN state, the emergency-number lists
// and the start of the provisioning program.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <host/clock.h>
#include <host/process.h>
#include <host/testing.h>

#include "byteorder.h"
#include "drvthread.h"
#include "equipment/equipment.h"
#include "radio.h"
#include "radiocaps.h"
#include "rctest_util.h"
#include "toolbox_sync.h"
#include "util.h"

namespace rctest {
namespace {

// ---------------------------------------------------------------------------
// Stand-ins for the bridge and for the module's card service
// ---------------------------------------------------------------------------

struct FakeModem {
  DWORD rcPowerSave = 0;
  WORD powerSave = 1;
  DWORD rcNam = 0;
  WORD nam = 0;
  DWORD rcMdnLength = 0;
  WORD mdnLength = 10;
  DWORD rcPhone = 0;
  std::u16string mdn = u"8585551234";
  DWORD cchPhoneOffered = 0;
  int activationFailures = 0;  // failed reads before one succeeds
  int activationCalls = 0;
  WORD activated = 1;
  DWORD rcEFileInfo = 0;
  RADIO_EFILEINFO eFileInfo = {16, 1, 0, 300, 0};
  std::u16string eFileName;
  int eFileCalls = 0;
  WORD eFileLength = 0;
  DWORD rcPdp = 0;
  WORD pdp = 2;
  DWORD rcPhonebook = 0;
  RADIO_PHONEBOOKENTRY phonebook = {};
  DWORD phonebookAsked = 0;
  DWORD rcEnum = 0;
  std::vector<std::string> enumTexts;
  // Card service.
  ULONG rcRtre = 0;
  BYTE rtreCurrent = 1;
  int cardFailures = 0;
  int cardCalls = 0;
  QMI_UIM_GET_CARD_STATUS_RESP card = {};
};
FakeModem g_modem;

DWORD FakePowerSave(WORD* pw, DWORD dwTimeout) {
  EXPECT_EQ(dwTimeout, RADIO_MODEM_READ_TIMEOUT_MS);
  *pw = g_modem.powerSave;
  return g_modem.rcPowerSave;
}
DWORD FakeNam(WORD* pw, DWORD) {
  *pw = g_modem.nam;
  return g_modem.rcNam;
}
DWORD FakeMdnLength(WORD* pwFirst, WORD* pwLength, DWORD) {
  *pwFirst = g_modem.mdnLength;
  *pwLength = g_modem.mdnLength;
  return g_modem.rcMdnLength;
}
DWORD FakePhoneNumber(WCHAR* psz, DWORD cch, DWORD) {
  g_modem.cchPhoneOffered = cch;
  // A number as long as the buffer comes without a terminator.
  for (DWORD i = 0; i < cch; ++i) psz[i] = i < g_modem.mdn.size() ? g_modem.mdn[i] : 0;
  return g_modem.rcPhone;
}
DWORD FakeActivation(WORD* pw, DWORD) {
  ++g_modem.activationCalls;
  if (g_modem.activationCalls <= g_modem.activationFailures) return 5;
  *pw = g_modem.activated;
  return 0;
}
DWORD FakeEFileInfo(WCHAR* pszName, RADIO_EFILEINFO* pInfo, DWORD) {
  g_modem.eFileName = pszName;
  *pInfo = g_modem.eFileInfo;
  return g_modem.rcEFileInfo;
}
DWORD FakeEFile(WCHAR*, BYTE* pb, WORD cb, DWORD) {
  ++g_modem.eFileCalls;
  g_modem.eFileLength = cb;
  std::memset(pb, 0x5A, cb);
  return 0;
}
DWORD FakePdp(WORD* pw, DWORD) {
  *pw = g_modem.pdp;
  return g_modem.rcPdp;
}
DWORD FakePhonebook(RADIO_PHONEBOOKENTRY* pEntry, DWORD) {
  g_modem.phonebookAsked = pEntry->dwPhonebook;
  EXPECT_EQ(pEntry->dwSize, sizeof(RADIO_PHONEBOOKENTRY));
  const DWORD dwSize = pEntry->dwSize;
  const DWORD dwBook = pEntry->dwPhonebook;
  *pEntry = g_modem.phonebook;
  pEntry->dwSize = dwSize;
  pEntry->dwPhonebook = dwBook;
  return g_modem.rcPhonebook;
}
DWORD FakeSetEnum(CHAR* pszText) {
  g_modem.enumTexts.push_back(pszText);
  return g_modem.rcEnum;
}
ULONG FakeRtre(BYTE* pCurrent, BYTE* pConfigured) {
  *pCurrent = g_modem.rtreCurrent;
  *pConfigured = g_modem.rtreCurrent;
  return g_modem.rcRtre;
}
ULONG FakeCardStatus(INT* pStatus, QMI_UIM_GET_CARD_STATUS_RESP* pCard) {
  ++g_modem.cardCalls;
  *pStatus = 0;
  if (g_modem.cardCalls <= g_modem.cardFailures) return 1;
  *pCard = g_modem.card;
  return 0;
}

// ---------------------------------------------------------------------------
// Fixture: a started device (its initialisation thread waits for a module
// that never comes) and one client that reads every notification.
// ---------------------------------------------------------------------------

struct Note {
  DWORD code = 0;
  std::vector<BYTE> blob;
};

class ModemStateTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_modem = FakeModem();
    g_dwDelayNitz = 0;
    g_dwIsOSExpectNITZ = 0;
    g_fModemPoweredOff = FALSE;
  }
  void TearDown() override {
    CoreTest::TearDown();
    g_dwDelayNitz = 0;
    g_dwIsOSExpectNITZ = 0;
  }

  // Starts the device with the registry text and opens the client.
  void StartWith(const std::string& registry) {
    if (!registry.empty()) LoadRegistry(registry);
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    m_radio = Device()->GetRadio();
    ASSERT_NE(m_radio, nullptr);
  }

  // The bridge table of the radio, for the stand-ins.
  CModemApiTable& Api() { return const_cast<CModemApiTable&>(m_radio->GetModemApi()); }
  template <typename TFn>
  static FARPROC Fn(TFn pfn) {
    return reinterpret_cast<FARPROC>(pfn);
  }
  void BindCdmaReads() {
    Api().mpFnVekGetTechPowersaveMode = Fn(&FakePowerSave);
    Api().mpFnVekGetActiveNam = Fn(&FakeNam);
    Api().mpFnVekPriGetMDNLength = Fn(&FakeMdnLength);
    Api().mpFnVekGetPhoneNumber = Fn(&FakePhoneNumber);
    Api().mpFnVekGetActivationStatus = Fn(&FakeActivation);
    Api().mpFnVekGetEFileInfo = Fn(&FakeEFileInfo);
    Api().mpFnVekGetEFile = Fn(&FakeEFile);
    Api().mpFnVekPstGetDsMipActiveProf = Fn(&FakePdp);
  }

  // Every notification queued for the client so far (broadcasts from the
  // test thread are queued before the call returns).
  std::vector<Note> Take() {
    std::vector<Note> notes;
    for (;;) {
      const Fetched fetched = Fetch(m_client.open, 2048);
      if (!fetched.ok) break;
      Note note;
      note.code = Word(fetched.bytes, 8);
      const size_t size = std::min<size_t>(fetched.count, fetched.bytes.size());
      if (size > 16) note.blob.assign(fetched.bytes.begin() + 16, fetched.bytes.begin() + size);
      notes.push_back(note);
    }
    return notes;
  }
  static std::vector<DWORD> Codes(const std::vector<Note>& notes) {
    std::vector<DWORD> codes;
    for (const Note& note : notes) codes.push_back(note.code);
    return codes;
  }
  // The next notification, waiting for it (a thread sends it).
  Note Next() {
    EXPECT_EQ(WaitForSingleObject(m_client.queueEvent, INFINITE), WAIT_OBJECT_0);
    std::vector<Note> notes = Take();
    EXPECT_EQ(notes.size(), 1u);
    return notes.empty() ? Note() : notes.front();
  }
  static DWORD Value(const Note& note) { return note.blob.size() == 4 ? ReadLE32(note.blob.data()) : 0xDEADBEEF; }

  void DeviceTime(const VekNotifyVariant& record) {
    CScopedLock lock(m_radio->GetNetworkLock());
    m_radio->HandleDeviceTime(&record);
  }

  Client m_client;
  CRadio* m_radio = nullptr;
};

class ModemStateClockTest : public ModemStateTest {
 protected:
  host::testing::ManualClock m_clock;
};

VekNotifyVariant TimeRecord(DWORD year, DWORD month, DWORD day, DWORD dayOfWeek, DWORD hour, DWORD minute,
                            DWORD second, DWORD zone, DWORD daylight) {
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  record.aNotify = VEK_NOTIFY_Device_Time;
  record._DeviceTime = {sizeof(VEK_NOTIFY_STRUCT_DeviceTime), year, month, day, dayOfWeek, hour, minute, second,
                        zone, daylight};
  return record;
}

RILNITZINFO NitzOf(const Note& note) {
  RILNITZINFO nitz = {};
  EXPECT_EQ(note.code, RIL_NOTIFY_NITZ);
  EXPECT_EQ(note.blob.size(), sizeof(RILNITZINFO));
  if (note.blob.size() == sizeof(RILNITZINFO)) std::memcpy(&nitz, note.blob.data(), sizeof(nitz));
  return nitz;
}

std::u16string ReadString(HKEY root, LPCWSTR key, LPCWSTR value, DWORD* pType = nullptr) {
  HKEY h = NULL;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<no key>";
  DWORD type = 0;
  DWORD cb = 0;
  std::u16string text;
  if (RegQueryValueExW(h, value, NULL, &type, NULL, &cb) == ERROR_SUCCESS) {
    text.resize(cb / 2);
    RegQueryValueExW(h, value, NULL, &type, reinterpret_cast<BYTE*>(text.data()), &cb);
  } else {
    text = u"<no value>";
  }
  RegCloseKey(h);
  if (pType) *pType = type;
  return text;
}

bool KeyExists(HKEY root, LPCWSTR key) {
  HKEY h = NULL;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

DWORD ReadDword(HKEY root, LPCWSTR key, LPCWSTR value) {
  DWORD dw = 0xDEADBEEF;
  if (!GetRegistryDWORD(root, key, value, &dw)) return 0xDEADBEEF;
  return dw;
}

const LPCWSTR kSystemKey = u"Software\\Halvard Inc\\System";
const LPCWSTR kEmergencyKey = u"Software\\Halvard Inc\\RIL\\Emergency";

// ---------------------------------------------------------------------------
// Network time
// ---------------------------------------------------------------------------

// The record clients get: every field, with the modem's Monday-based day of
// the week turned Sunday-based and the zone (quarter hours, also as a
// widened signed byte) and daylight saving (hours) in minutes.
TEST_F(ModemStateTest, DeviceTimeRecordForEachDayOfWeekAndZone) {
  StartWith("");
  g_dwIsOSExpectNITZ = 1;
  const struct {
    const char* name;
    DWORD dayOfWeek;
    DWORD zone;
    DWORD daylight;
    WORD expectDayOfWeek;
    int expectZone;
    int expectDaylight;
  } cases[] = {
      {"Monday", 0, 0, 0, 1, 0, 0},        {"Tuesday", 1, 4, 0, 2, 60, 0},
      {"Wednesday", 2, 8, 1, 3, 120, 60},  {"Thursday", 3, 22, 0, 4, 330, 0},
      {"Friday", 4, 36, 2, 5, 540, 120},   {"Saturday", 5, 56, 0, 6, 840, 0},
      {"Sunday", 6, 0xF8, 0, 0, -120, 0},  {"day 7 is Sunday too", 7, 0xD0, 1, 0, -720, 60},
      {"zone as a negative word", 2, (DWORD)-20, 0, 3, -300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceTime(TimeRecord(2024, 3, 15, c.dayOfWeek, 10, 20, 30, c.zone, c.daylight));
    const std::vector<Note> notes = Take();
    ASSERT_EQ(notes.size(), 1u);
    const RILNITZINFO nitz = NitzOf(notes[0]);
    EXPECT_EQ(nitz.cbSize, 36u);
    EXPECT_EQ(nitz.dwParams, 7u);
    EXPECT_EQ(nitz.dwNotificationCode, RIL_NOTIFY_NITZ);
    EXPECT_EQ(nitz.TimeZoneOffsetMinutes, c.expectZone);
    EXPECT_EQ(nitz.DaylightSavingOffsetMinutes, c.expectDaylight);
    EXPECT_EQ(nitz.SysTime.wYear, 2024);
    EXPECT_EQ(nitz.SysTime.wMonth, 3);
    EXPECT_EQ(nitz.SysTime.wDayOfWeek, c.expectDayOfWeek);
    EXPECT_EQ(nitz.SysTime.wDay, 15);
    EXPECT_EQ(nitz.SysTime.wHour, 10);
    EXPECT_EQ(nitz.SysTime.wMinute, 20);
    EXPECT_EQ(nitz.SysTime.wSecond, 30);
    EXPECT_EQ(nitz.SysTime.wMilliseconds, 0);
  }
}

// The golden bytes of one record.
TEST_F(ModemStateTest, DeviceTimeRecordBytes) {
  StartWith("");
  g_dwIsOSExpectNITZ = 1;
  DeviceTime(TimeRecord(2023, 12, 31, 6, 23, 59, 58, 8, 1));
  const std::vector<Note> notes = Take();
  ASSERT_EQ(notes.size(), 1u);
  const std::vector<BYTE> golden = {
      36, 0, 0, 0,  7, 0, 0, 0,  0x12, 0, 0x40, 0,  120, 0, 0, 0,  60, 0, 0, 0,  // size, mask, code, zone, DST
      0xE7, 0x07,  12, 0,  0, 0,  31, 0,  23, 0,  59, 0,  58, 0,  0, 0,         // the system time
  };
  EXPECT_EQ(notes[0].blob, golden);
}

// With the OS not expecting NITZ the driver sets the clock and tells no client.
TEST_F(ModemStateClockTest, OsNotExpectingNitzSetsTheSystemClockAndNotifiesNobody) {
  StartWith("");
  g_dwIsOSExpectNITZ = 0;
  g_dwDelayNitz = 1;  // not consulted on this path
  DeviceTime(TimeRecord(2031, 7, 4, 4, 12, 34, 56, 8, 0));
  EXPECT_TRUE(Take().empty());
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  EXPECT_EQ(now.wYear, 2031);
  EXPECT_EQ(now.wMonth, 7);
  EXPECT_EQ(now.wDay, 4);
  EXPECT_EQ(now.wHour, 12);
  EXPECT_EQ(now.wMinute, 34);
  EXPECT_EQ(now.wSecond, 56);
  EXPECT_EQ(g_dwDelayNitz.load(), 1u);
}

// A time that is not a valid date is logged and dropped: the clock keeps its
// time and no client hears of it.
TEST_F(ModemStateClockTest, InvalidNetworkTimeIsDropped) {
  StartWith("");
  VekNotifyVariant shortMember = TimeRecord(2024, 3, 15, 4, 10, 20, 30, 0, 0);
  shortMember._DeviceTime.dwSize = 36;
  const struct {
    const char* name;
    VekNotifyVariant record;
  } cases[] = {
      {"month 0", TimeRecord(2024, 0, 15, 4, 10, 20, 30, 0, 0)},
      {"month 13", TimeRecord(2024, 13, 15, 4, 10, 20, 30, 0, 0)},
      {"day 0", TimeRecord(2024, 3, 0, 4, 10, 20, 30, 0, 0)},
      {"30 February", TimeRecord(2024, 2, 30, 4, 10, 20, 30, 0, 0)},
      {"29 February of a common year", TimeRecord(2023, 2, 29, 4, 10, 20, 30, 0, 0)},
      {"31 April", TimeRecord(2024, 4, 31, 4, 10, 20, 30, 0, 0)},
      {"hour 24", TimeRecord(2024, 3, 15, 4, 24, 20, 30, 0, 0)},
      {"minute 60", TimeRecord(2024, 3, 15, 4, 10, 60, 30, 0, 0)},
      {"second 60", TimeRecord(2024, 3, 15, 4, 10, 20, 60, 0, 0)},
      {"year 0", TimeRecord(0, 3, 15, 4, 10, 20, 30, 0, 0)},
      {"year past a word", TimeRecord(0x10000 + 2024, 3, 15, 4, 10, 20, 30, 0, 0)},
      {"zone beyond a day", TimeRecord(2024, 3, 15, 4, 10, 20, 30, 97, 0)},
      {"daylight saving of 3 hours", TimeRecord(2024, 3, 15, 4, 10, 20, 30, 0, 3)},
      {"member too short", shortMember},
  };
  SYSTEMTIME before = {};
  GetSystemTime(&before);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_dwIsOSExpectNITZ = 0;
    DeviceTime(c.record);
    SYSTEMTIME after = {};
    GetSystemTime(&after);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof(after)), 0) << "the system clock was set";
    g_dwIsOSExpectNITZ = 1;
    DeviceTime(c.record);
    EXPECT_TRUE(Take().empty());
  }
  // A leap day is a date.
  g_dwIsOSExpectNITZ = 1;
  DeviceTime(TimeRecord(2024, 2, 29, 3, 0, 0, 0, 0, 0));
  const std::vector<Note> notes = Take();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(NitzOf(notes[0]).SysTime.wDay, 29);
}

// The settings: "DelayNITZNotificationOnCleanBoot" 1 sets the flag for one
// boot (the value goes back to 0), other values leave it clear and the value
// as it is; "IsOSExpectNITZ" is stored when it can be read and kept otherwise.
TEST_F(ModemStateTest, NitzSettingsFromTheRegistry) {
  StartWith("");
  const struct {
    const char* name;
    bool hasDelay;
    DWORD delay;
    bool hasExpect;
    DWORD expect;
    DWORD flagAfter;
    DWORD delayValueAfter;
    DWORD expectAfter;
  } cases[] = {
      {"delay 1", true, 1, true, 1, 1, 0, 1},
      {"delay 2 is not a delay", true, 2, true, 0, 0, 2, 0},
      {"delay 0", true, 0, true, 1, 0, 0, 1},
      {"nothing there keeps the OS setting", false, 0, false, 0, 0, 0xDEADBEEF, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY h = NULL;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSystemKey, 0, 0, &h) == ERROR_SUCCESS) {
      RegDeleteValueW(h, u"DelayNITZNotificationOnCleanBoot");
      RegDeleteValueW(h, u"IsOSExpectNITZ");
      RegCloseKey(h);
    }
    if (c.hasDelay) {
      ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, kSystemKey, u"DelayNITZNotificationOnCleanBoot", c.delay));
    }
    if (c.hasExpect) {
      ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, kSystemKey, u"IsOSExpectNITZ", c.expect));
    }
    g_dwDelayNitz = 1;  // cleared by every read
    m_radio->ReadNitzSettings();
    EXPECT_EQ(g_dwDelayNitz.load(), c.flagAfter);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kSystemKey, u"DelayNITZNotificationOnCleanBoot"), c.delayValueAfter);
    EXPECT_EQ(g_dwIsOSExpectNITZ.load(), c.expectAfter);
  }
}

const char kDelayRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\System]\n"
    "\"DelayNITZNotificationOnCleanBoot\"=dword:1\n"
    "\"IsOSExpectNITZ\"=dword:1\n"
    "\"NitzTimeDelayOnCleanboot\"=dword:1b58\n";  // 7000 ms

// On a clean boot the first NITZ waits for the configured delay on its own
// thread; the next ones go out at once.
TEST_F(ModemStateClockTest, FirstNitzAfterACleanBootIsDelayed) {
  StartWith(kDelayRegistry);
  EXPECT_EQ(g_dwDelayNitz.load(), 1u);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kSystemKey, u"DelayNITZNotificationOnCleanBoot"), 0u);
  DeviceTime(TimeRecord(2024, 5, 6, 0, 7, 8, 9, 4, 0));
  EXPECT_EQ(g_dwDelayNitz.load(), 0u);
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 7000));
  EXPECT_TRUE(Take().empty()) << "sent before its delay";
  host::clock::Advance(7000);
  const RILNITZINFO nitz = NitzOf(Next());
  EXPECT_EQ(nitz.SysTime.wYear, 2024);
  EXPECT_EQ(nitz.SysTime.wDay, 6);
  EXPECT_EQ(nitz.SysTime.wDayOfWeek, 1);
  EXPECT_EQ(nitz.TimeZoneOffsetMinutes, 60);
  // The flag is spent.
  DeviceTime(TimeRecord(2024, 5, 6, 0, 7, 9, 0, 4, 0));
  const std::vector<Note> notes = Take();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(NitzOf(notes[0]).SysTime.wSecond, 0);
}

TEST_F(ModemStateClockTest, MissingDelayValueMeansSixtySeconds) {
  StartWith(
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\System]\n"
      "\"DelayNITZNotificationOnCleanBoot\"=dword:1\n"
      "\"IsOSExpectNITZ\"=dword:1\n");
  DeviceTime(TimeRecord(2024, 5, 6, 0, 7, 8, 9, 0, 0));
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + RADIO_NITZ_DEFAULT_DELAY_MS));
  EXPECT_TRUE(Take().empty());
  host::clock::Advance(RADIO_NITZ_DEFAULT_DELAY_MS);
  EXPECT_EQ(NitzOf(Next()).SysTime.wSecond, 9);
}

// When the delaying thread cannot start, the time is sent without the delay.
TEST_F(ModemStateClockTest, NitzGoesOutAtOnceWhenTheDelayThreadCannotStart) {
  StartWith(kDelayRegistry);
  RilFaultArm(RILFAULT_THREADSTART, 0);
  DeviceTime(TimeRecord(2024, 5, 6, 0, 7, 8, 9, 0, 0));
  const std::vector<Note> notes = Take();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(NitzOf(notes[0]).SysTime.wMinute, 8);
  EXPECT_EQ(g_dwDelayNitz.load(), 0u);
}

// Unloading the driver while a NITZ is held back stops and joins its thread:
// no clock advance is needed and no driver thread is left.
TEST_F(ModemStateClockTest, UnloadJoinsTheDelayedNitzThread) {
  StartWith(kDelayRegistry);
  DeviceTime(TimeRecord(2024, 5, 6, 0, 7, 8, 9, 0, 0));
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 7000));
  const LONG live = RilLiveDriverThreads();
  EXPECT_GT(live, 0);
  Stop();
  EXPECT_EQ(RilLiveDriverThreads(), 0);
}

// ---------------------------------------------------------------------------
// Reset when the modem goes away
// ---------------------------------------------------------------------------

// GSM, session up: the reset clears the cached state and tells the clients.
TEST_F(ModemStateTest, ResyncFalseOnGsmClearsStateAndNotifies) {
  StartWith("");
  m_radio->SetWirelessTech(2);
  m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
  m_radio->SetSimStatus(5);
  m_radio->SetLockedState(1);
  m_radio->ResyncModemState(TRUE);
  m_radio->NotifyActivationState();
  EXPECT_TRUE(m_radio->IsMinActive());
  EXPECT_EQ(g_dwReadyState.load() & 0x5u, 0x5u);
  std::vector<Note> notes = Take();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().code, RIL_NOTIFY_MIN_ACTIVE_STATE);
  EXPECT_EQ(Value(notes.back()), 1u);

  m_radio->ResyncModemState(FALSE);
  notes = Take();
  EXPECT_EQ(Codes(notes), (std::vector<DWORD>{0x00400008u, RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED,
                                              RIL_NOTIFY_REGSTATUSCHANGED, RIL_NOTIFY_SYSTEMCHANGED,
                                              RIL_NOTIFY_SIMSTATUSCHANGED, RIL_NOTIFY_GPRSREGSTATUSCHANGED}));
  if (notes.size() == 6) {
    EXPECT_EQ(Value(notes[0]), 0xFFFFFFFFu);
    EXPECT_EQ(notes[1].blob, (std::vector<BYTE>{20, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Value(notes[2]), RIL_REGSTAT_UNREGISTERED);
    EXPECT_EQ(Value(notes[3]), 0u);
    EXPECT_EQ(Value(notes[4]), 0u);
    EXPECT_EQ(Value(notes[5]), RIL_REGSTAT_UNREGISTERED);
  }
  EXPECT_FALSE(m_radio->IsMinActive());
  EXPECT_EQ(m_radio->GetSimStatus(), 0u);
  EXPECT_EQ(m_radio->GetLockedState(), 0u);
  EXPECT_EQ(m_radio->GetRegStatus(), RIL_REGSTAT_UNREGISTERED);
  EXPECT_EQ(m_radio->GetCurrentSystemType(), 0u);
  EXPECT_EQ(m_radio->GetEquipmentState(), RIL_EQSTATE_UNKNOWN);
  EXPECT_EQ(g_dwReadyState.load(), 0u);
  RILSUBSCRIBERINFO info;
  std::memset(&info, 0xEE, sizeof(info));
  m_radio->GetSubscriberNumber(&info);
  EXPECT_EQ(info.cbSize, 1064u);
  EXPECT_EQ(info.raAddress.wszAddress[0], 0);
  m_radio->NotifyActivationState();
  notes = Take();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(Value(notes[0]), 0u);
}

// CDMA, session up: no SIM or packet registration notifications; a modem
// whose state was already cleared (state 0) caches nothing.
TEST_F(ModemStateTest, ResyncFalseOnCdmaAndWithTheModemAlreadyReset) {
  StartWith("");
  m_radio->SetWirelessTech(1);
  m_radio->SetEquipmentCacheState(RIL_EQSTATE_DISABLETX);
  Take();
  m_radio->ResyncModemState(FALSE);
  EXPECT_EQ(Codes(Take()), (std::vector<DWORD>{0x00400008u, RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED,
                                               RIL_NOTIFY_REGSTATUSCHANGED, RIL_NOTIFY_SYSTEMCHANGED}));
  EXPECT_EQ(m_radio->GetEquipmentState(), RIL_EQSTATE_UNKNOWN);
  // "Infer Modem resetting!": state 0 stays, nothing is cached.
  m_radio->ResyncModemState(FALSE);
  EXPECT_EQ(Codes(Take()), (std::vector<DWORD>{0x00400008u, RIL_NOTIFY_REGSTATUSCHANGED, RIL_NOTIFY_SYSTEMCHANGED}));
  EXPECT_EQ(m_radio->GetEquipmentState(), RIL_EQSTATE_UNKNOWN);
}

// The driver forced the modem off itself: the state it cached stays.
TEST_F(ModemStateTest, ResyncFalseAfterAForcedOffCachesNothing) {
  StartWith("");
  m_radio->SetWirelessTech(1);
  m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
  Take();
  g_fModemPoweredOff = TRUE;
  m_radio->ResyncModemState(FALSE);
  EXPECT_EQ(Codes(Take()), (std::vector<DWORD>{0x00400008u, RIL_NOTIFY_REGSTATUSCHANGED, RIL_NOTIFY_SYSTEMCHANGED}));
  EXPECT_EQ(m_radio->GetEquipmentState(), RIL_EQSTATE_FULL);
  g_fModemPoweredOff = FALSE;
}

// The command thread's radio off and the response thread's report of the
// module's power going off both run OnModemPoweredOff: run at once, the two
// clear the driver's state one after the other (the thread sanitizer tells a
// write made by both at once), and the state ends cleared.
TEST_F(ModemStateTest, PoweredOffOnTwoThreadsAtOnceClearsTheStateOneAfterTheOther) {
  StartWith("");
  m_radio->SetWirelessTech(1);
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
    g_fModemPoweredOff = TRUE;
    std::atomic<int> ready{0};
    auto poweredOff = [&] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      m_radio->OnModemPoweredOff();
    };
    std::thread command(poweredOff);
    std::thread response(poweredOff);
    command.join();
    response.join();
    EXPECT_EQ(m_radio->GetSimStatus(), 0u);
    EXPECT_EQ(m_radio->GetEquipmentState(), RIL_EQSTATE_FULL) << "the driver's own off keeps the state it cached";
    Take();
  }
  g_fModemPoweredOff = FALSE;
}

// Calls still in the table are dropped: on CDMA the packet state, the hang-up
// and the empty call list are told; an emergency call ends emergency mode.
TEST_F(ModemStateTest, ResyncFalseDropsTheCalls) {
  StartWith("");
  const struct {
    const char* name;
    bool emergency;
    std::vector<DWORD> calls;
  } cases[] = {
      {"voice call", false,
       {RIL_NOTIFY_PACKETDATASTATUS_ADV, RIL_NOTIFY_DISCONNECT, RIL_NOTIFY_CALLSTATECHANGED,
        RIL_NOTIFY_DEVSPC_CALL_LIST}},
      {"emergency call", true,
       {RIL_NOTIFY_PACKETDATASTATUS_ADV, RIL_NOTIFY_EMERGENCYHANGUP, RIL_NOTIFY_CALLSTATECHANGED,
        RIL_NOTIFY_DEVSPC_CALL_LIST, RIL_NOTIFY_EMERGENCYMODEEXITED}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_radio->SetWirelessTech(1);
    m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
    RILCALLINFO call = {};
    call.dwStatus = RIL_CALLSTAT_ACTIVE;
    ASSERT_TRUE(m_radio->SetCallInfo(0, &call));
    if (c.emergency) {
      VekNotifyVariant record = {};
      record.aNotify = VEK_NOTIFY_E911Mode;
      record._Value.dwSize = 8;
      record._Value.dwValue = 1;
      m_radio->DispatchNotification(&record);
    }
    Take();
    m_radio->ResyncModemState(FALSE);
    const std::vector<Note> notes = Take();
    std::vector<DWORD> codes = Codes(notes);
    // Between the equipment state and the registration.
    ASSERT_GE(codes.size(), 4 + c.calls.size());
    EXPECT_EQ(codes[0], 0x00400008u);
    EXPECT_EQ(codes[1], RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
    EXPECT_EQ(std::vector<DWORD>(codes.begin() + 2, codes.begin() + 2 + c.calls.size()), c.calls);
    EXPECT_EQ(codes[2 + c.calls.size()], RIL_NOTIFY_REGSTATUSCHANGED);
    for (const Note& note : notes) {
      if (note.code == RIL_NOTIFY_PACKETDATASTATUS_ADV) {
        EXPECT_EQ(Value(note), 0u);
      } else if (note.code == RIL_NOTIFY_DISCONNECT) {
        EXPECT_EQ(Value(note), 2u);
      } else if (note.code == RIL_NOTIFY_DEVSPC_CALL_LIST) {
        EXPECT_TRUE(note.blob.empty());
      }
    }
    EXPECT_FALSE(m_radio->GetCallInfo(0, nullptr));
    // Nothing is left to drop.
    m_radio->ResyncModemState(FALSE);
    codes = Codes(Take());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), RIL_NOTIFY_DEVSPC_CALL_LIST), 0);
  }
}

// ---------------------------------------------------------------------------
// Resync once the session is up
// ---------------------------------------------------------------------------

TEST_F(ModemStateTest, ResyncTrueOnCdmaReadsTheModem) {
  StartWith("");
  BindCdmaReads();
  m_radio->SetWirelessTech(1);
  const struct {
    const char* name;
    WORD nam;
    const char16_t* eriFile;
  } cases[] = {{"NAM 0", 0, u"eri_nam1"}, {"NAM 1", 1, u"eri_nam2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_modem.nam = c.nam;
    g_modem.activationFailures = 2;
    g_modem.activationCalls = 0;
    g_modem.eFileCalls = 0;
    g_dwReadyState.store(0u);
    m_radio->ResyncModemState(TRUE);
    EXPECT_EQ(m_radio->GetActiveNam(), c.nam);
    EXPECT_EQ(m_radio->GetMdnLength(), 10);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Halvard Inc", u"MDNLen"), 10u);
    EXPECT_EQ(g_modem.activationCalls, 3);
    EXPECT_TRUE(m_radio->IsMinActive());
    EXPECT_EQ(g_modem.eFileName, c.eriFile);
    EXPECT_EQ(g_modem.eFileCalls, 1);
    EXPECT_EQ(g_modem.eFileLength, 300);
    EXPECT_EQ(g_dwReadyState.load(), RIL_READYSTATE_SMS | RIL_READYSTATE_INITIALIZED);
    RILSUBSCRIBERINFO info = {};
    m_radio->GetSubscriberNumber(&info);
    EXPECT_EQ(info.cbSize, 1064u);
    EXPECT_EQ(info.dwParams, 0x21u);
    EXPECT_EQ(info.raAddress.cbSize, 528u);
    EXPECT_EQ(info.raAddress.dwParams, 7u);
    EXPECT_EQ(info.raAddress.dwType, RIL_ADDRTYPE_NATIONAL);
    EXPECT_EQ(info.raAddress.dwNumPlan, RIL_NUMPLAN_NATIONAL);
    EXPECT_EQ(std::u16string(info.raAddress.wszAddress), u"8585551234");
    EXPECT_EQ(info.dwAddressId, 0u);
  }
  EXPECT_EQ(g_modem.cchPhoneOffered, 128u);
  // An activation state that never reads stays as it was (11 tries).
  g_modem.activationCalls = 0;
  g_modem.activationFailures = 100;
  m_radio->ResyncModemState(TRUE);
  EXPECT_EQ(g_modem.activationCalls, 11);
}

// Outside values are bounded: a file larger than a 16-bit length, a missing
// file, a profile index above 6, an MDN that fills its whole buffer.
TEST_F(ModemStateTest, ResyncTrueBoundsWhatTheModemReports) {
  StartWith("");
  BindCdmaReads();
  m_radio->SetWirelessTech(1);
  const struct {
    const char* name;
    DWORD fileSize;
    WORD present;
    int reads;
  } files[] = {{"70000 bytes", 70000, 1, 0}, {"empty", 0, 1, 0}, {"absent", 300, 0, 0}, {"65535 bytes", 65535, 1, 1}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    g_modem.eFileInfo.dwFileSize = f.fileSize;
    g_modem.eFileInfo.wPresent = f.present;
    g_modem.eFileCalls = 0;
    m_radio->ResyncModemState(TRUE);
    EXPECT_EQ(g_modem.eFileCalls, f.reads);
  }
  const struct {
    WORD value;
    DWORD rc;
    WORD expect;
  } indexes[] = {{3, 0, 3}, {6, 0, 6}, {7, 0, 6}, {2, 5, 6}};
  for (const auto& i : indexes) {
    SCOPED_TRACE(i.value);
    g_modem.pdp = i.value;
    g_modem.rcPdp = i.rc;
    EXPECT_EQ(m_radio->ReadActivePDPIndex(), i.expect);
  }
  g_modem.mdn = std::u16string(200, u'7');
  EXPECT_TRUE(m_radio->ReadMdn());
  RILSUBSCRIBERINFO info = {};
  m_radio->GetSubscriberNumber(&info);
  EXPECT_EQ(std::u16string(info.raAddress.wszAddress), std::u16string(128, u'7'));
}

// With none of the reads bound (this build's bridge), the resync skips each
// step; GSM needs no activation.
TEST_F(ModemStateTest, ResyncTrueWithAnUnboundBridge) {
  StartWith("");
  for (FARPROC CModemApiTable::*slot :
       {&CModemApiTable::mpFnVekGetTechPowersaveMode, &CModemApiTable::mpFnVekGetActiveNam,
        &CModemApiTable::mpFnVekPriGetMDNLength, &CModemApiTable::mpFnVekGetPhoneNumber,
        &CModemApiTable::mpFnVekGetActivationStatus, &CModemApiTable::mpFnVekGetEFileInfo,
        &CModemApiTable::mpFnVekGetEFile, &CModemApiTable::mpFnVekPstGetDsMipActiveProf}) {
    Api().*slot = NULL;
  }
  for (DWORD tech : {1u, 2u}) {
    SCOPED_TRACE(tech);
    m_radio->SetWirelessTech(tech);
    m_radio->ResyncModemState(FALSE);
    g_dwReadyState.store(0u);
    m_radio->ResyncModemState(TRUE);
    EXPECT_EQ(m_radio->IsMinActive(), tech == 2);
    EXPECT_EQ(g_dwReadyState.load(), RIL_READYSTATE_SMS | RIL_READYSTATE_INITIALIZED);
  }
}

// ---------------------------------------------------------------------------
// Subscriber number
// ---------------------------------------------------------------------------

TEST_F(ModemStateTest, MdnReadFillsTheRecordAndSaysWhetherOneWasRead) {
  StartWith("");
  BindCdmaReads();
  const struct {
    const char* name;
    std::u16string mdn;
    DWORD rc;
    BOOL result;
    std::u16string stored;
    DWORD size;
  } cases[] = {
      {"a number", u"6195550100", 0, TRUE, u"6195550100", 1064},
      {"empty", u"", 0, FALSE, u"", 1064},
      {"failed read", u"6195550100", 17, FALSE, u"", 1064},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_modem.mdn = c.mdn;
    g_modem.rcPhone = c.rc;
    EXPECT_EQ(m_radio->ReadMdn(), c.result);
    RILSUBSCRIBERINFO info = {};
    m_radio->GetSubscriberNumber(&info);
    EXPECT_EQ(info.cbSize, c.size);
    EXPECT_EQ(std::u16string(info.raAddress.wszAddress), c.stored);
    if (c.rc == 0) {
      EXPECT_EQ(info.raAddress.cbSize, 528u);
    }
  }
  EXPECT_TRUE(Take().empty()) << "the MDN read notifies nobody";
}

TEST_F(ModemStateTest, GsmPhoneNumberIsBoundedAndNotified) {
  StartWith("");
  Api().mpFnVekGetPhonebookEntry = Fn(&FakePhonebook);
  const struct {
    const char* name;
    const char* number;
    DWORD length;
    BYTE international;
    DWORD rc;
    BOOL result;
    std::u16string stored;
    DWORD type;
  } cases[] = {
      {"national", "6195550100", 10, 0, 0, TRUE, u"6195550100", RIL_ADDRTYPE_NATIONAL},
      {"international", "+16195550100", 12, 1, 0, TRUE, u"+16195550100", RIL_ADDRTYPE_INTERNATIONAL},
      {"a full field", "1234567890123456789012345678901234567890", 40, 0, 0, TRUE,
       u"1234567890123456789012345678901234567890", RIL_ADDRTYPE_NATIONAL},
      {"length past the field", "1234567890123456789012345678901234567890", 41, 0, 0, FALSE, u"", 0},
      {"length 0", "", 0, 0, 0, FALSE, u"", 0},
      {"failed read", "6195550100", 10, 0, 5, FALSE, u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_modem.phonebook = {};
    g_modem.phonebook.dwNumberLength = c.length;
    std::memcpy(g_modem.phonebook.szNumber, c.number, std::min<size_t>(std::strlen(c.number), 40));
    g_modem.phonebook.bInternational = c.international;
    g_modem.phonebook.bValid = c.rc == 0;
    g_modem.rcPhonebook = c.rc;
    EXPECT_EQ(m_radio->ReadGsmPhoneNumber(), c.result);
    EXPECT_EQ(g_modem.phonebookAsked, 3u);
    RILSUBSCRIBERINFO info = {};
    m_radio->GetSubscriberNumber(&info);
    EXPECT_EQ(std::u16string(info.raAddress.wszAddress), c.stored);
    if (c.result) {
      EXPECT_EQ(info.raAddress.dwType, c.type);
    }
    const std::vector<Note> notes = Take();
    if (c.result) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].code, RIL_NOTIFY_SIMSTATUSCHANGED);
      EXPECT_EQ(Value(notes[0]), 0u);
    } else {
      EXPECT_TRUE(notes.empty());
    }
  }
}

// ---------------------------------------------------------------------------
// The card's PIN state
// ---------------------------------------------------------------------------

TEST_F(ModemStateTest, CardLockState) {
  StartWith("");
  CVekOrloDll* orlo = m_radio->GetVekOrloDll();
  orlo->mpFnGetRTREConfig = &FakeRtre;
  orlo->mpFnUIMGetCardStatus = &FakeCardStatus;
  QMI_UIM_GET_CARD_STATUS_RESP app = {};
  app.index1xPrimary = 0x0100;
  app.cardState = 1;
  const struct {
    const char* name;
    ULONG rcRtre;
    BYTE rtre;
    WORD index;
    BYTE cardState;
    BYTE univPin;
    BYTE pin1;
    BYTE upin;
    DWORD expect;
    int cardReads;
  } cases[] = {
      {"no R-UIM", 0, 0, 0x0100, 1, 0, 1, 0, 3, 0},
      {"R-UIM configuration unreadable", 1, 1, 0x0100, 1, 0, 1, 0, 3, 0},
      {"no application, no card", 0, 1, 0xFFFF, 0, 0, 1, 0, 2, 1},
      {"no application, card present", 0, 1, 0xFFFF, 1, 0, 1, 0, 3, 1},
      {"PIN1 enabled, not verified", 0, 1, 0x0100, 1, 0, 1, 0, 1, 1},
      {"PIN1 verified", 0, 1, 0x0100, 1, 0, 2, 0, 0, 1},
      {"PIN1 disabled", 0, 1, 0x0100, 1, 0, 3, 0, 0, 1},
      {"PIN1 blocked", 0, 1, 0x0100, 1, 0, 4, 0, 1, 1},
      {"PIN1 blocked for good", 0, 1, 0x0100, 1, 0, 5, 0, 1, 1},
      {"universal PIN in force, blocked", 0, 1, 0x0100, 1, 1, 2, 4, 1, 1},
      {"universal PIN in force, verified", 0, 1, 0x0100, 1, 1, 1, 2, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_modem.rcRtre = c.rcRtre;
    g_modem.rtreCurrent = c.rtre;
    g_modem.card = app;
    g_modem.card.index1xPrimary = c.index;
    g_modem.card.cardState = c.cardState;
    g_modem.card.univPin = c.univPin;
    g_modem.card.pin1State = c.pin1;
    g_modem.card.upinState = c.upin;
    g_modem.cardCalls = 0;
    g_modem.cardFailures = 0;
    EXPECT_EQ(m_radio->GetCardLockState(), c.expect);
    EXPECT_EQ(g_modem.cardCalls, c.cardReads);
  }
}

// The card status is asked up to 20 times, 50 ms apart.
TEST_F(ModemStateClockTest, CardStatusIsRetried) {
  StartWith("");
  CVekOrloDll* orlo = m_radio->GetVekOrloDll();
  orlo->mpFnGetRTREConfig = &FakeRtre;
  orlo->mpFnUIMGetCardStatus = &FakeCardStatus;
  g_modem.card.index1xPrimary = 0;
  g_modem.card.pin1State = 1;
  const struct {
    const char* name;
    int failures;
    DWORD expect;
    int reads;
  } cases[] = {{"third read answers", 2, 1, 3}, {"never answers", 1000, 3, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_modem.cardCalls = 0;
    g_modem.cardFailures = c.failures;
    DWORD result = 0xFF;
    std::thread reader([&] { result = m_radio->GetCardLockState(); });
    for (int i = 1; i < c.reads; ++i) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(50));
    reader.join();
    EXPECT_EQ(result, c.expect);
    EXPECT_EQ(g_modem.cardCalls, c.reads);
  }
}

// ---------------------------------------------------------------------------
// Emergency numbers
// ---------------------------------------------------------------------------

const char kVoiceRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"FeaturesSupported\"=dword:83\n"
    "[HKEY_LOCAL_MACHINE\\Security\\ECallWithoutSIM]\n"
    "[HKEY_LOCAL_MACHINE\\Security\\ECallWithSIM]\n";

std::u16string Multi(std::initializer_list<std::u16string> strings) {
  std::u16string text;
  for (const std::u16string& s : strings) {
    text += s;
    text.push_back(0);
  }
  text.push_back(0);
  return text;
}

void ExpectSecurityLists(const std::u16string& expect) {
  for (LPCWSTR key : {u"Security\\ECallWithoutSIM", u"Security\\ECallWithSIM", u"Security\\Phone\\NoLog"}) {
    SCOPED_TRACE(std::string(key, key + std::char_traits<char16_t>::length(key)));
    DWORD type = 0;
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, key, u"List", &type), expect);
    EXPECT_EQ(type, (DWORD)REG_MULTI_SZ);
  }
}

TEST_F(ModemStateTest, EmergencyNumbersFromTheRegistryArePublished) {
  StartWith(kVoiceRegistry);
  ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, kEmergencyKey, u"RilEmergencyNum", u"911,112"));
  m_radio->LoadEmergencyNumbers();
  ExpectSecurityLists(Multi({u"911", u"*911", u"#911", u"112", u"*112", u"#112"}));
  EMERGENCY_NUM_INFO entries[4] = {};
  ASSERT_EQ(m_radio->GetEmergencyNumbers(entries, 4), 2u);
  EXPECT_EQ(std::u16string(entries[1].wszNumber), u"112");
  EXPECT_TRUE(g_modem.enumTexts.empty());
}

// "ForceUpdate" hands the list to the modem's enumeration once.
TEST_F(ModemStateTest, ForceUpdateSetsTheModemsEnumeration) {
  StartWith(kVoiceRegistry);
  Api().mpFnVekATSetEnum = Fn(&FakeSetEnum);
  ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, kEmergencyKey, u"RilEmergencyNum", u"911,112,*99"));
  ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, kEmergencyKey, u"ForceUpdate", 1));
  m_radio->LoadEmergencyNumbers();
  EXPECT_EQ(g_modem.enumTexts, (std::vector<std::string>{"0", "1,\"911\"", "1,\"112\"", "1,\"*99\""}));
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kEmergencyKey, u"ForceUpdate"), 0u);
  g_modem.enumTexts.clear();
  m_radio->LoadEmergencyNumbers();
  EXPECT_TRUE(g_modem.enumTexts.empty());
}

// Each number and the count are bounded before they reach the lists: numbers
// that are too long or hold other than dialling characters are refused, the
// list keeps at most RADIO_MAX_EMERGENCY_NUMBERS, and the published text at
// most 1024 characters (whole entries only).
TEST_F(ModemStateTest, EmergencyListIsBounded) {
  StartWith(kVoiceRegistry);
  Api().mpFnVekATSetEnum = Fn(&FakeSetEnum);
  const struct {
    const char* name;
    std::u16string value;
    std::vector<std::u16string> kept;
  } cases[] = {
      {"empty numbers skipped", u",911,,112,", {u"911", u"112"}},
      {"24 digits fit, 25 do not", std::u16string(24, u'1') + u"," + std::u16string(25, u'2'),
       {std::u16string(24, u'1')}},
      {"other characters refused", u"911\",\r112,9 1,+44", {u"+44"}},
      // 264 characters: "000", 251 zeros (too long), and "1234567", which the
      // cut at 260 characters falls inside: dropped, not shortened.
      {"whole numbers of a long value", std::u16string(255, u'0').replace(3, 1, u",") + u",1234567", {u"000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, kEmergencyKey, u"RilEmergencyNum", c.value.c_str()));
    ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, kEmergencyKey, u"ForceUpdate", 1));
    g_modem.enumTexts.clear();
    m_radio->LoadEmergencyNumbers();
    EMERGENCY_NUM_INFO entries[RADIO_MAX_EMERGENCY_NUMBERS] = {};
    const DWORD count = m_radio->GetEmergencyNumbers(entries, RADIO_MAX_EMERGENCY_NUMBERS);
    std::vector<std::u16string> kept;
    for (DWORD i = 0; i < count; ++i) kept.push_back(entries[i].wszNumber);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(g_modem.enumTexts.size(), 1 + c.kept.size());
  }
  // A long value whose cut falls inside a number keeps the numbers before it.
  std::u16string value;
  for (int i = 0; i < 30; ++i) value += u"1234567890,";  // 11 characters each: the cut falls inside the 24th
  ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, kEmergencyKey, u"RilEmergencyNum", value.c_str()));
  m_radio->LoadEmergencyNumbers();
  EMERGENCY_NUM_INFO entries[RADIO_MAX_EMERGENCY_NUMBERS + 1] = {};
  EXPECT_EQ(m_radio->GetEmergencyNumbers(entries, RADIO_MAX_EMERGENCY_NUMBERS + 1), 23u);
  // More numbers than the list holds.
  value.clear();
  for (int i = 0; i < 40; ++i) value += u"12345,";
  ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, kEmergencyKey, u"RilEmergencyNum", value.c_str()));
  m_radio->LoadEmergencyNumbers();
  EXPECT_EQ(m_radio->GetEmergencyNumbers(entries, RADIO_MAX_EMERGENCY_NUMBERS + 1), RADIO_MAX_EMERGENCY_NUMBERS);

  // The count: 40 entries offered, 32 kept; 24-digit numbers fill the text
  // after 13 entries (77 characters each, 1024 with the final terminator).
  std::vector<EMERGENCY_NUM_INFO> many(40);
  for (size_t i = 0; i < many.size(); ++i) {
    std::u16string number(24, static_cast<char16_t>(u'0' + i % 10));
    std::memcpy(many[i].wszNumber, number.c_str(), (number.size() + 1) * sizeof(WCHAR));
  }
  m_radio->ReplaceEmergencyNumbers(many.data(), (DWORD)many.size());
  EXPECT_EQ(m_radio->GetEmergencyNumbers(entries, RADIO_MAX_EMERGENCY_NUMBERS + 1), RADIO_MAX_EMERGENCY_NUMBERS);
  const std::u16string list = ReadString(HKEY_LOCAL_MACHINE, u"Security\\ECallWithSIM", u"List");
  EXPECT_LE(list.size(), RADIO_EMERGENCY_MULTISZ_CHARS);
  EXPECT_EQ(list.size(), 13u * 77 + 1);
  EXPECT_EQ(list.substr(list.size() - 2), std::u16string(2, 0));

  // An entry whose number does not end inside it is refused.
  EMERGENCY_NUM_INFO unterminated = {};
  for (WCHAR& ch : unterminated.wszNumber) ch = u'5';
  EMERGENCY_NUM_INFO fine = {};
  std::memcpy(fine.wszNumber, u"999", 8);
  const EMERGENCY_NUM_INFO mixed[] = {unterminated, fine};
  m_radio->ReplaceEmergencyNumbers(mixed, 2);
  ASSERT_EQ(m_radio->GetEmergencyNumbers(entries, 4), 1u);
  EXPECT_EQ(std::u16string(entries[0].wszNumber), u"999");
  ExpectSecurityLists(Multi({u"999", u"*999", u"#999"}));
}

// The two security lists that are only opened are not created; the no-log
// list is. Without voice nothing is loaded.
TEST_F(ModemStateTest, EmergencyListsOnlyWhereTheyMayBeWritten) {
  StartWith(
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
      "\"FeaturesSupported\"=dword:83\n"
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Emergency]\n"
      "\"RilEmergencyNum\"=\"911\"\n");
  m_radio->LoadEmergencyNumbers();
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Security\\ECallWithoutSIM"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Security\\ECallWithSIM"));
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, u"Security\\Phone\\NoLog", u"List"), Multi({u"911", u"*911", u"#911"}));
}

TEST_F(ModemStateTest, NoVoiceNoEmergencyNumbers) {
  StartWith(
      "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Emergency]\n"
      "\"RilEmergencyNum\"=\"911\"\n");
  if (m_radio->GetRadioCaps()->IsVoiceSupported()) GTEST_SKIP() << "the handset has voice";
  m_radio->LoadEmergencyNumbers();
  EMERGENCY_NUM_INFO entries[2] = {};
  EXPECT_EQ(m_radio->GetEmergencyNumbers(entries, 2), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Security\\Phone\\NoLog"));
}

// ---------------------------------------------------------------------------
// Equipment state, provisioning program
// ---------------------------------------------------------------------------

TEST_F(ModemStateTest, EquipmentStateBroadcastWithChosenMask) {
  StartWith("");
  m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
  g_dwReadyState.store(RIL_READYSTATE_INITIALIZED);
  Take();
  const struct {
    const char* name;
    DWORD params;
    DWORD bits;
    DWORD expectReady;
  } cases[] = {
      {"ready bits added", 7, RIL_READYSTATE_SIM_PB, RIL_READYSTATE_INITIALIZED | RIL_READYSTATE_SIM_PB},
      {"without the ready state", RIL_PARAM_EQUIPMENTSTATE_EQSTATE, RIL_READYSTATE_SMS,
       RIL_READYSTATE_INITIALIZED | RIL_READYSTATE_SIM_PB},
      {"0 clears them", RIL_PARAM_EQUIPMENTSTATE_READYSTATE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_radio->BroadcastEquipmentState(c.params, c.bits);
    const std::vector<Note> notes = Take();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
    ASSERT_EQ(notes[0].blob.size(), 20u);
    EXPECT_EQ(ReadLE32(&notes[0].blob[0]), 20u);
    EXPECT_EQ(ReadLE32(&notes[0].blob[4]), c.params);
    EXPECT_EQ(ReadLE32(&notes[0].blob[8]), 2u);
    EXPECT_EQ(ReadLE32(&notes[0].blob[12]), RIL_EQSTATE_FULL);
    EXPECT_EQ(ReadLE32(&notes[0].blob[16]), c.expectReady);
    EXPECT_EQ(g_dwReadyState.load(), c.expectReady);
  }
}

// A ready-state report (the bring-up's last, or a tear-down's) that runs
// while another thread changes the state never announces a state older than
// a change the clients have heard: what they heard last is what a read
// answers.
TEST_F(ModemStateTest, AReportDuringAChangeNeverAnnouncesTheOldState) {
  StartWith("");
  m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
  Take();
  // The reports carry a mask of their own, to tell them from the changes
  // (which carry every field, 7).
  const DWORD kReport = RIL_PARAM_EQUIPMENTSTATE_EQSTATE | RIL_PARAM_EQUIPMENTSTATE_READYSTATE;
  // The reporter reports once after each change it hears of, while the next
  // change is under way.
  std::mutex lock;
  std::condition_variable changed;
  bool stop = false;
  size_t changes = 0;
  std::thread reporter([&] {
    size_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop || changes != seen; });
        if (stop) return;
        seen = changes;
      }
      m_radio->BroadcastEquipmentState(kReport, RIL_READYSTATE_INITIALIZED);
    }
  });
  // What the client hears, in order: each report against the state the last
  // change announced. The changes go on until 1000 of them were each followed
  // by a report before the next one (the two threads ran side by side),
  // however long a busy machine leaves either of them unscheduled.
  constexpr size_t kAlternations = 1000;
  DWORD announced = RIL_EQSTATE_FULL;
  bool changeHeard = false;
  size_t alternations = 0;
  size_t reports = 0;
  size_t stale = 0;
  auto hear = [&] {
    for (const Note& note : Take()) {
      if (note.code != RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED || note.blob.size() != 20u) continue;
      const DWORD state = ReadLE32(&note.blob[12]);
      if (ReadLE32(&note.blob[4]) == RIL_PARAM_EQUIPMENTSTATE_ALL) {
        announced = state;
        changeHeard = true;
        continue;
      }
      ++reports;
      if (state != announced) ++stale;
      if (changeHeard) ++alternations;
      changeHeard = false;
    }
  };
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);  // a guard against a hang only
  for (int i = 0; alternations < kAlternations && std::chrono::steady_clock::now() < giveUp; ++i) {
    m_radio->SetEquipmentCacheState(i % 2 ? RIL_EQSTATE_FULL : RIL_EQSTATE_DISABLETX);
    {
      std::lock_guard<std::mutex> hold(lock);
      ++changes;
    }
    changed.notify_one();
    hear();
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    stop = true;
  }
  changed.notify_one();
  reporter.join();
  hear();
  EXPECT_GE(alternations, kAlternations) << "changes followed by a report, of " << reports << " reports";
  EXPECT_EQ(stale, 0u) << "reports that announced the state before a change already heard, of " << reports;
  EXPECT_EQ(announced, m_radio->GetEquipmentState());
}

TEST_F(ModemStateTest, LaunchIotaStartsTheProvisioningProgram) {
  StartWith("");
  const struct {
    DWORD status;
    std::u16string commandLine;
  } cases[] = {{0, u"sms"}, {1, u"smsf"}, {7, u"smsf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const size_t before = host::process::Started().size();
    m_radio->LaunchIOTA(c.status);
    const auto started = host::process::Started();
    ASSERT_EQ(started.size(), before + 1);
    EXPECT_EQ(started.back().exeName, u"airsetup.exe");
    EXPECT_EQ(started.back().commandLine, c.commandLine);
  }
  host::process::UnregisterOutsideProgram(u"airsetup");
  m_radio->LaunchIOTA(0);  // logged; nothing else happens
}

}  // namespace
}  // namespace rctest
