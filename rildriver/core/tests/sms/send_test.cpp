// Sending a message on a device whose session is up: the send request runs on
// the command thread, stores and sends through the bridge (here stand-ins
// that record the records), and stays parked until the send status that
// belongs to it answers it, or its time-out does.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include <host/testing.h>

#include "sms/sms.h"
#include "sms_session.h"
#include "waitlist.h"

namespace smstest {
namespace {

// Stand-ins of the bridge's store and send functions.
struct FakeBridge {
  std::mutex mutex;
  std::vector<VEK_STRUCT_CdmaSmsOut> cdma;
  std::vector<std::vector<BYTE>> cdmaBodies;
  std::vector<VEK_STRUCT_GsmSmsOut> gsm;
  VEK_RCODE storeResult = VEK_RCODE_OK;
  VEK_RCODE sendResult = VEK_RCODE_OK;
  int sends = 0;
  // When set, the send's status reaches the driver before the send returns.
  CRadio* pEarlyStatusRadio = nullptr;
};
FakeBridge* g_fake = nullptr;

VEK_RCODE FakeStoreCdma(VEK_STRUCT_CdmaSmsOut* pMsg, DWORD) {
  std::lock_guard<std::mutex> lock(g_fake->mutex);
  g_fake->cdma.push_back(*pMsg);
  g_fake->cdmaBodies.emplace_back(pMsg->pSMSBody, pMsg->pSMSBody + pMsg->sizeSMSBody);
  return g_fake->storeResult;
}
VEK_RCODE FakeStoreGsm(VEK_STRUCT_GsmSmsOut* pMsg, DWORD) {
  std::lock_guard<std::mutex> lock(g_fake->mutex);
  g_fake->gsm.push_back(*pMsg);
  return g_fake->storeResult;
}
VEK_RCODE FakeSend(DWORD) {
  CRadio* pRadio;
  DWORD dwId = 0;
  {
    std::lock_guard<std::mutex> lock(g_fake->mutex);
    ++g_fake->sends;
    pRadio = g_fake->pEarlyStatusRadio;
    if (!g_fake->cdma.empty()) dwId = g_fake->cdma.back().nSMSId;
  }
  if (pRadio) {
    const VekNotifyVariant status = CdmaSendStatus(dwId, 0);
    UpdateAndBroadcastOnVEKSMSNotification(pRadio, &status);
  }
  return g_fake->sendResult;
}

class SmsSendTest : public SmsSessionTest {
 public:
  // The case tables below prepare the bridge through these.
  using SmsSessionTest::Api;

 protected:
  void SetUp() override {
    SmsSessionTest::SetUp();
    g_fake = &m_fake;
  }
  void TearDown() override {
    SmsSessionTest::TearDown();
    g_fake = nullptr;
  }

