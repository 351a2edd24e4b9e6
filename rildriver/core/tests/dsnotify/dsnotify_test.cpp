// The device-specific notification codes with their payloads, and the GPS
// IOCTLs 0x8001 to 0x8003 with their size rules and their settings on the
// simulated module.
#include <cstring>
#include <string>
#include <vector>

#include <commonkit.h>
#include <host/orloapi.h>
#include <veknotifyvariant.h>

#include "dsnotify/dsnotify.h"
#include "equipment/radio_fixture.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;

// The codes the driver raises and their payloads, as the notification table
// of the device-specific family gives them, written out by hand.
enum Kind { kFixed, kRecords, kEither };
struct PartRow {
  DWORD code;
  Kind kind;
  DWORD size;
  DWORD other;
};
const PartRow kPartRows[] = {
    {0x80000002, kFixed, 4, 0},    {0x80000004, kFixed, 220, 0},  {0x80000008, kFixed, 4, 0},
    {0x80000009, kFixed, 4, 0},    {0x8000000B, kFixed, 8, 0},    {0x80000018, kFixed, 8, 0},
    {0x80000019, kRecords, 1072, 0}, {0x80000020, kFixed, 28, 0}, {0x80000021, kFixed, 20, 0},
    {0x80000022, kFixed, 48, 0},   {0x80000023, kFixed, 8, 0},    {0x80000024, kFixed, 8, 0},
    {0x80000025, kFixed, 8, 0},    {0x80000026, kFixed, 8, 0},    {0x80000027, kFixed, 8, 0},
    {0x80000028, kFixed, 8, 0},    {0x80000029, kFixed, 8, 0},    {0x80000030, kFixed, 8, 0},
    {0x80000031, kFixed, 12, 0},   {0x80000032, kFixed, 132, 0},  {0x80000047, kFixed, 20, 0},
    {0x80000048, kFixed, 4, 0},    {0x80000049, kEither, 16, 44}, {0x80000051, kFixed, 0, 0},
    {0x80000052, kFixed, 8, 0},    {0x80008000, kFixed, 4, 0},
};

TEST(DevSpecificCodes, EveryCodeWithItsPayload) {
  size_t rows = 0;
  const DSNOTIFYROW* table = GetDevSpecificNotificationTable(&rows);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(rows, sizeof(kPartRows) / sizeof(kPartRows[0]));
  for (const PartRow& part : kPartRows) {
    SCOPED_TRACE(testing::Message() << std::hex << part.code);
    const DSNOTIFYROW* row = FindDevSpecificNotification(part.code);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(std::u16string(row->pszName).find(u"RIL_NOTIFY_"), std::u16string::npos);
    const std::vector<BYTE> payload(2 * 1072 + 1, 0x5A);
    // The sizes a payload may have, and one it may not.
    std::vector<DWORD> good, bad;
    switch (part.kind) {
      case kFixed:
        good = {part.size};
        bad = {part.size + 1};
        if (part.size) bad.push_back(part.size - 1);
        break;
      case kRecords:
        good = {0, part.size, 2 * part.size};
        bad = {part.size - 1, part.size + 1, 2 * part.size + 1};
        break;
      case kEither:
        good = {part.size, part.other};
        bad = {part.size + 4, part.other - 4, 0};
        break;
    }
    for (DWORD size : good) EXPECT_TRUE(CheckDevSpecificNotification(part.code, payload.data(), size)) << size;
    for (DWORD size : bad) EXPECT_FALSE(CheckDevSpecificNotification(part.code, payload.data(), size)) << size;
  }
  // Codes the clients know but the driver never raises, and codes outside the family.
  std::vector<DWORD> never = {0x80000001, 0x80000003, 0x80000050, 0x80008001};
  for (DWORD code = 0x80000033; code <= 0x80000046; ++code) never.push_back(code);
  for (DWORD code : never) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    EXPECT_EQ(FindDevSpecificNotification(code), nullptr);
    EXPECT_FALSE(CheckDevSpecificNotification(code, nullptr, 0));
    EXPECT_EQ(std::u16string(DevSpecificNotificationName(code)), u"unknown device-specific notification");
  }
  EXPECT_TRUE(CheckDevSpecificNotification(0x00040001, "\1\0\0\0", 4)) << "a platform code passes";
  EXPECT_FALSE(CheckDevSpecificNotification(0x80000018, nullptr, 8)) << "a size without data";
}

