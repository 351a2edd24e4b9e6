// The QMI channel with the simulated module answering on its control
// interface: the QMI thread's transfers, the routing of received frames, the
// driver's CTL, DMS and WDS transactions (ids, buffers, time-outs, late
// replies, shutdown) and its requests.
#include <climits>
#include <thread>

#include "qmitrans.h"
#include "usbmodem_test_util.h"

namespace usbmodem_test {
namespace {

using Bytes = std::vector<uint8_t>;
namespace module = host::usbmodule;

constexpr char16_t kServicesKey[] = u"Software\\Halvard Inc\\KWOrloQMI\\Services";

class QmiTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    StartChannel();
  }
  void StartChannel() {
    ASSERT_TRUE(InitializeQMIChannel(module::kQmiInterface));
    SetEvent(hInstanceEvent);
    // The interrupt thread of the QMI interface counts the module's
    // response-available notices; it starts after half a second.
    USB_CHANNEL* qmi = Channel(module::kQmiInterface);
    ResetEvent(qmi->hStopEvent);
    ResetEvent(qmi->hInterruptStartedEvent);
    m_interrupt = CreateThread(nullptr, 0, InterruptThread, qmi, 0, nullptr);
    ASSERT_NE(m_interrupt, nullptr);
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(500));
    ASSERT_TRUE(WaitUntil([&] { return IsEventSet(qmi->hInterruptStartedEvent) != FALSE; }));
    host::usb::ClearRecord();
  }
  // As a removal does: the clients stopped, the threads ended, the channel freed.
  void StopChannel() {
    StopWdsService();
    StopDmsService();
    SetEvent(gModem.hDeviceCloseEvent);
    for (USB_CHANNEL* channel : m_channels) SetEvent(channel->hStopEvent);
    if (m_interrupt != nullptr) JoinDrivingClock(m_interrupt);
    m_interrupt = nullptr;
    ResetEvent(hInstanceEvent);
    CleanupQMIChannel();
    ResetEvent(gModem.hDeviceCloseEvent);
  }
  void TearDown() override {
    StopChannel();
    TransportTest::TearDown();
  }
  static std::optional<std::u16string> VersionValue(const char16_t* name) {
    WCHAR text[32] = {};
    if (RegReadString(HKEY_LOCAL_MACHINE, kServicesKey, name, text, sizeof(text)) != ERROR_SUCCESS) return std::nullopt;
    return std::u16string(text);
  }
  static DWORD VersionValueCount() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return count;
  }
  // A response frame from the module: CTL (8-bit transaction id) with the
  // result TLV (success) and the given TLVs after it.
  static Bytes CtlResponse(uint8_t transactionId, uint16_t messageId, const Bytes& tlvs) {
    const size_t tlvLength = 7 + tlvs.size();
    const size_t qmuxLength = 5 + 6 + tlvLength;
    Bytes frame;
    frame.reserve(qmuxLength + 1);
    for (uint8_t b : {uint8_t{0x01}, static_cast<uint8_t>(qmuxLength), static_cast<uint8_t>(qmuxLength >> 8),
                      uint8_t{0x80}, uint8_t{0x00}, uint8_t{0x00}, uint8_t{0x01}, transactionId,
                      static_cast<uint8_t>(messageId), static_cast<uint8_t>(messageId >> 8),
                      static_cast<uint8_t>(tlvLength), static_cast<uint8_t>(tlvLength >> 8), uint8_t{0x02},
                      uint8_t{0x04}, uint8_t{0x00}, uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{0}})
      frame.push_back(b);
    for (uint8_t b : tlvs) frame.push_back(b);
    return frame;
  }
  CQmiCtlObject* Ctl() { return gModem.QmiChannel.pCtl; }

  HANDLE m_interrupt = nullptr;
};

TEST_F(QmiTest, VersionQueryGoesOutAsAnEncapsulatedCommandAndFillsTableAndRegistry) {
  module::SetQmiVersions({{0x00, 1, 3}, {0x01, 1, 8}, {0x0B, 2, 10}});
  RegWriteString(HKEY_LOCAL_MACHINE, kServicesKey, u"0x03", u"9.9", sizeof(u"9.9"));  // from an earlier module
  Captured log;
  ASSERT_TRUE(GetQmiVersionInfo());

  // 01 | length 15 | flags 00 | CTL | client 0 || request, transaction 1,
  // message 0x0021, length 4 | TLV 01, length 1: 0xFF (every service).
  ASSERT_EQ(module::EncapsulatedCommands().size(), 1u);
  EXPECT_EQ(module::EncapsulatedCommands()[0],
            (Bytes{0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x21, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0xFF}));
  // SEND_ENCAPSULATED_COMMAND with the frame's 16 bytes, then
  // GET_ENCAPSULATED_RESPONSE of up to 2048 bytes, both to interface 0.
  const auto packets = SetupPackets();
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(packets[0], (Bytes{0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}));
  EXPECT_EQ(packets[1], (Bytes{0xA1, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08}));

  // Exactly three values, upper-case hex names, "major.minor".
  EXPECT_EQ(VersionValueCount(), 3u);
  EXPECT_EQ(VersionValue(u"0x00"), u"1.3");
  EXPECT_EQ(VersionValue(u"0x01"), u"1.8");
  EXPECT_EQ(VersionValue(u"0x0B"), u"2.10");
  EXPECT_EQ(VersionValue(u"0x03"), std::nullopt);
  const QMI_SERVICE_VERSION& uim = gModem.QmiChannel.Versions[0x0B];
  EXPECT_EQ(uim.wMajor, 2);
  EXPECT_EQ(uim.wMinor, 10);
  EXPECT_EQ(gModem.QmiChannel.Versions[0x02].wMajor, 0);  // DMS not listed: not supported
  EXPECT_TRUE(log.Has("KW Orlo: Service type: 0xb, Version: 2.10."));

  // The module's error: no table, the error code logged.
  module::SetQmiError(0x00, 0x0021, 0x0003);
  EXPECT_FALSE(GetQmiVersionInfo());
  EXPECT_TRUE(log.Has("KW Orlo: Failed to get QMI versions with code 3."));

  // Cleanup takes the values away again.
  ASSERT_TRUE(GetQmiVersionInfo());
  StopChannel();
  EXPECT_EQ(VersionValueCount(), 0u);
  StartChannel();
}

TEST_F(QmiTest, ClientIdsAreObtainedAndReleased) {
  Captured log;
  BYTE id = 0;
  WORD error = 0xAAAA;
  ASSERT_TRUE(GetClientID(0x01, &id, &error));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(GetClientID(0x01, &id, &error));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(module::QmiClients(0x01), (Bytes{1, 2}));
  ASSERT_TRUE(ReleaseClientID(0x01, 1));
  EXPECT_EQ(module::QmiClients(0x01), (Bytes{2}));
  // 01 | length 16 | 00 | CTL | 0 || request, transaction 3, 0x0023, length 5 |
  // TLV 01, length 2: WDS, client 1.
  EXPECT_EQ(module::EncapsulatedCommands().back(),
            (Bytes{0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x23, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x01, 0x01}));

  // Errors: the module's code comes back; callers stop on 0x1F and 0x05.
  module::SetQmiError(0x00, 0x0022, 0x001F);
  EXPECT_FALSE(GetClientID(0x01, &id, &error));
  EXPECT_EQ(error, 0x001F);
  EXPECT_TRUE(log.Has("KW Orlo - GetClientID: Failed to get client id for service 1, error code: 0x1f."));

  // A release whose reply repeats another client id fails.
  module::SetQmiReply(0x00, 0x0023, {0x02, 0x04, 0x00, 0, 0, 0, 0, 0x01, 0x02, 0x00, 0x01, 0x07});
  EXPECT_FALSE(ReleaseClientID(0x01, 2));
  EXPECT_TRUE(log.Has("KW Orlo - ReleaseClientID 2: Failed, error code: 0."));
  // An id the module does not hold: its error.
  EXPECT_FALSE(ReleaseClientID(0x01, 9));
  EXPECT_TRUE(log.Has("KW Orlo - ReleaseClientID 9: Failed, error code: 22."));
}

TEST_F(QmiTest, EleventhConcurrentCtlRequestFailsAtOnceAndTheTenTimeOut) {
  module::SilenceQmi(0x00, 0x0022, 10);
  std::vector<std::thread> callers;
  std::atomic<int> failed{0};
  std::vector<WORD> errors(10, 0);
  for (int i = 0; i < 10; ++i) {
    callers.emplace_back([&, i] {
      BYTE id = 0;
      if (!GetClientID(0x02, &id, &errors[i])) ++failed;
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return module::QmiRequests().size() == 10; }));
  EXPECT_EQ(Ctl()->InFlight(), 10u);
  Captured log;
  BYTE id = 0;
  WORD error = 0;
  EXPECT_FALSE(GetClientID(0x02, &id, &error));
  EXPECT_EQ(error, 0xFFFD);  // no free buffer
  EXPECT_EQ(module::QmiRequests().size(), 10u);  // nothing sent for it
  // Their time-outs: 2 s at a time until every caller gave up.
  while (failed < 10)
    if (host::clock::WaitForTimedWaiters(1, 5) && failed < 10) host::clock::Advance(2000);
  for (auto& t : callers) t.join();
  EXPECT_EQ(failed, 10);
  for (WORD e : errors) EXPECT_EQ(e, 0xFFFE);
  EXPECT_EQ(log.Count("KW Orlo: Wait for synchronous transaction response timeout at 2000-sec setting."), 10u);
  EXPECT_EQ(Ctl()->InFlight(), 0u);
  // Every buffer is free again.
  ASSERT_TRUE(GetClientID(0x02, &id, &error));
}

