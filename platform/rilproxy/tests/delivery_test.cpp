// What the delivery thread hands the callbacks: answers and notifications
// with their codes, data and sizes, in order, filtered by class; and what it
// does with records that are not well formed.
#include <numeric>

#include "rilproxy_test_util.h"

namespace rilproxy_test {
namespace {

using DeliveryTest = RilProxyTest;

// Sent after a bad record: its arrival shows that delivery went on, its absence that the thread
// gave up. The tests that use it subscribe to RIL_NCLASS_CALLCTRL, since the class filter would
// otherwise drop it.
constexpr DWORD kSentinel = 0x00010005;  // RIL_NOTIFY_CALLSTATECHANGED, no data

// Each byte is 13 more than the last, modulo 256: Pattern(4, 1) is 1, 14, 27, 40. As 13 is odd,
// the values repeat only after 256 bytes, so data that is shifted or cut short does not compare
// equal.
std::vector<BYTE> Pattern(size_t size, BYTE first) {
  std::vector<BYTE> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(first + i * 13);
  return bytes;
}

TEST_F(DeliveryTest, AnswersReachTheResultCallbackWithTheirCommandIds) {
  // With no classes there is no presence announcement, so the answers are deliveries 0, 1 and 2.
  Open(0);
  const BYTE error[] = {0x2C, 0x0A, 0x00, 0x81};
  m_answer(RIL_RESULT_ERROR, 77, error, sizeof(error));
  m_answer(RIL_RESULT_OK, 78, nullptr, 0);
  // The largest positive HRESULT, to show that a command id passes through at full width.
  m_answer(RIL_RESULT_CALLABORTED, 0x7FFFFFFF, nullptr, 0);
  ASSERT_TRUE(WaitDeliveries(3));
  const std::vector<Delivery> d = Deliveries();
  EXPECT_TRUE(d[0].result);
  EXPECT_EQ(d[0].code, RIL_RESULT_ERROR);
  EXPECT_EQ(d[0].id, 77);
  EXPECT_EQ(d[0].size, 4u);
  EXPECT_EQ(d[0].data, std::vector<BYTE>(error, error + 4));
  EXPECT_EQ(d[0].param, reinterpret_cast<DWORD_PTR>(this));
  EXPECT_EQ(d[1].code, RIL_RESULT_OK);
  EXPECT_EQ(d[1].id, 78);
  // An answer without data reaches the callback as a null pointer with size 0, not as a pointer to
  // an empty buffer.
  EXPECT_TRUE(d[1].dataNull);
  EXPECT_EQ(d[1].size, 0u);
  EXPECT_EQ(d[2].code, RIL_RESULT_CALLABORTED);
  EXPECT_EQ(d[2].id, 0x7FFFFFFF);
}

TEST_F(DeliveryTest, NotificationsReachTheNotifyCallbackInOrder) {
  Open(RIL_NCLASS_ALL | RIL_NCLASS_DEVSPECIFIC);
  ASSERT_TRUE(WaitDeliveries(1));  // the radio's presence
  const DWORD registered = RIL_REGSTAT_HOME;
  const std::vector<BYTE> callList = Pattern(2 * sizeof(RILCALLINFO), 1);
  m_notify(RIL_NOTIFY_REGSTATUSCHANGED, &registered, sizeof(registered));
  // An answer between notifications shows that the two callbacks share one order, that of the
  // queue.
  m_answer(RIL_RESULT_OK, 5, &registered, sizeof(registered));
  m_notify(RIL_NOTIFY_DEVSPC_CALL_LIST, callList.data(), static_cast<DWORD>(callList.size()));
  m_notify(RIL_NOTIFY_CALLSTATECHANGED, nullptr, 0);
  // The presence announcement and the four records sent here make five; Traffic() is then expected
  // to hold only the four.
  ASSERT_TRUE(WaitDeliveries(5));
  const std::vector<Delivery> d = Traffic();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_FALSE(d[0].result);
  EXPECT_EQ(d[0].code, RIL_NOTIFY_REGSTATUSCHANGED);
  EXPECT_EQ(d[0].data, (std::vector<BYTE>{2, 0, 0, 0}));
  EXPECT_TRUE(d[1].result);
  EXPECT_EQ(d[1].id, 5);
  EXPECT_EQ(d[2].code, RIL_NOTIFY_DEVSPC_CALL_LIST);
  EXPECT_EQ(d[2].size, 2 * sizeof(RILCALLINFO));
  EXPECT_EQ(d[2].data, callList);
  EXPECT_EQ(d[3].code, RIL_NOTIFY_CALLSTATECHANGED);
  EXPECT_TRUE(d[3].dataNull);
  EXPECT_EQ(d[3].size, 0u);
}

TEST_F(DeliveryTest, OnlyTheSubscribedClassesAreDelivered) {
  struct Case {
    const char* name;
    DWORD classes;
    std::vector<DWORD> delivered;  // of the codes sent below, in order
  };
  const std::vector<DWORD> sent = {RIL_NOTIFY_RING, RIL_NOTIFY_MESSAGE, RIL_NOTIFY_REGSTATUSCHANGED,
                                   RIL_NOTIFY_SUPSERVICEDATA, RIL_NOTIFY_SIGNALQUALITY,
                                   RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, RIL_NOTIFY_PACKETDATASTATUS_ADV,
                                   RIL_NOTIFY_DEVSPC_LOCATION_STATUS};
  const Case cases[] = {
      {"none", 0, {}},
      {"call control", RIL_NCLASS_CALLCTRL, {RIL_NOTIFY_RING}},
      {"network and misc", RIL_NCLASS_NETWORK | RIL_NCLASS_MISC,
       {RIL_NOTIFY_REGSTATUSCHANGED, RIL_NOTIFY_SIGNALQUALITY}},
      {"device-specific", RIL_NCLASS_DEVSPECIFIC,
       {RIL_NOTIFY_PACKETDATASTATUS_ADV, RIL_NOTIFY_DEVSPC_LOCATION_STATUS}},
      {"all platform classes", RIL_NCLASS_ALL,
       {RIL_NOTIFY_RING, RIL_NOTIFY_MESSAGE, RIL_NOTIFY_REGSTATUSCHANGED, RIL_NOTIFY_SUPSERVICEDATA,
        RIL_NOTIFY_SIGNALQUALITY, RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED}},
  };
  // Incremented before each use and never reset, so the first case ends with answer 101 and no
  // case can mistake an earlier case's answer for its own.
  DWORD answerId = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Deliveries pile up over the cases. The first four add 1, 2, 3 and 3, so the last starts at
    // 9; its presence announcement makes base 10, and it waits for 10 + 6 + 1 = 17.
    const size_t start = Deliveries().size();
    HRIL ril = Open(c.classes);
    // The presence announcement comes first when the radio-state class is on.
    const size_t base = start + ((c.classes & RIL_NCLASS_RADIOSTATE) != 0 ? 1 : 0);
    // Each notification carries its own code as data, so a payload paired with the wrong code is
    // caught below.
    for (DWORD code : sent) m_notify(code, &code, sizeof(code));
    // An answer is delivered whatever the classes; it closes the run.
    m_answer(RIL_RESULT_OK, ++answerId, nullptr, 0);
    ASSERT_TRUE(WaitDeliveries(base + c.delivered.size() + 1));
    std::vector<Delivery> run = Deliveries();
    run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(base));
    // The answer was queued last and order is kept, so a notification that slipped through the
    // filter would already be in the run and make it too long.
    ASSERT_EQ(run.size(), c.delivered.size() + 1);
    for (size_t i = 0; i < c.delivered.size(); ++i) {
      EXPECT_EQ(run[i].code, c.delivered[i]) << i;
      EXPECT_EQ(run[i].data, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&c.delivered[i]),
                                                reinterpret_cast<const BYTE*>(&c.delivered[i]) + 4));
    }
    EXPECT_TRUE(run.back().result);
    EXPECT_EQ(run.back().id, static_cast<HRESULT>(answerId));
    // Closed before the next case opens, so that each set of notifications meets one session with
    // one set of classes.
    ASSERT_EQ(RIL_Deinitialize(ril), S_OK);
    m_ril = nullptr;
  }
}