 public:
  void UseFakes() {
    Api().mpFnVekStoreCdmaSMSMessage = reinterpret_cast<FARPROC>(&FakeStoreCdma);
    Api().mpFnVekSendCdmaSMS = reinterpret_cast<FARPROC>(&FakeSend);
    Api().mpFnVekStoreSMSMessageOrlo = reinterpret_cast<FARPROC>(&FakeStoreGsm);
    Api().mpFnVekSendSMS = reinterpret_cast<FARPROC>(&FakeSend);
  }
  DWORD Send(const RILMESSAGE& msg) {
    const HRESULT id = Request(m_client, IOCTL_RIL_SENDMSG, SendInput(msg));
    EXPECT_GT(id, 0) << "a command id";
    return (DWORD)id;
  }
  void Status(const VekNotifyVariant& record) { UpdateAndBroadcastOnVEKSMSNotification(Radio(), &record); }
  FakeBridge m_fake;
};

using rctest::Word;
using rctest::Words;

std::vector<BYTE> Blob(DWORD value) { return Words({value}); }

TEST_F(SmsSendTest, CdmaSendIsAnsweredByItsStatus) {
  ASSERT_TRUE(Bring(orlo::Technology::Cdma));
  UseFakes();
  const struct {
    const char* name;
    DWORD id;
    DWORD errorClass;
    DWORD result;
    std::vector<BYTE> blob;
  } cases[] = {
      {"sent", 7, 0, RIL_RESULT_OK, Blob(7)},
      {"not sent, error class 2", 8, 2, RIL_RESULT_ERROR, Blob(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD cmd = Send(CdmaSubmit(c.id, "Hi"));
    Fence();
    EXPECT_TRUE(IsParked(cmd)) << "no answer before the status";
    Status(CdmaSendStatus(c.id, c.errorClass));
    const rctest::Record answer = NextOf(0, cmd);
    EXPECT_EQ(answer.code, c.result);
    EXPECT_EQ(answer.blob, c.blob);
    // The status itself reaches the clients: the size word and 12 bytes.
    EXPECT_EQ(NextOf(RIL_NOTIFY_SMS_SEND_STATUS).blob, Words({16, c.id, c.errorClass, 0}));
    EXPECT_EQ(g_nMsgID.load(), c.id);
  }
  ASSERT_EQ(m_fake.cdma.size(), 2u);
  EXPECT_EQ(m_fake.cdma[0].nSMSId, 7);
  EXPECT_EQ(std::u16string(m_fake.cdma[0].params.wszAddress), u"5551234");
  EXPECT_EQ(m_fake.cdmaBodies[0], (std::vector<BYTE>{'H', 'i'}));
  EXPECT_EQ(m_fake.sends, 2);
}

TEST_F(SmsSendTest, GsmSendIsAnsweredByItsStatus) {
  ASSERT_TRUE(Bring(orlo::Technology::Gsm));
  UseFakes();
  const DWORD sent = Send(GsmSubmit());
  Fence();
  Status(GsmSendStatus(0));
  rctest::Record answer = NextOf(0, sent);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, Blob(0));
  rctest::Record status = NextOf(RIL_NOTIFY_SMS_SEND_STATUS);
  ASSERT_EQ(status.blob.size(), 44u) << "the size word and 40 bytes";
  EXPECT_EQ(Word(status.blob, 0), 44u);

  const DWORD refused = Send(GsmSubmit());
  Fence();
  Status(GsmSendStatus(1));
  answer = NextOf(0, refused);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Blob(1));

  ASSERT_EQ(m_fake.gsm.size(), 2u);
  const VEK_STRUCT_GsmSmsOut& record = m_fake.gsm[0];
  EXPECT_EQ(record.dwDestDigits, 5u);
  EXPECT_EQ(std::vector<BYTE>(record.abDest, record.abDest + 3), (std::vector<BYTE>{0x21, 0x43, 0xF5}));
  EXPECT_EQ(record.dwUserDataLength, 5u);
  EXPECT_EQ(std::vector<BYTE>(record.abUserData, record.abUserData + 5),
            (std::vector<BYTE>{0xE8, 0x32, 0x9B, 0xFD, 0x06}));
}

// Two sends parked at once: each status answers the send it belongs to. CDMA
// statuses name their message id, whatever order they come in.
TEST_F(SmsSendTest, TwoCdmaSendsAnsweredEachByItsOwnStatus) {
  ASSERT_TRUE(Bring(orlo::Technology::Cdma));
  UseFakes();
  const DWORD first = Send(CdmaSubmit(7, "one"));
  const DWORD second = Send(CdmaSubmit(8, "two"));
  Fence();
  Status(CdmaSendStatus(8, 0));
  rctest::Record answer = NextOf(0, second);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, Blob(8));
  EXPECT_TRUE(IsParked(first));
  // A status that no send waits for answers nothing.
  Status(CdmaSendStatus(9, 0));
  NextOf(RIL_NOTIFY_SMS_SEND_STATUS);
  NextOf(RIL_NOTIFY_SMS_SEND_STATUS);
  EXPECT_TRUE(IsParked(first));
  Status(CdmaSendStatus(7, 2));
  answer = NextOf(0, first);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Blob(2));
  EXPECT_EQ(ParkedCount(), 0u);
}