TEST_F(QmiTest, TimeOutThenLateReplyMatchesNothing) {
  module::SilenceQmi(0x00, 0x0022);
  Captured log;
  BOOL result = TRUE;
  std::thread caller([&] {
    BYTE id = 0;
    WORD error = 0;
    result = GetClientID(0x01, &id, &error);
  });
  ASSERT_TRUE(WaitUntil([] { return module::QmiRequests().size() == 1; }));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(2000));
  caller.join();
  EXPECT_FALSE(result);
  const uint8_t lateId = static_cast<uint8_t>(module::QmiRequests()[0].transactionId);
  EXPECT_EQ(lateId, 1);
  // The late reply (transaction 1, WDS client 5) comes now: nothing waits for it.
  ASSERT_TRUE(module::QueueEncapsulatedResponse(CtlResponse(lateId, 0x0022, {0x01, 0x02, 0x00, 0x01, 0x05})));
  // The next request is transaction 2 and gets its own answer (client 1).
  BYTE id = 0;
  WORD error = 0;
  ASSERT_TRUE(GetClientID(0x01, &id, &error));
  EXPECT_EQ(module::QmiRequests().back().transactionId, 2);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Ctl()->InFlight(), 0u);
}

TEST_F(QmiTest, CtlResponseLongerThanTheBufferIsRefusedAndItsWaiterFailed) {
  // Result, TLV 01 {WDS, 9}, then a filler TLV 0x10 of `filler` bytes: the
  // SDU is 6 + 7 + 5 + 3 + filler bytes.
  auto reply = [](size_t filler) {
    Bytes tlvs = {0x02, 0x04, 0x00, 0, 0, 0, 0, 0x01, 0x02, 0x00, 0x01, 0x09, 0x10,
                  static_cast<uint8_t>(filler), static_cast<uint8_t>(filler >> 8)};
    tlvs.resize(tlvs.size() + filler, 0xEE);
    return tlvs;
  };
  Captured log;
  module::SetQmiReply(0x00, 0x0022, reply(485));  // 506 bytes: fits
  BYTE id = 0;
  WORD error = 0;
  ASSERT_TRUE(GetClientID(0x01, &id, &error));
  EXPECT_EQ(id, 9);
  module::SetQmiReply(0x00, 0x0022, reply(486));  // 507 bytes
  EXPECT_FALSE(GetClientID(0x01, &id, &error));
  EXPECT_EQ(error, 0xFFFE);
  EXPECT_TRUE(log.Has("refused, room for 506."));
  EXPECT_EQ(Ctl()->InFlight(), 0u);
}

TEST_F(QmiTest, DropCasesAreLogged) {
  Captured log;
  // Interface type 2; control flags 0x00; both otherwise a CTL response.
  Bytes frame = CtlResponse(1, 0x0022, {});
  frame[0] = 0x02;
  DispatchQMIMsg(frame.data(), static_cast<DWORD>(frame.size()));
  EXPECT_TRUE(log.Has("usbmodem DispatchQMIMsg: Received IfType = 2, data dumped. 19 bytes at address 0x"));
  frame = CtlResponse(1, 0x0022, {});
  frame[3] = 0x00;
  DispatchQMIMsg(frame.data(), static_cast<DWORD>(frame.size()));
  EXPECT_TRUE(log.Has("usbmodem DispatchQMIMsg: Received CtlFlags data = 0, data dumped. 19 bytes at address 0x"));
  SetEvent(gModem.hDeviceCloseEvent);
  DispatchQMIMsg(frame.data(), static_cast<DWORD>(frame.size()));
  EXPECT_TRUE(log.Has("QMI data received and discarded due to the device removal."));
  ResetEvent(gModem.hDeviceCloseEvent);
}

TEST_F(QmiTest, TransferThatNeverCompletesIsAbortedAndTheNextOneGoesThrough) {
  host::usb::InjectFault(0, {.kind = host::usb::FaultKind::Timeout, .request = 0x00});
  BOOL result = TRUE;
  std::thread caller([&] {
    BYTE id = 0;
    WORD error = 0;
    result = GetClientID(0x01, &id, &error);
  });
  // The caller gives up after 2 s, the QMI thread after 10 s.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 2000));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(10000));
  caller.join();
  EXPECT_FALSE(result);
  ASSERT_TRUE(WaitUntil([] {
    for (const auto& t : host::usb::ControlRecord())
      if (t.setup->bRequest == 0x00 && t.outcome == host::usb::Outcome::Aborted) return true;
    return false;
  }));
  BYTE id = 0;
  WORD error = 0;
  EXPECT_TRUE(GetClientID(0x01, &id, &error));
}