TEST_F(DeliveryTest, ClassesCanBeChangedWhileOpen) {
  HRIL ril = Open(RIL_NCLASS_CALLCTRL);
  // Enabling adds to the mask and disabling clears only the named bits: CALLCTRL becomes CALLCTRL
  // and MESSAGE, then MESSAGE alone. The ring is thus dropped and the message delivered.
  ASSERT_EQ(RIL_EnableNotifications(ril, RIL_NCLASS_MESSAGE), S_OK);
  ASSERT_EQ(RIL_DisableNotifications(ril, RIL_NCLASS_CALLCTRL), S_OK);
  m_notify(RIL_NOTIFY_RING, nullptr, 0);
  m_notify(RIL_NOTIFY_MESSAGE, nullptr, 0);
  m_answer(RIL_RESULT_OK, 9, nullptr, 0);
  ASSERT_TRUE(WaitDeliveries(2));
  const std::vector<Delivery> d = Deliveries();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].code, RIL_NOTIFY_MESSAGE);
  EXPECT_TRUE(d[1].result);
}

TEST_F(DeliveryTest, RecordsOfAnySizeUpToTheLimitArriveWhole) {
  Open(0);
  // A record is a 16-byte header and its data, so kInitialRecordBuffer - 16 just fills the first
  // buffer and one byte more forces it to grow. kMaxRecordSize - 16 is the largest accepted. The
  // small sizes after large ones show that a grown buffer does not affect the size delivered.
  const DWORD sizes[] = {0,
                         1,
                         host::rilproxy::kInitialRecordBuffer - 16,
                         host::rilproxy::kInitialRecordBuffer - 15,
                         static_cast<DWORD>(443 * sizeof(RILOPERATORNAMES)),
                         3,
                         host::rilproxy::kMaxRecordSize - 16,
                         5};
  DWORD id = 0;
  for (DWORD size : sizes) {
    const std::vector<BYTE> data = Pattern(size, static_cast<BYTE>(size));
    m_answer(RIL_RESULT_OK, ++id, data.data(), size);
  }
  ASSERT_TRUE(WaitDeliveries(std::size(sizes)));
  const std::vector<Delivery> d = Deliveries();
  ASSERT_EQ(d.size(), std::size(sizes));
  for (size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(d[i].id, static_cast<HRESULT>(i + 1));
    EXPECT_EQ(d[i].size, sizes[i]);
    EXPECT_EQ(d[i].data, Pattern(sizes[i], static_cast<BYTE>(sizes[i])));
  }
  EXPECT_EQ(m_queued(), 0u);
}