class DsNotifyTest : public RadioTest {
 protected:
  void SetUp() override {
    RadioTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartDevice(RADIOTECH_CDMA));
    ASSERT_NO_FATAL_FAILURE(BringUp());
  }
  // A private IOCTL with the input: its result and output count.
  BOOL Private(DWORD code, const std::vector<BYTE>& in, DWORD* count = nullptr) {
    DWORD written = 0xFFFF;
    const BOOL ok =
        RIL_IOControl(m_client.open, code, in.empty() ? nullptr : (PBYTE)in.data(), (DWORD)in.size(), nullptr, 0, &written);
    if (count) *count = written;
    return ok;
  }
};

TEST_F(DsNotifyTest, BroadcastsFollowTheTable) {
  const std::vector<BYTE> bytes(64, 0x11);
  const std::u16string mismatch = u"does not match its record";
  const struct {
    const char* name;
    DWORD code;
    DWORD size;
    bool heard;
    bool fault;  // logged as a payload that does not match its record
  } cases[] = {
      {"carrier change of 8 bytes", RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, 8, true, false},
      {"carrier change of 12 bytes: heard, logged", RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, 12, true, true},
      {"a GSM send status", RIL_NOTIFY_SMS_SEND_STATUS, 44, true, false},
      {"a send status of 20 bytes: heard, logged", RIL_NOTIFY_SMS_SEND_STATUS, 20, true, true},
      {"the priority-call notice without data", RIL_NOTIFY_DEVSPC_WPS_CALL, 0, true, false},
      {"a code never raised", 0x80000040, 4, false, false},
      {"the roaming status clients know", RIL_NOTIFY_DEVSPC_ROAM_STATUS, 4, false, false},
      {"a platform code", RIL_NOTIFY_REGSTATUSCHANGED, 4, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KWLOG_C(u"broadcast case");  // the log is open before it is counted
    const size_t faults = CountLogLines(mismatch);
    EXPECT_EQ(Device()->BroadcastBlobNotification(c.code, bytes.data(), c.size) != FALSE, c.heard);
    const std::vector<Record> heard = Heard(c.code);
    ASSERT_EQ(heard.size(), c.heard ? 1u : 0u);
    if (c.heard) {
      EXPECT_EQ(heard[0].blob.size(), c.size);
    }
    EXPECT_EQ(CountLogLines(mismatch), faults + (c.fault ? 1 : 0));
  }
}

// A modem record built field by field at offsets from its start.
struct Rec {
  explicit Rec(DWORD id) {
    std::memset(&v, 0, sizeof(v));
    v.aNotify = id;
  }
  Rec& U32(size_t off, DWORD value) {
    WriteLE32(reinterpret_cast<BYTE*>(&v) + off, value);
    return *this;
  }
  VekNotifyVariant v;
};

// Modem events and the notification each raises, with its size by hand.
TEST_F(DsNotifyTest, ModemEventsRaiseTheirCodes) {
  const struct {
    DWORD event;
    DWORD size;  // the member's own size word
    DWORD code;
    DWORD payload;
  } cases[] = {
      {1050, 28, 0x80000020, 28}, {1058, 20, 0x80000021, 20}, {1053, 48, 0x80000022, 48},
      {1052, 8, 0x80000023, 8},   {1051, 8, 0x80000024, 8},   {1049, 8, 0x80000025, 8},
      {1021, 8, 0x80000026, 8},   {1054, 8, 0x80000027, 8},   {1055, 8, 0x80000028, 8},
      {1056, 8, 0x80000029, 8},   {1057, 8, 0x80000030, 8},   {1062, 12, 0x80000031, 12},
      {1063, 132, 0x80000032, 132}, {1006, 16, 0x80000047, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    ModemNotifyCallback(&Rec(c.event).U32(4, c.size).v);
    // Bounded in real time as a guard: the response thread dispatches it.
    std::vector<Record> heard;
    for (int i = 0; i < 100 && heard.empty(); ++i) {
      heard = Heard(c.code);
      if (heard.empty()) WaitForSingleObject(m_client.queueEvent, 100);
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].blob.size(), c.payload);
  }
  // A power-save enter for 1x, then one for EV-DO: 1, then 3.
  ModemNotifyCallback(&Rec(1033).U32(4, 8).v);
  ModemNotifyCallback(&Rec(1046).U32(4, 8).v);
  std::vector<Record> saves;
  for (int i = 0; i < 100 && saves.size() < 2; ++i) {
    for (const Record& r : Heard(RIL_NOTIFY_DEVSPC_POWER_SAVE_MODE)) saves.push_back(r);
    if (saves.size() < 2) WaitForSingleObject(m_client.queueEvent, 100);
  }
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0].blob, Words({1}));
  EXPECT_EQ(saves[1].blob, Words({3}));
}