TEST_F(QmiTest, TransactionIdsWrap) {
  // The objects alone, on a ring of their own: each request is answered by
  // hand through the response path.
  QMI_CHANNEL channel{};
  ASSERT_TRUE(channel.SendRing.Init(kQmiSendRingSize, TRUE));
  struct Case {
    const char* name;
    CQmiTransactionObject* object;
    DWORD requests;
    std::vector<std::pair<DWORD, WORD>> expected;  // request number (from 1), its transaction id
  };
  CQmiCtlObject ctl(&channel);
  CQmiDmsObject dms(&channel, 7);
  ASSERT_TRUE(ctl.Initialize());
  ASSERT_TRUE(dms.Initialize());
  const Case cases[] = {
      {"CTL: 1 to 255, then 1", &ctl, 257, {{1, 1}, {2, 2}, {255, 255}, {256, 1}, {257, 2}}},
      {"DMS: 1 to 65535, then 1", &dms, 65536, {{1, 1}, {65535, 65535}, {65536, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool isCtl = c.object == &ctl;
    std::vector<WORD> ids;
    for (DWORD i = 0; i < c.requests; ++i) {
      QMI_TRANSACTION* t = c.object->GetFree();
      ASSERT_NE(t, nullptr);
      BYTE* message = c.object->Message(t);
      message[0] = 0x22;
      message[1] = 0x00;
      message[2] = message[3] = 0;
      ASSERT_TRUE(c.object->ProcessAsync(t, 4, [](void*, const BYTE*, DWORD) {}, nullptr));
      Bytes frame(64);
      DWORD n = 0;
      ASSERT_TRUE(channel.SendRing.Read(frame.data(), static_cast<DWORD>(frame.size()), &n));
      const WORD id = isCtl ? frame[7] : static_cast<WORD>(frame[7] | (frame[8] << 8));
      ids.push_back(id);
      // The response: flags, the same id, message 0x0022, length 0.
      Bytes sdu = isCtl ? Bytes{0x01, frame[7], 0x22, 0x00, 0x00, 0x00} : Bytes{0x02, frame[7], frame[8], 0x22, 0x00, 0x00, 0x00};
      c.object->OnResponse(sdu.data(), static_cast<DWORD>(sdu.size()));
      ASSERT_EQ(c.object->InFlight(), 0u);
    }
    for (const auto& [number, id] : c.expected) EXPECT_EQ(ids[number - 1], id) << "request " << number;
  }
  channel.SendRing.Close();
}

TEST_F(QmiTest, StartServicesRetryTables) {
  struct Case {
    const char* name;
    bool wds;
    uint16_t error;
    unsigned times;      // the module answers the error this often
    bool started;
    size_t requests;     // client-id requests sent
    const char* line;
  };
  const Case cases[] = {
      {"DMS: 5 retries suffice", false, 0x0001, 5, true, 6, "usbmodem GetClientID(DMS) after 5 retries."},
      {"DMS: the sixth failure ends it", false, 0x0001, 6, false, 6, "usbmodem GetClientID(DMS) failed, error code: 0x1."},
      {"DMS: invalid service type at once", false, 0x001F, 1, false, 1, "usbmodem GetClientID(DMS) failed, error code: 0x1f."},
      {"DMS: ids exhausted at once", false, 0x0005, 1, false, 1, "usbmodem GetClientID(DMS) failed, error code: 0x5."},
      {"WDS: 50 retries suffice", true, 0x0001, 50, true, 51, "usbmodem GetClientID(WDS) after 50 retries."},
      {"WDS: the 51st failure ends it", true, 0x0001, 51, false, 51, "usbmodem GetClientID(WDS) failed, error code: 0x1."},
      {"WDS: at the first try", true, 0x0001, 0, true, 1, "usbmodem GetClientID(WDS) after 0 retries."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module::ResetUsb();
    if (c.times != 0) module::SetQmiError(0x00, 0x0022, c.error, c.times);
    Captured log;
    EXPECT_EQ(c.wds ? StartWdsService() : StartDmsService(), c.started ? TRUE : FALSE);
    EXPECT_EQ(module::QmiRequests().size(), c.requests);
    EXPECT_TRUE(log.Has(c.line));
    QMI_CHANNEL& q = gModem.QmiChannel;
    if (c.started) {
      const BYTE id = c.wds ? q.bWdsClientId : q.bDmsClientId;
      EXPECT_EQ(module::QmiClients(c.wds ? 0x01 : 0x02), Bytes{id});
      EXPECT_NE(c.wds ? static_cast<void*>(q.pWds) : static_cast<void*>(q.pDms), nullptr);
    }
    StopWdsService();
    StopDmsService();
    EXPECT_EQ(q.pWds, nullptr);
    EXPECT_EQ(q.pDms, nullptr);
  }
}

TEST_F(QmiTest, PowerSaveRequests) {
  Captured log;
  const WORD ids[] = {0x002E};
  WORD error = 0xAAAA;
  ASSERT_TRUE(ConfigPowerSaveSetting(1, 0x09, 1, ids, &error));
  EXPECT_EQ(error, 0);
  // TLV 01, length 5: state 1 (32 bits), VOICE; TLV 11, length 2: 0x002E.
  ASSERT_EQ(module::QmiPowerSaveSettings().size(), 1u);
  EXPECT_EQ(module::QmiPowerSaveSettings()[0],
            (Bytes{0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x11, 0x02, 0x00, 0x2E, 0x00}));
  ASSERT_TRUE(SetPowerSaveMode(1));
  EXPECT_EQ(module::QmiPowerSaveMode(), 1u);
  EXPECT_TRUE(log.Has("KW Orlo - SetPowerSaveMode success."));
  module::SetQmiError(0x00, 0x002A, 0x0003);
  EXPECT_FALSE(SetPowerSaveMode(0));
  EXPECT_TRUE(log.Has("KW Orlo - SetPowerSaveMode Failed, error code: 3."));
  module::SetQmiError(0x00, 0x0029, 0x0011);
  EXPECT_FALSE(ConfigPowerSaveSetting(1, 0x09, 1, ids, &error));
  EXPECT_EQ(error, 0x0011);
  EXPECT_TRUE(log.Has("KW Orlo - ConfigPowerSaveSetting: Failed! Error code: 0x11."));
}

TEST_F(QmiTest, DmsAndWdsRequests) {
  ASSERT_TRUE(StartDmsService());
  ASSERT_TRUE(StartWdsService());
  char text[6] = "xxxxx";
  ASSERT_TRUE(DmsGetDeviceManufacturer(text, sizeof(text)));
  EXPECT_STREQ(text, "Halva");  // at most size - 1 bytes
  char msisdn[32] = {};
  ASSERT_TRUE(DmsGetDeviceMsisdn(msisdn, sizeof(msisdn)));
  EXPECT_STREQ(msisdn, "8585550100");
  module::SetQmiError(0x02, 0x0024, 0x0010);
  Captured log;
  EXPECT_FALSE(DmsGetDeviceMsisdn(msisdn, sizeof(msisdn)));
  EXPECT_STREQ(msisdn, "");
  EXPECT_TRUE(log.Has("KW Orlo - DmsGetDeviceMsisdn: Failed, error code: 10."));

  DWORD rate[4] = {};
  ASSERT_TRUE(WdsGetCurrentChannelRate(&rate[0], &rate[1], &rate[2], &rate[3]));
  EXPECT_EQ(rate[0], 153600u);
  EXPECT_EQ(rate[1], 2457600u);
  EXPECT_EQ(rate[2], 153600u);
  EXPECT_EQ(rate[3], 3100000u);
  module::SetQmiError(0x01, 0x0023, 0x000F);
  EXPECT_FALSE(WdsGetCurrentChannelRate(&rate[0], &rate[1], &rate[2], &rate[3]));
  EXPECT_EQ(rate[0] | rate[1] | rate[2] | rate[3], 0u);
  EXPECT_TRUE(log.Has("KW Orlo - WdsGetCurrentChannelRate: failed with result code 1"));

  // Asynchronous: the callback gets the response SDU on the QMI thread.
  static std::atomic<int> answered{0};
  answered = 0;
  ASSERT_TRUE(WdsSetEventReportAsync(TRUE, [](void*, const BYTE* sdu, DWORD cb) {
    if (cb >= 7 && sdu[0] == 0x02 && sdu[3] == 0x01) ++answered;
  }, nullptr));
  ASSERT_TRUE(WaitUntil([] { return answered == 1; }));
  // TLV 10: 1 (reports on); TLV 11: period 5 s, statistics mask 0x3F.
  EXPECT_EQ(module::QmiRequests().back().tlvs,
            (Bytes{0x10, 0x01, 0x00, 0x01, 0x11, 0x05, 0x00, 0x05, 0x3F, 0x00, 0x00, 0x00}));
  // The WDS client's own frames go out with its client id and a 16-bit id.
  EXPECT_EQ(module::QmiRequests().back().clientId, gModem.QmiChannel.bWdsClientId);
}

TEST_F(QmiTest, PacketServiceStatusConnectedStartsTheDhcpExchange) {
  ASSERT_TRUE(StartWdsService());
  WdsSetPacketStatusCallback(OnPacketServiceStatus, &gModem);
  const BYTE own = gModem.QmiChannel.bWdsClientId;
  struct Case {
    const char* name;
    uint8_t clientId;
    uint8_t status;
    bool reconfigure;
    bool dhcp;
  };
  const Case cases[] = {
      {"disconnected", own, 1, false, false},
      {"connected, to the driver's client", own, 2, false, true},
      {"connected, broadcast", 0xFF, 2, false, true},
      {"reconfiguration while connected", own, 2, true, true},
      {"authenticating", own, 4, false, false},
      {"connected, to another client", static_cast<uint8_t>(own + 1), 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEvent(gModem.hDhcpDiscoverEvent);
    const size_t before = host::usb::ControlRecord().size();
    ASSERT_TRUE(module::SendWdsPacketStatus(c.clientId, c.status, c.reconfigure));
    // The indication has been fetched once its GET_ENCAPSULATED_RESPONSE completed.
    ASSERT_TRUE(WaitUntil([&] {
      const auto record = host::usb::ControlRecord();
      for (size_t i = before; i < record.size(); ++i)
        if (record[i].setup->bRequest == 0x01 && record[i].outcome == host::usb::Outcome::Completed) return true;
      return false;
    }));
    if (c.dhcp) {
      EXPECT_TRUE(WaitUntil([] { return IsEventSet(gModem.hDhcpDiscoverEvent) != FALSE; }));
    } else {
      EXPECT_FALSE(IsEventSet(gModem.hDhcpDiscoverEvent));
    }
  }
}

TEST_F(QmiTest, PendingTransactionFailsAtShutdown) {
  ASSERT_TRUE(StartWdsService());
  module::SilenceQmi(0x01, 0x0023);
  BOOL result = TRUE;
  std::thread caller([&] {
    DWORD rate[4];
    result = WdsGetCurrentChannelRate(&rate[0], &rate[1], &rate[2], &rate[3]);
  });
  ASSERT_TRUE(WaitUntil([] { return module::QmiRequests().size() == 2; }));  // client id, then the rate
  StopWdsService();  // no clock move: the shutdown ends the wait
  caller.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(gModem.QmiChannel.pWds, nullptr);
}

// A wake of the host that lands after the interrupt thread found the host
// asleep but before it waits is not lost: the thread goes on to its next
// transfer, and notices reach the QMI thread again. The QMI thread, held back
// while the host sleeps, is let go by the wake itself.
TEST_F(QmiTest, AWakeBetweenTheInterruptThreadsLookAndItsWaitIsNotLost) {
  ASSERT_TRUE(DriveClock([] { return UsbSetHostSleepPowerState(HOST_SLEEP_TOTALLY); }));
  Captured log;
  SleepingWaitHold hold;
  // A notice ends the pending interrupt transfer; the thread loops, sees the
  // host asleep and is held at the entry of its wait. The QMI thread waits
  // (31 s at most) for the host before it fetches the response.
  ASSERT_TRUE(module::SendQmiIndication(0x00, 0xFF, 0x0001, {}));
  ASSERT_TRUE(hold.WaitHeld());
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 31000));
  host::usb::ClearRecord();
  // The whole wake happens now: the module is told, the flag cleared, the
  // pulse given while no thread waits for it. Only the request's settle time
  // passes on the clock.
  BOOL woken = FALSE;
  std::thread wake([&] { woken = UsbSetHostSleepPowerState(HOST_SLEEP_NONE); });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kVendorSettleMs));
  wake.join();
  ASSERT_TRUE(woken);
  EXPECT_EQ(g_IsTerminalSuspended, HOST_SLEEP_NONE);
  // The QMI thread fetches the response at once.
  EXPECT_TRUE(WaitUntil([] {
    for (const auto& t : host::usb::ControlRecord())
      if (t.setup->bRequest == 0x01 && t.outcome == host::usb::Outcome::Completed) return true;
    return false;
  }));
  hold.Release();
  // The interrupt thread leaves its wait, pauses for the resume-detect
  // interval, and issues its next interrupt transfer.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(gdwResumeDetectInterval));
  EXPECT_TRUE(WaitUntil([] {
    for (const auto& t : host::usb::Record())
      if (t.kind == host::usb::TransferKind::Interrupt) return true;
    return false;
  }));
  // A request is answered through it: the answer's notice is read.
  EXPECT_TRUE(GetQmiVersionInfo());
  EXPECT_FALSE(log.Has("Failed to wait terminal resume"));
}

TEST_F(QmiTest, FrameDumpsShowHeadersAndMessageIdsOnly) {
  // Switched on for both directions: the channel reads "QMIData" when it starts.
  StopChannel();
  RegWriteDword(HKEY_CURRENT_USER, KW_DRIVER_KEY, u"QMIData", 3);
  StartChannel();
  ASSERT_TRUE(StartDmsService());
  Captured log;
  char msisdn[32] = {};
  ASSERT_TRUE(DmsGetDeviceMsisdn(msisdn, sizeof(msisdn)));
  EXPECT_TRUE(log.Has("QMIThread: Out: 13 bytes, IfType 1, length 12, flags 0x00, service 0x02"));
  EXPECT_TRUE(log.Has("message 0x0024, message length 0"));
  EXPECT_TRUE(log.Has("QMIThread: In: 33 bytes, IfType 1, length 32, flags 0x80, service 0x02"));
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find("8585550100"), std::string::npos) << line;
    EXPECT_EQ(line.find("38 35 38"), std::string::npos) << line;
  }
}