// GSM statuses come in the order of the sends; the status of a send that
// failed (answered at once) answers none of the later sends.
TEST_F(SmsSendTest, GsmStatusesPairWithTheSendsInOrder) {
  ASSERT_TRUE(Bring(orlo::Technology::Gsm));
  UseFakes();
  m_fake.sendResult = VEK_RCODE_FAILED;
  const DWORD failed = Send(GsmSubmit());
  rctest::Record answer = NextOf(0, failed);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Blob((DWORD)E_FAIL));
  m_fake.sendResult = VEK_RCODE_OK;
  const DWORD first = Send(GsmSubmit());
  const DWORD second = Send(GsmSubmit());
  Fence();
  // The failed send's own status: nothing is answered.
  Status(GsmSendStatus(1));
  NextOf(RIL_NOTIFY_SMS_SEND_STATUS);
  EXPECT_TRUE(IsParked(first));
  EXPECT_TRUE(IsParked(second));
  Status(GsmSendStatus(1));
  answer = NextOf(0, first);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Blob(1));
  EXPECT_TRUE(IsParked(second));
  Status(GsmSendStatus(0));
  answer = NextOf(0, second);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
}

// A status that comes before the command thread has parked its send is kept
// and answers the send once it is parked.
TEST_F(SmsSendTest, StatusBeforeTheSendIsParked) {
  ASSERT_TRUE(Bring(orlo::Technology::Cdma));
  UseFakes();
  m_fake.pEarlyStatusRadio = Radio();
  const DWORD cmd = Send(CdmaSubmit(21, "early"));
  const rctest::Record answer = NextOf(0, cmd);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, Blob(21));
  EXPECT_EQ(ParkedCount(), 0u);
}

TEST_F(SmsSendTest, SendWithoutAStatusTimesOutOnTheHandRunClock) {
  ASSERT_TRUE(Bring(orlo::Technology::Cdma));
  UseFakes();
  host::testing::ManualClock clock;
  const DWORD cmd = Send(CdmaSubmit(5, "late"));
  // The pause between store and send.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(SMS_STORE_SEND_PAUSE_MS));
  Fence();
  ASSERT_TRUE(IsParked(cmd));
  host::clock::Advance(SMS_SEND_TIMEOUT_MS - SMS_STORE_SEND_PAUSE_MS - 1);
  Fence();
  EXPECT_TRUE(IsParked(cmd)) << "not yet";
  host::clock::Advance(2);
  // Any broadcast sees to the parked commands whose time is up.
  Device()->BroadcastDWORDBlobNotification(RIL_NOTIFY_SIGNALQUALITY, 0);
  const rctest::Record answer = NextOf(0, cmd);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Blob(WAITLIST_TIMEOUT_ERROR));
  // Its status, late, answers nothing.
  Status(CdmaSendStatus(5, 0));
  NextOf(RIL_NOTIFY_SMS_SEND_STATUS);
  EXPECT_EQ(ParkedCount(), 0u);
}

