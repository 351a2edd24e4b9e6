// The phonebook requests over the simulated module: options, a read answered
// by the modem's record event (and one whose event comes too late), writes and
// deletes with their notifications, and the bounds of an event's texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/testing.h>
#include <veknotifyvariant.h>

#include "equipment/radio_fixture.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;

const DWORD kReadTimeoutMs = 6000;
const DWORD kSimPhonebook = 5;  // storage location; the modem's type 1

// One record of a modem phonebook event.
struct EventRecord {
  DWORD id;
  DWORD type;
  DWORD plan;
  std::string number;
  std::u16string name;
  DWORD numberLength = 0xFFFFFFFF;  // the length field; default: the number's
  DWORD nameLength = 0xFFFFFFFF;    // bytes; default: the name's
};

// Modem event 2014, written at the record's offsets: count at 8, record ids at
// 12, number types at 52, numbering plans at 92, number lengths at 132,
// numbers (256 bytes each) at 172, name lengths at 2732, names at 2772.
std::unique_ptr<VekNotifyVariant> PhonebookEvent(const std::vector<EventRecord>& records, DWORD count = 0xFFFFFFFF) {
  auto event = std::make_unique<VekNotifyVariant>();
  BYTE* bytes = reinterpret_cast<BYTE*>(event.get());
  std::memset(bytes, 0, sizeof(*event));
  event->aNotify = 2014;
  WriteLE32(bytes + 8, count == 0xFFFFFFFF ? (DWORD)records.size() : count);
  for (size_t i = 0; i < records.size() && i < 10; ++i) {
    const EventRecord& r = records[i];
    WriteLE32(bytes + 12 + 4 * i, r.id);
    WriteLE32(bytes + 52 + 4 * i, r.type);
    WriteLE32(bytes + 92 + 4 * i, r.plan);
    WriteLE32(bytes + 132 + 4 * i, r.numberLength == 0xFFFFFFFF ? (DWORD)r.number.size() : r.numberLength);
    std::memcpy(bytes + 172 + 256 * i, r.number.data(), std::min<size_t>(r.number.size(), 256));
    WriteLE32(bytes + 2732 + 4 * i, r.nameLength == 0xFFFFFFFF ? (DWORD)(2 * r.name.size()) : r.nameLength);
    for (size_t c = 0; c < r.name.size() && 2 * c + 1 < 256; ++c) WriteLE16(bytes + 2772 + 256 * i + 2 * c, r.name[c]);
  }
  return event;
}

// An entry of a read answer (1052 bytes): size, mask, index, then the address
// {size 528, mask, type, plan, text[256]} at 12 and the text[256] at 540.
struct Entry {
  DWORD size, mask, index, addressSize, addressMask, type, plan;
  std::u16string number, name;
};
Entry EntryAt(const std::vector<BYTE>& blob, size_t i) {
  const size_t at = 1052 * i;
  return {Word(blob, at), Word(blob, at + 4), Word(blob, at + 8), Word(blob, at + 12), Word(blob, at + 16),
          Word(blob, at + 20), Word(blob, at + 24), WideAt(blob, at + 28, 256), WideAt(blob, at + 540, 256)};
}

class PhonebookTest : public RadioTest {
 protected:
  void StartPhonebook() {
    orlo::Reset();
    StartDevice(2);
    BringUp();
    g_dwDriverFeatures |= RIL_FEATURE_SIMCMD;
    // The storage location: the SIM's phonebook.
    const Record chosen = AnswerOf((DWORD)Request(87, Words({20, 1, kSimPhonebook, 0, 0})));
    ASSERT_EQ(chosen.code, RIL_RESULT_OK);
    const std::vector<Record> heard = Heard(RIL_NOTIFY_PHONEBOOKSTORAGECHANGED);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].blob, Words({kSimPhonebook}));
    orlo::HoldPhonebookRecords(true);  // the test delivers the event itself
    orlo::ClearCalls();
  }
  // A read of start..end; returns its command id once the command thread
  // waits for the records.
  DWORD StartRead(DWORD start, DWORD end) {
    const HRESULT id = Request(88, Words({start, end}));
    EXPECT_GT(id, 0);
    EXPECT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kReadTimeoutMs, 60000))
        << "the read does not wait for its records";
    return (DWORD)id;
  }
  void PutSimRecords(size_t count) {
    orlo::Phonebook book;
    book.type = 1;
    for (WORD id = 1; id <= count; ++id) book.records.push_back(orlo::PhonebookRecord{id, 0x81, 1, "5550100", {}});
    orlo::PutPhonebook(book);
  }
};