// ---- the "QMI1:" device

extern "C" {
DWORD_PTR QMI_Init(LPCWSTR, LPCVOID);
BOOL QMI_Deinit(DWORD_PTR);
DWORD_PTR QMI_Open(DWORD_PTR, DWORD, DWORD);
BOOL QMI_Close(DWORD_PTR);
DWORD QMI_Read(DWORD_PTR, LPVOID, DWORD);
DWORD QMI_Write(DWORD_PTR, LPCVOID, DWORD);
BOOL QMI_IOControl(DWORD_PTR, DWORD, PBYTE, DWORD, PBYTE, DWORD, PDWORD);
}

class QmiDeviceTest : public QmiTest {
 protected:
  void SetUp() override {
    QmiTest::SetUp();
    ASSERT_TRUE(GetQmiVersionInfo());
    m_device = QMI_Init(u"Drivers\\Active\\9", &gModem.QmiChannel);
    ASSERT_NE(m_device, 0u);
  }
  void TearDown() override {
    if (m_device != 0) QMI_Deinit(m_device);
    QmiTest::TearDown();
  }
  DWORD_PTR Open(DWORD share) { return QMI_Open(m_device, GENERIC_READ | GENERIC_WRITE, share); }
  static BYTE ClientId(DWORD_PTR open) {
    BYTE id = 0;
    DWORD returned = 0;
    EXPECT_TRUE(QMI_IOControl(open, IOCTL_QMI_GET_CLIENT_ID, nullptr, 0, &id, 1, &returned));
    return id;
  }
  // A read, with the hand-run clock moved over its 50 ms wait.
  static Bytes Read(DWORD_PTR open, DWORD size) {
    Bytes buffer(size);
    const DWORD n = DriveClock([&] { return QMI_Read(open, buffer.data(), size); });
    buffer.resize(n == static_cast<DWORD>(-1) ? 0 : n);
    return buffer;
  }
  // A service frame from the module: header, then an indication SDU with a
  // message of `length` TLV bytes (all 0xA5 after the message header).
  static Bytes Indication(uint8_t service, uint8_t clientId, uint16_t messageId, size_t tlvBytes) {
    Bytes sdu = {0x04, 0x00, 0x00, static_cast<uint8_t>(messageId), static_cast<uint8_t>(messageId >> 8),
                 static_cast<uint8_t>(tlvBytes), static_cast<uint8_t>(tlvBytes >> 8)};
    sdu.resize(sdu.size() + tlvBytes, 0xA5);
    Bytes frame;
    for (uint8_t b : {uint8_t{0x01}, static_cast<uint8_t>(sdu.size() + 5), static_cast<uint8_t>((sdu.size() + 5) >> 8),
                      uint8_t{0x80}, service, clientId})
      frame.push_back(b);
    for (uint8_t b : sdu) frame.push_back(b);
    return frame;
  }
  static void Dispatch(const Bytes& frame) { DispatchQMIMsg(frame.data(), static_cast<DWORD>(frame.size())); }

  DWORD_PTR m_device = 0;
};

