// End to end on the handset: linkwarden started by its name over the real
// driver, RIL proxy and simulated CDMA module. The service tools' requests
// are broadcast as the tools broadcast them and linkwarden's answers heard by
// a top-level window of the test; calls are placed on the module through the
// test's own RIL session.
#include "linkwarden_e2e_test.h"

#include "ras.h"

namespace {

using namespace lwe2e;
namespace orlo = host::orloapi;

TEST_F(LinkwardenE2ETest, TheArbitrationExchangesAndTheOrdersToLeave) {
  Boot();
  StartSession();
  StartLinkwarden();

  // handsetkit in; a second request is refused with wParam 0.
  EXPECT_EQ(Request(HANDSETKIT_BEGIN, 0, 1), (std::vector<Broadcast>{{HANDSETKIT_BEGIN_ACK, 0}}));
  EXPECT_EQ(Request(HANDSETKIT_BEGIN, 0, 1), (std::vector<Broadcast>{{HANDSETKIT_BEGIN_NACK, 0}}));
  // The provisioning client: handsetkit is told to leave first.
  EXPECT_EQ(Request(IOTA_BEGIN, 0, 2), (std::vector<Broadcast>{{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}}));
  // The wizard while both hold sessions: both are told to leave, then it is in.
  EXPECT_EQ(Request(SG_BEGIN, 0, 3),
            (std::vector<Broadcast>{{ITOA_BEGIN_NACK, 11}, {HANDSETKIT_EXIT, 11}, {SG_BEGIN_ACK, 0}}));
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwSessions == 0x7 && s.bWizardMark; }));
  for (ERegisteredMessage end : {SG_END, IOTA_END, HANDSETKIT_END}) ASSERT_TRUE(m_messages.Broadcast(end));
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwSessions == 0 && !s.bWizardMark; }));

  // A voice call placed on the module shows in linkwarden's call state.
  const e2e::Heard dial = AskShortOfItsTimeOut(
      APIID_DIAL, [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
  ASSERT_EQ(dial.code, RIL_RESULT_OK);
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u);
  ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) {
    return s.dwCallStatus == 1 && s.dwCallType == RIL_CALLTYPE_VOICE && s.dwNonDataCallStatus != 0;
  })) << "call status " << State().dwCallStatus;
  // A WAP push request during the call is acknowledged without a session;
  // a plain one is refused with 2.
  EXPECT_EQ(Request(IOTA_BEGIN, kIotaBeginWapPush, 1), (std::vector<Broadcast>{{ITOA_BEGIN_ACK, 0}}));
  EXPECT_EQ(State().dwSessions, 0u);
  EXPECT_EQ(Request(IOTA_BEGIN, 0, 1), (std::vector<Broadcast>{{ITOA_BEGIN_NACK, 2}}));
  ASSERT_TRUE(m_messages.Broadcast(IOTA_END));
  ASSERT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwCallStatus == 0 && s.dwCallType == 0; }));

  // The modem turns off: every tool is told to leave, in this order.
  m_listener->Clear();
  ASSERT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, RIL_RESULT_OK);
  std::vector<Broadcast> heard;
  ASSERT_TRUE(host::screen::WaitFor([&] { return (heard = Arbitration()).size() >= 3; }, 60000));
  EXPECT_EQ(std::vector<Broadcast>(heard.begin(), heard.begin() + 3),
            (std::vector<Broadcast>{{ITOA_EXIT, 0}, {HANDSETKIT_EXIT, 0}, {SG_EXIT, 0}}));
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwPowerState == kPowerOff; }));
  // With the modem off handsetkit is refused, the wizard admitted.
  EXPECT_EQ(Request(HANDSETKIT_BEGIN, 0, 1), (std::vector<Broadcast>{{HANDSETKIT_BEGIN_NACK, 0}}));
  EXPECT_EQ(Request(SG_BEGIN, 0, 3).back(), (Broadcast{SG_BEGIN_ACK, 0}));

  EXPECT_EQ(StopLinkwarden(), 0u);
}

// The dial-up port is COM7:, and the driver polls the call's dormancy.
const char kDataHandset[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\CDMAData]\n"
    "\"Prefix\"=\"COM\"\n"
    "\"Index\"=dword:7\n"
    "\"BaudRate\"=dword:1c200\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL]\n"
    "\"DataDormancyPollingInterval\"=dword:3e8\n";

TEST_F(LinkwardenE2ETest, ADormantDataCallIsHungUpThroughRemoteAccessForAClient) {
  Boot(kDataHandset);
  ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
  StartSession();
  StartLinkwarden();

  // The module reports the data call dormant at every poll.
  ASSERT_TRUE(orlo::ForceNext("GetDormancyState", orlo::kStatusOk, {orlo::Out(0, ULONG{1})}, 100000));
  ASSERT_TRUE(orlo::ForceNext("GetDunCallInfo", orlo::kStatusOk, {orlo::Out(1, BYTE{2}), orlo::Out(12, BYTE{1})},
                              100000));
  const e2e::Heard dial =
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); });
  ASSERT_EQ(dial.code, RIL_RESULT_OK);
  ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) {
    return s.dwCallStatus == 2 && s.dwPacketDataState == 1;
  })) << "call status " << State().dwCallStatus << ", packet data " << State().dwPacketDataState;
  RASCONN connection{};
  connection.dwSize = sizeof(connection);
  DWORD bytes = sizeof(connection);
  DWORD count = 0;
  ASSERT_EQ(RasEnumConnections(&connection, &bytes, &count), 0u);
  ASSERT_EQ(count, 1u);

  // The provisioning client asks for the modem: the dormant call is hung up.
  EXPECT_EQ(Request(IOTA_BEGIN, 0, 2), (std::vector<Broadcast>{{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}}));
  bytes = sizeof(connection);
  ASSERT_EQ(RasEnumConnections(&connection, &bytes, &count), 0u);
  EXPECT_EQ(count, 0u) << "the connection is gone";
  EXPECT_TRUE(orlo::ActiveCalls().empty());
  const CLinkwardenState state = State();
  EXPECT_EQ(state.dwPacketDataState, 0u);
  EXPECT_EQ(state.dwSessions, 1u << kClientIota);
  EXPECT_EQ(StopLinkwarden(), 0u);
}

}  // namespace
