// Cell-broadcast pages as RIL_MSGTYPE_BC_GENERAL messages: the serial number,
// page parameter and data-coding tables, and the page notification.
#include <gtest/gtest.h>

#include <vector>

#include <host/clock.h>

#include "cellbroadcast/cellbroadcast.h"
#include "radio.h"
#include "rctest_util.h"
#include "sms/sms.h"
#include "sms_test_util.h"

namespace rctest {
namespace {

// The content cycles through the digits '0' to '9', so a parser that starts copying an octet early
// or late fails a byte-for-byte comparison. A six-octet header with 82 content bytes makes a page
// of 88.
std::vector<BYTE> Page(std::initializer_list<BYTE> header, size_t contentBytes) {
  std::vector<BYTE> page(header);
  for (size_t i = 0; i < contentBytes; ++i) page.push_back(static_cast<BYTE>(0x30 + i % 10));
  return page;
}

TEST(CellBroadcast, SerialNumberIdentifierAndPages) {
  // The two serial octets hold, from the top, two bits of scope, ten of message code and four of
  // update number. 0x4A12 is 01 0010100001 0010: scope bits 01, code 0x0A1, update 2. The scope
  // bits are mapped, not copied: 0, 1, 2 and 3 give 1, 3, 4 and 2. The page parameter has the page
  // number in its high half and the total in its low half, so 0x23 is page 2 of 3. If either half
  // is zero, the result is page 1 of 1.
  const struct {
    const char* name;
    BYTE serialHigh, serialLow, pageParameter;
    DWORD scope, code, update, total, number;
  } cases[] = {
      {"scope 1, code 0x0A1, update 2", 0x4A, 0x12, 0x11, 3, 0x0A1, 2, 1, 1},
      {"scope 0 (cell, immediate)", 0x00, 0x00, 0x11, 1, 0, 0, 1, 1},
      {"scope 2 (location area)", 0x80, 0x0F, 0x11, 4, 0, 15, 1, 1},
      {"scope 3 (cell, normal)", 0xFF, 0xF0, 0x11, 2, 0x3FF, 0, 1, 1},
      {"page parameter 0x00", 0x4A, 0x12, 0x00, 3, 0x0A1, 2, 1, 1},
      {"page parameter 0x20", 0x4A, 0x12, 0x20, 3, 0x0A1, 2, 1, 1},
      {"page parameter 0x03", 0x4A, 0x12, 0x03, 3, 0x0A1, 2, 1, 1},
      {"page 2 of 3", 0x4A, 0x12, 0x23, 3, 0x0A1, 2, 3, 2},
      {"page 15 of 15", 0x4A, 0x12, 0xFF, 3, 0x0A1, 2, 15, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Octets 2 and 3 are the identifier, high octet first, so 0x00 0x32 must come back as 50. Data
    // coding 0x01 has no language prefix, which is why the content starts straight after the six
    // header octets.
    const std::vector<BYTE> page = Page({c.serialHigh, c.serialLow, 0x00, 0x32, 0x01, c.pageParameter}, 82);
    RILMESSAGE msg;
    ASSERT_EQ(ParseCellBroadcastPage(page.data(), (DWORD)page.size(), &msg), S_OK);
    const auto& bc = msg.msgBcGeneral;
    EXPECT_EQ(msg.cbSize, sizeof(RILMESSAGE));
    EXPECT_EQ(msg.dwType, RIL_MSGTYPE_BC_GENERAL);
    // The mask is compared whole, so a field wrongly marked as present fails just as a missing one
    // does.
    EXPECT_EQ(msg.dwParams, 0x097E0802u);
    EXPECT_EQ(bc.dwGeoScope, c.scope);
    EXPECT_EQ(bc.dwMsgCode, c.code);
    EXPECT_EQ(bc.dwUpdateNumber, c.update);
    EXPECT_EQ(bc.dwID, 50u);
    EXPECT_EQ(bc.dwTotalPages, c.total);
    EXPECT_EQ(bc.dwPageNumber, c.number);
    EXPECT_EQ(bc.cchMsgLength, 82u);
    EXPECT_EQ(std::vector<BYTE>(bc.rgbMsg, bc.rgbMsg + 82), std::vector<BYTE>(page.begin() + 6, page.end()));
  }
}

TEST(CellBroadcast, DataCodingSchemes) {
  // The class is stored one higher than in the coding octet, because 0 stands for no class: 0x52
  // carries class 2 and gives 3. In the params column, 0x04 is set only with a nonzero class, 0x02
  // only with a nonzero flag, and 0x20 only for the rows that report a language. Language n of
  // group 0000 becomes bit n + 1, so 0x0E gives 0x8000.
  const struct {
    BYTE dcs;
    DWORD params, type, flags, msgClass, alphabet, language, prefix;
  } cases[] = {
      // Group 0000: languages 0 to 14 have a bit each, 15 is unspecified.
      {0x00, 0x29, 4, 0, 0, 1, 0x2, 0},
      {0x01, 0x29, 4, 0, 0, 1, 0x4, 0},
      {0x0E, 0x29, 4, 0, 0, 1, 0x8000, 0},
      {0x0F, 0x29, 4, 0, 0, 1, 0x1, 0},
      // Group 0001: a language prefix of 3 octets (7-bit) or 2 (UCS2).
      {0x10, 0x29, 4, 0, 0, 1, 0x1, 3},
      {0x11, 0x29, 4, 0, 0, 3, 0x1, 2},
      {0x12, 0x29, 4, 0, 0, 1, 0x1, 0},
      // Group 0010: the first language has a value, the others none.
      {0x20, 0x29, 4, 0, 0, 1, 0x10000, 0},
      {0x21, 0x29, 4, 0, 0, 1, 0x1, 0},
      {0x3F, 0x29, 4, 0, 0, 1, 0x1, 0},
      // General data coding (01xx).
      {0x40, 0x09, 1, 0, 0, 1, 0, 0},
      {0x52, 0x0D, 1, 0, 3, 1, 0, 0},
      {0x76, 0x0F, 1, 1, 3, 2, 0, 0},
      {0x48, 0x09, 1, 0, 0, 3, 0, 0},
      {0x4C, 0x09, 1, 0, 0, 1, 0, 0},
      // Reserved groups 1000 to 1011.
      {0x80, 0x29, 4, 0, 0, 1, 0x1, 0},
      {0xBF, 0x29, 4, 0, 0, 1, 0x1, 0},
      // 1100 to 1110 read as the general coding.
      {0xC0, 0x09, 1, 0, 0, 1, 0, 0},
      {0xE5, 0x0B, 1, 1, 0, 2, 0, 0},
      // Group 1111: the alphabet in bit 2, classes 1 to 3.
      {0xF0, 0x09, 1, 0, 0, 1, 0, 0},
      {0xF5, 0x0D, 1, 0, 2, 2, 0, 0},
      {0xF7, 0x0D, 1, 0, 4, 2, 0, 0},
      {0xF2, 0x0D, 1, 0, 3, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "data coding 0x" << std::hex << (int)c.dcs);
    RILMSGDCS dcs;
    // Garbage in the structure and 99 in the prefix show up any field the decoder leaves
    // unwritten, including those whose right value is zero.
    std::memset(&dcs, 0xAA, sizeof(dcs));
    DWORD prefix = 99;
    DecodeCellBroadcastDcs(c.dcs, &dcs, &prefix);
    EXPECT_EQ(dcs.cbSize, 32u);
    EXPECT_EQ(dcs.dwParams, c.params);
    EXPECT_EQ(dcs.dwType, c.type);
    EXPECT_EQ(dcs.dwFlags, c.flags);
    EXPECT_EQ(dcs.dwMsgClass, c.msgClass);
    EXPECT_EQ(dcs.dwAlphabet, c.alphabet);
    EXPECT_EQ(dcs.dwIndication, 0u);
    EXPECT_EQ(dcs.dwLanguage, c.language);
    EXPECT_EQ(prefix, c.prefix);
  }
}

TEST(CellBroadcast, PageLengths) {
  // The skip is the six header octets plus the language prefix, and the length is what remains,
  // held between 0 and 512. With 100 octets and a 3-octet prefix that is 100 - 9 = 91. An 8-octet
  // page with the same prefix gives 0 instead of wrapping below zero, and 600 octets leave 594,
  // which is cut to 512.
  const struct {
    const char* name;
    BYTE dcs;
    size_t bytes;  // the whole page
    HRESULT hr;
    DWORD skip;    // octets before the content
    DWORD length;
  } cases[] = {
      {"5 octets", 0x01, 5, E_FAIL, 0, 0},
      {"the header alone", 0x01, 6, S_OK, 6, 0},
      {"100 octets", 0x01, 100, S_OK, 6, 94},
      {"a 3-octet language prefix", 0x10, 100, S_OK, 9, 91},
      {"a 2-octet UCS2 prefix", 0x11, 100, S_OK, 8, 92},
      {"a prefix longer than the page", 0x10, 8, S_OK, 9, 0},
      {"a page longer than the message", 0x01, 600, S_OK, 6, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> page = Page({0x4A, 0x12, 0x00, 0x32, c.dcs, 0x11}, 600);
    // The page is built with 606 octets, more than any row asks for, so this only ever shortens
    // it.
    page.resize(c.bytes);
    RILMESSAGE msg;
    EXPECT_EQ(ParseCellBroadcastPage(page.data(), (DWORD)page.size(), &msg), c.hr);
    // The size is expected on failure too. The message starts uninitialized here, so the parser
    // itself has to write the size, and on failure a zero type and zero params as well.
    EXPECT_EQ(msg.cbSize, sizeof(RILMESSAGE));
    if (c.hr != S_OK) {
      EXPECT_EQ(msg.dwType, 0u);
      EXPECT_EQ(msg.dwParams, 0u);
      continue;
    }
    EXPECT_EQ(msg.msgBcGeneral.cchMsgLength, c.length);
    EXPECT_EQ(std::vector<BYTE>(msg.msgBcGeneral.rgbMsg, msg.msgBcGeneral.rgbMsg + c.length),
              std::vector<BYTE>(page.begin() + c.skip, page.begin() + c.skip + c.length));
  }
}

// The page notification on a started device: parsed and broadcast on GSM,
// ignored on CDMA, dropped when its length does not fit its field.
class CellBroadcastNotifyTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    // The parse waits its second on a clock that runs fast.
    host::clock::SetScaled(1000);
  }
  // The clock is set through a free function and not through the fixture, so without this reset
  // the fast clock would carry on into later tests.
  void TearDown() override {
    host::clock::SetReal();
    CoreTest::TearDown();
  }
  // The stated length is separate from the page bytes so that a test can make them disagree. The
  // copy is limited to the room in the record, whatever length is claimed. The radio technology
  // stays as set after the call.
  void Notify(DWORD tech, const std::vector<BYTE>& page, DWORD length) {
    Device()->GetRadio()->SetWirelessTech(tech);
    VekNotifyVariant record = smstest::ModemRecord(VEK_NOTIFY_SmsCB, {0, 0});
    // Declaring the full member size leaves the page length as the only thing that can make the
    // record unfit.
    record._SmsCB.dwSize = sizeof(VEK_NOTIFY_STRUCT_SmsCB);
    record._SmsCB.dwPageLength = length;
    std::memcpy(record._SmsCB.abPage, page.data(), page.size() < VEK_SMSCB_PAGE_ROOM ? page.size()
                                                                                      : VEK_SMSCB_PAGE_ROOM);
    UpdateAndBroadcastOnVEKSMSNotification(Device()->GetRadio(), &record);
  }
  Client m_client;
};

TEST_F(CellBroadcastNotifyTest, PagesReachTheClientsOnGsmOnly) {
  const std::vector<BYTE> page = Page({0x4A, 0x12, 0x00, 0x32, 0x01, 0x23}, 82);
  Notify(RADIOTECH_GSM, page, 88);
  Record record = Next(m_client, INFINITE, 4096);
  EXPECT_EQ(record.code, RIL_NOTIFY_BCMESSAGE);
  ASSERT_EQ(record.blob.size(), sizeof(RILMESSAGE));
  RILMESSAGE msg;
  std::memcpy(&msg, record.blob.data(), sizeof(msg));
  EXPECT_EQ(msg.dwType, RIL_MSGTYPE_BC_GENERAL);
  EXPECT_EQ(msg.msgBcGeneral.dwID, 50u);
  EXPECT_EQ(msg.msgBcGeneral.dwTotalPages, 3u);
  EXPECT_EQ(msg.msgBcGeneral.dwPageNumber, 2u);
  EXPECT_EQ(msg.msgBcGeneral.cchMsgLength, 82u);

  // Class 2 (0xF2): the phone keeps it.
  const std::vector<BYTE> kept = Page({0x4A, 0x12, 0x00, 0x32, 0xF2, 0x11}, 10);
  Notify(RADIOTECH_GSM, kept, 16);
  EXPECT_EQ(Next(m_client, INFINITE, 4096).code, RIL_NOTIFY_BCMESSAGE_IN_SIM);

  // Nothing for a page on CDMA, for a 5-octet page, and for lengths past the
  // page field (164) or past the member the record says it carries.
  Notify(RADIOTECH_CDMA, page, 88);
  // The record still holds 88 good octets, but the stated length is shorter than the six-octet
  // header, so parsing must go by the length.
  Notify(RADIOTECH_GSM, page, 5);
  Notify(RADIOTECH_GSM, Page({0x4A, 0x12, 0x00, 0x32, 0x01, 0x11}, 200), 165);
  // The largest DWORD would wrap around in a bounds check that added anything to it.
  Notify(RADIOTECH_GSM, page, 0xFFFFFFFF);
  // The next record does not go through Notify, so the technology is set here. On CDMA it would be
  // ignored anyway, and the empty queue would say nothing about the length check.
  Device()->GetRadio()->SetWirelessTech(RADIOTECH_GSM);
  VekNotifyVariant shortMember = smstest::ModemRecord(VEK_NOTIFY_SmsCB, {0, 88});
  UpdateAndBroadcastOnVEKSMSNotification(Device()->GetRadio(), &shortMember);
  EXPECT_TRUE(Empty(m_client));

  // The longest page the field holds goes through.
  Notify(RADIOTECH_GSM, Page({0x4A, 0x12, 0x00, 0x32, 0x01, 0x11}, 158), 164);
  Record longest = Next(m_client, INFINITE, 4096);
  ASSERT_EQ(longest.blob.size(), sizeof(RILMESSAGE));
  std::memcpy(&msg, longest.blob.data(), sizeof(msg));
  EXPECT_EQ(msg.msgBcGeneral.cchMsgLength, 158u);
}

}  // namespace
}  // namespace rctest
