// The records of the tool surface, byte by byte: what the module answers in
// them and how a caller's request records lie, at the offsets the service
// programs read and write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/orloapi.h"
#include "host/orloapi_tools.h"
#include "host/registry.h"
#include "orlotools.h"
#include "windows.h"

namespace orlo = host::orloapi;

namespace {

template <typename Record>
std::vector<BYTE> BytesOf(const Record& record) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&record);
  return std::vector<BYTE>(p, p + sizeof(Record));
}

class ToolRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    ASSERT_TRUE(OrloImportByOrdinal(&m_api));
    ASSERT_EQ(m_api.QCWWANConnect(), 0u);
  }
  void TearDown() override {
    OrloFreeImports(&m_api);
    orlo::Reset();
    host::registry::Reset();
  }
  OrloToolImports m_api{};
};

TEST_F(ToolRecords, CdmaEngineeringBlock) {
  OrloCdmaEngineeringBlock block;
  std::memset(&block, 0xEE, sizeof(block));
  ASSERT_EQ(m_api.VekGetCdmaEngineeringInfo(&block, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  const std::vector<BYTE> golden = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..9 unused
      0x01, 0x01,                    // 10 group 4 present, 11 switch on
      0, 0, 0, 0,                    // 12..15
      0x01, 0x00, 0x18, 0x10,        // 16 group 1 present, 18 SID 4120
      0xFF, 0xFF,                    // 20 NID 65535
      0x01, 0x00, 0xD2, 0x04,        // 22 group 2 present, 24 base id 1234
      0x00, 0x00,                    // 26..27
      0x91, 0x33, 0x07, 0x00,        // 28 latitude 471953 quarter seconds
      0xB0, 0x41, 0xE6, 0xFF,        // 32 longitude -1687120
      0x01, 0x00, 0x06, 0x00,        // 36 group 3 present, 38 protocol revision 6
      0, 0, 0, 0, 0, 0, 0, 0,        // 40..47
  };
  EXPECT_EQ(BytesOf(block), golden);
}

TEST_F(ToolRecords, CardStatusAtTheOffsetsThePinPageReads) {
  OrloUimCardStatus card;
  std::memset(&card, 0xEE, sizeof(card));
  INT extended = 0;
  ASSERT_EQ(m_api.VekUimGetCardStatus(&extended, &card), 0u);
  const std::vector<BYTE> bytes = BytesOf(card);
  ASSERT_EQ(bytes.size(), 2173u);
  // Indexes: GW none, 1X slot 0 application 0, the secondaries none; one slot.
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 9),
            (std::vector<BYTE>{0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  // Slot 0 from byte 9: present, universal PIN enabled not verified with 3 and
  // 10 tries, no error, one application.
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 9, bytes.begin() + 15),
            (std::vector<BYTE>{0x01, 0x01, 0x03, 0x0A, 0x00, 0x01}));
  // Its application from slot byte 6: an R-UIM application, ready, no identifier.
  const size_t app = 9 + 6;
  EXPECT_EQ(bytes[app + 0], 0x03);
  EXPECT_EQ(bytes[app + 1], 0x07);
  EXPECT_EQ(bytes[app + 6], 0x00);
  // From application byte 262: no universal PIN, PIN1 disabled with 3 and 10
  // tries, PIN2 disabled with 3 and 10.
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + app + 262, bytes.begin() + app + 269),
            (std::vector<BYTE>{0x00, 0x03, 0x03, 0x0A, 0x03, 0x03, 0x0A}));
  // Every byte of the other applications and of the second slot is 0.
  for (size_t i = app + 269; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
  }
}