TEST_F(PhonebookTest, AReadIsAnsweredWithTheRecordsOfTheEvent) {
  host::testing::ManualClock clock;
  StartPhonebook();
  PutSimRecords(3);
  const DWORD id = StartRead(1, 10);
  const std::vector<orlo::Call> asked = orlo::CallsTo("ReadPhonebookRecords");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Input<BYTE>(0), 6) << "session type";
  EXPECT_EQ(asked[0].Input<WORD>(1), 1) << "the SIM's phonebook";
  EXPECT_EQ(asked[0].Input<WORD>(2), 1);
  EXPECT_EQ(asked[0].Input<WORD>(3), 10);

  ModemNotifyCallback(PhonebookEvent({{1, 0x81, 1, "5550101", u"Ann"},
                                      {2, 0x91, 1, "+15550102", u""},
                                      {7, 0x81, 0, "", u"No number"}})
                          .get());
  const Record answer = AnswerOf(id);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 3156u);
  const struct {
    DWORD mask, index, type, plan;
    std::u16string number, name;
  } expected[] = {
      {0x7, 1, 0x81, 1, u"5550101", u"Ann"},
      {0x3, 2, 0x91, 1, u"+15550102", u""},
      {0x5, 7, 0x81, 0, u"", u"No number"},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Entry e = EntryAt(answer.blob, i);
    EXPECT_EQ(e.size, 1052u);
    EXPECT_EQ(e.mask, expected[i].mask);
    EXPECT_EQ(e.index, expected[i].index);
    EXPECT_EQ(e.addressSize, 528u);
    EXPECT_EQ(e.addressMask, 7u);
    EXPECT_EQ(e.type, expected[i].type);
    EXPECT_EQ(e.plan, expected[i].plan);
    EXPECT_EQ(e.number, expected[i].number);
    EXPECT_EQ(e.name, expected[i].name);
  }
}

// The event comes after the read gave up: the read answers a time-out, the
// late event is dropped (nothing writes to the freed buffer), and the next
// read is answered by its own event only.
TEST_F(PhonebookTest, AnEventAfterTheTimeOutIsDropped) {
  host::testing::ManualClock clock;
  StartPhonebook();
  PutSimRecords(2);
  const DWORD late = StartRead(1, 2);
  host::clock::Advance(kReadTimeoutMs);
  const Record timedOut = AnswerOf(late);
  EXPECT_EQ(timedOut.code, RIL_RESULT_ERROR);
  EXPECT_EQ(ErrorOf(timedOut), RIL_E_TIMEDOUT);
  // Straight into the handler, as the response thread would run it.
  m_radio->DispatchNotification(PhonebookEvent({{1, 0x81, 1, "5550101", u"Late"}, {2, 0x81, 1, "5550102", u"Late"}}).get());

  const DWORD next = StartRead(2, 2);
  ModemNotifyCallback(PhonebookEvent({{2, 0x81, 1, "5550102", u"Bob"}}).get());
  const Record answer = AnswerOf(next);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 1052u);
  EXPECT_EQ(EntryAt(answer.blob, 0).name, u"Bob");
}

// Counts, lengths and texts of an event are bounded by their fields.
TEST_F(PhonebookTest, AnEventsTextsAreBoundedByTheirFields) {
  host::testing::ManualClock clock;
  StartPhonebook();
  PutSimRecords(10);
  const DWORD id = StartRead(1, 10);
  std::vector<EventRecord> records;
  for (DWORD i = 1; i <= 10; ++i) records.push_back({i, 0x81, 1, "5550100", u"N"});
  // Record 1: a number that fills its 256 bytes with a length of 1000; a
  // name of 5000 bytes announced over 256 bytes of text.
  records[0].number = std::string(256, '7');
  records[0].numberLength = 1000;
  records[0].name = std::u16string(128, u'x');
  records[0].nameLength = 5000;
  ModemNotifyCallback(PhonebookEvent(records, 50).get());
  const Record answer = AnswerOf(id);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 10u * 1052u) << "at most ten records";
  const Entry first = EntryAt(answer.blob, 0);
  EXPECT_EQ(first.number, std::u16string(255, u'7')) << "the address holds 255 characters and its terminator";
  EXPECT_EQ(first.name, std::u16string(128, u'x')) << "the name's 256 bytes";
  EXPECT_EQ(EntryAt(answer.blob, 9).index, 10u);
}