TEST_F(DeliveryTest, MalformedRecordsAreDroppedAndDeliveryGoesOn) {
  struct Case {
    const char* name;
    fakeril::Record record;
  };
  // Changes only the byte count the driver reports for the fetch; the record's bytes and header
  // stay as they were.
  auto withReported = [](fakeril::Record r, DWORD reported) {
    r.reported = reported;
    return r;
  };
  // Overwrites the size field in the header, bytes 4 to 7, little-endian.
  auto withNeededField = [](fakeril::Record r, DWORD needed) {
    for (int i = 0; i < 4; ++i) r.bytes[4 + i] = static_cast<BYTE>(needed >> (8 * i));
    return r;
  };
  const BYTE data[24] = {1, 2, 3};
  fakeril::Record shortRecord = fakeril::MakeRecord(RIL_NOTIFY_RING, 0, nullptr, 0);
  shortRecord.bytes.resize(10);
  shortRecord.needed = 10;
  // Each case breaks one agreement between header, reported count and bytes written. In the third,
  // 16 + 24 = 40 bytes are reported as 30; in the fourth, the header says 40 though only 16 + 4 =
  // 20 were written.
  const Case cases[] = {
      {"fewer bytes than a header", withReported(fakeril::MakeRecord(RIL_NOTIFY_RING, 0, data, 8), 8)},
      {"a header shorter than a header", withNeededField(shortRecord, 10)},
      {"count and header disagree", withReported(fakeril::MakeRecord(RIL_NOTIFY_RING, 0, data, 24), 30)},
      {"header claims more than was written", withNeededField(fakeril::MakeRecord(RIL_NOTIFY_RING, 0, data, 4), 40)},
      {"count beyond the buffer", withReported(fakeril::MakeRecord(RIL_NOTIFY_RING, 0, data, 4), 0x10000)},
  };
  Open(RIL_NCLASS_CALLCTRL);
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_queueRecord(&c.record);
    // The sentinel is queued behind the bad record, so its arrival proves the bad one was passed
    // over. As a good record it also ends the malformed run, so the cases do not add up towards
    // kMaxMalformedRun.
    m_notify(kSentinel, nullptr, 0);
    ASSERT_TRUE(WaitDeliveries(++expected));
    const Delivery last = Deliveries().back();
    EXPECT_EQ(last.code, kSentinel);
    EXPECT_EQ(Deliveries().size(), expected);  // nothing of the malformed record
  }
  EXPECT_EQ(m_queued(), 0u);
}

