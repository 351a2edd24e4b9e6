// New message, cell broadcast, voice mail, phonebook and emergency list
// records, byte for byte, raised by the simulated module on its own thread.
#include "bridge_test_support.h"

using namespace bridgetest;

namespace {

// Builds an entry whose values depend on n, so swapped or shifted entries are noticed. For n = 3
// the attributes are 30 to 34 and the number is "103999" with length 6. For large n the attributes
// wrap to a byte: 49 * 10 + 4 = 494 becomes 238.
emergencyNumberEntry Emergency(unsigned n) {
  emergencyNumberEntry entry = {};
  for (int k = 0; k < 5; ++k) entry.attributes[k] = static_cast<BYTE>(n * 10 + k);
  const std::string digits = std::to_string(100 + n) + std::string(n % 4, '9');
  entry.numLen = static_cast<BYTE>(digits.size());
  std::memcpy(entry.number, digits.data(), digits.size());
  return entry;
}

// The expected record of entries [first, first + count) of a list.
Golden EmergencyGolden(const std::vector<emergencyNumberEntry>& entries, unsigned first, unsigned count) {
  Golden golden(2015, 880);
  golden.U32(8, count);
  for (unsigned j = 0; j < count; ++j) {
    const emergencyNumberEntry& e = entries[first + j];
    // The record keeps one array of ten per attribute rather than one struct per entry. Attribute
    // 2 of entry 3 is at 12 + 20 + 3 = 35. The five arrays end at 61, and the length array follows
    // at 62.
    for (unsigned k = 0; k < 5; ++k) golden.U8(12 + 10 * k + j, e.attributes[k]);
    golden.U8(62 + j, e.numLen);
    // Every number has a slot of 81 bytes, so the second one starts at 153.
    golden.Bytes(72 + 81 * j, e.number, e.numLen);
  }
  return golden;
}

class MessageRecords : public BridgeTest {
 protected:
  void SetUp() override {
    // The base class has to set up the bridge before the subscription below can be made on it.
    BridgeTest::SetUp();
    ASSERT_EQ(VekNotify(VEK_NOTIFY_SmsStatus, 8000), VEK_RCODE_OK);
  }
};

TEST_F(MessageRecords, NewMessageRecordSizeFollowsTheTechnology) {
  struct Case {
    DWORD tech;
    DWORD size;
  };
  for (const Case& c : {Case{VEK_WIRELESSTECH_Cdma, 16}, Case{VEK_WIRELESSTECH_Gsm, 28}, Case{0, 0}}) {
    SCOPED_TRACE(c.tech);
    g_dwWirelessTech.store(c.tech);
    // The source differs in each case, so the value stored by the previous case cannot satisfy the
    // check on g_GsmSmsSource.
    orlo::RaiseNewSMS(2 + c.tech, 11);
    // The module raises the event on its own thread, so the test waits here before it takes what
    // was captured.
    Settle();
    const std::vector<Received> received = Capture::Take();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(SameRecord(received[0].record, Golden(500, c.size)));
    EXPECT_EQ(g_GsmSmsSource.load(), 2 + c.tech);
  }
  // The technology is a global, so it is put back for whatever runs next.
  g_dwWirelessTech.store(VEK_WIRELESSTECH_Cdma);
}

TEST_F(MessageRecords, NewMessageWithoutTheEngineSlotIsDropped) {
  // Differs from the 9 raised below, so the last check proves that a dropped message does not
  // update the source either.
  g_GsmSmsSource.store(4);
  g_VekNotify.DeRegisterCallback();  // the C functions' copy stays set
  orlo::RaiseNewSMS(9, 1);
  Settle();
  EXPECT_TRUE(Capture::Take().empty());
  EXPECT_EQ(g_GsmSmsSource.load(), 4u);
}

TEST_F(MessageRecords, CellBroadcastPageIsCutToItsRoom) {
  std::vector<BYTE> page(200);
  // Every byte equals its index, so a shifted or wrongly cut page is visible.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<BYTE>(i);
  orlo::RaiseNewSMSBroadcast(1, 4370, 0x21, page);
  orlo::RaiseNewSMSBroadcast(1, 4370, 0x11, {1, 2, 3});
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  // Of the 200 bytes sent, 0 to 163 arrive, and the length field gives the 164 kept, not the
  // original size.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(502, 176).U32(8, 0x21).U32(12, 164).Bytes(16, page.data(), 164)));
  const BYTE short_page[] = {1, 2, 3};
  EXPECT_TRUE(SameRecord(received[1].record, Golden(502, 176).U32(8, 0x11).U32(12, 3).Bytes(16, short_page, 3)));
}

TEST_F(MessageRecords, VoiceMailCount) {
  struct Case {
    const char* name;
    std::vector<orlo::WaitingMessage> messages;
    LONG count;
  };
  // An entry counts only if its first value is 0 and its second is 1. In the first case 3 is
  // replaced by 5 and the 9 is skipped. A matching count of 255 or 0 is reported as -1, whereas no
  // match at all gives 0.
  const Case cases[] = {
      {"two matching, last wins", {{0, 1, 3}, {1, 1, 9}, {0, 1, 5}}, 5},
      {"unknown count", {{0, 1, 255}}, -1},
      {"zero count", {{0, 1, 0}}, -1},
      {"none matching", {{0, 0, 4}, {2, 1, 4}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::RaiseMsgWaiting(c.messages);
    Settle();
    const std::vector<Received> received = Capture::Take();
    ASSERT_EQ(received.size(), 1u);
    // The cast turns -1 into 0xFFFFFFFF, the same four bytes the signed count has in the record.
    EXPECT_TRUE(SameRecord(received[0].record, Golden(2020, 16).U8(8, 1).U32(12, static_cast<DWORD>(c.count))));
  }
}

TEST_F(MessageRecords, PhonebookRecordWithThreeEntries) {
  arrPBInfo records = {};
  records.numberOfRecords = 3;
  const char* numbers[] = {"5551001", "5551002", "18005550199"};
  const char* names[] = {"Ann", "Bob", "Directory"};
  for (int i = 0; i < 3; ++i) {
    pbRecordEntry& e = records.records[i];
    e.recordID = static_cast<WORD>(10 + i);
    e.numType = static_cast<BYTE>(1 + i);
    e.numPlan = static_cast<BYTE>(7 + i);
    e.numLen = static_cast<BYTE>(std::strlen(numbers[i]));
    std::memcpy(e.number, numbers[i], e.numLen);
    e.nameLen = static_cast<BYTE>(std::strlen(names[i]));
    std::memcpy(e.name, names[i], e.nameLen);
  }
  orlo::RaisePhonebookRecordRead(1, 3, records);
  // A read that brings no records must not raise a notification, so just one is expected below.
  orlo::RaisePhonebookRecordRead(1, 3, std::nullopt);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  Golden golden(2014, 5328);
  golden.U32(8, 3);
  for (int i = 0; i < 3; ++i) {
    // Here too each field has its own array of ten, 40 bytes apart. Numbers and names have slots
    // of 256 bytes: the third entry has its ID at 20 and its number at 172 + 512 = 684. Ten number
    // slots end at 2732, where the name lengths begin.
    golden.U32(12 + 4 * i, 10 + i).U32(52 + 4 * i, 1 + i).U32(92 + 4 * i, 7 + i);
    golden.U32(132 + 4 * i, std::strlen(numbers[i])).Text(172 + 256 * i, numbers[i]);
    golden.U32(2732 + 4 * i, std::strlen(names[i])).Text(2772 + 256 * i, names[i]);
  }
  EXPECT_TRUE(SameRecord(received[0].record, golden));
  EXPECT_FALSE(received[0].lockHeld);
}

TEST_F(MessageRecords, PhonebookCountAboveTenIsCut) {
  arrPBInfo records = {};
  // Claims more records than the ten the notification has room for.
  records.numberOfRecords = 40;
  for (int i = 0; i < VEK_PB_MAX_RECORDS; ++i) {
    records.records[i].recordID = static_cast<WORD>(i + 1);
    records.records[i].numLen = 255;
    records.records[i].nameLen = 255;
  }
  orlo::RaisePhonebookRecordRead(1, 3, records);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].record._PhonebookEntry.dwCount, 10u);
  EXPECT_EQ(received[0].record._PhonebookEntry.adwRecordId[9], 10u);
  // The length is passed on whole, since 255 characters fit a 256-byte slot.
  EXPECT_EQ(received[0].record._PhonebookEntry.adwNumberLength[9], 255u);
}

TEST_F(MessageRecords, PhonebookReady) {
  orlo::RaiseAllPhonebookInitDone({1}, {3});
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(2013, 8).U8(8, 1)));
}