TEST_F(ToolRecords, RequestRecordsCarryTheSecondCodeAfterA255ByteField) {
  OrloUimUnblockPin unblock{};
  unblock.bPinId = ORLO_PIN_ID_PIN1;
  unblock.bPukLength = 8;
  std::memcpy(unblock.abPuk, "12345678", 8);
  unblock.bNewPinLength = 4;
  std::memcpy(unblock.abNewPin, "4321", 4);
  std::vector<BYTE> golden(513, 0);
  golden[0] = 0x01;  // PIN id
  golden[1] = 0x08;  // PUK length
  std::memcpy(&golden[2], "12345678", 8);
  golden[257] = 0x04;  // new-PIN length
  std::memcpy(&golden[258], "4321", 4);
  EXPECT_EQ(BytesOf(unblock), golden);

  OrloUimSetPinProtection protection{};
  protection.bPinId = ORLO_PIN_ID_PIN1;
  protection.bProtection = 1;
  protection.bPinLength = 4;
  std::memcpy(protection.abPin, "1234", 4);
  const std::vector<BYTE> head = BytesOf(protection);
  EXPECT_EQ(std::vector<BYTE>(head.begin(), head.begin() + 7), (std::vector<BYTE>{1, 1, 4, '1', '2', '3', '4'}));

  // And the module reads them so: the unblock takes the PUK and the new PIN.
  OrloUimSession session = {ORLO_SESSION_PRIMARY_1X, 0};
  OrloUimRetries retries{};
  ASSERT_EQ(m_api.VekUimUnblockPin(&session, &unblock, &retries), 0u);
  EXPECT_EQ(orlo::Pins().pin1.code, "4321");
  EXPECT_EQ(BytesOf(retries), (std::vector<BYTE>{3, 10}));
}

TEST_F(ToolRecords, MeasurementRecords) {
  orlo::SetSignal(-75);
  ASSERT_NE(orlo::IncomingCall("8585550199"), 0);  // traffic: the transmitter reports
  OrloRxPower rx0, rx1;
  OrloTxPower tx;
  std::memset(&rx0, 0xEE, sizeof(rx0));
  std::memset(&rx1, 0xEE, sizeof(rx1));
  std::memset(&tx, 0xEE, sizeof(tx));
  ASSERT_EQ(m_api.VekGetRxTxPower(ORLO_RADIO_CDMA1X, &rx0, &rx1, &tx), 0u);
  std::vector<BYTE> rxGolden(20, 0);
  rxGolden[0] = 0x01;  // present, -75.00 dBm at 4
  rxGolden[4] = 0xB4;
  rxGolden[5] = 0xE2;
  rxGolden[6] = 0xFF;
  rxGolden[7] = 0xFF;
  EXPECT_EQ(BytesOf(rx0), rxGolden);
  EXPECT_EQ(BytesOf(rx1), std::vector<BYTE>(20, 0)) << "no second chain";
  EXPECT_EQ(BytesOf(tx), (std::vector<BYTE>{0x01, 0, 0, 0, 0x24, 0xFA, 0xFF, 0xFF})) << "-15.00 dBm";

  BYTE drc = 0, cover = 0, uati[ORLO_UATI_BYTES] = {}, count = 100;
  OrloHrpdStat stats[100] = {};
  ASSERT_EQ(m_api.VekGetHrpdStats(&drc, &cover, uati, &count, stats), 0u);
  ASSERT_EQ(count, 2);
  // A pilot entry: type 1, PN 168, strength -12.
  EXPECT_EQ(BytesOf(stats[0]), (std::vector<BYTE>{0x01, 0, 0, 0, 0xA8, 0x00, 0xF4, 0xFF}));

  orlo::SetVoiceServiceOptions({0x09, 1, 0x0003, 0x0044, 0x8000});
  VoiceSoPreference options{};
  BYTE item = ORLO_ITEM_REQUESTED;
  ASSERT_EQ(m_api.VekGetVoiceSettings(nullptr, nullptr, nullptr, nullptr, &item, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, &options, nullptr, nullptr, nullptr),
            0u);
  EXPECT_EQ(BytesOf(options), (std::vector<BYTE>{0x09, 0x01, 0x03, 0x00, 0x44, 0x00, 0x00, 0x80}));

  OrloRfInfo rf[10] = {};
  count = 10;
  ASSERT_EQ(m_api.GetRFInfo(&count, reinterpret_cast<BYTE*>(rf)), 0u);
  ASSERT_EQ(count, 2);
  // CDMA 1x, band class 1, channel 284.
  EXPECT_EQ(BytesOf(rf[0]), (std::vector<BYTE>{1, 0, 0, 0, 1, 0, 0, 0, 0x1C, 0x01, 0, 0}));
}

}  // namespace