// ---- GPS ----

TEST_F(DsNotifyTest, GpsIoctlsTakeExactlyTheirSize) {
  const struct {
    DWORD code;
    DWORD size;
    std::vector<BYTE> good;  // an input of the right size
  } cases[] = {{0x8001, 4, {1, 0, 0, 0}},
               {0x8002, 16, {1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 50, 0, 0, 0}},
               {0x8003, 8, {1, 2, 1, 0, 0x1F, 0, 0, 0}}};
  for (const auto& c : cases) {
    for (DWORD size : {0u, 1u, c.size - 1, c.size + 1, c.size + 4}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " with " << size << " bytes");
      orlo::ClearCalls();
      DWORD count = 0;
      EXPECT_FALSE(Private(c.code, std::vector<BYTE>(size, 1), &count));
      EXPECT_EQ(count, 0u);
      for (const char* fn : {"SetXTRAEmbeddedClient", "SetPDSDefaults", "SetNMEAConfig"}) {
        EXPECT_TRUE(orlo::CallsTo(fn).empty()) << fn << ": nothing reaches the module";
      }
    }
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " with its own size");
    DWORD count = 0xFFFF;
    ASSERT_EQ(c.good.size(), c.size);
    EXPECT_TRUE(Private(c.code, c.good, &count));
    EXPECT_EQ(count, 0u) << "the GPS IOCTLs write nothing";
  }
}

TEST_F(DsNotifyTest, GpsSettingsReachTheModule) {
  // 0x8001 {1, 0, 0, 0}: the XTRA client with both flags 1.
  EXPECT_TRUE(Private(0x8001, {1, 0, 0, 0}));
  EXPECT_EQ(orlo::Gps().xtraEnable, 1);
  EXPECT_EQ(orlo::Gps().xtraSecond, 1);
  EXPECT_TRUE(Private(0x8001, {0, 7, 7, 7}));
  EXPECT_EQ(orlo::Gps().xtraEnable, 0);
  EXPECT_EQ(orlo::Gps().xtraSecond, 0);

  // 0x8002: operation 2, time-out flag 1 (three unused bytes), interval 30, accuracy 250.
  EXPECT_TRUE(Private(0x8002, {2, 0, 0, 0, 1, 0xEE, 0xEE, 0xEE, 30, 0, 0, 0, 0xFA, 0, 0, 0}));
  orlo::GpsSettings gps = orlo::Gps();
  EXPECT_EQ(gps.operation, 2u);
  EXPECT_EQ(gps.timeoutFlag, 1);
  EXPECT_EQ(gps.interval, 30u);
  EXPECT_EQ(gps.accuracy, 250u);

  // 0x8003: configuration 1, port 3, reporting 1, the mask 0x1F as a value.
  EXPECT_TRUE(Private(0x8003, {0x01, 0x03, 0x01, 0x00, 0x1F, 0x00, 0x00, 0x00}));
  gps = orlo::Gps();
  EXPECT_EQ(gps.nmeaConfig, 1);
  EXPECT_EQ(gps.nmeaPort, 3);
  EXPECT_EQ(gps.nmeaReporting, 1);
  EXPECT_EQ(gps.nmeaSentenceMask, 0x1F);
  // A mask wider than 16 bits is refused; the module keeps its settings.
  orlo::ClearCalls();
  EXPECT_FALSE(Private(0x8003, {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
  EXPECT_TRUE(orlo::CallsTo("SetNMEAConfig").empty());
  EXPECT_EQ(orlo::Gps().nmeaSentenceMask, 0x1F);

  // A module that refuses: the IOCTL fails.
  ASSERT_TRUE(orlo::ForceNext("SetPDSDefaults", orlo::kStatusGeneralFailure));
  EXPECT_FALSE(Private(0x8002, std::vector<BYTE>(16, 0)));
  ASSERT_TRUE(orlo::ForceNext("SetXTRAEmbeddedClient", orlo::kStatusGeneralFailure));
  EXPECT_FALSE(Private(0x8001, {1, 0, 0, 0}));
  ASSERT_TRUE(orlo::ForceNext("SetNMEAConfig", orlo::kStatusGeneralFailure));
  EXPECT_FALSE(Private(0x8003, {1, 1, 1, 0, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace rctest