TEST_F(MessageRecords, EmergencyListInBatchesOfTen) {
  struct Case {
    unsigned entries;
    std::vector<unsigned> batches;
  };
  // An exact multiple of ten must not be followed by an empty batch, and an empty list raises
  // nothing at all.
  const Case cases[] = {{23, {10, 10, 3}}, {10, {10}}, {11, {10, 1}}, {50, {10, 10, 10, 10, 10}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    std::vector<emergencyNumberEntry> entries;
    for (unsigned n = 0; n < c.entries; ++n) entries.push_back(Emergency(n));
    orlo::RaiseEmergencyList(entries);
    Settle();
    const std::vector<Received> received = Capture::Take();
    // Has to be an ASSERT, because the loop below indexes received by batch number.
    ASSERT_EQ(received.size(), c.batches.size());
    unsigned first = 0;
    for (size_t b = 0; b < c.batches.size(); ++b) {
      SCOPED_TRACE(b);
      EXPECT_TRUE(SameRecord(received[b].record, EmergencyGolden(entries, first, c.batches[b])));
      // For 23 entries the batches start at 0, 10 and 20, so the last one holds entries 20 to 22
      // in its slots 0 to 2.
      first += c.batches[b];
    }
  }
}

TEST_F(MessageRecords, EmergencyNumberLongerThanItsSlotIsCut) {
  emergencyNumberEntry entry = {};
  entry.numLen = 200;
  std::memset(entry.number, '1', sizeof(entry.number));
  orlo::RaiseEmergencyList({entry});
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  // Unlike the phonebook lengths, the reported length is cut together with the number, from 200 to
  // the slot's 81.
  EXPECT_EQ(received[0].record._EmergencyList.abNumberLength[0], 81);
  // The first byte of the next slot: a copy running past the first one would leave a '1' here.
  EXPECT_EQ(received[0].record._EmergencyList.aszNumber[1][0], 0);
}

}  // namespace