TEST_F(QmiDeviceTest, ShareModeSelectsTheService) {
  struct Case {
    const char* name;
    DWORD share;
    bool opens;
    uint8_t service;
    const char* line;
  };
  const Case cases[] = {
      {"WDS with the sharing bits", 0x40000003, true, 0x01, "QMI_Open: got clientID 1 after 0 retries. ServiceType 1."},
      {"the highest bit wins", 0x60000000, true, 0x01, "ServiceType 1."},
      {"DMS", 0x20000000, true, 0x02, "ServiceType 2."},
      {"CTL", 0x80000000, true, 0x00, "ServiceType 0."},
      {"bits 21 and 20 only", 0x00300000, false, 0, "QMI_Open: Unrecognized QMI service type: 3145728."},
      {"a service the module lacks", 0x00004000, false, 0, "KW Orlo: QMI service type 245 is not supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module::ResetUsb();
    Captured log;
    const DWORD_PTR open = Open(c.share);
    EXPECT_TRUE(log.Has(c.line));
    if (!c.opens) {
      EXPECT_EQ(open, 0u);
      EXPECT_TRUE(module::QmiRequests().empty());  // refused before any request
      continue;
    }
    ASSERT_NE(open, 0u);
    ASSERT_EQ(module::QmiRequests().size(), 1u);
    EXPECT_EQ(module::QmiRequests()[0].tlvs, (Bytes{0x01, 0x01, 0x00, c.service}));
    EXPECT_EQ(ClientId(open), module::QmiClients(c.service).at(0));
    EXPECT_TRUE(QMI_Close(open));
    // The close gives the id back (CTL has none to give).
    EXPECT_EQ(module::QmiReleases().size(), c.service == 0 ? 0u : 1u);
  }
}

TEST_F(QmiDeviceTest, QueuedSdusAreReadBackToBack) {
  const DWORD_PTR open = Open(0x40000000);
  ASSERT_NE(open, 0u);
  const uint8_t id = ClientId(open);
  // Two SDUs of 40 bytes (7-byte header, 33 TLV bytes).
  const Bytes first = Indication(0x01, id, 0x0022, 33), second = Indication(0x01, 0xFF, 0x0001, 33);
  Dispatch(first);
  Dispatch(second);
  Bytes both(first.begin() + 6, first.end());
  both.insert(both.end(), second.begin() + 6, second.end());
  ASSERT_EQ(both.size(), 80u);
  EXPECT_EQ(Read(open, 100), both);
  // Again, read as 50 and then the other 30.
  Dispatch(first);
  Dispatch(second);
  EXPECT_EQ(Read(open, 50), Bytes(both.begin(), both.begin() + 50));
  EXPECT_EQ(Read(open, 100), Bytes(both.begin() + 50, both.end()));
  EXPECT_TRUE(Read(open, 100).empty());

  // An SDU the 2048-byte queue cannot take is dropped; what was queued stays.
  Captured log;
  Dispatch(first);
  Dispatch(Indication(0x01, id, 0x0022, 2093));  // 2100 bytes
  EXPECT_TRUE(log.Has("KW Orlo - ProcessClientMsg: Failed to write msg to client " + std::to_string(id) + " queue."));
  EXPECT_EQ(Read(open, 3000), Bytes(first.begin() + 6, first.end()));
  EXPECT_TRUE(QMI_Close(open));
}

TEST_F(QmiDeviceTest, FramesReachTheirClientsOnly) {
  ASSERT_TRUE(StartWdsService());
  ASSERT_TRUE(StartDmsService());
  const DWORD_PTR wds = Open(0x40000000), dms = Open(0x20000000), dms2 = Open(0x20000000);
  ASSERT_TRUE(wds != 0 && dms != 0 && dms2 != 0);
  const BYTE own = gModem.QmiChannel.bWdsClientId;
  ASSERT_NE(own, ClientId(wds));
  Dispatch(Indication(0x01, own, 0x0022, 5));             // the driver's own WDS client
  EXPECT_TRUE(Read(wds, 100).empty());
  Dispatch(Indication(0x01, ClientId(wds), 0x0022, 5));   // the handle's own
  EXPECT_EQ(Read(wds, 100).size(), 12u);
  Dispatch(Indication(0x02, 0xFF, 0x0001, 5));            // broadcast DMS: every DMS handle
  EXPECT_EQ(Read(dms, 100).size(), 12u);
  EXPECT_EQ(Read(dms2, 100).size(), 12u);
  EXPECT_TRUE(Read(wds, 100).empty());
  for (DWORD_PTR h : {wds, dms, dms2}) EXPECT_TRUE(QMI_Close(h));
}

TEST_F(QmiDeviceTest, WritesQueueWholeSdusOrNothing) {
  const DWORD_PTR open = Open(0x40000000);
  ASSERT_NE(open, 0u);
  const uint8_t id = ClientId(open);
  // WDS request 0x0023, transaction 0x0102, 3 bytes of message: an empty TLV 10.
  const Bytes sdu = {0x00, 0x02, 0x01, 0x23, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00};
  EXPECT_EQ(QMI_Write(open, sdu.data(), 10), 16u);
  // The version query, the client id, then this.
  ASSERT_TRUE(WaitUntil([] { return module::EncapsulatedCommands().size() == 3; }));
  Bytes frame = {0x01, 0x0F, 0x00, 0x00, 0x01, id};
  frame.insert(frame.end(), sdu.begin(), sdu.end());
  EXPECT_EQ(module::EncapsulatedCommands()[2], frame);

  struct Case {
    const char* name;
    DWORD size;
    DWORD terminal;
    DWORD result;
    DWORD error;
  };
  const Case cases[] = {
      {"the largest the I/O buffer carries", 2042, 0, 2048, 0},
      {"one byte more", 2043, 0, static_cast<DWORD>(-1), ERROR_INVALID_PARAMETER},
      {"above 16 bits", 70000, 0, static_cast<DWORD>(-1), ERROR_INVALID_PARAMETER},
      {"while the host sleeps", 10, 1, static_cast<DWORD>(-1), ERROR_WRITE_FAULT},
  };
  // WDS 0x0023 whose message is one filler TLV 10 up to the size of the case.
  Bytes big(70000, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes head = {0x00, 0x01, 0x00, 0x23, 0x00, static_cast<uint8_t>(c.size - 7),
                        static_cast<uint8_t>((c.size - 7) >> 8), 0x10, static_cast<uint8_t>(c.size - 10),
                        static_cast<uint8_t>((c.size - 10) >> 8)};
    std::copy(head.begin(), head.end(), big.begin());
    SetTerminalSuspended(c.terminal);
    const size_t before = module::EncapsulatedCommands().size();
    const size_t records = host::usb::ControlRecord().size();
    SetLastError(0);
    EXPECT_EQ(QMI_Write(open, big.data(), c.size), c.result);
    if (c.error == 0) {
      // The module has it and its answer has been fetched before the next
      // case lets the host sleep (the QMI thread would hold back for it).
      ASSERT_TRUE(WaitUntil([&] { return module::EncapsulatedCommands().size() == before + 1; }));
      ASSERT_TRUE(WaitUntil([&] {
        const auto record = host::usb::ControlRecord();
        for (size_t i = records; i < record.size(); ++i)
          if (record[i].setup->bRequest == 0x01 && record[i].outcome == host::usb::Outcome::Completed) return true;
        return false;
      }));
    } else {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(gModem.QmiChannel.SendRing.GetCount(), 0u);
      EXPECT_EQ(module::EncapsulatedCommands().size(), before);
    }
    SetTerminalSuspended(HOST_SLEEP_NONE);
  }
  // A thread that saw the host asleep pauses on the clock after the wake
  // before it reads notices again; the close's release waits for one.
  EXPECT_TRUE(DriveShortWaits([&] { return QMI_Close(open); }));
}

TEST_F(QmiDeviceTest, CloseWaitsForAReadInProgress) {
  const DWORD_PTR open = Open(0x40000000);
  ASSERT_NE(open, 0u);
  Dispatch(Indication(0x01, ClientId(open), 0x0022, 5));
  std::atomic<DWORD> got{0};
  std::thread reader([&] {
    BYTE buffer[64];
    got = QMI_Read(open, buffer, sizeof(buffer));
  });
  // The read waits its 50 ms; the close waits for it to end before the queue goes.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 50));
  std::atomic<int> closed{0};
  std::thread closer([&] { closed = QMI_Close(open) ? 1 : 2; });
  // The release is answered in real time; then the close waits 10 ms at a time.
  ASSERT_TRUE(WaitUntil([] { return module::QmiReleases().size() == 1; }));
  while (closed == 0)
    if (host::clock::WaitForDeadline(host::clock::NowMs() + 10, 5) && closed == 0) host::clock::Advance(10);
  closer.join();
  reader.join();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(got, 12u);
  EXPECT_EQ(module::QmiReleases().size(), 1u);
}

TEST_F(QmiDeviceTest, IoControlSizeRules) {
  const DWORD_PTR open = Open(0x40000000);
  ASSERT_NE(open, 0u);
  Dispatch(Indication(0x01, ClientId(open), 0x0022, 5));
  struct Case {
    const char* name;
    DWORD code;
    DWORD in;
    DWORD out;
    bool returned;  // a returned-size pointer is given
    BOOL result;
    DWORD error;    // the last error after it (preset to 0)
  };
  const Case cases[] = {
      {"client id", IOCTL_QMI_GET_CLIENT_ID, 0, 1, true, TRUE, 0},
      {"client id without a returned-size pointer", IOCTL_QMI_GET_CLIENT_ID, 0, 1, false, FALSE, 0},
      {"client id into 0 bytes", IOCTL_QMI_GET_CLIENT_ID, 0, 0, true, FALSE, 0},
      {"get wait mask, 3 bytes", IOCTL_SERIAL_GET_WAIT_MASK, 0, 3, true, FALSE, ERROR_INVALID_PARAMETER},
      {"set wait mask, 3 bytes", IOCTL_SERIAL_SET_WAIT_MASK, 3, 0, true, FALSE, ERROR_INVALID_PARAMETER},
      {"set wait mask", IOCTL_SERIAL_SET_WAIT_MASK, 4, 0, true, TRUE, 0},
      {"wait on mask, 3 bytes", IOCTL_SERIAL_WAIT_ON_MASK, 0, 3, true, FALSE, ERROR_INVALID_PARAMETER},
      {"comm status, 15 bytes", IOCTL_SERIAL_GET_COMMSTATUS, 0, 15, true, FALSE, ERROR_INVALID_PARAMETER},
      {"modem status, 3 bytes", IOCTL_SERIAL_GET_MODEMSTATUS, 0, 3, true, FALSE, ERROR_INVALID_PARAMETER},
      {"purge, 3 bytes", IOCTL_SERIAL_PURGE, 3, 0, true, FALSE, ERROR_INVALID_PARAMETER},
      {"device state, 3 bytes", IOCTL_VEK_GET_DEVICE_STATE, 0, 3, true, FALSE, ERROR_INVALID_PARAMETER},
      {"vendor read, 35 bytes", IOCTL_VEK_VENDOR_READ, 35, 0, true, FALSE, ERROR_INVALID_PARAMETER},
      {"power get, 3 bytes: no error", IOCTL_POWER_GET, 0, 3, true, TRUE, 0},
      {"power capabilities, 47 bytes: no error", IOCTL_POWER_CAPABILITIES, 0, 47, true, TRUE, 0},
      {"set DTR", IOCTL_SERIAL_SET_DTR, 0, 0, true, FALSE, ERROR_INVALID_PARAMETER},
      {"enable IR", IOCTL_SERIAL_ENABLE_IR, 0, 0, true, FALSE, 0},
      {"an unknown code", 0x00229999, 0, 0, true, TRUE, 0},
  };
  BYTE in[64] = {1, 0, 0, 0}, out[64];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD returned = 0;
    SetLastError(0);
    EXPECT_EQ(QMI_IOControl(open, c.code, c.in ? in : nullptr, c.in, c.out ? out : nullptr, c.out,
                            c.returned ? &returned : nullptr),
              c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Comm status with an SDU queued: input count 0; a purge keeps the SDU.
  SERIAL_DEV_STATUS status = {};
  DWORD returned = 0;
  ASSERT_TRUE(QMI_IOControl(open, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, reinterpret_cast<BYTE*>(&status),
                            sizeof(status), &returned));
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(status.ComStat.cbInQue, 0u);
  BYTE purge[4] = {0x08, 0, 0, 0};
  EXPECT_TRUE(QMI_IOControl(open, IOCTL_SERIAL_PURGE, purge, 4, nullptr, 0, nullptr));
  EXPECT_EQ(Read(open, 100).size(), 12u);
  EXPECT_TRUE(QMI_Close(open));
}

TEST_F(QmiDeviceTest, NewWaitMaskEndsARunningWaitWithNoEvents) {
  const DWORD_PTR open = Open(0x40000000);
  ASSERT_NE(open, 0u);
  BYTE mask[4] = {EV_RXCHAR, 0, 0, 0};
  ASSERT_TRUE(QMI_IOControl(open, IOCTL_SERIAL_SET_WAIT_MASK, mask, 4, nullptr, 0, nullptr));
  std::atomic<int> state{0};
  DWORD events = 0xFFFF;
  std::thread waiter([&] {
    DWORD returned = 0;
    state = QMI_IOControl(open, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, reinterpret_cast<BYTE*>(&events), 4, &returned) ? 1 : 2;
  });
  // An SDU for the handle raises EV_RXCHAR.
  Dispatch(Indication(0x01, ClientId(open), 0x0022, 5));
  waiter.join();
  EXPECT_EQ(state, 1);
  EXPECT_EQ(events, static_cast<DWORD>(EV_RXCHAR));
  // A new mask during a wait ends it with no events.
  state = 0;
  std::thread second([&] {
    DWORD returned = 0;
    state = QMI_IOControl(open, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, reinterpret_cast<BYTE*>(&events), 4, &returned) ? 1 : 2;
  });
  state = 0;
  // Until the wait has begun a new mask has nothing to end: it is set again.
  while (state == 0) {
    ASSERT_TRUE(QMI_IOControl(open, IOCTL_SERIAL_SET_WAIT_MASK, mask, 4, nullptr, 0, nullptr));
    std::this_thread::yield();
  }
  second.join();
  EXPECT_EQ(state, 1);
  EXPECT_EQ(events, 0u);
  EXPECT_TRUE(QMI_Close(open));
}

TEST_F(QmiDeviceTest, CloseWhoseReleaseFailsStillLeavesTheRouting) {
  const DWORD_PTR open = Open(0x40000000);
  ASSERT_NE(open, 0u);
  const uint8_t id = ClientId(open);
  module::SetQmiError(0x00, 0x0023, 0x0022);
  EXPECT_FALSE(QMI_Close(open));
  // A frame for the released handle's id reaches nothing (no freed queue).
  Captured log;
  Dispatch(Indication(0x01, id, 0x0022, 5));
  EXPECT_FALSE(log.Has("ProcessClientMsg"));
}

// Helpers of the tests below: a handle's SDUs awaited through its comm
// events (the mask is set before the request goes out, so that the answer's
// event is not missed), then read.
void WatchReceived(DWORD_PTR open) {
  BYTE mask[4] = {EV_RXCHAR, 0, 0, 0};
  ASSERT_TRUE(QMI_IOControl(open, IOCTL_SERIAL_SET_WAIT_MASK, mask, 4, nullptr, 0, nullptr));
}
bool WaitReceived(DWORD_PTR open) {
  DWORD events = 0, returned = 0;
  return QMI_IOControl(open, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, reinterpret_cast<BYTE*>(&events), 4, &returned) &&
         events == EV_RXCHAR;
}
// One read, the clock moved over its own 50 ms wait alone (a transfer's
// wait of the QMI thread is never run out by it).
Bytes ReadNow(DWORD_PTR open, DWORD size) {
  Bytes buffer(size);
  DWORD n = 0;
  std::thread reader([&] { n = QMI_Read(open, buffer.data(), size); });
  EXPECT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kReadWaitMs));
  reader.join();
  buffer.resize(n == static_cast<DWORD>(-1) ? 0 : n);
  return buffer;
}
// What reached the handle, once something has: an SDU for any handle raises
// the event on every handle that waits for it, so a wake alone proves nothing.
Bytes ReadReceived(DWORD_PTR open) {
  for (int round = 0; round < 50; ++round) {
    Bytes bytes = ReadNow(open, 2048);
    if (!bytes.empty() || !WaitReceived(open)) return bytes;
  }
  return {};
}
// A CTL request SDU: request, transaction id, message id, TLV 01 with `value`.
Bytes CtlRequest(uint8_t transactionId, uint16_t messageId, const Bytes& value) {
  Bytes sdu = {0x00, transactionId, static_cast<uint8_t>(messageId), static_cast<uint8_t>(messageId >> 8),
               static_cast<uint8_t>(3 + value.size()), 0x00, 0x01, static_cast<uint8_t>(value.size()), 0x00};
  sdu.insert(sdu.end(), value.begin(), value.end());
  return sdu;
}