TEST_F(PhonebookTest, ReadRequestsRefusedBeforeTheModem) {
  StartPhonebook();
  // End before start.
  Record answer = AnswerOf((DWORD)Request(88, Words({5, 3})));
  EXPECT_EQ(ErrorOf(answer), RIL_E_INVALIDINDEX);
  // A storage location the modem has no type for.
  EXPECT_EQ(AnswerOf((DWORD)Request(87, Words({20, 1, 1, 0, 0}))).code, RIL_RESULT_OK);
  answer = AnswerOf((DWORD)Request(88, Words({1, 3})));
  EXPECT_EQ(ErrorOf(answer), E_FAIL);
  EXPECT_TRUE(orlo::CallsTo("ReadPhonebookRecords").empty());
  // No announced record: OK without data, no wait.
  EXPECT_EQ(AnswerOf((DWORD)Request(87, Words({20, 1, kSimPhonebook, 0, 0}))).code, RIL_RESULT_OK);
  answer = AnswerOf((DWORD)Request(88, Words({1, 3})));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_TRUE(answer.blob.empty());
  // A location is required by the options request.
  EXPECT_EQ(Request(87, Words({20, 0, kSimPhonebook, 0, 0})), E_INVALIDARG);
  EXPECT_EQ(Request(87, Words({20, 1, 0, 0, 0})), E_INVALIDARG);
}

TEST_F(PhonebookTest, OptionsWriteAndDelete) {
  StartPhonebook();
  PutSimRecords(2);
  Record answer = AnswerOf((DWORD)Request(86));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  // size, mask, location, used, total (the SIM phonebook holds 10)
  EXPECT_EQ(answer.blob, Words({20, 7, kSimPhonebook, 2, 10}));

  // Index -1 goes to the modem as record id 0 (its first free record).
  std::vector<BYTE> entry(1052, 0);
  WriteLE32(entry.data(), 1052);
  WriteLE32(entry.data() + 4, 0x7);
  WriteLE32(entry.data() + 8, 0xFFFFFFFF);
  WriteLE32(entry.data() + 12, 528);
  WriteLE32(entry.data() + 16, 7);
  WriteLE32(entry.data() + 20, 0x81);
  WriteLE32(entry.data() + 24, 1);
  const std::u16string number = u"5550199";
  for (size_t i = 0; i < number.size(); ++i) WriteLE16(entry.data() + 28 + 2 * i, number[i]);
  const std::u16string name = u"Cy";
  for (size_t i = 0; i < name.size(); ++i) WriteLE16(entry.data() + 540 + 2 * i, name[i]);
  answer = AnswerOf((DWORD)Request(89, entry));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  const std::vector<orlo::Call> writes = orlo::CallsTo("WritePhonebookRecord");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Input<WORD>(2), 0) << "record id";
  EXPECT_EQ(writes[0].Input<BYTE>(5), 7) << "number length";
  EXPECT_EQ(writes[0].Input<BYTE>(7), 4) << "name length in bytes";
  std::vector<Record> heard = Heard(RIL_NOTIFY_PHONEBOOKENTRYSTORED);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].blob, Words({0xFFFFFFFF}));
  const std::vector<orlo::Phonebook> books = orlo::Phonebooks();
  for (const orlo::Phonebook& book : books) {
    if (book.type != 1) continue;
    ASSERT_EQ(book.records.size(), 3u);
    EXPECT_EQ(book.records[2].recordId, 3);
    EXPECT_EQ(book.records[2].number, "5550199");
    EXPECT_EQ(book.records[2].name, (std::vector<BYTE>{'C', 0, 'y', 0}));
  }

  // Without an address the entry is refused.
  WriteLE32(entry.data() + 4, 0x1);
  EXPECT_EQ(ErrorOf(AnswerOf((DWORD)Request(89, entry))), E_INVALIDARG);

  answer = AnswerOf((DWORD)Request(90, Words({2})));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  heard = Heard(RIL_NOTIFY_PHONEBOOKENTRYDELETED);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].blob, Words({2}));
  // A record the module does not hold.
  EXPECT_EQ(ErrorOf(AnswerOf((DWORD)Request(90, Words({2})))), E_FAIL);
}

}  // namespace
}  // namespace rctest
