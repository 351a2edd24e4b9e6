// Client instances: notification queues (function 4), records (function 5),
// answers and broadcasts reaching the right clients.
#include <cstring>

#include "byteorder.h"
#include "rctest_util.h"

namespace rctest {
namespace {

class InstanceTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_NE(Start(), 0u);
  }
  static CRilInstanceHandle* Instance(const Client& client) {
    return reinterpret_cast<CRilInstanceHandle*>(client.open);
  }
};

bool IsQueueEventName(const std::u16string& name) {
  const std::u16string prefix = u"CUnboundedQueue_";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    const char16_t c = name[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

TEST_F(InstanceTest, EachClientGetsItsOwnQueueEvent) {
  Client a = OpenClient();
  Client b = OpenClient();
  EXPECT_TRUE(IsQueueEventName(a.queueName));
  EXPECT_TRUE(IsQueueEventName(b.queueName));
  EXPECT_NE(a.queueName, b.queueName);
  EXPECT_EQ(a.queueName, std::u16string(Instance(a)->GetQueueEventName()));
  EXPECT_FALSE(IsSignalled(a.queueEvent));
  EXPECT_FALSE(IsSignalled(b.queueEvent));
}

TEST_F(InstanceTest, FunctionFourReportsTheNameWithItsTerminator) {
  const DWORD_PTR open = RIL_Open(m_device, 0, 0);
  ASSERT_NE(open, 0u);
  const std::u16string eventName = NewClientEventName();
  HANDLE clientEvent = CreateEventW(NULL, TRUE, FALSE, eventName.c_str());
  std::u16string name;
  DWORD count = 0;
  ASSERT_TRUE(CreateQueue(open, WideBytes(eventName), 200, &name, &count));
  EXPECT_EQ(count, (name.size() + 1) * 2);
  EXPECT_TRUE(RIL_Close(open));
  // The client's event is set when its instance goes.
  EXPECT_TRUE(IsSignalled(clientEvent));
  CloseHandle(clientEvent);
}

TEST_F(InstanceTest, ARecordForOneClientReachesOnlyThatClient) {
  Client a = OpenClient();
  Client b = OpenClient();
  Instance(a)->Notify(RIL_RESULT_OK, 42, "\x01\x02\x03", 3);
  EXPECT_TRUE(IsSignalled(a.queueEvent));
  EXPECT_FALSE(IsSignalled(b.queueEvent));

  const Fetched fromB = Fetch(b.open, 64);
  EXPECT_FALSE(fromB.ok);
  const Fetched fromA = Fetch(a.open, 64);
  ASSERT_TRUE(fromA.ok);
  EXPECT_EQ(fromA.count, 19u);
  EXPECT_EQ(Word(fromA.bytes, 8), RIL_RESULT_OK);
  EXPECT_EQ(Word(fromA.bytes, 12), 42u);
  EXPECT_FALSE(IsSignalled(a.queueEvent));
}

TEST_F(InstanceTest, TheRecordReachesTheClientByteForByte) {
  Client a = OpenClient();
  const BYTE blob[] = {0xAA, 0xBB, 0xCC};
  Instance(a)->Notify(0x00012345, 7, blob, sizeof(blob));
  const Fetched fetched = Fetch(a.open, 40);
  ASSERT_TRUE(fetched.ok);
  const BYTE golden[] = {
      40,   0,    0,    0,     // cbSize: the client's own
      19,   0,    0,    0,     // cbSizeNeeded: 16 + 3
      0x45, 0x23, 0x01, 0x00,  // code
      7,    0,    0,    0,     // command id
      0xAA, 0xBB, 0xCC,        // data
  };
  ASSERT_EQ(fetched.count, sizeof(golden));
  EXPECT_EQ(std::vector<BYTE>(fetched.bytes.begin(), fetched.bytes.begin() + sizeof(golden)),
            std::vector<BYTE>(golden, golden + sizeof(golden)));
  // Nothing past the record is touched.
  for (size_t i = sizeof(golden); i < fetched.bytes.size(); ++i) EXPECT_EQ(fetched.bytes[i], 0xEE);
}

TEST_F(InstanceTest, ANotificationWithoutDataIsSixteenBytes) {
  Client a = OpenClient();
  Instance(a)->Notify(0x00400008, 0, NULL, 0);
  const Fetched fetched = Fetch(a.open, 16);
  ASSERT_TRUE(fetched.ok);
  EXPECT_EQ(fetched.count, 16u);
  EXPECT_EQ(Word(fetched.bytes, 0), 16u);
  EXPECT_EQ(Word(fetched.bytes, 4), 16u);
  EXPECT_EQ(Word(fetched.bytes, 8), 0x00400008u);
  EXPECT_EQ(Word(fetched.bytes, 12), 0u);
}

TEST_F(InstanceTest, ATooSmallBufferLearnsTheSizeAndTheRecordStays) {
  Client a = OpenClient();
  std::vector<BYTE> blob(100);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = (BYTE)i;
  Instance(a)->Notify(0x80000052, 0, blob.data(), (DWORD)blob.size());
  Instance(a)->Notify(0x80000053, 0, NULL, 0);  // a smaller one behind it

  const Fetched small = Fetch(a.open, 64);
  ASSERT_TRUE(small.ok);
  EXPECT_EQ(Word(small.bytes, 4), 116u);
  EXPECT_EQ(small.count, 8u);
  EXPECT_EQ(small.bytes[8], 0xEE) << "nothing of the record is copied";
  EXPECT_TRUE(IsSignalled(a.queueEvent));

  const Fetched whole = Fetch(a.open, 116);
  ASSERT_TRUE(whole.ok);
  EXPECT_EQ(whole.count, 116u);
  EXPECT_EQ(Word(whole.bytes, 8), 0x80000052u);
  EXPECT_EQ(std::vector<BYTE>(whole.bytes.begin() + 16, whole.bytes.end()), blob);

  const Fetched next = Fetch(a.open, 116);
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(Word(next.bytes, 8), 0x80000053u);
  EXPECT_FALSE(Fetch(a.open, 116).ok);
}

TEST_F(InstanceTest, AClaimedSizeBeyondTheRealBufferIsRefused) {
  Client a = OpenClient();
  std::vector<BYTE> blob(100, 0x5A);
  Instance(a)->Notify(0x1, 0, blob.data(), (DWORD)blob.size());
  // The client claims 4096 bytes but gives 32: nothing is written past 32 (Fetch checks).
  const Fetched lying = Fetch(a.open, 4096, 32);
  EXPECT_FALSE(lying.ok);
  EXPECT_EQ(lying.count, 0u);
  // The record is still there.
  const Fetched honest = Fetch(a.open, 116);
  ASSERT_TRUE(honest.ok);
  EXPECT_EQ(honest.count, 116u);
}

TEST_F(InstanceTest, FunctionFiveNeedsSixteenBytesOfOutput) {
  Client a = OpenClient();
  Instance(a)->Notify(0x1, 0, NULL, 0);
  EXPECT_FALSE(Fetch(a.open, 15).ok);
  EXPECT_TRUE(Fetch(a.open, 16).ok);
}

TEST_F(InstanceTest, RecordsArriveInTheOrderTheyWereQueued) {
  Client a = OpenClient();
  for (DWORD code = 1; code <= 12; ++code) Instance(a)->Notify(code, code * 10, &code, sizeof(code));
  for (DWORD code = 1; code <= 12; ++code) {
    SCOPED_TRACE(code);
    const Fetched fetched = Fetch(a.open, 64);
    ASSERT_TRUE(fetched.ok);
    EXPECT_EQ(Word(fetched.bytes, 8), code);
    EXPECT_EQ(Word(fetched.bytes, 12), code * 10);
    EXPECT_EQ(Word(fetched.bytes, 16), code);
  }
  EXPECT_FALSE(Fetch(a.open, 64).ok);
}

TEST_F(InstanceTest, BroadcastsReachEveryReadyClientInTheSameOrder) {
  Client a = OpenClient();
  Client b = OpenClient();
  const DWORD_PTR noQueue = RIL_Open(m_device, 0, 0);  // never asked for a queue
  ASSERT_NE(noQueue, 0u);
  ASSERT_TRUE(Device()->BroadcastDWORDBlobNotification(0x00400007, 3));
  ASSERT_TRUE(Device()->BroadcastBlobNotification(0x00400001, NULL, 0));
  for (const Client* client : {&a, &b}) {
    const Fetched first = Fetch(client->open, 64);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(Word(first.bytes, 8), 0x00400007u);
    EXPECT_EQ(Word(first.bytes, 12), 0u);
    EXPECT_EQ(Word(first.bytes, 16), 3u);
    const Fetched second = Fetch(client->open, 64);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(Word(second.bytes, 8), 0x00400001u);
    EXPECT_EQ(second.count, 16u);
  }
  EXPECT_FALSE(reinterpret_cast<CRilInstanceHandle*>(noQueue)->IsReadyForNotifications());
  EXPECT_TRUE(RIL_Close(noQueue));
}

TEST_F(InstanceTest, ASecondQueueRequestFails) {
  Client a = OpenClient();
  std::u16string name;
  DWORD count = 0;
  EXPECT_FALSE(CreateQueue(a.open, WideBytes(NewClientEventName()), 200, &name, &count));
}

TEST_F(InstanceTest, AClientWhoseBufferWasTooSmallCanRetry) {
  const DWORD_PTR open = RIL_Open(m_device, 0, 0);
  ASSERT_NE(open, 0u);
  const std::u16string eventName = NewClientEventName();
  HANDLE clientEvent = CreateEventW(NULL, TRUE, FALSE, eventName.c_str());
  std::u16string name;
  DWORD count = 0;
  // "CUnboundedQueue_" and at least one digit: 18 units with the terminator.
  EXPECT_FALSE(CreateQueue(open, WideBytes(eventName), 10, &name, &count));
  EXPECT_FALSE(reinterpret_cast<CRilInstanceHandle*>(open)->IsReadyForNotifications());
  const std::u16string queueName(reinterpret_cast<CRilInstanceHandle*>(open)->GetQueueEventName());
  // One byte short of the name and its terminator.
  EXPECT_FALSE(CreateQueue(open, WideBytes(eventName), (DWORD)(queueName.size() + 1) * 2 - 1, &name, &count));
  ASSERT_TRUE(CreateQueue(open, WideBytes(eventName), (DWORD)(queueName.size() + 1) * 2, &name, &count));
  EXPECT_EQ(name, queueName);
  EXPECT_TRUE(reinterpret_cast<CRilInstanceHandle*>(open)->IsReadyForNotifications());
  EXPECT_FALSE(CreateQueue(open, WideBytes(eventName), 200, &name, &count));
  EXPECT_TRUE(RIL_Close(open));
  CloseHandle(clientEvent);
}

TEST_F(InstanceTest, OnlyAClientEventNameIsAccepted) {
  HANDLE victim = CreateEventW(NULL, TRUE, FALSE, u"SomeoneElsesEvent");
  HANDLE mutex = CreateMutexW(NULL, FALSE, RIL_CLIENT_EVENT_PREFIX u"mutex");
  std::vector<BYTE> unterminated = WideBytes(RIL_CLIENT_EVENT_PREFIX u"x");
  unterminated.resize(unterminated.size() - 2);
  std::vector<BYTE> oddLength = WideBytes(RIL_CLIENT_EVENT_PREFIX u"y");
  oddLength.resize(oddLength.size() - 1);
  const struct {
    const char* name;
    std::vector<BYTE> input;
  } cases[] = {
      {"another object's event", WideBytes(u"SomeoneElsesEvent")},
      {"the driver's own event", WideBytes(RIL_DRIVER_PRESENT_EVENT)},
      {"the prefix alone", WideBytes(RIL_CLIENT_EVENT_PREFIX)},
      {"empty", WideBytes(u"")},
      {"no terminator within the input", unterminated},
      {"terminator cut in half", oddLength},
      {"a mutex under the prefix", WideBytes(RIL_CLIENT_EVENT_PREFIX u"mutex")},
      {"no input", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD_PTR open = RIL_Open(m_device, 0, 0);
    ASSERT_NE(open, 0u);
    std::u16string name;
    DWORD count = 0;
    EXPECT_FALSE(CreateQueue(open, c.input, 200, &name, &count));
    EXPECT_TRUE(RIL_Close(open));
  }
  // Closing those clients signalled nobody's event.
  EXPECT_FALSE(IsSignalled(victim));
  EXPECT_TRUE(IsSignalled(g_hDriverPresentEvent));
  CloseHandle(victim);
  CloseHandle(mutex);
}

// An intruder that names a client's event as its own would have it set when
// the intruder closes, and the client would take its session for gone.
TEST_F(InstanceTest, AnotherClientsEventNameIsRefused) {
  const std::u16string victimName = NewClientEventName();
  HANDLE victimEvent = CreateEventW(NULL, TRUE, FALSE, victimName.c_str());
  ASSERT_NE(victimEvent, nullptr);
  const DWORD_PTR victim = RIL_Open(m_device, 0, 0);
  ASSERT_NE(victim, 0u);
  std::u16string victimQueue;
  DWORD count = 0;
  ASSERT_TRUE(CreateQueue(victim, WideBytes(victimName), 256, &victimQueue, &count));

  const DWORD_PTR intruder = RIL_Open(m_device, 0, 0);
  ASSERT_NE(intruder, 0u);
  std::u16string intruderQueue;
  EXPECT_FALSE(CreateQueue(intruder, WideBytes(victimName), 256, &intruderQueue, &count));
  EXPECT_FALSE(reinterpret_cast<CRilInstanceHandle*>(intruder)->IsReadyForNotifications());
  // The intruder may still be a client under a name of its own.
  const std::u16string ownName = NewClientEventName();
  HANDLE ownEvent = CreateEventW(NULL, TRUE, FALSE, ownName.c_str());
  EXPECT_TRUE(CreateQueue(intruder, WideBytes(ownName), 256, &intruderQueue, &count));
  EXPECT_TRUE(RIL_Close(intruder));
  EXPECT_TRUE(IsSignalled(ownEvent));
  CloseHandle(ownEvent);

  // The victim's session goes on: nothing woke it, and it still gets its records.
  EXPECT_FALSE(IsSignalled(victimEvent));
  ASSERT_TRUE(Device()->BroadcastDWORDBlobNotification(0x00400008, 5));
  const Fetched fetched = Fetch(victim, 64);
  ASSERT_TRUE(fetched.ok);
  EXPECT_EQ(Word(fetched.bytes, 8), 0x00400008u);
  EXPECT_EQ(Word(fetched.bytes, 16), 5u);

  // Once the victim has closed, its old name is free again.
  EXPECT_TRUE(RIL_Close(victim));
  EXPECT_TRUE(IsSignalled(victimEvent));
  const DWORD_PTR later = RIL_Open(m_device, 0, 0);
  ASSERT_NE(later, 0u);
  EXPECT_TRUE(CreateQueue(later, WideBytes(victimName), 256, &intruderQueue, &count));
  EXPECT_TRUE(RIL_Close(later));
  CloseHandle(victimEvent);
}

// A client that floods the driver waits behind its own bounded backlog; a
// request beyond it is refused as one that cannot be queued (E_FAIL), and
// another client's request is still taken.
TEST_F(InstanceTest, OneClientsPendingCommandsAreBounded) {
  Client flooder = OpenClient();
  Client other = OpenClient();
  const std::vector<BYTE> request = Words({34});  // a bare device-specific query
  const auto issue = [&](const Client& client) {
    BYTE out[4] = {};
    DWORD count = 0;
    EXPECT_TRUE(RIL_IOControl(client.open, RIL_IOCTL_CODE(105), const_cast<BYTE*>(request.data()),
                              (DWORD)request.size(), out, sizeof(out), &count));
    return (HRESULT)ReadLE32(out);
  };
  std::vector<DWORD> accepted;
  int refused = 0;
  HRESULT otherId = 0;
  {
    // The command thread answers under the global lock: holding it keeps
    // every accepted command pending.
    CScopedLock hold(&g_csRilGlobal);
    for (int i = 0; i < 128 + 3; ++i) {
      const HRESULT hr = issue(flooder);
      if (hr > 0) {
        accepted.push_back((DWORD)hr);
      } else {
        EXPECT_EQ(hr, E_FAIL);
        ++refused;
      }
    }
    otherId = issue(other);
  }
  EXPECT_EQ(accepted.size(), 128u);
  EXPECT_EQ(refused, 3);
  ASSERT_GT(otherId, 0);

  // Every accepted command is answered, and so is the other client's.
  std::vector<DWORD> answered;
  for (size_t i = 0; i < accepted.size(); ++i) answered.push_back(Next(flooder).id);
  EXPECT_EQ(answered, accepted);
  EXPECT_EQ(Next(other).id, (DWORD)otherId);
  // With its backlog answered the flooder is served again.
  EXPECT_GT(issue(flooder), 0);
  EXPECT_NE(Next(flooder).id, 0u);
}

// A client that never reads its answers: each unread answer holds a place in
// its bound, so it is refused new requests instead of its queue growing
// without end; nothing it was answered is dropped, and each answer it reads
// frees one place.
TEST_F(InstanceTest, AClientWithItsBoundOfUnreadAnswersIsRefused) {
  Client silent = OpenClient();
  Client other = OpenClient();
  const std::vector<BYTE> request = Words({34});  // a bare device-specific query
  const auto issue = [&](const Client& client) {
    BYTE out[4] = {};
    DWORD count = 0;
    EXPECT_TRUE(RIL_IOControl(client.open, RIL_IOCTL_CODE(105), const_cast<BYTE*>(request.data()),
                              (DWORD)request.size(), out, sizeof(out), &count));
    return (HRESULT)ReadLE32(out);
  };
  std::vector<DWORD> accepted;
  for (int i = 0; i < 128; ++i) {
    const HRESULT hr = issue(silent);
    ASSERT_GT(hr, 0) << "request " << i;
    accepted.push_back((DWORD)hr);
  }
  // Commands run in arrival order: once the other client is answered, so
  // are all 128, and none of them has been read.
  const HRESULT otherId = issue(other);
  ASSERT_GT(otherId, 0);
  EXPECT_EQ(Next(other).id, (DWORD)otherId);
  EXPECT_EQ(Instance(silent)->GetUnreadAnswerCount(), 128u);
  EXPECT_EQ(Instance(silent)->GetCmdList()->GetCount(), 0u);
  EXPECT_EQ(issue(silent), E_FAIL);
  EXPECT_EQ(issue(silent), E_FAIL);

  // One answer read, one request taken again.
  std::vector<DWORD> answered;
  answered.push_back(Next(silent).id);
  const HRESULT again = issue(silent);
  ASSERT_GT(again, 0);
  accepted.push_back((DWORD)again);
  EXPECT_EQ(issue(silent), E_FAIL);
  // The other client is still served (and, served after it, so is that request).
  const HRESULT otherAgain = issue(other);
  ASSERT_GT(otherAgain, 0);
  EXPECT_EQ(Next(other).id, (DWORD)otherAgain);
  // Every answer is there, in order; a notification does not count.
  Device()->BroadcastDWORDBlobNotification(RIL_NOTIFY_REGSTATUSCHANGED, 1);
  for (size_t i = 1; i < accepted.size(); ++i) answered.push_back(Next(silent).id);
  EXPECT_EQ(answered, accepted);
  EXPECT_EQ(Instance(silent)->GetUnreadAnswerCount(), 0u);
  EXPECT_EQ(Next(silent).id, 0u) << "the notification comes after the answers";
  EXPECT_GT(issue(silent), 0);
}

TEST_F(InstanceTest, TheProcessExitNoticeWakesTheClient) {
  Client a = OpenClient();
  DWORD count = 0xFFFF;
  EXPECT_TRUE(RIL_IOControl(a.open, IOCTL_PSL_NOTIFY, NULL, 0, NULL, 0, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(IsSignalled(a.clientEvent));
}

TEST_F(InstanceTest, CoreCodesAnswerWithTheirValues) {
  Client a = OpenClient();
  g_dwLastModemError = 0x1234;
  const struct {
    const char* name;
    DWORD code;
    DWORD room;
    BOOL ok;
    DWORD count;
    DWORD value;
  } cases[] = {
      {"driver version", IOCTL_RIL_GETDRIVERVERSION, 4, TRUE, 4, RIL_DRIVER_VERSION},
      {"driver version, short output", IOCTL_RIL_GETDRIVERVERSION, 3, FALSE, 0, 0},
      {"last modem error", IOCTL_RIL_GETLASTMODEMERROR, 8, TRUE, 4, 0x1234},
      {"last modem error, short output", IOCTL_RIL_GETLASTMODEMERROR, 2, FALSE, 0, 0},
      {"a function the driver does not serve", RIL_IOCTL_CODE(16), 4, TRUE, 4, (DWORD)E_NOTIMPL},
      {"an unknown code", RIL_IOCTL_CODE(2), 8, TRUE, 4, (DWORD)E_NOTIMPL},
      {"a request without output room", RIL_IOCTL_CODE(16), 3, FALSE, 0xFFFFFFFF, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> out(8, 0);
    DWORD count = 0xFFFFFFFF;
    EXPECT_EQ(RIL_IOControl(a.open, c.code, NULL, 0, out.data(), c.room, &count), c.ok);
    EXPECT_EQ(count, c.count);
    if (c.ok) {
      EXPECT_EQ(ReadLE32(out.data()), c.value);
    }
  }
}

TEST_F(InstanceTest, ARefusedPermissionFailsEveryCode) {
  Client a = OpenClient();
  host::process::SetPermissionRefused(true);
  BYTE out[8] = {};
  DWORD count = 0xFFFF;
  EXPECT_FALSE(RIL_IOControl(a.open, IOCTL_RIL_GETDRIVERVERSION, NULL, 0, out, sizeof(out), &count));
  EXPECT_EQ(count, 0u);
  host::process::SetPermissionRefused(false);
  const auto checks = host::process::PermissionChecks();
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(checks.back().group, u"CDMARADIO");
  EXPECT_EQ(checks.back().api, u"IOControl");
  EXPECT_EQ(checks.back().access, 2u);
  EXPECT_EQ(checks.back().context, a.open);
}

}  // namespace
}  // namespace rctest