TEST_F(QmiDeviceTest, SdusShorterThanTheirHeaderAreRefusedNeverSent) {
  const DWORD_PTR wds = Open(0x40000000), ctl = Open(0x80000000);
  ASSERT_TRUE(wds != 0 && ctl != 0);
  // A service SDU's header is 7 bytes (flags, transaction id 2, message id 2,
  // length 2); a CTL SDU's 6 (its transaction id is 1 byte). 11 bytes: WDS
  // 0x0001 with TLV 10 = 1, a request the module answers.
  const Bytes request = {0x00, 0x07, 0x00, 0x01, 0x00, 0x04, 0x00, 0x10, 0x01, 0x00, 0x01};
  struct Case {
    const char* name;
    DWORD_PTR open;
    DWORD size;
    DWORD result;
  };
  const Case cases[] = {
      {"WDS, 0 bytes", wds, 0, static_cast<DWORD>(-1)},
      {"WDS, 3 bytes", wds, 3, static_cast<DWORD>(-1)},
      {"WDS, 6 bytes: one short of the header", wds, 6, static_cast<DWORD>(-1)},
      {"CTL, 5 bytes", ctl, 5, static_cast<DWORD>(-1)},
      {"WDS, 11 bytes", wds, 11, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = module::EncapsulatedCommands().size();
    SetLastError(0);
    EXPECT_EQ(QMI_Write(c.open, request.data(), c.size), c.result);
    if (c.result == static_cast<DWORD>(-1)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      EXPECT_EQ(gModem.QmiChannel.SendRing.GetCount(), 0u);
      EXPECT_EQ(module::EncapsulatedCommands().size(), before);
      continue;
    }
    ASSERT_TRUE(WaitUntil([&] { return module::EncapsulatedCommands().size() == before + 1; }));
    Bytes frame = {0x01, 0x10, 0x00, 0x00, 0x01, ClientId(wds)};
    frame.insert(frame.end(), request.begin(), request.end());
    EXPECT_EQ(module::EncapsulatedCommands().back(), frame);
  }
  for (DWORD_PTR h : {wds, ctl}) EXPECT_TRUE(QMI_Close(h));
}

// A write refused whole: -1 with invalid parameter, nothing queued, nothing
// reaches the module.
void ExpectWriteRefused(DWORD_PTR open, const Bytes& sdu) {
  const size_t before = module::EncapsulatedCommands().size();
  SetLastError(0);
  EXPECT_EQ(QMI_Write(open, sdu.data(), static_cast<DWORD>(sdu.size())), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(gModem.QmiChannel.SendRing.GetCount(), 0u);
  EXPECT_EQ(module::EncapsulatedCommands().size(), before);
}

// A write sent: the SDU and its 6-byte QMUX header queued, the SDU as it was
// written behind that header at the module.
void ExpectWriteSent(DWORD_PTR open, const Bytes& sdu) {
  const size_t before = module::EncapsulatedCommands().size();
  ASSERT_EQ(QMI_Write(open, sdu.data(), static_cast<DWORD>(sdu.size())), sdu.size() + 6);
  ASSERT_TRUE(WaitUntil([&] { return module::EncapsulatedCommands().size() == before + 1; }));
  const Bytes sent = module::EncapsulatedCommands().back();
  EXPECT_EQ(Bytes(sent.begin() + 6, sent.end()), sdu);
}

// A write is one whole QMI message: its message length is the bytes behind
// the SDU header (6 bytes for CTL, 7 for the other services) and its TLVs
// (type 1, length 2, value) fill the message exactly. Any other write is
// refused before it is queued: nothing reaches the module.
TEST_F(QmiDeviceTest, WritesWhoseMessageOrTlvLengthsDisagreeWithTheirBytesAreRefused) {
  const DWORD_PTR wds = Open(0x40000000), ctl = Open(0x80000000);
  ASSERT_TRUE(wds != 0 && ctl != 0);
  struct Case {
    const char* name;
    DWORD_PTR open;
    Bytes sdu;
  };
  const Case refused[] = {
      {"WDS 0x0023, 7 bytes, message length 4", wds, {0x00, 0x01, 0x00, 0x23, 0x00, 0x04, 0x00}},
      {"WDS 0x0023, 8 bytes, message length 0", wds, {0x00, 0x01, 0x00, 0x23, 0x00, 0x00, 0x00, 0x10}},
      {"WDS 0x0001, message length 5, 4 bytes behind the header",
       wds, {0x00, 0x01, 0x00, 0x01, 0x00, 0x05, 0x00, 0x10, 0x01, 0x00, 0x01}},
      {"WDS 0x0001, TLV 10 of length 2 with 1 byte of value", wds,
       {0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x10, 0x02, 0x00, 0x01}},
      {"WDS 0x0001, a stray byte behind the last TLV, inside the message", wds,
       {0x00, 0x01, 0x00, 0x01, 0x00, 0x05, 0x00, 0x10, 0x01, 0x00, 0x01, 0xEE}},
      {"WDS 0x0001, a TLV header cut after 2 bytes", wds, {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x10, 0x01}},
      {"WDS 0x0001, TLV length 0xFFFF", wds, {0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x10, 0xFF, 0xFF, 0x01}},
      {"CTL 0x0021, a stray byte behind the message", ctl,
       {0x00, 0x06, 0x21, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0xFF, 0x00}},
      {"CTL 0x0022, message length 5, 4 bytes behind the header", ctl,
       {0x00, 0x07, 0x22, 0x00, 0x05, 0x00, 0x01, 0x01, 0x00, 0x01}},
      {"CTL 0x0021, TLV 01 of length 2 with 1 byte of value", ctl,
       {0x00, 0x08, 0x21, 0x00, 0x04, 0x00, 0x01, 0x02, 0x00, 0xFF}},
      {"CTL, a service SDU's header (7 bytes, message length 0)", ctl, {0x00, 0x09, 0x00, 0x21, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ExpectWriteRefused(c.open, c.sdu);
  }

  // Whole messages go: no TLVs at all, an empty TLV, two TLVs back to back.
  const Case whole[] = {
      {"WDS 0x0023, no TLVs", wds, {0x00, 0x11, 0x00, 0x23, 0x00, 0x00, 0x00}},
      {"WDS 0x0023, an empty TLV 10", wds, {0x00, 0x12, 0x00, 0x23, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00}},
      {"WDS 0x0001, TLVs 10 and 11", wds,
       {0x00, 0x13, 0x00, 0x01, 0x00, 0x0C, 0x00, 0x10, 0x01, 0x00, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00}},
      {"CTL 0x0021, TLV 01 = 0xFF", ctl, {0x00, 0x14, 0x21, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0xFF}},
  };
  for (const Case& c : whole) {
    SCOPED_TRACE(c.name);
    ExpectWriteSent(c.open, c.sdu);
  }
  for (DWORD_PTR h : {wds, ctl}) EXPECT_TRUE(QMI_Close(h));
}

// A client writes requests: SDU control flags 0x00. A whole SDU that carries
// a response's or an indication's flags (services: 0x02 response, 0x04
// indication; CTL: 0x01 response, 0x02 indication) is the module's to send,
// and is refused before it is queued: nothing reaches the module.
TEST_F(QmiDeviceTest, WritesThatAreNotRequestsAreRefused) {
  const DWORD_PTR wds = Open(0x40000000), ctl = Open(0x80000000);
  ASSERT_TRUE(wds != 0 && ctl != 0);
  Captured log;
  struct Case {
    const char* name;
    DWORD_PTR open;
    Bytes sdu;
    const char* flags;  // as the log line names them
  };
  const Case refused[] = {
      // flags 02, transaction 0x0001, WDS 0x0023, message length 7: result TLV 02, length 4, success.
      {"WDS response", wds, {0x02, 0x01, 0x00, 0x23, 0x00, 0x07, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},
       "0x02"},
      // flags 04, transaction 0x0002, WDS 0x0022 (packet service status), message length 5: TLV 01 {2, 0}.
      {"WDS indication", wds, {0x04, 0x02, 0x00, 0x22, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00}, "0x04"},
      // flags 06, transaction 0x0003, WDS 0x0023, no TLVs.
      {"WDS response and indication flags", wds, {0x06, 0x03, 0x00, 0x23, 0x00, 0x00, 0x00}, "0x06"},
      // flags 01, transaction 0x05, CTL 0x0022, message length 12: result TLV success, TLV 01 {WDS, 7}.
      {"CTL response", ctl,
       {0x01, 0x05, 0x22, 0x00, 0x0C, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x07},
       "0x01"},
      // flags 02, transaction 0x00, CTL 0x0021, message length 4: TLV 01 {0xFF}.
      {"CTL indication", ctl, {0x02, 0x00, 0x21, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0xFF}, "0x02"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ExpectWriteRefused(c.open, c.sdu);
    EXPECT_TRUE(log.Has("QMI_Write: SDU of " + std::to_string(c.sdu.size()) + " bytes from client " +
                        std::to_string(ClientId(c.open)) + " with control flags " + c.flags +
                        ", not a request, refused."));
  }
  // The same messages as requests go.
  const Case requests[] = {
      {"WDS 0x0023 request", wds, {0x00, 0x04, 0x00, 0x23, 0x00, 0x00, 0x00}, "0x00"},
      {"CTL 0x0021 request", ctl, {0x00, 0x06, 0x21, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0xFF}, "0x00"},
  };
  for (const Case& c : requests) {
    SCOPED_TRACE(c.name);
    ExpectWriteSent(c.open, c.sdu);
  }
  for (DWORD_PTR h : {wds, ctl}) EXPECT_TRUE(QMI_Close(h));
}

// A client's CTL transaction whose id is that of the driver's own CTL
// transaction in flight: the module's answer goes to the client alone, and
// the driver's transaction waits on for its own answer.
TEST_F(QmiDeviceTest, AClientsCtlResponseNeverCompletesTheDriversTransaction) {
  const DWORD_PTR ctl = Open(0x80000000);
  ASSERT_NE(ctl, 0u);
  ASSERT_NE(ClientId(ctl), 0);  // client 0 is the driver's own
  WatchReceived(ctl);
  module::SilenceQmi(0x00, 0x0022);
  const size_t before = module::QmiRequests().size();
  std::atomic<int> driver{0};
  BYTE driverId = 0;
  WORD driverError = 0;
  std::thread caller([&] { driver = GetClientID(0x01, &driverId, &driverError) ? 1 : 2; });
  ASSERT_TRUE(WaitUntil([&] { return module::QmiRequests().size() == before + 1; }));
  const module::QmiRequest own = module::QmiRequests().back();
  ASSERT_EQ(own.clientId, 0);
  ASSERT_EQ(own.messageId, 0x0022);
  const uint8_t transaction = static_cast<uint8_t>(own.transactionId);

  // The client asks for a WDS client id under the same transaction id.
  const Bytes request = CtlRequest(transaction, 0x0022, {0x01});
  ASSERT_EQ(QMI_Write(ctl, request.data(), static_cast<DWORD>(request.size())), request.size() + 6);
  ASSERT_TRUE(WaitReceived(ctl));
  EXPECT_EQ(driver, 0);  // still waiting
  EXPECT_EQ(Ctl()->InFlight(), 1u);
  const std::vector<uint8_t> clients = module::QmiClients(0x01);
  ASSERT_EQ(clients.size(), 1u);
  // The driver's transaction ends at its own time-out, empty-handed.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(2000));
  caller.join();
  EXPECT_EQ(driver, 2);
  EXPECT_EQ(driverError, 0xFFFE);
  // The client has its answer: response, its transaction id, 0x0022, result
  // success, TLV 01 {WDS, the id}.
  const Bytes answer = ReadReceived(ctl);
  EXPECT_EQ(answer, (Bytes{0x01, transaction, 0x22, 0x00, 0x0C, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                           0x02, 0x00, 0x01, clients[0]}));
  EXPECT_TRUE(QMI_Close(ctl));
}

// A control-service handle releases the client ids it holds (its own and
// those its requests obtained), never another handle's.
TEST_F(QmiDeviceTest, CtlReleaseOfAnotherHandlesClientIdIsRefused) {
  const DWORD_PTR wds = Open(0x40000000), ctl = Open(0x80000000);
  ASSERT_TRUE(wds != 0 && ctl != 0);
  const uint8_t other = ClientId(wds);
  WatchReceived(ctl);
  Captured log;
  struct Case {
    const char* name;
    Bytes sdu;
  };
  const Case refused[] = {
      {"another handle's WDS id", CtlRequest(0x31, 0x0023, {0x01, other})},
      {"an id nobody holds", CtlRequest(0x32, 0x0023, {0x01, 0x77})},
      {"a TLV running past the message", {0x00, 0x33, 0x23, 0x00, 0x05, 0x00, 0x01, 0x03, 0x00, 0x01, other}},
      {"no client id TLV", {0x00, 0x34, 0x23, 0x00, 0x04, 0x00, 0x02, 0x01, 0x00, 0x01}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const size_t before = module::EncapsulatedCommands().size();
    SetLastError(0);
    EXPECT_EQ(QMI_Write(ctl, c.sdu.data(), static_cast<DWORD>(c.sdu.size())), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(module::EncapsulatedCommands().size(), before);
  }
  EXPECT_TRUE(log.Has("QMI_Write: release of client id " + std::to_string(other) + " of service 1 refused"));
  EXPECT_TRUE(module::QmiReleases().empty());
  EXPECT_EQ(module::QmiClients(0x01), Bytes{other});

  // An id the handle obtained itself it may give back, once.
  const Bytes get = CtlRequest(0x41, 0x0022, {0x01});
  ASSERT_EQ(QMI_Write(ctl, get.data(), static_cast<DWORD>(get.size())), get.size() + 6);
  const Bytes got = ReadReceived(ctl);
  ASSERT_EQ(got.size(), 18u);
  const uint8_t mine = got[17];
  ASSERT_NE(mine, other);
  const Bytes release = CtlRequest(0x42, 0x0023, {0x01, mine});
  ASSERT_EQ(QMI_Write(ctl, release.data(), static_cast<DWORD>(release.size())), release.size() + 6);
  ASSERT_TRUE(WaitUntil([&] { return module::QmiReleases().size() == 1; }));
  EXPECT_EQ(module::QmiReleases()[0], std::make_pair(uint8_t{0x01}, mine));
  EXPECT_EQ(QMI_Write(ctl, release.data(), static_cast<DWORD>(release.size())), static_cast<DWORD>(-1));
  // The other handle keeps its id until its own close gives it back.
  EXPECT_EQ(module::QmiClients(0x01), Bytes{other});
  EXPECT_TRUE(QMI_Close(wds));
  EXPECT_EQ(module::QmiReleases().back(), std::make_pair(uint8_t{0x01}, other));
  EXPECT_TRUE(QMI_Close(ctl));
}

// A writer that never pauses gets a few frames into the shared send ring and
// then finds it full for itself; the others' opens and transactions go on.
TEST_F(QmiDeviceTest, OneWriterCannotFillTheSendRingForTheOthers) {
  const DWORD_PTR hog = Open(0x40000000), other = Open(0x20000000);
  ASSERT_TRUE(hog != 0 && other != 0);
  // The hog's SDU: WDS 0x0023 (answered with the rates) carrying a filler TLV
  // 10 of 2032 bytes: 2042 bytes, the largest a frame carries.
  Bytes big = {0x00, 0x01, 0x00, 0x23, 0x00, 0xF3, 0x07, 0x10, 0xF0, 0x07};
  big.resize(2042, 0x5A);
  // DMS 0x0024 (the number), no TLVs.
  const Bytes ask = {0x00, 0x09, 0x00, 0x24, 0x00, 0x00, 0x00};
  auto write = [](DWORD_PTR open, const Bytes& sdu) {
    return QMI_Write(open, sdu.data(), static_cast<DWORD>(sdu.size()));
  };

  // The QMI thread is held in a send that never completes (10 s on the clock).
  host::usb::InjectFault(0, {.kind = host::usb::FaultKind::Timeout, .request = 0x00});
  const size_t held = host::usb::ControlRecord().size();
  ASSERT_EQ(write(hog, big), 2048u);
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 10000));
  ASSERT_EQ(gModem.QmiChannel.SendRing.GetCount(), 0u);  // that frame is out of the ring
  // Four more frames wait in the ring; then the ring is full for the hog.
  std::vector<DWORD> results;
  for (int i = 0; i < 10; ++i) results.push_back(write(hog, big));
  EXPECT_EQ(results, (std::vector<DWORD>{2048, 2048, 2048, 2048, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(gModem.QmiChannel.SendRing.GetCount(), 4u * 2048u);
  // Not for the other client.
  WatchReceived(other);
  ASSERT_EQ(write(other, ask), 13u);
  // Meanwhile the module holds a frame of its own (an indication for a WDS
  // client nobody holds).
  const Bytes indication = {0x01, 0x0C, 0x00, 0x80, 0x01, 0x77, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  ASSERT_TRUE(module::SendQmiIndication(0x01, 0x77, 0x0001, {}));
  ASSERT_TRUE(WaitUntil([] { return IsEventSet(gModem.QmiChannel.hResponseAvailableEvent) != FALSE; }));
  // The held send is given up; the queued frames go out in order and are answered.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(10000));
  const Bytes answer = ReadReceived(other);
  ASSERT_GE(answer.size(), 7u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 5), (Bytes{0x02, 0x09, 0x00, 0x24, 0x00}));
  ASSERT_TRUE(WaitUntil([] { return gModem.QmiChannel.SendRing.GetCount() == 0; }));
  // The module's frame was fetched before the next of the queued frames went
  // out: a full ring does not hold back what the module has to give.
  {
    const std::vector<host::usb::Transfer> record = host::usb::ControlRecord();
    ASSERT_GE(record.size(), held + 3);
    EXPECT_EQ(record[held].setup->bRequest, 0x00);  // the held send
    EXPECT_EQ(record[held].outcome, host::usb::Outcome::Aborted);
    EXPECT_EQ(record[held + 1].setup->bRequest, 0x01);
    EXPECT_EQ(record[held + 1].data, indication);
    Bytes frame = {0x01, 0xFF, 0x07, 0x00, 0x01, ClientId(hog)};  // the hog's next frame
    frame.insert(frame.end(), big.begin(), big.end());
    EXPECT_EQ(record[held + 2].setup->bRequest, 0x00);
    EXPECT_EQ(record[held + 2].data, frame);
  }
  EXPECT_EQ(write(hog, big), 2048u);  // the hog's share is free again

  // From here each answer to the hog (result and a filler TLV 10 of 1100
  // bytes) is more than half of the hog's 2048-byte queue: at most one more
  // reaches it. The others' reads below wake on an SDU for any handle that
  // waits; the hog's short answers would wake them some fifty times more,
  // as many as a read's rounds.
  Bytes hogAnswer = {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x4C, 0x04};
  hogAnswer.resize(hogAnswer.size() + 1100, 0xA5);
  module::SetQmiReply(0x01, 0x0023, hogAnswer, UINT_MAX);

  // The hog writes without pause while new clients open, ask and close.
  {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      while (!stop) {
        write(hog, big);
        std::this_thread::yield();
      }
    });
    struct Joiner {
      std::atomic<bool>& stop;
      std::thread& thread;
      ~Joiner() {
        stop = true;
        thread.join();
      }
    } joiner{stop, writer};
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      const DWORD_PTR client = Open(0x20000000);
      ASSERT_NE(client, 0u);
      WatchReceived(client);
      ASSERT_EQ(write(client, ask), 13u);
      const Bytes reply = ReadReceived(client);
      ASSERT_GE(reply.size(), 7u);
      EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes{0x02, 0x09, 0x00, 0x24, 0x00}));
      EXPECT_TRUE(QMI_Close(client));
    }
  }
  for (DWORD_PTR h : {hog, other}) EXPECT_TRUE(QMI_Close(h));
}

class PowerStateTest : public QmiDeviceTest {
 protected:
  void SetUp() override {
    QmiDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    gQmiFilteringSupport = 1;
    gdwSavePowerInD2 = 1;
  }
  void TearDown() override {
    gQmiFilteringSupport = 0;
    gQmiFilterCnt = 0;
    gdwSavePowerInD2 = 0;
    gDevicePwrState = 0;
    SetTerminalSuspended(HOST_SLEEP_NONE);
    QmiDeviceTest::TearDown();
  }
  static std::vector<uint16_t> HostSleepRequests() {
    std::vector<uint16_t> values;
    for (const auto& t : host::usb::ControlRecord())
      if (t.setup->bmRequestType == 0x40 && t.setup->bRequest == 0x09) values.push_back(t.setup->wValue);
    return values;
  }
  // The CTL messages the module received since `from`, by message id.
  static std::vector<uint16_t> CtlMessages(size_t from) {
    std::vector<uint16_t> ids;
    const auto requests = module::QmiRequests();
    for (size_t i = from; i < requests.size(); ++i)
      if (requests[i].service == 0x00) ids.push_back(requests[i].messageId);
    return ids;
  }
};

TEST_F(PowerStateTest, QmiDeviceFiltersTheModuleInD2AndWakesItInD0) {
  // Two clients open: more than the power manager's one.
  const DWORD_PTR wds = Open(0x40000000), dms = Open(0x20000000);
  ASSERT_TRUE(wds != 0 && dms != 0);
  auto set = [&](DWORD state) {
    return DriveShortWaits([&] {
      DWORD returned = 0;
      return QMI_IOControl(wds, IOCTL_POWER_SET, nullptr, 0, reinterpret_cast<BYTE*>(&state), 4, &returned);
    });
  };
  Captured log;
  host::usb::ClearRecord();
  size_t from = module::QmiRequests().size();
  EXPECT_TRUE(set(2));
  // Only VOICE's all-call-status indication (0x002E) may come in power-save
  // state 1: TLV 01, length 5: state 1, service 0x09; TLV 11, length 2: 0x002E.
  EXPECT_EQ(CtlMessages(from), (std::vector<uint16_t>{0x0029, 0x002A}));
  EXPECT_EQ(module::QmiPowerSaveSettings(),
            (std::vector<Bytes>{{0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x11, 0x02, 0x00, 0x2E, 0x00}}));
  EXPECT_EQ(module::QmiPowerSaveMode(), 1u);
  // From D0 with two clients and "SavePowerInD2": the host sleeps.
  EXPECT_EQ(HostSleepRequests(), std::vector<uint16_t>{1});
  EXPECT_EQ(g_IsTerminalSuspended, HOST_SLEEP_TOTALLY);
  EXPECT_EQ(gDevicePwrState.load(), 2u);
  EXPECT_TRUE(log.Has("VEKUSB Handled IOCTRL_POWER_SET (D2 state), (prevDState = D0), actualOpennedPortCnt = 1 => status = 1"));

  // The same state again: nothing goes out.
  from = module::QmiRequests().size();
  EXPECT_TRUE(set(2));
  EXPECT_TRUE(CtlMessages(from).empty());
  EXPECT_EQ(HostSleepRequests(), std::vector<uint16_t>{1});

  // D0: the host wakes first, then the filter is lifted.
  EXPECT_TRUE(set(0));
  EXPECT_EQ(HostSleepRequests(), (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(CtlMessages(from), std::vector<uint16_t>{0x002A});
  EXPECT_EQ(module::QmiPowerSaveMode(), 0u);
  EXPECT_EQ(g_IsTerminalSuspended, HOST_SLEEP_NONE);

  // D3: the host sleeps, no power-save message.
  from = module::QmiRequests().size();
  EXPECT_TRUE(set(3));
  EXPECT_EQ(HostSleepRequests(), (std::vector<uint16_t>{1, 0, 1}));
  EXPECT_TRUE(CtlMessages(from).empty());
  EXPECT_TRUE(set(0));
  EXPECT_EQ(HostSleepRequests(), (std::vector<uint16_t>{1, 0, 1, 0}));
  // The interrupt thread may still be in its pause after the host woke.
  for (DWORD_PTR h : {wds, dms}) EXPECT_TRUE(DriveShortWaits([&] { return QMI_Close(h); }));
}

TEST_F(PowerStateTest, QmiDeviceWithOnlyThePowerManagersHandleKeepsTheHostAwake) {
  const DWORD_PTR wds = Open(0x40000000);
  ASSERT_NE(wds, 0u);
  auto set = [&](DWORD state) {
    return DriveShortWaits([&] {
      DWORD returned = 0;
      return QMI_IOControl(wds, IOCTL_POWER_SET, nullptr, 0, reinterpret_cast<BYTE*>(&state), 4, &returned);
    });
  };
  Captured log;
  host::usb::ClearRecord();
  EXPECT_TRUE(set(2));  // filtered, but the host is not put to sleep
  EXPECT_EQ(module::QmiPowerSaveMode(), 1u);
  EXPECT_TRUE(HostSleepRequests().empty());
  EXPECT_TRUE(set(0));  // one handle: not handled, the filter lifted all the same
  EXPECT_EQ(module::QmiPowerSaveMode(), 0u);
  EXPECT_TRUE(HostSleepRequests().empty());
  EXPECT_TRUE(log.Has("Unhandled D0 state"));
  EXPECT_TRUE(DriveShortWaits([&] { return QMI_Close(wds); }));
}

TEST_F(PowerStateTest, SerialChannelFiltersTheModuleByItsFilterTable) {
  // The AT channel as its activation makes it, with two handles open.
  ClearOpenHandles();
  USB_CHANNEL* at = Channel(module::kAtInterface);
  StringCchCopyW(at->Function, KW_FUNCTION_CHARS, u"ATPPP");
  const DWORD_PTR mdd = VEK_Init(nullptr, at);
  ASSERT_NE(mdd, 0u);
  const DWORD_PTR first = DriveShortWaits([&] { return VEK_Open(mdd, GENERIC_READ | GENERIC_WRITE, 0); });
  const DWORD_PTR second = DriveShortWaits([&] { return VEK_Open(mdd, GENERIC_READ | GENERIC_WRITE, 0); });
  ASSERT_TRUE(first != 0 && second != 0);
  // Filter words: the service in byte 1, the message id in byte 0.
  gQmiFilterCnt = 2;
  gQmiFilterTable[0] = 0x092E;
  gQmiFilterTable[1] = 0x0301;
  auto set = [&](DWORD state) {
    return DriveShortWaits([&] {
      DWORD returned = 0;
      return VEK_IOControl(first, IOCTL_POWER_SET, nullptr, 0, reinterpret_cast<BYTE*>(&state), 4, &returned);
    });
  };
  host::usb::ClearRecord();
  EXPECT_TRUE(set(2));
  EXPECT_EQ(module::QmiPowerSaveSettings(),
            (std::vector<Bytes>{{0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x11, 0x02, 0x00, 0x2E, 0x00},
                                {0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x11, 0x02, 0x00, 0x01, 0x00}}));
  EXPECT_EQ(module::QmiPowerSaveMode(), 1u);
  EXPECT_EQ(HostSleepRequests(), std::vector<uint16_t>{1});
  EXPECT_TRUE(set(0));
  EXPECT_EQ(HostSleepRequests(), (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(module::QmiPowerSaveMode(), 0u);
  for (DWORD_PTR h : {first, second}) EXPECT_TRUE(DriveShortWaits([&] { return VEK_Close(h); }));
  VEK_Deinit(mdd);
}

}  // namespace
}  // namespace usbmodem_test