// Failures before the send is handed over are answered at once with E_FAIL.
TEST_F(SmsSendTest, FailedStoreOrSendIsAnsweredAtOnce) {
  ASSERT_TRUE(Bring(orlo::Technology::Cdma));
  const struct {
    const char* name;
    std::function<void(SmsSendTest*)> prepare;
    RILMESSAGE msg;
    HRESULT error;
  } cases[] = {
      // The bridge takes at most 160 characters: 240 of the 300 reach it.
      {"a 300-byte body", [](SmsSendTest*) {}, CdmaSubmit(1, std::string(300, 'a')), E_FAIL},
      {"store refused", [](SmsSendTest* t) {
         t->UseFakes();
         t->m_fake.storeResult = VEK_RCODE_BAD_ARGUMENT;
       }, CdmaSubmit(), E_FAIL},
      {"send unbound", [](SmsSendTest* t) {
         t->UseFakes();
         t->m_fake.storeResult = VEK_RCODE_OK;
         t->Api().mpFnVekSendCdmaSMS = NULL;
       }, CdmaSubmit(), E_FAIL},
      {"a destination the record cannot hold", [](SmsSendTest*) {},
       [] {
         RILMESSAGE m = CdmaSubmit();
         m.msgIS637OutSubmit.raDestAddress = Address(std::u16string(51, u'5'));
         return m;
       }(),
       E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(this);
    const DWORD cmd = Send(c.msg);
    const rctest::Record answer = NextOf(0, cmd);
    EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
    EXPECT_EQ(answer.blob, Blob((DWORD)c.error));
    EXPECT_FALSE(IsParked(cmd));
  }
}

// The service centre and the message-service requests of a GSM module.
TEST_F(SmsSendTest, ServiceCentreAndMessageServiceRequests) {
  ASSERT_TRUE(Bring(orlo::Technology::Gsm));
  HRESULT id = Request(m_client, IOCTL_RIL_GETMSGSERVICEOPTIONS, {});
  rctest::Record answer = NextOf(0, (DWORD)id);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  std::vector<BYTE> options = Words({52, 3, 1, 0x30000});
  options.resize(52, 0);
  EXPECT_EQ(answer.blob, options);

  // The module's own centre "+12063130004", type "145".
  id = Request(m_client, IOCTL_RIL_GETMSGCONFIG, {});
  answer = NextOf(0, (DWORD)id);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), sizeof(RILMSGCONFIG));
  RILMSGCONFIG config;
  std::memcpy(&config, answer.blob.data(), sizeof(config));
  EXPECT_EQ(config.cbSize, 536u);
  EXPECT_EQ(config.dwParams, 1u);
  EXPECT_EQ(config.raSvcCtrAddress.cbSize, 528u);
  EXPECT_EQ(config.raSvcCtrAddress.dwParams, 5u);
  EXPECT_EQ(config.raSvcCtrAddress.dwType, 1u);
  EXPECT_EQ(std::u16string(config.raSvcCtrAddress.wszAddress), u"12063130004");

  const struct {
    DWORD type;
    const char* moduleType;
  } sets[] = {{1, "145"}, {2, "129"}};
  for (const auto& set : sets) {
    RILMSGCONFIG change = {};
    change.cbSize = sizeof(change);
    change.dwParams = 1;
    change.raSvcCtrAddress = Address(u"15550001", set.type);
    id = Request(m_client, IOCTL_RIL_SETMSGCONFIG, Bytes(change));
    EXPECT_EQ(NextOf(0, (DWORD)id).code, RIL_RESULT_OK);
    EXPECT_EQ(orlo::SmscAddress(), "15550001");
    EXPECT_EQ(orlo::SmscType(), set.moduleType);
  }
  // Without the address bit nothing is set.
  RILMSGCONFIG none = {};
  none.cbSize = sizeof(none);
  id = Request(m_client, IOCTL_RIL_SETMSGCONFIG, Bytes(none));
  answer = NextOf(0, (DWORD)id);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Blob((DWORD)E_FAIL));

  // Accepted, then answered E_NOTIMPL.
  RILMSGSERVICEINFO info = {};
  info.cbSize = sizeof(info);
  info.dwParams = 0x4;
  info.dwReadLocation = 1;
  std::vector<BYTE> cbConfig(16, 0);
  WriteLE32(cbConfig.data() + 4, 0x4);
  const struct {
    const char* name;
    DWORD code;
    std::vector<BYTE> in;
  } notImplemented[] = {
      {"service options", IOCTL_RIL_SETMSGSERVICEOPTIONS, Bytes(info)},
      {"read", IOCTL_RIL_READMSG, Words({1})},
      {"delete", IOCTL_RIL_DELETEMSG, Words({1})},
      {"write", IOCTL_RIL_WRITEMSG, SendInput(GsmSubmit())},
      {"send stored", IOCTL_RIL_SENDSTOREDMSG, Words({1, 0})},
      {"acknowledgement", IOCTL_RIL_SENDMSGACKNOWLEDGEMENT, Words({1})},
      {"broadcast configuration", IOCTL_RIL_GETCELLBROADCASTMSGCONFIG, {}},
      {"set broadcast configuration", IOCTL_RIL_SETCELLBROADCASTMSGCONFIG, cbConfig},
  };
  for (const auto& c : notImplemented) {
    SCOPED_TRACE(c.name);
    id = Request(m_client, c.code, c.in);
    ASSERT_GT(id, 0);
    answer = NextOf(0, (DWORD)id);
    EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
    EXPECT_EQ(answer.blob, Blob((DWORD)E_NOTIMPL));
  }
}

}  // namespace
}  // namespace smstest