TEST_F(DeliveryTest, TheRecordsOwnSizeCountsWhenTheDriverReportsItsWholeBuffer) {
  Open(0);
  const BYTE data[24] = {9, 8, 7, 6, 5};
  // The header says 16 + 4; the driver copies more and reports the caller's buffer size.
  fakeril::Record record = fakeril::MakeRecord(RIL_RESULT_OK, 41, data, 24);
  for (int i = 0; i < 4; ++i) record.bytes[4 + i] = static_cast<BYTE>(20 >> (8 * i));
  record.needed = 20;
  // A count equal to the whole buffer is accepted and the header's 20 decides, giving 20 - 16 = 4
  // data bytes; the fifth byte, 5, must not appear. A count of 30 against a header of 40, as in
  // the test above, is dropped instead.
  record.reported = host::rilproxy::kInitialRecordBuffer;
  m_queueRecord(&record);
  ASSERT_TRUE(WaitDeliveries(1));
  const Delivery d = Deliveries().at(0);
  EXPECT_EQ(d.id, 41);
  EXPECT_EQ(d.size, 4u);
  EXPECT_EQ(d.data, (std::vector<BYTE>{9, 8, 7, 6}));
}

TEST_F(DeliveryTest, ARecordBeyondTheLimitStopsDeliveriesButNotTheSession) {
  HRIL ril = Open(RIL_NCLASS_CALLCTRL);
  fakeril::Record huge = fakeril::MakeRecord(RIL_NOTIFY_RING, 0, nullptr, 0);
  huge.needed = 0x7FFFFFF0;
  m_queueRecord(&huge);
  m_notify(kSentinel, nullptr, 0);
  ASSERT_TRUE(WaitCounters([](const fakeril::Counters& c) { return c.fetches >= 1; }));
  // Requests still work; the delivery thread has given up without taking the record.
  DWORD version = 0;
  EXPECT_EQ(RIL_GetDriverVersion(ril, &version), S_OK);
  Close();
  EXPECT_TRUE(Traffic().empty());
  // The oversized record stays at the head of the queue, so the sentinel behind it is never
  // reached.
  EXPECT_EQ(Counters().taken, 0);
  EXPECT_EQ(Counters().closes, 1);
}

TEST_F(DeliveryTest, ADriverThatAlwaysWantsMoreIsGivenUp) {
  Open(RIL_NCLASS_CALLCTRL);
  fakeril::Record greedy = fakeril::MakeRecord(RIL_NOTIFY_RING, 0, nullptr, 0);
  greedy.alwaysTooLarge = true;
  m_queueRecord(&greedy);
  ASSERT_TRUE(WaitCounters([](const fakeril::Counters& c) { return c.fetches >= 1; }));
  Close();
  EXPECT_TRUE(Traffic().empty());
  EXPECT_EQ(Counters().taken, 0);
  // The bound shows that growing the buffer and trying again comes to an end; it does not fix the
  // number of tries.
  EXPECT_LT(Counters().fetches, 10);
}

TEST_F(DeliveryTest, ALongRunOfMalformedRecordsStopsDeliveries) {
  Open(RIL_NCLASS_CALLCTRL);
  const BYTE data[4] = {1, 2, 3, 4};
  fakeril::Record bad = fakeril::MakeRecord(RIL_NOTIFY_RING, 0, data, 4);
  // Fewer than the 16 bytes of a header, so every copy is malformed, and no good record comes
  // between them to end the run.
  bad.reported = 4;
  for (int i = 0; i < 40; ++i) m_queueRecord(&bad);
  m_notify(kSentinel, nullptr, 0);
  const int limit = host::rilproxy::kMaxMalformedRun;
  ASSERT_TRUE(WaitCounters([&](const fakeril::Counters& c) { return c.taken >= limit; }));
  Close();
  // The thread gave up at the limit, long before the end of the queue.
  EXPECT_TRUE(Traffic().empty());
  // Unlike an oversized record, a malformed one is taken off the queue, so the count of taken
  // records is exactly the length of the run that stopped the thread.
  EXPECT_EQ(Counters().taken, limit);
}

}  // namespace
}  // namespace rilproxy_test
